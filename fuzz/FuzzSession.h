// The local-session surroundings of the fuzz targets that open a whole
// database: a clock, the language double that knows the columns of the
// session's relations, and sessions in the process's session list, all
// reset when the scope ends.
#pragma once

#include <memory>
#include <string>

#include "engine/KdbLocalSession.h"
#include "engine/tests/support/SessionFixture.h"
#include "fuzz/FuzzSupport.h"

class TSessionCore;

namespace kdbfuzz {

class TFuzzSessions {
public:
  TFuzzSessions();
  ~TFuzzSessions();
  TFuzzSessions(const TFuzzSessions&) = delete;
  TFuzzSessions& operator=(const TFuzzSessions&) = delete;

  TTestLanguageCore& Language() { return FLanguage->Core(); }
  // A new session in the session list, open, its relations' columns known
  // to the language double.
  TKdbLocalSession& NewSession();
  // Table files of the standard schema (keys on Id, Id text Name) as Name in
  // Session's open database, folder or single file; 0 or the failure.
  TKdbResult CreateTable(TKdbLocalSession& Session, const std::string& Name, int16_t Level);

private:
  TSessionClock FClock;
  std::unique_ptr<TTestLanguageCoreScope> FLanguage;
};

// Registers the real language core (Core receives it) and opens a new
// session of the session list over a new folder database in the private
// folder "db".  A failure is a finding named after Target.
TKdbLocalSession& OpenRealCoreDatabase(const std::string& Target, TSessionCore*& Core);

// Reads every record of the relation in Handle through a cursor: every
// field as a value and as text, and every memo, blob and wide memo.  A walk
// longer than the table's record count is a finding.
void ReadThroughCursor(TKdbLocalSession& Session, int32_t Handle);

}  // namespace kdbfuzz
