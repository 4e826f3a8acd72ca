/*
 * Tests the byte formatter and, on top of it, the table of remote operations. The formatter tests
 * write or hand-build a buffer, rewind a reader over it and check values, errors and the place
 * where the next field starts. The table tests check rules across the rows, then send one
 * operation's request fields through write and read. Writer and reader are separate objects over
 * the same buffer, each with its own position.
 */
#include "access/KdbRemoteFormatter.h"

#include <gtest/gtest.h>

#include <set>

#include "access/KdbRemoteOperations.h"

namespace {

// Taking int lets character literals and values such as 0xFF stand in one list without narrowing
// errors.
std::vector<uint8_t> FormatBytes(std::initializer_list<int> Values) {
  std::vector<uint8_t> bytes;
  for (int v : Values) bytes.push_back(uint8_t(v));
  return bytes;
}

// A text longer than the caller keeps is consumed whole: the next field
// reads from its own start.
TEST(KdbFormatterTest, TextBeyondCapacityIsConsumed) {
  std::vector<uint8_t> buffer;
  TKdbFormatter writer(buffer);
  writer.WriteText(std::string(300, 'x'));
  writer.WriteInt16(4711);
  writer.WriteWideText(std::u16string(10, u'\u00e4'));
  writer.WriteInt32(-5);
  TKdbFormatter reader(buffer);
  reader.Rewind(int32_t(buffer.size()));
  // Room for 255 kept characters and the zero; the other 45 of the 300 are consumed but dropped.
  char text[256];
  reader.ReadStr(text, 255);
  EXPECT_EQ(std::string(text), std::string(255, 'x'));
  // Comes out right only if the text before it was consumed to its end.
  EXPECT_EQ(reader.ReadInt16(), 4711);
  char16_t wide[5];
  reader.ReadWideStr(wide, 4);
  EXPECT_EQ(std::u16string(wide), std::u16string(4, u'\u00e4'));
  EXPECT_EQ(reader.ReadInt32(), -5);
  EXPECT_EQ(reader.Left(), 0);
}

TEST(KdbFormatterTest, ShortFieldsCannotBeRead) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::function<void(TKdbFormatter&)> Read;
  };
  const std::vector<TCase> cases = {
      {"two int16 of 3 bytes", FormatBytes({1, 0, 2}),
       [](TKdbFormatter& F) {
         // The first read must succeed and use 2 of the 3 bytes, so that the second finds only 1.
         EXPECT_EQ(F.ReadInt16(), 1);
         F.ReadInt16();
       }},
      {"int32 of 3 bytes", FormatBytes({1, 2, 3}), [](TKdbFormatter& F) { F.ReadInt32(); }},
      {"text count beyond the message", FormatBytes({5, 0, 0, 0, 'a', 'b'}), [](TKdbFormatter& F) { F.ReadText(); }},
      {"huge text count", FormatBytes({0xFF, 0xFF, 0xFF, 0x7F, 'a'}),
       [](TKdbFormatter& F) {
         // The count reads as 0x7FFFFFFF with one byte left, so it must fail before anything is
         // copied into these 10 bytes.
         char b[10];
         F.ReadStr(b, 9);
       }},
      {"wide count beyond the message", FormatBytes({2, 0, 0, 0, 'a', 0, 'b'}), [](TKdbFormatter& F) { F.ReadWideText(); }},
      {"block beyond the message", FormatBytes({4, 0, 0, 0, 1, 2}),
       [](TKdbFormatter& F) {
         uint8_t b[2];
         F.ReadBlock(b, 2);
       }},
      {"zero-ended text without zero", FormatBytes({'a', 'b'}), [](TKdbFormatter& F) { F.ReadZStr(); }},
      {"raw bytes", FormatBytes({1, 2}),
       [](TKdbFormatter& F) {
         uint8_t b[3];
         F.ReadBytes(b, 3);
       }},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> buffer = c.Bytes;
    TKdbFormatter reader(buffer);
    reader.Rewind(int32_t(buffer.size()));
    // Caught by hand instead of with EXPECT_THROW, so that the message can be checked and the case
    // named.
    try {
      c.Read(reader);
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EKdbFormatError& e) {
      EXPECT_EQ(e.Message(), u"Cannot read") << c.Name;
    }
  }
}

TEST(KdbFormatterTest, NegativeCountsAreEmpty) {
  // Four 0xFF bytes are the count -1. It reads as an empty text and uses up just those 4 bytes, so
  // the int16 after it is 7.
  std::vector<uint8_t> buffer = FormatBytes({0xFF, 0xFF, 0xFF, 0xFF, 7, 0});
  TKdbFormatter reader(buffer);
  reader.Rewind(int32_t(buffer.size()));
  // Filled beforehand, so the check below proves that ReadStr wrote the ending zero.
  char text[4] = "abc";
  reader.ReadStr(text, 3);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(reader.ReadInt16(), 7);
}

// Rules that hold over every row of the operation table.
TEST(KdbRemoteOperationsTest, RowsFollowTheFrameRules) {
  const auto& rows = KdbRemoteOperations();
  EXPECT_EQ(rows.size(), 126u);
  std::set<int16_t> seen;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TKdbRemoteOperation& row = rows[i];
    SCOPED_TRACE(row.Opcode);
    EXPECT_TRUE(seen.insert(row.Opcode).second);
    // Strictly rising opcodes are required, so a new row belongs at its sorted place.
    if (i > 0) {
      EXPECT_LT(rows[i - 1].Opcode, row.Opcode);
    }
    // Compares addresses: the lookup must return the table's own row, not an equal copy.
    EXPECT_EQ(KdbRemoteOperation(row.Opcode), &row);
    // ASSERT rather than EXPECT, because the checks below index the first field of both lists.
    ASSERT_FALSE(row.Request.empty());
    ASSERT_FALSE(row.Response.empty());
    // The first result is a number.
    EXPECT_TRUE(row.Response[0].Kind == TKdbWire::Int16 || row.Response[0].Kind == TKdbWire::Int32);
    // Handles convert only a 16-bit result.
    if (row.Result != TKdbWireResult::Plain) {
      EXPECT_EQ(row.Response[0].Kind, TKdbWire::Int16);
    }
    // Session calls start with the session, relation calls with the
    // relation or table, cursor calls with the cursor.
    const TKdbWire first = row.Request[0].Kind;
    // Opcode 1033 lies in the session range but starts with a relation or table, so the next check
    // takes it in.
    if (row.Opcode >= 1000 && row.Opcode < 2000 && row.Opcode != 1033) {
      EXPECT_EQ(first, TKdbWire::Session);
    }
    if ((row.Opcode >= 2000 && row.Opcode < 3000) || row.Opcode == 1033) {
      EXPECT_TRUE(first == TKdbWire::Relation || first == TKdbWire::Table);
    }
    // Opcode 3000 itself, KdbOpGetMarks and 4010 are exempt from the cursor rule.
    if (row.Opcode > 3000 && row.Opcode != KdbOpGetMarks && row.Opcode != 4010) {
      EXPECT_EQ(first, TKdbWire::Cursor);
    }
  }
  EXPECT_EQ(KdbRemoteOperation(999), nullptr);
  // The five calls that send the table number alone.
  std::set<int16_t> tables;
  for (const auto& row : rows)
    if (row.Request[0].Kind == TKdbWire::Table) tables.insert(row.Opcode);
  // A new row whose request starts with the table number must be added here, or this comparison
  // fails.
  EXPECT_EQ(tables, (std::set<int16_t>{2000, 2001, 2015, 2020, 2030}));
}

// Written fields read back the same, through every kind of field.
TEST(KdbRemoteOperationsTest, FieldsRoundTrip) {
  const TKdbRemoteOperation* create = KdbRemoteOperation(2004);
  ASSERT_NE(create, nullptr);
  TKdbWireValue fields;
  // Two items of 568 bytes with different fill letters, so swapped or merged items would show in
  // the comparison.
  fields.Items = {std::string(568, 'f'), std::string(568, 'g')};
  TKdbWireValues values = {261,
                           TKdbWireValue::Of(std::string(268, 't')),
                           TKdbWireValue::Of(std::u16string(u"pw")),
                           fields,
                           TKdbWireValue(),
                           TKdbWireValue()};
  std::vector<uint8_t> buffer;
  TKdbFormatter writer(buffer);
  KdbWriteWireFields(writer, create->Request, values);
  TKdbFormatter reader(buffer);
  reader.Rewind(int32_t(buffer.size()));
  const TKdbWireValues read = KdbReadWireFields(reader, create->Request, nullptr, true);
  EXPECT_EQ(read[0].Number, 261);
  EXPECT_EQ(read[1].Bytes, values[1].Bytes);
  EXPECT_EQ(read[2].Wide, u"pw");
  EXPECT_EQ(read[3].Items, fields.Items);
  // A default-made value must come back as a field without items.
  EXPECT_TRUE(read[4].Items.empty());
  EXPECT_EQ(reader.Left(), 0);

  // A block of the wrong size is refused where sizes are strict.
  values[3].Items[1].pop_back();
  // Clearing the vector directly is enough for the writer, since Append adds at the buffer's end
  // and takes its position from the new size.
  buffer.clear();
  KdbWriteWireFields(writer, create->Request, values);
  // The reader still stands at the end of the first message, so it must go back to the start and
  // take the new size.
  reader.Rewind(int32_t(buffer.size()));
  // The second item now has 567 bytes. Its count and bytes still agree, so the refusal comes from
  // the size check and not from a short buffer.
  EXPECT_THROW(KdbReadWireFields(reader, create->Request, nullptr, true), EKdbFormatError);
}

}  // namespace
