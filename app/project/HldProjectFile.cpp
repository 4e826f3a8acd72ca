// The project file: "WKDBPJ", the format version (20 when written), the
// project's fields, its families with their elements, the database record.
// Little-endian integers; texts as a 16-bit length and Windows-1252 bytes;
// the icon in a field of 81 bytes.  File names are stored relative: tables
// to the database folder, everything else to the project file's folder.
//
// Versions 18 to 20 are read (above 20 as 20): version 18 has no database
// record and no form modules, version 19 wrote 0 for a form's full flags.

#include <cstring>

#include "app/project/HldProject.h"
#include "app/project/ProjectNames.h"
#include "foundation/MemoryStream.h"
#include "foundation/StreamStrings.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

constexpr char kMagic[6] = {'W', 'K', 'D', 'B', 'P', 'J'};
constexpr int16_t kWrittenVersion = 20;
constexpr int16_t kOldestVersion = 18;
// No project comes near this; a larger file is damaged.
constexpr int64_t kMaxProjectFileSize = 16 * 1024 * 1024;

[[noreturn]] void RaiseDamaged(const std::string& FileName) {
  throw EReadError(Format(Utf8ToAnsi("Die Projektdatei %s ist beschädigt."),
                          {std::string(ProjectFileNamePart(FileName))}));
}

}  // namespace

void THldProjectDatabase::LoadFromStream(TStream& Stream) {
  FName = ReadStr16(Stream);
  FLocation = ReadStr16(Stream);
}

void THldProjectDatabase::SaveToStream(TStream& Stream, const std::string& ProjectFolder) const {
  WriteProjectText(Stream, FName, "Database.Name");
  WriteProjectText(Stream, StoredFileName(ProjectFolder, LocationWithDelimiter(FLocation)), "Database.Location");
}

void THldProject::ReadFields(TStream& Stream) {
  const std::string folder = ProjectFolder();
  Name = ReadStr16(Stream);
  FMasterPassword = ReadStr16(Stream);
  FAdminPassword = ReadStr16(Stream);
  Copyright = ReadStr16(Stream);
  Edition = ReadStr16(Stream);
  Authors = ReadStr16(Stream);
  Version = ReadProjectInt16(Stream);
  Revision = ReadProjectInt16(Stream);
  Description = ReadStr16(Stream);
  Reserved = ReadStr16(Stream);
  ApplicationTypeValue = ReadProjectWord(Stream);
  IncludePasswordValue = ReadProjectInt16(Stream);
  IconFile = ModelFileName(folder, ReadFixedString(Stream, IconFieldSize));
  HelpLevelValue = ReadProjectWord(Stream);
  TableLinks = ReadStr16(Stream);

  FFamilies.clear();
  const int16_t count = ReadProjectInt16(Stream);
  for (int16_t i = 0; i < count; ++i) {
    auto family = std::make_unique<THldProjectFamily>(this);
    family->LoadFromStream(Stream, FileVersion, !FMasterPassword.empty());
    FFamilies.push_back(std::move(family));
  }

  if (FileVersion > kOldestVersion) {
    FDatabase->LoadFromStream(Stream);
    FDatabase->ExpandLocation(folder);
  } else {
    FDatabase->SetLocation(folder);
  }
  const std::string databaseFolder = DatabaseFolderOf(folder, FDatabase->Location());
  const bool singleFile = FDatabase->DatabaseType() == TDatabaseType::dtSingleFile;
  for (const auto& f : FFamilies) f->ExpandFileNames(folder, databaseFolder, singleFile);
}

void THldProject::LoadFromStream(TStream& Stream) {
  if (Stream.GetSize() > kMaxProjectFileSize) RaiseDamaged(FileName);
  char magic[sizeof kMagic];
  if (Stream.Read(magic, sizeof magic) != int32_t(sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
    throw Exception::FromUtf8("Diese Datei ist keine gültige KestrelDB Studio Projektdatei");
  try {
    FileVersion = ReadProjectInt16(Stream);
    if (FileVersion < kOldestVersion)
      throw Exception::FromUtf8(
          "Diese Projektdatei hat ein altes Format. Bitte öffnen und speichern Sie das Projekt mit HLD 3 und laden "
          "es dann erneut in KestrelDB Studio.");
    ReadFields(Stream);
    // Only a newer version stores more after the database record.
    if (FileVersion <= kWrittenVersion && Stream.GetPosition() != Stream.GetSize()) RaiseDamaged(FileName);
  } catch (const EReadError&) {
    RaiseDamaged(FileName);
  }
}

void THldProject::SaveToStream(TStream& Stream) const {
  const std::string folder = ProjectFolder();
  Stream.WriteBuffer(kMagic, sizeof kMagic);
  WriteProjectWord(Stream, uint16_t(kWrittenVersion));
  WriteProjectText(Stream, Name, "Name");
  WriteProjectText(Stream, FMasterPassword, "MasterPassword");
  WriteProjectText(Stream, FAdminPassword, "AdminPassword");
  WriteProjectText(Stream, Copyright, "Copyright");
  WriteProjectText(Stream, Edition, "Edition");
  WriteProjectText(Stream, Authors, "Authors");
  WriteProjectWord(Stream, uint16_t(Version));
  WriteProjectWord(Stream, uint16_t(Revision));
  WriteProjectText(Stream, Description, "Description");
  WriteProjectText(Stream, Reserved, "Reserved");
  WriteProjectWord(Stream, ApplicationTypeValue);
  WriteProjectWord(Stream, uint16_t(IncludePasswordValue));
  const std::string icon = StoredFileName(folder, IconFile);
  CheckProjectFileLimit(int64_t(icon.size()), IconFieldSize - 1, "IconFile");
  WriteFixedString(Stream, icon, IconFieldSize);
  WriteProjectWord(Stream, HelpLevelValue);
  WriteProjectText(Stream, TableLinks, "TableLinks");

  WriteProjectCount(Stream, FFamilies.size(), "Families");
  const std::string databaseFolder = DatabaseFolderOf(folder, FDatabase->Location());
  for (const auto& f : FFamilies) f->SaveToStream(Stream, !FMasterPassword.empty(), folder, databaseFolder);
  FDatabase->SaveToStream(Stream, folder);
}

void THldProject::LoadFromFile() {
  // A save that was killed left its temporary file; nobody else removes it.
  SysRemoveLeftoverTempFiles(FileName);
  TFileHandleOwner file(SysOpenFile(FileName, TFileAccess::Read, TFileShare::DenyWrite,
                                    TFileDisposition::OpenExisting));
  int64_t size = 0;
  if (!file.IsValid() || !SysGetFileSize(file.Get(), size)) {
    const int32_t code = SysGetLastError();
    throw EInOutError(Format("Cannot open file \"%s\". %s", {FileName, SysErrorMessage(code)}), code);
  }
  if (size > kMaxProjectFileSize) RaiseDamaged(FileName);
  TcvMemoryStream stream;
  stream.SetSize(int32_t(size));
  const int32_t got = size > 0 ? SysReadAt(file.Get(), stream.Memory(), int32_t(size), 0) : 0;
  if (got < 0) {
    const int32_t code = SysGetLastError();
    throw EInOutError(Format("Cannot read file \"%s\". %s", {FileName, SysErrorMessage(code)}), code);
  }
  // A file that shrank meanwhile reads as far as it goes.
  stream.SetSize(got);
  LoadFromStream(stream);
}

void THldProject::SaveToFile() const {
  TcvMemoryStream stream;
  SaveToStream(stream);
  const std::string_view bytes(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
  if (!SysReplaceFileContents(FileName, bytes)) {
    const int32_t code = SysGetLastError();
    throw EInOutError(Format("Cannot create file \"%s\". %s", {FileName, SysErrorMessage(code)}), code);
  }
}
