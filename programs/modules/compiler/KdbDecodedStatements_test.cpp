#include "programs/modules/compiler/KdbDecodedStatements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbVariant.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "language/solver/DecodedLoopBody.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"

namespace {

// Generated module programs: nested for, while and repeat loops with exit,
// procedures with value and var parameters, recursion, texts, an array,
// and statements that overflow, divide by zero or call a routine that
// fails.  Loop counters are only ever counted up, so every loop ends.
class TProgramGenerator {
public:
  explicit TProgramGenerator(uint32_t Seed) : FRandom(Seed) {}

  std::vector<std::string> Program() {
    std::vector<std::string> lines = {"dim a, b, c, n, i, j, w, u, r: Integer",
                                      "dim x, y: Real",
                                      "dim t: String",
                                      "dim v: Integer[9]",
                                      "procedure Add(p: Integer; q: Integer): Integer",
                                      "return p + q",
                                      "endproc",
                                      // A marked body reading a program variable.
                                      "procedure AddN(p: Integer): Integer",
                                      "return p * 3 + n",
                                      "endproc",
                                      "procedure Inc(var z: Integer)",
                                      "z := z + " + Small(),
                                      "endproc",
                                      "procedure Fact(k: Integer): Integer",
                                      "if k < 2",
                                      "return 1",
                                      "end",
                                      "return k * Fact(k - 1)",
                                      "endproc",
                                      "procedure Fib(k: Integer): Integer",
                                      "if k < 2",
                                      "return k",
                                      "end",
                                      "return Fib(k - 1) + Fib(k - 2)",
                                      "endproc",
                                      // No value up to 4, a division by zero at 6.
                                      "procedure Maybe(k: Integer): Integer",
                                      "if k > 4",
                                      "return 10 Div (k - 6)",
                                      "end",
                                      "endproc",
                                      "procedure Bump(k: Integer): Integer",
                                      "n := n + k",
                                      "return n",
                                      "endproc",
                                      "procedure Halve(k: Integer): Real",
                                      "return k * 0.5",
                                      "endproc",
                                      "procedure Mix(k: Integer; z: Integer): Integer",
                                      "return " + CallSum(),
                                      "endproc"};
    for (const char* name : {"a", "b", "c", "n"}) lines.push_back(std::string(name) + " := " + Small());
    lines.push_back("x := " + Small() + ".5");
    lines.push_back("y := 0.25");
    Block(lines, 0, 6 + Pick(6));
    return lines;
  }

private:
  int Pick(int N) { return int(FRandom() % uint32_t(N)); }
  std::string Small() { return std::to_string(Pick(9)); }
  std::string Target() {
    static const char* const names[] = {"a", "b", "c", "n"};
    return names[Pick(4)];
  }
  std::string Operand() {
    switch (Pick(7)) {
      case 0: return Small();
      case 1: return "i";
      case 2: return "j";
      case 3: return "(" + Target() + " - " + Small() + ")";
      default: return Target();
    }
  }
  std::string IntegerSum() {
    static const char* const ops[] = {" + ", " - ", " * ", " Mod ", " Div "};
    std::string sum = Operand();
    for (int k = Pick(3); k >= 0; --k) sum += ops[Pick(5)] + Operand();
    switch (Pick(14)) {
      case 0: return sum + " * 4000000000000000000";  // overflows for most values
      case 1:  // a marked body, once in a while overflowing in it or after it
        switch (Pick(5)) {
          case 0: return "Add(" + sum + ", 9223372036854775800)";
          case 4: return "AddN(" + sum + ") - " + Operand();
          case 1: return Operand() + " - Add(" + sum + ", " + Operand() + ") * 2000000000000000000";
          default: return "Add(" + sum + ", " + Operand() + ")";
        }
      case 2: return "Fact(" + Small() + ") + " + sum;
      case 3: return "Length(t) + " + sum;
      case 4: return "v[" + Operand() + " Mod 12]";  // outside the array now and then
      default: return sum;
    }
  }
  // A sum of calls whose order, values and failures count: calls with
  // side effects, no value, Reals, overflows and divisions by zero.
  std::string CallSum() {
    static const char* const sums[] = {
        "Fib(k Mod 9) + Fib(z Mod 7)",
        "Maybe(k) + Bump(z)",
        "Bump(k) * Maybe(z) - Bump(1)",
        "Halve(k) + Fib(z Mod 5)",
        "Bump(k) * 4000000000000000000 + Bump(z)",
        "(Bump(k) - Maybe(z)) Div (Fib(k Mod 3) - 1)",
        "-k + Fib(z Mod 6) Mod (k - k + 1) - Bump(2) Mod (z - z)",
        "Maybe(Fib(k Mod 5)) + 1",
        "Bump(k) + x - Bump(z) * 2",
        "Fib(k Mod 7) * (z - Bump(3)) + Maybe(z - 1)",
        "Halve(Bump(k)) - -Fib(2)",
    };
    return sums[Pick(11)];
  }
  std::string Comparison() {
    static const char* const ops[] = {" < ", " <= ", " = ", " <> ", " >= ", " > "};
    switch (Pick(8)) {
      case 0: return "x" + std::string(ops[Pick(6)]) + Operand() + ".5";
      case 1: return Target() + " > " + Small() + ", " + Target() + " < 30";
      case 2: return "t = '" + Small() + "'";
      default: return IntegerSum() + ops[Pick(6)] + IntegerSum();
    }
  }
  void Statement(std::vector<std::string>& Lines) {
    switch (Pick(12)) {
      case 0: Lines.push_back("x := x * 0.5 + " + Operand()); break;
      case 1: Lines.push_back("t := Str(" + Operand() + ")"); break;
      case 2: Lines.push_back("n := n + Length(t) + Pos('1', t)"); break;
      case 3: Lines.push_back("Inc(" + Target() + ")"); break;
      case 4: Lines.push_back("v[" + Small() + "] := " + IntegerSum()); break;
      case 5: Lines.push_back("y := y + x * 2.0 - " + Operand()); break;
      case 6: Lines.push_back("n := Val('" + Small() + (Pick(4) == 0 ? "x" : "") + "')"); break;
      case 7: Lines.push_back(Target() + " := Mix(" + Operand() + ", " + Operand() + ")"); break;
      default: Lines.push_back(Target() + " := " + IntegerSum()); break;
    }
  }
  // A step of one Integer variable and a literal, into that variable or
  // another; now and then one that overflows.
  std::string QuickStep() {
    static const char* const ops[] = {" + ", " - ", " * "};
    const std::string target = Target();
    const std::string from = Pick(3) == 0 ? Target() : target;
    return target + " := " + from + ops[Pick(3)] + (Pick(6) == 0 ? "3000000000000000000" : Small());
  }
  // A loop of such steps whose test compares its counter with a literal:
  // its rounds run quick until a step overflows.
  void QuickLoop(std::vector<std::string>& Lines, int Depth) {
    const std::string bound = std::to_string(Pick(40));
    const char* counter = Depth == 0 ? "w" : "u";
    const int kind = Pick(3);
    switch (kind) {
      case 0: Lines.push_back(std::string(Depth == 0 ? "for i := " : "for j := ") + Small() + " to " + bound); break;
      case 1:
        Lines.push_back(std::string("while ") + counter + " < " + bound);
        Lines.push_back(std::string(counter) + " := " + counter + " + 1");
        break;
      default:
        Lines.push_back("repeat");
        Lines.push_back("r := r + 1");
        break;
    }
    for (int k = Pick(3); k >= 0; --k) Lines.push_back(QuickStep());
    Lines.push_back(kind == 0 ? "next" : kind == 1 ? "end" : "until r > " + bound);
  }
  void Block(std::vector<std::string>& Lines, int Depth, int Count) {
    for (int k = 0; k < Count; ++k) {
      const int kind = Depth < 2 ? Pick(11) : 9;
      switch (kind) {
        case 10:
          QuickLoop(Lines, Depth);
          break;
        case 0:
          Lines.push_back(Depth == 0 ? "for i := " + Small() + " to " + Small() + " + " + Small()
                                     : "for j := " + Small() + " to i");
          Block(Lines, Depth + 1, 1 + Pick(4));
          Lines.push_back("next");
          break;
        case 1:
          Lines.push_back((Depth == 0 ? "while w < " : "while u < ") + std::to_string(20 + Pick(30)));
          Lines.push_back(Depth == 0 ? "w := w + 1" : "u := u + 1");
          Block(Lines, Depth + 1, 1 + Pick(3));
          Lines.push_back("end");
          break;
        case 2:
          Lines.push_back("repeat");
          Lines.push_back("r := r + 1");
          Block(Lines, Depth + 1, 1 + Pick(3));
          Lines.push_back("until r > " + std::to_string(Pick(40)));
          break;
        case 3:
          Lines.push_back("if " + Comparison());
          Block(Lines, Depth + 1, 1 + Pick(2));
          if (Pick(2) == 0) {
            Lines.push_back("elsif " + Comparison());
            Block(Lines, Depth + 1, 1);
          }
          if (Pick(2) == 0) {
            Lines.push_back("else");
            Block(Lines, Depth + 1, 1);
          }
          Lines.push_back("end");
          break;
        case 4:
          Lines.push_back("try");
          Block(Lines, Depth + 1, 1 + Pick(3));
          Lines.push_back("except");
          Lines.push_back("c := Error.Number");
          Lines.push_back("end");
          break;
        case 5:
          if (Pick(6) == 0) {
            Lines.push_back("if " + Comparison());
            Lines.push_back("exit");
            Lines.push_back("end");
            break;
          }
          [[fallthrough]];
        default:
          Statement(Lines);
          break;
      }
    }
  }

  std::mt19937 FRandom;
};

class DecodedStatementsTest : public JobRunTest {
protected:
  void SetUp() override {
    JobRunTest::SetUp();
    if (HasFatalFailure()) return;
    FSolver->RunFlag = true;
    FSolver->SetReportErrors(false);
  }

  void Compile(const std::vector<std::string>& Source, bool Debug) {
    FCompiler->SetDebugInfo(Debug ? 1 : 0);
    TLineList lines = Lines(Source);
    ASSERT_EQ(FCompiler->CompileDirect(lines, "test.mod", false, {}, ""), 0) << FCompiler->ErrorText();
  }
  int32_t Run() {
    TKdbVariant result;
    FSolver->RunFlag = true;
    return FCompiler->RunByteCode(0, 1, result, TKdbByteSet{});
  }
  int64_t Int(const char* Name) {
    TKdbVariant value;
    Variables().GetVariableAt(Variables().FindVariable(Name))->GetValue(value);
    return value.VInteger;
  }

  // Compiles and runs Source with the decoded statements on or off: the
  // run's result, its error with module and line, and every variable.
  std::string RunProgram(const std::vector<std::string>& Source, bool Decoded, bool Debug) {
    FCompiler->DecodedStatements = Decoded;
    FCompiler->SetDebugInfo(Debug ? 1 : 0);
    TLineList lines = Lines(Source);
    if (FCompiler->CompileDirect(lines, "test.mod", false, {}, "") != 0)
      return "compile " + std::to_string(FCompiler->FirstError().Code) + " " + FCompiler->ErrorText() + " line " + std::to_string(FCompiler->FirstError().Line);
    TKdbVariant result;
    FSolver->RunFlag = true;
    const int32_t run = FCompiler->RunByteCode(0, 1, result, TKdbByteSet{});
    FSession->SetCancelFlag(false);
    const TKdbFirstError& first = FCompiler->FirstError();
    std::string text = "run " + std::to_string(run) + " '" + FCompiler->ErrorText() + "' first " +
                       std::to_string(first.Code) + " " + first.ModuleFile + ":" + std::to_string(first.Line) + "\n";
    for (const char* name : {"a", "b", "c", "n", "i", "j", "w", "u", "r", "x", "y", "t"}) {
      TKdbVariant value;
      Variables().GetVariableAt(Variables().FindVariable(name))->GetValue(value);
      text += std::string(name) + "=" + FormatValue(value) + " ";
    }
    for (int k = 0; k <= 9; ++k) text += RunText("v[" + std::to_string(k) + "]") + " ";
    return text + "value " + FormatValue(result);
  }
  // RunProgram by the reader alone, without the evaluator's decoded forms.
  std::string RunByReader(const std::vector<std::string>& Source, bool Debug) {
    FSolver->DecodedLoops = false;
    std::string read = RunProgram(Source, false, Debug);
    FSolver->DecodedLoops = true;
    return read;
  }
  // ExpectReaderOutcomes with strict typing and without, where more than
  // Pure outermost calls ran pure.
  void ExpectPureOutcomes(const std::vector<std::string>& Head, const std::vector<std::vector<std::string>>& Bodies,
                          int64_t Pure) {
    const int64_t before = FSolver->PureCalls;
    for (const bool strict : {false, true}) {
      FSolver->SetStrictTyping(strict);
      SCOPED_TRACE(strict ? "strict typing" : "");
      ExpectReaderOutcomes(Head, Bodies);
    }
    FSolver->SetStrictTyping(false);
    EXPECT_GT(FSolver->PureCalls - before, Pure);
  }
  // Each body behind Head, with line markers and without, runs decoded as
  // the reader alone runs it.
  void ExpectReaderOutcomes(const std::vector<std::string>& Head,
                            const std::vector<std::vector<std::string>>& Bodies) {
    for (const bool debug : {false, true}) {
      for (const std::vector<std::string>& body : Bodies) {
        std::vector<std::string> source = Head;
        source.insert(source.end(), body.begin(), body.end());
        std::string listing;
        for (const std::string& line : body) listing += line + "\n";
        SCOPED_TRACE(listing + (debug ? "with line markers" : ""));
        const std::string decoded = RunProgram(source, true, debug);
        EXPECT_EQ(decoded, RunByReader(source, debug));
      }
    }
  }
};

// The decoded statements give what the evaluator gives when it reads each
// statement: the same results, the same errors at the same module and
// line, the same variables afterwards.
TEST_F(DecodedStatementsTest, GeneratedProgramsRunAsTheReaderRunsThem) {
  int decodedRuns = 0;
  const int64_t quickBefore = FSolver->QuickLoopRuns;
  const int64_t programsBefore = FSolver->RoundProgramRuns;
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    TProgramGenerator generator(seed);
    const std::vector<std::string> source = generator.Program();
    const bool debug = seed % 3 == 0;
    FSolver->SetStrictTyping(seed % 4 == 0);
    const std::string decoded = RunProgram(source, true, debug);
    const std::string read = RunProgram(source, false, debug);
    if (decoded.rfind("run 0", 0) == 0) ++decodedRuns;
    std::string listing;
    for (const std::string& line : source) listing += line + "\n";
    ASSERT_EQ(decoded, read) << "seed " << seed << "\n" << listing;
  }
  // Most programs run to their end; the others fail somewhere.
  EXPECT_GT(decodedRuns, 60);
  // Loops of one-variable steps ran their quick rounds, most from programs.
  EXPECT_GT(FSolver->QuickLoopRuns - quickBefore, 100);
  EXPECT_GT(FSolver->RoundProgramRuns - programsBefore, 50);
  FSolver->SetStrictTyping(false);
}

// A procedure's number arguments that are a variable, a literal or two of
// them joined by + or - are read from their bytes (the bodies here have
// more than a returned sum, so that the reader calls them): they give what the
// reader gives, also where the reader converts, overflows, fails on a
// text or runs out of levels in a recursion.
TEST_F(DecodedStatementsTest, PlainArgumentsGiveWhatTheReaderGives) {
  const std::vector<std::string> head = {"dim a, b, c, n, i, j, w, u, r: Integer",
                                         "dim x, y: Real",
                                         "dim t: String",
                                         "dim v: Integer[9]",
                                         "procedure Id(k: Integer): Integer",
                                         "if k = 0",
                                         "return 0",
                                         "end",
                                         "return k",
                                         "endproc",
                                         "procedure Add(p: Integer; q: Integer): Integer",
                                         "if p = 0",
                                         "return q",
                                         "end",
                                         "return p + q",
                                         "endproc",
                                         "procedure Half(z: Real): Real",
                                         "return z / 2",
                                         "endproc",
                                         "procedure Len(s: String): Integer",
                                         "return Length(s)",
                                         "endproc",
                                         "procedure Inc(var z: Integer)",
                                         "z := z + 1",
                                         "endproc",
                                         "procedure Fib(k: Integer): Integer",
                                         "if k < 2",
                                         "return k",
                                         "end",
                                         "return Fib(k - 1) + Fib(k - 2)",
                                         "endproc",
                                         "procedure Deep(k: Integer): Integer",
                                         "return Deep(k + 1)",
                                         "endproc",
                                         "procedure Mix(p: Real; q: Integer): Real",
                                         "if q = 0",
                                         "return p",
                                         "end",
                                         "return p * q",
                                         "endproc",
                                         // Sums of calls: no value, a var parameter, failures
                                         // after a call that changed a variable.
                                         "procedure Some(k: Integer): Integer",
                                         "if k > 0",
                                         "return k",
                                         "end",
                                         "endproc",
                                         "procedure Twice(var z: Integer): Integer",
                                         "z := z * 2",
                                         "return z",
                                         "endproc",
                                         "procedure T1(k: Integer): Integer",
                                         "return Some(k) + Twice(n)",
                                         "endproc",
                                         "procedure T2(k: Integer): Integer",
                                         "return Twice(n) + Some(k) * 2",
                                         "endproc",
                                         "procedure T3(k: Integer): Integer",
                                         "return Id(k) * 4611686018427387904 + Twice(n)",
                                         "endproc",
                                         "procedure T4(k: Integer): Integer",
                                         "return (Fib(k) - 1) Div (Id(k) - 3) + Twice(n) - Half(k)",
                                         "endproc",
                                         // Parameters compared alone at every depth of a
                                         // recursion: by reference, a Real, one that fails
                                         // at the bottom.
                                         "procedure Down(var z: Integer)",
                                         "if z > 0",
                                         "z := z - 1",
                                         "Down(z)",
                                         "end",
                                         "endproc",
                                         "procedure Halves(z: Real): Integer",
                                         "if z < 1",
                                         "return 0",
                                         "end",
                                         "return 1 + Halves(z / 2)",
                                         "endproc",
                                         "procedure Fails(k: Integer): Integer",
                                         "if k < 1",
                                         "return 5 Div k",
                                         "end",
                                         "return Fails(k - 1)",
                                         "endproc"};
  const std::vector<std::vector<std::string>> bodies = {
      {"n := 1", "a := T1(0)", "b := 9"},
      {"n := 1", "a := T1(2)", "b := T2(0)", "c := 9"},
      {"n := 1", "a := T3(1)", "c := T3(2)", "b := 9"},
      {"n := 2", "a := T4(5)", "b := T4(3)", "c := 9"},
      {"n := Fib(16)", "a := 7", "b := Fib(a + 3) + Fib(a - b)"},
      {"a := 5", "b := 300", "c := Add(a, b)", "n := Add(1, 255) + Add(256, 70000) + Add(a - 9, b + a)",
       "i := Add(a + b, a - b)", "j := Id(-a) + Id(a * 2) + Id(a - 1 * 2) + Id((a) + 1)"},
      {"a := 9223372036854775807", "b := 1", "n := Id(a - b)", "c := Id(a + b)", "n := 5"},
      {"a := -9223372036854775807", "n := Id(a - 1)", "c := Id(a - 2)", "n := 6"},
      {"a := 9223372036854775807", "b := -1", "for i := 1 to 3", "n := n + Add(a + i, b)", "next"},
      {"x := 1.5", "a := 3", "y := Half(x + x) + Half(x - 1) + Half(a) + Half(2) + Half(x + a)"},
      {"x := 1.5", "y := Half(x - x) + Half(0.25)", "a := Id(x)"},
      {"t := 'abc'", "n := Len(t)", "a := Id(t)"},
      {"t := 'abc'", "n := Len(t + 1)"},
      {"a := 4", "Inc(a)", "Inc(a)", "b := Add(a, a) + Id(a Div 2)", "c := Id(a Div 0)"},
      {"a := 2", "i := 0", "repeat", "i := i + 1", "n := n + Fib(a + i)", "until i >= 8"},
      {"n := Deep(1)"},
      {"x := 2.5", "a := 4", "y := Mix(x, a) + Mix(x + 1, a - 1) + Mix(a, x) + Mix(x, Fib(a)) + Mix(Half(x), a)"},
      {"x := 2.5", "a := 9223372036854775807", "y := Mix(x, a)", "n := Id(Add(a, 1))", "n := 7"},
      {"t := '12'", "x := 1.5", "y := Mix(x, t)", "n := 8"},
      {"a := 7", "Down(a)", "b := a", "c := 200", "Down(c)", "n := 9"},
      {"x := 100.0", "n := Halves(x)", "a := Halves(0)", "b := Halves(a)", "c := 10"},
      {"a := 4", "n := Fails(a)", "b := 11"},
  };
  ExpectReaderOutcomes(head, bodies);
}

// Calls of a procedure that begins with "if <comparison>" returning one
// expression are answered by that expression where the comparison holds:
// the same results and errors (with their line) as the body run in its
// frame, also for guards over Reals, program variables, types that differ,
// failing expressions, a var parameter, a procedure compiled anew and a
// recursion whose guard fails down to the stack bound.
TEST_F(DecodedStatementsTest, GuardedBodiesGiveWhatTheReaderGives) {
  const std::vector<std::string> head = {"dim a, b, c, n, i, j, w, u, r: Integer",
                                         "dim x, y: Real",
                                         "dim t: String",
                                         "dim v: Integer[9]",
                                         "procedure Fib(k: Integer): Integer",
                                         "if k <= 1",
                                         "return k",
                                         "end",
                                         "return Fib(k - 2) + Fib(k - 1)",
                                         "endproc",
                                         "procedure Over(k: Integer): Integer",
                                         "if k >= n",
                                         "return k * 4611686018427387904 - n",
                                         "end",
                                         "return Over(k + 1) + 1",
                                         "endproc",
                                         "procedure Fails(k: Integer): Integer",
                                         "if k <> 3",
                                         "return 7 Div (k - 1)",
                                         "end",
                                         "return Fails(k - 1) + 1",
                                         "endproc",
                                         "procedure Halve(z: Real): Real",
                                         "if z < 1.0",
                                         "return z * 2",
                                         "end",
                                         "return Halve(z / 2) + 1",
                                         "endproc",
                                         "procedure Mixed(z: Real): Integer",
                                         "if z < 1",
                                         "return 0",
                                         "end",
                                         "return Mixed(z / 2) + 1",
                                         "endproc",
                                         "procedure ByRef(var z: Integer): Integer",
                                         "if z > 5",
                                         "return z",
                                         "end",
                                         "z := z + 2",
                                         "return ByRef(z)",
                                         "endproc",
                                         "procedure Climb(k: Integer): Integer",
                                         "if k >= n",
                                         "return k",
                                         "end",
                                         "return Climb(k + 1) + 1",
                                         "endproc"};
  const std::vector<std::vector<std::string>> bodies = {
      {"a := Fib(12)", "b := Fib(1) + Fib(0)", "n := 3", "c := Fib(n + 2)"},
      {"n := 2", "a := Over(2)", "b := 5"},
      {"n := 0", "a := Over(1) + Over(0)", "b := 5"},
      {"n := 4", "a := Over(1)", "b := 5"},
      {"a := Fails(5)", "b := 6"},
      {"a := Fails(3)", "b := 6"},
      {"x := 10.0", "y := Halve(x) + Halve(0.5)", "a := Mixed(x)", "b := Mixed(0)"},
      {"a := 1", "b := ByRef(a) + Fib(a)", "c := a"},
      {"for i := 1 to 20", "n := n + Fib(i Mod 6) + Fails(i Mod 4 + 2)", "next"},
      {"n := 50", "a := Climb(1)", "b := Climb(n)"},
      {"n := 1000000", "a := 4", "a := Climb(1)", "b := 5"},
      {"n := 30", "for i := 1 to 40", "w := w + Climb(i)", "next"},
  };
  // The calls of pure bodies among them are run over frames of numbers
  // first (PureCallsGiveWhatTheReaderGives): off here.
  FSolver->PureBodies = false;
  const int64_t guardedBefore = FSolver->GuardedBodyRuns;
  ExpectReaderOutcomes(head, bodies);
  EXPECT_GT(FSolver->GuardedBodyRuns - guardedBefore, 100);
  // A guard that never holds in reach ends the recursion at the stack
  // bound, at the line of its call, with the variables set before kept.
  std::vector<std::string> deep = head;
  deep.insert(deep.end(), {"n := 1000000", "a := 4", "a := Climb(1)", "b := 5"});
  const std::string bounded = RunProgram(deep, true, true);
  EXPECT_EQ(bounded.rfind("run -99 ", 0), 0u) << bounded;
  const auto call = std::find(head.begin(), head.end(), "return Climb(k + 1) + 1");
  EXPECT_NE(bounded.find("test.mod:" + std::to_string(call - head.begin() + 1) + "\n"), std::string::npos) << bounded;
  EXPECT_NE(bounded.find("a=I 4 b=I 0 "), std::string::npos) << bounded;
  // The same procedure compiled with another guarded body answers with it.
  for (const char* branch : {"return k + 100", "return k * 10"}) {
    SCOPED_TRACE(branch);
    const std::vector<std::string> source = {
        "dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String", "dim v: Integer[9]",
        "procedure G(k: Integer): Integer",       "if k < 3",        branch,           "end",
        "return G(k - 1) + G(k - 2)",             "endproc",         "a := G(7)"};
    const std::string decoded = RunProgram(source, true, false);
    EXPECT_EQ(decoded, RunByReader(source, false));
  }
  FSolver->PureBodies = true;
}

// A call in a loop's sum keeps what it found of the procedure's parameters
// with the body it was marked for: the same procedure compiled with other
// parameter types or with a local, arguments of the other type and a
// failing body give what the reader gives.
TEST_F(DecodedStatementsTest, CallSumsFollowTheProcedureAsCompiled) {
  const std::vector<std::string> dims = {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String",
                                         "dim v: Integer[9]"};
  const std::vector<std::vector<std::string>> procedures = {
      {"procedure P(p: Integer; q: Integer): Integer", "return p + q", "endproc"},
      {"procedure P(p: Real; q: Integer): Real", "return p * 2 + q", "endproc"},
      {"procedure P(p: Integer; q: Real): Integer", "return p - 1", "endproc"},
      {"procedure P(p: Integer; q: Integer): Integer", "dim k: Integer", "k := q * 2", "return p + k", "endproc"},
      {"procedure P(p: Integer; q: Integer): Integer", "return p Div (q - 7)", "endproc"},
  };
  const std::vector<std::vector<std::string>> bodies = {
      {"for i := 1 to 12", "n := P(n, i)", "next"},
      {"x := 0.5", "for i := 1 to 12", "x := P(x, i)", "next"},
      {"for i := 1 to 12", "y := P(i, x + i)", "n := P(n, i) + 1", "next"},
  };
  for (const std::vector<std::string>& procedure : procedures) {
    std::vector<std::string> head = dims;
    head.insert(head.end(), procedure.begin(), procedure.end());
    std::vector<std::string> source = head;
    source.insert(source.end(), bodies[0].begin(), bodies[0].end());
    EXPECT_EQ(RunProgram(source, true, false).rfind("run ", 0), 0u) << procedure[0];
    ExpectReaderOutcomes(head, bodies);
  }
}

// A loop's call of a procedure whose body is one returned sum runs with
// that body in the call's place in the loop's rounds: the reader's
// results and errors (module and line) where the body overflows at the
// edge or divides by zero part way, reads a program variable the round
// changes, gets an argument of the other type, is of Reals, or is
// compiled anew with a local; with and without strict typing.
TEST_F(DecodedStatementsTest, CallsInlinedInRoundsGiveWhatTheReaderGives) {
  const std::vector<std::string> dims = {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String",
                                         "dim v: Integer[9]"};
  const std::vector<std::vector<std::string>> procedures = {
      {"procedure P(p: Integer; q: Integer): Integer", "return p + q * 3 - c", "endproc"},
      {"procedure P(p: Real; q: Real): Real", "return p * 0.5 + q", "endproc"},
      {"procedure P(p: Integer; q: Integer): Integer", "dim k: Integer", "k := q * 2", "return p + k", "endproc"},
  };
  const std::vector<std::vector<std::string>> bodies = {
      {"for i := 1 to 50", "n := P(n, i)", "next", "a := 1"},
      // The round changes the variable the body reads.
      {"c := 2", "for i := 1 to 30", "c := c + i", "n := P(n, i) + 1", "w := w + 1", "next"},
      // Overflow at the edge part way through the rounds, caught and not.
      {"n := 9223372036854775000", "for i := 1 to 100", "n := P(n, i)", "next", "a := 2"},
      {"n := -9223372036854775000", "for i := 1 to 100", "try", "n := P(n, -i)", "except", "r := r + 1", "end",
       "next", "a := 3"},
      // Arguments of the other type, and Reals.
      {"x := 0.5", "for i := 1 to 20", "x := P(x, i)", "next"},
      {"x := 0.5", "for i := 1 to 20", "y := P(x, 1.5) + y", "n := P(i, i)", "next"},
      {"while n < 1000", "n := P(n, 7) + n + 1", "end"},
      {"repeat", "u := u + 1", "y := P(y, 1.0) * 2.0", "until u >= 1100"},
  };
  const std::vector<std::string> divides = {"procedure P(p: Integer; q: Integer): Integer", "return p + 100 Div (q - 7)",
                                            "endproc"};
  const int64_t before = FSolver->InlinedRoundCalls;
  for (const bool strict : {false, true}) {
    FSolver->SetStrictTyping(strict);
    for (const std::vector<std::string>& procedure : procedures) {
      SCOPED_TRACE(procedure[0] + " " + procedure[1] + (strict ? " strict" : ""));
      std::vector<std::string> head = dims;
      head.insert(head.end(), procedure.begin(), procedure.end());
      ExpectReaderOutcomes(head, bodies);
    }
    std::vector<std::string> head = dims;
    head.insert(head.end(), divides.begin(), divides.end());
    ExpectReaderOutcomes(head, {bodies[0], bodies[3]});
  }
  FSolver->SetStrictTyping(false);
  EXPECT_GT(FSolver->InlinedRoundCalls - before, 20);
  // A loop of such calls runs its rounds quick.
  FCompiler->DecodedStatements = true;
  std::vector<std::string> source = dims;
  source.insert(source.end(), procedures[0].begin(), procedures[0].end());
  source.insert(source.end(), {"c := 1", "for i := 1 to 1000", "n := P(n, i)", "next"});
  Compile(source, false);
  const int64_t quick = FSolver->QuickLoopRuns;
  const int64_t inlined = FSolver->InlinedRoundCalls;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(FSolver->QuickLoopRuns - quick, 1);
  EXPECT_EQ(FSolver->InlinedRoundCalls - inlined, 1);
  EXPECT_EQ(Int("n"), 3 * 500500 - 1000);
}

// Calls of procedures whose bodies compute numbers alone (comparisons,
// sums over their own locals and program variables read, calls of such
// procedures) run over frames of numbers: the reader's results and errors
// (module and line) also where a level deep down overflows, divides by
// zero, recurses without end, converts a number into a local, reads a
// program variable of the other type or calls a procedure of another kind;
// with and without strict typing.
TEST_F(DecodedStatementsTest, PureCallsGiveWhatTheReaderGives) {
  const std::vector<std::string> head = {"dim a, b, c, n, i, j, w, u, r: Integer",
                                         "dim x, y: Real",
                                         "dim t: String",
                                         "dim v: Integer[9]",
                                         "procedure Fib(k: Integer): Integer",
                                         "if k < 2",
                                         "return k",
                                         "end",
                                         "return Fib(k - 1) + Fib(k - 2)",
                                         "endproc",
                                         // Locals besides the parameters, one read before it is set.
                                         "procedure Sq(p: Integer; s: Integer): Integer",
                                         "dim k, q: Integer",
                                         "k := p * p + q",
                                         "if k > s",
                                         "return k - s",
                                         "end",
                                         "return k + Sq(p + 1, s) * 2",
                                         "endproc",
                                         "procedure H(z: Real; k: Integer): Real",
                                         "if k < 1",
                                         "return z",
                                         "end",
                                         "return H(z * 1.5, k - 1) + 0.25",
                                         "endproc",
                                         // A program variable read, and the other type stored into a local.
                                         "procedure Up(k: Integer): Integer",
                                         "dim g: Real",
                                         "if k >= n",
                                         "return k",
                                         "end",
                                         "g := k",
                                         "return Up(k + 1) + 1",
                                         "endproc",
                                         "procedure Big(k: Integer): Integer",
                                         "if k < 1",
                                         "return 4611686018427387904",
                                         "end",
                                         "return Big(k - 1) * 2 - 1",
                                         "endproc",
                                         "procedure Dz(k: Integer): Integer",
                                         "if k < 0",
                                         "return 0",
                                         "end",
                                         "return 10 Div (k - 3) + Dz(k - 1)",
                                         "endproc",
                                         "procedure Deep(k: Integer): Integer",
                                         "return Deep(k + 1) + 1",
                                         "endproc",
                                         "procedure Other(k: Integer): Integer",
                                         "w := w + k",
                                         "return k",
                                         "endproc",
                                         "procedure Calls(k: Integer): Integer",
                                         "if k < 1",
                                         "return Other(5)",
                                         "end",
                                         "return Calls(k - 1) + k",
                                         "endproc",
                                         "procedure Reads(k: Integer): Real",
                                         "if k < 1",
                                         "return x",
                                         "end",
                                         "return Reads(k - 1) + k",
                                         "endproc"};
  const std::vector<std::vector<std::string>> bodies = {
      {"a := Fib(15)", "b := Fib(1) + Fib(0)", "c := Fib(2) + Fib(3)"},
      {"a := Sq(1, 50) + Sq(3, 5)", "b := Sq(2, 1000) + 1"},
      {"y := H(1.0, 20) + H(2.5, 0)", "x := H(1.0, 300)"},
      {"n := 30", "a := Up(1) + Up(2)", "n := 250", "b := Up(1) + Up(1)", "c := 1"},
      {"a := Big(0) + Big(1)", "b := Big(3) + Big(2)", "c := 2"},
      {"try", "a := Dz(2) + Dz(1)", "b := Dz(6) + Dz(5)", "except", "c := Error.Number", "end", "n := 3"},
      {"a := 1", "b := Deep(1) + Deep(2)", "c := 4"},
      {"a := Calls(3) + Calls(4)", "b := w"},
      {"x := 1.5", "y := Reads(2) + Reads(3)", "x := 2.0", "a := 3"},
      {"for i := 1 to 12", "u := u + Fib(i Mod 7) * 2", "r := r + Sq(i, 40) + Sq(1, i)", "next"},
  };
  ExpectPureOutcomes(head, bodies, 50);
}

// The program a pure body is laid out as: literals on either side of an
// operator or a comparison, negations, sums of literals, locals set from
// a literal, a local or a sum, branches of if, elsif and
// else, Reals, arguments that are calls, a value of the other type
// returned or passed, a division by zero and an overflow deep down; each
// gives what the reader gives, with line markers and without.
TEST_F(DecodedStatementsTest, PureProgramsGiveWhatTheReaderGives) {
  const std::vector<std::string> head = {"dim a, b, c, n, i, j, w, u, r: Integer",
                                         "dim x, y: Real",
                                         "dim t: String",
                                         "dim v: Integer[9]",
                                         "procedure Shapes(k: Integer; z: Real): Integer",
                                         "dim q: Integer",
                                         "dim g: Real",
                                         "q := k",
                                         "g := z * 2.0 - 1.0",
                                         "if 3 > k",
                                         "return 7 - q Mod 3 + -k",
                                         "end",
                                         "if g <= 0.5",
                                         "q := 5",
                                         "elsif g > 1000.0",
                                         "return 100 Div (k - 5)",
                                         "else",
                                         "q := q * 2 Div 3 + 2 * 3 - -g * 0 + 1 - 1",
                                         "end",
                                         "return Shapes(k - 1, g) + q",
                                         "endproc",
                                         "procedure Twice(k: Integer): Integer",
                                         "if k <> 0",
                                         "return Twice(Twice(k - 1) * 0) + 2",
                                         "end",
                                         "return 0",
                                         "endproc",
                                         // A Real returned where an Integer is declared, and passed.
                                         "procedure Half(k: Integer): Integer",
                                         "if k < 1",
                                         "return k * 0.5",
                                         "end",
                                         "return Half(k - 1) + 1",
                                         "endproc",
                                         "procedure Wrong(k: Integer): Integer",
                                         "if k < 1",
                                         "return 0",
                                         "end",
                                         "return Wrong(k - 0.5)",
                                         "endproc",
                                         "procedure Edge(k: Integer): Integer",
                                         "if k > 9000000000000000000",
                                         "return k * 2",
                                         "end",
                                         "if -k >= -2",
                                         "return 7",
                                         "end",
                                         "return Edge(k + 3000000000000000000) + 1",
                                         "endproc"};
  const std::vector<std::vector<std::string>> bodies = {
      {"a := Shapes(8, 0.25)", "b := Shapes(2, 0.0) + Shapes(1, 3.0)", "c := 1"},
      {"a := Shapes(12, 300.0)", "c := 2"},
      {"try", "a := Shapes(9, 600.0)", "except", "b := Error.Number", "end", "c := 3"},
      {"a := Twice(5) + Twice(0)", "b := Twice(-1)", "c := 4"},
      {"a := Half(0)", "b := Half(3)", "c := 5"},
      {"a := Wrong(0)", "b := Wrong(2)", "c := 6"},
      {"a := Edge(1) + Edge(2)", "b := Edge(4)", "c := 7"},
  };
  std::vector<std::string> source = head;
  source.insert(source.end(), bodies[0].begin(), bodies[0].end());
  EXPECT_EQ(RunProgram(source, true, false).rfind("run 0 ", 0), 0u);
  ExpectPureOutcomes(head, bodies, 5);
}

// A body compiled with line markers runs pure while no debugger is
// attached; attached, a breakpoint in it stops at every call that reaches
// its line, with the locals of that level, and stepping goes through its
// lines; a break asked for while a long recursion runs pure ends the run.
TEST_F(DecodedStatementsTest, PureBodiesWithLineMarkersMeetTheDebuggerAndTheHost) {
  const std::vector<std::string> source = {"dim a, b: Integer",
                                           "procedure Fib(k: Integer): Integer",
                                           "if k < 2",
                                           "return k",
                                           "end",
                                           "return Fib(k - 1) + Fib(k - 2)",
                                           "endproc",
                                           "a := Fib(6)",
                                           "b := 1"};
  Compile(source, true);
  const int64_t pure = FSolver->PureCalls;
  EXPECT_EQ(Run(), 0) << FCompiler->ErrorText();
  // The statement's call runs as the program's; the two calls in it pure.
  EXPECT_EQ(FSolver->PureCalls - pure, 2);
  EXPECT_EQ(Int("a"), 8);

  ASSERT_EQ(FCompiler->AddBreakpoint("test.mod", 4), 0);
  std::vector<int64_t> seen;
  FCompiler->SetDebuggerCallback([&](bool Paused) {
    if (!Paused) return;
    TKdbVariant value;
    Variables().GetVariable(Variables().FindVariable("k"))->GetValue(value);
    seen.push_back(value.VInteger);
    FCompiler->DebugContinue();
  });
  FCompiler->SetDebugState(1);
  EXPECT_EQ(Run(), 0) << FCompiler->ErrorText();
  FCompiler->SetDebugState(0);
  FCompiler->RemoveBreakpoint("test.mod", 4);
  FCompiler->SetDebuggerCallback(nullptr);
  // Fib(6) reaches "return k" once for each of its 13 calls of 0 or 1.
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0}));
  EXPECT_EQ(Int("a"), 8);
  EXPECT_EQ(FSolver->PureCalls - pure, 2);

  // Stepping from the first line goes into the procedure, line by line,
  // and the run goes on after it.
  std::vector<int32_t> lines;
  FCompiler->SetDebuggerCallback([&](bool Paused) {
    if (!Paused) return;
    lines.push_back(FCompiler->CurrentLine());
    if (lines.size() < 5)
      FCompiler->DebugStepInto();
    else
      FCompiler->DebugContinue();
  });
  FCompiler->SetDebugState(4);
  EXPECT_EQ(Run(), 0);
  FCompiler->SetDebugState(0);
  FCompiler->SetDebuggerCallback(nullptr);
  EXPECT_EQ(lines, (std::vector<int32_t>{1, 2, 8, 3, 6}));
  EXPECT_EQ(Int("a"), 8);
  EXPECT_EQ(FSolver->PureCalls - pure, 2);

  // A break asked for part way through a long recursion ends the run as
  // it ends it without pure calls.
  std::string outcomes[2];
  for (const bool pureBodies : {true, false}) {
    FSolver->PureBodies = pureBodies;
    Compile({"dim a, b: Integer", "procedure Fib(k: Integer): Integer", "if k < 2", "return k", "end",
             "return Fib(k - 1) + Fib(k - 2)", "endproc", "a := 0", "b := 0", "a := Fib(30)", "b := 1"},
            false);
    int32_t asked = 0;
    FSession->SetAbortHook([&asked] { return ++asked >= 5000; });
    const int32_t run = Run();
    FSession->SetAbortHook({});
    FSession->SetAbortFlag(false);
    FSession->SetCancelFlag(false);
    EXPECT_GE(asked, 5000);
    outcomes[pureBodies ? 0 : 1] = std::to_string(run) + " " + FCompiler->ErrorText() + " a=" +
                                   std::to_string(Int("a")) + " b=" + std::to_string(Int("b"));
  }
  FSolver->PureBodies = true;
  EXPECT_EQ(outcomes[0], outcomes[1]);
  EXPECT_NE(outcomes[0].find(" a=0 b=0"), std::string::npos) << outcomes[0];
}

// Calls whose guard does not hold begin behind the guard's branch, and
// frames are kept from call to call: an error that unwinds a recursion
// part way, the procedure called again after it, a recursion with a
// parameter by reference and the same procedure compiled with a local
// (no guard then) give what the reader gives.
TEST_F(DecodedStatementsTest, CallsPastTheirGuardRunAsTheReaderRunsThem) {
  const std::vector<std::string> dims = {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String",
                                         "dim v: Integer[9]"};
  const std::vector<std::vector<std::string>> procedures = {
      {"procedure Down(k: Integer): Integer", "if k < 2", "return k", "end", "n := n + 1",
       "return Down(k - 1) + 10 Div (k - 4)", "endproc"},
      {"procedure Down(k: Integer): Integer", "dim q: Integer", "if k < 2", "return k", "end", "q := q + k",
       "n := n + q", "return Down(k - 1) + 10 Div (k - 4) + q", "endproc"},
      {"procedure Down(k: Real): Real", "if k < 2.0", "return k", "end", "n := n + 1",
       "return Down(k - 1) + 10 / (k - 4)", "endproc"},
  };
  const std::vector<std::string> byReference = {"procedure Acc(var z: Integer; k: Integer): Integer", "if k < 1",
                                                "return 0", "end", "z := z + k", "return Acc(z, k - 1) + z",
                                                "endproc"};
  const std::vector<std::vector<std::string>> bodies = {
      {"try", "a := Down(7)", "except", "c := Error.Number", "end", "b := Down(3)", "w := n"},
      {"for i := 1 to 7", "try", "u := u + Down(i)", "except", "r := r + 1", "end", "next", "j := Down(3)"},
      {"a := 2", "b := Acc(a, 5)", "c := a", "w := Acc(a, 3) + Down(3)"},
      {"a := Down(5)", "b := 1"},
  };
  const int64_t before = FCompiler->CallsPastGuard;
  for (const std::vector<std::string>& procedure : procedures) {
    SCOPED_TRACE(procedure[0] + " " + procedure[1]);
    std::vector<std::string> head = dims;
    head.insert(head.end(), procedure.begin(), procedure.end());
    head.insert(head.end(), byReference.begin(), byReference.end());
    ExpectReaderOutcomes(head, bodies);
  }
  EXPECT_GT(FCompiler->CallsPastGuard - before, 20);
}

// A debugger paused in a recursion sees each level's own locals, also in
// the frames a call before left to be taken again: every level's local
// starts at zero and holds what that level gave it.
TEST_F(DecodedStatementsTest, ADebuggerSeesTheLocalsOfKeptFrames) {
  Compile({"dim a, b: Integer", "procedure R(k: Integer): Integer", "dim q: Integer", "q := q + k * 10", "if k > 0",
           "return R(k - 1) + q", "end", "return q", "endproc", "a := R(3)", "b := R(3)"},
          true);
  ASSERT_EQ(FCompiler->AddBreakpoint("test.mod", 5), 0);
  // A local is found by its name as the debugger's inspection finds it.
  const auto local = [this](const char* Name) -> int64_t {
    TKdbVariable* variable = Variables().GetVariable(Variables().FindVariable(Name));
    if (variable == nullptr) return -1;
    TKdbVariant value;
    variable->GetValue(value);
    return value.VInteger;
  };
  std::vector<std::pair<int64_t, int64_t>> seen;
  FCompiler->SetDebuggerCallback([&](bool Paused) {
    if (!Paused) return;
    seen.emplace_back(local("k"), local("q"));
    FCompiler->DebugContinue();
  });
  FCompiler->SetDebugState(1);
  EXPECT_EQ(Run(), 0) << FCompiler->ErrorText();
  FCompiler->SetDebugState(0);
  FCompiler->SetDebuggerCallback(nullptr);
  const std::vector<std::pair<int64_t, int64_t>> level = {{3, 30}, {2, 20}, {1, 10}, {0, 0}};
  std::vector<std::pair<int64_t, int64_t>> expected = level;
  expected.insert(expected.end(), level.begin(), level.end());
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Int("a"), 60);
  EXPECT_EQ(Int("b"), 60);
  EXPECT_EQ(Variables().GetProcedure(1)->KeptSets(), 4);
}

// A breakpoint set while a loop of decoded statements runs stops it at its
// line, with the debugger attached; a break or a cancel from the host ends
// an endless loop of them.
TEST_F(DecodedStatementsTest, BreakpointsAndCancelsReachDecodedLoops) {
  // The debugger attached before the run, or by the host while the loop
  // runs.  The loops count n up by one a round: with one step, or with
  // sums of several steps on Integers and on Reals.
  struct TLoop {
    std::vector<std::string> Source;
    int32_t Line;  // n's step
  };
  const TLoop loops[] = {
      {{"dim i, n, m: Integer", "n := 0", "for i := 1 to 1000000", "n := n + 1", "next", "m := 1"}, 4},
      {{"dim i, n, m: Integer", "dim x: Real", "for i := 1 to 1000000", "x := x * 0.5 + 1.5",
        "n := n + i Mod 1 + 1", "next", "m := 1"},
       5},
  };
  int32_t asked = 0;
  for (const auto& [source, line] : loops)
  for (const bool late : {false, true}) {
    SCOPED_TRACE(source[3] + (late ? " attached while running" : " attached before"));
    Compile(source, true);
    asked = 0;
    FSession->SetAbortHook([this, &asked, late, line = line] {
      if (++asked == 500) {
        if (late) FCompiler->SetDebugState(1);
        EXPECT_EQ(FCompiler->AddBreakpoint("test.mod", line), 0);
      }
      return false;
    });
    std::vector<int32_t> pauses;
    int64_t atPause = -1;
    FCompiler->SetDebuggerCallback([&](bool Paused) {
      if (!Paused) return;
      pauses.push_back(FCompiler->CurrentLine());
      atPause = Int("n");
      FCompiler->DebugStop();
    });
    FCompiler->SetDebugState(late ? 0 : 1);
    EXPECT_EQ(Run(), 0);
    FCompiler->SetDebugState(0);
    FCompiler->SetDebuggerCallback(nullptr);
    FCompiler->RemoveBreakpoint("test.mod", line);
    EXPECT_EQ(pauses, std::vector<int32_t>{line});
    EXPECT_GT(atPause, 10);
    EXPECT_LT(atPause, 1000);
    EXPECT_EQ(Int("n"), atPause);
    EXPECT_EQ(Int("m"), 0);
  }

  // The second runs its rounds from a program over registers.
  const std::vector<std::string> endless[] = {
      {"dim n: Integer", "n := 0", "while 1 = 1", "n := n + 1", "end"},
      {"dim n: Integer", "dim x: Real", "while n >= 0", "x := x * 0.5 + 1.5", "n := n + 2 - 1", "end"},
  };
  for (const std::vector<std::string>& source : endless)
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(source[2] + (cancel ? " cancel" : " break"));
    Compile(source, false);
    const int64_t programs = FSolver->RoundProgramRuns;
    asked = 0;
    FSession->SetAbortHook([this, &asked, cancel] {
      if (++asked < 20000) return false;
      if (cancel) FSession->SetCancelFlag(true);
      return !cancel;
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_GT(Int("n"), 1000);
    EXPECT_EQ(FSolver->RoundProgramRuns > programs, &source == &endless[1]);
    FSession->SetAbortHook({});
    FSession->SetAbortFlag(false);
    FSession->SetCancelFlag(false);
  }
}

// Rounds of one-variable Integer steps (a counter, a count, a bound that
// is a literal) that leave their quick run in the middle of a round: an
// overflow in the step after the test, a variable of the round that no
// longer holds an Integer, an exit by a condition that is true, a jump
// inside the round.  Each gives the reader's results and errors.
TEST_F(DecodedStatementsTest, QuickRoundsLeaveWhereTheReaderWould) {
  const std::vector<std::vector<std::string>> programs = {
      {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String", "dim v: Integer[9]", "n := 1",
       "for i := 1 to 100", "n := n * 3", "j := i - 1", "next", "a := 1"},
      {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String", "dim v: Integer[9]",
       "n := 9223372036854775000", "while n > 5", "n := n + 100", "end", "a := 2"},
      {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String", "dim v: Integer[9]", "repeat",
       "r := r + 1", "n := n - 2", "until r >= 1000", "a := 3"},
      {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String", "dim v: Integer[9]",
       "for i := 1 to 50", "if i > 20", "n := n + 1", "else", "j := j + 2", "end", "next"},
      {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String", "dim v: Integer[9]",
       "for i := 1 to 50", "if i >= 40", "exit", "end", "n := n + 5", "next", "b := i"},
      {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String", "dim v: Integer[9]",
       "for i := 1 to 60", "n := n - 9223372036854775000", "next"},
      // A step that overflows after another of its round ran, before the
      // test and after it.
      {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String", "dim v: Integer[9]", "n := 1",
       "repeat", "r := r + 1", "n := n * 7", "until r >= 1000", "a := 4"},
      {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real", "dim t: String", "dim v: Integer[9]", "r := 1",
       "for i := 1 to 100", "n := n + 1", "r := r * 5", "next", "a := 5"},
  };
  for (const bool debug : {false, true}) {
    for (const std::vector<std::string>& source : programs) {
      SCOPED_TRACE(source[5] + (debug ? " with line markers" : ""));
      const std::string decoded = RunProgram(source, true, debug);
      const std::string read = RunProgram(source, false, debug);
      EXPECT_EQ(decoded, read);
    }
  }
  FCompiler->DecodedStatements = true;
}

// Rounds whose statements are sums on one type, Integers or Reals, several
// a round, run quick: each gives the reader's results and errors where a
// step overflows at the edge, divides by zero, leaves the finite Reals or
// meets a number of the other type, and where a procedure or a routine
// inside the round changes or reads a variable.
TEST_F(DecodedStatementsTest, QuickRoundsOfSumsGiveWhatTheReaderGives) {
  const std::vector<std::string> head = {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real",
                                         "dim t: String", "dim v: Integer[9]", "procedure Inc(var z: Integer)",
                                         "z := z * 2 + 1", "endproc"};
  const std::vector<std::vector<std::string>> bodies = {
      {"x := 0.0", "for i := 1 to 1000", "n := n + i * 3 Mod 7", "x := x * 0.999999 + 0.5", "next", "a := 1"},
      // An Integer sum overflowing at the edge, up and down.
      {"n := 9223372036854775000", "for i := 1 to 100", "x := x + 1.5", "n := n + i * 10 - 3", "next", "a := 2"},
      {"n := -9223372036854775000", "for i := 1 to 100", "n := n - i * 10 + 3", "x := x - 0.25", "next"},
      {"n := 4611686018427387000", "while n > 0", "n := n * 2 + 1", "r := r + n Mod 5", "end"},
      // Division by zero inside a sum.
      {"for i := 1 to 10", "n := n + 100 Div (5 - i)", "x := x * 2.0 + 0.5", "next"},
      {"for i := 1 to 10", "x := x + 0.5 * 3.0", "n := n + 100 Mod (i - 5) * 2", "next"},
      // Reals growing past the largest, and sums of Reals of two variables.
      {"x := 1.5", "for i := 1 to 2000", "y := y + 0.5", "x := x * 10.0 + y", "next"},
      {"x := 1.0", "y := 0.5", "for i := 1 to 2000", "y := y * 3.0 - x", "x := x * 2.0 + y * 1.5", "next"},
      {"x := -1.0", "repeat", "r := r + 1", "x := x * x * 4.0 - 1.0", "until r >= 80"},
      // A variable of the other type in the sum: the general rounds convert.
      {"x := 2.5", "for i := 1 to 20", "n := n + i * 2", "x := x + n * 0.5", "next"},
      {"for i := 1 to 20", "y := y + 0.25", "n := n + x", "x := x + 1.5", "next"},
      // A procedure and a routine inside the round.
      {"for i := 1 to 40", "n := n + i * 2 - 1", "Inc(a)", "x := x * 0.5 + a", "next"},
      {"t := 'abc'", "for i := 1 to 40", "n := n + i * 2", "b := b + Length(t) * 2", "x := x * 0.5 + 1.0",
       "next"},
      // A round of one statement and a test of two.
      {"while n < 1000 - 1", "n := n + 7 * 3", "end", "x := x * 0.5 + 1.0"},
  };
  for (const bool strict : {false, true}) {
    FSolver->SetStrictTyping(strict);
    SCOPED_TRACE(strict ? "strict typing" : "");
    ExpectReaderOutcomes(head, bodies);
  }
  FSolver->SetStrictTyping(false);
  // The round of the first: quick.
  FCompiler->DecodedStatements = true;
  std::vector<std::string> source = head;
  source.insert(source.end(), bodies.front().begin(), bodies.front().end());
  Compile(source, false);
  const int64_t quick = FSolver->QuickLoopRuns;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(FSolver->QuickLoopRuns - quick, 1);
  EXPECT_EQ(Int("n"), 3003);
}

// Quick rounds run from their program over registers give what the
// rounds run step by step and the reader give: the same variables, errors,
// lines and last value, where the program runs to the loop's end, where it
// gives up in the middle of a round (the counter overflowing, a division
// by zero, a Real leaving the finite numbers, the smallest Integer
// negated), where the body changes the counter, and where no program is
// made (a bound that is a variable the body changes or a Real, a variable
// of the other type in a sum, an array element).
TEST_F(DecodedStatementsTest, RoundProgramsGiveWhatStepwiseRoundsGive) {
  const std::vector<std::string> head = {"dim a, b, c, n, i, j, w, u, r: Integer", "dim x, y: Real",
                                         "dim t: String", "dim v: Integer[9]"};
  struct TCase {
    std::vector<std::string> Body;
    bool Program;  // its rounds run from a program
  };
  const TCase cases[] = {
      {{"for i := 1 to 1000", "n := n + 1", "next"}, true},
      // Counting rounds: the counter overflowing, the count overflowing.
      {{"for i := 9223372036854775800 to 9223372036854775807", "n := n - 3", "next", "a := 1"}, true},
      {{"n := 9223372036854775000", "for i := 1 to 1000", "n := n + 100", "next", "a := 1"}, true},
      {{"n := -9223372036854775000", "for i := 1 to 1000", "n := n - 100", "next", "a := 1"}, true},
      {{"x := 0.0", "for i := 1 to 1000", "n := n + i * 3 Mod 7", "x := x * 0.999999 + 0.5", "next", "a := 1"}, true},
      {{"for i := 9223372036854775800 to 9223372036854775807", "n := n + i Mod 10", "next", "a := 1"}, true},
      {{"for i := 1 to 100", "i := i + 2", "n := n + i", "next"}, true},
      {{"for i := 1 to 100", "n := n + i", "i := i * 2 - 1", "next", "a := i"}, true},
      {{"w := 50", "for i := 1 to w", "w := w - 1", "n := n + i", "next"}, false},
      {{"x := 40.5", "for i := 1 to x", "n := n + i * 2", "next"}, false},
      {{"x := 2.5", "for i := 1 to 20", "n := n + i * 2", "x := x + n * 0.5", "next"}, false},
      {{"for i := 1 to 20", "v[i Mod 9] := v[i Mod 9] + i", "n := n + v[3]", "next"}, false},
      {{"for i := 1 to 10", "n := n + 7", "a := a + 100 Div (5 - i)", "x := x * 2.0 + 0.5", "next"}, true},
      {{"n := 10", "while n >= 0", "n := n - 1", "b := b + 60 Mod n", "end"}, true},
      {{"r := 5", "repeat", "a := a + 100 Div r", "r := r - 1", "until r < 0"}, true},
      {{"x := 1.5", "for i := 1 to 2000", "y := y + 0.5", "x := x * 10.0 + y", "next"}, true},
      {{"x := 1.0", "y := 0.5", "for i := 1 to 50", "y := -(x * 3.0)", "x := x * 2.0 - y * 1.5", "next"}, true},
      {{"x := 1.0", "for i := 1 to 50", "y := x * 1.0", "x := x * 1.5", "a := -i + (b - c) * (i - 2)", "b := a + 3",
        "c := 7", "w := i", "u := 3 * (2 - i) Div 4", "next"},
       true},
      // A statement of a variable alone, of the other type: no quick rounds.
      {{"x := 1.0", "for i := 1 to 50", "y := x", "x := x * 1.5", "next"}, false},
      {{"a := -9223372036854775805", "for i := 1 to 5", "a := a - 1", "b := -a", "next"}, true},
      {{"a := 3", "while a <> 40", "a := a + 1", "c := c + a * a - b", "b := c Mod 11", "end"}, true},
  };
  for (const bool strict : {false, true}) {
    FSolver->SetStrictTyping(strict);
    for (const bool debug : {false, true}) {
      for (const auto& [body, program] : cases) {
        std::vector<std::string> source = head;
        source.insert(source.end(), body.begin(), body.end());
        std::string listing;
        for (const std::string& line : body) listing += line + "\n";
        SCOPED_TRACE(listing + (debug ? "with line markers" : "") + (strict ? " strict typing" : ""));
        const int64_t before = FSolver->RoundProgramRuns;
        const std::string programs = RunProgram(source, true, debug);
        EXPECT_EQ(FSolver->RoundProgramRuns > before, program && !debug);
        FSolver->RoundPrograms = false;
        const std::string steps = RunProgram(source, true, debug);
        FSolver->RoundPrograms = true;
        EXPECT_EQ(programs, steps);
        EXPECT_EQ(programs, RunByReader(source, debug));
      }
    }
  }
  FSolver->SetStrictTyping(false);
}

// A round with an if (and else) inside, or a repeat loop's round, runs
// from its decoded forms: the host is asked once a round, not before
// every opcode, and the results are the reader's.
TEST_F(DecodedStatementsTest, IfAndRepeatRoundsRunDecoded) {
  struct Case {
    std::vector<std::string> Source;
    std::vector<std::pair<const char*, int64_t>> Expected;
  };
  const Case cases[] = {
      {{"dim i, n, m: Integer", "for i := 1 to 1000", "if i Mod 3 = 0", "n := n + i", "else", "m := m + 1", "end",
        "next"},
       {{"n", 166833}, {"m", 667}, {"i", 1001}}},
      {{"dim r, n: Integer", "repeat", "r := r + 1", "if r Mod 2 = 0", "n := n + r", "end", "until r >= 1000"},
       {{"n", 250500}, {"r", 1000}}},
  };
  for (const Case& c : cases) {
    for (const bool debug : {false, true}) {
      SCOPED_TRACE(c.Source[1] + (debug ? " with line markers" : ""));
      int64_t asked[2] = {0, 0};
      for (const bool decoded : {true, false}) {
        FCompiler->DecodedStatements = decoded;
        Compile(c.Source, debug);
        int64_t& count = asked[decoded ? 0 : 1];
        FSession->SetAbortHook([&count] {
          ++count;
          return false;
        });
        EXPECT_EQ(Run(), 0);
        FSession->SetAbortHook({});
        for (const auto& [name, value] : c.Expected) EXPECT_EQ(Int(name), value) << name;
      }
      EXPECT_LT(asked[0], 1100);
      EXPECT_GT(asked[1], 3000);
    }
  }
  FCompiler->DecodedStatements = true;
}

// Texts run in place are compiled behind the program and cut off again,
// so that the next text's statements stand where the last one's stood,
// of the same length: each runs its own code, not the form of the one
// before.
TEST_F(DecodedStatementsTest, TextsRunInPlaceRunTheirOwnStatements) {
  Compile({"dim n, i: Integer", "n := 5"}, false);
  ASSERT_EQ(Run(), 0);
  struct Case {
    std::vector<std::string> Text;
    int64_t Expected;
  };
  const Case cases[] = {
      {{"n := n + 2"}, 7},
      {{"n := n * 2"}, 14},
      {{"n := n - 2"}, 12},
      {{"for i := 1 to 3", "n := n + i", "next"}, 18},
      {{"for i := 1 to 3", "n := n * i", "next"}, 108},
      {{"if n < 200", "n := n + 1", "end"}, 109},
      {{"if n > 200", "n := n + 1", "end"}, 109},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text.front());
    EXPECT_EQ(FCompiler->ExecText(Lines(c.Text)), 0) << FCompiler->ErrorText();
    EXPECT_EQ(Int("n"), c.Expected);
  }
}

// Statements of built-in routine calls whose arguments are variables and
// literals run from their forms, the arguments read where they are held:
// the same values, errors with module and line, and variables as the
// reader gives, with and without strict typing, for empty texts, texts
// beyond the ASCII range, nulls, other types, overflows, targets of
// another type and arguments the forms do not take.
TEST_F(DecodedStatementsTest, RoutineCallsRunInPlaceAsTheReaderRunsThem) {
  const std::vector<std::string> head = {"dim a, b, c, n, i, j, w, u, r: Integer",
                                         "dim x, y: Real",
                                         "dim t: String",
                                         "dim v: Integer[9]",
                                         "procedure Len(s: String): Integer",
                                         "return Length(s) + Pos('b', s)",
                                         "endproc",
                                         "procedure Pad(s: String; k: Integer): String",
                                         "return LeftStr(s, k) + '|'",
                                         "endproc"};
  const std::vector<std::vector<std::string>> bodies = {
      {"for i := 1 to 130", "t := Str(i)", "n := n + Length(t) + Pos('9', t)", "next"},
      {"t := 'Grüße aus Köln'", "n := Length(t) + Pos('ö', t) + Asc(t)", "a := Scan('e', t) + Pos('', t) - Pos(t, '')",
       "t := RightStr(t, 4)"},
      {"t := ''", "n := Length(t) + Asc(t) + Pos(t, 'abc') + Scan(t, t)", "t := LeftStr(t, 3)", "b := Length(t)"},
      {"a := 123", "n := Length(a)", "b := 7", "t := Str(a)", "c := Pos(3, t)"},
      {"x := 2.5", "t := Str(x)", "y := Length(t)", "a := Length(t)"},
      {"t := 'abc'", "t := Str(t)", "n := 1"},
      {"i := 42", "a := Str(i)", "n := 2"},
      {"t := Length('abcd')", "n := 3"},
      {"a := 9223372036854775807", "b := a + Length('x')", "c := 9"},
      {"a := -9223372036854775807", "b := a - Length('xy')", "c := 9"},
      {"t := NULL", "n := Length(t)", "t := Str(t)", "a := Pos('a', t) + 1"},
      {"t := 'abcabc'", "t := NTimes(t, 2)", "n := Scan('bc', t)", "t := LTrim(t, 'a')", "t := RTrim(t, 'c')",
       "a := 3", "t := LeftStr(t, a)", "b := Length(NTimes(t, -1))"},
      {"t := 'x'", "n := Len(t) + Len('abc')", "for i := 1 to 5", "n := n + Len(Str(i))", "next", "t := Pad(t, 3)"},
      {"for i := 1 to 20", "t := Str(i)", "if Pos('1', t) > 0", "n := n + 1", "end", "next"},
      {"t := 'ab'", "for i := 1 to 5", "t := NTimes(t, 2)", "n := n + Length(t) - i", "next"},
      {"t := 'ab'", "for i := 1 to 30", "n := n + Length(t) + i * 2", "t := Str(n)", "next"},
  };
  const int64_t before = FSolver->RoutineStatementRuns;
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict typing" : "loose typing");
    FSolver->SetStrictTyping(strict);
    ExpectReaderOutcomes(head, bodies);
  }
  FSolver->SetStrictTyping(false);
  EXPECT_GT(FSolver->RoutineStatementRuns - before, 1000);
}

// The forms are found by position and made again when the code there
// changes.
TEST(DecodedStatementsTable, FormsFollowTheCodeAtTheirPosition) {
  TKdbDecodedStatements table;
  const TKdbCode sum = {char(ocByte), 3, char(ocPlus), char(ocByte), 4};
  const TKdbCode product = {char(ocByte), 3, char(ocMultiply), char(ocByte), 4};
  const TKdbCode text = {char(ocString)};
  TDecodedStatement* first = table.Statement(10, sum);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(table.Statement(10, sum), first);
  EXPECT_EQ(table.Statement(10, text), nullptr);
  TDecodedStatement* productForm = table.Statement(10, product);
  ASSERT_NE(productForm, nullptr);
  EXPECT_EQ(productForm->Form.Steps.back().Op, ocMultiply);
  const TKdbCode comparison = {char(ocByte), 3, char(ocLess), char(ocByte), 4};
  TDecodedCondition* condition = table.Condition(20, comparison);
  ASSERT_NE(condition, nullptr);
  EXPECT_EQ(condition->Operator, ocLess);
  EXPECT_EQ(table.Condition(20, sum), nullptr);
  // Bytes changed in place, in the same buffer: made again once the host
  // says so.
  TKdbCode code = sum;
  ASSERT_NE(table.Statement(50, code), nullptr);
  code[2] = char(ocMultiply);
  table.CodeChanged();
  TDecodedStatement* changed = table.Statement(50, code);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->Form.Steps.back().Op, ocMultiply);
  code[0] = char(ocString);
  table.CodeChanged();
  EXPECT_EQ(table.Statement(50, code), nullptr);
  table.Clear();
  EXPECT_NE(table.Statement(20, sum), nullptr);
  // A code without a form of its own is left to the reader alone where
  // the evaluator has no decoded form of it either.
  bool readerOnly = true;
  EXPECT_NE(table.Statement(30, sum, &readerOnly), nullptr);
  EXPECT_FALSE(readerOnly);
  EXPECT_EQ(table.Statement(40, text, &readerOnly), nullptr);
  EXPECT_TRUE(readerOnly);
  EXPECT_EQ(table.Statement(40, text, &readerOnly), nullptr);
  EXPECT_TRUE(readerOnly);
}

}  // namespace
