// A local session over a folder database with the real language core: the
// core coder, the core solver and the program variables, for tests that
// compile text and evaluate it against tables made by the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tests/support/SessionFixture.h"
#include "engine/tests/support/TableFixture.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "language/core/KdbCoreCoder.h"
#include "language/core/KdbCoreSolver.h"

class TSessionCore;

class LanguageSessionTest : public SessionTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the table Name (Level, Columns, indexes by Keys) in the database
  // and opens it; its handle.
  int32_t AddTable(const std::string& Name, int16_t Level, const std::vector<TTestNewColumn>& Columns,
                   const std::vector<TTestKey>& Keys = {});
  // Kunde (level 5): Nr, Name, Ort, Bonus with four records and the
  // indexes Keys; relation 1, the context's current table, its default
  // accessor on record 1.
  void MakeKunde(const std::vector<TTestKey>& Keys = {});
  TKdbCoreCoder& Coder() const;
  // From now on sessions and tables made get the double's objects (for a
  // child process that opens a table file on its own).
  void UseTableCore();

  TKdbLocalSession* FSession = nullptr;
  TKdbCoreSolver* FSolver = nullptr;
  // Compiles the key definitions of tables while they are created.
  TTestLanguageCore FTableCore;
  TSessionCore* FCore = nullptr;  // registered
};
