/*
 * Runs the scanner against real tables in a folder database and checks what it leaves behind: its
 * result, the keyword records, the relation records and what a search then finds. A test first
 * calls MakeTables, because the helpers reach the tables by fixed handles, then adds documents,
 * scans and compares. Documents are named by record number, which follows the order of the AddDoc
 * calls. The link path and session build tests put small lambdas in place of the language core's
 * field path reader and compiler. The lock test adds a second process that competes for the same
 * files, and the last test drives TInterleavedInsert alone, without tables.
 */
#include "engine/FullTextScanner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "engine/KdbAccessor.h"
#include "engine/KeywordSearch.h"
#include "engine/KeywordTables.h"
#include "engine/tests/support/SessionFixture.h"
#include "engine/tests/support/TableChild.h"
#include "platform/os/tests/support/TestFiles.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbBitArray.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbStack.h"
#include "foundation/KdbVariant.h"
#include "foundation/Memory.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbFulltextResult.h"

namespace {

// The handles the tables get when opened in this order.
constexpr int16_t KDoc = 1, KWord = 2, KRel = 3, KPerson = 4;
// Columns of "Doc": Nr, Title, Body, Worte (Relation), Mask, Autor (the
// record number of a "Person").
constexpr int16_t KTitle = 2, KBody = 3, KMask = 5, KAuthor = 6;

// Builds one column entry of a compiled field list with the low byte of the column first: table 1
// and column 2 give the bytes 185, 1, 2, 0. The braces make a string of exactly these four chars,
// so the zero byte stays part of it.
std::string ColumnEntry(int16_t Table, int16_t Column) {
  return std::string{char(KdbFieldListColumn), char(Table), char(Column & 0xFF), char(Column >> 8)};
}

// The separator goes between entries and not after the last one. Fields({2, 3}) gives nine bytes:
// 185 1 2 0, then 44, then 185 1 3 0. No columns give an empty string, which Scan passes as "no
// exclusion fields".
std::string Fields(std::initializer_list<int16_t> Columns) {
  std::string list;
  for (int16_t column : Columns) {
    if (!list.empty()) list += char(KdbFieldListSeparator);
    list += ColumnEntry(KDoc, column);
  }
  return list;
}

// A keyword as a test expects it or as Keywords() reads it. An Id of 0 on either side matches any
// id, so tests that do not care about ids leave it out; word and count must always agree, and the
// word is compared with its case.
struct TKeyword {
  std::string Word;
  int32_t Count;
  int32_t Id = 0;
  bool operator==(const TKeyword& Other) const {
    return Word == Other.Word && Count == Other.Count && (Id == 0 || Other.Id == 0 || Id == Other.Id);
  }
};

// Lets a failed comparison print keywords readably, for example Haus:2#1 for the word, its count
// and its id.
std::ostream& operator<<(std::ostream& Out, const TKeyword& K) {
  return Out << K.Word << ":" << K.Count << "#" << K.Id;
}

// Fixture with the tables, the scan call and the readers that the tests share. FSession stays null
// until MakeTables has run, and the other helpers use it unchecked.
class FullTextScannerTest : public SessionTest {
protected:
  // Doc (level 3) with a Relation column Worte to Wort, the keyword table
  // Wort (Word, Anzahl, Nr; index 1 on Word, or Word and Nr when KeyOnly)
  // and Worte.rel (indexes 1 and 2 on its link columns); all open.
  void MakeTables(bool KeyOnly = false) {
    FSession = OpenFolderDatabase();
    ASSERT_TRUE(FSession);
    TTableEnvironment env(FLanguage.Core(), FSession->Location(), 1);
    ASSERT_EQ(env.Create("Doc.dat", 3,
                         {{"Nr", ctRecordId, 4, 0, ""},
                          {"Title", ctString, 60, 0, ""},
                          {"Body", ctString, 250, 0, ""},
                          {"Worte", ctRelation, 0, 0, "Wort"},
                          {"Mask", ctSmallInt, 2, 0, ""},
                          {"Autor", ctLongInt, 4, 0, ""}},
                         {}, "Nr", {}, KDoc),
              0)
        << env.Services.GetErrorMessage();
    ASSERT_EQ(env.Create("Wort.dat", 3,
                         {{"Word", ctString, 30, 0, ""},
                          {"Anzahl", ctSmallInt, 2, 0, ""},
                          {"Nr", ctRecordId, 4, 0, ""}},
                         {}, "Nr", {}, KWord),
              0);
    ASSERT_EQ(env.Create("Worte.rel", 3,
                         {{"Doc", ctLink, 4, 0, "Doc"},
                          {"Wort", ctLink, 4, 0, "Wort"},
                          {"Maske", ctSmallInt, 2, 0, ""}},
                         {}, "", {}, KRel),
              0);
    {
      // The indexes are added through handles that live only in this block, so both tables are
      // closed again before the session opens them below.
      auto word = env.Open("Wort.dat", KdbOpenEverything, nullptr, KWord);
      ASSERT_TRUE(word);
      // With KeyOnly the index key holds the record id beside the word, so the index alone can
      // lead from a word to its id. That is what a keyword table without records depends on.
      ASSERT_EQ(word->AddIndex("WortIdx", KeyOnly ? u"Word, Nr" : u"Word", nullptr, 0, false), 0)
          << env.Services.GetErrorMessage();
      auto rel = env.Open("Worte.rel", KdbOpenEverything, nullptr, KRel);
      ASSERT_TRUE(rel);
      ASSERT_EQ(rel->AddIndex("Rel1", u"Doc", nullptr, 0, false), 0) << env.Services.GetErrorMessage();
      ASSERT_EQ(rel->AddIndex("Rel2", u"Wort", nullptr, 0, false), 0) << env.Services.GetErrorMessage();
    }
    // The session numbers its tables in the order they are opened, and the K constants rely on it.
    // Opening another table in between would shift the later handles, which these checks would
    // report at once.
    ASSERT_EQ(FSession->OpenTable("Doc", u"", KdbOpenEverything, false, false, false), KDoc);
    ASSERT_EQ(FSession->OpenTable("Wort", u"", KdbOpenEverything, false, false, false), KWord);
    ASSERT_EQ(FSession->OpenTable("Worte.rel", u"", KdbOpenEverything, false, false, false), KRel);
    ASSERT_EQ(env.Create("Person.dat", 3, {{"Name", ctString, 20, 0, ""}}, {}, "", {}, KPerson), 0);
    ASSERT_EQ(FSession->OpenTable("Person", u"", KdbOpenEverything, false, false, false), KPerson);
  }

  void AddDoc(const std::string& Title, const std::string& Body = "", int16_t Mask = 0, int32_t Author = 0) {
    TKdbRelation& doc = *FSession->GetRelation(KDoc);
    std::vector<uint8_t> record(size_t(doc.GetRecordSize()), 0);
    doc.InitRecord(record);
    // The test source is UTF-8 while the tables hold ANSI text, so strings are converted on the
    // way in and converted back in Keywords(). Without this, words such as Käse would be split or
    // compared wrongly.
    doc.SetString(record, KTitle, Utf8ToAnsi(Title), false);
    doc.SetString(record, KBody, Utf8ToAnsi(Body), false);
    doc.SetSmallInt(record, KMask, Mask, false);
    doc.SetLongInt(record, KAuthor, Author, false);
    ASSERT_GT(doc.AppendRecord(record, {}), 0) << FSession->Services().GetErrorMessage();
  }

  // Runs the whole-table scan with everything optional switched off: no progress, no mask column,
  // no extra characters, and a memory limit of 0, which means the default. The result is the
  // number of relations written, or a negative error.
  TKdbResult Scan(int16_t Flags = 0, int32_t Max = 0, const std::string& List = Fields({KTitle, KBody}),
                  const std::string& Exclusions = "", const TStopWords& Stop = {}, int32_t Memory = 0) {
    return FulltextScanRecords(*FSession, KDoc, List, nullptr, Exclusions, Memory, Flags, Stop, Max, 0, u"", KWord,
                               KRel);
  }

  // The keyword records in record order.
  std::vector<TKeyword> Keywords() {
    // Reads by record number, not through an index, so the result shows the order in which the
    // scan wrote the keywords. After a whole-table scan that is the collation order, with am
    // before Auto.
    TKdbRelation& word = *FSession->GetRelation(KWord);
    std::vector<uint8_t> record(size_t(word.GetRecordSize()), 0);
    std::vector<TKeyword> result;
    for (int32_t recNo = 1; recNo <= word.GetRecordCount(); ++recNo) {
      EXPECT_EQ(word.ReadRecord(recNo, record), 0);
      TKeyword k{"", 0};
      word.GetAsString(record, 1, k.Word);
      k.Word = AnsiToUtf8(k.Word);
      int16_t count = 0;
      word.GetSmallInt(record, 2, count);
      k.Count = count;
      word.GetRecordId(record, k.Id);
      result.push_back(k);
    }
    return result;
  }

  // The documents a search finds.
  std::vector<int32_t> Search(const std::u16string& Text, TKdbResult* Result = nullptr, int16_t KeywordHandle = KWord,
                              int16_t RelationHandle = KRel) {
    // Bit n stands for record n + 1, hence the shift when the hits are collected. The search takes
    // global relation ids, not session handles, so each handle is translated first.
    TKdbBitArray bits(FSession->GetRelation(KDoc)->GetRecordCount() + 1, false);
    TKdbRelationHandles relations{};
    relations[0] = int16_t(FSession->GetGlobalRelationId(RelationHandle));
    const TKdbResult found = SearchFulltext(FSession->GetGlobalRelationId(KDoc),
                                            FSession->GetGlobalRelationId(KeywordHandle),
                                            Text, bits, 0, relations, u"", u"");
    if (Result) *Result = found;
    std::vector<int32_t> records;
    for (int32_t bit = 0; bit < bits.BitCount(); ++bit)
      if (bits.GetBit(bit)) records.push_back(bit + 1);
    return records;
  }

  TKdbLocalSession* FSession = nullptr;
};

using V = std::vector<int32_t>;
using K = std::vector<TKeyword>;

TEST_F(FullTextScannerTest, SpellingsThatDifferInCaseShareOneKeyword) {
  MakeTables();
  AddDoc("Haus am See");
  AddDoc("HAUS", "Garten Haus");
  AddDoc("Auto");
  // Document 1 gives Haus, am and See, document 2 gives HAUS and Garten, document 3 gives Auto: 3
  // + 2 + 1 = 6 relations. The second Haus of document 2 adds nothing, so Haus counts two records.
  EXPECT_EQ(Scan(), 6);
  EXPECT_EQ(Keywords(), (K{{"am", 1}, {"Auto", 1}, {"Garten", 1}, {"Haus", 2}, {"See", 1}}));
  EXPECT_EQ(FSession->GetRelation(KRel)->GetRecordCount(), 6);
  EXPECT_EQ(Search(u"haus"), (V{1, 2}));
  // In the search text a comma asks for both words, a plus for either, and a minus takes away the
  // records of the word after it. A star stands for any characters, so *s finds Haus and a* finds
  // both am and Auto.
  EXPECT_EQ(Search(u"HAUS,garten"), (V{2}));
  EXPECT_EQ(Search(u"haus+auto"), (V{1, 2, 3}));
  EXPECT_EQ(Search(u"haus -garten"), (V{1}));
  EXPECT_EQ(Search(u"*s"), (V{1, 2}));
  EXPECT_EQ(Search(u"a*"), (V{1, 3}));
  TKdbResult result = 0;
  // Two words with no operator between them do not form one query: the text after the first word
  // is left over and the search reports that.
  Search(u"haus garten", &result);
  EXPECT_EQ(result, KdbSearchTextLeftOver);
}

TEST_F(FullTextScannerTest, AWordTwiceInARecordGivesOneRelation) {
  MakeTables();
  AddDoc("Haus Haus", "haus");
  // Three occurrences spread over two fields still give one relation and a count of 1, because the
  // whole-table scan counts records, not occurrences.
  EXPECT_EQ(Scan(), 1);
  EXPECT_EQ(Keywords(), (K{{"Haus", 1}}));
}

TEST_F(FullTextScannerTest, WordsInAtLeastTheMaximumOfRecordsGetNoKeywordAndNoRelations) {
  MakeTables();
  // Haus lands in records 1 to 4 and Garten in records 1, 2, 3 and 5. Both reach four records,
  // which is not below the maximum of 3, so only Auto of record 5 keeps its keyword and its
  // relation.
  for (int i = 0; i < 4; ++i) AddDoc(i < 3 ? "Haus Garten" : "Haus");
  AddDoc("Garten Auto");
  EXPECT_EQ(Scan(0, 3), 1);
  EXPECT_EQ(Keywords(), (K{{"Auto", 1}}));
  EXPECT_EQ(Search(u"haus+garten"), V{});
  EXPECT_EQ(Search(u"auto"), V{5});
}

TEST_F(FullTextScannerTest, StopWordsAndExclusionFieldsAreLeftOut) {
  MakeTables();
  AddDoc("Der Hund und die Katze", "Hund");
  AddDoc("Die Maus", "");
  TStopWords stop;
  // The stop words are given in another case than in the documents: "der" must catch Der, and
  // "DIE" both die and Die. Record 1 then has Hund and Katze left, of which Hund falls to its own
  // Body field.
  stop.Add("der");
  stop.Add("DIE");
  stop.Add("und");
  // Words of the exclusion fields count for their own record only.
  EXPECT_EQ(Scan(0, 0, Fields({KTitle}), Fields({KBody}), stop), 2);
  EXPECT_EQ(Keywords(), (K{{"Katze", 1}, {"Maus", 1}}));
}

TEST_F(FullTextScannerTest, HtmlModeSkipsTagsAndDecodesEntities) {
  MakeTables();
  // A named entity becomes its letter, so Käse is one word. The numeric one in the second field
  // separates instead and leaves Ha and us, which makes four words with Haus. The link tag adds
  // none, not even its attribute.
  AddDoc("<b>Haus</b> K&auml;se", "Ha&#228;us <a href=x>");
  EXPECT_EQ(Scan(KdbScanHtml), 4);
  EXPECT_EQ(Keywords(), (K{{"Ha", 1}, {"Haus", 1}, {"Käse", 1}, {"us", 1}}));
  EXPECT_EQ(Search(u"k*se"), V{1});
}

TEST_F(FullTextScannerTest, AStringHoldingAHashAndAPathIndexesTheWordsOfThatFile) {
  MakeTables();
  const std::string path = FDir / "brief.txt";
  {
    // Binary mode keeps the line ends exactly as written. The literal is split before the "e"
    // because a hex escape takes every hex digit that follows, so \xDF and e would otherwise merge
    // into one number.
    std::ofstream out(path, std::ios::binary);
    out << "Lieber Hans,\r\nviele Gr\xFC\xDF" "e\r\n" << std::string(126, 'x') << " Fortsetzung\r\n"
        << std::string(200, 'y');
  }
  AddDoc("Brief", "#" + path);
  AddDoc("Leer", "#" + (FDir / "fehlt.txt"));
  // Record 1 gives Brief from its title and seven words from the file: Lieber, Hans, viele, Grüße,
  // the run of x, Fortsetzung and the run of y. Record 2 gives only Leer, since a file that does
  // not exist adds no words and does not stop the scan. 8 + 1 = 9.
  EXPECT_EQ(Scan(), 9);
  EXPECT_EQ(Search(u"hans,grüße,fortsetzung"), V{1});
  // A word cut by the line wrap stays one word.
  EXPECT_EQ(Keywords().back(), (TKeyword{std::string(30, 'y'), 1}));
  EXPECT_EQ(Search(u"x*"), V{1});
  EXPECT_EQ(Search(u"leer"), V{2});
}

TEST_F(FullTextScannerTest, LoadedKeywordsKeepTheirIdsAndCounts) {
  MakeTables();
  AddDoc("Haus");
  AddDoc("Garten");
  ASSERT_EQ(Scan(), 2);
  // Ids follow the order in which words are first met, so Haus has 1 and Garten 2, while the
  // records stand in collation order.
  ASSERT_EQ(Keywords(), (K{{"Garten", 1, 2}, {"Haus", 1, 1}}));
  AddDoc("Haus Auto");
  // The scan reads all three documents again and adds to the loaded counts instead of starting at
  // zero: Haus 1 + 2 = 3 and Garten 1 + 1 = 2. Auto is new and takes the next id, 3. The result
  // counts this run's relations only: 1 + 1 + 2 = 4.
  EXPECT_EQ(Scan(KdbScanLoadKeywords), 4);
  EXPECT_EQ(Keywords(), (K{{"Auto", 1, 3}, {"Garten", 2, 2}, {"Haus", 3, 1}}));
  // Existing keywords only: new words are ignored.
  AddDoc("Haus Boot");
  EXPECT_EQ(Scan(KdbScanLoadKeywords | KdbScanExistingOnly), 5);
  // Four documents are read this time: Haus goes from 3 to 6, Garten from 2 to 3, Auto from 1 to
  // 2. Boot is not in the keyword table and gives no relation, so the result is 3 + 1 + 1 = 5.
  EXPECT_EQ(Keywords(), (K{{"Auto", 2, 3}, {"Garten", 3, 2}, {"Haus", 6, 1}}));
  EXPECT_EQ(Search(u"boot"), V{});
  // Keyword table only: no record is scanned, the relations stay.
  const int32_t relations = FSession->GetRelation(KRel)->GetRecordCount();
  EXPECT_EQ(Scan(KdbScanLoadKeywords | KdbScanKeywordsOnly), 0);
  EXPECT_EQ(Keywords(), (K{{"Auto", 2, 3}, {"Garten", 3, 2}, {"Haus", 6, 1}}));
  EXPECT_EQ(FSession->GetRelation(KRel)->GetRecordCount(), relations);
}

TEST_F(FullTextScannerTest, BulkModeFillsTheRelationIndexWithoutRecords) {
  MakeTables();
  for (int i = 0; i < 30; ++i) AddDoc("Wort" + std::to_string(i % 7) + " Haus", i % 2 ? "Garten" : "");
  // Each of the 30 documents has a numbered word and Haus, and the 15 with an odd i have Garten
  // too. Bulk mode writes keys but no relation records, so the record count stays 0 although the
  // searches find everything.
  EXPECT_EQ(Scan(KdbScanBulk), 30 + 30 + 15);
  EXPECT_EQ(FSession->GetRelation(KRel)->GetRecordCount(), 0);
  EXPECT_EQ(Search(u"haus").size(), 30u);
  // Wort3 comes from i = 3, 10, 17 and 24, which are records 4, 11, 18 and 25. Garten needs an odd
  // i, which leaves 3 and 17, so records 4 and 18.
  EXPECT_EQ(Search(u"wort3"), (V{4, 11, 18, 25}));
  EXPECT_EQ(Search(u"wort3,garten"), (V{4, 18}));
}

TEST_F(FullTextScannerTest, AKeyOnlyKeywordTableInBulkModeKeepsItsKeywordsInTheIndex) {
  MakeTables(true);
  EXPECT_TRUE(IsKeyOnlyKeywordTable(*FSession->GetRelation(KWord)));
  AddDoc("Haus Garten");
  AddDoc("haus");
  // Both kinds of entry live only in indexes here: the keyword table stays without records, and a
  // search must get word and id from the key.
  EXPECT_EQ(Scan(KdbScanBulk), 3);
  EXPECT_EQ(FSession->GetRelation(KWord)->GetRecordCount(), 0);
  EXPECT_EQ(Search(u"HAUS"), (V{1, 2}));
  EXPECT_EQ(Search(u"g*"), (V{1}));
}

TEST_F(FullTextScannerTest, TheMaskColumnGivesEachRelationItsMask) {
  MakeTables();
  AddDoc("Haus", "", 1);
  AddDoc("Haus", "", 2);
  AddDoc("Haus", "", 3);
  // The same documents are scanned twice, once with relation records and once with keys only,
  // because the mask takes a different way into the index in each mode.
  for (int16_t flags : {int16_t(0), KdbScanBulk}) {
    SCOPED_TRACE(flags);
    EXPECT_EQ(FulltextScanRecords(*FSession, KDoc, Fields({KTitle}), nullptr, "", 0, flags, {}, 0, KMask, u"", KWord,
                                  KRel),
              3)
        << FSession->Services().GetErrorMessage();
    TKdbBitArray bits(4, false);
    TKdbRelationHandles relations{};
    relations[0] = int16_t(FSession->GetGlobalRelationId(KRel));
    // The search asks for mask 2. The records carry 1, 2 and 3, and a record matches when it
    // shares a bit: 1 & 2 is 0, while 2 & 2 and 3 & 2 are both 2. So records 2 and 3 are found and
    // bit 0, which is record 1, stays clear.
    EXPECT_EQ(SearchFulltext(FSession->GetGlobalRelationId(KDoc), FSession->GetGlobalRelationId(KWord), u"haus",
                             bits, 2, relations, u"", u""),
              2);
    EXPECT_FALSE(bits.GetBit(0));
  }
}

TEST_F(FullTextScannerTest, ALinkPathReadsTheFieldOfTheLinkedRecord) {
  MakeTables();
  TKdbRelation& person = *FSession->GetRelation(KPerson);
  std::vector<uint8_t> record(size_t(person.GetRecordSize()), 0);
  for (const char* name : {"Goethe", "Schiller"}) {
    person.InitRecord(record);
    person.SetString(record, 1, name, false);
    ASSERT_GT(person.AppendRecord(record, {}), 0);
  }
  AddDoc("Faust", "", 0, 1);
  AddDoc("Räuber", "", 0, 2);
  // The solver's part: the first step's link value names the person's
  // record, which becomes current in the person's accessor.
  TTestLanguageCore& core = FLanguage.Core();
  core.AccessorFinder = [this](int16_t Table) { return FSession->GetAccessor(Table); };
  int32_t pops = 0;
  // Path holds Count + 1 steps of three bytes: a table number, then a column. With Count 1, byte 0
  // and the number at 1 name the link column in Doc, byte 3 and the number at 4 the column to read
  // in Person.
  core.FieldPathReader = [&](const uint8_t* Path, int32_t Count, int32_t& LinkValue, int16_t& Column, int16_t& Table) {
    EXPECT_EQ(Count, 1);
    EXPECT_EQ(Path[0], KDoc);
    TKdbAccessor& doc = *FSession->GetAccessor(KDoc);
    TKdbVariant value;
    EXPECT_EQ(doc.GetFieldAsVariant(TcvMemory::ReadInt16(Path, 1), value), 0);
    LinkValue = int32_t(value.VInteger);
    TKdbAccessor& people = *FSession->GetAccessor(KPerson);
    // The position is saved before the accessor moves to the linked record. The caller of this
    // reader has to give it back after using the field.
    people.PushPosition();
    ++pops;
    EXPECT_EQ(people.GotoRecord(LinkValue), 0);
    Column = TcvMemory::ReadInt16(Path, 4);
    Table = Path[3];
    return 0;
  };
  std::string list = Fields({KTitle});
  list += char(KdbFieldListSeparator);
  // One link means two steps follow the count byte: Doc's Autor column, then column 1 of Person.
  // Each column is again written low byte first.
  list += std::string{char(KdbFieldListPath), 1, char(KDoc), char(KAuthor), 0, char(KPerson), 1, 0};
  EXPECT_EQ(Scan(0, 0, list), 4);
  // The path is resolved once per document, so twice. Each document gives its title and the name
  // of its author, which makes the four relations above.
  EXPECT_EQ(pops, 2);
  EXPECT_EQ(Search(u"schiller"), V{2});
  EXPECT_EQ(Search(u"goethe,faust"), V{1});
}

// A link that finds no record leaves the last table's position saved, as
// for a found one: the scan gives it back, so the services' stack stays
// balanced and the source's own saved position comes back whole.
TEST_F(FullTextScannerTest, ALinkToNoRecordGivesBackThePositionItSaved) {
  MakeTables();
  TKdbRelation& person = *FSession->GetRelation(KPerson);
  std::vector<uint8_t> record(size_t(person.GetRecordSize()), 0);
  person.InitRecord(record);
  person.SetString(record, 1, "Goethe", false);
  ASSERT_GT(person.AppendRecord(record, {}), 0);
  AddDoc("Faust", "", 0, 1);
  // There is only one person, so author 9 leads nowhere. The reader below has already saved the
  // position when it reports this, which is the case the test is about.
  AddDoc("Nachlass", "", 0, 9);
  AddDoc("Werther", "", 0, 1);
  TTestLanguageCore& core = FLanguage.Core();
  core.AccessorFinder = [this](int16_t Table) { return FSession->GetAccessor(Table); };
  core.FieldPathReader = [&](const uint8_t* Path, int32_t, int32_t& LinkValue, int16_t& Column, int16_t& Table) {
    TKdbVariant value;
    EXPECT_EQ(FSession->GetAccessor(KDoc)->GetFieldAsVariant(TcvMemory::ReadInt16(Path, 1), value), 0);
    LinkValue = int32_t(value.VInteger);
    Column = TcvMemory::ReadInt16(Path, 4);
    Table = Path[3];
    TKdbAccessor& people = *FSession->GetAccessor(KPerson);
    EXPECT_EQ(people.PushPosition(), 0);
    if (LinkValue > person.GetRecordCount()) return -KdbErrorRecordNotFound;
    EXPECT_EQ(people.GotoRecord(LinkValue), 0);
    return 0;
  };
  std::string list = Fields({KTitle});
  list += char(KdbFieldListSeparator);
  list += std::string{char(KdbFieldListPath), 1, char(KDoc), char(KAuthor), 0, char(KPerson), 1, 0};
  // The top of the services' stack is remembered before the scan. If the failed link left its
  // saved position behind, the mark taken afterwards would differ.
  TKdbStackNode* const top = FSession->Services().Stack().Mark();
  // Records 1 and 3 give their title and Goethe, record 2 only its title: 2 + 1 + 2 = 5. A broken
  // link costs a record the linked field, not its other words.
  EXPECT_EQ(Scan(0, 0, list), 5);
  EXPECT_EQ(FSession->Services().Stack().Mark(), top);
  EXPECT_EQ(Search(u"goethe"), (V{1, 3}));
  EXPECT_EQ(Search(u"nachlass"), V{2});
}

TEST_F(FullTextScannerTest, TheSessionBuildTakesTheTablesOfARelationColumn) {
  MakeTables();
  AddDoc("Haus am See");
  AddDoc("Garten");
  // Stands in for the session's coder: it knows one text for one table and fails on anything else,
  // which also gives the second call its compile error.
  FLanguage.Core().Compiler = [](int16_t Table, const std::u16string& Text, TKdbCode& Code) -> TKdbResult {
    if (Table != KDoc || Text != u"Title") return -KdbErrorSyntax;
    Code = Fields({KTitle});
    return 0;
  };
  int32_t sources = 0, keywords = 0;
  TKdbResult scanned = 0;
  EXPECT_EQ(BuildKeywordIndexForTable(*FSession, KDoc, "Worte", sources, keywords, scanned, nullptr, 0, 0, 0, {}, u"",
                                      u"Title"),
            0);
  EXPECT_EQ(sources, 2);
  // Haus, am, See and Garten each occur in one record, so keywords and relations are both 4 here.
  EXPECT_EQ(keywords, 4);
  EXPECT_EQ(scanned, 4);
  EXPECT_EQ(Search(u"see"), V{1});
  // A text that does not compile does nothing.
  EXPECT_EQ(BuildKeywordIndexForTable(*FSession, KDoc, "Worte", sources, keywords, scanned, nullptr, 0, 0, 0, {}, u"",
                                      u"Unsinn"),
            -KdbErrorSyntax);
  // The keywords of the first build are still there, so the failed compile came before the keyword
  // table was touched.
  EXPECT_EQ(Keywords().size(), 4u);
}

TEST_F(FullTextScannerTest, TheSessionsIndexBuildLeavesOutTheWordsOfItsStopWordFile) {
  MakeTables();
  AddDoc("Das Haus am See");
  AddDoc("Der Garten");
  FLanguage.Core().Compiler = [](int16_t, const std::u16string&, TKdbCode& Code) -> TKdbResult {
    Code = Fields({KTitle});
    return 0;
  };
  const std::string stopFile = FDir / "stop.txt";
  {
    std::ofstream out(stopFile, std::ios::binary);
    // One stop word per line, in mixed case. Together they remove Das, am and Der from the titles
    // and leave Haus, See and Garten.
    out << "der\r\nDAS\r\nam\r\n";
  }
  int32_t sources = 0, keywords = 0;
  TKdbResult scanned = 0;
  EXPECT_EQ(FSession->BuildFulltextIndex(stopFile, KDoc, "Worte", sources, keywords, scanned, nullptr, 0, 0, 0, u"",
                                         u"Title"),
            0)
      << FSession->Services().GetErrorMessage();
  EXPECT_EQ(sources, 2);
  EXPECT_EQ(keywords, 3);
  EXPECT_EQ(scanned, 3);
  EXPECT_EQ(Keywords(), (K{{"Garten", 1}, {"Haus", 1}, {"See", 1}}));
  EXPECT_EQ(Search(u"see"), V{1});
  EXPECT_EQ(Search(u"der"), V{});
}

// Tables up to level 3 search their keyword tables through a Relation
// column: the one named, or the first.
TEST_F(FullTextScannerTest, TheTablesSearchGoesThroughItsRelationColumn) {
  MakeTables();
  AddDoc("Haus_1 am See");
  AddDoc("Garten 2");
  // The extra characters make the underscore and the digits part of words, so Haus_1 and 2 become
  // keywords that the searches below can name.
  ASSERT_GE(FulltextScanRecords(*FSession, KDoc, Fields({KTitle}), nullptr, "", 0, 0, {}, 0, 0, u"_0123456789", KWord,
                                KRel),
            0);
  TKdbRelation& doc = *FSession->GetRelation(KDoc);
  // Gives the hit records, or the error code as the single element when the search fails. Record
  // numbers start at 1, so a negative element cannot be mistaken for a hit.
  const auto hits = [&](const std::string& Column, const std::u16string& Text, int32_t Kind, bool StartWithAll) {
    TKdbFulltextResult result(Column, Text, doc.GetRecordCount());
    if (StartWithAll) result.SetAllHits();
    const TKdbResult searched = doc.SearchFulltext(Column, Text, Kind, result);
    V records;
    for (int32_t recNo = 1; recNo <= doc.GetRecordCount(); ++recNo)
      if (result.IsHit(recNo)) records.push_back(recNo);
    return searched < 0 ? V{searched} : records;
  };
  EXPECT_EQ(hits("Worte", u"haus_1", 1, false), V{1});
  EXPECT_EQ(hits("", u"see+2", 1, false), (V{1, 2}));
  // Kind 6 starts from a full hit set and narrows it to the records of the word. For haus nothing
  // is left, because the stored keyword is Haus_1 and a search without a star needs the whole
  // word.
  EXPECT_EQ(hits("", u"garten", 6, true), V{2});
  EXPECT_EQ(hits("", u"haus", 6, true), V{});
  EXPECT_EQ(hits("", u"haus garten", 1, false), V{KdbSearchTextLeftOver});
  // Title exists but is no Relation column, so the search fails and names the column in the error
  // argument.
  EXPECT_EQ(hits("Title", u"haus", 1, false), V{-KdbErrorIndexMissing});
  EXPECT_EQ(FSession->Services().ErrorArg(), "Title");
}

TEST_F(FullTextScannerTest, ABadFieldListStopsTheRunWithResultZero) {
  MakeTables();
  AddDoc("Haus");
  // After a complete entry only a separator may follow, so the x makes the list bad. The next list
  // breaks off after the table number, with no column. Neither run leaves a keyword behind,
  // although the first list begins with a valid entry.
  EXPECT_EQ(Scan(0, 0, Fields({KTitle}) + "x"), 0);
  EXPECT_EQ(Scan(0, 0, std::string{char(KdbFieldListColumn), 1}), 0);
  EXPECT_EQ(Keywords(), K{});
}

TEST_F(FullTextScannerTest, TheSearchRefusesTablesThatAreNoKeywordIndex) {
  MakeTables();
  AddDoc("Haus");
  ASSERT_EQ(Scan(), 1);
  TKdbResult result = 0;
  // The relation table has no record id column, so it cannot serve as the keyword table. The next
  // search has the keyword table right but names Doc, which is no relation table.
  Search(u"haus", &result, KRel, KRel);
  EXPECT_EQ(result, KdbSearchNoRecordId);
  Search(u"haus", &result, KWord, KDoc);
  EXPECT_EQ(result, KdbSearchNoRelationTable);
  Search(u"(haus", &result);
  EXPECT_EQ(result, KdbSearchOpenParenthesis);
}

TEST_F(FullTextScannerTest, TheSingleRecordScanCountsEveryOccurrence) {
  MakeTables();
  ASSERT_EQ(RebuildRelationIndex(*FSession->GetRelation(KRel), 2, false), 0);
  AddDoc("Haus und Haus");
  AddDoc("Garten-Haus 12");
  TKdbAccessor& source = *FSession->GetAccessor(KDoc);
  TKdbAccessor& words = *FSession->GetAccessor(KWord);
  for (int32_t recNo = 1; recNo <= 2; ++recNo) {
    // This scan takes whatever record the accessor stands on, so the move must come first.
    ASSERT_EQ(source.GotoRecord(recNo), 0);
    EXPECT_EQ(FulltextScanRecord(source, words, Fields({KTitle}), 0, {}, 0, 0, u"", KWord, KRel), 0);
  }
  // Digits and "-" are no letters of the single-record scan.
  EXPECT_EQ(Keywords(), (K{{"Haus", 3}, {"und", 1}, {"Garten", 1}}));
  EXPECT_EQ(FSession->GetRelation(KRel)->GetRecordCount(), 4);
  EXPECT_EQ(Search(u"haus"), (V{1, 2}));
  EXPECT_EQ(Search(u"garten"), (V{2}));
}

// Gives up the table lock the table keeps after its last use; the
// session's unlock thread may hold the table's critical section for a
// moment, so this tries until the lock is gone.
void ReleaseKeptLock(TKdbTable& Table) {
  for (int attempt = 0; attempt < 100000 && Table.LockState() != 0; ++attempt)
    Table.ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  EXPECT_EQ(Table.LockState(), 0) << Table.Name();
}

// Another program with the scan's tables open: it takes and gives back
// write locks on them by name.
std::string LockAnswer(TTableEnvironment& Env, std::unique_ptr<TKdbTable>&, const std::string& Command,
                       std::istringstream& Line) {
  static std::map<std::string, std::unique_ptr<TKdbTable>> tables;
  std::string name;
  Line >> name;
  auto& table = tables[name];
  if (!table) table = Env.Open(name, KdbOpenEverything, nullptr, int16_t(tables.size()));
  if (!table) return "error " + Env.Services.GetErrorMessage();
  TKdbResult result = 0;
  if (Command == "write") {
    result = table->BeginWrite();
  } else if (Command == "endwrite") {
    result = table->EndWrite();
    // A table keeps its file lock for a while after EndWrite. Without this the other process would
    // still find the table locked when the next case starts.
    table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  } else if (Command == "trywrite") {
    result = table->TryBeginWrite();
    if (result == 0) {
      table->EndWrite();
      table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
    }
  }
  return std::to_string(result);
}

TEST_F(FullTextScannerTest, EveryExitOfTheScanGivesItsLocksBack) {
  // One way out of the scan. An empty Held means nobody else holds a lock, and Records tells
  // whether the source table has a record when the scan starts.
  struct Case {
    const char* Name;
    const char* Held;  // a table another program keeps write-locked
    bool Records;
    std::string List;
    TKdbResult Expected;
  };
  // An empty source changes no keyword and gives the same code as a refused lock, so the expected
  // value alone does not tell these cases apart. The first case writes two relations, for Haus and
  // Garten.
  const Case cases[] = {
      {"done", "", true, Fields({KTitle}), 2},
      {"keyword table locked", "Wort.dat", true, Fields({KTitle}), -KdbErrorTableLocked},
      {"relation table locked", "Worte.rel", true, Fields({KTitle}), -KdbErrorTableLocked},
      {"source locked", "Doc.dat", true, Fields({KTitle}), -KdbErrorTableLocked},
      {"no keyword changed", "", false, Fields({KTitle}), -KdbErrorTableLocked},
      {"bad field list", "", true, Fields({KTitle}) + "?", 0},
  };
  MakeTables();
  const std::string dir = FSession->Location();
  // The child opens the tables by name, so it starts only after MakeTables has created them. Its
  // "open" is the sign that it is ready for commands.
  TChildProcess child([&](TChildProcess& Self) {
    return RunTableChild(Self, FLanguage.Core(), dir, "Wort.dat", LockAnswer);
  });
  ASSERT_EQ(child.Receive(), "open");
  const char* tables[] = {"Doc.dat", "Wort.dat", "Worte.rel"};
  bool filled = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Records && !filled) {
      AddDoc("Haus Garten");
      filled = true;
    } else if (!c.Records && filled) {
      ASSERT_EQ(FSession->GetRelation(KDoc)->EmptyTable(), 0);
      filled = false;
    }
    // A lock this process keeps from earlier use would make the child's "write" fail, so the kept
    // locks go first.
    for (int16_t handle : {KDoc, KWord, KRel}) ReleaseKeptLock(*SessionTable(*FSession, handle));
    if (*c.Held) {
      child.Send(std::string("write ") + c.Held);
      ASSERT_EQ(child.Receive(), "0");
    }
    EXPECT_EQ(Scan(0, 0, c.List), c.Expected) << FSession->Services().GetErrorMessage();
    if (*c.Held) {
      child.Send(std::string("endwrite ") + c.Held);
      ASSERT_EQ(child.Receive(), "0");
    }
    // Two views are needed. The counts show that the scan closed every lock it opened in this
    // process; the child's "trywrite" further down shows that the files are free for others, which
    // holds only once the kept locks are released as well.
    for (int16_t handle : {KDoc, KWord, KRel}) {
      TKdbTable& table = *SessionTable(*FSession, handle);
      EXPECT_EQ(table.GetWriteLockCount(), 0) << table.Name();
      EXPECT_EQ(table.GetReadLockCount(), 0) << table.Name();
      ReleaseKeptLock(table);
      // The files keep their invariants, looked at under a read lock.
      ASSERT_EQ(table.BeginRead(), 0);
      EXPECT_EQ(InvariantProblems(table), "") << table.Name();
      table.EndRead();
      ReleaseKeptLock(table);
    }
    for (const char* table : tables) {
      child.Send(std::string("trywrite ") + table);
      EXPECT_EQ(child.Receive(), "0") << table;
    }
  }
  child.Send("exit");
  EXPECT_EQ(child.Wait(), 0);
}

TEST(InterleavedInsertTest, InsertsHalfThenHalfPlusOneThenTheStackedHalfInReverse) {
  std::vector<int> order;
  TInterleavedInsert insert(2, [&](std::span<const uint8_t> Key) {
    order.push_back(Key[0]);
    return 0;
  });
  // With a half page of 2, keys 1 and 2 go straight in, 3 and 4 are held back, and 5, 6 and 7 go
  // in before 4 and 3 follow in reverse. Then 8 and 9 are held until Finish inserts them as 9, 8.
  // The key passed here dies with each call, so held keys have to be copies.
  for (uint8_t key = 1; key <= 9; ++key) ASSERT_EQ(insert.Add(std::vector<uint8_t>{key}), 0);
  EXPECT_EQ(insert.Finish(), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 5, 6, 7, 4, 3, 9, 8}));
}

}  // namespace
