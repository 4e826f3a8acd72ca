/*
 * Checks how a running program's position and marks reach the host's cursors, how the language
 * calls answer for a remote session, and what a run returns when host code throws. The fixture
 * adds a second relation and loads a one-line job. RunWith then calls a plain function from the
 * document start, the moment at which the program's context exists and can be moved. The exception
 * test works in a second session and runs a good job after each failure to show that the session
 * still serves.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/KdbCalls.h"
#include "access/KdbRemoteSession.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbBookmarkList.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/SessionList.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/calls/tests/support/LanguageCallsFixture.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/runtime/KdbCompilerList.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/UserStack.h"

namespace {

class SyncCallsTest : public HostProcedureTest<SyncCallsTest> {
public:
  void SetUp() override {
    HostProcedureTest::SetUp();
    // A fatal failure in the base SetUp returns only from there. Without this check the lines
    // below would work on a session that may not be open.
    if (HasFatalFailure()) return;
    FAuftrag = AddTable(FSession, "Auftrag", 4, {{"Nr", ctLongInt}, {"KundeNr", ctLongInt}});
    ASSERT_GT(FAuftrag, 0);
    TKdbAccessor& accessor = *Local(FSession).GetAccessor(KdbRelationTableNo(FAuftrag));
    // Pairs of Nr and KundeNr: orders 2 and 3 belong to customer 3, orders 1 and 4 to customer 1.
    // A detail cursor below customer 3 can therefore stand on order 2.
    for (const auto& [nr, kunde] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {3, 3}, {4, 1}}) {
      ASSERT_EQ(accessor.NewRecord(), 0);
      accessor.SetFieldAsString(1, std::to_string(nr), false);
      accessor.SetFieldAsString(2, std::to_string(kunde), false);
      ASSERT_GE(accessor.Post(), 0);
    }
    WriteSource("zeilen.job", {"Zeile"});
    const std::string source = FDir / "zeilen.job";
    // Compiling leaves zeilen.dbj beside the source, and that is the file loaded next.
    ASSERT_EQ(KdbCompileProgram(FSession, source.c_str(), FKunden), 0) << Message(FSession);
    ASSERT_EQ(KdbLoadProgram(FSession, (FDir / "zeilen.dbj").c_str()), 0);
  }
  // The program's accessor of a relation while the run is on the stack.
  TKdbAccessor& ProgramAccessor(int16_t Relation) {
    TKdbCoreSolver& solver = *FindKdbSessionCompiler(FSession)->Solver();
    return *solver.GetContext()->GetAccessor(KdbRelationTableNo(Relation));
  }
  // Runs the job with Inside called from the host's document start.
  TKdbResult RunWith(void (*Inside)()) {
    // Kept in the fixture because the callback captures nothing and finds the function through
    // Current. The callback stays set after the run.
    FInside = Inside;
    KdbSetPageCallbacks(
        [] {
          Current->FInside();
          return int32_t(0);
        },
        nullptr, nullptr, nullptr);
    return KdbRunProgram(FCursor, "zeilen.job", "", 1, 0, 0);
  }

  int16_t FAuftrag = 0;
  void (*FInside)() = nullptr;
  std::vector<int16_t> FDetails;
};

// The program's position goes to the cursor and, round after round, to
// the cursors linked below it; a master byte with its top bit set names no
// master.
TEST_F(SyncCallsTest, TheProgramsPositionGoesToTheCursorAndItsDetails) {
  const int16_t orders = KdbOpenCursor(FAuftrag, "Orders");
  ASSERT_GT(orders, 0);
  ASSERT_EQ(KdbLinkToMaster(orders, FCursor, 1, "$Auftrag[KundeNr]=$Kunden[Nr]", ""), 0) << Message(FSession);
  // A cursor whose handle has the top bit set can be a master only on paper.
  std::vector<int16_t> fillers;
  // Opens cursors until a handle reaches 0x80, where the top bit of the byte is set. The loop also
  // stops when opening fails, and the assertion after it tells the two apart. The lower handles
  // are kept so that they can be closed at the end.
  int16_t high = 0;
  while ((high = int16_t(KdbOpenCursor(FKunden, "Hoch"))) > 0 && high < 0x80) fillers.push_back(high);
  ASSERT_GE(high, 0x80);
  const int16_t under = KdbOpenCursor(FAuftrag, "Unter");
  ASSERT_GT(under, 0);
  ASSERT_EQ(KdbLinkToMaster(under, high, 1, "$Auftrag[KundeNr]=$Kunden[Nr]", ""), 0) << Message(FSession);
  // The function given to RunWith cannot capture the handles, so they travel in the fixture; entry
  // 2 is the high cursor.
  FDetails = {orders, under, high};

  EXPECT_EQ(RunWith([] {
              SyncCallsTest& t = *Current;
              // Customer 3 and order 2 fit the link condition, so the detail cursor can follow its
              // master to that order.
              ASSERT_GE(t.ProgramAccessor(t.FKunden).GotoRecord(3), 0);
              ASSERT_GE(t.ProgramAccessor(t.FAuftrag).GotoRecord(2), 0);
              t.ProgramAccessor(t.FKunden).Marks().Add(2);
              // The 1 takes the marks along with the position: the mark just added is later
              // counted at FCursor. The sync of the high cursor passes 0.
              EXPECT_EQ(KdbSyncCursorFromProgram(t.FCursor, 1), 0);
              EXPECT_EQ(KdbSyncCursorFromProgram(t.FDetails[2], 0), 0);
            }),
            0)
      << Message(FSession);
  EXPECT_EQ(KdbGetRecordNumber(FCursor), 3);
  EXPECT_EQ(GetCursor(FCursor)->Accessor().Marks().Count(), 1);
  // This cursor was never named in a sync call; it moved only because it is linked below FCursor.
  EXPECT_EQ(KdbGetRecordNumber(orders), 2);
  EXPECT_EQ(KdbGetRecordNumber(high), 3);
  EXPECT_NE(KdbGetRecordNumber(under), 2);  // its master's byte names none
  for (const int16_t c : fillers) KdbCloseCursor(c);

  EXPECT_EQ(KdbSyncCursorFromProgram(0, 0), KdbErrInvalidCursor);
  EXPECT_EQ(KdbSyncCursorFromProgram(254, 0), KdbErrInvalidCursor);
}

TEST_F(SyncCallsTest, RemoteSessionsAndCursorsAreNotServed) {
  std::unique_ptr<TKdbSession> remote = std::make_unique<TKdbRemoteSession>("Kunden@Srv1");
  const int32_t number = SessionList().Add(remote);
  ASSERT_GT(number, 1);
  const auto session = int16_t(number);
  // A cursor handle carries the session number in its high byte: session 2 gives 2 * 256 + 5 =
  // 517. No such cursor is open, as the session alone decides the answer.
  const auto cursor = int16_t(number * 256 + 5);
  EXPECT_EQ(KdbCompileText(session, nullptr, "1", 0, ""), KdbErrNotSupported);
  EXPECT_EQ(KdbGetVariableCount(session), KdbErrNotSupported);
  EXPECT_EQ(KdbDebugBreak(session), KdbErrNotSupported);
  EXPECT_EQ(KdbRegisterObject(session, "Zaehler"), KdbErrNotSupported);
  EXPECT_EQ(KdbFreeCompiler(session), KdbErrNotSupported);
  EXPECT_EQ(KdbRunProgram(cursor, "zeilen.job", "", 1, 0, 0), KdbErrNotSupported);
  EXPECT_EQ(KdbSyncCursorFromProgram(cursor, 0), KdbErrNotSupported);
  // The refused calls must not have made a compiler for the remote session either.
  EXPECT_EQ(FindKdbSessionCompiler(number), nullptr);
}

// Reads answer 7; member 3 throws what is no std::exception; every other
// call throws.
int16_t ThrowingHost(int32_t, int32_t Operation, int32_t MemberNo, uint8_t, TUserStack* Stack) {
  if (Operation == KdbMemberRead) {
    Stack->SetKind(0, UskInt64);
    Stack->SetInt64(0, 7);
    return 0;
  }
  // An int is no std::exception, so only a handler that catches everything can stop it.
  if (MemberNo == 3) throw 42;
  throw std::runtime_error("Wirt kaputt");
}

TEST_F(SyncCallsTest, ARunEndingInAnExceptionGivesItsOwnResult) {
  // Global functions of the host: a session made after the class has its
  // object.
  TMemberDefinition members[3]{};
  // The array starts zeroed, so the two members that are called and not read keep an empty result
  // type and no flags.
  members[0].Number = 1;
  std::strcpy(members[0].Name, "WirtWert");
  std::strcpy(members[0].ResultType, "Integer");
  members[0].Flags = EasyMemberProperty;
  members[1].Number = 2;
  std::strcpy(members[1].Name, "WirtTu");
  members[2].Number = 3;
  std::strcpy(members[2].Name, "WirtWirf");
  FClasses.push_back(":Wirt");
  ASSERT_GE(KdbRegisterClass(FSession, ":Wirt", "", 3, members, ThrowingHost), 1000);
  const int16_t second = OpenFolderSession("db2");
  const int16_t kunden = AddTable(second, "Kunden", 4, {{"Nr", ctLongInt}});
  const int16_t cursor = KdbOpenCursor(kunden, "C");
  ASSERT_GT(cursor, 0);

  // Reading WirtWert puts 7 into n. The call of WirtTu then throws the runtime_error, whose text
  // must come back in the session's message.
  WriteSource("wirt.job", {".dim n: Integer", ".do n := WirtWert", "Wert $n", ".do WirtTu", "Ende"});
  ASSERT_EQ(KdbCompileProgram(second, (FDir / "wirt.job").c_str(), kunden), 0) << Message(second);
  ASSERT_EQ(KdbLoadProgram(second, (FDir / "wirt.dbj").c_str()), 0);
  const std::string out = FDir / "wirt.out";
  EXPECT_EQ(KdbRunProgram(cursor, "wirt.job", out.c_str(), 1, 0, 0), KdbErrException) << Message(second);
  EXPECT_NE(Message(second).find("Wirt kaputt"), std::string::npos) << Message(second);

  WriteSource("gut.job", {"Gut"});
  // Also proves that the failed run is off the stack: while it still counted as active, compiling
  // and loading would be refused with KdbErrRun.
  ASSERT_EQ(KdbCompileProgram(second, (FDir / "gut.job").c_str(), kunden), 0) << Message(second);
  ASSERT_EQ(KdbLoadProgram(second, (FDir / "gut.dbj").c_str()), 0);
  EXPECT_EQ(KdbRunProgram(cursor, "gut.job", out.c_str(), 1, 0, 0), 0) << Message(second);
  // The same output file is used again, so exactly this one line shows that nothing of the failed
  // run is left in it.
  EXPECT_EQ(ReadFile(out), "Gut\r\n");
  ASSERT_EQ(KdbEndProgram(second), 0);

  // Something thrown that no layer knows: the run gives the same result,
  // and the session runs on.
  WriteSource("wirf.job", {".do WirtWirf", "Ende"});
  ASSERT_EQ(KdbCompileProgram(second, (FDir / "wirf.job").c_str(), kunden), 0) << Message(second);
  ASSERT_EQ(KdbLoadProgram(second, (FDir / "wirf.dbj").c_str()), 0);
  EXPECT_EQ(KdbRunProgram(cursor, "wirf.job", out.c_str(), 1, 0, 0), KdbErrException);
  EXPECT_EQ(KdbEndProgram(second), 0);
  // The program file from before is still in the folder, so loading it is enough and nothing is
  // compiled again.
  ASSERT_EQ(KdbLoadProgram(second, (FDir / "gut.dbj").c_str()), 0);
  EXPECT_EQ(KdbRunProgram(cursor, "gut.job", out.c_str(), 1, 0, 0), 0) << Message(second);
  EXPECT_EQ(ReadFile(out), "Gut\r\n");

  // A print procedure of the host that throws such a thing.
  KdbSetPrintCallbacks(nullptr, nullptr, [](int32_t, int32_t, const char16_t*) { throw 42; }, nullptr, nullptr,
                       nullptr, nullptr, nullptr);
  EXPECT_EQ(KdbRunProgram(cursor, "gut.job", "", 1, 0, 0), KdbErrException);
  // The throwing procedure has to be taken out first, or the closing run would meet it again.
  KdbSetPrintCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(KdbRunProgram(cursor, "gut.job", out.c_str(), 1, 0, 0), 0) << Message(second);
  EXPECT_EQ(ReadFile(out), "Gut\r\n");
}

}  // namespace
