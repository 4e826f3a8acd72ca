/*
 * Runs a second program on the same table files and lets the test drive it by text commands. The
 * child drops its inherited state, opens the table and reports "open"; the parent waits for that
 * before sending commands, so each step has finished when its answer arrives.
 */
#include "engine/tests/support/TableChild.h"

#include "platform/os/tests/support/ChildCommands.h"

#include "storage/PageManager.h"
#include "storage/RelationList.h"

int RunTableChild(TChildProcess& Self, TTestLanguageCore& Core, const std::string& Dir, const std::string& Name,
                  const TTableChildAnswer& Answer) {
  // What the parent had open is not this program's.
  ResetPageManager();
  ResetRelationList();
  TTableEnvironment env(Core, Dir, 2);
  auto table = env.Open(Name);
  if (!table) {
    Self.Send("error " + env.Services.GetErrorMessage());
    return 1;
  }
  return ServeCommands(Self, "open", [&](const std::string& Command, std::istringstream& Line) {
    return Answer(env, table, Command, Line);
  });
}

void TableProcessTest::TearDown() {
  // Whatever the test left open or closed, the cache is whole.
  EXPECT_EQ(GetPageManager().CheckInvariants(), TKdbInvariantReport());
  SetTimeSource(nullptr);
  ResetPageManager();
  ResetRelationList();
}

std::unique_ptr<TChildProcess> TableProcessTest::StartChild(const TTableChildAnswer& Answer) {
  auto child = std::make_unique<TChildProcess>([this, Answer](TChildProcess& Self) {
    return RunTableChild(Self, FLanguage.Core(), FDir.Path(), "T.dat", Answer);
  });
  EXPECT_EQ(child->Receive(), "open");
  return child;
}

std::string TableProcessTest::Do(TChildProcess& Child, const std::string& Command) {
  Child.Send(Command);
  std::string answer = Child.Receive();
  // FWatched points to the test's own pointer, so a table the test has closed in the meantime is
  // skipped. The check follows the answer, when the child has finished the command.
  if (FWatched && *FWatched) {
    EXPECT_EQ(InvariantProblems(**FWatched), "") << "after " << Command;
  }
  return answer;
}
