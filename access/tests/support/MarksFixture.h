// The surroundings of the tests of the mark, search and link calls: a
// session with the table "Kunde" of nine customers in five towns, a cursor
// on it, and helpers that read the marks through the calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access/tests/support/AccessFixture.h"

class TKdbCursor;
class TKdbTable;

class MarkCallsTest : public AccessTest {
protected:
  // Kunde: Nr (LongInt), Name, Ort (String 20), Id (RecordId), the index
  // "ByOrt" over Ort; rows Nr 1 to 9 with the towns of Towns; cursor "C".
  void SetUp() override;

  static const std::vector<std::string> Towns;

  // Appends a row of column texts (empty: the column left out) to the
  // table of Relation through the engine: its record number.
  int32_t AddRow(int16_t Relation, const std::vector<std::string>& Values);
  // The text of a column of a record, read through the engine.
  std::string Field(int16_t Relation, int32_t RecNo, int32_t Column);
  TKdbCursor& CursorOf(int16_t Cursor);
  TKdbTable& TableOf(int16_t Relation);
  // The marks, through KdbGetMarkCount and KdbGetMarks.
  std::vector<int32_t> Marks(int16_t Cursor);
  // A cursor on Relation, opened through the frame.
  int16_t Open(int16_t Relation, const char* Name = "C");

  int16_t FSession = 0;
  int16_t FKunde = 0;
  int16_t FCursor = 0;
};
