/*
 * Copies, erases and examines disk files through the platform's Sys calls, and keeps the parts of
 * the program's own path. Each routine has its own way to report failure: copying gives 101,
 * erasing the system's error code, setting attributes -3. The path parts are worked out once and
 * handed out by reference from a single static record.
 */
#include "foundation/FileUtils.h"

#include <vector>

#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

constexpr int32_t kCopyFailed = 101;
constexpr int32_t kCopyChunk = 65536;

bool CopyContents(TFileHandle In, TFileHandle Out) {
  std::vector<uint8_t> buffer(kCopyChunk);
  // A read shorter than a chunk is taken as the end: 150000 bytes go as 65536, 65536 and 18928. A
  // length that is an exact multiple takes one more read, which gives 0 and writes nothing.
  for (int64_t position = 0;; position += kCopyChunk) {
    int32_t n = SysReadAt(In, buffer.data(), kCopyChunk, position);
    if (n < 0) return false;
    if (n > 0 && SysWriteAt(Out, buffer.data(), n, position) != n) return false;
    if (n < kCopyChunk) return true;
  }
}

struct TProgramFile {
  std::string Dir, Base, Ext;
};

const TProgramFile& ProgramFile() {
  // Being local to the function, the record is built by whichever caller comes first, even one
  // that runs before main.
  static const TProgramFile file = [] {
    TProgramFile f;
    std::string name;
    SplitFilePath(SysProgramFileName(), f.Dir, name);
    // Only the last point divides the name: "a.b.exe" gives "a.b" and ".exe".
    size_t dot = name.rfind('.');
    f.Base = dot == std::string::npos ? name : name.substr(0, dot);
    f.Ext = dot == std::string::npos ? "" : name.substr(dot);
    return f;
  }();
  return file;
}

// Unit start-up: the program's file is recorded before main runs.
const TProgramFile& gProgramFileAtStartUp = ProgramFile();

}  // namespace

int32_t CopyDiskFile(const std::string& Src, const std::string& Dst) {
  // As on Windows, a file another program is writing is not copied.
  TFileHandleOwner in(SysOpenFile(Src, TFileAccess::Read, TFileShare::DenyWrite, TFileDisposition::OpenExisting));
  if (!in.IsValid()) return kCopyFailed;
  bool copied;
  {
    // The inner block closes this exclusive handle before the target is deleted or given its
    // attribute below.
    TFileHandleOwner out(
        SysOpenFile(Dst, TFileAccess::Write, TFileShare::Exclusive, TFileDisposition::CreateAlways));
    if (!out.IsValid()) return kCopyFailed;
    copied = CopyContents(in.Get(), out.Get());
  }
  if (!copied) {
    // Deleting the target may change the last error, so the reason the copy failed is saved and
    // put back.
    int32_t error = SysGetLastError();
    SysDeleteFile(Dst);
    SysSetLastError(error);
    return kCopyFailed;
  }
  int32_t attributes = SysGetFileAttributes(Src);
  // Read-only comes last, once the contents are written. It is the one attribute carried over, and
  // failing to set it does not fail the copy.
  if (attributes != InvalidFileAttributes && (attributes & faReadOnly)) SysSetFileAttributes(Dst, faReadOnly);
  return 0;
}

int32_t EraseShortFile(const std::string& Name) {
  // A read-only file could not be deleted. The result is ignored because SysDeleteFile reports a
  // missing file itself.
  SysSetFileAttributes(Name, 0);
  return SysDeleteFile(Name) ? 0 : SysGetLastError();
}

int32_t SetShortFileAttr(const std::string& Name, int32_t Attr) {
  return SysSetFileAttributes(Name, Attr) ? 0 : -3;
}

bool IsPlainFile(const std::string& Name) { return SysFileExists(Name); }

std::string ExpandShortFileName(const std::string& Name) { return SysExpandFileName(Name); }

const std::string& ProgramFileDir() { return ProgramFile().Dir; }

const std::string& ProgramFileBase() { return ProgramFile().Base; }

const std::string& ProgramFileExt() { return ProgramFile().Ext; }
