/*
 * Sets up whole sessions for fuzz targets and reads their tables back through a cursor. Each
 * session is added to the process-wide session list before it is opened, because its number there
 * is what Open is given. TFuzzSessions ties a clock and a language double to one scope, while
 * OpenRealCoreDatabase registers the real language core and needs no such scope. Tables made or
 * opened in a session are then walked with ReadThroughCursor.
 */
#include "fuzz/FuzzSession.h"

#include <filesystem>

#include "engine/KdbCursor.h"
#include "foundation/SessionList.h"
#include "language/coder/tests/support/SessionCore.h"
#include "language/core/KdbLanguageCore.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

namespace kdbfuzz {

TFuzzSessions::TFuzzSessions() {
  SetTimeSource(&FClock);
  FLanguage = std::make_unique<TTestLanguageCoreScope>();
}

// Sessions, relations and pages go first, while the language double and the clock still exist. The
// time source is detached last, since it points at the member FClock.
TFuzzSessions::~TFuzzSessions() {
  ResetSessionList();
  ResetRelationList();
  ResetPageManager();
  FLanguage.reset();
  SetTimeSource(nullptr);
}

TKdbLocalSession& TFuzzSessions::NewSession() {
  auto created = std::make_unique<TKdbLocalSession>();
  TKdbLocalSession& session = *created;
  // The list is handed a base-class pointer variable, so the reference is taken before this move
  // empties created.
  std::unique_ptr<TKdbSession> owned = std::move(created);
  const int32_t number = SessionList().Add(owned);
  session.Open(int16_t(number));
  // A later call replaces this source, so the double then answers for the newest session.
  Language().ColumnSource = SessionColumnSource(session);
  return session;
}

TKdbResult TFuzzSessions::CreateTable(TKdbLocalSession& Session, const std::string& Name, int16_t Level) {
  const bool singleFile = Session.IsSingleFileDatabase();
  // A single-file database has no folder of its own to name, so the environment gets an empty one
  // and both its file systems become the session's.
  TTableEnvironment env(Language(), singleFile ? std::string() : Session.Location(), 1);
  if (singleFile) {
    env.Services.SetDatabaseFileSystem(Session.Services().DatabaseFileSystem());
    env.Services.SetPathFileSystem(Session.Services().DatabaseFileSystem());
  }
  env.FileSystem.SkipSyncs = true;
  return env.Create(Name, Level, StandardColumns(), {{true, "", "Id"}}, "Name", {}, Session.FindFreeHandle());
}

TKdbLocalSession& OpenRealCoreDatabase(const std::string& Target, TSessionCore*& Core) {
  RegisterKdbLanguageCore();
  auto core = std::make_unique<TSessionCore>();
  Core = core.get();
  RegisterLanguageCore(std::move(core));
  auto created = std::make_unique<TKdbLocalSession>();
  TKdbLocalSession& session = *created;
  std::unique_ptr<TKdbSession> owned = std::move(created);
  const int32_t number = SessionList().Add(owned);
  // Finding aborts the process, so the steps below go on only after success and need no returns.
  auto failed = [&](const std::string& What) {
    Finding(Target + " set-up: " + What + ": " + session.Services().GetErrorMessage());
  };
  if (number <= 0 || session.Open(int16_t(number)) != 0) failed("session");
  // Absolute: the session resolves a relative location otherwise.
  const std::string location = std::filesystem::absolute(FreshDir("db")).string();
  if (session.CreateDatabase(KdbFolderDatabase, location, u"", 0, false) != 0) failed("database");
  session.SetLocation(location);
  if (session.OpenDatabase() != 0) failed("open database");
  return session;
}

void ReadThroughCursor(TKdbLocalSession& Session, int32_t Handle) {
  TKdbCursor cursor(1, "Fuzz", int16_t(Handle), Session);
  if (cursor.InitAccess() < 0) return;
  TKdbAccessor& accessor = cursor.Accessor();
  TKdbRelation* relation = cursor.GetRelation();
  if (!relation) return;
  const int32_t count = std::max(relation->GetRecordCount(), 0);
  int32_t steps = 0;
  for (TKdbResult moved = cursor.MoveFirst(); moved >= 0; moved = cursor.MoveNext()) {
    // The count is taken before the walk and one extra step is allowed: with 5 records, the
    // seventh step is the finding.
    if (++steps > count + 1) Finding("a cursor walk longer than its table");
    for (int32_t column = 1; column <= cursor.GetFieldCount(); ++column) {
      TKdbVariant value;
      accessor.GetFieldAsVariant(column, value);
      std::string text;
      accessor.GetFieldAsString(column, text);
      std::u16string wide;
      accessor.GetFieldAsWideString(column, wide);
    }
  }
}

}  // namespace kdbfuzz
