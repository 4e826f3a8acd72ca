// The file streams of the file-based external tables.
#include "access/KdbExtTableFiles.h"

#include "foundation/KdbStream.h"
#include "foundation/OSFileSystem.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

// Open modes: exclusive reading, and exclusive reading and writing.
constexpr uint8_t KReadExclusive = 0x10;
constexpr uint8_t KReadWriteExclusive = 0x12;

// The text begins with a blank so that it can be appended straight after the closing full stop of
// a message; with error code 0 it is empty and the message ends at that stop.
std::string Reason(TcvFileSystem& FileSystem) {
  const int32_t code = FileSystem.GetLastError();
  return code == 0 ? std::string() : std::string(" ").append(SysErrorMessage(code));
}

}  // namespace

TcvFileSystem& ExtDefaultFileSystem() {
  // Built on the first call and kept until the program ends, so tables may hold a pointer to it
  // without owning it.
  static TcvOSFileSystem fileSystem;
  return fileSystem;
}

std::unique_ptr<TcvFileSystemStream> ExtOpenFileStream(TcvFileSystem& FileSystem, const std::string& Name,
                                                       bool Create) {
  auto stream = std::make_unique<TcvFileSystemStream>(FileSystem);
  // Clears the code an earlier call may have left, so that the reason in the message below belongs
  // to this attempt.
  FileSystem.SetLastError(0);
  const int32_t result = Create ? stream->CreateFile(Name, KReadWriteExclusive) : stream->Open(Name, KReadExclusive);
  if (result < 0)
    throw EStreamError((Create ? "Cannot create file \"" : "Cannot open file \"") + Name + "\"." + Reason(FileSystem));
  return stream;
}

void ExtRaiseStreamError(TcvFileSystem& FileSystem, bool Write, const std::string& Name) {
  const std::string reason = Reason(FileSystem);
  if (Write) throw EWriteError("Cannot write file \"" + Name + "\"." + reason);
  throw EReadError("Cannot read file \"" + Name + "\"." + reason);
}

bool ExtHasExtension(const std::string& Name) {
  const size_t slash = Name.find_last_of("/\\");
  const size_t dot = Name.find_last_of('.');
  // The dot must come after the last slash of either kind: "data.txt" has an extension,
  // "dir.v1/data" has none.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

bool ExtReplaceFile(TcvFileSystem& FileSystem, const std::string& From, const std::string& To) {
  // The directory of To is flushed only once the replace has succeeded.
  if (auto* os = dynamic_cast<TcvOSFileSystem*>(&FileSystem))
    return SysReplaceFile(os->MakePath(From), os->MakePath(To)) && os->FlushDirOf(To);
  // Elsewhere a rename cannot replace: the old file goes first.
  if (FileSystem.FileExists(To) && !FileSystem.DeleteFile(To)) return false;
  // Reached only when To was absent or has been deleted; a failed delete returns earlier and
  // leaves From under its own name.
  return FileSystem.RenameFile(From, To);
}
