// The KestrelPL evaluator against Lua 5.4 on the same programs, side by
// side in one run; each pair must reach the same answer.
//   KestrelPL         NLoop(k, 999999, s := s + k * 3 Mod 7)
//   Lua               local s = 0  for k = 0, 999999 do s = s + k * 3 % 7 end
//   KestrelPLRoutine  NLoop(k, 999999, s := s + BitXor(k, 5) Mod 7)
//   LuaLibrary        the same with a C function bxor read through the Lua
//                     API (luaL_checkinteger), as the built-in routine reads
//                     its arguments through the routine API
//   <>Real            NLoop(k, 999999, x := x * 1.000001 + 0.5)
//   <>String          1,000 times t := t + 'ab', then Length(t)
//   <>Function        NLoop(k, 999999, s := s + F(k)) with F(x) = x * 2 + 1,
//                     a module program run by "do" (below): the host marks F's
//                     body "return x * 2 + 1" as one number expression, so
//                     that the evaluator may run it over the argument itself
//   <>Array           a[k] := k for k = 0 to 99,999, then the sum of a[k]
// Programs of the module compiler, run by its interpreter (each sets its
// variables first, so that every run starts afresh):
//   KestrelPLFunction the Function pair above
//   <>Count           for i := 1 to 10000000, n := n + 1
//   <>Arithmetic      the same loop with n := n + i * 3 Mod 7 and
//                     x := x * 0.999999 + 0.5
//   <>Calls           s := Add(s, i) a million times, Add(a; b) = a + b
//   <>Fib             Fib(27) by recursion; a round is one call
//   <>Text            a million rounds of t := Str(i) and
//                     n := n + Length(t) + Pos('9', t)
// Beside them, for information: the condition Amount Mod 7 = 3 evaluated on
// each of 100,000 records through a cursor's filter (CursorFilter), against
// the same cursor's walk over the records without a condition (CursorWalk);
// their difference is the evaluator's share of a filtered scan.
// The KestrelPL texts are compiled once by the session's core coder and the
// codes evaluated again and again by its core solver.  A counting allocator
// counts the allocations of each evaluation.  The counter ns_per_round is
// the time of one loop round; the summary prints KestrelPL / Lua for each
// program from the medians of the repetitions.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <unistd.h>
#include <cstdio>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "bench/support/BenchTable.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbServices.h"
#include "foundation/LineList.h"
#include "foundation/SessionList.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/core/KdbLanguageCore.h"
#include "language/values/KdbArrayVariable.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"

namespace {

std::atomic<int64_t> GAllocations{0};

constexpr int64_t Bound = 999999;
constexpr int64_t StringRounds = 1000;
constexpr int64_t ArrayBound = 99999;

// The answers both sides must reach, computed here.
// The sum of k * 3 Mod 7 for k = From to To.
int64_t MulModSum(int64_t From, int64_t To) {
  int64_t s = 0;
  for (int64_t k = From; k <= To; ++k) s += k * 3 % 7;
  return s;
}
// x := x * Factor + 0.5, Rounds times from 0.
double RealSeries(double Factor, int64_t Rounds) {
  double x = 0;
  for (int64_t k = 0; k < Rounds; ++k) x = x * Factor + 0.5;
  return x;
}
int64_t ArithmeticSum() { return MulModSum(0, Bound); }

int64_t RoutineSum() {
  int64_t s = 0;
  for (int64_t k = 0; k <= Bound; ++k) s += (k ^ 5) % 7;
  return s;
}

double RealResult() { return RealSeries(1.000001, Bound + 1); }

int64_t FunctionSum() {
  int64_t s = 0;
  for (int64_t k = 0; k <= Bound; ++k) s += k * 2 + 1;
  return s;
}

int64_t ArraySum() { return ArrayBound * (ArrayBound + 1) / 2; }

// One KestrelPL program: its variables declared in a module, its texts
// compiled in order and run in order on each round; the answer is the value
// of one variable afterwards.
class TKestrelProgram {
public:
  TKestrelProgram() {
    RegisterKdbLanguageCore();
    FServices = std::make_unique<TKdbServices>(1);
    FVars = dynamic_cast<TKdbVariables*>(&FServices->Variables());
    FServices->CreateCoderAndSolver();
    FSolver = dynamic_cast<TKdbCoreSolver*>(FServices->Solver());
    FCoder = dynamic_cast<TKdbCoreCoder*>(FServices->Coder());
    if (!FVars || !FSolver || !FCoder) throw std::runtime_error("not the core language");
    FSolver->RunFlag = true;
    // Program names are found in the module that declares them.
    int32_t error = 0;
    FVars->BeginModule(FVars->AddModule("Bench", "Bench.mod", "", "", 0, error));
  }
  ~TKestrelProgram() {
    FServices.reset();
    ResetKdbLanguageCore();
  }
  TKdbVariables& Vars() { return *FVars; }
  TKdbCoreSolver& Solver() { return *FSolver; }

  int32_t Declare(const char* Name, uint16_t Type) {
    const int32_t number = FVars->DeclareVariable(Name, false, Type);
    if (number <= 0) throw std::runtime_error("declaration failed");
    return number;
  }
  TKdbCode Compile(const char16_t* Text) {
    TKdbByteSet tables{};
    TKdbCode code;
    if (FCoder->CompileCondition(0, 0, Text, tables, code) != 0)
      throw std::runtime_error(FServices->GetErrorMessage());
    return code;
  }
  void Add(const char16_t* Text) { FCodes.push_back(Compile(Text)); }
  void SetInitial(int32_t Variable, TKdbVariant Value) {
    FInitial.push_back(Variable);
    FInitialValues.push_back(std::move(Value));
  }
  // Sets the initial values, runs the codes and answers the variable.
  const TKdbVariant& Run(int32_t Answer) {
    for (size_t i = 0; i < FInitial.size(); ++i) FVars->SetVariable(FInitial[i], FInitialValues[i]);
    for (const TKdbCode& code : FCodes) {
      uint16_t level = 0;
      if (FSolver->EvaluateCode(level, code, FResult) != 0) throw std::runtime_error("evaluation failed");
    }
    FVars->GetVariable(Answer)->GetValue(FAnswer);
    return FAnswer;
  }

private:
  std::unique_ptr<TKdbServices> FServices;
  TKdbVariables* FVars = nullptr;
  TKdbCoreSolver* FSolver = nullptr;  // the services'
  TKdbCoreCoder* FCoder = nullptr;    // the services'
  std::vector<TKdbCode> FCodes;
  std::vector<int32_t> FInitial;
  std::vector<TKdbVariant> FInitialValues;
  TKdbVariant FResult;
  TKdbVariant FAnswer;
};

TKdbVariant IntValue(int64_t N) {
  TKdbVariant v;
  KdbVarSetInt(v, false, N);
  return v;
}

TKdbVariant RealValue(double X) {
  TKdbVariant v;
  KdbVarSetReal(v, false, X);
  return v;
}

TKdbVariant TextValue(std::u16string Text) {
  TKdbVariant v;
  KdbVarSetString(v, std::move(Text), false);
  return v;
}

bool SameAnswer(const TKdbVariant& Value, int64_t Expected) {
  return Value.VType == KdbVtInteger && Value.VInteger == Expected;
}
bool SameAnswer(const TKdbVariant& Value, double Expected) {
  return Value.VType == KdbVtReal && Value.VReal == Expected;
}

void SetRoundCounter(benchmark::State& State, int64_t Rounds) {
  State.counters["ns_per_round"] = benchmark::Counter(
      double(Rounds), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Run once per iteration, its allocations counted: the counters
// allocations_per_evaluation (a run), allocations_per_round and
// ns_per_round.
template <class TRun>
void MeasureRuns(benchmark::State& State, int64_t Rounds, TRun&& Run) {
  int64_t allocations = 0;
  int64_t runs = 0;
  for (auto _ : State) {
    const int64_t before = GAllocations.load();
    benchmark::DoNotOptimize(Run());
    allocations += GAllocations.load() - before;
    ++runs;
  }
  const double perRun = runs ? double(allocations) / double(runs) : 0;
  State.counters["allocations_per_evaluation"] = perRun;
  State.counters["allocations_per_round"] = perRun / double(Rounds);
  SetRoundCounter(State, Rounds);
}

template <class TExpected>
void RunKestrel(benchmark::State& State, TKestrelProgram& Program, int32_t Answer, TExpected Expected,
                int64_t Rounds) {
  if (!SameAnswer(Program.Run(Answer), Expected)) {
    State.SkipWithError("KestrelPL gave another answer");
    return;
  }
  MeasureRuns(State, Rounds, [&] { return &Program.Run(Answer); });
}

// The loop NLoop(k, 999999, Body) over s (Integer) or x (Real).
void RunKestrelLoop(benchmark::State& State, const char16_t* Text, int64_t Expected) {
  TKestrelProgram program;
  program.Declare("k", KdbVtInteger);
  const int32_t s = program.Declare("s", KdbVtInteger);
  program.SetInitial(s, IntValue(0));
  program.Add(Text);
  RunKestrel(State, program, s, Expected, Bound + 1);
}

// The Lua library function of the routine loop, written as Lua's own
// libraries are.
int LuaBitXor(lua_State* Lua) {
  lua_pushinteger(Lua, luaL_checkinteger(Lua, 1) ^ luaL_checkinteger(Lua, 2));
  return 1;
}

// The chunk gets Argument as its one argument (...).
template <class TExpected>
void RunLua(benchmark::State& State, const char* Chunk, TExpected Expected, int64_t Rounds, double Argument = 0) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  lua_register(lua, "bxor", LuaBitXor);
  if (luaL_loadstring(lua, Chunk) != LUA_OK) State.SkipWithError("Lua did not compile the program");
  const int function = luaL_ref(lua, LUA_REGISTRYINDEX);
  for (auto _ : State) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
    lua_pushnumber(lua, Argument);
    lua_call(lua, 1, 1);
    bool same = false;
    if constexpr (std::is_same_v<TExpected, double>)
      same = lua_isnumber(lua, -1) && !lua_isinteger(lua, -1) && lua_tonumber(lua, -1) == Expected;
    else
      same = lua_isinteger(lua, -1) && lua_tointeger(lua, -1) == Expected;
    lua_pop(lua, 1);
    if (!same) State.SkipWithError("Lua gave another answer");
  }
  SetRoundCounter(State, Rounds);
  lua_close(lua);
}

void KestrelPL(benchmark::State& State) {
  RunKestrelLoop(State, u"NLoop(k, 999999, s := s + k * 3 Mod 7)", ArithmeticSum());
}
void Lua(benchmark::State& State) {
  RunLua(State, "local s = 0 for k = 0, 999999 do s = s + k * 3 % 7 end return s", ArithmeticSum(), Bound + 1);
}

void KestrelPLRoutine(benchmark::State& State) {
  RunKestrelLoop(State, u"NLoop(k, 999999, s := s + BitXor(k, 5) Mod 7)", RoutineSum());
}
void LuaLibrary(benchmark::State& State) {
  RunLua(State, "local s = 0 for k = 0, 999999 do s = s + bxor(k, 5) % 7 end return s", RoutineSum(),
         Bound + 1);
}

void KestrelPLReal(benchmark::State& State) {
  TKestrelProgram program;
  program.Declare("k", KdbVtInteger);
  const int32_t x = program.Declare("x", KdbVtReal);
  program.SetInitial(x, RealValue(0));
  program.Add(u"NLoop(k, 999999, x := x * 1.000001 + 0.5)");
  RunKestrel(State, program, x, RealResult(), Bound + 1);
}
void LuaReal(benchmark::State& State) {
  RunLua(State, "local x = 0.0 for k = 0, 999999 do x = x * 1.000001 + 0.5 end return x", RealResult(),
         Bound + 1);
}

void KestrelPLString(benchmark::State& State) {
  TKestrelProgram program;
  program.Declare("k", KdbVtInteger);
  const int32_t t = program.Declare("t", KdbVtString);
  const int32_t n = program.Declare("n", KdbVtInteger);
  program.SetInitial(t, TextValue(u""));
  program.Add(u"NLoop(k, 999, t := t + 'ab')");
  program.Add(u"n := Length(t)");
  RunKestrel(State, program, n, int64_t{2 * StringRounds}, StringRounds);
}
void LuaString(benchmark::State& State) {
  RunLua(State, "local t = '' for k = 0, 999 do t = t .. 'ab' end return #t", int64_t{2 * StringRounds},
         StringRounds);
}

void LuaFunction(benchmark::State& State) {
  RunLua(State,
         "local function f(x) return x * 2 + 1 end "
         "local s = 0 for k = 0, 999999 do s = s + f(k) end return s",
         FunctionSum(), Bound + 1);
}

void KestrelPLArray(benchmark::State& State) {
  TKestrelProgram program;
  TKdbArrayBounds bounds{};
  bounds[0] = ArrayBound;
  TKdbArrayDescriptor descriptor;
  if (MakeArrayDescriptor(KdbVtInteger, 1, bounds, descriptor) != 0 ||
      program.Vars().DeclareArrayVariable("a", false, descriptor, KdbVtInteger) <= 0)
    throw std::runtime_error("array not declared");
  program.Declare("k", KdbVtInteger);
  const int32_t s = program.Declare("s", KdbVtInteger);
  program.SetInitial(s, IntValue(0));
  program.Add(u"NLoop(k, 99999, a[k] := k)");
  program.Add(u"NLoop(k, 99999, s := s + a[k])");
  RunKestrel(State, program, s, ArraySum(), 2 * (ArrayBound + 1));
}
void LuaArray(benchmark::State& State) {
  RunLua(State,
         "local a = {} for k = 0, 99999 do a[k + 1] = k end "
         "local s = 0 for k = 0, 99999 do s = s + a[k + 1] end return s",
         ArraySum(), 2 * (ArrayBound + 1));
}

// ---------------------------------------------------------------------------
// A local session of the session list on the real language core, over a
// folder database in a scratch folder.

void CheckResult(TKdbResult Result, const char* What) {
  if (Result < 0) throw std::runtime_error(std::string(What) + " failed: " + std::to_string(Result));
}

// The scratch folder Prefix<pid>, emptied; the language core registered.
std::filesystem::path ScratchFolder(const char* Prefix) {
  RegisterKdbLanguageCore();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / (Prefix + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  return dir;
}

// Opens the database in Dir, made there first when Create is set.
TKdbLocalSession& OpenBenchSession(const std::filesystem::path& Dir, bool Create) {
  auto made = std::make_unique<TKdbLocalSession>();
  TKdbLocalSession& session = *made;
  std::unique_ptr<TKdbSession> owned = std::move(made);
  const int32_t number = SessionList().Add(owned);
  if (number <= 0 || session.Open(int16_t(number)) < 0) throw std::runtime_error("no session");
  if (Create) CheckResult(session.CreateDatabase(KdbFolderDatabase, Dir.string(), u"", 0, false), "create database");
  session.SetLocation(Dir.string());
  CheckResult(session.OpenDatabase(), "open database");
  return session;
}

void CloseBenchSession(TKdbLocalSession& Session, const std::filesystem::path& Dir) {
  Session.CloseDatabase();
  ResetSessionList();
  ResetKdbLanguageCore();
  std::error_code ignored;
  std::filesystem::remove_all(Dir, ignored);
}

// ---------------------------------------------------------------------------
// A filtered scan: table T (Nr LongInt, Amount LongInt) of ScanRecords
// records in a scratch folder, opened by a local session on the real
// language core, and a cursor on it.

constexpr int32_t ScanRecords = 100000;

int64_t ScanHits() {
  int64_t hits = 0;
  for (int32_t k = 0; k < ScanRecords; ++k) hits += k % 7 == 3;
  return hits;
}

class TScanTable {
public:
  TScanTable() : FDir(ScratchFolder("kdb_solver_bench_")) {
    std::filesystem::create_directories(FDir);
    Create();
    FSession = &OpenBenchSession(FDir, false);
    const int32_t handle = FSession->OpenTable("T", u"", KdbOpenEverything, false, false, false);
    if (handle != 1) throw std::runtime_error("open table T");
    FCursorHandle = OpenCursor(*FSession, int16_t(handle), "Bench");
    FCursor = FCursorHandle > 0 ? GetCursor(FCursorHandle) : nullptr;
    if (FCursor == nullptr) throw std::runtime_error("open cursor");
    FRecord.assign(size_t(FCursor->GetRecordSize()), 0);
  }
  ~TScanTable() {
    if (FCursorHandle > 0) CloseCursor(FCursorHandle);
    CloseBenchSession(*FSession, FDir);
  }

  // Every record read in record order; the count.
  int64_t Walk() {
    int64_t count = 0;
    for (TKdbResult moved = FCursor->MoveFirst(); moved >= 0; moved = FCursor->MoveNext()) {
      Check(FCursor->GetRecord(FRecord), "get record");
      ++count;
    }
    return count;
  }
  // The records that meet Code marked afresh; the count of marks.
  int64_t Filter(const TKdbCode& Code) {
    FCursor->Marks().Clear();
    Check(FCursor->MarkRecordsInto(Code, 1, {}), "mark records");
    return FCursor->Marks().Count();
  }
  TKdbCode Compile(const std::u16string& Text) {
    TKdbCode code;
    Check(FCursor->CompileCondition(code, Text, FSession->GetOpenRelationSet()), "compile condition");
    return code;
  }

private:
  static void Check(TKdbResult Result, const char* What) { CheckResult(Result, What); }
  // The table written through the stored table itself, in one go.
  void Create() {
    TKdbServices services{1};
    TcvOSFileSystem files;
    services.SetConnectionId(1);
    services.SetDatabaseFileSystem(&files);
    services.SetPathFileSystem(&files);
    services.SetDirFileSystem(std::make_unique<TcvOSFileSystem>());
    services.CreateCoderAndSolver();
    TBenchSession session;
    {
      TKdbTable table(services);
      table.SetTableNo(1);
      table.SetSession(&session);
      InstallSessionCallbacks(table, session);
      table.SetFileName(AnsiToWide((FDir / "T.dat").string()));
      table.DataFile().SetLevel(5);
      table.DataFile().SetCapacity(ScanRecords + 1000);
      Check(table.DataFile().AddColumn("Nr", ctLongInt, 0, 0, "", u""), "add column");
      Check(table.DataFile().AddColumn("Amount", ctLongInt, 0, 0, "", u""), "add column");
      table.InitName();
      TKdbNamedDefs keys;
      TKdbNamedDefs foreignKeys;
      Check(table.CreateTableFiles(&keys, &foreignKeys), "create table");
    }
    TKdbTable table(services);
    table.SetTableNo(1);
    table.SetSession(&session);
    InstallSessionCallbacks(table, session);
    table.SetFileName(AnsiToWide((FDir / "T.dat").string()));
    Check(table.OpenTable(KdbOpenEverything, false), "open table");
    std::vector<uint8_t> record(size_t(table.GetRecordSize()), 0);
    TKdbBlobDataList items(size_t(table.GetColumnCount()));
    services.SetTransactionState(2);
    for (int32_t k = 0; k < ScanRecords; ++k) {
      table.SetLongInt(record, 1, k + 1, false);
      table.SetLongInt(record, 2, k, false);
      if (table.AppendRecord(record, items) <= 0) throw std::runtime_error("append failed");
    }
    services.SetTransactionState(0);
    Check(table.Commit(), "commit");
    table.EndWrite();
    table.Close();
    services.FreeCoderAndSolver();
  }

  std::filesystem::path FDir;
  TKdbLocalSession* FSession = nullptr;  // the session list's
  int32_t FCursorHandle = 0;
  TKdbCursor* FCursor = nullptr;
  std::vector<uint8_t> FRecord;
};

void CursorWalk(benchmark::State& State) {
  TScanTable table;
  if (table.Walk() != ScanRecords) State.SkipWithError("the walk missed records");
  for (auto _ : State) benchmark::DoNotOptimize(table.Walk());
  State.counters["ns_per_record"] = benchmark::Counter(
      double(ScanRecords), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CursorFilter(benchmark::State& State) {
  TScanTable table;
  const TKdbCode code = table.Compile(u"Amount Mod 7 = 3");
  if (table.Filter(code) != ScanHits()) State.SkipWithError("the filter marked other records");
  for (auto _ : State) benchmark::DoNotOptimize(table.Filter(code));
  State.counters["ns_per_record"] = benchmark::Counter(
      double(ScanRecords), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------------------
// Programs of the module compiler run by its interpreter, in a session
// over an empty folder database.

constexpr int64_t LoopRounds = 10000000;
constexpr int64_t CallRounds = 1000000;
constexpr int64_t TextRounds = 1000000;
constexpr int64_t FibArgument = 27;

int64_t ArithmeticLoopSum() { return MulModSum(1, LoopRounds); }
double ArithmeticLoopReal() { return RealSeries(0.999999, LoopRounds); }
int64_t CallSum() { return CallRounds * (CallRounds + 1) / 2; }
int64_t Fib(int64_t N) { return N < 2 ? N : Fib(N - 1) + Fib(N - 2); }
// The calls Fib(N) makes, itself included.
int64_t FibCalls(int64_t N) { return N < 2 ? 1 : 1 + FibCalls(N - 1) + FibCalls(N - 2); }
int64_t TextSum() {
  int64_t n = 0;
  for (int64_t i = 1; i <= TextRounds; ++i) {
    const std::string t = std::to_string(i);
    const size_t nine = t.find('9');
    n += int64_t(t.size()) + (nine == std::string::npos ? 0 : int64_t(nine) + 1);
  }
  return n;
}

class TKestrelModule {
public:
  explicit TKestrelModule(const std::vector<std::string>& Source)
      : FDir(ScratchFolder("kdb_module_bench_")), FSession(OpenBenchSession(FDir, true)) {
    FSolver = dynamic_cast<TKdbCoreSolver*>(FSession.GetSolver());
    FVars = dynamic_cast<TKdbVariables*>(&FSession.Services().Variables());
    if (!FSolver || !FVars) throw std::runtime_error("not the core language");
    FSolver->SetStrictTyping(false);
    FSolver->SetReportErrors(false);
    FCompiler = std::make_unique<TKdbCompiler>(FSession.GetSessionNo());
    TLineList lines;
    TLineListBuilder builder(lines);
    for (const std::string& line : Source) builder.Add(line, LineHardBreak);
    if (FCompiler->CompileDirect(lines, "bench.mod", false, {}, "") != 0)
      throw std::runtime_error("compile: " + FCompiler->ErrorText() + " in line " +
                               std::to_string(FCompiler->FirstError().Line));
  }
  ~TKestrelModule() {
    FCompiler.reset();
    CloseBenchSession(FSession, FDir);
  }
  // Runs the program from its start; the value of the variable Name after.
  const TKdbVariant& Run(const char* Name) {
    FSolver->RunFlag = true;
    if (FCompiler->RunByteCode(0, 1, FResult, TKdbByteSet{}) != 0)
      throw std::runtime_error("run: " + FCompiler->ErrorText());
    return Value(Name);
  }
  const TKdbVariant& Value(const char* Name) {
    const int32_t number = FVars->FindVariable(Name);
    TKdbVariable* variable = number > 0 ? FVars->GetVariableAt(number) : nullptr;
    if (variable == nullptr) throw std::runtime_error(std::string("no variable ") + Name);
    variable->GetValue(FAnswer);
    return FAnswer;
  }

private:
  std::filesystem::path FDir;
  TKdbLocalSession& FSession;  // the session list's
  TKdbCoreSolver* FSolver = nullptr;
  TKdbVariables* FVars = nullptr;
  std::unique_ptr<TKdbCompiler> FCompiler;
  TKdbVariant FResult;
  TKdbVariant FAnswer;
};

// Runs Source; its answer is the variable Name, and the Real variable
// RealName, when given, must hold RealExpected too.
void RunModule(benchmark::State& State, const std::vector<std::string>& Source, const char* Name, int64_t Expected,
               int64_t Rounds, const char* RealName = nullptr, double RealExpected = 0) {
  try {
    TKestrelModule program(Source);
    const auto same = [&] {
      return SameAnswer(program.Run(Name), Expected) &&
             (RealName == nullptr || SameAnswer(program.Value(RealName), RealExpected));
    };
    if (!same()) {
      State.SkipWithError("KestrelPL gave another answer");
      return;
    }
    MeasureRuns(State, Rounds, [&] { return &program.Run(Name); });
  } catch (const std::exception& E) {
    State.SkipWithError(E.what());
  }
}

void KestrelPLCount(benchmark::State& State) {
  RunModule(State, {"dim i, n: Integer", "n := 0", "for i := 1 to 10000000", "n := n + 1", "next"}, "n", LoopRounds,
            LoopRounds);
}
void LuaCount(benchmark::State& State) {
  RunLua(State, "local n = 0 for i = 1, 10000000 do n = n + 1 end return n", LoopRounds, LoopRounds);
}

void KestrelPLArithmetic(benchmark::State& State) {
  RunModule(State,
            {"dim i, n: Integer", "dim x: Real", "n := 0", "x := 0.0", "for i := 1 to 10000000",
             "n := n + i * 3 Mod 7", "x := x * 0.999999 + 0.5", "next"},
            "n", ArithmeticLoopSum(), LoopRounds, "x", ArithmeticLoopReal());
}
void LuaArithmetic(benchmark::State& State) {
  // The chunk gets the Real's answer and answers -1 when it misses it.
  RunLua(State,
         "local n, x = 0, 0.0 for i = 1, 10000000 do n = n + i * 3 % 7 x = x * 0.999999 + 0.5 end "
         "if x ~= (...) then return -1 end return n",
         ArithmeticLoopSum(), LoopRounds, ArithmeticLoopReal());
}

void KestrelPLCalls(benchmark::State& State) {
  RunModule(State,
            {"dim i, s: Integer", "procedure Add(a: Integer; b: Integer): Integer", "return a + b", "endproc",
             "s := 0", "for i := 1 to 1000000", "s := Add(s, i)", "next"},
            "s", CallSum(), CallRounds);
}
void LuaCalls(benchmark::State& State) {
  RunLua(State,
         "local function add(a, b) return a + b end "
         "local s = 0 for i = 1, 1000000 do s = add(s, i) end return s",
         CallSum(), CallRounds);
}

void KestrelPLFunction(benchmark::State& State) {
  RunModule(State,
            {"dim k, s: Integer", "procedure F(x: Integer): Integer", "return x * 2 + 1", "endproc", "s := 0",
             "do NLoop(k, 999999, s := s + F(k))"},
            "s", FunctionSum(), Bound + 1);
}

void KestrelPLFib(benchmark::State& State) {
  RunModule(State,
            {"dim f: Integer", "procedure Fib(n: Integer): Integer", "if n < 2", "return n", "end",
             "return Fib(n - 1) + Fib(n - 2)", "endproc", "f := Fib(27)"},
            "f", Fib(FibArgument), FibCalls(FibArgument));
}
void LuaFib(benchmark::State& State) {
  RunLua(State,
         "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(27)",
         Fib(FibArgument), FibCalls(FibArgument));
}

void KestrelPLText(benchmark::State& State) {
  RunModule(State,
            {"dim i, n: Integer", "dim t: String", "n := 0", "for i := 1 to 1000000", "t := Str(i)",
             "n := n + Length(t) + Pos('9', t)", "next"},
            "n", TextSum(), TextRounds);
}
void LuaText(benchmark::State& State) {
  RunLua(State,
         "local n = 0 for i = 1, 1000000 do local t = tostring(i) "
         "n = n + #t + (string.find(t, '9', 1, true) or 0) end return n",
         TextSum(), TextRounds);
}

BENCHMARK(KestrelPL)->Unit(benchmark::kMillisecond);
BENCHMARK(Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(KestrelPLRoutine)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(KestrelPLReal)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaReal)->Unit(benchmark::kMillisecond);
BENCHMARK(KestrelPLString)->Unit(benchmark::kMicrosecond);
BENCHMARK(LuaString)->Unit(benchmark::kMicrosecond);
BENCHMARK(KestrelPLFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(KestrelPLArray)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaArray)->Unit(benchmark::kMillisecond);
BENCHMARK(KestrelPLCount)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaCount)->Unit(benchmark::kMillisecond);
BENCHMARK(KestrelPLArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(KestrelPLCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(KestrelPLFib)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaFib)->Unit(benchmark::kMillisecond);
BENCHMARK(KestrelPLText)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaText)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorFilter)->Unit(benchmark::kMillisecond);

// Collects ns_per_round of every run and prints KestrelPL / Lua per
// program after the table.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& run : Runs) {
      if (run.error_occurred) continue;
      // Repetitions report their median as an aggregate of its own.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      auto counter = run.counters.find("ns_per_round");
      if (counter == run.counters.end()) counter = run.counters.find("ns_per_record");
      if (counter == run.counters.end()) continue;
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate || FNs.find(name) == FNs.end()) FNs[name] = counter->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::pair<const char*, const char*> pairs[] = {
        {"KestrelPL", "Lua"},           {"KestrelPLRoutine", "LuaLibrary"}, {"KestrelPLReal", "LuaReal"},
        {"KestrelPLString", "LuaString"}, {"KestrelPLFunction", "LuaFunction"}, {"KestrelPLArray", "LuaArray"},
        {"KestrelPLCount", "LuaCount"},   {"KestrelPLArithmetic", "LuaArithmetic"},
        {"KestrelPLCalls", "LuaCalls"},   {"KestrelPLFib", "LuaFib"},
        {"KestrelPLText", "LuaText"}};
    std::printf("\n%-20s %14s %14s %8s\n", "program", "KestrelPL ns", "Lua ns", "ratio");
    for (const auto& [ours, theirs] : pairs) {
      const auto a = FNs.find(ours);
      const auto b = FNs.find(theirs);
      if (a == FNs.end() || b == FNs.end() || b->second <= 0) continue;
      // The counter holds seconds per round.
      std::printf("%-20s %14.2f %14.2f %8.2f\n", ours, a->second * 1e9, b->second * 1e9, a->second / b->second);
    }
    const auto walk = FNs.find("CursorWalk");
    const auto filter = FNs.find("CursorFilter");
    if (walk != FNs.end() && filter != FNs.end())
      std::printf("\nns per record: cursor walk %.2f, filtered scan %.2f, the condition's share %.2f\n",
                  walk->second * 1e9, filter->second * 1e9, (filter->second - walk->second) * 1e9);
  }

private:
  std::map<std::string, double> FNs;
};

}  // namespace

// The counting allocator: every allocation of the process is counted.  The
// replaced operators pair malloc with free, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t Size) {
  GAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(Size ? Size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, size_t) noexcept { std::free(P); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
