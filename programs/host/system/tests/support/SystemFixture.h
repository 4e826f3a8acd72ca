// A session over a folder database with the real language core, the
// session's compiler from the compiler list and the built-in modules
// ":System" and ":Comm" registered; members are called from KestrelPL text
// or directly on an argument block built from the member's signature.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "language/values/UserStack.h"
#include "sql/tests/support/StatementFixture.h"

class TEasyObject;
class TKdbCompiler;

// One argument: an integer (also dates, times and object handles), a real
// (also date-times) or a text; a missing argument passes the type's zero.
using TMemberArg = std::variant<int64_t, double, std::u16string>;

class SystemModuleTest : public LanguageSessionTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // The solver's object of the class ":System" or ":Comm".
  TEasyObject& ModuleObject(const char* ClassName) const;
  // Calls member MemberNo of Object with Args on a block built from the
  // member's signature (by-reference parameters as variables); the status.
  // The block stays for the readers below until the next call.
  int32_t Call(TEasyObject& Object, int32_t MemberNo, const std::vector<TMemberArg>& Args, bool Execute = true);
  int32_t CallSystem(int32_t MemberNo, const std::vector<TMemberArg>& Args, bool Execute = true);
  int32_t CallComm(int32_t MemberNo, const std::vector<TMemberArg>& Args);
  int64_t IntResult() { return FBlock.Entries().Int64(0); }
  double RealResult() { return FBlock.Entries().Double(0); }
  std::string TextResult() { return Utf8(FBlock.Entries().Text(0)); }
  int64_t IntParam(int32_t Param) { return FBlock.Entries().Int64(Param + 1); }
  std::string TextParam(int32_t Param) { return Utf8(FBlock.Entries().Text(Param + 1)); }
  // Member 0 of ":System": the detail of its last failure.
  std::string SystemText();

  // Runs program lines over the session's program: 0 or the error.
  int32_t RunLines(const std::vector<std::string>& Lines);
  static std::string Utf8(const std::u16string& Text);

  // Draws different numbers, so temporary tables get names of their own.
  TStatementClock FClock;
  TKdbCompiler* FCompiler = nullptr;
  TUserStackBuilder FBlock;
};
