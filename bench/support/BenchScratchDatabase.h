// A new database in a new folder under /tmp, opened in a local session of
// its own: the tables a benchmark reads are made in it.
#pragma once

#include <cstdlib>
#include <string>

#include "access/KdbEngineInterface.h"
#include "engine/KdbLocalSession.h"

namespace KdbBench {

// Pattern is a mkdtemp pattern ("/tmp/kdb_xbench_XXXXXX"); the folder made
// goes into Folder.  The answer is the session's handle.  Aborts when the
// database cannot be made or opened.
inline int16_t OpenScratchDatabase(std::string Pattern, std::string& Folder) {
  const char* made = mkdtemp(Pattern.data());
  if (made == nullptr) std::abort();
  Folder = made;
  const auto handle = int16_t(KdbOpenSession(Folder.c_str()));
  TKdbLocalSession* session = KdbLocalSessionOf(handle);
  if (session == nullptr || session->CreateDatabase(0, Folder, u"", 0, false) < 0) std::abort();
  session->SetLocation(Folder);
  if (session->OpenDatabase() < 0) std::abort();
  return handle;
}

}  // namespace KdbBench
