#include "platform/os/FileSearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

// Local time as DOS packed date and time; times before 1980 count as 1980.
int32_t DosDateTime(time_t Time) {
  struct tm t;
  if (!localtime_r(&Time, &t) || t.tm_year < 80) return (1 << 21) | (1 << 16);
  uint32_t date = uint32_t(t.tm_year - 80) << 9 | uint32_t(t.tm_mon + 1) << 5 | uint32_t(t.tm_mday);
  uint32_t time = uint32_t(t.tm_hour) << 11 | uint32_t(t.tm_min) << 5 | uint32_t(t.tm_sec / 2);
  return int32_t(date << 16 | time);
}

}  // namespace

bool TFileSearch::FindFirst(const std::string& Pattern, int32_t Attr) {
  FindClose();
  std::string folder, namePattern;
  SplitFilePath(Pattern, folder, namePattern);
  TResolvedName dir;
  if (!ResolveFileName(folder.empty() ? "." : folder, dir)) return false;
  const std::string prefix = dir.Path == "/" ? "/" : dir.Path + "/";
  // A name without wildcards matches names of its own length only: an ASCII
  // entry of another length is passed over unconverted (an absent file's
  // search mostly reads such entries alone).
  const bool literal = namePattern.find_first_of("*?") == std::string::npos;
  // A name the folder's kept listing lacks is missing, unless made since in
  // the case asked for.
  struct stat asNamed;
  if (literal && dir.Exists && ListingLacksName(prefix, namePattern) &&
      stat((prefix + NameToPlatform(namePattern)).c_str(), &asNamed) != 0)
    return FailWith(ERROR_FILE_NOT_FOUND);
  DIR* d = dir.Exists ? opendir(dir.Path.c_str()) : nullptr;
  if (!d) return FailWith(ERROR_PATH_NOT_FOUND);
  while (dirent* entry = readdir(d)) {
    const std::string_view entryName = entry->d_name;
    if (literal && entryName.size() != namePattern.size() && IsAscii(entryName)) continue;
    const std::string raw(entryName);
    if (raw == "." || raw == "..") continue;
    TFileFindData data;
    // A name Windows-1252 cannot hold is none of the system's.
    if (!TryNameFromPlatform(raw, data.Name) || !MatchFileNamePattern(data.Name, namePattern)) continue;
    struct stat st;
    if (stat((prefix + raw).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if ((Attr & faDirectory) == 0) continue;
      data.Attr |= faDirectory;
    } else {
      data.Size = st.st_size;
    }
    if ((st.st_mode & S_IWUSR) == 0) data.Attr |= faReadOnly;
    data.Time = DosDateTime(st.st_mtime);
    FEntries.push_back(std::move(data));
  }
  closedir(d);
  if (FEntries.empty()) return FailWith(ERROR_FILE_NOT_FOUND);
  std::sort(FEntries.begin(), FEntries.end(), [](const TFileFindData& A, const TFileFindData& B) {
    int order = CompareText(A.Name, B.Name);
    return order != 0 ? order < 0 : A.Name < B.Name;
  });
  FIndex = 0;
  return true;
}

bool TFileSearch::FindNext() {
  if (FIndex + 1 >= FEntries.size()) return FailWith(ERROR_NO_MORE_FILES);
  ++FIndex;
  return true;
}

void TFileSearch::FindClose() {
  FEntries.clear();
  FIndex = 0;
}
