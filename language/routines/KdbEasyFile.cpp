// Text files of the language and their handle table; see KdbEasyFile.h.
#include "language/routines/KdbEasyFile.h"

#include <memory>

#include "foundation/CharRules.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/RamText.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/FileSearch.h"

namespace {

// Bytes fetched by one read of ReadByte.
constexpr size_t kReadAhead = 4096;
constexpr size_t kRamTextEntry = 254;    // index of handle 255, never a file
constexpr size_t kReuseThreshold = 1000;  // from here on empty entries are reused
constexpr int32_t kHandleCapacity = 100;  // what NHandles counts down from
constexpr char16_t kCtrlZ = 26;

// The one table behind the file handles. A handle is the index plus 1, and an empty entry is a
// closed handle. Being a local static, it is built at first use.
std::vector<std::unique_ptr<TKdbEasyFile>>& HandleTable() {
  static std::vector<std::unique_ptr<TKdbEasyFile>> table;
  return table;
}

bool IsRamTextName(std::string_view Name) {
  constexpr std::string_view kRamText = "RAMTEXT";
  if (Name.size() != kRamText.size()) return false;
  // Each letter may be upper or lower case, but the whole name must match: "RamText" is the RAM
  // text, "ramtext.txt" an ordinary file.
  for (size_t i = 0; i < Name.size(); ++i)
    if (Name[i] != kRamText[i] && Name[i] != kRamText[i] + ('a' - 'A')) return false;
  return true;
}

// Raises the RAM text's status when an operation left one.
void CheckRamText() {
  if (RamTextStatus() > 0) RaiseKdbEngineError(RamTextStatus(), u"RAMTEXT");
}

int32_t AddToHandleTable(std::unique_ptr<TKdbEasyFile> File) {
  auto& table = HandleTable();
  // Below the threshold a closed handle is not given out again, so a stale one is refused instead
  // of reaching another file. From 1000 entries on, the first empty one is taken.
  if (table.size() >= kReuseThreshold) {
    for (size_t i = 0; i < table.size(); ++i) {
      // The entry for the RAM text is empty too, so it must be skipped by its index.
      if (i == kRamTextEntry || table[i]) continue;
      table[i] = std::move(File);
      return static_cast<int32_t>(i) + 1;
    }
  }
  // With 254 entries an empty one is put in first, so the file after handle 254 gets 256.
  if (table.size() == kRamTextEntry) table.emplace_back();
  table.push_back(std::move(File));
  return static_cast<int32_t>(table.size());
}

// Only EasyFileCreate makes a file, replacing an existing one; the other modes fail if there is
// none. An unknown mode reads and denies nothing to others.
TFileHandle OpenByMode(const std::string& Name, uint8_t Mode) {
  switch (Mode) {
    case EasyFileCreate:
      return SysOpenFile(Name, TFileAccess::Write, TFileShare::DenyWrite, TFileDisposition::CreateAlways);
    case EasyFileRead:
      return SysOpenFile(Name, TFileAccess::Read, TFileShare::DenyWrite, TFileDisposition::OpenExisting);
    case EasyFileAppend:
      return SysOpenFile(Name, TFileAccess::ReadWrite, TFileShare::DenyWrite, TFileDisposition::OpenExisting);
    default:
      return SysOpenFile(Name, TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting);
  }
}

}  // namespace

TKdbEasyFile::TKdbEasyFile(std::string Name, uint8_t Encoding, uint8_t Mode)
    : FName(std::move(Name)), FEncoding(Encoding) {
  FHandle = OpenByMode(FName, Mode);
  if (FHandle == InvalidFileHandle) RaiseKdbEngineError(KdbErrorOpenFile, AnsiToWide(FName));
  // Appending starts behind the last byte, and writes go to FPosition.
  if (Mode == EasyFileAppend) FPosition = Size();
}

TKdbEasyFile::~TKdbEasyFile() {
  // A failed close is ignored here, since a destructor must not throw; call Close to have it
  // reported.
  if (FHandle != InvalidFileHandle) SysCloseFile(FHandle);
}

void TKdbEasyFile::Close() {
  const TFileHandle handle = FHandle;
  // The handle is forgotten before the close, so when the close fails and raises, the destructor
  // does not close it a second time.
  FHandle = InvalidFileHandle;
  if (handle != InvalidFileHandle && !SysCloseFile(handle)) RaiseKdbEngineError(KdbErrorCloseFile, AnsiToWide(FName));
}

int64_t TKdbEasyFile::Size() {
  int64_t size = 0;
  if (!SysGetFileSize(FHandle, size)) RaiseKdbEngineError(KdbErrorReadFile, AnsiToWide(FName));
  return size;
}

bool TKdbEasyFile::ReadByte(uint8_t& B) {
  // FPosition alone says where to read. If it lies outside the buffer, on either side, the buffer
  // is filled again from there.
  const int64_t offset = FPosition - FBufferStart;
  if (offset < 0 || offset >= static_cast<int64_t>(FBuffer.size())) {
    FBuffer.resize(kReadAhead);
    const int32_t got = SysReadAt(FHandle, FBuffer.data(), static_cast<int32_t>(kReadAhead), FPosition);
    if (got < 0) {
      // The buffer was just enlarged to 4096 bytes; left so, its contents would pass for file data
      // at the next call.
      FBuffer.clear();
      RaiseKdbEngineError(KdbErrorReadFile, AnsiToWide(FName));
    }
    FBuffer.resize(static_cast<size_t>(got));
    FBufferStart = FPosition;
    // No bytes at this position means the end of the file; B stays unset.
    if (got == 0) return false;
  }
  B = FBuffer[static_cast<size_t>(FPosition - FBufferStart)];
  ++FPosition;
  return true;
}

bool TKdbEasyFile::ReadChar(char16_t& Ch) {
  uint8_t low, high;
  if (!ReadByte(low)) return false;
  // The low byte comes first, so the bytes 41 04 (hex) give the unit 0441.
  if (CharWidth() == 2) {
    // A lone last byte of a two-byte file is read as a unit of its own.
    Ch = ReadByte(high) ? static_cast<char16_t>(low | (high << 8)) : low;
    return true;
  }
  // A single byte is a Windows-1252 character (the OEM one first made ANSI).
  Ch = AnsiCharToWide(FEncoding == EasyFileOem ? static_cast<uint8_t>(OemToAnsiChar(static_cast<char>(low))) : low);
  return true;
}

std::u16string TKdbEasyFile::ReadText(int32_t Count) {
  const int64_t left = (Size() - FPosition) / CharWidth();
  int64_t count = Count;
  // A count below 1, or one that reaches the end, means the rest of the file.
  if (count < 1 || count >= left) count = left;
  std::u16string text;
  char16_t ch;
  // A dropped Ctrl-Z still counts: 5 characters with one of them among them give a text of 4.
  for (int64_t i = 0; i < count && ReadChar(ch); ++i)
    if (!(FEncoding == EasyFileAnsi && ch == kCtrlZ)) text += ch;
  return text;
}

// Ends a line at LF, CR or CR LF and returns it without the break. A blank line and the end of the
// file both give an empty text, so callers need Eof to tell them apart.
std::u16string TKdbEasyFile::ReadLine() {
  std::u16string line;
  char16_t ch;
  while (ReadChar(ch)) {
    if (FEncoding == EasyFileAnsi && ch == kCtrlZ) continue;
    if (ch == u'\n') break;
    if (ch == u'\r') {
      // The LF of a CR LF pair belongs to the break; any other character
      // after a lone CR starts the next line.
      const int64_t afterCr = FPosition;
      // Setting FPosition back is enough to return a character, because ReadByte works from it.
      // "a", CR, "b" thus gives the lines "a" and "b".
      if (ReadChar(ch) && ch != u'\n') FPosition = afterCr;
      break;
    }
    line += ch;
  }
  return line;
}

void TKdbEasyFile::WriteText(std::u16string_view S) {
  if (S.empty()) return;
  FScratch.clear();
  for (char16_t ch : S) {
    if (CharWidth() == 2) {
      // Low byte first, as ReadChar expects it.
      FScratch += static_cast<char>(ch & 0xFF);
      FScratch += static_cast<char>(ch >> 8);
    } else {
      // OEM text goes through the ANSI byte, the reverse of the way in ReadChar.
      const char ansi = static_cast<char>(WideCharToSingleByte(ch));
      FScratch += FEncoding == EasyFileOem ? AnsiToOemChar(ansi) : ansi;
    }
  }
  // The write call takes a 32-bit length, so the size is checked before the cast.
  if (FScratch.size() > INT32_MAX ||
      SysWriteAt(FHandle, FScratch.data(), static_cast<int32_t>(FScratch.size()), FPosition) < 0)
    RaiseKdbEngineError(KdbErrorWriteFile, AnsiToWide(FName));
  // The buffer may hold old bytes of the range just written; emptying it makes the next read go to
  // the file.
  FBuffer.clear();
  FPosition += static_cast<int64_t>(FScratch.size());
}

bool TKdbEasyFile::Eof() { return FPosition >= Size(); }

// ---------------------------------------------------------------------------
// The handle table

int32_t OpenTextFile(const std::string& Name, uint8_t Encoding, uint8_t Mode) {
  if (IsRamTextName(Name)) {
    if (Mode == EasyFileRead) RamTextReset();
    else RamTextRewrite();
    return RamTextHandle;
  }
  // A failed open raises in the constructor, before the table is touched, so it uses up no handle.
  return AddToHandleTable(std::make_unique<TKdbEasyFile>(Name, Encoding, Mode));
}

// The reference stays valid while the table grows, as the table holds pointers, but only until the
// file is closed.
TKdbEasyFile& GetTextFile(int32_t Handle) {
  auto& table = HandleTable();
  if (Handle < 1 || static_cast<size_t>(Handle) > table.size() || !table[static_cast<size_t>(Handle) - 1])
    RaiseKdbEngineError(KdbErrorFileNotFound);
  return *table[static_cast<size_t>(Handle) - 1];
}

std::u16string ReadTextFile(int64_t Handle, int32_t Count) {
  if (Handle == RamTextHandle) {
    std::u16string text;
    // The RAM text is given a largest count instead of 0 for "everything".
    RamTextRead(text, Count < 1 ? INT32_MAX : Count);
    CheckRamText();
    return text;
  }
  return GetTextFile(static_cast<int32_t>(Handle)).ReadText(Count);
}

std::u16string ReadTextFileLine(int64_t Handle) {
  if (Handle == RamTextHandle) {
    std::u16string text;
    RamTextReadLn(text, INT32_MAX);
    CheckRamText();
    return text;
  }
  return GetTextFile(static_cast<int32_t>(Handle)).ReadLine();
}

void WriteTextFile(int64_t Handle, std::u16string_view S) {
  if (Handle == RamTextHandle) {
    RamTextWrite(std::u16string(S));
    CheckRamText();
    return;
  }
  GetTextFile(static_cast<int32_t>(Handle)).WriteText(S);
}

void WriteTextFileLine(int64_t Handle, std::u16string_view S) {
  if (Handle == RamTextHandle) {
    RamTextWriteLn(std::u16string(S));
    CheckRamText();
    return;
  }
  TKdbEasyFile& file = GetTextFile(static_cast<int32_t>(Handle));
  // Text and break go out in one write and in the encoding of the file, so in a two-byte file the
  // break takes 4 bytes.
  file.WriteText(std::u16string(S) + u"\r\n");
}

int32_t TextFileEof(int64_t Handle) {
  if (Handle == RamTextHandle) return RamTextEof() ? 1 : 0;
  return GetTextFile(static_cast<int32_t>(Handle)).Eof() ? 1 : 0;
}

void CloseTextFile(int64_t Handle) {
  if (Handle == RamTextHandle) {
    RamTextClose();
    CheckRamText();
    return;
  }
  const auto handle = static_cast<int32_t>(Handle);
  GetTextFile(handle);  // raises 37 for no file
  // The entry is empty before closing, so a failed close leaves no handle.
  std::unique_ptr<TKdbEasyFile> file = std::move(HandleTable()[static_cast<size_t>(handle) - 1]);
  // If this raises, the local pointer still destroys the object.
  file->Close();
}

// The capacity is only a number to count from; opening does not enforce it, so 120 open files give
// -20. The RAM text is not counted.
int32_t CountFreeTextHandles() {
  int32_t open = 0;
  for (const auto& file : HandleTable())
    if (file) ++open;
  return kHandleCapacity - open;
}

int64_t GetTextFileSize(const std::string& Name) {
  if (IsRamTextName(Name)) return RamTextLength();
  TFileSearch search;
  // The size comes from a directory search without opening the file, and -1 tells a missing file
  // from an empty one.
  if (!search.FindFirst(Name, faReadOnly | faDirectory)) return -1;
  return search.Found().Size;
}

// The destructors close the files without reporting failures, and handles start again at 1.
void ResetTextFiles() { HandleTable().clear(); }
