#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbVariant.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/printout/KdbPrintFiles.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"
#include "platform/os/Clock.h"

namespace {

class RuntimeTest : public CompilerTest {
protected:
  void SetUp() override {
    CompilerTest::SetUp();
    if (HasFatalFailure()) return;
    FSolver->RunFlag = true;
  }

  // Compiles Source as a module; the first error as "code 'text' line".
  std::string Compile(const std::vector<std::string>& Source, bool Debug = false) {
    FCompiler->SetDebugInfo(Debug ? 1 : 0);
    FSource = Lines(Source);
    if (FCompiler->CompileDirect(FSource, "test.mod", false, {}, "") == 0) return {};
    const TKdbFirstError& first = FCompiler->FirstError();
    return std::to_string(first.Code) + " '" + FCompiler->ErrorText() + "' " + std::to_string(first.Line);
  }
  // Runs the compiled code from position 1: 0 or the negated error.
  int32_t Run() {
    TKdbVariant result;
    FSolver->RunFlag = true;
    return FCompiler->RunByteCode(0, 1, result, TKdbByteSet{});
  }
  int64_t Int(const std::string& Name) {
    const int32_t number = Variables().FindVariable(Name);
    EXPECT_NE(number, 0) << Name;
    if (number == 0) return -1;
    TKdbVariant value;
    Variables().GetVariableAt(number)->GetValue(value);
    return value.VInteger;
  }

  TLineList FSource;
};

TEST_F(RuntimeTest, ProgramsRunToTheirResults) {
  struct Case {
    std::vector<std::string> Source;
    std::vector<std::pair<std::string, int64_t>> Expected;
  };
  const Case cases[] = {
      // The loop's bound is read again at every round.
      {{"dim n, i, k: Integer", "k := 5", "for i := 1 to k", "n := n + 1", "k := 3", "next"}, {{"n", 3}, {"i", 4}}},
      {{"dim x: Integer", "procedure D(y: Integer): Integer", "return y * 2", "endproc", "x := D(21)"}, {{"x", 42}}},
      {{"dim x: Integer", "procedure P: Integer", "do 5 + 1", "return", "endproc", "x := P"}, {{"x", 6}}},
      {{"dim n, e: Integer", "try", "n := 7 Div 0", "except", "e := Error.Number", "end", "n := 1"},
       {{"e", 178}, {"n", 1}}},
      {{"dim n: Integer", "procedure Q", "n := 1", "exit", "n := 2", "endproc", "Q", "n := n + 10"}, {{"n", 11}}},
      {{"dim n: Integer", "while n < 4", "n := n + 1", "end"}, {{"n", 4}}},
      // Conditions whose sum begins with a bracket.
      {{"dim a, b, c, i, j, n: Integer", "c := 9", "b := 2", "j := 1", "i := 5", "a := 1",
        "if (c - 7) Div b + j <= i - a", "n := n + 1", "end", "if ((c - 7) * 2) Div b > 1", "n := n + 10",
        "end", "if (c) = 9", "n := n + 100", "end", "if (c - 7) * 2 > 4", "n := n + 1000", "end"},
       {{"n", 111}}},
      // Conditions that are bracketed comparisons, alone, joined, nested.
      {{"dim a, b, c, d, n, k: Integer", "a := 1", "b := 2", "c := 5", "d := 3", "if (a < b)", "n := n + 1", "end",
        "if ((a < b))", "n := n + 10", "end", "if (a > b)", "n := n + 100", "end",
        "if (a < b) and (c > d)", "n := n + 1000", "end", "if (a > b) or ((c - 1) > d)", "n := n + 10000", "end",
        "if not (a = b)", "n := n + 100000", "end", "while (a < b) and (c > d)", "a := a + 1", "k := k + 1", "end",
        "repeat", "k := k + 1", "until (k >= 3) and (a > 0)"},
       {{"n", 111011}, {"k", 3}, {"a", 2}}},
      // A bound whose name stands before Mod or Div.
      {{"dim n, i: Integer", "i := 45", "for i := 1 to i Mod 20", "n := n + 1", "next"}, {{"n", 19}, {"i", 20}}},
      // A variable declared with a value inside a procedure is one of its
      // locals, stored by a number relative to its frame.
      {{"dim r: Integer", "procedure P(z: Integer): Integer", "let u = z + 1", "return u * 2", "endproc",
        "r := P(1)"},
       {{"r", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source[2]);
    ASSERT_EQ(Compile(c.Source), "");
    EXPECT_EQ(Run(), 0) << FCompiler->ErrorText();
    for (const auto& [name, value] : c.Expected) EXPECT_EQ(Int(name), value) << name;
  }
}

TEST_F(RuntimeTest, AnErrorWithoutHandlerEndsTheRunNamingModuleAndLine) {
  ASSERT_EQ(Compile({"dim n: Integer", "try", "n := 1", "except", "n := 2", "end", "n := 7 Div 0", "n := 5"}, true),
            "");
  EXPECT_EQ(Run(), -178);
  EXPECT_EQ(Int("n"), 1);
  EXPECT_EQ(FCompiler->FirstError().Code, 178);
  EXPECT_EQ(FCompiler->FirstError().Line, 7);
  EXPECT_EQ(FCompiler->FirstError().ModuleFile, "test.mod");
}

TEST_F(RuntimeTest, ReportErrorsStoresTheEmptyValueButAFailingConditionEndsTheRun) {
  ASSERT_EQ(Compile({"dim n, m: Integer", "n := 5", "n := 7 Div 0", "m := 1"}), "");
  FSolver->SetReportErrors(true);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Int("m"), 1);
  ASSERT_EQ(Compile({"dim m: Integer", "if 7 Div 0 > 1", "m := 2", "end", "m := 1"}), "");
  FSolver->SetReportErrors(true);
  EXPECT_EQ(Run(), -178);
  EXPECT_EQ(Int("m"), 0);
}

TEST_F(RuntimeTest, EndlessRecursionEndsWith99AndTheProcessLives) {
  ASSERT_EQ(Compile({"dim n: Integer", "procedure R: Integer", "n := n + 1", "return R", "endproc", "n := R"},
                    true),
            "");
  EXPECT_EQ(Run(), -99);
  EXPECT_GT(Int("n"), 10);
  EXPECT_EQ(FCompiler->FirstError().Code, 99);
  EXPECT_EQ(FCompiler->FirstError().ModuleFile, "test.mod");
}

// Every level of a recursion gets a frame as a declaration makes it: its
// locals start at their zero value, whatever the level above or an
// earlier call left in the frames kept from before; a parameter changed
// inside the call does not change the caller's variable.
TEST_F(RuntimeTest, EachLevelOfARecursionStartsWithAFreshFrame) {
  ASSERT_EQ(Compile({"dim r, q, a: Integer", "dim w, v: String", "procedure S(n: Integer): Integer", "dim t: Integer",
                     "dim u: String", "t := t + n", "u := u + 'x'", "if n > 0", "t := t + S(n - 1)", "end",
                     "n := n + 100", "t := t * 10", "if u = 'x'", "t := t + 1", "end", "return t", "endproc",
                     "procedure T(s: String; k: Integer): String", "s := s + '!'", "k := k + 1",
                     "if k < 4", "s := s + T(s, k)", "end", "return s", "endproc",
                     "a := 7", "r := S(a)", "q := S(a)", "v := 'ab'", "w := T(v, a - 7)"}),
            "");
  // S(n) = 10 * (n + S(n - 1)) + 1, S(0) = 1.
  int64_t expected = 1;
  for (int64_t n = 1; n <= 7; ++n) expected = 10 * (n + expected) + 1;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Run(), 0) << FCompiler->ErrorText();
    EXPECT_EQ(Int("r"), expected);
    EXPECT_EQ(Int("q"), expected);
    EXPECT_EQ(Int("a"), 7);
    TKdbVariant text;
    Variables().GetVariableAt(Variables().FindVariable("v"))->GetValue(text);
    EXPECT_EQ(text.Text, u"ab");
    Variables().GetVariableAt(Variables().FindVariable("w"))->GetValue(text);
    EXPECT_EQ(text.Text, u"ab!ab!!ab!!!ab!!!!");
  }
  // Each depth reached left its frame for the next call.
  EXPECT_EQ(Variables().GetProcedure(1)->KeptSets(), 8);
}

TEST_F(RuntimeTest, DamagedCodeEndsWith82) {
  ASSERT_EQ(Compile({"dim n: Integer", "n := 1"}), "");
  struct Case {
    std::string Code;
    const char* What;
  };
  const Case cases[] = {
      {std::string("\x0f", 1), "opcode 15"},
      {std::string("\x00\xff\xff\x00\x00", 5), "jump out of the code"},
      {std::string("\x06\x40\x00" "ab", 5), "string past the end"},
      {std::string("\x03\x00\x7f", 3), "variable beyond the table"},
      {std::string("\x0b\x05\x00\x00\x00", 5), "held line that does not exist"},
      {std::string("\x22\x09\x00\x01\x00", 5), "module beyond the table"},
      {std::string("\x26\x01\x00\x41\x00\x00", 6), "aggregate string under 3 bytes"},
      {std::string("\x24\x00\x00", 3), "try operand cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    FCompiler->FreeCode();
    for (const char byte : c.Code) ASSERT_TRUE(FCompiler->EmitByte(uint8_t(byte)));
    EXPECT_EQ(Run(), -82);
    EXPECT_EQ(FCompiler->ErrorText(), "");
  }
}

TEST_F(RuntimeTest, A54thExceptionFrameEndsWith99) {
  std::vector<std::string> source{"dim n: Integer"};
  for (int i = 0; i < 54; ++i) source.push_back("try");
  source.push_back("n := 1");
  for (int i = 0; i < 54; ++i) {
    source.push_back("except");
    source.push_back("end");
  }
  ASSERT_EQ(Compile(source), "");
  EXPECT_EQ(Run(), -99);
  EXPECT_EQ(Int("n"), 0);
}

TEST_F(RuntimeTest, TheSelectionTextIsKeptWhole) {
  const std::string text(300, 'a');
  ASSERT_EQ(Compile({"dim s: String", "s := '" + text + "'", "selection _s"}), "");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(FCompiler->SelectionText(), text);
}

TEST_F(RuntimeTest, AbortAndCancelEndTheRunAtTheNextOpcode) {
  ASSERT_EQ(Compile({"dim n: Integer", "while 1 = 1", "n := n + 1", "end"}), "");
  FSession->SetCancelFlag(true);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Int("n"), 0);
  FSession->SetCancelFlag(false);
  FCompiler->AbortProgram();
  EXPECT_EQ(FCompiler->ErrorCode(), 114);
  EXPECT_TRUE(FSession->CancelFlag());
  FSession->SetCancelFlag(false);
}

// The abort flag, set by the host without a hook, stops a run only while
// user breaks are permitted.
TEST_F(RuntimeTest, TheAbortFlagStopsARunWhileBreaksArePermitted) {
  ASSERT_EQ(Compile({"dim i, n: Integer", "n := 0", "for i := 1 to 100", "n := n + 1", "next"}), "");
  FSession->SetAbortFlag(true);
  Run();
  EXPECT_EQ(Int("i"), 0);
  FSession->SetUserBreakPermitted(false);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Int("n"), 100);
  FSession->SetUserBreakPermitted(true);
  FSession->SetAbortFlag(false);
}

// The interpreter's check at each step reads StopCheckNeeded alone: in
// every order of the four settings it is set exactly when the full check
// could stop a run.
TEST_F(RuntimeTest, TheStopCheckIsNeededExactlyWhenAStopCanBeAsked) {
  TKdbLocalSession& session = *FSession;
  for (int32_t from = 0; from < 16; ++from)
    for (int32_t to = 0; to < 16; ++to) {
      SCOPED_TRACE(std::to_string(from) + "->" + std::to_string(to));
      for (const int32_t state : {from, to}) {
        session.SetCancelFlag((state & 1) != 0);
        session.SetAbortFlag((state & 2) != 0);
        session.SetAbortHook((state & 4) != 0 ? std::function<bool()>([] { return false; }) : nullptr);
        session.SetUserBreakPermitted((state & 8) != 0);
      }
      EXPECT_EQ(session.StopCheckNeeded(), (to & 1) != 0 || ((to & 8) != 0 && (to & 6) != 0));
      if (!session.StopCheckNeeded()) {
        EXPECT_FALSE(session.CancelFlag() || (session.UserBreakPermitted() && session.AbortRequested()));
      }
    }
  session.SetAbortHook(nullptr);
  session.SetCancelFlag(false);
  session.SetAbortFlag(false);
  session.SetUserBreakPermitted(true);
  EXPECT_FALSE(session.StopCheckNeeded());
}

// --- Procedures of one number expression ------------------------------------------------

// Module programs whose procedure F (or G) is marked as one number
// expression where its body allows it; each runs with the marks, which a
// loop's calls then take without the interpreter, and again with them
// cleared, under both typing settings: the results, the errors and the
// variables afterwards are the same.
TEST_F(RuntimeTest, MarkedProceduresGiveWhatTheInterpreterGives) {
  const std::vector<std::string> f = {"procedure F(x: Integer): Integer"};
  const std::vector<std::string> g = {"procedure G(y: Real): Real"};
  struct Case {
    std::vector<std::string> Source;
    bool Marked;  // the first procedure's body
    bool Runs;    // the marked body runs without the interpreter
    int32_t Error = 0;
  };
  const auto program = [](std::vector<std::string> Head, std::vector<std::string> Body) {
    std::vector<std::string> lines = {"dim s, k, m: Integer", "dim r: Real", "s := 0", "m := 3", "r := 1.0"};
    lines.insert(lines.end(), Head.begin(), Head.end());
    lines.insert(lines.end(), Body.begin(), Body.end());
    return lines;
  };
  const Case cases[] = {
      {program(f, {"return x * 2 + 1", "endproc", "do NLoop(k, 999, s := s + F(k))"}), true, true},
      {program(f, {"return x * m - k", "endproc", "do NLoop(k, 99, s := s + F(k) * 2)"}), true, true},
      // An overflow, a division and a remainder by zero inside the body.
      {program(f, {"return x * 1000000000000000000", "endproc", "do NLoop(k, 99, s := s + F(k))"}), true, true, -43},
      {program(f, {"return 1000 Div (x - 5)", "endproc", "do NLoop(k, 99, s := s + F(k))"}), true, true, -178},
      {program(f, {"return 1000 Mod (x - 3)", "endproc", "do NLoop(k, 99, s := s + F(k))"}), true, true, -178},
      {program(f, {"return x + 1", "endproc", "s := 9223372036854775800", "do NLoop(k, 99, s := s + F(k))"}), true,
       true, -43},
      // Reals, an Integer handed to a Real, a Real stored into an Integer.
      {program(g, {"return y * 0.5 + 1.0", "endproc", "do NLoop(k, 99, r := G(r) + 0.25)"}), true, true},
      {program(g, {"return y * 0.5", "endproc", "do NLoop(k, 9, r := r + G(k))"}), true, false},
      {program(g, {"return y * 0.5", "endproc", "do NLoop(k, 9, s := s + G(r))"}), true, true},
      {program(g, {"return y * y * 1000000000000.0", "endproc", "do NLoop(k, 9, r := G(r))"}), true, true, -43},
      // Bodies that are more than one expression over plain parameters.
      {program(f, {"s := s + 1", "return x", "endproc", "do NLoop(k, 9, s := s + F(k))"}), false, false},
      {program(f, {"dim t: Integer", "return x", "endproc", "do NLoop(k, 9, s := s + F(k))"}), false, false},
      {program({"procedure F(var x: Integer): Integer"}, {"return x", "endproc", "do NLoop(k, 9, s := s + F(k))"}),
       false, false},
      {program({"procedure F(x: Integer): String"}, {"return 'ab'", "endproc", "do F(3)"}),
       false, false},
      // Calls from every level of a recursion until it runs out of room.
      {program(f, {"return x * 2 + 1", "endproc", "procedure H(d: Integer): Integer",
                   "do NLoop(k, 3, s := s + F(k))", "return H(d + 1)", "endproc", "m := H(0)"}),
       true, true, -99},
      // The same in the rounds of module loops, the host asked once a run
      // of rounds; failures inside the body end the rounds.
      {program(f, {"return x * 2 + 1", "endproc", "for k := 1 to 999", "s := s + F(k)", "next"}), true, true},
      {program(f, {"return x * m - k", "endproc", "k := 0", "while k < 50", "k := k + 1",
                   "s := F(s) Mod 1000 + k", "end"}),
       true, true},
      {program(f, {"return x * 1000000000000000000", "endproc", "for k := 1 to 99", "s := s + F(k)", "next"}), true,
       true, -43},
      {program(f, {"return 1000 Div (x - 5)", "endproc", "for k := 1 to 99", "s := s + F(k)", "next"}), true, true,
       -178},
      {program(f, {"return x * 2 + 1", "endproc", "procedure H(d: Integer): Integer", "for k := 1 to 3",
                   "s := s + F(k)", "next", "return H(d + 1)", "endproc", "m := H(0)"}),
       true, true, -99},
  };
  const auto snapshot = [this] {
    std::string text;
    for (const char* name : {"s", "k", "m", "r"}) {
      TKdbVariant value;
      Variables().GetVariableAt(Variables().FindVariable(name))->GetValue(value);
      text += std::string(name) + "=" + std::to_string(value.VType) + ":" + std::to_string(value.VInteger) + ":" +
              std::to_string(value.VReal) + " ";
    }
    return text;
  };
  // Bodies of more than one expression may be run without the host as
  // pure bodies (DecodedStatementsTest.PureCallsGiveWhatTheReaderGives):
  // off here, where the marks are what is tried.
  FSolver->PureBodies = false;
  for (const Case& c : cases) {
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(c.Source[5] + " / " + c.Source[6] + " / " + c.Source.back() + (strict ? " strict" : ""));
      FSolver->SetStrictTyping(strict);
      ASSERT_EQ(Compile(c.Source), "");
      TKdbEasyProc& procedure = *Variables().GetProcedure(1);
      EXPECT_EQ(!procedure.NumberBody().empty(), c.Marked);
      // The procedures the host runs.
      int32_t hosted = 0;
      FSolver->SetProcedureHook([this, &hosted](int16_t Self, TKdbDbContext* Context, TKdbVariant& Result,
                                                int32_t Procedure) {
        ++hosted;
        return FCompiler->CallProcedure(Self, Context, Result, Procedure);
      });
      const int32_t marked = Run();
      EXPECT_EQ(marked, c.Error);
      const std::string markedText = FCompiler->ErrorText();
      const std::string markedValues = snapshot();
      FSession->SetCancelFlag(false);
      const int32_t markedHosted = hosted;
      hosted = 0;
      for (int32_t p = 1; p <= Variables().GetProcedureCount(); ++p) Variables().GetProcedure(p)->SetNumberBody({});
      EXPECT_EQ(Run(), marked);
      EXPECT_EQ(FCompiler->ErrorText(), markedText);
      EXPECT_EQ(snapshot(), markedValues);
      EXPECT_EQ(markedHosted < hosted, c.Runs) << markedHosted << " " << hosted;
      FSession->SetCancelFlag(false);
    }
  }
  FSolver->SetStrictTyping(false);
  FSolver->PureBodies = true;
  FCompiler->InstallCallbacks();
}

// A body compiled with line markers (for the debugger) is not marked; a
// mark whose code was replaced, a cancel and a break asked for are left
// to the interpreter, which takes the break as it always does.
TEST_F(RuntimeTest, MarkedBodiesLeaveDebuggingCancelAndBreakToTheInterpreter) {
  const std::vector<std::string> source = {"dim s, k: Integer", "procedure F(x: Integer): Integer",
                                           "return x * 2 + 1", "endproc", "s := 0",
                                           "do NLoop(k, 9, s := s + F(k))"};
  ASSERT_EQ(Compile(source, true), "");
  EXPECT_TRUE(Variables().GetProcedure(1)->NumberBody().empty());
  ASSERT_EQ(Compile(source), "");
  TKdbEasyProc& procedure = *Variables().GetProcedure(1);
  ASSERT_FALSE(procedure.NumberBody().empty());
  EXPECT_TRUE(FCompiler->NumberBodyMayRun(1, false));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Int("s"), 100);
  FSession->SetCancelFlag(true);
  EXPECT_FALSE(FCompiler->NumberBodyMayRun(1, false));
  FSession->SetCancelFlag(false);
  FCompiler->SetDebugState(1);
  EXPECT_FALSE(FCompiler->NumberBodyMayRun(1, false));
  FCompiler->SetDebugState(0);
  const std::string body = procedure.NumberBody();
  procedure.SetNumberBody(body + body);
  EXPECT_FALSE(FCompiler->NumberBodyMayRun(1, false));
  procedure.SetNumberBody(body);
  // A break asked for at a call sets the abort flag for the interpreter.
  int32_t asked = 0;
  FSession->SetAbortHook([&asked] { return ++asked == 1; });
  EXPECT_FALSE(FCompiler->NumberBodyMayRun(1, false));
  EXPECT_TRUE(FSession->AbortRequested());
  FSession->SetAbortFlag(false);
  FSession->SetAbortHook({});
  EXPECT_TRUE(FCompiler->NumberBodyMayRun(1, false));
}

// An endless loop whose rounds call a marked body: a break asked for while
// the rounds run ends it, though the host is asked in full only once.
TEST_F(RuntimeTest, ABreakEndsTheRoundsOfAnEndlessLoopOfMarkedCalls) {
  ASSERT_EQ(Compile({"dim s, n: Integer", "procedure F(x: Integer): Integer", "return x * 3 + 1", "endproc",
                     "while 1 = 1", "s := F(s) Mod 1000", "n := n + 1", "end"}),
            "");
  ASSERT_FALSE(Variables().GetProcedure(1)->NumberBody().empty());
  int32_t asked = 0;
  FSession->SetAbortHook([&asked] { return ++asked == 1000; });
  Run();
  EXPECT_TRUE(FSession->AbortRequested() || FSession->CancelFlag());
  EXPECT_GT(Int("n"), 100);
  EXPECT_LT(Int("n"), 1000);
  FSession->SetAbortHook({});
  FSession->SetAbortFlag(false);
  FSession->SetCancelFlag(false);
}

// --- Debugger --------------------------------------------------------------------------

class DebuggerTest : public RuntimeTest {
protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    if (HasFatalFailure()) return;
    SetTimeSource(&FClock);
    ASSERT_EQ(Compile({"module", "procedure Doppelt(x: Integer): Integer", "return x * 2", "endproc",
                       "procedure Start", "dim a: Integer", "a := Doppelt(3)", "if Doppelt(a) > 10", "a := 0", "end",
                       "endproc", "Start"},
                      true),
              "");
  }
  void TearDown() override {
    SetTimeSource(nullptr);
    RuntimeTest::TearDown();
  }
  // Runs the module, which calls Start, in state 1.
  int32_t RunStart() {
    FCompiler->SetDebugState(1);
    return Run();
  }
  // A callback that records each pause's line and answers from Script
  // ('o' step over, 'c' continue, 's' stop, 'i' step into).
  void Answer(std::string Script) {
    FCompiler->SetDebuggerCallback([this, Script, n = size_t(0)](bool Paused) mutable {
      if (!Paused) {
        ++FWaits;
        return;
      }
      FPauses.push_back(FCompiler->CurrentLine());
      const char c = n < Script.size() ? Script[n++] : 'c';
      switch (c) {
        case 'o': FCompiler->DebugStepOver(); break;
        case 's': FCompiler->DebugStop(); break;
        case 'i': FCompiler->DebugStepInto(); break;
        case 'w': break;  // wait: answers come later
        default: FCompiler->DebugContinue(); break;
      }
    });
  }

  TManualTimeSource FClock;
  std::vector<int32_t> FPauses;
  int32_t FWaits = 0;
};

TEST_F(DebuggerTest, StepOverPausesAtTheNextLinesAndSteppingIntoAConditionsCall) {
  ASSERT_EQ(FCompiler->AddBreakpoint("test.mod", 7), 0);
  Answer("ooc");
  EXPECT_EQ(RunStart(), 0);
  EXPECT_EQ(FPauses, (std::vector<int32_t>{7, 8, 3}));
}

TEST_F(DebuggerTest, BreakpointsAreCountedAndUnknownModulesRefused) {
  ASSERT_EQ(FCompiler->AddBreakpoint("test.mod", 3), 0);
  ASSERT_EQ(FCompiler->AddBreakpoint("test.mod", 3), 0);
  Answer("");
  EXPECT_EQ(RunStart(), 0);
  EXPECT_EQ(FPauses, (std::vector<int32_t>{3, 3}));  // once per pass
  ASSERT_EQ(FCompiler->RemoveBreakpoint("test.mod", 3), 0);
  EXPECT_EQ(FCompiler->GetBreakpointLines("test.mod"), (std::vector<int32_t>{3}));
  FPauses.clear();
  EXPECT_EQ(RunStart(), 0);
  EXPECT_EQ(FPauses, (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(FCompiler->AddBreakpoint("other.mod", 1), -20);
  EXPECT_EQ(FCompiler->ErrorText(), "other.mod");
  EXPECT_EQ(FCompiler->RemoveBreakpoint("other.mod", 1), -20);
  EXPECT_EQ(FCompiler->ErrorText(), "other.mod");
}

TEST_F(DebuggerTest, StopEndsTheRunWithoutError) {
  ASSERT_EQ(FCompiler->AddBreakpoint("test.mod", 3), 0);
  Answer("s");
  EXPECT_EQ(RunStart(), 0);
  EXPECT_EQ(FPauses, (std::vector<int32_t>{3}));
  EXPECT_EQ(FCompiler->ErrorCode(), 0);
}

TEST_F(DebuggerTest, WhilePausedTheCallbackIsAskedEvery10Milliseconds) {
  ASSERT_EQ(FCompiler->AddBreakpoint("test.mod", 7), 0);
  FCompiler->SetDebuggerCallback([this](bool Paused) {
    if (Paused) FPauses.push_back(FCompiler->CurrentLine());
    if (!Paused && ++FWaits == 5) FCompiler->DebugContinue();
  });
  EXPECT_EQ(RunStart(), 0);
  EXPECT_EQ(FWaits, 5);
  EXPECT_GE(FClock.Slept(), 40);  // four pauses of 10 ms; the session may sleep too
}

TEST_F(DebuggerTest, RequestsWhileRunningAndMissingCallbacks) {
  // Break pauses at the next marker; a pending continue ends that pause.
  FCompiler->DebugBreak();
  Answer("c");
  EXPECT_EQ(RunStart(), 0);
  EXPECT_EQ(FPauses, (std::vector<int32_t>{1}));
  // Without a callback a breakpoint does not pause.
  FCompiler->SetDebuggerCallback(nullptr);
  ASSERT_EQ(FCompiler->AddBreakpoint("test.mod", 7), 0);
  EXPECT_EQ(RunStart(), 0);
  // The callback cleared in its own handler: the run goes on.
  FCompiler->SetDebuggerCallback([this](bool) { FCompiler->SetDebuggerCallback(nullptr); });
  EXPECT_EQ(RunStart(), 0);
  // Without debug information there are no markers.
  ASSERT_EQ(Compile({"dim n: Integer", "n := 1"}), "");
  FCompiler->DebugBreak();
  Answer("c");
  FPauses.clear();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(FPauses.empty());
}

}  // namespace

namespace {

TEST_F(RuntimeTest, AJobRunsIntoATextFile) {
  FSource = Lines({".dim n: Integer", ".do n := 3", ".while n > 0", "Zeile $n", ".do n := n - 1", ".end", "Ende"});
  ASSERT_EQ(FCompiler->CompileDirect(FSource, "test.job", true, {}, ""), 0) << FCompiler->ErrorText();
  const std::string out = FDir.Path() + "/out.txt";
  TKdbPrintOut::SetFileCreator(CreateKdbPrintFile);
  EXPECT_EQ(FCompiler->RunJob("test.job", out, false, nullptr, 1), 0) << FCompiler->ErrorText();
  TKdbPrintOut::SetFileCreator(nullptr);
  std::ifstream in(out, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "Zeile 3\r\nZeile 2\r\nZeile 1\r\nEnde\r\n");
}

}  // namespace

// Empty brackets call a procedure or method without arguments; a line of
// dot commands in a module acts as in a job.
TEST_F(RuntimeTest, EmptyBracketsAndDotLinesInModules) {
  struct Case {
    std::vector<std::string> Source;
    int64_t X;
  };
  const Case cases[] = {
      {{"dim x: Integer", "procedure P: Integer", "return 3", "endproc", "x := P()"}, 3},
      {{"dim x: Integer", "procedure P", "x := 4", "endproc", "P()"}, 4},
      {{"dim x: Integer", "procedure P", "x := 5", "endproc", "do P()"}, 5},
      {{"dim x: Integer", "procedure P(a: Integer): Integer", "return a + 1", "endproc", "x := P(5) + P (1)"}, 8},
      {{"dim x: Integer", "  .EC 1", "x := 7 Div 0", "x := 6"}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source.back());
    ASSERT_EQ(Compile(c.Source), "");
    EXPECT_EQ(Run(), 0) << FCompiler->ErrorText();
    EXPECT_EQ(Int("x"), c.X);
  }
  // A procedure that takes arguments is not called without them.
  EXPECT_NE(Compile({"dim x: Integer", "procedure P(a: Integer): Integer", "return a", "endproc", "x := P()"}), "");
  EXPECT_EQ(Compile({"dim x: Integer", ".XY 1"}), "82 'XY' 2");
}
