/*
 * Checks how key definitions parse, store and print their column names, what a clone carries over,
 * and how the owning list finds and removes entries. Stored names are compared separately from the
 * getters' texts, because "$" marks, braces and quotes are added or dropped at different steps.
 */
#include "foundation/NamedDefs.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

namespace {

std::vector<std::string> Names(const TStringList& List) { return List.Strings(); }

// The last two cases cover the edges: a comma at the end adds no column, while "{" and "$" are
// items that lose all their characters and stay as empty names.
TEST(CandidateKeyDefTest, ColumnsFromText) {
  struct Case {
    const char* Text;
    std::vector<std::string> Columns;
    const char* KeyExpression;
  } cases[] = {
      {"$A, {B},C", {"A", "B", "C"}, "${A},${B},${C}"},
      {"${Order Date} , $Qty", {"Order Date", "Qty"}, "${Order Date},${Qty}"},
      {"", {}, ""},
      {"A,", {"A"}, "${A}"},
      {"{,$", {"", ""}, "${},${}"},
  };
  for (const Case& c : cases) {
    TKdbCandidateKeyDef key("PK", true, c.Text);
    EXPECT_EQ(Names(key.Columns()), c.Columns) << c.Text;
    EXPECT_EQ(key.GetKeyExpression(), c.KeyExpression) << c.Text;
  }
}

TEST(CandidateKeyDefTest, NamesAndClone) {
  auto key = TKdbCandidateKeyDef::CreateW(std::string(300, 'k'), false, u"$Name, {Straße}");
  EXPECT_EQ(key->Name(), std::string(255, 'k'));
  EXPECT_FALSE(key->IsPrimary());
  // AddColumn keeps the mark, so "$Extra" shows in Columns() but loses its "$" in
  // GetColumnNames().
  key->AddColumn("$Extra");
  // Stored names are in the ANSI code page, so the UTF-8 literal must be converted before
  // comparing.
  EXPECT_EQ(Names(key->Columns()), (std::vector<std::string>{"Name", Utf8ToAnsi("Straße"), "$Extra"}));
  EXPECT_EQ(key->GetColumnNames(), u"Name,Straße,Extra");
  // A value other than 0, so that the 0 expected in the clone proves the field was not copied.
  key->IndexDefinition[0] = 7;

  // The copy has the same columns, also those a comma text would change.
  auto clone = key->Clone();
  auto* copy = dynamic_cast<TKdbCandidateKeyDef*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Name(), key->Name());
  EXPECT_FALSE(copy->IsPrimary());
  EXPECT_EQ(Names(copy->Columns()), Names(key->Columns()));
  EXPECT_EQ(copy->IndexDefinition[0], 0);

  // Passed through a comma text, "Order Date" would be split at its blank or come back in quotes.
  TKdbCandidateKeyDef spaced("U", true, "{Order Date},{x y}");
  auto spacedClone = spaced.Clone();
  EXPECT_EQ(Names(static_cast<TKdbCandidateKeyDef&>(*spacedClone).Columns()),
            (std::vector<std::string>{"Order Date", "x y"}));
}

TEST(ForeignKeyDefTest, CreateWMarksColumnReferences) {
  auto fk =
      TKdbForeignKeyDef::CreateW("FK_Orders", u"A,B", "Customers", u"\"Cust No\" Region", KdbFkReject, KdbFkCascade);
  EXPECT_EQ(Names(fk->Columns()), (std::vector<std::string>{"$A", "$B"}));
  // The quotes keep "Cust No" together, and the blank after them starts the next name.
  EXPECT_EQ(Names(fk->ParentColumns()), (std::vector<std::string>{"$Cust No", "$Region"}));
  EXPECT_EQ(fk->GetColumnNames(), u"A,B");
  EXPECT_EQ(fk->GetColumnsText(), "$A,$B");
  EXPECT_EQ(fk->GetParentColumnNames(), u"Cust No,Region");
  // The stored "$" lies inside the quotes, which the blank in the name makes necessary.
  EXPECT_EQ(fk->GetParentColumnsText(), "\"$Cust No\",$Region");
  EXPECT_EQ(fk->ParentTable(), "Customers");
  EXPECT_EQ(fk->UpdateAction(), KdbFkReject);
  EXPECT_EQ(fk->DeleteAction(), KdbFkCascade);
}

TEST(ForeignKeyDefTest, SettersAndClone) {
  TKdbForeignKeyDef fk("FK", "A B", "P", "X,Y", KdbFkCascade, KdbFkReject);
  EXPECT_EQ(Names(fk.Columns()), (std::vector<std::string>{"A", "B"}));
  fk.AddColumn("C");
  // The clone must keep this "$" too, although the name getter hides it.
  fk.AddParentColumn("$Z");
  fk.SetParentTable("Parent");
  fk.SetUpdateAction(KdbFkSetNull);
  fk.SetDeleteAction(KdbFkSetDefault);
  // Values other than 0 show that Clone resets the fields an open table fills.
  fk.ChildIndex = 3;
  fk.ParentTableHandle = 9;
  fk.ParentIndex = 0x80;
  EXPECT_EQ(fk.GetParentColumnNames(), u"X,Y,Z");

  auto clone = fk.Clone();
  auto& copy = static_cast<TKdbForeignKeyDef&>(*clone);
  EXPECT_EQ(copy.Name(), "FK");
  EXPECT_EQ(Names(copy.Columns()), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Names(copy.ParentColumns()), (std::vector<std::string>{"X", "Y", "$Z"}));
  EXPECT_EQ(copy.ParentTable(), "Parent");
  EXPECT_EQ(copy.UpdateAction(), KdbFkSetNull);
  EXPECT_EQ(copy.DeleteAction(), KdbFkSetDefault);
  EXPECT_EQ(copy.ChildIndex, 0);
  EXPECT_EQ(copy.ParentTableHandle, 0);
  EXPECT_EQ(copy.ParentIndex, 0);
}

TEST(NamedDefsTest, FindDeleteAndGet) {
  TKdbNamedDefs defs;
  EXPECT_EQ(defs.Add(std::make_unique<TKdbCandidateKeyDef>("pk_orders", true, "Id")), 0);
  EXPECT_EQ(defs.Add(std::make_unique<TKdbForeignKeyDef>("FK_Cust", "C", "Customers", "Id", 0, 0)), 1);
  // The qualified call reaches the base Add, which the derived one hides, to store an empty entry
  // and then a plain TObject. The list owns and frees that object too.
  defs.TcvObjectList::Add(nullptr);
  defs.TcvObjectList::Add(new TObject);

  EXPECT_EQ(defs.FindIndex("PK_Orders"), 0);
  EXPECT_EQ(defs.FindIndex("fk_cust"), 1);
  EXPECT_EQ(defs.FindIndex("missing"), -1);
  EXPECT_EQ(defs.GetDef(1)->Name(), "FK_Cust");
  EXPECT_EQ(defs.GetDef(2), nullptr);
  EXPECT_THROW(defs.GetDef(3), EInvalidCast);
  // Four entries end at index 3, so 4 is the first index outside the list.
  EXPECT_THROW(defs.GetDef(4), EListError);

  defs.DeleteByName("PK_ORDERS");
  defs.DeleteByName("missing");
  // Only the first deletion finds an entry: 4 - 1 = 3, and "FK_Cust" moves from index 1 to 0.
  EXPECT_EQ(defs.GetCount(), 3);
  EXPECT_EQ(defs.FindIndex("FK_Cust"), 0);
}

}  // namespace
