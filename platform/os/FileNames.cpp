#include "platform/os/FileNames.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/os/SysError.h"

namespace {

// Windows-1252 upper case of one byte: ASCII, the Latin-1 letters and the
// three pairs Windows-1252 adds (Š, Œ, Ž) and ÿ / Ÿ.
uint8_t FoldChar(uint8_t C) {
  if (C >= 'a' && C <= 'z') return static_cast<uint8_t>(C - 32);
  if (C >= 0xE0 && C <= 0xFE && C != 0xF7) return static_cast<uint8_t>(C - 32);
  switch (C) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return C;
  }
}

bool SameChar(char A, char B) {
  return FoldChar(static_cast<uint8_t>(A)) == FoldChar(static_cast<uint8_t>(B));
}

std::vector<std::string> SplitParts(const std::string& Path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= Path.size()) {
    size_t end = Path.find('/', start);
    if (end == std::string::npos) end = Path.size();
    if (end > start) parts.push_back(Path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Calls Take(name, ansi) for each entry of Dir but "." and "..", with the
// name's Windows-1252 form; entries whose names cannot be written in
// Windows-1252 are not the system's and are passed over.  Only ASCII names
// of length Length are taken when Length is given.  False when Dir cannot
// be read.
template <class TTake>
bool ForEachEntry(const std::string& Dir, size_t Length, TTake&& Take) {
  DIR* dir = opendir(Dir.empty() ? "." : Dir.c_str());
  if (!dir) return false;
  std::string ansi;
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (IsAscii(name)) {
      if (Length != std::string::npos && name.size() != Length) continue;
      ansi.assign(name);
    } else if (!TryNameFromPlatform(name, ansi)) {
      continue;
    }
    Take(name, ansi);
  }
  closedir(dir);
  return true;
}

// The folders listed while a TFolderListingScope lives on this thread:
// each entry's name and its Windows-1252 form.
struct TKeptListing {
  std::string Dir;
  std::vector<std::pair<std::string, std::string>> Entries;
};
thread_local std::vector<TKeptListing> KeptListings;
thread_local bool KeepingListings = false;

}  // namespace

bool ListingLacksName(const std::string& Dir, const std::string& Name) {
  if (!KeepingListings) return false;
  // One key for "a/b", "a/b/" and "a/b//".
  std::string key = Dir;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  if (!key.empty() && key != "/") key += '/';
  auto kept = std::find_if(KeptListings.begin(), KeptListings.end(),
                           [&](const TKeptListing& Listing) { return Listing.Dir == key; });
  if (kept == KeptListings.end()) {
    TKeptListing listing{key, {}};
    if (!ForEachEntry(key, std::string::npos, [&](std::string_view Entry, const std::string& Ansi) {
          listing.Entries.emplace_back(Entry, Ansi);
        }))
      return false;
    kept = KeptListings.insert(KeptListings.end(), std::move(listing));
  }
  return std::none_of(kept->Entries.begin(), kept->Entries.end(),
                      [&](const auto& Entry) { return SameFileName(Entry.second, Name); });
}

namespace {

// The entry of Dir whose name equals Part ignoring case; the smallest such
// name when several differ only in case.  A name the kept listing lacks is
// not looked for again.
bool FindIgnoringCase(const std::string& Dir, const std::string& Part, std::string& Found) {
  std::string wanted;
  if (!TryNameFromPlatform(Part, wanted) || ListingLacksName(Dir, wanted)) return false;
  bool found = false;
  ForEachEntry(Dir, wanted.size(), [&](std::string_view Name, const std::string& Ansi) {
    if (SameFileName(Ansi, wanted) && (!found || Name < Found)) {
      Found = Name;
      found = true;
    }
  });
  return found;
}

bool IsDirectory(const std::string& Path) {
  struct stat st;
  return stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TFolderListingScope::TFolderListingScope() : FOwner(!KeepingListings) { KeepingListings = true; }

TFolderListingScope::~TFolderListingScope() {
  if (!FOwner) return;
  KeepingListings = false;
  KeptListings.clear();
}

std::string NormalizeDelimiters(std::string_view Name) {
  std::string result(Name);
  for (char& c : result)
    if (c == '\\') c = '/';
  return result;
}

bool SameFileName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (!SameChar(A[i], B[i])) return false;
  return true;
}

std::string FoldFileName(std::string_view Name) {
  std::string folded(Name);
  for (char& c : folded) c = static_cast<char>(FoldChar(static_cast<uint8_t>(c)));
  return folded;
}

// Name as a Linux path, nothing looked up.
std::string LinuxPath(const std::string& Name) {
  // Mostly a plain ASCII path with forward slashes, taken as it is.
  std::string path = Name.find('\\') == std::string::npos ? Name : NormalizeDelimiters(Name);
  if (!IsAscii(path)) path = NameToPlatform(path);
  return path;
}

bool SysIsFileAsNamed(const std::string& Name) {
  if (Name.empty() || Name.find('\0') != std::string::npos) return false;
  struct stat st;
  return stat(LinuxPath(Name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ResolveFileName(const std::string& Name, TResolvedName& Resolved) {
  if (Name.empty()) return FailWith(ERROR_PATH_NOT_FOUND);
  if (Name.find('\0') != std::string::npos) return FailWith(ERROR_INVALID_NAME);
  std::string path = LinuxPath(Name);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    Resolved.Path = path;
    Resolved.Exists = true;
    Resolved.HaveMode = true;
    Resolved.Mode = uint32_t(st.st_mode);
    return true;
  }
  if (errno != ENOENT && errno != ENOTDIR) return FailWithErrno();

  // Mostly the folder is there as named and only the last part is not:
  // then only that folder is searched.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && slash + 1 < path.size() && path.find("//") == std::string::npos) {
    const std::string folder = path.substr(0, slash + 1);
    const std::string part = path.substr(slash + 1);
    if (part != "." && part != ".." && IsDirectory(folder)) {
      std::string found;
      Resolved.Exists = FindIgnoringCase(folder, part, found);
      Resolved.Path = Resolved.Exists ? folder + found : path;
      return true;
    }
  }

  // Walk the parts, taking each in the case found on disk.
  const std::vector<std::string> parts = SplitParts(path);
  std::string current = path[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string part = parts[i];
    std::string candidate = current + part;
    if (part != "." && part != ".." && stat(candidate.c_str(), &st) != 0) {
      std::string found;
      if (FindIgnoringCase(current, part, found)) {
        candidate = current + found;
      } else if (last) {
        Resolved.Path = candidate;
        Resolved.Exists = false;
        return true;
      } else {
        return FailWith(ERROR_PATH_NOT_FOUND);
      }
    }
    if (!last && !IsDirectory(candidate)) return FailWith(ERROR_PATH_NOT_FOUND);
    current = last ? candidate : candidate + "/";
  }
  Resolved.Path = current.empty() ? "." : current;
  Resolved.Exists = true;
  return true;
}

std::string SysExpandFileName(const std::string& Name) {
  if (Name.empty()) return "";
  std::string path = NormalizeDelimiters(Name);
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    std::string base = getcwd(cwd, sizeof(cwd)) ? NameFromPlatform(cwd) : "/";
    path = base + "/" + path;
  }
  std::vector<std::string> kept;
  for (std::string& part : SplitParts(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  std::string result;
  for (const std::string& part : kept) result += "/" + part;
  if (result.empty()) return "/";
  if (path.back() == '/') result += "/";
  return result;
}

std::string SysProgramFileName() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return "";
  return NameFromPlatform(std::string_view(buffer, static_cast<size_t>(n)));
}

std::string SysGetTempPath() {
  std::string dir = "/tmp";
  const char* env = getenv("TMPDIR");
  struct stat info;
  if (env && *env && stat(env, &info) == 0 && S_ISDIR(info.st_mode)) dir = env;
  if (dir.back() != '/') dir += '/';
  return NameFromPlatform(dir);
}

void SplitFilePath(std::string_view Path, std::string& Dir, std::string& Name) {
  size_t pos = Path.find_last_of("/\\");
  if (pos == std::string_view::npos) {
    Dir.clear();
    Name = std::string(Path);
  } else {
    Dir = std::string(Path.substr(0, pos + 1));
    Name = std::string(Path.substr(pos + 1));
  }
}

bool MatchFileNamePattern(std::string_view Name, std::string_view Pattern) {
  if (Pattern == "*.*") Pattern = "*";
  // Greedy matching with one back-track point: the last "*" seen.
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < Name.size()) {
    if (p < Pattern.size() && Pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < Pattern.size() && (Pattern[p] == '?' || SameChar(Pattern[p], Name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < Pattern.size() && Pattern[p] == '*') ++p;
  return p == Pattern.size();
}
