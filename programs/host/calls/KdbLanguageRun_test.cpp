/*
 * Runs small compiled jobs through KdbRunProgram and checks results, output and recorded errors,
 * including runs steered by host procedures. A test loads a job into the fixture's session, sets
 * its callbacks and then runs the job on FCursor. The callbacks are lambdas without captures, so
 * they reach the fixture through Current and leave what they saw in FSeen or FPauses for checks
 * after the run. Breakpoints come after the load, because a module that is not loaded is refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "access/KdbCalls.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbBookmarkList.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/calls/tests/support/LanguageCallsFixture.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/runtime/KdbCompilerList.h"
#include "language/solver/KdbCoreSolver.h"

namespace {

// The job every run test runs: two lines with a marker between them.
const std::vector<std::string> ZeilenJob = {".dim n: Integer", ".do n := 1", "Zeile $n", ".do n := 2", "Zeile $n"};

// The class hands itself to the base template, which lets Current be used as a RunCallsTest inside
// the callbacks.
class RunCallsTest : public HostProcedureTest<RunCallsTest> {
public:
  // Compiles Source as the job Name (with line markers) and loads it.
  void LoadJob(const std::string& Name, const std::vector<std::string>& Source) {
    // An ASSERT that fails in here leaves only LoadJob; the calling test goes on with its next
    // line.
    WriteSource(Name + ".job", Source);
    const std::string program = FDir / (Name + ".dbj");
    ASSERT_EQ(KdbCompileModules(FSession, (Name + ".job").c_str(), "Kunden", "", FDir.Path().c_str(),
                                program.c_str(), 1),
              0)
        << Message(FSession);
    ASSERT_EQ(KdbLoadProgram(FSession, program.c_str()), 0) << Message(FSession);
  }
  // Runs the job Name into a text file: the result; Text the file.
  TKdbResult RunToFile(const std::string& Name, std::string* Text = nullptr, int16_t Mode = 1) {
    const std::string out = FDir / (Name + ".out");
    const TKdbResult result = KdbRunProgram(FCursor, (Name + ".job").c_str(), out.c_str(), Mode, 0, 0);
    // The file is read whatever the result was, because the tests that break a run off also check
    // what it had written by then.
    if (Text) *Text = ReadFile(out);
    return result;
  }
  // The lookup gives null for a session without a compiler, so use this only after a call that
  // needed one, such as LoadJob.
  TKdbCompiler& Compiler() { return *FindKdbSessionCompiler(FSession); }

  std::vector<std::string> FSeen;  // what the host procedures saw
  // Counts the stops, so that a test can prove that its breakpoint held the run exactly once.
  int32_t FPauses = 0;
};

TEST_F(RunCallsTest, AJobRunsIntoATextOrAnHtmlFile) {
  LoadJob("zeilen", ZeilenJob);
  std::string text;
  EXPECT_EQ(RunToFile("zeilen", &text), 0) << Message(FSession);
  // Lines that open with a dot are statements and print nothing. The others print with $n replaced
  // by its value at that moment: n is 1 at the first and 2 at the second, and each line ends in CR
  // LF.
  EXPECT_EQ(text, "Zeile 1\r\nZeile 2\r\n");
  EXPECT_EQ(RunToFile("zeilen", &text, KdbRunOutputHtml), 0) << Message(FSession);
  // Only fragments of the HTML are compared, so the markup around them may change without breaking
  // the test.
  EXPECT_NE(text.find("<html"), std::string::npos) << text;
  EXPECT_NE(text.find("Zeile 2"), std::string::npos) << text;
}

TEST_F(RunCallsTest, RunFailuresGiveTheirResults) {
  // No job is loaded yet, and still the answer is the invalid cursor: the handle is judged before
  // the module is looked up.
  EXPECT_EQ(KdbRunProgram(0, "zeilen.job", "", 1, 0, 0), KdbErrInvalidCursor);
  EXPECT_EQ(KdbRunProgram(200, "zeilen.job", "", 1, 0, 0), KdbErrInvalidCursor);

  // An output file that cannot be made.
  LoadJob("zeilen", ZeilenJob);
  // The folder "fehlt" is never made, so the file cannot be created. The call itself answers only
  // KdbErrRun; the cause and the file name have to be read from the session's last error.
  const std::string nowhere = FDir / "fehlt/out.txt";
  EXPECT_EQ(KdbRunProgram(FCursor, "zeilen.job", nowhere.c_str(), 1, 0, 0), KdbErrRun);
  std::string message;
  EXPECT_EQ(LastError(&message), KdbErrorWriteFile);
  EXPECT_NE(message.find("out.txt"), std::string::npos) << message;

  // A run-time error.
  ASSERT_EQ(KdbEndProgram(FSession), 0);
  // n is 0 when 7 Div n is reached, so the error arises in the run and not in the compiler. The
  // test leaves the exact code open and asks only for a recorded error.
  LoadJob("teilt", {".dim n: Integer", ".do n := 0", ".do n := 7 Div n", "Zeile $n"});
  EXPECT_EQ(RunToFile("teilt"), KdbErrRun);
  EXPECT_GT(LastError(), 0);
}

TEST_F(RunCallsTest, TheMarksOfTheCursorGoIntoTheRunAndComeBack) {
  // The marks are given out of order on purpose: the callback's "3 1 " then shows that the run
  // gets them in the order in which they were set.
  const int32_t marks[] = {3, 1};
  ASSERT_EQ(KdbMarkRecords(FCursor, marks, 2), 0);
  LoadJob("zeilen", ZeilenJob);
  // The host's document start sees the run's context: it reads the marks
  // and leaves one more.
  KdbSetPageCallbacks(
      [] {
        // The way to the run's own marks leads from the compiler's solver to its context and on to
        // the accessor of the Kunden table.
        TKdbCoreSolver& solver = *Current->Compiler().Solver();
        TKdbBookmarkList& list = solver.GetContext()->GetAccessor(KdbRelationTableNo(Current->FKunden))->Marks();
        std::string seen;
        for (int32_t i = 0; i < list.Count(); ++i) seen += std::to_string(list.GetItem(i)) + " ";
        Current->FSeen.push_back(seen);
        list.Add(2);
        // Zero lets the document start; any error code here would refuse it and skip the run.
        return int32_t(0);
      },
      nullptr, nullptr, nullptr);
  // The fifth argument, 1, asks for the cursor's marks to be used. Two marks go in, the callback
  // adds record 2, and three come back.
  EXPECT_EQ(KdbRunProgram(FCursor, "zeilen.job", "", 1, 1, 0), 0) << Message(FSession);
  ASSERT_EQ(FSeen.size(), 1u);
  EXPECT_EQ(FSeen[0], "3 1 ");
  ASSERT_EQ(KdbGetMarkCount(FCursor), 3);
  std::vector<int32_t> after(3);
  KdbGetMarks(FCursor, after.data());
  // Sorted first, because the test makes no demand on the order in which the marks come back.
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<int32_t>{1, 2, 3}));

  // Without use-marks the cursor keeps its own.
  FSeen.clear();
  // The document start procedure is still set. It now finds an empty list in the run, so FSeen
  // gets one entry without numbers, and the cursor's count stays at 3.
  EXPECT_EQ(KdbRunProgram(FCursor, "zeilen.job", "", 1, 0, 0), 0);
  EXPECT_EQ(FSeen, (std::vector<std::string>{""}));
  EXPECT_EQ(KdbGetMarkCount(FCursor), 3);
}

TEST_F(RunCallsTest, AbortFromAPrintProcedureEndsTheRun) {
  LoadJob("zehn", {".dim n: Integer", ".do n := 0", ".while n < 10", ".do n := n + 1", "Zeile $n", ".end"});
  KdbSetPrintCallbacks(nullptr, nullptr,
                       [](int32_t, int32_t, const char16_t*) {
                         Current->FSeen.push_back("text");
                         // The abort is called from inside the run it ends, and it must be
                         // accepted there, unlike the calls that replace the running code.
                         EXPECT_EQ(KdbAbortProgram(Current->FSession), 0);
                       },
                       [](int32_t*, int32_t*) { Current->FSeen.push_back("average"); }, nullptr, nullptr, nullptr,
                       nullptr);
  EXPECT_EQ(KdbRunProgram(FCursor, "zehn.job", "", 1, 0, 0), KdbErrRun);
  EXPECT_EQ(LastError(), 114);
  // The run stopped early, and the average size was never asked.
  EXPECT_FALSE(FSeen.empty());
  // The job would print ten lines. A bound instead of an exact count leaves room for text that
  // still arrives after the abort was asked for.
  EXPECT_LT(FSeen.size(), 4u);
  for (const std::string& seen : FSeen) EXPECT_EQ(seen, "text");
  EXPECT_EQ(KdbAbortProgram(77), KdbErrInvalidSession);
}

TEST_F(RunCallsTest, AbortFromThePauseEndsTheRun) {
  LoadJob("zeilen", ZeilenJob);
  ASSERT_EQ(KdbAddBreakpoint(FSession, "zeilen.job", 4), 0);
  KdbSetDebugCallback([](int32_t Paused) -> int32_t {
    if (!Paused) return 0;
    EXPECT_EQ(KdbAbortProgram(Current->FSession), 0);
    // The abort is asked for before the run is released, so it leaves the pause with the request
    // in place and never gets to print "Zeile 2".
    EXPECT_EQ(KdbDebugContinue(Current->FSession), 0);
    return 0;
  });
  std::string text;
  EXPECT_EQ(RunToFile("zeilen", &text), KdbErrRun);
  EXPECT_EQ(LastError(), 114);
  EXPECT_EQ(text.find("Zeile 2"), std::string::npos) << text;
}

// A run that did nothing says why: the user broke it off (the session's
// abort request), or the program holds no module of that name.  A program
// that ends itself (Halt) ends well.
TEST_F(RunCallsTest, ARunThatDidNothingSaysWhy) {
  LoadJob("lang", {".dim n: Integer", ".do n := 0", ".while n < 1000", ".do n := n + 1", "Zeile $n", ".end"});
  TKdbLocalSession& session = *Compiler().Session();
  int32_t asked = 0;
  // Says no to the first 19 questions and yes from the 20th on.
  session.SetAbortHook([&asked] { return ++asked >= 20; });
  std::string text;
  EXPECT_EQ(RunToFile("lang", &text), KdbErrRun);
  // The hook has to go before the next run: the counter stays at 20 or more, so it would break
  // that run off at once. It also refers to a local variable of this test.
  session.SetAbortHook(nullptr);
  std::string message;
  EXPECT_EQ(LastError(&message), KdbErrorCancelled);
  EXPECT_EQ(message, "Operation abgebrochen");
  // Holds only if the hook is asked at least about once per round of the loop; the full job would
  // print 1000 lines.
  EXPECT_EQ(text.find("Zeile 20"), std::string::npos) << text;
  // The next run is not broken off.
  EXPECT_EQ(RunToFile("lang", &text), 0) << Message(FSession);
  EXPECT_NE(text.find("Zeile 1000"), std::string::npos);

  const std::string out = FDir / "fehlt.out";
  // The module is looked up without its folder: the message names "fehlt.job" alone.
  EXPECT_EQ(KdbRunProgram(FCursor, "C:\\jobs\\fehlt.job", out.c_str(), 1, 0, 0), KdbErrRun);
  EXPECT_EQ(LastError(&message), KdbErrorModuleNotFound);
  // A find position of 0 means that the message begins with this text; more may follow it.
  EXPECT_EQ(message.rfind("Modul \"fehlt.job\" nicht gefunden.", 0), 0u) << message;

  ASSERT_EQ(KdbEndProgram(FSession), 0);
  // Halt ends the run while the assignment is being evaluated, so "Zeile 2" is never printed and
  // the result is still 0.
  LoadJob("halt", {".dim h: Integer", "Zeile 1", ".do h := Halt", "Zeile 2"});
  EXPECT_EQ(RunToFile("halt", &text), 0) << Message(FSession);
  EXPECT_EQ(text, "Zeile 1\r\n");
}

TEST_F(RunCallsTest, ADocumentTheHostRefusesSkipsTheRun) {
  LoadJob("zeilen", ZeilenJob);
  // The code returned here turns up as the session's last error, while the run answers KdbErrRun.
  // The text procedure below must not be called at all.
  KdbSetPageCallbacks([] { return int32_t(KdbErrorOutputFormat); }, nullptr, nullptr, nullptr);
  KdbSetPrintCallbacks(nullptr, nullptr, [](int32_t, int32_t, const char16_t*) { Current->FSeen.push_back("text"); },
                       nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(KdbRunProgram(FCursor, "zeilen.job", "", 1, 0, 0), KdbErrRun);
  EXPECT_EQ(LastError(), KdbErrorOutputFormat);
  EXPECT_TRUE(FSeen.empty());
}

TEST_F(RunCallsTest, DebuggerRequestsAreStoredAndThePositionReported) {
  char module[64] = {};
  int32_t line = -1;
  // The capacity is one less than the array, which leaves room for the closing zero. With no run
  // there is no position, so a placeholder name comes back.
  EXPECT_EQ(KdbGetDebugPosition(FSession, module, 63, &line), 0);
  EXPECT_STREQ(module, "<unknown module>");
  const struct {
    TKdbResult (*Call)(TKdbSessionHandle);
    uint8_t Request;
  } requests[] = {{KdbDebugBreak, 1}, {KdbDebugStepInto, 2}, {KdbDebugStepOver, 3}, {KdbDebugStop, 4},
                  {KdbDebugContinue, 5}};
  for (const auto& r : requests) {
    EXPECT_EQ(r.Call(FSession), 0);
    // No run is active, so the request just stays in the compiler, and each call replaces the one
    // stored before it.
    EXPECT_EQ(Compiler().DebugRequest(), r.Request);
    EXPECT_EQ(r.Call(99), KdbErrInvalidSession);
  }

  LoadJob("zeilen", ZeilenJob);
  for (const int32_t l : {4, 3, 4}) EXPECT_EQ(KdbAddBreakpoint(FSession, "zeilen.job", l), 0);
  EXPECT_EQ(KdbAddBreakpoint(FSession, "fehlt.job", 1), -KdbErrorModuleNotFound);
  EXPECT_EQ(KdbRemoveBreakpoint(FSession, "zeilen.job", 4), 0);
  // The folder in front of the module name plays no part in the lookup.
  EXPECT_EQ(KdbGetBreakpointCount(FSession, "C:\\x\\zeilen.job"), 2);
  EXPECT_EQ(KdbGetBreakpointCount(FSession, "fehlt.job"), 0);
  int32_t lines[3] = {-1, -1, -1};
  // The result is the full count even when the array is too small, so a caller can learn the size
  // it needs.
  EXPECT_EQ(KdbGetBreakpoints(FSession, "zeilen.job", lines, 1), 2);
  EXPECT_EQ(lines[0], 3);
  EXPECT_EQ(lines[1], -1);  // beyond the capacity nothing is written
  EXPECT_EQ(KdbGetBreakpoints(FSession, "zeilen.job", lines, 3), 2);
  EXPECT_EQ(lines[1], 4);
}

// Every call that would free or replace the running code, made from the
// pause: refused, nothing changed, and the run goes on to its end.
TEST_F(RunCallsTest, CallsThatReplaceTheRunningCodeAreRefusedWhilePaused) {
  // A second source that really exists, so that the compile calls below cannot fail merely for
  // want of a file.
  WriteSource("other.mod", {"dim x: Integer"});
  LoadJob("zeilen", ZeilenJob);
  ASSERT_EQ(KdbAddBreakpoint(FSession, "zeilen.job", 4), 0);
  KdbSetDebugCallback([](int32_t Paused) -> int32_t {
    RunCallsTest& t = *Current;
    if (!Paused) return 0;
    ++t.FPauses;
    char module[300] = {};
    int32_t line = 0;
    EXPECT_EQ(KdbGetDebugPosition(t.FSession, module, 299, &line), 0);
    EXPECT_NE(std::string(module).find("zeilen.job"), std::string::npos) << module;
    EXPECT_EQ(line, 4);
    const std::string other = t.FDir / "other.mod";
    const std::string program = t.FDir / "zeilen.dbj";
    const std::string folder = t.FDir.Path();
    // The calls are made while this array is being filled, and a braced list is evaluated from
    // first to last. KdbFreeCompiler therefore runs last, and its refusal is the one the session
    // still holds afterwards.
    const struct {
      const char* Name;
      TKdbResult Result;
    } calls[] = {
        {"KdbCompileProgram", KdbCompileProgram(t.FSession, other.c_str(), 0)},
        {"KdbCompileModules", KdbCompileModules(t.FSession, "other.mod", "", "", folder.c_str(), program.c_str(), 1)},
        {"KdbCompileText", KdbCompileText(t.FSession, nullptr, "dim y: Integer", 0, "")},
        {"KdbLoadProgram", KdbLoadProgram(t.FSession, program.c_str())},
        {"KdbEndProgram", KdbEndProgram(t.FSession)},
        {"KdbFreeCompiler", KdbFreeCompiler(t.FSession)},
    };
    for (const auto& c : calls) {
      EXPECT_EQ(c.Result, KdbErrRun) << c.Name;
      // The check runs before anything else, so each call left its own
      // refusal; the last one is on record.
    }
    std::string message;
    EXPECT_EQ(t.LastError(&message), KdbErrorCommandNotAllowed);
    EXPECT_NE(message.find("KdbFreeCompiler"), std::string::npos) << message;
    EXPECT_EQ(KdbDebugContinue(t.FSession), 0);
    return 0;
  });
  std::string text;
  EXPECT_EQ(RunToFile("zeilen", &text), 0) << Message(FSession);
  // One stop and the complete text together show that the refused calls left the running code as
  // it was.
  EXPECT_EQ(FPauses, 1);
  EXPECT_EQ(text, "Zeile 1\r\nZeile 2\r\n");
  // After the run the same calls work again.
  EXPECT_EQ(KdbEndProgram(FSession), 0);
  EXPECT_EQ(KdbFreeCompiler(FSession), 0);
}

TEST_F(RunCallsTest, BreakAtStartPausesAtTheFirstLine) {
  LoadJob("zeilen", ZeilenJob);
  KdbSetDebugCallback([](int32_t Paused) -> int32_t {
    if (!Paused) return 0;
    int32_t line = 0;
    char module[64] = {};
    KdbGetDebugPosition(Current->FSession, module, 63, &line);
    Current->FSeen.push_back(std::to_string(line));
    // Asking for a step at every stop makes the run pause again at the next line, which gives 1,
    // then 2, and so on.
    KdbDebugStepOver(Current->FSession);
    return 0;
  });
  const std::string out = FDir / "start.out";
  // The last argument, 1, asks for the pause at the start; no breakpoint is set here.
  EXPECT_EQ(KdbRunProgram(FCursor, "zeilen.job", out.c_str(), 1, 0, 1), 0);
  ASSERT_GE(FSeen.size(), 2u);
  EXPECT_EQ(FSeen[0], "1");
  EXPECT_EQ(FSeen[1], "2");
  // With the host's procedure gone a breakpoint does not hold the run.
  KdbSetDebugCallback(nullptr);
  ASSERT_EQ(KdbAddBreakpoint(FSession, "zeilen.job", 3), 0);
  FSeen.clear();
  EXPECT_EQ(KdbRunProgram(FCursor, "zeilen.job", out.c_str(), 1, 0, 0), 0);
  EXPECT_TRUE(FSeen.empty());
}

}  // namespace
