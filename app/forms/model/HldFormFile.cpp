// Reading and writing whole form files; the body itself is THldMask's.
#include "app/forms/model/HldFormFile.h"

#include <cstdint>
#include <cstring>

#include "app/forms/model/HldMask.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

// An array of six characters without a closing zero, so sizeof is exactly the length that is read,
// compared and written. A string literal would make it seven.
constexpr char kMagic[6] = {'W', 'K', 'D', 'B', 'M', 'S'};

// Null stands for the default; SaveFormFile chooses the real writer at each call.
THldFormFileWriter gWriter = nullptr;

// Accepts both kinds of slash. The result is a view into Path, so Path must outlive it. A path
// ending in a delimiter gives an empty name.
std::string_view FileNamePart(std::string_view Path) {
  const size_t p = Path.find_last_of("/\\");
  return p == std::string_view::npos ? Path : Path.substr(p + 1);
}

// The full folder of the file Path with its delimiter: linked names are
// related to it, which only works between full names.
std::string FullFolderOf(std::string_view Path) {
  // Cutting the name off the full path leaves the delimiter in place: "/h/formulare/a.x" gives
  // "/h/formulare/".
  const std::string full = SysExpandFileName(std::string(Path));
  return full.substr(0, full.size() - FileNamePart(full).size());
}

}  // namespace

void RaiseFormFileDamaged(std::string_view FileName) {
  // Only the message template is converted to the ANSI code page; the file name is inserted as it
  // came.
  throw Exception(Format(Utf8ToAnsi("Die Formulardatei %s ist beschädigt."), {std::string(FileNamePart(FileName))}));
}

int16_t ReadFormFileHead(TStream& Stream, std::string_view FileName) {
  char magic[sizeof kMagic];
  // A file shorter than the magic gets the wrong-type message too; the damaged-file error is for
  // one that ends within the version word.
  if (Stream.Read(magic, sizeof magic) != int32_t(sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
    throw Exception(std::string("Wrong form file type."));
  uint8_t word[2];
  if (Stream.Read(word, 2) != 2) RaiseFormFileDamaged(FileName);
  // Built low byte first, whatever the machine's byte order: 3B 00 is 59. FF FF becomes -1 and so
  // ends in the old-version message.
  const int16_t version = int16_t(uint16_t(word[0] | (word[1] << 8)));
  const std::string name(FileNamePart(FileName));
  if (version < HldOldestFormVersion)
    throw Exception(Format(Utf8ToAnsi("Alte Version der Formulardatei %s.\r\nKestrelDB Studio setzt Formulardateien "
                                      "von HLD 3 voraus. Bitte öffnen Sie das Formular in HLD 3, ändern Sie es etwas "
                                      "ab und speichern Sie es dann wieder."),
                           {name}));
  if (version > HldFormVersion)
    throw Exception(Format(Utf8ToAnsi("Das Formular %s wurde mit einer neueren KestrelDB Studio Version bearbeitet "
                                      "und kann daher nicht geöffnet werden.\r\nInstallieren Sie bitte die "
                                      "aktuellste KestrelDB Studio Version oder wenden Sie sich an den Hersteller."),
                           {name}));
  return version;
}

void WriteFormFileHead(TStream& Stream) {
  Stream.WriteBuffer(kMagic, sizeof kMagic);
  const uint8_t word[2] = {uint8_t(HldFormVersion & 0xFF), uint8_t(HldFormVersion >> 8)};
  Stream.WriteBuffer(word, 2);
}

void LoadFormFromBytes(THldMask& Form, std::span<const uint8_t> Bytes, std::string_view FileName,
                       std::string_view Directory) {
  // Must come first: it also ensures that the size fits the int32_t cast below.
  if (int64_t(Bytes.size()) > HldFormFileMaxSize) RaiseFormFileDamaged(FileName);
  // The stream reads the caller's bytes in place and gives them back.
  std::unique_ptr<TcvMemoryStream> view =
      TcvMemoryStream::CreateOnMemory(const_cast<uint8_t*>(Bytes.data()), int32_t(Bytes.size()));
  // Declared after view, so it is destroyed first: the stream lets go of the caller's memory
  // before its own destructor runs, also when an exception passes through.
  struct TDetach {
    TcvMemoryStream& S;
    ~TDetach() { S.DetachMemory(); }
  } detach{*view};
  const int16_t version = ReadFormFileHead(*view, FileName);
  // The head is read outside this block, so its more specific messages reach the caller unchanged.
  try {
    Form.LoadFromStream(*view, version);
  } catch (const EReadError&) {
    // A short stream, or EHldFormDamaged for a count, size or nesting.
    RaiseFormFileDamaged(FileName);
  }
  Form.ExpandFileNames(std::string(Directory));
}

bool ReadWholeFile(const std::string& FileName, int64_t MaxSize, std::string& Bytes) {
  // A save that was killed left its temporary file; nobody else removes it.
  SysRemoveLeftoverTempFiles(FileName);
  // Denying write access to others keeps the size and the bytes read below in step. The owner
  // closes the handle on every way out.
  TFileHandleOwner file(
      SysOpenFile(FileName, TFileAccess::Read, TFileShare::DenyWrite, TFileDisposition::OpenExisting));
  int64_t size = 0;
  if (!file.IsValid() || !SysGetFileSize(file.Get(), size)) {
    // Fetched before the message is built, since later system calls could overwrite the last
    // error.
    const int32_t code = SysGetLastError();
    throw EInOutError(Format("Cannot open file \"%s\". %s", {FileName, SysErrorMessage(code)}), code);
  }
  // The second limit holds whatever MaxSize allows, because SysReadAt is given a 32-bit count.
  // Bytes is still untouched here.
  if (size > MaxSize || size > INT32_MAX) return false;
  Bytes.assign(size_t(size), '\0');
  // An empty file skips the read and succeeds with empty Bytes.
  const int32_t got = size > 0 ? SysReadAt(file.Get(), Bytes.data(), int32_t(size), 0) : 0;
  if (got < 0) {
    const int32_t code = SysGetLastError();
    throw EInOutError(Format("Cannot read file \"%s\". %s", {FileName, SysErrorMessage(code)}), code);
  }
  // Drops the zero padding if fewer bytes arrived than the size promised.
  Bytes.resize(size_t(got));
  return true;
}

std::string ReadFormFileBytes(const std::string& FileName) {
  std::string bytes;
  if (!ReadWholeFile(FileName, HldFormFileMaxSize, bytes)) RaiseFormFileDamaged(FileName);
  return bytes;
}

void LoadFormFileBytes(THldMask& Form, const std::string& FileName, const std::string& Bytes) {
  LoadFormFromBytes(Form, std::span(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()), FileName,
                    FullFolderOf(FileName));
}

void LoadFormFile(THldMask& Form, const std::string& FileName) {
  LoadFormFileBytes(Form, FileName, ReadFormFileBytes(FileName));
}

std::string SaveFormToBytes(THldMask& Form, std::string_view Directory) {
  TcvMemoryStream stream;
  WriteFormFileHead(stream);
  const std::string dir(Directory);
  // The form in memory keeps absolute names whether or not the write fails.
  struct TExpandAgain {
    THldMask& F;
    const std::string& D;
    ~TExpandAgain() { F.ExpandFileNames(D); }
  } expandAgain{Form, dir};
  // The guard above already exists, so names are expanded again even if this call throws halfway.
  // It refers to dir, which is declared earlier and therefore outlives it.
  Form.MakeRelativeFileNames(dir);
  Form.SaveToStream(stream);
  // The result is copied out before the guard runs, so it keeps the relative names.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
}

void SaveFormFile(THldMask& Form, const std::string& FileName) {
  // The whole form is built in memory before the writer touches the disk, so an element that
  // refuses to save leaves the old file alone.
  const std::string bytes = SaveFormToBytes(Form, FullFolderOf(FileName));
  const THldFormFileWriter writer = gWriter ? gWriter : &SysReplaceFileContents;
  if (!writer(FileName, bytes)) {
    const int32_t code = SysGetLastError();
    throw EInOutError(Format("Cannot create file \"%s\". %s", {FileName, SysErrorMessage(code)}), code);
  }
}

// Returning the previous writer lets a test put it back afterwards.
THldFormFileWriter SetFormFileWriter(THldFormFileWriter Writer) {
  const THldFormFileWriter old = gWriter;
  gWriter = Writer;
  return old;
}
