// A local session with the real coder and program variables, for the tests
// of the core coder: a folder database with tables made by the test, the
// language class "Exception" the session asks for, and a solver without an
// evaluator whose compile-time answers the test sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tests/support/SessionFixture.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/values/KdbVars.h"
#include "language/solver/tests/support/TestSolver.h"

// What a test's solver answers while the coder compiles: EvaluateAtCompileTime
// gives Answer (or Failure) and records the items; the stack has room until
// RoomLeft descents have been asked for.
class TTestCompileTime : public IKdbCompileTimeServices {
public:
  TKdbResult EvaluateAtCompileTime(int32_t ClassId, const TKdbCode& Code, TKdbVariant& Result) override;
  bool HasStackRoom() override { return RoomLeft-- > 0; }
  int32_t FindExternalCall(const std::string& Name) override;
  std::string GetExternalCallName(int32_t Number) override;
  // Handles 1, 2 ... in the order asked for; the classes asked for.
  int32_t NewAggregateObject(int32_t ClassId) override {
    AggregateClasses.push_back(ClassId);
    return int32_t(AggregateClasses.size());
  }

  bool IsStrictTyping() override { return StrictTyping; }
  // No directives.
  int32_t ReadCodeDirective(int32_t&, const TKdbCode&) override { return 0; }
  // As EvaluateAtCompileTime.
  TKdbResult EvaluateIndexExpression(int16_t, const TKdbCode& Code, TKdbVariant& Value) override {
    return EvaluateAtCompileTime(0, Code, Value);
  }

  bool StrictTyping = false;
  TKdbVariant Answer;
  TKdbResult Failure = 0;
  std::vector<TKdbCode> Items;
  int64_t RoomLeft = 1000000;
  std::vector<std::string> ExternalCalls;
  std::vector<int32_t> AggregateClasses;
};

class CoreCoderTest : public SessionTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // Registers the language class "Exception" and the language core the
  // session is opened with: by default the real coder over the test's
  // compile-time answers.
  virtual void RegisterLanguage();

  // Makes the table Name in the database with Columns and opens it; its
  // handle.
  int32_t AddTable(const std::string& Name, const std::vector<TTestNewColumn>& Columns);
  // Adds a module and begins it, so that names declared now are found.
  void BeginTestModule();
  // The table "Kunde" (Id, Name, Menge Integer) as table 1, then a module
  // begun.
  void AddKundeAndBeginModule();
  // The coder, variables and solver of the open session.
  TKdbCoreCoder& Coder() const;
  TKdbVariables& Vars() const;
  TTestSolver& Solver() const;
  // Compiles Text (UTF-8) for table 1 against the session's open tables;
  // the code as hex ("44 07 9A"), or "E<result>" on failure.
  std::string CompileHex(const std::string& Text, int16_t Table = 1);
  // A code of Levels lists, each holding the next (224 and a length).
  static std::string NestedLists(int32_t Levels);

  TKdbLocalSession* FSession = nullptr;
  TTestCompileTime FCompileTime;
  // What the table environment that makes the tables asks for (not
  // registered: the session has the real coder).
  TTestLanguageCore FTableCore;
};
