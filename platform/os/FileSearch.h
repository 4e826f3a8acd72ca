// Directory search as Windows programs know it: a folder and a name pattern
// with "*" and "?", matched ignoring case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TFileFindData {
  std::string Name;  // single-byte text, without the folder
  int64_t Size = 0;
  int32_t Attr = 0;  // faDirectory, faReadOnly (Files.h)
  int32_t Time = 0;  // last change as DOS packed local date and time
};

// One search.  The folder is read when the search starts; the names come
// in case-insensitive order.  "." and ".." are never found, nor names that
// cannot be written in Windows-1252.
class TFileSearch {
public:
  // Starts a search for Pattern ("folder/name pattern"; the folder is
  // resolved ignoring case).  Directories are found only when Attr has
  // faDirectory.  False with last error 2 when nothing matches, 3 when the
  // folder does not exist.
  bool FindFirst(const std::string& Pattern, int32_t Attr);
  // The next entry; false with last error 18 after the last.
  bool FindNext();
  void FindClose();
  // The entry found last.
  const TFileFindData& Found() const { return FEntries[FIndex]; }

private:
  std::vector<TFileFindData> FEntries;
  size_t FIndex = 0;
};
