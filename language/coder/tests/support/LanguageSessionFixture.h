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
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/KdbCoreSolver.h"

class TSessionCore;

class LanguageSessionTest : public SessionTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the table Name (".dat" added without an extension; Level,
  // Columns, indexes by Keys) in the database and opens it; its handle.
  int32_t AddTable(const std::string& Name, int16_t Level, const std::vector<TTestNewColumn>& Columns,
                   const std::vector<TTestKey>& Keys = {});
  // Kunde (level 5): Nr, Name, Ort, Bonus with four records and the
  // indexes Keys; relation 1, the context's current table, its default
  // accessor on record 1.
  void MakeKunde(const std::vector<TTestKey>& Keys = {});
  // Appends to the table Handle a record whose link column Column holds
  // the RecordId of Target's current record.
  void LinkToCurrentRecord(int32_t Handle, int32_t Column, TKdbAccessor& Target);
  TKdbCoreCoder& Coder() const;
  // From now on sessions and tables made get the double's objects (for a
  // child process that opens a table file on its own, or tables made
  // outside the session); the real core's again when On is false.
  void UseTableCore(bool On = true);

  // Compiles Text as an expression over table 1 (the session's open tables
  // known) and evaluates it in Mode:
  // "I 3", "R 0.5", "S abc", "null", "type n", "error n <message>" or
  // "compile n".
  std::string RunText(const std::string& Text, uint8_t Mode = KdbModeExecute);
  // Declares (in a module "Test" begun when none is) the array variable Name of ElementType with the upper
  // bounds Bounds; its number.
  int32_t DeclareArray(const std::string& Name, uint16_t ElementType, const std::vector<int32_t>& Bounds);
  TKdbVariables& Variables() const;
  // A value in the form of RunText; an error with the session's message.
  static std::string FormatValue(const TKdbVariant& Value);
  std::string Failure(int32_t Error) const;
  // The session's last message, as UTF-8.
  std::string Message() const;

  TKdbLocalSession* FSession = nullptr;
  TKdbCoreSolver* FSolver = nullptr;
  // Compiles the key definitions of tables while they are created.
  TTestLanguageCore FTableCore;
  TSessionCore* FCore = nullptr;  // registered
};
