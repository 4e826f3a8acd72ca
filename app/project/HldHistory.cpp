#include "app/project/HldHistory.h"

#include <algorithm>

#include "app/project/ProjectNames.h"
#include "platform/os/Files.h"
#include "platform/os/Registry.h"

namespace {

constexpr int32_t kDefaultMaxHistory = 10;
constexpr std::string_view kEntryPrefix = "KSApp";
constexpr const char* kMaxHistoryName = "MaxHistory";

// The number of an entry's value name ("KSApp12" gives 12); 0 for another
// name.
int32_t EntryNumber(const std::string& Name) {
  if (Name.size() <= kEntryPrefix.size() || !SameProjectName(Name.substr(0, kEntryPrefix.size()), kEntryPrefix))
    return 0;
  const std::string digits = Name.substr(kEntryPrefix.size());
  if (digits[0] < '1' || digits[0] > '9' || digits.size() > 10) return 0;
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n > INT32_MAX ? 0 : int32_t(n);
}

std::string EntryName(int32_t N) { return std::string(kEntryPrefix) + std::to_string(N); }

// The number of entries a save writes.
int32_t SavedCount(int32_t MaxHistory, size_t Files) {
  return std::min<int32_t>(std::max(MaxHistory, 0), int32_t(Files));
}

}  // namespace

THldHistory::THldHistory(std::string BaseKey) : FBaseKey(std::move(BaseKey)) { Load(); }

void THldHistory::Load() {
  FFiles.clear();
  TRegistry registry;
  try {
    registry.OpenKey(HistoryKey(), true);
    FMaxHistory = registry.ReadInteger(kMaxHistoryName);
    // Only the numbers present are asked for, however large MaxHistory is.
    int32_t highest = 0;
    for (const std::string& name : registry.GetValueNames()) highest = std::max(highest, EntryNumber(name));
    const int32_t last = std::min(FMaxHistory, highest);
    for (int32_t n = 1; n <= last; ++n) {
      const std::string path = registry.ReadString(EntryName(n));
      if (path.empty() || !SysFileExists(path)) continue;
      const bool taken = std::any_of(FFiles.begin(), FFiles.end(),
                                     [&](const std::string& f) { return SameProjectFileName(f, path); });
      if (!taken) FFiles.push_back(path);
    }
  } catch (const Exception&) {
    FMaxHistory = kDefaultMaxHistory;
  }
  try {
    registry.CloseKey();
  } catch (const Exception&) {
    // The history key is made again by the next save.
  }
}

void THldHistory::Save() {
  try {
    TRegistry registry;
    registry.DeleteKey(HistoryKey());
    registry.OpenKey(HistoryKey(), true);
    registry.WriteInteger(kMaxHistoryName, FMaxHistory);
    const int32_t count = SavedCount(FMaxHistory, FFiles.size());
    for (int32_t i = 0; i < count; ++i) registry.WriteString(EntryName(i + 1), FFiles[size_t(i)]);
    registry.CloseKey();
  } catch (const Exception&) {
    // A history that cannot be written is not kept.
  }
}

void THldHistory::Add(const std::string& Path) {
  // The history outlives the current directory: it keeps full names.
  const std::string path = FullFileName(Path);
  if (!SysFileExists(path)) return;
  const std::vector<std::string> before = FFiles;
  std::erase_if(FFiles, [&](const std::string& f) { return SameProjectFileName(f, path); });
  FFiles.insert(FFiles.begin(), path);
  if (int64_t(FFiles.size()) > FMaxHistory) FFiles.pop_back();
  // Reopening the newest project mostly changes nothing: one read of the
  // key instead of a locked rewrite of the registry file.
  if (FFiles == before && IsSaved()) return;
  Save();
}

bool THldHistory::IsSaved() const {
  try {
    TRegistry registry;
    if (!registry.OpenKey(HistoryKey(), false) || registry.HasSubKeys()) return false;
    const int32_t count = SavedCount(FMaxHistory, FFiles.size());
    std::vector<std::string> names{kMaxHistoryName};
    for (int32_t i = 1; i <= count; ++i) names.push_back(EntryName(i));
    // The same names in the same order and case, each once.
    if (registry.GetValueNames() != names) return false;
    if (registry.ReadString(names[0]) != IntToStr(FMaxHistory)) return false;
    for (int32_t i = 0; i < count; ++i)
      if (registry.ReadString(names[size_t(i) + 1]) != FFiles[size_t(i)]) return false;
    return true;
  } catch (const Exception&) {
    return false;
  }
}

std::string HistoryMenuCaption(int32_t I, const std::string& Path) {
  return std::string("&").append(std::to_string(I)).append(": ").append(Path);
}
