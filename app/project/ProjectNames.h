// Names, file names, passwords and texts as the project model and its file
// keep them.
//
// Names of families and elements compare ignoring case letter by letter;
// file names too, with "\" and "/" alike.  The model holds full file names
// with "/" between their parts; the project file holds them relative to a
// folder with "\" between the parts.  A name that shares only the root with
// its folder is stored full, with "\" for every "/" ("\srv\daten\"), and
// read back as the full name it stands for.  Only a table inside a
// single-file database is named with a leading "\" in the model too
// ("\Kunde.dat"); its name stands as it is in both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TStream;

bool SameProjectName(std::string_view A, std::string_view B);
bool SameProjectFileName(std::string_view A, std::string_view B);
// The file name without its folder.
std::string_view ProjectFileNamePart(std::string_view Path);
// The folder of Path with its trailing delimiter; empty without one.
std::string ProjectFolderPart(std::string_view Path);
// True when the last part of Path has an extension.
bool HasFileExtension(std::string_view Path);

// Name as a full path: a relative name is taken from the current
// directory; an empty one is the current directory with its delimiter.
std::string FullFileName(std::string_view Name);
// Name as the project file stores it, relative to Folder; both are made
// full first.  A name starting with "\" stays.
std::string StoredFileName(std::string_view Folder, std::string_view Name);
// A stored name resolved against Folder; empty stays empty.
std::string ModelFileName(std::string_view Folder, std::string_view Stored);
// A table's stored name resolved against the database folder; in a
// single-file database a name starting with "\" is a table inside it and
// stays.
std::string ModelTableFileName(std::string_view DatabaseFolder, std::string_view Stored, bool SingleFileDatabase);
// A location without extension is a folder: with its trailing delimiter.
std::string LocationWithDelimiter(std::string_view Location);
// The full folder that table files are relative to: a location with an
// extension is a single-file database, its folder; any other location is a
// folder (a delimiter is added); an empty location is the project folder.
std::string DatabaseFolderOf(std::string_view ProjectFolder, std::string_view Location);

// Passwords are kept scrambled, at most this many characters.
constexpr size_t MaxPasswordLength = 40;
// The first 40 characters of Text, scrambled; scrambling again gives them
// back.  Zero bytes in the result belong to it.
std::string ScramblePassword(std::string_view Text);
std::string UnscramblePassword(std::string_view Scrambled);

// Texts and counts of the project file: a 16-bit length or count written
// as a signed value holds at most 32767.
constexpr int32_t MaxProjectFileText = 32767;
// The icon's fixed field holds a text of at most 80 bytes.
constexpr int32_t IconFieldSize = 81;
// Raises EWriteError "<What> überschreitet die Grenze der Projektdatei
// (<Limit>)." when Size is above Limit.
void CheckProjectFileLimit(int64_t Size, int32_t Limit, std::string_view What);
// A text written as string, checked against the limit first.
void WriteProjectText(TStream& Stream, std::string_view Text, std::string_view What);
// A count written as i16, checked against the limit first.
void WriteProjectCount(TStream& Stream, size_t Count, std::string_view What);

// Little-endian integers of the project file.
int16_t ReadProjectInt16(TStream& Stream);
uint16_t ReadProjectWord(TStream& Stream);
uint32_t ReadProjectDWord(TStream& Stream);
void WriteProjectWord(TStream& Stream, uint16_t Value);
void WriteProjectDWord(TStream& Stream, uint32_t Value);
