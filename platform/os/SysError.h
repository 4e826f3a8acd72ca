// The last error of the operating-system layer: one code per thread, in the
// Windows numbers the system tests and shows (2 file not found, 32 sharing
// violation, 33 lock violation, ...).  Every call of the layer that fails
// sets it; a call that succeeds leaves it as it was unless it says otherwise.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t ERROR_SUCCESS = 0;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_PATH_NOT_FOUND = 3;
constexpr int32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr int32_t ERROR_ACCESS_DENIED = 5;
constexpr int32_t ERROR_INVALID_HANDLE = 6;
constexpr int32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr int32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr int32_t ERROR_NO_MORE_FILES = 18;
constexpr int32_t ERROR_GEN_FAILURE = 31;
constexpr int32_t ERROR_SHARING_VIOLATION = 32;
constexpr int32_t ERROR_LOCK_VIOLATION = 33;
constexpr int32_t ERROR_FILE_EXISTS = 80;
constexpr int32_t ERROR_INVALID_PARAMETER = 87;
constexpr int32_t ERROR_DISK_FULL = 112;
constexpr int32_t ERROR_INVALID_NAME = 123;
constexpr int32_t ERROR_MOD_NOT_FOUND = 126;
constexpr int32_t ERROR_PROC_NOT_FOUND = 127;
constexpr int32_t ERROR_NEGATIVE_SEEK = 131;
constexpr int32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr int32_t ERROR_NOT_LOCKED = 158;
constexpr int32_t ERROR_BUSY = 170;
constexpr int32_t ERROR_ALREADY_EXISTS = 183;
constexpr int32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr int32_t ERROR_FILE_TOO_LARGE = 223;
constexpr int32_t ERROR_DIRECTORY = 267;
constexpr int32_t ERROR_IO_DEVICE = 1117;

// The calling thread's last error.
int32_t SysGetLastError();
void SysSetLastError(int32_t Code);

// The Windows number of a Linux errno value; ERROR_GEN_FAILURE for one
// without a counterpart.
int32_t ErrnoToSysError(int Errno);
// Sets the last error from errno and returns false, for the failure paths.
bool FailWithErrno();
// Sets the last error to Code and returns false.
bool FailWith(int32_t Code);

// The system's message text of an error number, as the user sees it.
std::string SysErrorMessage(int32_t Code);
