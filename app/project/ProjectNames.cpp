/*
 * Turns file names between the model's full "/" form and the project file's relative "\" form,
 * compares names, scrambles passwords, and moves limited texts and small integers through a
 * stream. StoredFileName and ModelFileName undo each other, so both need the same folder for a
 * given name; for tables DatabaseFolderOf supplies it. The writers of texts and counts check the
 * limit before they touch the stream, so a refused value leaves nothing of itself there. No state
 * is kept between calls.
 */
#include "app/project/ProjectNames.h"

#include "foundation/CharRules.h"
#include "foundation/KdbCrypt.h"
#include "foundation/Memory.h"
#include "foundation/Paths.h"
#include "foundation/StreamStrings.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/FileNames.h"

namespace {

bool IsDelimiter(char C) { return C == '/' || C == '\\'; }

std::string WithDelimiters(std::string_view Name, char From, char To) {
  std::string r(Name);
  for (char& c : r)
    if (c == From) c = To;
  return r;
}

}  // namespace

bool SameProjectName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (UpCaseLatin1(A[i]) != UpCaseLatin1(B[i])) return false;
  return true;
}

bool SameProjectFileName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  // Two delimiters match whichever they are, so "sub\A.mod" equals "SUB/a.mod". Nothing is
  // resolved first: "a/./b" and "a/b" differ.
  for (size_t i = 0; i < A.size(); ++i)
    if (!(IsDelimiter(A[i]) && IsDelimiter(B[i])) && UpCaseLatin1(A[i]) != UpCaseLatin1(B[i])) return false;
  return true;
}

// The result points into Path and must not outlive its characters. A path ending in a delimiter
// gives an empty part.
std::string_view ProjectFileNamePart(std::string_view Path) {
  const size_t p = Path.find_last_of("/\\");
  return p == std::string_view::npos ? Path : Path.substr(p + 1);
}

std::string ProjectFolderPart(std::string_view Path) {
  return std::string(Path.substr(0, Path.size() - ProjectFileNamePart(Path).size()));
}

bool HasFileExtension(std::string_view Path) { return ProjectFileNamePart(Path).find('.') != std::string_view::npos; }

std::string FullFileName(std::string_view Name) {
  if (!Name.empty() && Name[0] == '/') return std::string(Name);
  return SysExpandFileName(Name.empty() ? std::string("./") : std::string(Name));
}

std::string StoredFileName(std::string_view Folder, std::string_view Name) {
  // Tested before FullFileName, which would turn an empty name into the current directory.
  if (Name.empty() || Name[0] == '\\') return std::string(Name);
  // The relative path function relates full names only: a relative name
  // would come back as it stands, its folder prefix stored once more.
  std::string base = FullFileName(Folder);
  // FullFileName returns an absolute folder as given, so the delimiter is added here to make
  // "/h/p" and "/h/p/" the same base.
  if (!IsDelimiter(base.back())) base += '/';
  return WithDelimiters(ExtractRelativePath(base, FullFileName(Name)), '/', '\\');
}

std::string ModelFileName(std::string_view Folder, std::string_view Stored) {
  // ExpandRelativePath gives the folder itself for an empty name, as DatabaseFolderOf uses it, so
  // an unset name has to stop here.
  if (Stored.empty()) return std::string();
  return ExpandRelativePath(Folder, WithDelimiters(Stored, '\\', '/'));
}

std::string ModelTableFileName(std::string_view DatabaseFolder, std::string_view Stored, bool SingleFileDatabase) {
  // ModelFileName would turn the leading "\" into "/" and make the inner table "\Kunde.dat" a file
  // in the root.
  if (SingleFileDatabase && !Stored.empty() && Stored[0] == '\\') return std::string(Stored);
  return ModelFileName(DatabaseFolder, Stored);
}

std::string LocationWithDelimiter(std::string_view Location) {
  std::string r(Location);
  // Without the test for empty, an unset location would become "/", the root.
  if (!r.empty() && !HasFileExtension(r) && !IsDelimiter(r.back())) r += '/';
  return r;
}

std::string DatabaseFolderOf(std::string_view ProjectFolder, std::string_view Location) {
  if (Location.empty()) return ExpandRelativePath(FullFileName(ProjectFolder), "");
  const std::string location = FullFileName(Location);
  return HasFileExtension(location) ? ProjectFolderPart(location) : LocationWithDelimiter(location);
}

std::string ScramblePassword(std::string_view Text) {
  // The cut comes before the reversal; afterwards it would keep the end of a long text instead of
  // its start. "abc" (61 62 63) becomes 9C 9D 9E.
  std::string scrambled(Text.substr(0, MaxPasswordLength));
  ReverseComplementStr(scrambled);
  return scrambled;
}

std::string UnscramblePassword(std::string_view Scrambled) {
  std::string text(Scrambled);
  ReverseComplementStr(text);
  return text;
}

void CheckProjectFileLimit(int64_t Size, int32_t Limit, std::string_view What) {
  if (Size > Limit)
    throw EWriteError(Format(Utf8ToAnsi("%s überschreitet die Grenze der Projektdatei (%d)."),
                             {std::string(What), Limit}));
}

void WriteProjectText(TStream& Stream, std::string_view Text, std::string_view What) {
  CheckProjectFileLimit(int64_t(Text.size()), MaxProjectFileText, What);
  WriteStr16(Stream, Text);
}

void WriteProjectCount(TStream& Stream, size_t Count, std::string_view What) {
  CheckProjectFileLimit(int64_t(Count), MaxProjectFileText, What);
  // The check has kept the count at 32767 or below, so the cast loses no bits and ReadProjectInt16
  // reads it back without a sign.
  WriteProjectWord(Stream, uint16_t(Count));
}

int16_t ReadProjectInt16(TStream& Stream) {
  uint8_t b[2];
  Stream.ReadBuffer(b, 2);
  return TcvMemory::ReadInt16(b, 0);
}

// The cast keeps the bits: FE FF in the stream reads as -2 and becomes 65534.
uint16_t ReadProjectWord(TStream& Stream) { return uint16_t(ReadProjectInt16(Stream)); }

uint32_t ReadProjectDWord(TStream& Stream) {
  uint8_t b[4];
  Stream.ReadBuffer(b, 4);
  return uint32_t(TcvMemory::ReadInt32(b, 0));
}

void WriteProjectWord(TStream& Stream, uint16_t Value) {
  uint8_t b[2];
  TcvMemory::WriteInt16(b, 0, int16_t(Value));
  Stream.WriteBuffer(b, 2);
}

void WriteProjectDWord(TStream& Stream, uint32_t Value) {
  uint8_t b[4];
  TcvMemory::WriteInt32(b, 0, int32_t(Value));
  Stream.WriteBuffer(b, 4);
}
