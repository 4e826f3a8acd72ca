/*
 * Carries out the file work of the ":System" object: searches, directory lines, ini look-ups,
 * renaming and copying. A member reads its arguments from the stack block and puts the program's
 * answer into the result entry, while its C++ return value is a separate status. FindFirstFile
 * pushes a search onto FSearches, FindNextFile goes on with the newest one and CloseFindFile pops
 * it, so searches nest. FirstDir and NextDir share the single FDirSearch instead. GetIdent answers
 * from a map that holds one parsed file at a time.
 */
#include <algorithm>
#include <cctype>

#include "foundation/CharRules.h"
#include "foundation/FileUtils.h"
#include "foundation/KdbDateTime.h"
#include "foundation/RamText.h"
#include "programs/host/system/SystemEasyObject.h"
#include "programs/host/system/SystemStack.h"
#include "platform/classlib/DateTime.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

// The parts of a DOS packed local date and time (date in the high word).
struct TPackedTime {
  int Year, Month, Day, Hour, Minute, Second;
};

// Seconds are kept in units of two, so 10:20:30 has 15 in its low five bits. The year counts from
// 1980: 46 stands for 2026. Nothing is checked here; callers pass the parts to TryEncode
// functions, which may refuse them.
TPackedTime UnpackFileTime(int32_t Packed) {
  const auto bits = uint32_t(Packed);
  return {int((bits >> 25) & 127) + 1980, int((bits >> 21) & 15), int((bits >> 16) & 31),
          int((bits >> 11) & 31),         int((bits >> 5) & 63),  int(bits & 31) * 2};
}

// Hidden is decided by the leading dot alone, not by an attribute bit.
bool IsHiddenName(const std::string& Name) { return !Name.empty() && Name[0] == '.'; }

// "A", "D", "H", "R", "S" as present, in this order; Linux has no archive
// or system bit.
std::u16string AttributeLetters(const TFileFindData& Entry) {
  std::u16string letters;
  if (Entry.Attr & faDirectory) letters += u'D';
  if (IsHiddenName(Entry.Name)) letters += u'H';
  if (Entry.Attr & faReadOnly) letters += u'R';
  return letters;
}

// Letter must be given in upper case, since only the characters of Letters are converted. The cast
// keeps characters above 127 from reaching toupper as negative numbers.
bool HasLetter(const std::string& Letters, char Letter) {
  return std::any_of(Letters.begin(), Letters.end(), [&](char c) { return std::toupper(uint8_t(c)) == Letter; });
}

// The search's next entry that its attribute letters admit.
bool SkipHidden(TFileSearch& Search, bool Hidden, bool Found) {
  while (Found && !Hidden && IsHiddenName(Search.Found().Name)) Found = Search.FindNext();
  return Found;
}

// The result of a failed search: the negated error for 1 to 3, else -1.
int32_t SearchFailure() {
  // Must run before another system call replaces the last error. Error 2 gives -2, error 5 gives
  // -1, and the answer is never 0, which means "found".
  const int32_t error = SysGetLastError();
  return error >= 1 && error <= 3 ? -error : -1;
}

std::string TrimBlanks(const std::string& Text) {
  const size_t first = Text.find_first_not_of(" \t");
  // Text of blanks only ends here; past this point a last non-blank exists at or after first.
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Columns from 0: name 0 to 13, size 14 to 23, date and time 26 to 44, R at 45, H at 46, D at 49,
// folder from 53. Each replacement puts in as many characters as it takes out, so the columns
// never shift.
std::string FormatDirectoryLine(const TFileFindData& Entry, bool Hidden, const std::string& Folder) {
  constexpr size_t LineLength = 53;
  std::string line(LineLength, ' ');
  line.replace(0, std::min<size_t>(Entry.Name.size(), 14), Entry.Name.substr(0, 14));
  std::string size = std::to_string(Entry.Size);
  if (size.size() < 10) size.insert(0, 10 - size.size(), ' ');
  line.replace(14, 10, size.substr(size.size() - 10));
  const TPackedTime t = UnpackFileTime(Entry.Time);
  TDateTime stamp = 0;
  TDateTime time = 0;
  // A date or time that does not encode leaves its columns blank; the rest of the line is still
  // filled.
  if (TryEncodeDate(t.Year, t.Month, t.Day, stamp) && TryEncodeTime(t.Hour, t.Minute, t.Second, 0, time)) {
    const TFormatSettings& format = FormatSettings();
    const std::string text = FormatDateTime(format.ShortDateFormat + " " + format.LongTimeFormat, stamp + time);
    line.replace(26, std::min<size_t>(text.size(), 19), text.substr(0, 19));
  }
  if (Entry.Attr & faReadOnly) line[45] = 'R';
  if (Hidden) line[46] = 'H';
  if (Entry.Attr & faDirectory) line[49] = 'D';
  return line + Folder;
}

// ---------------------------------------------------------------------------
// File searches

void TSystemEasyObject::CloseFindFile() {
  // Closing with no search open does nothing, so surplus calls do no harm.
  if (FSearches.empty()) return;
  FSearches.back()->Search.FindClose();
  FSearches.pop_back();
}

int32_t TSystemEasyObject::FindFirstFile(TUserStack& Stack) {
  // The test precedes the push, so SystemMaxSearches + 1 searches can be open at once. A refused
  // call opens nothing and therefore needs no CloseFindFile.
  if (int32_t(FSearches.size()) > SystemMaxSearches) {
    SetIntResult(Stack, SystemStatusTooManySearches);
    return SystemStatusTooManySearches;
  }
  if (FSearches.size() == FSearches.capacity()) FSearches.reserve(FSearches.size() + 10);
  const std::string mask = AnsiArg(Stack, 1);
  const std::string letters = AnsiArg(Stack, 2);
  auto search = std::make_unique<TSearch>();
  std::string name;
  SplitFilePath(mask, search->Folder, name);
  search->Hidden = HasLetter(letters, 'H');
  // Only directories are asked for by attribute; hidden names are filtered afterwards by
  // SkipHidden.
  const int32_t attr = HasLetter(letters, 'D') ? faDirectory : 0;
  const bool found = search->Search.FindFirst(mask, attr);
  // The search is kept also when nothing was found, so that every
  // FindFirstFile has its CloseFindFile.
  FSearches.push_back(std::move(search));
  // The found entry goes to parameters 3 to 8, behind the mask and the letters. FindNextFile has
  // no such arguments and starts at 1.
  SetIntResult(Stack, NextFound(*FSearches.back(), found, Stack, 3));
  return 0;
}

int32_t TSystemEasyObject::FindNextFile(TUserStack& Stack) {
  if (FSearches.empty()) return Fail(SystemStatusNoSearch, u"FindNextFile");
  TSearch& search = *FSearches.back();
  SetIntResult(Stack, NextFound(search, search.Search.FindNext(), Stack, 1));
  return 0;
}

// Fills six parameters from First on and returns 0, or returns the negative search result and
// leaves the parameters untouched.
int32_t TSystemEasyObject::NextFound(TSearch& Search, bool Found, TUserStack& Stack, int32_t First) {
  if (!SkipHidden(Search.Search, Search.Hidden, Found)) return SearchFailure();
  const TFileFindData& entry = Search.Search.Found();
  const TPackedTime t = UnpackFileTime(entry.Time);
  const TKdbDate date = TryEncodeKdbDate(t.Year, t.Month, t.Day);
  SetTextParam(Stack, First, AnsiToWide(entry.Name));
  SetIntParam(Stack, First + 1, entry.Size);
  // A date that cannot be encoded is reported as day 0.
  SetIntParam(Stack, First + 2, date ? KdbDateToDayNo(date) : 0);
  // 10:20:30 is 37230 seconds, so 37230000 milliseconds are converted.
  SetIntParam(Stack, First + 3, MSecToTicks(((t.Hour * 60 + t.Minute) * 60 + t.Second) * 1000));
  SetTextParam(Stack, First + 4, AttributeLetters(entry));
  SetTextParam(Stack, First + 5, AnsiToWide(Search.Folder));
  return 0;
}

// ---------------------------------------------------------------------------
// The old-style directory search

std::u16string TSystemEasyObject::DirectoryLine(bool Found) const {
  // The empty text is how the caller learns that there are no more entries.
  if (!Found) return u"";
  const TFileFindData& entry = FDirSearch.Search.Found();
  return AnsiToWide(FormatDirectoryLine(entry, IsHiddenName(entry.Name), FDirSearch.Folder));
}

int32_t TSystemEasyObject::FirstDir(TUserStack& Stack) {
  const std::string pattern = SysExpandFileName(AnsiArg(Stack, 1));
  const std::string letters = AnsiArg(Stack, 2);
  std::string name;
  // There is only one such search, so the previous one is closed before its object is used again.
  FDirSearch.Search.FindClose();
  SplitFilePath(pattern, FDirSearch.Folder, name);
  // Cleared before the "X" case returns, so that a NextDir after it gives an empty text instead of
  // continuing an old search.
  FDirOpen = false;
  // "X" by itself asks only for the expanded pattern; no search is started.
  if (letters == "X" || letters == "x") {
    SetTextResult(Stack, AnsiToWide(pattern));
    return 0;
  }
  FDirSearch.Hidden = HasLetter(letters, 'H');
  const bool found = FDirSearch.Search.FindFirst(pattern, HasLetter(letters, 'D') ? faDirectory : 0);
  FDirOpen = true;
  FDirFound = SkipHidden(FDirSearch.Search, FDirSearch.Hidden, found);
  SetTextResult(Stack, DirectoryLine(FDirFound));
  return 0;
}

int32_t TSystemEasyObject::NextDir(TUserStack& Stack) {
  // Once a search has run out, FDirFound stays false and further calls give the empty text without
  // searching again.
  if (FDirOpen && FDirFound)
    FDirFound = SkipHidden(FDirSearch.Search, FDirSearch.Hidden, FDirSearch.Search.FindNext());
  SetTextResult(Stack, DirectoryLine(FDirOpen && FDirFound));
  return 0;
}

// ---------------------------------------------------------------------------
// Ini-style look-ups

bool TSystemEasyObject::TNoCaseLess::operator()(const std::string& A, const std::string& B) const {
  // Keys that differ only in case are equivalent in the map. Bytes are compared unsigned after the
  // case change, which gives one consistent order also above 127.
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char a, char b) {
    return uint8_t(UpCaseLatin1(a)) < uint8_t(UpCaseLatin1(b));
  });
}

void TSystemEasyObject::ReadIniFile(const std::string& FileName) {
  FIni.clear();
  // Name and flag are set before reading, so a file that cannot be read counts as read and has no
  // entries.
  FIniFile = FileName;
  FIniRead = true;
  std::string data;
  if (SameFileName(FileName, "RAMTEXT")) {
    const TRamText& ram = RamText();
    // Only the first Length characters belong to the text; a negative length counts as 0.
    data = WideToAnsi(std::u16string_view(ram.Text).substr(0, size_t(std::max(ram.Length, 0))));
  } else if (!SysReadRegularFile(FileName, data)) {
    return;
  }
  std::string section;
  bool sectioned = false;
  size_t start = 0;
  // At start == data.size() one last empty line is taken, then start passes the end. The empty
  // line between "\r" and "\n" is skipped in the same way.
  while (start <= data.size()) {
    size_t end = data.find_first_of("\r\n", start);
    if (end == std::string::npos) end = data.size();
    const std::string line = TrimBlanks(data.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] == '[') {
      // "[Pfade]" becomes "Pfade". A lone "[" gets an empty name, as size() - 2 would wrap around.
      section = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
      // Keys ahead of the first header are stored bare, as "Frei"; later ones as "Pfade.Daten".
      sectioned = true;
      continue;
    }
    // The first "=" divides the line, so a value may itself contain "=".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = TrimBlanks(line.substr(0, equals));
    // Assignment lets a repeated key take its later value.
    FIni[sectioned ? section + "." + key : key] = TrimBlanks(line.substr(equals + 1));
  }
}

int32_t TSystemEasyObject::GetIdent(TUserStack& Stack) {
  const std::string file = AnsiArg(Stack, 1);
  if (!FIniRead || !SameFileName(file, FIniFile)) ReadIniFile(file);
  const auto found = FIni.find(AnsiArg(Stack, 2));
  // A missing key and an empty value look the same to the program.
  SetTextResult(Stack, found == FIni.end() ? u"" : AnsiToWide(found->second));
  return 0;
}

// ---------------------------------------------------------------------------
// Renaming and copying

int32_t TSystemEasyObject::Rename(TUserStack& Stack) {
  SetIntResult(Stack, SysMoveFile(AnsiArg(Stack, 1), AnsiArg(Stack, 2)) ? 1 : 0);
  return 0;
}

int32_t TSystemEasyObject::CopyFile(TUserStack& Stack) {
  const std::string source = AnsiArg(Stack, 1);
  const std::string target = AnsiArg(Stack, 2);
  // The name RAMTEXT, in place of a path, selects the text held in memory as source or target.
  int32_t result;
  if (SameFileName(source, "RAMTEXT"))
    result = RamTextSaveToFile(target);
  else if (SameFileName(target, "RAMTEXT"))
    result = RamTextLoadFromFile(source);
  else
    result = CopyDiskFile(source, target);
  SetIntResult(Stack, result);
  return 0;
}
