// A language session with the routine library registered and the table
// Kunde made: texts are compiled by the real coder and evaluated by the
// real solver, as a program would run them.
#pragma once

#include <cstdint>
#include <string>

#include "language/coder/tests/support/LanguageSessionFixture.h"

struct TTextEvaluation {
  int32_t Error = 0;  // 0, 65535 for -1, else the message number
  std::u16string Detail;
  TKdbVariant Value;
};

class RoutineSessionTest : public LanguageSessionTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // Compiles Text (UTF-8) for table 1 and evaluates it in Mode, the run
  // flag on; a text that does not compile fails the test.
  TTextEvaluation Eval(const std::string& Text, uint8_t Mode = KdbModeExecute);
  // The value of an Integer or String result, for short checks.
  int64_t IntOf(const std::string& Text);
  std::u16string TextOf(const std::string& Text);
};
