/*
 * Sends program text through one process-wide output pointer and turns the platform's last error
 * after a failed directory call into the small result numbers of the language. The CGI writers
 * pass their text to Output, which touches the status only on a failure, so a status carried
 * through several calls ends with the last failure. The directory routines read the last error
 * directly after the failed call, before another system call can replace it. TableOfFirstArgument
 * decides from the first one or two bytes of the code alone.
 */
#include "language/routines/KdbRunTimeServices.h"

#include "engine/KdbDbContext.h"
#include "foundation/TextEncoding.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

constexpr size_t MaxCgiText = 255;
constexpr int32_t OsFileNotFound = 2;
constexpr int32_t OsPathNotFound = 3;
constexpr int32_t OsAccessDenied = 5;
constexpr int32_t OsDirNotEmpty = 145;
constexpr int32_t OsAlreadyExists = 183;

TCgiOutput GCgiOutput = nullptr;

// Writes Text; Status keeps its value unless the write fails.
void Output(std::string_view Text, int32_t& Status) {
  if (GCgiOutput == nullptr) return;
  // The copy supplies the terminating zero that the output relies on; a string_view need not have
  // one.
  const std::string text(Text);
  if (!GCgiOutput(text.c_str())) Status = SysGetLastError() == ERROR_ACCESS_DENIED ? 1 : 2;
}

}  // namespace

void SetCgiOutput(TCgiOutput Output) { GCgiOutput = Output; }
bool CgiStdOutWriter(const char* Text) { return SysWriteStdOut(Text); }
void InstallCgiOutput() { SetCgiOutput(&CgiStdOutWriter); }
void ResetCgiOutput() { SetCgiOutput(nullptr); }

int32_t CgiWrite(std::string_view Text) {
  int32_t status = 0;
  Output(Text.substr(0, MaxCgiText), status);
  return status;
}

int32_t CgiWriteLn(std::string_view Text) {
  int32_t status = CgiWrite(Text);
  // The line end is a separate output call on top of the 255 characters. It is tried even when the
  // text failed.
  Output("\r\n", status);
  return status;
}

int32_t CgiWriteHtm(std::string_view Text) {
  int32_t status = 0;
  for (char c : Text.substr(0, MaxCgiText)) Output(HtmlEntityName(c), status);
  return status;
}

int32_t ChangeDir(const std::u16string& Path) {
  if (SysSetCurrentDirectory(WideToAnsi(Path))) return 0;
  const int32_t error = SysGetLastError();
  if (error == OsFileNotFound || error == OsPathNotFound) return 1;
  return error == OsAccessDenied ? 2 : 3;
}

int32_t MakeDir(const std::u16string& Path) {
  if (SysCreateDirectory(WideToAnsi(Path))) return 0;
  const int32_t error = SysGetLastError();
  if (error == OsAlreadyExists) return 1;
  return error == OsAccessDenied ? 3 : 2;
}

int32_t RemoveDir(const std::u16string& Path) {
  if (SysRemoveDirectory(WideToAnsi(Path))) return 0;
  switch (SysGetLastError()) {
    case OsDirNotEmpty: return 1;
    case OsFileNotFound:
    case OsPathNotFound: return 2;
    case OsAccessDenied: return 3;
    default: return 4;
  }
}

int16_t TableOfFirstArgument(const TKdbDbContext* Context, const TKdbCode& Code, int32_t& Kind) {
  Kind = 0;
  if (Code.empty()) return 0;
  const auto opcode = static_cast<uint8_t>(Code[0]);
  // A table or field opcode at the very end of the code has no table byte and falls through to 0
  // with Kind 0.
  if ((opcode == ocTableNo || opcode == ocField) && Code.size() >= 2) {
    Kind = opcode == ocTableNo ? 4 : 1;
    return static_cast<uint8_t>(Code[1]);
  }
  if (opcode == ocFieldPath && Context != nullptr) {
    Kind = 1;
    return Context->CurrentTable();
  }
  return 0;
}
