// The surroundings of the core solver's tests: services, program variables
// with the system variables and the Error object, and a solver over them;
// plus a writer of byte code by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/KdbServices.h"
#include "language/code/ByteCode.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"

// Byte code written item by item.
class TCodeWriter {
public:
  TCodeWriter& Op(uint8_t Opcode);
  // The smallest integer literal; B with 8 bytes for negatives.
  TCodeWriter& Int(int64_t Value);
  TCodeWriter& Int64(int64_t Value);
  TCodeWriter& Real(double Value);
  TCodeWriter& Str(const std::u16string& Text);
  TCodeWriter& Var(uint16_t Number);
  // 251, the number and the dimension count.
  TCodeWriter& Array(uint16_t Number, uint8_t Dimensions);
  TCodeWriter& Field(uint8_t Table, uint16_t Column);
  TCodeWriter& Code(const TKdbCode& Code);
  // NLoop over variable Number with the bound and body written by Inner
  // (bound first, then "," and each item).
  TCodeWriter& Loop(uint16_t Number, const TKdbCode& BoundAndBody);
  operator TKdbCode() const { return Bytes; }

  TKdbCode Bytes;
};

// The outcome of one evaluation.
struct TEvaluation {
  int32_t Error = 0;  // 65535 for -1
  int32_t Position = 0;
  uint16_t Level = 0;
  TKdbVariant Value;
};

class CoreSolverTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Registers further language classes before the solver is made (which
  // makes the static objects of global-function classes).
  virtual void RegisterClasses() {}

  // Evaluate from position 1 for no object.
  TEvaluation Eval(const TKdbCode& Code, uint8_t Mode = KdbModeExecute);
  // A new Integer (or other type) variable holding Value.
  int32_t NewVariable(const std::string& Name, uint16_t Type, int64_t Value = 0);
  // An Integer array of one dimension with elements 0 to Bound.
  int32_t NewIntArray(const std::string& Name, int32_t Bound);
  // The value of a variable.
  TKdbVariant ValueOf(int32_t Variable);
  // The Error object's number and text.
  int32_t ErrorNumber();
  std::u16string ErrorMessage();

  std::unique_ptr<TKdbServices> FServices;
  TKdbVariables* FVars = nullptr;  // the services'
  std::unique_ptr<TKdbCoreSolver> FSolver;
  uint16_t FExceptionClass = 0;
};
