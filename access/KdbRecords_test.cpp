/*
 * Pins the byte layout of the interface records and their conversion to and from the engine's
 * definition objects. Each layout test runs in two directions: setters applied to a record
 * prefilled with EE must give a hand-written byte table, and getters on a record copied from that
 * table must give the values back. Comparing with written-out bytes catches a wrong offset that a
 * setter and getter share, which a plain round trip would miss. The conversion tests reuse those
 * tables, first with definitions alone and test doubles for conditions, then through a real table
 * created and reopened in a session.
 */
#include "access/KdbRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "access/tests/support/AccessFixture.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "storage/KdbRelation.h"
#include "storage/tests/support/CalculationDoubles.h"

namespace {

// A record whose bytes all hold Fill.
template <class R>
R Filled(uint8_t Fill) {
  // The record's own initializer zeroes its bytes, so without this fill a gap that a setter
  // wrongly zeroed, or a tail it failed to zero, would look right.
  R r;
  r.Bytes.fill(Fill);
  return r;
}

// A table of the wrong length is reported but does not stop the test. The copy is bounded by the
// shorter size, so it cannot run past either array, and record bytes without a source stay 0.
template <class R>
R RecordOf(const TBytes& Bytes) {
  R r;
  EXPECT_EQ(Bytes.size(), r.Bytes.size());
  std::copy_n(Bytes.begin(), std::min(Bytes.size(), r.Bytes.size()), r.Bytes.begin());
  return r;
}

// Comparing hex text instead of arrays makes a failed expectation print both records as readable
// bytes.
template <class R>
std::string HexOf(const R& Record) {
  return ToHex(Record.Bytes.data(), Record.Bytes.size());
}

// Fixtures: the layout tables written out by hand.  Bytes the record does
// not name hold EE, which the setters must leave alone.

TBytes TableSpecBytes() {
  // Byte 263 is the only one left at EE. The name takes 6 bytes and 250 zeros, which fill its 256
  // exactly; A0 86 01 00 is 0x000186A0, or 100000.
  TBytes b(268, 0xEE);
  Put(b, 0, Hex("4B 75 6E 64 65 6E") /* Kunden */);
  Put(b, 6, TBytes(250, 0));
  Put(b, 256, Hex("04 00"));
  Put(b, 258, Hex("41 4E 53 00") /* ANS */);
  Put(b, 262, Hex("02"));
  Put(b, 264, Hex("A0 86 01 00"));
  return b;
}

TBytes KeySpecBytes() {
  // Nothing keeps EE here, as the fields adjoin: 1 + 2 + 39 bytes reach offset 42, and 10 + 246
  // more reach 298.
  TBytes b(298, 0xEE);
  Put(b, 0, Hex("01 50 4B") /* primary, PK */);
  Put(b, 3, TBytes(39, 0));
  Put(b, 42, Hex("24 4E 72 2C 7B 4E 61 6D 65 7D") /* $Nr,{Name} */);
  Put(b, 52, TBytes(246, 0));
  return b;
}

TBytes CheckSpecBytes() {
  // Bytes 0, 1 and 43 stay EE. The name with its zeros runs from 2 to 42, and the five condition
  // units take 10 bytes from 44, followed by zeros to the end.
  TBytes b(556, 0xEE);
  Put(b, 2, Hex("50 6F 73 69 74 69 76") /* Positiv */);
  Put(b, 9, TBytes(34, 0));
  Put(b, 44, Hex("5B 00 61 00 5D 00 3E 00 30 00") /* [a]>0 */);
  Put(b, 54, TBytes(502, 0));
  return b;
}

TBytes IntegrityRuleSpecBytes() {
  // Bytes 598 and 599 stay EE because the layout test never sets the reported update action. A
  // test that writes that field has to patch its own copy of the table.
  TBytes b(604, 0xEE);
  Put(b, 0, Hex("46 4B 5F 4B 75 6E 64 65") /* FK_Kunde */);
  Put(b, 8, TBytes(33, 0));
  Put(b, 41, Hex("4B 75 6E 64 65 6E") /* Kunden */);
  Put(b, 47, TBytes(39, 0));
  Put(b, 86, Hex("4E 72") /* Nr */);
  Put(b, 88, TBytes(254, 0));
  Put(b, 342, Hex("4B 75 6E 64 65 4E 72") /* KundeNr */);
  Put(b, 349, TBytes(249, 0));
  Put(b, 600, Hex("03 00 01 00"));
  return b;
}

TBytes IndexInfoBytes() {
  // The fields adjoin without padding, so the 8-byte capacity starts at 150, which is not a
  // multiple of 8. Its value needs more than 32 bits, so a 4-byte write would show.
  TBytes b(162, 0xEE);
  Put(b, 0, Hex("42 79 4E 61 6D 65") /* ByName */);
  Put(b, 6, TBytes(138, 0));
  Put(b, 144, Hex("29 00 20 00 02 00"));
  Put(b, 150, Hex("89 67 45 23 01 00 00 00"));
  Put(b, 158, Hex("00 10 00 00"));
  return b;
}

TBytes FulltextIndexInfoBytes() {
  // The texts adjoin: the columns start at 41 right after the name field, and 11 characters with
  // 1013 zeros end at 1065, where the dictionary begins.
  TBytes b(1106, 0xEE);
  Put(b, 0, Hex("56 6F 6C 6C 74 65 78 74") /* Volltext */);
  Put(b, 8, TBytes(33, 0));
  Put(b, 41, Hex("24 4E 61 6D 65 2C 24 54 65 78 74") /* $Name,$Text */);
  Put(b, 52, TBytes(1013, 0));
  Put(b, 1065, Hex("57 6F 65 72 74 65 72") /* Woerter */);
  Put(b, 1072, TBytes(34, 0));
  return b;
}

TBytes SessionConfigBytes() {
  // Bytes 385 to 387 and 690 to 691 are the gaps left at EE. The connection number has four
  // different bytes, so a swapped byte order cannot go unnoticed.
  TBytes b(692, 0xEE);
  Put(b, 0, Hex("41 55 54 4F") /* AUTO */);
  Put(b, 4, TBytes(253, 0));
  Put(b, 257, Hex("2F 74 6D 70 2F 6B 64 62") /* /tmp/kdb */);
  Put(b, 265, TBytes(120, 0));
  Put(b, 388, Hex("04 03 02 01"));
  Put(b, 392, Hex("55 6E 64 65 66 69 6E 65 64") /* Undefined */);
  Put(b, 401, TBytes(32, 0));
  Put(b, 433, TBytes(257, 0));
  return b;
}

TBytes KeywordIndexSpecBytes() {
  // Gaps remain at 1708 to 1709 and 1805 to 1807. In the column list each name has its own zero,
  // and the zeros that follow supply the empty name ending the list.
  TBytes b(1820, 0xEE);
  Put(b, 0, Hex("57 00 6F 00 72 00 74 00 65 00") /* Worte */);
  Put(b, 10, TBytes(80, 0));
  Put(b, 90, Hex("52 00 65 00 6C 00") /* Rel */);
  Put(b, 96, TBytes(76, 0));
  Put(b, 172, Hex("24 00 41 00 00 00 24 00 42 00 00 00") /* $A, $B */);
  Put(b, 184, TBytes(500, 0));
  Put(b, 684, Hex("5F 00 30 00") /* _0 */);
  Put(b, 688, TBytes(508, 0));
  Put(b, 1196, Hex("78 00") /* x */);
  Put(b, 1198, TBytes(510, 0));
  Put(b, 1710, Hex("57 00 6F 00 72 00 74 00") /* Wort */);
  Put(b, 1718, TBytes(74, 0));
  Put(b, 1792, Hex("20 00 00 00 E8 03 00 00"));
  Put(b, 1800, Hex("01 00 01 00 01"));
  Put(b, 1808, Hex("01 00 00 00 02 00 00 00 FF FF FF FF"));
  return b;
}

TBytes SearchBlockBytes() {
  // The 522 bytes from 1114 on stay EE. The two names with their zeros take 8 units, or 16 bytes,
  // so the zero fill of the list starts at 106.
  TBytes b(1636, 0xEE);
  Put(b, 0, Hex("52 00 65 00 6C 00") /* Rel */);
  Put(b, 6, TBytes(84, 0));
  Put(b, 90, Hex("57 00 6F 00 72 00 74 00 65 00 00 00 41 00 00 00") /* Worte, A */);
  Put(b, 106, TBytes(496, 0));
  Put(b, 602, Hex("68 00 61 00 75 00 73 00") /* haus */);
  Put(b, 610, TBytes(504, 0));
  return b;
}

TEST(KdbRecordsTest, TableSpecLayout) {
  auto rec = Filled<TKdbTableSpec>(0xEE);
  rec.SetTableName("Kunden");
  rec.SetLevel(4);
  rec.SetLanguageDriver("ANS");
  rec.SetEncryption(2);
  rec.SetCapacity(100000);
  // The whole record is compared, so this also checks that the name is padded with zeros to 256
  // bytes and that byte 263 is untouched.
  EXPECT_EQ(HexOf(rec), ToHex(TableSpecBytes().data(), 268));

  const auto read = RecordOf<TKdbTableSpec>(TableSpecBytes());
  EXPECT_EQ(read.TableName(), "Kunden");
  EXPECT_EQ(read.Level(), 4);
  EXPECT_EQ(read.LanguageDriver(), "ANS");
  EXPECT_EQ(read.Encryption(), 2);
  EXPECT_EQ(read.Capacity(), 100000);
}

TEST(KdbRecordsTest, KeyCheckAndForeignKeyLayouts) {
  auto key = Filled<TKdbKeySpec>(0xEE);
  key.SetPrimary(true);
  key.SetName("PK");
  key.SetColumns("$Nr,{Name}");
  EXPECT_EQ(HexOf(key), ToHex(KeySpecBytes().data(), 298));
  const auto readKey = RecordOf<TKdbKeySpec>(KeySpecBytes());
  EXPECT_TRUE(readKey.IsPrimary());
  EXPECT_EQ(readKey.Name(), "PK");
  EXPECT_EQ(readKey.Columns(), "$Nr,{Name}");

  auto check = Filled<TKdbCheckSpec>(0xEE);
  check.SetName("Positiv");
  check.SetCondition(u"[a]>0");
  EXPECT_EQ(HexOf(check), ToHex(CheckSpecBytes().data(), 556));
  const auto readCheck = RecordOf<TKdbCheckSpec>(CheckSpecBytes());
  EXPECT_EQ(readCheck.Name(), "Positiv");
  EXPECT_EQ(readCheck.Condition(), u"[a]>0");

  auto rule = Filled<TKdbIntegrityRuleSpec>(0xEE);
  rule.SetName("FK_Kunde");
  rule.SetParentTable("Kunden");
  rule.SetParentColumns("Nr");
  rule.SetChildColumns("KundeNr");
  rule.SetUpdateAction(KdbFkCascade);
  rule.SetDeleteAction(KdbFkSetNull);
  // SetReportedUpdateAction is deliberately absent above, so this also shows that SetUpdateAction
  // writes at 600 only and leaves 598 alone.
  EXPECT_EQ(HexOf(rule), ToHex(IntegrityRuleSpecBytes().data(), 604));
  // Only the low bytes of the actions count.
  TBytes ruleBytes = IntegrityRuleSpecBytes();
  // Little-endian, this gives 7 at 598, 0x7F03 at 600 and 0xFF01 at 602. The last two must read as
  // 3 and 1, while the reported action is read as a full int16.
  Put(ruleBytes, 598, Hex("07 00 03 7F 01 FF"));
  const auto readRule = RecordOf<TKdbIntegrityRuleSpec>(ruleBytes);
  EXPECT_EQ(readRule.Name(), "FK_Kunde");
  EXPECT_EQ(readRule.ParentTable(), "Kunden");
  EXPECT_EQ(readRule.ParentColumns(), "Nr");
  EXPECT_EQ(readRule.ChildColumns(), "KundeNr");
  EXPECT_EQ(readRule.ReportedUpdateAction(), 7);
  EXPECT_EQ(readRule.UpdateAction(), KdbFkCascade);
  EXPECT_EQ(readRule.DeleteAction(), KdbFkSetNull);
}

TEST(KdbRecordsTest, IndexAndFulltextIndexInfoLayouts) {
  auto info = Filled<TKdbIndexInfo>(0xEE);
  info.SetName("ByName");
  info.SetKeyLength(41);
  info.SetOrder(32);
  info.SetDepth(2);
  info.SetCapacity(0x123456789);
  info.SetPageSize(4096);
  EXPECT_EQ(HexOf(info), ToHex(IndexInfoBytes().data(), 162));
  const auto read = RecordOf<TKdbIndexInfo>(IndexInfoBytes());
  EXPECT_EQ(read.Name(), "ByName");
  EXPECT_EQ(read.KeyLength(), 41);
  EXPECT_EQ(read.Order(), 32);
  EXPECT_EQ(read.Depth(), 2);
  EXPECT_EQ(read.Capacity(), 0x123456789);
  EXPECT_EQ(read.PageSize(), 4096);
  // Unlike the setters, Clear touches the entire record, so it is compared with 162 zeros.
  info.Clear();
  EXPECT_EQ(HexOf(info), ToHex(TBytes(162, 0).data(), 162));

  auto fulltext = Filled<TKdbFulltextIndexInfo>(0xEE);
  fulltext.SetName("Volltext");
  fulltext.SetColumns("$Name,$Text");
  fulltext.SetDictionary("Woerter");
  EXPECT_EQ(HexOf(fulltext), ToHex(FulltextIndexInfoBytes().data(), 1106));
  const auto readFulltext = RecordOf<TKdbFulltextIndexInfo>(FulltextIndexInfoBytes());
  EXPECT_EQ(readFulltext.Name(), "Volltext");
  EXPECT_EQ(readFulltext.Columns(), "$Name,$Text");
  EXPECT_EQ(readFulltext.Dictionary(), "Woerter");
}

TEST(KdbRecordsTest, SessionConfigAndStatisticsLayouts) {
  auto config = Filled<TKdbSessionConfig>(0xEE);
  config.SetFirstKeptText("AUTO");
  config.SetPrivateDir("/tmp/kdb");
  config.SetConnectionNo(0x01020304);
  config.SetConnectionName("Undefined");
  // An empty text still has to zero all 257 bytes of its field; otherwise the EE bytes would
  // remain and be read back as text.
  config.SetSecondKeptText("");
  EXPECT_EQ(HexOf(config), ToHex(SessionConfigBytes().data(), 692));
  const auto read = RecordOf<TKdbSessionConfig>(SessionConfigBytes());
  EXPECT_EQ(read.FirstKeptText(), "AUTO");
  EXPECT_EQ(read.PrivateDir(), "/tmp/kdb");
  EXPECT_EQ(read.ConnectionNo(), 0x01020304);
  EXPECT_EQ(read.ConnectionName(), "Undefined");
  EXPECT_EQ(read.SecondKeptText(), "");

  // The fields in order: 5 records, 3 columns, length 0x123, 2 KB, 0x10000 KB, then the flag bytes
  // 1 and 0. The KB values are 32-bit at 8 and 12, so 0x10000 would be lost in a 16-bit field.
  const TBytes statisticsBytes = Hex("05 00 00 00 03 00 23 01 02 00 00 00 00 00 01 00 01 00");
  auto statistics = Filled<TKdbTableStatistics>(0xEE);
  statistics.SetRecordCount(5);
  statistics.SetColumnCount(3);
  statistics.SetRecordLength(0x123);
  statistics.SetDataFileKB(2);
  statistics.SetTableKB(0x10000);
  statistics.SetTableStateClear(1);
  statistics.SetBlobStateClear(0);
  EXPECT_EQ(HexOf(statistics), ToHex(statisticsBytes.data(), 18));
  const auto readStatistics = RecordOf<TKdbTableStatistics>(statisticsBytes);
  EXPECT_EQ(readStatistics.RecordCount(), 5);
  EXPECT_EQ(readStatistics.ColumnCount(), 3);
  EXPECT_EQ(readStatistics.RecordLength(), 0x123);
  EXPECT_EQ(readStatistics.DataFileKB(), 2);
  EXPECT_EQ(readStatistics.TableKB(), 0x10000);
  EXPECT_EQ(readStatistics.TableStateClear(), 1);
  EXPECT_EQ(readStatistics.BlobStateClear(), 0);
}

TEST(KdbRecordsTest, KeywordIndexSpecLayout) {
  auto rec = Filled<TKdbKeywordIndexSpec>(0xEE);
  rec.SetKeywordTable(u"Worte");
  rec.SetRelationColumn(u"Rel");
  // The result counts the names that fitted whole; here both do, using 6 of the 256 units.
  EXPECT_EQ(rec.SetColumns({u"$A", u"$B"}), 2u);
  rec.SetWordChars(u"_0");
  rec.SetStopWords(u"x");
  rec.SetKeywordColumn(u"Wort");
  rec.SetFirstSetting(32);
  rec.SetSecondSetting(1000);
  // Even options get 1 and odd ones 0, giving the bytes 01 00 01 00 01 at 1800.
  for (size_t i = 0; i < 5; ++i) rec.SetOption(i, i % 2 == 0 ? 1 : 0);
  rec.SetOption(5, 9);  // outside the options: nothing written
  rec.SetCount(0, 1);
  rec.SetCount(1, 2);
  // A negative count shows that the field is signed: it is stored as four FF bytes and must read
  // back as -1.
  rec.SetCount(2, -1);
  // Count 3 would lie at 1808 + 12 = 1820, just past the last byte of the record, so the index
  // check is what keeps this write inside the array.
  rec.SetCount(3, 9);
  EXPECT_EQ(HexOf(rec), ToHex(KeywordIndexSpecBytes().data(), 1820));

  const auto read = RecordOf<TKdbKeywordIndexSpec>(KeywordIndexSpecBytes());
  EXPECT_EQ(read.KeywordTable(), u"Worte");
  EXPECT_EQ(read.RelationColumn(), u"Rel");
  EXPECT_EQ(read.Columns(), (std::vector<std::u16string>{u"$A", u"$B"}));
  EXPECT_EQ(read.WordChars(), u"_0");
  EXPECT_EQ(read.StopWords(), u"x");
  EXPECT_EQ(read.KeywordColumn(), u"Wort");
  EXPECT_EQ(read.FirstSetting(), 32);
  EXPECT_EQ(read.SecondSetting(), 1000);
  EXPECT_EQ(read.Count(0), 1);
  EXPECT_EQ(read.Count(1), 2);
  EXPECT_EQ(read.Count(2), -1);
  EXPECT_EQ(read.Count(3), 0);
  // Byte 1805 holds EE in this table, so a result of 0 proves that the index is checked and the
  // byte is not simply read.
  EXPECT_EQ(read.Option(5), 0);

  // Option bytes 1800 to 1804 give builder bits 0, 1 (when 0), 3, 4 and 2.
  struct Case {
    // The five option bytes as hex text, in the order of offsets 1800 to 1804.
    const char* Options;
    // The expected flags. Byte 1801 works inverted: all zeros already give 0x02, so the cases for
    // a single other bit set it to 01. The last case adds up as 0x01 + 0x02 + 0x08 + 0x04 = 0x0F.
    int16_t Flags;
  } cases[] = {
      {"00 00 00 00 00", 0x02}, {"01 01 00 00 00", 0x01}, {"00 01 01 00 00", 0x08},
      {"00 01 00 01 00", 0x10}, {"00 01 00 00 01", 0x04}, {"01 00 01 00 01", 0x0F},
  };
  for (const Case& c : cases) {
    // A fresh copy of the table for each case, so that no option byte carries over from the one
    // before.
    TBytes bytes = KeywordIndexSpecBytes();
    Put(bytes, 1800, Hex(c.Options));
    EXPECT_EQ(RecordOf<TKdbKeywordIndexSpec>(bytes).BuilderFlags(), c.Flags) << c.Options;
  }
}

TEST(KdbRecordsTest, FullTextSearchBlockLayout) {
  auto block = Filled<TKdbFullTextSearchBlock>(0xEE);
  block.SetRelationColumn(u"Rel");
  // The list is compared with its zeros: Worte, zero, A, zero, and then the zero fill, whose first
  // unit is the empty name that ends the list.
  EXPECT_EQ(block.SetTableNames({u"Worte", u"A"}), 2u);
  block.SetExpression(u"haus");
  EXPECT_EQ(HexOf(block), ToHex(SearchBlockBytes().data(), 1636));
  const auto read = RecordOf<TKdbFullTextSearchBlock>(SearchBlockBytes());
  EXPECT_EQ(read.RelationColumn(), u"Rel");
  EXPECT_EQ(read.TableNames(), (std::vector<std::u16string>{u"Worte", u"A"}));
  EXPECT_EQ(read.Expression(), u"haus");
}

// A caller's record need not hold the zeros of its texts: every text field
// is read to at most its size less one, never past it.  Here every byte
// holds 41 ("A", or the unit 4141 in a wide field).
TEST(KdbRecordsTest, TextFieldsWithoutTheirZeroStayInsideTheField) {
  // Two bytes of 41 form one unit 0x4141, which is the same in either byte order.
  const std::u16string w(1, char16_t(0x4141));
  const auto wide = [&](size_t N) {
    std::u16string s;
    for (size_t i = 0; i < N; ++i) s += w;
    return s;
  };
  const auto table = Filled<TKdbTableSpec>(0x41);
  const auto key = Filled<TKdbKeySpec>(0x41);
  const auto check = Filled<TKdbCheckSpec>(0x41);
  const auto rule = Filled<TKdbIntegrityRuleSpec>(0x41);
  const auto index = Filled<TKdbIndexInfo>(0x41);
  const auto fulltext = Filled<TKdbFulltextIndexInfo>(0x41);
  const auto config = Filled<TKdbSessionConfig>(0x41);
  const auto keyword = Filled<TKdbKeywordIndexSpec>(0x41);
  const auto block = Filled<TKdbFullTextSearchBlock>(0x41);
  // The getters run while this array is built; the loop afterwards only compares. Expected lengths
  // are one less than the field size, such as 255 for the 256-byte table name.
  struct Case {
    const char* Field;
    std::string Text;
    std::string Expected;
  } cases[] = {
      {"table name", table.TableName(), std::string(255, 'A')},
      {"language driver", table.LanguageDriver(), "AAA"},
      {"key name", key.Name(), std::string(40, 'A')},
      {"key columns", key.Columns(), std::string(255, 'A')},
      {"check name", check.Name(), std::string(40, 'A')},
      {"rule name", rule.Name(), std::string(40, 'A')},
      {"parent table", rule.ParentTable(), std::string(44, 'A')},
      {"parent columns", rule.ParentColumns(), std::string(255, 'A')},
      {"child columns", rule.ChildColumns(), std::string(255, 'A')},
      {"index name", index.Name(), std::string(143, 'A')},
      {"full-text name", fulltext.Name(), std::string(40, 'A')},
      {"full-text columns", fulltext.Columns(), std::string(1023, 'A')},
      {"dictionary", fulltext.Dictionary(), std::string(40, 'A')},
      {"first kept text", config.FirstKeptText(), std::string(256, 'A')},
      {"private folder", config.PrivateDir(), std::string(127, 'A')},
      {"connection name", config.ConnectionName(), std::string(40, 'A')},
      {"second kept text", config.SecondKeptText(), std::string(256, 'A')},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Text, c.Expected) << c.Field;

  // Sizes here count units, not bytes: the keyword table field has 45 units in 90 bytes and yields
  // at most 44.
  struct WideCase {
    const char* Field;
    std::u16string Text;
    std::u16string Expected;
  } wideCases[] = {
      {"condition", check.Condition(), wide(255)},
      {"keyword table", keyword.KeywordTable(), wide(44)},
      {"relation column", keyword.RelationColumn(), wide(40)},
      {"word characters", keyword.WordChars(), wide(255)},
      {"stop words", keyword.StopWords(), wide(255)},
      {"keyword column", keyword.KeywordColumn(), wide(40)},
      {"search relation column", block.RelationColumn(), wide(44)},
      {"search expression", block.Expression(), wide(255)},
  };
  for (const WideCase& c : wideCases) EXPECT_EQ(c.Text, c.Expected) << c.Field;

  // With no zero in the field, a name list is a single name of 255 units; the last unit is never
  // read, and no empty name is needed to end the list.
  EXPECT_EQ(keyword.Columns(), std::vector<std::u16string>{wide(255)});
  EXPECT_EQ(block.TableNames(), std::vector<std::u16string>{wide(255)});
  // A list whose last name runs into the field's end keeps the names before it.
  TBytes listBytes = SearchBlockBytes();
  // 512 bytes are the 256 units of the table list. The next step puts W and its zero into units 0
  // and 1, so the second name covers units 2 to 254, which is 253 units.
  Put(listBytes, 90, TBytes(512, 0x41));
  Put(listBytes, 90, Hex("57 00 00 00"));
  EXPECT_EQ(RecordOf<TKdbFullTextSearchBlock>(listBytes).TableNames(),
            (std::vector<std::u16string>{u"W", wide(253)}));
}

// ---------------------------------------------------------------------------
// Conversions

TEST(KdbRecordsTest, KeyAndForeignKeyRecordsBecomeDefinitions) {
  TKdbKeySpecList keys(2);
  keys[0] = RecordOf<TKdbKeySpec>(KeySpecBytes());
  // This record starts as all zeros and its primary byte is never set, which is why it becomes a
  // unique key.
  keys[1].SetName("UQ");
  keys[1].SetColumns("Name, Ort");
  TKdbNamedDefs keyDefs;
  KeySpecsToDefs(keys, keyDefs);
  ASSERT_EQ(keyDefs.GetCount(), 2);
  const auto* primary = dynamic_cast<TKdbCandidateKeyDef*>(keyDefs.GetDef(0));
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(primary->Name(), "PK");
  EXPECT_TRUE(primary->IsPrimary());
  // The "$" and the braces belong to the notation of the comma list; the definition holds bare
  // names.
  EXPECT_EQ(primary->Columns().Strings(), (std::vector<std::string>{"Nr", "Name"}));
  const auto* unique = dynamic_cast<TKdbCandidateKeyDef*>(keyDefs.GetDef(1));
  ASSERT_NE(unique, nullptr);
  EXPECT_FALSE(unique->IsPrimary());
  // The record says "Name, Ort" with a blank after the comma, and the blank does not become part
  // of the column name.
  EXPECT_EQ(unique->GetColumnNames(), u"Name,Ort");

  TBytes ruleBytes = IntegrityRuleSpecBytes();
  // The high bytes 7F and FF must be ignored, leaving 3 for the update and 2 for the delete
  // action. A conversion that used the whole int16 would fail here.
  Put(ruleBytes, 600, Hex("03 7F 02 FF"));
  const TKdbIntegrityRuleSpecList rules{RecordOf<TKdbIntegrityRuleSpec>(ruleBytes)};
  TKdbNamedDefs ruleDefs;
  IntegrityRuleSpecsToDefs(rules, ruleDefs);
  ASSERT_EQ(ruleDefs.GetCount(), 1);
  const auto* rule = dynamic_cast<TKdbForeignKeyDef*>(ruleDefs.GetDef(0));
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->Name(), "FK_Kunde");
  EXPECT_EQ(rule->ParentTable(), "Kunden");
  EXPECT_EQ(rule->GetParentColumnNames(), u"Nr");
  EXPECT_EQ(rule->GetColumnNames(), u"KundeNr");
  EXPECT_EQ(rule->UpdateAction(), KdbFkCascade);
  EXPECT_EQ(rule->DeleteAction(), KdbFkSetDefault);
}

TEST(KdbRecordsTest, ForeignKeyDefinitionBecomesItsRecord) {
  // The child columns come before the parent table and its columns, whereas the record stores the
  // parent first. Different texts on both sides would expose a mix-up.
  auto def = TKdbForeignKeyDef::CreateW("FK_Kunde", u"KundeNr", "Kunden", u"Nr", KdbFkCascade, KdbFkSetNull);
  auto rec = Filled<TKdbIntegrityRuleSpec>(0xEE);
  ForeignKeyDefToSpec(*def, rec);
  TBytes expected = IntegrityRuleSpecBytes();
  // The conversion writes the update action at 598 as well as at 600. The shared table has EE
  // there, so the expected bytes are patched.
  Put(expected, 598, Hex("03 00"));
  EXPECT_EQ(HexOf(rec), ToHex(expected.data(), 604));
}

// A check's condition is made by the factory of the table level; a
// KestrelPL condition at level 5 comes back with its "@", so that the
// record makes the same condition again.
TEST(KdbRecordsTest, CheckRecordsAndDefinitions) {
  // Must live as long as conditions are being made: the conversions below get their conditions
  // from these test factories, which record slot and text.
  TTestCalculationFactoriesScope factories;
  TKdbCheckSpecList checks(3);
  checks[0].SetName("A");
  // At level 5 the leading "@" selects the other factory than SQL and is removed from the text.
  // Braces alone do not: the third record has them too and still goes to the SQL slot.
  checks[0].SetCondition(u"@{a} > 0");
  checks[1].SetName("B");
  checks[1].SetCondition(u"[b] > 0");
  checks[2].SetName("C");
  checks[2].SetCondition(u"{c} > 0");
  TKdbNamedDefs defs;
  CheckSpecsToDefs(checks, nullptr, 5, defs);
  ASSERT_EQ(defs.GetCount(), 3);
  struct Case {
    int32_t Slot;
    std::u16string Text;
  } expected[] = {{KdbKplFactorySlot, u"{a} > 0"}, {KdbSqlFactorySlot, u"[b] > 0"}, {KdbSqlFactorySlot, u"{c} > 0"}};
  for (int32_t i = 0; i < 3; ++i) {
    const auto* check = dynamic_cast<TKdbCheckDef*>(defs.GetDef(i));
    ASSERT_NE(check, nullptr);
    // Definitions keep the order of the records, so index i means the same check in both lists.
    EXPECT_EQ(check->Name(), checks[size_t(i)].Name());
    const auto* condition = dynamic_cast<const TTestConditionDouble*>(check->Condition());
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->Slot(), expected[i].Slot) << i;
    EXPECT_EQ(condition->Text(), expected[i].Text) << i;
  }

  // The conversion of a restructure runs before the factory.
  TKdbNamedDefs converted;
  // The subspan holds only the third record. The parentheses show up in the text of the condition,
  // so the factory was given the converted text and not the one in the record.
  CheckSpecsToDefs(std::span(checks).subspan(2), nullptr, 4, converted,
                   [](const std::u16string& Text) { return u"(" + Text + u")"; });
  EXPECT_EQ(static_cast<TKdbCheckDef*>(converted.GetDef(0))->Condition()->Text(), u"({c} > 0)");

  // Back to records: the whole record written, "@" only for KestrelPL at 5.
  auto rec = Filled<TKdbCheckSpec>(0xEE);
  CheckDefToSpec(*static_cast<TKdbCheckDef*>(defs.GetDef(0)), 5, rec);
  // Zeros rather than EE: this conversion writes the whole record, so the unnamed bytes 0, 1 and
  // 43 must be cleared too.
  TBytes bytes(556, 0);
  Put(bytes, 2, Hex("41") /* A */);
  Put(bytes, 44, Hex("40 00 7B 00 61 00 7D 00 20 00 3E 00 20 00 30 00") /* @{a} > 0 */);
  EXPECT_EQ(HexOf(rec), ToHex(bytes.data(), 556));
  // The stored "@" leads back to the same kind of condition. Without it the text would be taken as
  // SQL at level 5.
  EXPECT_EQ(CheckSpecToDef(rec, nullptr, 5)->Condition()->IsSql(), false);
  // The same definition at level 4 gets no "@". The record is reused, so the shorter text must
  // also leave nothing behind from the longer one.
  CheckDefToSpec(*static_cast<TKdbCheckDef*>(defs.GetDef(0)), 4, rec);
  EXPECT_EQ(rec.Condition(), u"{a} > 0");
  CheckDefToSpec(*static_cast<TKdbCheckDef*>(defs.GetDef(1)), 5, rec);
  EXPECT_EQ(rec.Condition(), u"[b] > 0");
}

TEST(KdbRecordsTest, CheckWithoutItsFactoryHasNoCondition) {
  // With false the scope provides no factories, which makes this the case of a missing factory.
  TTestCalculationFactoriesScope factories(false);
  const auto check = MakeCheckDef("B", u"[b] > 0", nullptr, 5);
  EXPECT_EQ(check->Name(), "B");
  EXPECT_EQ(check->Condition(), nullptr);
  auto rec = Filled<TKdbCheckSpec>(0xEE);
  CheckDefToSpec(*check, 5, rec);
  EXPECT_EQ(rec.Name(), "B");
  // A definition without a condition gives an empty text, and the EE bytes the record held before
  // are gone.
  EXPECT_EQ(rec.Condition(), u"");
}

// Records made into definitions make a real table, whose check and foreign
// key come back as the same records.
class KdbRecordsEngineTest : public AccessTest {};

TEST_F(KdbRecordsEngineTest, DefinitionsOfATableComeBackAsTheRecordsTheyWereMadeFrom) {
  struct Case {
    int16_t Level;
    std::u16string Condition;
  } cases[] = {{4, u"{Menge} > 0"}, {5, u"@{Menge} > 0"}};
  const int16_t session = OpenFolderSession();
  // The parent comes first, with Nr as its primary key, because both tables made in the loop refer
  // to it. It stays at level 4 even for the level 5 child.
  ASSERT_GT(AddTable(session, "Kunden", 4, {{"Nr", ctLongInt}, {"Name", ctString, 20}}, {{true, "PK_Kunden", "Nr"}}),
            0);
  TKdbLocalSession& local = Local(session);
  for (const Case& c : cases) {
    // Both cases run in one session, so the level in the name keeps the tables apart as Posten4
    // and Posten5.
    const std::string name = "Posten" + std::to_string(c.Level);
    const TKdbFieldSpecList fields{MakeFieldSpec(0, "Nr", ctLongInt, 0), MakeFieldSpec(0, "KundeNr", ctLongInt, 0),
                                   MakeFieldSpec(0, "Menge", ctLongInt, 0)};
    TKdbKeySpecList keys(2);
    keys[0].SetPrimary(true);
    keys[0].SetName("PK");
    keys[0].SetColumns("$Nr");
    keys[1].SetName("UQ");
    keys[1].SetColumns("{KundeNr},Menge");
    TKdbCheckSpecList checks(1);
    checks[0].SetName("Positiv");
    checks[0].SetCondition(c.Condition);
    TKdbIntegrityRuleSpecList rules(1);
    rules[0].SetName("FK_Kunde");
    rules[0].SetParentTable("Kunden");
    rules[0].SetParentColumns("Nr");
    rules[0].SetChildColumns("KundeNr");
    // Not needed to create the table. The record read back carries the update action here too, so
    // the source must hold it for the bytes to match.
    rules[0].SetReportedUpdateAction(KdbFkCascade);
    rules[0].SetUpdateAction(KdbFkCascade);
    rules[0].SetDeleteAction(KdbFkCascade);

    TKdbNamedDefs keyDefs, checkDefs, ruleDefs;
    KeySpecsToDefs(keys, keyDefs);
    // The level must be the one given to CreateTable, since it decides how the "@" is understood.
    // Here the services come from the session instead of being null.
    CheckSpecsToDefs(checks, &local.Services(), c.Level, checkDefs);
    IntegrityRuleSpecsToDefs(rules, ruleDefs);
    // 0 means success; on failure the session's message is added to the output and the test ends,
    // as the steps below need the table.
    ASSERT_EQ(local.CreateTable(name, "", nullptr, true, &keyDefs, &checkDefs, &ruleDefs, fields, 0, c.Level, u"", 0),
              0)
        << Message(session);
    const int32_t table = local.OpenTable(name, u"", KdbOpenEverything, false, false, false);
    ASSERT_GT(table, 0) << Message(session);
    const TKdbRelation* relation = local.GetRelation(table);
    ASSERT_EQ(relation->GetCheckCount(), 1);
    ASSERT_EQ(relation->GetForeignKeyCount(), 1);
    // Starting from EE, a byte the conversion left out would differ from the source record, whose
    // unnamed bytes are 0.
    auto check = Filled<TKdbCheckSpec>(0xEE);
    CheckDefToSpec(*relation->GetCheck(0), c.Level, check);
    // This covers the "@" as well: the level 5 condition must return with it and the level 4
    // condition without it.
    EXPECT_EQ(HexOf(check), HexOf(checks[0])) << c.Level;
    auto rule = Filled<TKdbIntegrityRuleSpec>(0xEE);
    ForeignKeyDefToSpec(*relation->GetForeignKey(0), rule);
    EXPECT_EQ(HexOf(rule), HexOf(rules[0])) << c.Level;
  }
}

}  // namespace
