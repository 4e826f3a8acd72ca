/*
 * Keeps a last error code for each thread and translates between three forms of failure: errno
 * values, Windows-style system codes and message texts. A failing function ends with FailWith or
 * FailWithErrno, which store the code and hand back false in one step; its caller then fetches the
 * code and may turn it into text. Nothing here resets the code on success, so it means something
 * only after a failure, or when the caller cleared it beforehand.
 */
#include "platform/os/SysError.h"

#include <cerrno>

#include "platform/classlib/SysUtils.h"

namespace {
// One per thread, so a failure on another thread cannot replace the code between a failed call and
// the look at its reason.
thread_local int32_t gLastError = ERROR_SUCCESS;
}

int32_t SysGetLastError() { return gLastError; }

void SysSetLastError(int32_t Code) { gLastError = Code; }

int32_t ErrnoToSysError(int Errno) {
  switch (Errno) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    // On Linux EWOULDBLOCK is the same number, so it lands here as well and a case of its own
    // would not compile. A caller for whom it means a device in use, such as TSerialPort::Open,
    // picks ERROR_SHARING_VIOLATION before coming here.
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EIO: return ERROR_IO_DEVICE;
    // Many different errno values end here, ENODEV and ENXIO among them, so the way back from a
    // code to its errno is not unique.
    default: return ERROR_GEN_FAILURE;
  }
}

// Has to come right after the failing call, since another library call in between may change
// errno.
bool FailWithErrno() { return FailWith(ErrnoToSysError(errno)); }

// The constant false lets callers write "return FailWith(...)" or put it behind "||".
bool FailWith(int32_t Code) {
  gLastError = Code;
  return false;
}

std::string SysErrorMessage(int32_t Code) {
  switch (Code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_NOT_SAME_DEVICE: return "The system cannot move the file to a different disk drive.";
    case ERROR_NO_MORE_FILES: return "There are no more files.";
    case ERROR_GEN_FAILURE: return "A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION:
      return "The process cannot access the file because another process has locked a portion of the file.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_MOD_NOT_FOUND: return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found.";
    case ERROR_NEGATIVE_SEEK:
      return "An attempt was made to move the file pointer before the beginning of the file.";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case ERROR_NOT_LOCKED: return "The segment is already unlocked.";
    case ERROR_BUSY: return "The requested resource is in use.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case ERROR_FILE_TOO_LARGE: return "The file size exceeds the limit allowed and cannot be saved.";
    case ERROR_DIRECTORY: return "The directory name is invalid.";
    case ERROR_IO_DEVICE: return "The request could not be performed because of an I/O device error.";
    // A code without a text keeps its number: 99999 gives "System error 99999."
    default: return Format("System error %d.", {Code});
  }
}
