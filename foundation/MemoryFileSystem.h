// The memory file system: a root directory kept in memory, its path
// delimiter and its lock.  One instance lives from start-up to shutdown;
// nothing reads or changes it yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CriticalSection.h"
#include "platform/classlib/Classes.h"

// A directory: names without regard to case, each owning its object.
class TcvMemoryDirectory : public TObject {
public:
  int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }

private:
  std::vector<std::pair<std::string, std::unique_ptr<TObject>>> FEntries;
};

class TcvMemoryFileImpl : public TObject {
public:
  char PathDelimiter() const { return FPathDelimiter; }
  TcvCriticalSection& Lock() { return FLock; }
  TcvMemoryDirectory& Root() { return FRoot; }

private:
  char FPathDelimiter = '\\';
  TcvCriticalSection FLock;
  TcvMemoryDirectory FRoot;
};

// The process's one memory file system.
TcvMemoryFileImpl& MemoryFileSystem();
