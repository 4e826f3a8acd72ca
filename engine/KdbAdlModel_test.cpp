/*
 * Runs the link model inside a real session on tables opened in a folder database. The tests on
 * link texts and limits work without a primary table and look at the item list and the reported
 * errors. The binding tests choose a primary table, which rebuilds the model, and then read
 * masters, kinds, references and key definitions. Handles matter throughout: tables are opened
 * under fixed numbers, and the expected masters are those numbers.
 */
#include "engine/KdbAdlModel.h"

#include <gtest/gtest.h>

#include "engine/tests/support/SessionFixture.h"
#include "foundation/TextScan.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"

namespace {

class AdlModelTest : public SessionTest {
protected:
  // A fatal failure here keeps GoogleTest from running the test body, so the tests can use
  // FSession without testing it.
  void SetUp() override {
    SessionTest::SetUp();
    FSession = OpenFolderDatabase();
    ASSERT_TRUE(FSession);
  }
  // Creates Name with Columns for Handle and opens it there.
  void AddCustomTable(const std::string& Name, int16_t Handle, const std::vector<TTestNewColumn>& Columns) {
    {
      // The block ends the creating environment before the session opens the same table.
      TTableEnvironment env(FLanguage.Core(), FSession->Location(), 1);
      ASSERT_EQ(env.Create(Name, 5, Columns, {}, "", {}, Handle), 0) << env.Services.GetErrorMessage();
    }
    ASSERT_EQ(FSession->OpenTable(Name, u"", KdbOpenAccessMask, false, false, false), Handle)
        << FSession->Services().GetErrorMessage();
  }
  TKdbAdlModel& Model() { return FSession->LinkModel(); }
  // Returns a copy, because a rebuild assigns the model's binding list anew and would leave a
  // reference dangling.
  TKdbTableBinding Binding(int32_t Handle) { return Model().GetBinding(Handle); }

  TKdbLocalSession* FSession = nullptr;
};

TEST_F(AdlModelTest, LinkTextsAreCompiledAndWrittenInTheirOwnForm) {
  ASSERT_TRUE(AddTable(*FSession, "T", 1));
  ASSERT_TRUE(AddTable(*FSession, "U", 2));
  ASSERT_EQ(Model().AddLinkItem(u"$T[Name]=$U[Name]", false), 0);
  // Item 2 names U first and keeps that order; the sides are not sorted by handle.
  ASSERT_EQ(Model().AddLinkItem(FormatAdlLink(u"U", u"Amount", u"T", u"Amount"), false), 0);
  // Checking only adds nothing.
  ASSERT_EQ(Model().AddLinkItem(u"$T[Id]=$U[Id]", true), 0);
  EXPECT_EQ(Model().GetLinkItemCount(false), 2);
  EXPECT_EQ(Model().GetLinkItemText(1), u"$T[Name]=$U[Name]");
  EXPECT_EQ(Model().GetLinkItemText(2), u"$U[Amount]=$T[Amount]");
  // The text checked only was not added, so 3 lies outside the count and gives an empty text.
  EXPECT_EQ(Model().GetLinkItemText(3), u"");
  // A text the model writes must compile again: item 2 read back becomes item 3 with the same
  // text.
  EXPECT_EQ(Model().AddLinkItem(Model().GetLinkItemText(2), false), 0);
  EXPECT_EQ(Model().GetLinkItemText(3), Model().GetLinkItemText(2));
}

TEST_F(AdlModelTest, FaultyLinkTextsAreRefusedWithTheirMessage) {
  ASSERT_TRUE(AddTable(*FSession, "T", 1));
  ASSERT_TRUE(AddTable(*FSession, "U", 2));
  struct Case {
    std::u16string Text;
    TKdbResult Result;
    std::string Argument;
  };
  // The cases are a missing equals sign, an unknown table, two keys against one, and a pair of
  // columns that do not match. The argument is the whole text except for the unknown table, where
  // it is just the name X.
  const Case cases[] = {{u"$T[Name]$U[Name]", -54, "$T[Name]$U[Name]"},
                        {u"$T[Name]=$X[Name]", -58, "X"},
                        {u"$T[Name,Amount]=$U[Name]", -146, "$T[Name,Amount]=$U[Name]"},
                        {u"$T[Name]=$U[Amount]", -146, "$T[Name]=$U[Amount]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.Text));
    // Cleared for each case, so that the code and argument read below come from this text and not
    // from the case before.
    FSession->Services().ClearError();
    EXPECT_EQ(Model().AddLinkItem(c.Text, false), c.Result);
    EXPECT_EQ(FSession->Services().ErrorCode(), c.Result);
    EXPECT_EQ(FSession->Services().ErrorArg(), c.Argument);
  }
  EXPECT_EQ(Model().GetLinkItemCount(false), 0);
}

TEST_F(AdlModelTest, TheModelHoldsAtMost254Items) {
  ASSERT_TRUE(AddTable(*FSession, "T", 1));
  ASSERT_TRUE(AddTable(*FSession, "U", 2));
  // Equal items are not merged, so one text repeated is enough to fill the model.
  for (int32_t i = 0; i < KdbMaxLinkItems; ++i) ASSERT_EQ(Model().AddLinkItem(u"$T[Name]=$U[Name]", false), 0);
  EXPECT_EQ(Model().AddLinkItem(u"$T[Name]=$U[Name]", false), -99);
  EXPECT_EQ(FSession->Services().ErrorCode(), -99);
  // The refused 255th item has pushed none of the others out.
  EXPECT_EQ(Model().GetLinkItemCount(false), KdbMaxLinkItems);
}

TEST_F(AdlModelTest, ALinkColumnWithAnIndexBindsItsTableToThePrimaryTable) {
  ASSERT_TRUE(AddTable(*FSession, "Other", 1));
  TKdbTable* table = AddTable(*FSession, "T", 2);
  ASSERT_TRUE(table);
  const int32_t ref = table->ColumnNoOf("Ref");
  // Table 2 is reached by its own Link column pointing back at the primary table, which
  // BindBackLinks tries after the links leading outwards.
  Model().SetPrimaryTable(1);
  EXPECT_EQ(Binding(2).Master, 1);
  EXPECT_EQ(Binding(2).Kind, KdbBindByOwnLink);
  EXPECT_EQ(Binding(2).Reference, ref);
  const int32_t slot = Model().GetLinkIndex(2);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(IndexDefFieldColumn(table->GetIndexFile(slot)->GetDefinition(), 1), ref);
  std::string text;
  EXPECT_EQ(Model().GetLinkKeyText(2, 1, text), 1);
  EXPECT_EQ(text, "Ref");
  EXPECT_EQ(Model().GetMasterKeyText(2, 1, text), 1);
  EXPECT_EQ(text, "Id");
  // Table 3 is not the master of 2, so the answer is 0 and the "Id" left in text from the call
  // before is cleared.
  EXPECT_EQ(Model().GetLinkKeyText(2, 3, text), 0);
  EXPECT_EQ(text, "");

  // Without the column's index the table stays unbound.
  ASSERT_EQ(table->DropIndex(slot), 0);
  // RebuildLinks comes first so that the column's index slot is resolved again; the rebuild then
  // passes over a Link column that has no index slot.
  FSession->RebuildLinks(1);
  Model().Rebuild();
  EXPECT_EQ(Binding(2).Master, 0);
  EXPECT_EQ(Model().GetLinkIndex(2), -1);
}

TEST_F(AdlModelTest, ARelationColumnBindsItsRelationTableAndItsPartner) {
  AddCustomTable("A.dat", 1, {{"Id", ctRecordId, 1, 0, ""}, {"Kunden", ctRelation, 0, 0, "C"}});
  AddCustomTable("C.dat", 2, {{"Id", ctRecordId, 1, 0, ""}, {"Name", ctString, 20, 0, ""}});
  AddCustomTable("Kunden.rel", 3, {{"Owner", ctLink, 0, 0, "A"}, {"Partner", ctLink, 0, 0, "C"}});
  // From table 1 the Relation column leads to relation table 3 and partner 2. Table 3 is bound
  // under 1 by its column 1, then 2 under 3 by column 2 of the relation table, so the partner's
  // master is the relation table and not table 1.
  Model().SetPrimaryTable(1);
  EXPECT_EQ(Binding(3).Master, 1);
  EXPECT_EQ(Binding(3).Kind, KdbBindByOwnLink);
  EXPECT_EQ(Binding(3).Reference, 1);
  EXPECT_EQ(Binding(2).Master, 3);
  EXPECT_EQ(Binding(2).Kind, KdbBindByMasterLink);
  EXPECT_EQ(Binding(2).Reference, 2);
  // C is searched by its record id; R's column 2 holds it.
  TKdbKeyPartList own{}, master{};
  Model().GetOwnKeyDef(2, own);
  Model().GetMasterKeyDef(2, master);
  TKdbIndexDef ownDef{}, masterDef{};
  ExpandKeyPartList(ownDef, own);
  ExpandKeyPartList(masterDef, master);
  EXPECT_EQ(IndexDefFieldColumn(ownDef, 1), 1);
  EXPECT_EQ(IndexDefField(masterDef, 0).Column(), 2);
  EXPECT_EQ(IndexDefField(masterDef, 0).Type, ctLink);
  // The master's key is built from the Link column alone, so the field after it already ends the
  // definition.
  EXPECT_TRUE(IndexDefField(masterDef, 1).IsEnd());

  TKdbByteSet chain{};
  CollectMasterTables(*FSession, Model(), ByteSetOf(2), chain);
  // The expected chain holds 2 and its master 3 but not the primary table 1.
  EXPECT_TRUE(ByteSetEquals(chain, ByteSetUnion(ByteSetOf(2), ByteSetOf(3))));
  TKdbByteSet active = ByteSetOf(2);
  // Closing the active tables goes further than the chain above: 2 brings in its master 3, and 3
  // brings in the primary table 1.
  Model().SetActiveTables(active);
  EXPECT_TRUE(ByteSetContains(Model().ActiveTables(), 3));
  EXPECT_TRUE(ByteSetContains(Model().ActiveTables(), 1));
}

TEST_F(AdlModelTest, ALinkItemBindsItsTableThroughAnIndexMadeForIt) {
  ASSERT_TRUE(AddTable(*FSession, "T", 1));
  TKdbTable* u = AddTable(*FSession, "U", 2);
  ASSERT_TRUE(u);
  TKdbKeyPartList amount{};
  ASSERT_EQ(FSession->GetCoder()->BuildOldIndexDefinition(u"Amount", 2, amount), 0);
  // No index over Amount exists yet, so the one found further down has come from the rebuild.
  ASSERT_LT(u->FindIndexForKeyFields(amount, false, false), 0);
  ASSERT_EQ(Model().AddLinkItem(u"$T[Amount]=$U[Amount]", false), 0);
  // Adding the item has already rebuilt the model, but without a primary table no table counts as
  // bound and the item could not be tried. Only this call gives it a master to start from.
  Model().SetPrimaryTable(1);
  EXPECT_EQ(Binding(2).Master, 1);
  EXPECT_EQ(Binding(2).Kind, KdbBindByItem);
  EXPECT_EQ(Binding(2).Reference, 1);
  const int32_t slot = u->FindIndexForKeyFields(amount, false, false);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(Model().GetLinkIndex(2), slot);
  std::string text;
  EXPECT_EQ(Model().GetLinkKeyText(2, 1, text), 1);
  EXPECT_EQ(text, "Amount");

  // An index that cannot be used any more gives -95 without a message.
  ASSERT_EQ(u->DropIndex(slot), 0);
  FSession->Services().ClearError();
  // The index went without a rebuild, so the binding still names master 1 and the call gets as far
  // as the index test.
  EXPECT_EQ(Model().GetLinkKeyText(2, 1, text), -95);
  EXPECT_EQ(FSession->Services().ErrorCode(), 0);
}

TEST_F(AdlModelTest, AVirtualRelationIsBoundOnlyAfterTheOrdinaryTables) {
  ASSERT_TRUE(AddTable(*FSession, "T", 1));
  TKdbTable* u = AddTable(*FSession, "U", 2);
  ASSERT_TRUE(AddTable(*FSession, "W", 3));
  ASSERT_TRUE(u);
  // V must not be an ordinary table here: the rebuild holds back only virtual relations.
  ASSERT_EQ(FSession->OpenVirtualRelation("V", *u), 4);
  FLanguage.Core().AddColumnsOf(*FSession->GetRelation(4));
  // Newest first, W would follow V; V waits, so W follows U.
  for (const char16_t* text : {u"$W[Name]=$U[Name]", u"$W[Name]=$V[Name]", u"$U[Name]=$T[Name]", u"$V[Name]=$T[Name]"})
    ASSERT_EQ(Model().AddLinkItem(text, false), 0) << FSession->Services().GetErrorMessage();
  // Items are tried from 4 down to 1. While V is held back, 4 and 2 are skipped, 3 binds U under T
  // and 1 binds W under U. Once V is let in, item 4 binds it under T, and item 2 finds both of its
  // tables already bound.
  Model().SetPrimaryTable(1);
  EXPECT_EQ(Binding(2).Master, 1);
  EXPECT_EQ(Binding(3).Master, 2);
  EXPECT_EQ(Binding(4).Master, 1);
  EXPECT_EQ(Binding(4).Reference, 4);
}

TEST_F(AdlModelTest, ClosingATableFreesItsItemsAndKeepsTheCountedOnesNewest) {
  ASSERT_TRUE(AddTable(*FSession, "T", 1));
  ASSERT_TRUE(AddTable(*FSession, "U", 2));
  ASSERT_TRUE(AddTable(*FSession, "W", 3));
  ASSERT_EQ(Model().AddLinkItem(u"$T[Name]=$W[Name]", false), 0);
  ASSERT_EQ(Model().AddLinkItem(u"$T[Name]=$U[Name]", false), 0);
  // The items are now 1 (T and W), 2 (T and U) and 3 (W and T), with only the last one counted.
  ASSERT_EQ(Model().AddLinkItemCounted(u"$W[Amount]=$T[Amount]"), 0);
  EXPECT_EQ(Model().GetLinkItemCount(true), 1);
  Model().SetPrimaryTable(2);
  EXPECT_EQ(Binding(1).Master, 2);

  // Closing U frees item 2, the only one naming handle 2, and drops the primary table, which was
  // that handle.
  ASSERT_EQ(FSession->CloseRelation(2, false, true), 0);
  EXPECT_EQ(Model().GetLinkItemCount(false), 2);
  EXPECT_EQ(Model().GetLinkItemText(1), u"$T[Name]=$W[Name]");
  EXPECT_EQ(Model().PrimaryTable(), 0);
  // The uncounted item that went does not count: the counted one is still
  // the one that goes when the operation ends.
  EXPECT_EQ(Model().GetLinkItemCount(true), 1);
  // Despite its name this call frees counted items. None are to be kept here, so the newest one
  // goes and item 1 stays.
  Model().RemoveUncountedItems();
  EXPECT_EQ(Model().GetLinkItemCount(false), 1);
  EXPECT_EQ(Model().GetLinkItemText(1), u"$T[Name]=$W[Name]");
  Model().Clear();
  EXPECT_EQ(Model().GetLinkItemCount(false), 0);
}

}  // namespace
