// The table component's word filters and keyword indexes: full-text
// indexes of level-5 tables, keyword tables of level-3 tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/KdbRecords.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/DataSetFixture.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "storage/KdbColumnDef.h"

using KdbDataSet::dtInteger, KdbDataSet::dtString;

namespace {

class KdbTableWordsTest : public DataSetTest {
protected:
  static std::vector<int32_t> Numbers(TDataSet& DataSet) { return Integers(DataSet, "Nr"); }

  // Level 3: the keyword table "Wort", "Doc" with the Relation column
  // Worte towards it, and the relation table's two indexes.
  void MakeKeywordTables() {
    MakeTable("Wort", {{"Word", ctString, 30}, {"Anzahl", ctSmallInt}, {"Nr", ctRecordId, 1}}, {}, {}, 3);
    MakeTable("Doc", {{"Nr", ctRecordId, 1}, {"Titel", ctString, 60}, {"Worte", ctRelation, 0, 0, "Wort"}},
              {{{"Titel", "Das Haus am See"}}, {{"Titel", "Der Garten"}}, {{"Titel", "Haus und Garten"}}}, {}, 3);
    Database();
    KdbDataSet::TKdbTable& words = Table("Wort");
    words.AddIndex("WortIdx", "Word", "", 0);
    KdbDataSet::TKdbTable& links = Table("Worte.rel");
    links.AddIndex("Rel1", "O-Doc", "", 0);
    links.AddIndex("Rel2", "R-Wort", "", 0);
  }
};

TEST_F(KdbTableWordsTest, AKeywordIndexIsBuiltAndFiltersTheTable) {
  MakeKeywordTables();
  KdbDataSet::TKdbTable& words = Table("Wort", "Worte");
  words.Open();
  // Below level 4 an index name gets ".ind".
  EXPECT_NE(words.IndexDefs().Find("WortIdx.ind"), nullptr);
  KdbDataSet::TKdbTable& doc = Table("Doc");
  doc.Open();
  EXPECT_EQ(doc.TableLevel(), 3);
  doc.SetWordFilter(u"garten");
  EXPECT_EQ(Raised([&] { doc.SetFiltered(true); }),
            "Tab4: Schlüsselwort-Tabelle muss für den Schlüsselwort-Filter definiert und offen sein");
  doc.SetFullTextTable(&words);
  doc.AddFulltextIndex("Titel", "Worte", 100, "");
  // The keyword table was refreshed: it shows the words now.
  EXPECT_EQ(words.RecordCount(), 7);
  doc.SetFiltered(true);
  EXPECT_EQ(Numbers(doc), (std::vector<int32_t>{2, 3}));
  doc.SetWordFilter(u"haus");
  EXPECT_EQ(Numbers(doc), (std::vector<int32_t>{1, 3}));
  doc.SetWordFilter(u"");
  EXPECT_EQ(Numbers(doc).size(), 3u);
  // A search text too long for its place in the search block.
  EXPECT_EQ(Raised([&] { doc.SetWordFilter(std::u16string(256, u'h')); }),
            "Ausdrücke und Befehle dürfen nicht länger als 255 Zeichen lang sein");
}

TEST_F(KdbTableWordsTest, AKeywordFilterNeedsARelationColumnTowardsTheKeywordTable) {
  MakeKeywordTables();
  // Wort has no Relation column towards Doc.
  KdbDataSet::TKdbTable& doc = Table("Doc");
  doc.Open();
  KdbDataSet::TKdbTable& words = Table("Wort");
  words.SetFullTextTable(&doc);
  words.Open();
  words.SetWordFilter(u"garten");
  EXPECT_EQ(Raised([&] { words.SetFiltered(true); }),
            "Tab4: Die Volltext-Tabelle ist nicht über ein Relations-Feld verknüpft oder die erste Spalte ist nicht "
            "alphanummerisch");
}

TEST_F(KdbTableWordsTest, TheKeywordIndexRecordIsLaidOutByteForByte) {
  TKdbKeywordIndexSpec record;
  KdbDataSet::TKdbTable::KeywordIndexRecord("WORT", "Titel;$Text", "Worte", 77, "stop.txt", record);
  const auto wide = [](const std::string& Ascii) {
    TBytes bytes;
    for (const char ch : Ascii) bytes.insert(bytes.end(), {uint8_t(ch), 0});
    return bytes;
  };
  TBytes expected(1820, 0);
  Put(expected, 0, wide("WORT"));
  Put(expected, 90, wide("Worte"));
  Put(expected, 172, wide(std::string("$Titel") + '\0' + "$Text"));
  Put(expected, 684, wide("_0123456789"));
  Put(expected, 1196, wide("stop.txt"));
  expected[1708] = 1;
  Put(expected, 1792, Hex("4D 00 00 00 E8 03 00 00"));
  Put(expected, 1800, Hex("00 01 00 00 00"));
  EXPECT_EQ(ToHex(record.Bytes.data(), record.Bytes.size()), ToHex(expected.data(), expected.size()));

  // Column names come as the field definitions hold them, in Windows-1252:
  // "Stichwörter" and "Über" keep their letters.
  KdbDataSet::TKdbTable::KeywordIndexRecord("WORT", "\xDC" "ber", "Stichw\xF6rter", 77, "", record);
  const TBytes column = Hex("53 00 74 00 69 00 63 00 68 00 77 00 F6 00 72 00 74 00 65 00 72 00 00 00");
  const TBytes columns = Hex("24 00 DC 00 62 00 65 00 72 00 00 00");
  EXPECT_EQ(ToHex(record.Bytes.data() + 90, column.size()), ToHex(column.data(), column.size()));
  EXPECT_EQ(ToHex(record.Bytes.data() + 172, columns.size()), ToHex(columns.data(), columns.size()));

  // Texts that do not fit their places are refused, not cut.
  const std::string message = "Ausdrücke und Befehle dürfen nicht länger als 255 Zeichen lang sein";
  struct Case {
    std::string Table, Fields, Column, StopWords;
  };
  const Case cases[] = {
      {std::string(45, 'T'), "A", "R", ""},
      {"T", "A", std::string(41, 'R'), ""},
      {"T", "A", "R", std::string(256, 's')},
      {"T", std::string(126, 'a') + ";" + std::string(126, 'b'), "R", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Raised([&] { KdbDataSet::TKdbTable::KeywordIndexRecord(c.Table, c.Fields, c.Column, 1, c.StopWords, record); }),
              message)
        << c.Table.size() << " " << c.Fields.size() << " " << c.Column.size() << " " << c.StopWords.size();
  // The longest that fit.
  EXPECT_EQ(Raised([&] {
              KdbDataSet::TKdbTable::KeywordIndexRecord(std::string(44, 'T'), std::string(125, 'a') + ";" + std::string(126, 'b'),
                                                        std::string(40, 'R'), 1, std::string(255, 's'), record);
            }),
            "");
}

// Level 5: "Text" made by the component with a full-text index over Titel
// and the dictionary "Dict".
TEST_F(KdbTableWordsTest, AFullTextIndexFiltersALevelFiveTable) {
  MakeTable("Dict", {{"Word", ctString, 30}, {"Id", ctRecordId, 1}});
  Database();
  Table("Dict").AddIndex("Wort", "Word", "", 0);
  KdbDataSet::TKdbTable& text = Table("Text");
  text.SetTableLevel(5);
  text.FieldDefsKdb().AddFieldDef("Nr", dtInteger, 0, false);
  text.FieldDefsKdb().AddFieldDef("Titel", dtString, 40, false);
  KdbDataSet::TKdbFulltextIndexDef* index = text.FulltextIndexDefs().Add();
  index->SetName("NachTitel");
  index->SetFields("Titel");
  index->SetDictionary("Dict");
  text.CreateTable();
  text.Open();
  ASSERT_EQ(text.FulltextIndexDefs().Count(), 1);
  EXPECT_EQ(text.FulltextIndexDefs().Items(0)->Name(), "NachTitel");
  EXPECT_EQ(text.FulltextIndexDefs().Items(0)->Fields(), "Titel");
  EXPECT_EQ(text.FulltextIndexDefs().Items(0)->Dictionary(), "Dict");
  int32_t nr = 0;
  for (const char* title : {"Haus", "Garten", "Boot", "Haus am See"}) {
    text.Append();
    text.FieldByName("Nr")->SetAsInteger(++nr);
    text.FieldByName("Titel")->SetAsString(title);
    text.Post();
  }
  text.SetFulltextIndexName("NachTitel");
  text.SetWordFilter(u"haus");
  text.SetFiltered(true);
  EXPECT_EQ(Numbers(text), (std::vector<int32_t>{1, 4}));
  // With a filter text the words take away what they do not hold.
  text.SetFilterText("Nr > 1");
  EXPECT_EQ(Numbers(text), (std::vector<int32_t>{4}));
  text.SetWordFilter(u"");
  EXPECT_EQ(Numbers(text), (std::vector<int32_t>{2, 3, 4}));
}

}  // namespace
