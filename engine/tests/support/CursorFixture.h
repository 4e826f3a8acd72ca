// The surroundings of the cursor tests: a session with the standard table
// "T" in handle 1, rows of it, and a cursor whose search condition and mark
// lists a test may set, as the search operations do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/KdbCursor.h"
#include "engine/tests/support/SessionFixture.h"

class TTestCursor : public TKdbCursor {
public:
  using TKdbCursor::TKdbCursor;
  void SetSearch(const TKdbCode& Code, uint16_t Flags) {
    FSearchCode = Code;
    FSearchFlags = Flags;
  }
  void SetLinkText(const std::u16string& Text) { FLinkText = Text; }
  TKdbBookmarkList& OwnMarks() { return *FMarks; }
};

class CursorTest : public SessionTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Rows 1 to Names.size(): Id i, Name Names[i - 1], Amount i.
  void AddRows(const std::vector<std::string>& Names);
  // A cursor on Handle with its access initialised.
  std::unique_ptr<TTestCursor> NewCursor(int16_t Handle = 1, const std::string& Name = "Cursor");
  // The compiled condition Text on table 1.
  TKdbCode Condition(const std::u16string& Text);
  // A column of the record the accessor stands on.
  int32_t Amount(TKdbAccessor& Accessor);
  std::string Name(TKdbAccessor& Accessor);
  // The valid marks of List in order.
  static std::vector<int32_t> Entries(const TKdbBookmarkList& List);
  int32_t Column(const std::string& Name) { return FTable->ColumnNoOf(Name); }

  TKdbLocalSession* FSession = nullptr;
  TKdbTable* FTable = nullptr;
};
