/*
 * Takes file names apart and joins them purely as text, without looking at the disk. FileNameStart
 * and ExtensionStart find the two cut points on which splitting, MakeFileName and the media type
 * lookup rest. Delimiters already in the input are kept as written.
 */
#include "foundation/Paths.h"

#include "platform/classlib/SysUtils.h"

namespace {

constexpr char kDelimiter = '/';

bool IsDelimiter(char C) { return C == '/' || C == '\\'; }

// Index just past the last delimiter: where the file name starts.
size_t FileNameStart(std::string_view Path) {
  size_t p = Path.find_last_of("/\\");
  return p == std::string_view::npos ? 0 : p + 1;
}

// Index of the extension's point in Path, or Path.size() when the file name
// has none.
size_t ExtensionStart(std::string_view Path) {
  size_t p = Path.rfind('.');
  // A point in front of the file name belongs to a folder: in "/data.d/noext" it stands at 5 and
  // the name starts at 8, so there is no extension.
  return (p == std::string_view::npos || p < FileNameStart(Path)) ? Path.size() : p;
}

std::string WithTrailingDelimiter(std::string_view Dir) {
  std::string r(Dir);
  // An empty Dir stays empty, since a delimiter added to it would make a relative name absolute.
  if (!r.empty() && !IsDelimiter(r.back())) r += kDelimiter;
  return r;
}

std::string_view WithoutTrailingDelimiter(std::string_view Dir) {
  return (!Dir.empty() && IsDelimiter(Dir.back())) ? Dir.substr(0, Dir.size() - 1) : Dir;
}

bool StartsWithStep(std::string_view Name, std::string_view Step) {
  // The delimiter after the step is required, so "..." is a name and not a climb; the size test
  // keeps the index inside Name.
  return Name.size() > Step.size() && Name.substr(0, Step.size()) == Step && IsDelimiter(Name[Step.size()]);
}

}  // namespace

std::string ExtractFileNameNoExt(std::string_view Path) {
  size_t start = FileNameStart(Path);
  return std::string(Path.substr(start, ExtensionStart(Path) - start));
}

bool IsAbsolutePath(std::string_view Path) { return !Path.empty() && IsDelimiter(Path[0]); }

std::string ExpandRelativePath(std::string_view BaseDir, std::string_view FileName) {
  if (FileName.empty()) {
    std::string r = WithTrailingDelimiter(BaseDir);
    return r.empty() ? std::string(1, kDelimiter) : r;
  }
  if (IsAbsolutePath(FileName)) return std::string(FileName);
  // With the last delimiter left on, the first climb from "/data/sub/" would remove only that
  // delimiter and not the folder.
  std::string_view base = WithoutTrailingDelimiter(BaseDir);
  if (StartsWithStep(FileName, ".")) FileName.remove_prefix(2);
  // For "/data" and "../../../x" the first step empties base, the next two leave it empty, and the
  // delimiter added at the end gives "/x".
  while (StartsWithStep(FileName, "..")) {
    size_t p = base.find_last_of("/\\");
    base = p == std::string_view::npos ? std::string_view() : base.substr(0, p);
    FileName.remove_prefix(3);
  }
  // A relative base climbed to nothing leaves the name relative.
  if (base.empty() && !IsAbsolutePath(BaseDir)) return std::string(FileName);
  return std::string(base) + kDelimiter + std::string(FileName);
}

std::string ExtractShortFileBase(std::string_view Name) { return ExtractFileNameNoExt(Name); }

void SplitShortFileName(std::string_view Name, std::string& Dir, std::string& Base, std::string& Ext) {
  size_t start = FileNameStart(Name), ext = ExtensionStart(Name);
  Dir.assign(Name.substr(0, start));
  Base.assign(Name.substr(start, ext - start));
  // The 16 characters include the point, so at most 15 follow it.
  Ext.assign(Name.substr(ext, 16));
}

std::string MakeFileName(std::string_view Dir, std::string_view Name, std::string_view Ext) {
  return WithTrailingDelimiter(Dir) + ExtractFileNameNoExt(Name) + std::string(Ext);
}

std::string JoinFileName(std::string_view Dir, std::string_view Name, std::string_view Ext) {
  return WithTrailingDelimiter(Dir) + std::string(Name) + std::string(Ext);
}

uint8_t GetMediaFileType(std::string_view Name) {
  struct TMediaExt {
    const char* Ext;
    uint8_t Type;
  };
  static constexpr TMediaExt kTypes[] = {{".BMP", 1}, {".DIB", 1}, {".PCX", 2},  {".WAV", 3}, {".WMF", 4},
                                         {".EMF", 4}, {".GIF", 5}, {".JPG", 6}, {".JPEG", 6}};
  // Includes the point; a name without an extension gives an empty text, which matches no entry
  // and yields 0.
  std::string_view ext = Name.substr(ExtensionStart(Name));
  for (const TMediaExt& t : kTypes)
    if (SameText(ext, t.Ext)) return t.Type;
  return 0;
}
