// The full-text scan reading a field through a link path with the real
// solver: a link that finds no record saves the linked table's position as
// a found one does, and the scan gives both back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FullTextScanner.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/KeywordSearch.h"
#include "foundation/KdbBitArray.h"
#include "foundation/KdbStack.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "storage/KdbRelation.h"

namespace {

// The handles the tables get when opened in this order.
constexpr int16_t KDoc = 1, KWord = 2, KRel = 3, KPerson = 4;
// Doc: Nr, Title, Autor (the record id of a Person); Person: Nr, Name.
constexpr int16_t KTitle = 2, KAuthor = 3, KName = 2;

// Fixture with four tables, Doc, Wort, Worte.rel and Person, in which Doc's Autor column holds the
// id of a Person record. SetUp creates and indexes them on disk before the session opens them,
// Append fills Doc and Person, and Search reads back which Doc records a scan has linked to a
// word.
class RealCoreFulltextTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    UseTableCore();
    {
      TTableEnvironment env(FTableCore, FSession->Location(), 1);
      ASSERT_EQ(env.Create("Doc.dat", 3,
                           {{"Nr", ctRecordId, 4, 0, ""}, {"Title", ctString, 60, 0, ""}, {"Autor", ctLongInt, 4, 0, ""}},
                           {}, "Nr", {}, KDoc),
                0);
      ASSERT_EQ(env.Create("Wort.dat", 3,
                           {{"Word", ctString, 30, 0, ""}, {"Anzahl", ctSmallInt, 2, 0, ""}, {"Nr", ctRecordId, 4, 0, ""}},
                           {}, "Nr", {}, KWord),
                0);
      ASSERT_EQ(env.Create("Worte.rel", 3, {{"Doc", ctLink, 4, 0, "Doc"}, {"Wort", ctLink, 4, 0, "Wort"}}, {}, "", {},
                           KRel),
                0);
      ASSERT_EQ(env.Create("Person.dat", 3, {{"Nr", ctRecordId, 4, 0, ""}, {"Name", ctString, 20, 0, ""}}, {}, "Nr",
                           {}, KPerson),
                0);
      // The word table is indexed by its text and the relation table from both ends, by Doc and by
      // Wort. The inner block closes both tables and the environment before the session opens the
      // same files.
      auto word = env.Open("Wort.dat", KdbOpenEverything, nullptr, KWord);
      ASSERT_TRUE(word);
      ASSERT_EQ(word->AddIndex("WortIdx", u"Word", nullptr, 0, false), 0);
      auto rel = env.Open("Worte.rel", KdbOpenEverything, nullptr, KRel);
      ASSERT_TRUE(rel);
      ASSERT_EQ(rel->AddIndex("Rel1", u"Doc", nullptr, 0, false), 0);
      ASSERT_EQ(rel->AddIndex("Rel2", u"Wort", nullptr, 0, false), 0);
    }
    UseTableCore(false);
    // Handles follow the order of opening, so this list must stay in step with KDoc = 1 to KPerson
    // = 4; the assertion only checks that opening worked, not which handle came back.
    for (const char* name : {"Doc", "Wort", "Worte.rel", "Person"})
      ASSERT_GT(FSession->OpenTable(name, u"", KdbOpenEverything, false, false, false), 0) << name;
  }

  // An Author of 0 leaves the Autor column unset. Person has only two columns, so a call for that
  // table must leave Author out.
  void Append(int16_t Handle, int16_t Column, const std::u16string& Text, int32_t Author = 0) {
    TKdbAccessor& accessor = *FSession->GetAccessor(Handle);
    ASSERT_EQ(accessor.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetString(v, Text, false);
    ASSERT_EQ(accessor.SetFieldAsVariant(Column, v), 0);
    if (Author != 0) {
      KdbVarSetInt(v, false, Author);
      ASSERT_EQ(accessor.SetFieldAsVariant(KAuthor, v), 0);
    }
    ASSERT_EQ(accessor.Post(), 0) << FSession->Services().GetErrorMessage();
  }

  // Gives record numbers, not bit positions: bit 0 stands for record 1, so hits in bits 0 and 2
  // come back as {1, 3}. The search takes global relation ids, which is why the session handles
  // are translated first.
  std::vector<int32_t> Search(const std::u16string& Text) {
    TKdbBitArray bits(FSession->GetRelation(KDoc)->GetRecordCount() + 1, false);
    TKdbRelationHandles relations{};
    relations[0] = int16_t(FSession->GetGlobalRelationId(KRel));
    SearchFulltext(FSession->GetGlobalRelationId(KDoc), FSession->GetGlobalRelationId(KWord), Text, bits, 0,
                   relations, u"", u"");
    std::vector<int32_t> records;
    for (int32_t bit = 0; bit < bits.BitCount(); ++bit)
      if (bits.GetBit(bit)) records.push_back(bit + 1);
    return records;
  }
};

TEST_F(RealCoreFulltextTest, ALinkToNoRecordLeavesTheStackAsItWas) {
  Append(KPerson, KName, u"Goethe");
  TKdbVariant id;
  ASSERT_EQ(FSession->GetAccessor(KPerson)->GetFieldAsVariant(1, id), 0);
  const int32_t goethe = int32_t(id.VInteger);
  ASSERT_EQ(FSession->GetRelation(KPerson)->FindRecordNoById(goethe), 1);
  Append(KDoc, KTitle, u"Faust", goethe);
  // Person has a single record, so an id 100 higher belongs to nobody and the link from this
  // record must fail.
  Append(KDoc, KTitle, u"Nachlass", goethe + 100);
  Append(KDoc, KTitle, u"Werther", goethe);
  // Two entries: the title read directly, and the name reached from Doc through Autor into Person.
  // The zero bytes are part of the list, so it is built from characters; a plain C string would
  // end at the first of them.
  std::string list{char(KdbFieldListColumn), char(KDoc), char(KTitle), 0, char(KdbFieldListSeparator)};
  list += std::string{char(KdbFieldListPath), 1, char(KDoc), char(KAuthor), 0, char(KPerson), char(KName), 0};
  TKdbStackNode* const top = FSession->Services().Stack().Mark();
  // Five counts occurrences, not distinct words: three titles plus Goethe for records 1 and 3.
  // Record 2 adds only its title.
  EXPECT_EQ(FulltextScanRecords(*FSession, KDoc, list, nullptr, "", 0, 0, {}, 0, 0, u"", KWord, KRel), 5)
      << FSession->Services().GetErrorMessage();
  EXPECT_EQ(FSession->Services().Stack().Mark(), top);
  EXPECT_EQ(Search(u"goethe"), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Search(u"nachlass"), (std::vector<int32_t>{2}));
  // The source's own saved position came back whole.
  EXPECT_EQ(FSession->GetAccessor(KDoc)->RecNo(), 3);
}

}  // namespace
