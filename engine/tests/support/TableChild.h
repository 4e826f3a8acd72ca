// Another program with a stored table open, for the tests between
// processes: a child process opens the table in a session of its own and
// answers the parent's commands one by one; and the fixture such tests
// share.
#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "engine/tests/support/TableFixture.h"

// Answers one command (its first word, the rest in Line) of a child's
// table; the answer may hold several lines.
using TTableChildAnswer = std::function<std::string(TTableEnvironment& Env, std::unique_ptr<TKdbTable>& Table,
                                                    const std::string& Command, std::istringstream& Line)>;

// The body of a child process: forgets what the parent had open, opens
// Name in Dir as connection 2 and sends "open" (or "error" and the
// message), then answers every line until "exit" or the parent's end.
int RunTableChild(TChildProcess& Self, TTestLanguageCore& Core, const std::string& Dir, const std::string& Name,
                  const TTableChildAnswer& Answer);

// A test of stored tables in a temporary folder, with the table clock in
// force and the process-wide state reset afterwards.
class TableProcessTest : public ::testing::Test {
protected:
  void SetUp() override { SetTimeSource(&FClock); }
  void TearDown() override;
  // A child with "T.dat" open that answers through Answer.
  std::unique_ptr<TChildProcess> StartChild(const TTableChildAnswer& Answer);
  // Sends Command and returns the child's answer; with a table watched, the
  // invariants of its files are checked once the child has answered.
  std::string Do(TChildProcess& Child, const std::string& Command);
  // This program's table whose invariants Do checks after every step of a
  // child (see InvariantProblems), as long as Table holds one.
  void Watch(std::unique_ptr<TKdbTable>& Table) { FWatched = &Table; }

  TTableClock FClock;
  TTestLanguageCoreScope FLanguage;
  TTempDir FDir;
  TTableEnvironment FEnv{FLanguage.Core(), FDir.Path(), 1};
  std::unique_ptr<TKdbTable>* FWatched = nullptr;
};
