// File names as the system gives them and as Linux needs them.
//
// The system names files in single-byte (Windows-1252) text with "\" or "/"
// between the parts; Linux names are UTF-8 bytes with "/".  A name that does
// not exist in the exact case is looked up ignoring case, part by part, as
// Windows would find it; a new file keeps the case it is given.  There are
// no drive letters: "C:" is an ordinary name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A name turned into a Linux path with every existing part in the case
// found on disk.
struct TResolvedName {
  std::string Path;     // UTF-8, for the system calls
  bool Exists = false;  // the last part exists (in some case)
  // The file's mode bits (st_mode) when the name was found as given; its
  // callers need not ask again.
  bool HaveMode = false;
  uint32_t Mode = 0;
};

// Resolves Name.  False when the name is empty or invalid (last error 123
// for an embedded NUL, 3 for an empty name) or when a folder on the way does
// not exist or is no folder (last error 3).  A missing last part is no
// failure: Exists is false and the part keeps its given case.
bool ResolveFileName(const std::string& Name, TResolvedName& Resolved);

// While one lives on a thread, a folder listed there to find a name
// ignoring case is listed once: a later name that listing lacks is taken as
// missing, one it holds is looked up afresh (it may have gone).  For a run
// of look-ups that may see the folder as it was when the run began, such
// as the files of one table's opening; a name looked up in the case it was
// made in is always found.  Nested ones share the outermost's listings.
class TFolderListingScope {
public:
  TFolderListingScope();
  ~TFolderListingScope();
  TFolderListingScope(const TFolderListingScope&) = delete;
  TFolderListingScope& operator=(const TFolderListingScope&) = delete;

private:
  bool FOwner;
};

// True when a TFolderListingScope lives on this thread and the listing of
// the Linux folder Dir (with its trailing "/") kept there, taken now when
// there is none, has no entry equal to the single-byte Name ignoring case.
// False says nothing: the folder must be looked at.
bool ListingLacksName(const std::string& Dir, const std::string& Name);

// True when Name, in the case given, names an existing entry that is no
// folder; nothing is looked up ignoring case and no error is set.  False
// says only that the name as given is no such entry.
bool SysIsFileAsNamed(const std::string& Name);

// Name with every "\" turned into "/".
std::string NormalizeDelimiters(std::string_view Name);

// The full path of Name: relative names are taken from the current
// directory, "." and ".." parts are resolved by the text alone, repeated
// delimiters collapse, and a trailing "/" stays.  Nothing is looked up.
std::string SysExpandFileName(const std::string& Name);

// The full path of the running program.
std::string SysProgramFileName();

// The folder for temporary files, with a trailing "/": $TMPDIR when it is
// set to a folder that exists, else "/tmp/".
std::string SysGetTempPath();

// Splits Path after its last "/" (or "\"): Dir keeps the delimiter, Name is
// the rest.
void SplitFilePath(std::string_view Path, std::string& Dir, std::string& Name);

// True when the single name Name matches Pattern, ignoring case as Windows
// does: "*" stands for any run of characters, "?" for one; "*.*" matches
// every name.  Both are single-byte texts.
bool MatchFileNamePattern(std::string_view Name, std::string_view Pattern);

// True when two names are equal ignoring case (Latin-1 letters included).
bool SameFileName(std::string_view A, std::string_view B);
// Name with each character folded as SameFileName folds it: two names are
// the same exactly when their folded forms are equal (a key for lookups).
std::string FoldFileName(std::string_view Name);
