// The KestrelPL evaluator against Lua 5.4 on the same loops, side by side in
// one run.  Arithmetic:
//   KestrelPL  NLoop(k, 999999, s := s + k * 3 Mod 7)
//   Lua        local s = 0  for k = 0, 999999 do s = s + k * 3 % 7 end
// A library routine of two arguments in the loop (the built-in routine
// reads them through the routine API, the Lua C function through the Lua
// API with luaL_checkinteger):
//   KestrelPL  NLoop(k, 999999, s := s + BitXor(k, 5) Mod 7)
//   Lua        local s = 0  for k = 0, 999999 do s = s + bxor(k, 5) % 7 end
// The KestrelPL text is compiled once by the session's core coder and the
// code evaluated again and again by its core solver.  Both sides must reach
// the same sum.  A counting allocator counts the allocations of each
// evaluation (the loop holds no texts, so the evaluator should make none).
// The counters per iteration give the time of one evaluation (one million
// rounds); the ratio is KestrelPL / Lua.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "foundation/KdbServices.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/core/KdbLanguageCore.h"
#include "language/values/KdbVars.h"

namespace {

std::atomic<int64_t> GAllocations{0};

constexpr int64_t Bound = 999999;

int64_t ArithmeticSum() {
  int64_t s = 0;
  for (int64_t k = 0; k <= Bound; ++k) s += k * 3 % 7;
  return s;
}

int64_t RoutineSum() {
  int64_t s = 0;
  for (int64_t k = 0; k <= Bound; ++k) s += (k ^ 5) % 7;
  return s;
}

constexpr const char16_t* ArithmeticLoop = u"NLoop(k, 999999, s := s + k * 3 Mod 7)";
constexpr const char16_t* RoutineLoop = u"NLoop(k, 999999, s := s + BitXor(k, 5) Mod 7)";

class TKestrelLoop {
public:
  explicit TKestrelLoop(const char16_t* Text) {
    RegisterKdbLanguageCore();
    FServices = std::make_unique<TKdbServices>(1);
    FVars = dynamic_cast<TKdbVariables*>(&FServices->Variables());
    FServices->CreateCoderAndSolver();
    FSolver = dynamic_cast<TKdbCoreSolver*>(FServices->Solver());
    auto* coder = dynamic_cast<TKdbCoreCoder*>(FServices->Coder());
    if (!FVars || !FSolver || !coder) throw std::runtime_error("not the core language");
    FSolver->RunFlag = true;
    // Program names are found in the module that declares them.
    int32_t error = 0;
    FVars->BeginModule(FVars->AddModule("Bench", "Bench.mod", "", "", 0, error));
    FVars->DeclareVariable("k", false, KdbVtInteger);
    FS = FVars->DeclareVariable("s", false, KdbVtInteger);
    TKdbByteSet tables{};
    if (coder->CompileCondition(0, 0, Text, tables, FCode) != 0)
      throw std::runtime_error(FServices->GetErrorMessage());
  }
  ~TKestrelLoop() {
    FServices.reset();
    ResetKdbLanguageCore();
  }
  int64_t Run() {
    FVars->SetVariable(FS, FZero);
    uint16_t level = 0;
    if (FSolver->EvaluateCode(level, FCode, FResult) != 0) throw std::runtime_error("evaluation failed");
    TKdbVariant sum;
    FVars->GetVariable(FS)->GetValue(sum);
    return sum.VInteger;
  }

private:
  std::unique_ptr<TKdbServices> FServices;
  TKdbVariables* FVars = nullptr;
  TKdbCoreSolver* FSolver = nullptr;  // the services'
  int32_t FS = 0;
  TKdbCode FCode;
  TKdbVariant FResult;
  TKdbVariant FZero = [] {
    TKdbVariant zero;
    KdbVarSetInt(zero, false, 0);
    return zero;
  }();
};

void RunKestrel(benchmark::State& State, const char16_t* Text, int64_t Expected) {
  TKestrelLoop loop(Text);
  if (loop.Run() != Expected) State.SkipWithError("KestrelPL gave another sum");
  int64_t allocations = 0;
  int64_t runs = 0;
  for (auto _ : State) {
    const int64_t before = GAllocations.load();
    const int64_t sum = loop.Run();
    allocations += GAllocations.load() - before;
    ++runs;
    benchmark::DoNotOptimize(sum);
  }
  State.counters["allocations_per_evaluation"] = runs ? double(allocations) / double(runs) : 0;
  State.counters["ns_per_round"] =
      benchmark::Counter(double(Bound + 1), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

// The Lua library function of the routine loop, written as Lua's own
// libraries are.
int LuaBitXor(lua_State* Lua) {
  lua_pushinteger(Lua, luaL_checkinteger(Lua, 1) ^ luaL_checkinteger(Lua, 2));
  return 1;
}

void RunLua(benchmark::State& State, const char* Chunk, int64_t Expected) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  lua_register(lua, "bxor", LuaBitXor);
  if (luaL_loadstring(lua, Chunk) != LUA_OK) State.SkipWithError("Lua did not compile the loop");
  const int function = luaL_ref(lua, LUA_REGISTRYINDEX);
  for (auto _ : State) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
    lua_call(lua, 0, 1);
    const int64_t sum = lua_tointeger(lua, -1);
    lua_pop(lua, 1);
    if (sum != Expected) State.SkipWithError("Lua gave another sum");
    benchmark::DoNotOptimize(sum);
  }
  State.counters["ns_per_round"] =
      benchmark::Counter(double(Bound + 1), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
  lua_close(lua);
}

void KestrelPL(benchmark::State& State) { RunKestrel(State, ArithmeticLoop, ArithmeticSum()); }
void Lua(benchmark::State& State) {
  RunLua(State, "local s = 0 for k = 0, 999999 do s = s + k * 3 % 7 end return s", ArithmeticSum());
}
void KestrelPLRoutine(benchmark::State& State) { RunKestrel(State, RoutineLoop, RoutineSum()); }
void LuaLibrary(benchmark::State& State) {
  RunLua(State, "local s = 0 for k = 0, 999999 do s = s + bxor(k, 5) % 7 end return s", RoutineSum());
}

BENCHMARK(KestrelPL)->Unit(benchmark::kMillisecond);
BENCHMARK(Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(KestrelPLRoutine)->Unit(benchmark::kMillisecond);
BENCHMARK(LuaLibrary)->Unit(benchmark::kMillisecond);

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

BENCHMARK_MAIN();
