// The recently opened project files, kept in the registry of the current
// user under the base key + "\History": "MaxHistory" and the values
// "KSApp1" (the most recent) to "KSAppN".  Registry failures never leave
// the history: loading falls back to at most 10 entries, saving gives up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class THldHistory {
public:
  // Loads the history below BaseKey.
  explicit THldHistory(std::string BaseKey);

  const std::string& BaseKey() const { return FBaseKey; }
  // The history key's path.
  std::string HistoryKey() const { return FBaseKey + "\\History"; }
  // Full paths, the most recent first; no two equal ignoring case.
  const std::vector<std::string>& Files() const { return FFiles; }
  int32_t MaxHistory() const { return FMaxHistory; }

  // Existing files only; values beyond the highest number stored are not
  // asked for, and a path equal to one taken before is skipped.
  void Load();
  void Save();
  // Records that the project file Path was opened: it moves to the front.
  // Nothing happens when no such file exists.  The key is written only
  // when it does not hold the list as Save would write it.
  void Add(const std::string& Path);

private:
  // True when the history key holds exactly the values Save writes.
  bool IsSaved() const;

  std::string FBaseKey;
  std::vector<std::string> FFiles;
  int32_t FMaxHistory = 10;
};

// The caption of the menu item of entry I (from 1): "&" + I + ": " + Path.
std::string HistoryMenuCaption(int32_t I, const std::string& Path);
