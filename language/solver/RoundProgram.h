// The quick rounds of a loop (TKdbCoreSolver::RunDecodedRounds) laid out
// once more for one run as operations over registers: each variable the
// round reads or assigns is loaded into a register once, its type checked
// once, and written back when the rounds stop, so that a round runs its
// operations without looking at the variables' values again.
#pragma once

#include <cstdint>

#include "engine/KdbLocalSession.h"
#include "language/solver/DecodedLoopBody.h"

struct TKdbVariant;

// The most steps of a round that runs quick.
constexpr int32_t MaxQuickRoundSteps = 16;

// How a quick statement computes its number: one step "From op Literal"
// (Code the operator's place, 0 to 2), or fused steps on Integers or on
// Reals over Binding.
enum TQuickForm : uint8_t { QuickOneStep, QuickIntegerSteps, QuickRealSteps };

// A statement of a loop's round around its test whose variable is the one
// it stores into (or that stores none), or of fused steps.
struct TQuickStatement {
  const TKdbVariant* From;
  TKdbVariant* Target;
  int64_t Literal;
  uint8_t Code;
  TQuickForm Form;
  int32_t At;  // its step
  const TFusedStep* Steps;
  const TFusedStep* StepsEnd;
  const TDecodedBinding* Binding;
};

// The round's test: an Integer variable against a literal, the loop left
// where the comparison's answer (1 <, 2 =, 3 >) holds (bit answer of
// Holding) as LeaveWhen says.
struct TQuickLoopTest {
  const TKdbVariant* Tested;
  int64_t Bound;
  uint8_t Holding;
  bool LeaveWhen;
  int32_t At;     // its step
  int32_t Count;  // the steps of the round: behind the loop
};

// What the rounds of a loop's statements carry from one to the next.
struct TQuickLoopState {
  bool Holds;
  bool Pending;   // Last or Other holds the last statement's value
  bool Compared;  // a test ran
  bool Asked;     // the host was just asked: the first round runs
  int64_t Last;
  int64_t Rounds;
  TDecodedNumber Other;
};

// Counts a round and says whether it runs without the host asked first;
// a round the host was just asked for is counted already.
[[gnu::always_inline]] inline bool QuickRoundMayRun(bool& Asked, int64_t& Rounds, const TKdbLocalSession* Session, const uint8_t* Stop,
                             const uint8_t* Debug) {
  if (Asked) {
    Asked = false;
    return true;
  }
  ++Rounds;
  return Session != nullptr && !Session->StopCheckNeeded() && (*Stop | *Debug) == 0;
}

// Where RunRoundProgram makes no program of the round (an array element,
// a routine, a variable read as both types, too many registers): the
// caller runs the rounds its own way.
constexpr int32_t NoRoundProgram = -4;

// Runs the rounds of Statements (the first Before of them ahead of the
// test) from their program as RunQuickRounds runs them: the statement's
// step where one cannot run (nothing of it done), Test.Count behind the
// loop, -3 before a round where the host must be asked; NoRoundProgram,
// nothing done, where it makes none.
int32_t RunRoundProgram(const TQuickStatement* Statements, int32_t Before, int32_t Total, const TQuickLoopTest& Test,
                        const TKdbLocalSession* Session, const uint8_t* Stop, const uint8_t* Debug,
                        TQuickLoopState& State);
