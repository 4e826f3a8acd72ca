// The surroundings of the local-session tests: sessions in the process's
// session list over a scratch folder, tables of the stored-table tests'
// standard schema made in a session's database, and the process-wide state
// reset after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "engine/tests/support/TableFixture.h"

// The stored table in Handle of Session; nil for another relation.
TKdbTable* SessionTable(TKdbLocalSession& Session, int32_t Handle);

class SessionTest : public ::testing::Test {
protected:
  void SetUp() override { SetTimeSource(&FClock); }
  void TearDown() override;

  // A new local session in the session list (which owns it), opened.
  TKdbLocalSession& NewSession();
  // A new session over a new folder database at FDir/Name, opened; nil
  // (with a failure) when that fails.
  TKdbLocalSession* OpenFolderDatabase(const std::string& Name = "db");
  // The table files of the standard schema (primary key Id, Id text Name)
  // as Name in Session's open database; its columns are known to the
  // language double under TableNo, the handle it will get.
  void CreateTable(TKdbLocalSession& Session, const std::string& Name, int16_t TableNo);

  // The language double compiles key, condition and column texts against
  // the columns of the relations Session holds.
  void UseSessionColumns(TKdbLocalSession& Session);

  TTableClock FClock;
  TTestLanguageCoreScope FLanguage;
  TTempDir FDir;
};
