#include "storage/KdbFTIndex.h"

#include <gtest/gtest.h>

#include "foundation/tests/support/ByteFixtures.h"
#include "storage/tests/support/FulltextFixture.h"

namespace {

using TStrings = std::vector<std::string>;

std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> words;
  int32_t start = 1;
  std::string_view word;
  while (NextWord(Text, start, word)) words.emplace_back(word);
  return words;
}

TEST(FulltextWordsTest, TheSeparatorsEndWordsAndEverythingElseBelongsToThem) {
  // The 34 separators, in the order of their table.
  const std::string separators = HexString(
      "20 09 0A 0D B0 5E 21 22 A7 24 25 26 2F 5C 28 29 5B 5D 7B 7D 3D B4 60 2B 2D 7E 27 23 2C 2E 3B 3A 40 7C");
  ASSERT_EQ(separators.size(), 34u);
  for (char separator : separators) {
    SCOPED_TRACE(ToHex(std::string(1, separator)));
    EXPECT_EQ(Words("ab" + std::string(1, separator) + "cd"), (TStrings{"ab", "cd"}));
    EXPECT_TRUE(IsFulltextSeparator(char16_t(uint8_t(separator))));
  }
  int32_t count = 0;
  for (int32_t ch = 0; ch < 256; ++ch) count += IsFulltextSeparator(char16_t(ch)) ? 1 : 0;
  EXPECT_EQ(count, 34);

  struct Case {
    std::string Text;
    TStrings Words;
  } cases[] = {
      {"e-mail", {"e", "mail"}},
      {"3.14", {"3", "14"}},
      {"  Haus_1 *x? Käse\xE4 ", {"Haus_1", "*x?", "Käse\xE4"}},
      {"", {}},
      {" ,. ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.Text), c.Words) << c.Text;

  std::u16string_view word;
  int32_t start = 1;
  ASSERT_TRUE(NextWordW(u"Ωmega§Straße", start, word));
  EXPECT_EQ(word, u"Ωmega");
  ASSERT_TRUE(NextWordW(u"Ωmega§Straße", start, word));
  EXPECT_EQ(word, u"Straße");
}

TEST(FulltextWordsTest, APostingKeyIsRecordKeywordAndCountOrderedByKeywordThenRecord) {
  uint8_t key[KdbPostingKeyLength];
  WritePostingKey(key, TKdbPostingKey{0x01020304, -2, 0x0506});
  EXPECT_EQ(ToHex(key, sizeof key), "04 03 02 01 FE FF FF FF 06 05");

  uint8_t a[KdbPostingKeyLength];
  uint8_t b[KdbPostingKeyLength];
  uint8_t distinct = 1;
  struct Case {
    TKdbPostingKey A, B;
    bool Less;
  } cases[] = {
      {{9, 1, 1}, {1, 2, 1}, true},    // the keyword decides first
      {{1, 2, 1}, {9, 1, 1}, false},
      {{1, 5, 7}, {2, 5, 1}, true},    // then the record
      {{-1, 5, 7}, {1, 5, 1}, true},   // signed
      {{3, 5, 7}, {3, 5, 1}, false},   // the count takes no part
      {{3, 5, 1}, {3, 5, 7}, false},
      {{1, -1, 1}, {1, 1, 1}, true},
  };
  for (const Case& c : cases) {
    WritePostingKey(a, c.A);
    WritePostingKey(b, c.B);
    EXPECT_EQ(PostingKeyLess(a, b, distinct, nullptr), c.Less) << ToHex(a, 10) << " < " << ToHex(b, 10);
  }
}

class FulltextIndexTest : public FulltextTest {};

// The owner's area as written by hand from its table: two columns 3 and 7,
// the name "Worte", the update flag.
const std::string WorteArea = "02 00  03 00 07 00  05 00  57 6F 72 74 65  01 00";

TEST_F(FulltextIndexTest, TheOwnersAreaLiesAtOffset30AtLevels4And5) {
  for (int16_t level : {int16_t(4), int16_t(5)}) {
    SCOPED_TRACE(level);
    const std::string file = "Area" + std::to_string(level) + ".ift";
    auto index = MakeIndex(level, file);
    index->SetColumns({3, 7});
    index->SetDictionaryName("Worte");
    index->CreateFile();
    index->Close();
    TBytes bytes = ReadWholeFile(Path(file));
    ASSERT_GE(bytes.size(), 4096u);
    // Signature, level, page size 4096 and key length 10 of the tree.
    EXPECT_EQ(HexAt(bytes, 0, 12), std::string("AF 37 E5 00 ") + (level == 4 ? "04" : "05") + " 00 00 10 00 00 0A 00");
    EXPECT_EQ(HexAt(bytes, 30, 15), ToHex(HexString(WorteArea)));
    EXPECT_EQ(HexAt(bytes, 45, 4), "00 00 00 00");

    // Read back from bytes written by hand: one column 2, "Wörter", no
    // update.
    Put(bytes, 30, Hex("01 00  02 00  06 00  57 F6 72 74 65 72  00 00"));
    WriteWholeFile(Path(file), bytes);
    auto reread = MakeIndex(level, file);
    reread->Open();
    EXPECT_EQ(reread->GetColumns(), std::vector<int16_t>{2});
    EXPECT_EQ(reread->GetDictionaryName(), "W\xF6rter");
    EXPECT_FALSE(reread->GetUpdateDictionary());
    EXPECT_TRUE(reread->IndexesColumn(2));
    EXPECT_FALSE(reread->IndexesColumn(3));
  }
}

TEST_F(FulltextIndexTest, OneRecordsSpellingsShareTheKeywordOfTheFirst) {
  Dictionary();
  NewIndex();
  Index->IndexText("Haus und haus", 1, 1);
  Index->IndexText("HAUS", 2, 1);
  EXPECT_EQ(Index->GetBufferedCount(), 2);
  ASSERT_EQ(Index->Flush(), 0);
  EXPECT_EQ(Index->GetBufferedCount(), 0);
  EXPECT_EQ(Postings(), (TStrings{"1:Haus:2", "2:Haus:1", "1:und:1"}));
  EXPECT_EQ(Dict->Records.size(), 2u);
}

TEST_F(FulltextIndexTest, RemovedWordsLowerTheCountsAndZeroRemovesThePosting) {
  Dictionary();
  NewIndex();
  Feed(1, "rot rot grün");
  Feed(2, "rot");
  Feed(1, "rot grün", -1);
  EXPECT_EQ(Postings(), (TStrings{"1:rot:1", "2:rot:1"}));
  Feed(1, "rot", -1);
  Feed(1, "rot", -1);  // nothing left to lower
  EXPECT_EQ(Postings(), (TStrings{"2:rot:1"}));
  // The keywords stay in the dictionary.
  EXPECT_EQ(Dict->Records.size(), 2u);
}

// A stored count is an int16: growing beyond it keeps the highest count
// instead of wrapping to a negative one, which would drop the posting.
TEST_F(FulltextIndexTest, StoredCountsStopAtTheirLargestValue) {
  Dictionary();
  NewIndex();
  Index->IndexText("oft", 1, 32767);
  ASSERT_EQ(Index->Flush(), 0);
  Feed(1, "oft");
  EXPECT_EQ(Postings(), (TStrings{"1:oft:32767"}));
}

TEST_F(FulltextIndexTest, WithoutUpdatingTheDictionaryUnknownWordsAreDropped) {
  Dictionary();
  NewIndex();
  Feed(1, "Haus");
  Index->SetUpdateDictionary(false);
  Feed(2, "haus Garten");
  EXPECT_EQ(Postings(), (TStrings{"1:Haus:1", "2:Haus:1"}));
  EXPECT_EQ(Dict->Records.size(), 1u);
}

TEST_F(FulltextIndexTest, ABufferedWordEndingInAStarTakesTheWordsItBegins) {
  Dictionary();
  NewIndex();
  Index->IndexText("haus*", 1, 1);
  Index->IndexText("Hausboot haus hau", 1, 1);
  EXPECT_EQ(Index->GetBufferedCount(), 2);
  ASSERT_EQ(Index->Flush(), 0);
  EXPECT_EQ(Postings(), (TStrings{"1:hau:1", "1:haus*:3"}));
}

TEST_F(FulltextIndexTest, UnicodeDictionariesKeepWideWords) {
  Dictionary(ctWideString, 10);
  NewIndex();
  EXPECT_TRUE(Index->IsUnicode());
  Feed(1, "Ωmega Äpfel äPFEL Straße");
  Index->IndexText("STRASSE", 2, 1);  // sharp s is not expanded
  ASSERT_EQ(Index->Flush(), 0);
  EXPECT_EQ(Postings(), (TStrings{"1:Äpfel:2", "1:Straße:1", "1:Ωmega:1", "2:STRASSE:1"}));
}

TEST_F(FulltextIndexTest, BlobListsIndexOnlyTheIndexedColumns) {
  Dictionary();
  NewIndex();
  TKdbBlobDataList list(3);
  list[0] = TKdbBlobData{3, "alt", u"neu"};
  list[1] = TKdbBlobData{4, "fremd", u""};
  list[2] = TKdbBlobData{0, "leer", u""};
  Index->IndexBlobWords(list, 5);
  ASSERT_EQ(Index->Flush(), 0);
  EXPECT_EQ(Postings(), (TStrings{"5:alt:1", "5:neu:1"}));
  Index->UnindexBlobWords(list, 5);
  ASSERT_EQ(Index->Flush(), 0);
  EXPECT_TRUE(Postings().empty());
}

TEST_F(FulltextIndexTest, ARefusedWriteLockWritesNothingAndKeepsTheWords) {
  Dictionary();
  NewIndex();
  Index->IndexText("Haus", 1, 1);
  Dict->WriteLockResult = -104;
  EXPECT_EQ(Index->Flush(), -104);
  EXPECT_TRUE(Postings().empty());
  EXPECT_EQ(Index->GetBufferedCount(), 1);
  Dict->WriteLockResult = 0;
  EXPECT_EQ(Index->Flush(), 0);
  EXPECT_EQ(Postings(), (TStrings{"1:Haus:1"}));
  EXPECT_EQ(Dict->WriteDepth, 0);
}

// A dictionary that fails stops the flush with its error; the write lock
// is given back, the words written before stay written and the others stay
// buffered.
TEST_F(FulltextIndexTest, ADictionaryFailureRaisesAndGivesTheLockBack) {
  Dictionary();
  NewIndex();
  Feed(1, "zebra");
  Index->IndexText("alt zebra", 2, 1);
  Dict->OnReadRecord = [](int32_t) { RaiseKdbEngineError(2, u"Worte.dat"); };
  EXPECT_EQ(EngineError([&] { Index->Flush(); }), "2 Worte.dat");
  EXPECT_EQ(Dict->WriteDepth, 0);
  Dict->OnReadRecord = nullptr;
  EXPECT_EQ(Postings(), (TStrings{"1:zebra:1", "2:alt:1"}));
  // The next flush writes what is left, and nothing twice.
  EXPECT_EQ(Index->Flush(), 0);
  EXPECT_EQ(Postings(), (TStrings{"1:zebra:1", "2:zebra:1", "2:alt:1"}));
}

TEST_F(FulltextIndexTest, ResetPostingsAboveKeepsTheChainsOfNewNodes) {
  Dictionary();
  NewIndex();
  Index->IndexText("Haus", 1, 1);
  Index->ResetPostingsAbove(1);
  ASSERT_EQ(Index->Flush(), 0);
  EXPECT_EQ(Postings(), (TStrings{"1:Haus:1"}));
}

TEST_F(FulltextIndexTest, OpeningAndDictionaryFailuresAreEngineErrors) {
  auto missing = MakeIndex(4, "Fehlt.ift");
  EXPECT_EQ(EngineError([&] { missing->Open(); }), "2 Fehlt.ift");

  NewIndex();
  Dict = std::make_unique<TTestRelation>(Services, 4, "Worte.dat");
  Dict->AddColumn(ctString, "Keyword", 0, 20);
  Dict->AddColumn(ctRecordId, "Id");
  Dict->OpenForTest();
  Dict->SetTableNo(1);
  Core.Core().AddColumnsOf(*Dict);
  Dict->SetIndex(0, IndexDefOf({{2, 4, ctRecordId}}), "ById");
  EXPECT_EQ(EngineError([&] { Index->SetDictionary(*Dict); }),
            "6 Full-text index needs index on keyword column in dictionary table");
}

// A file cut anywhere, or with counts of its header set beyond the page,
// gives an engine error, never a crash.
TEST_F(FulltextIndexTest, DamagedFilesGiveEngineErrors) {
  Dictionary();
  NewIndex();
  for (int32_t r = 1; r <= 20; ++r) Index->IndexText("wort" + std::to_string(r % 37) + " haus", r, 1);
  ASSERT_EQ(Index->Flush(), 0);
  Index->SaveAndFlush();
  Index->Close();
  Index.reset();
  const TBytes good = ReadWholeFile(Path(IndexFile));
  ASSERT_GT(good.size(), 4096u);

  auto tryFile = [&](const TBytes& Bytes) {
    WriteWholeFile(Path(IndexFile), Bytes);
    auto index = MakeIndex(4);
    try {
      index->Open();
      index->SetDictionary(*Dict);
      TKdbFulltextResult result("Volltext", u"haus", 200);
      index->Search(u"haus -wort1", result);
      return std::string("opened");
    } catch (const EKdbEngine& e) {
      return std::to_string(e.ErrorCode);
    }
  };
  // Every offset of the tree's header and the owner's area, then every
  // 61st and both sides of each page boundary.
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut < good.size(); ++cut) {
    if (cut < 64 || cut % 61 == 0 || cut % 4096 <= 1 || cut % 4096 == 4095) cuts.push_back(cut);
  }
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const std::string outcome = tryFile(TBytes(good.begin(), good.begin() + ptrdiff_t(cut)));
    EXPECT_NE(outcome, "opened");
  }
  struct Case {
    const char* Area;
    const char* Outcome;
  } cases[] = {
      {"FF 7F", "95"},        // n beyond the page
      {"FF FF", "95"},        // n negative
      {"01 00 03 00 FF 7F", "95"},  // L beyond the page
      {"01 00 03 00 00 80", "95"},  // L negative
      {"01 00 03 00 00 00 01 00", "opened"},
  };
  for (const Case& c : cases) {
    TBytes bytes = good;
    Put(bytes, 30, Hex(c.Area));
    EXPECT_EQ(tryFile(bytes), c.Outcome) << c.Area;
  }
}

}  // namespace
