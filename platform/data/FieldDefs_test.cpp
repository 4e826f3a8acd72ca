/*
 * Tests field, index and check-constraint definitions, mostly on detached collections built with a
 * nil owner, so that name rules, numbering and copying are seen without a dataset. Where a dataset
 * is needed, TValueDataSet supplies the columns and counts how often its definitions are read. The
 * refused calls are followed by checks that the collection or the dataset's field list is as it
 * was before.
 */
#include "platform/data/FieldDefs.h"

#include <gtest/gtest.h>

#include "platform/data/DataSet.h"
#include "platform/data/tests/support/ValueDataSet.h"

namespace {

TEST(FieldDefsTest, NamesAreFoundIgnoringCaseAndStayUnique) {
  TFieldDefs defs(nullptr);
  TFieldDef* name = defs.Add("Name", ftString, 30, true);
  TFieldDef* city = defs.Add("Ort", ftString, 20);
  EXPECT_EQ(defs.Find("NAME"), name);
  EXPECT_EQ(defs.IndexOf("ort"), 1);
  EXPECT_EQ(defs.Find("Plz"), nullptr);
  EXPECT_EQ(defs.IndexOf("Plz"), -1);
  EXPECT_EQ(name->DisplayName(), "Name");

  try {
    // "NAME" belongs to the first item when case is ignored, so the rename has to fail and leave
    // "Ort" in place.
    city->SetName("NAME");
    ADD_FAILURE() << "no exception";
  } catch (const EDatabaseError& e) {
    // The message carries the name as it was passed in, not the spelling of the item it collides
    // with.
    EXPECT_EQ(std::string(e.what()), "Duplicate name 'NAME' in TFieldDefs");
  }
  EXPECT_EQ(city->Name(), "Ort");
  city->SetName("ORT");  // its own name in another case
  EXPECT_THROW(defs.Add("name", ftInteger), EDatabaseError);
  EXPECT_THROW(defs.Add("", ftInteger), EDatabaseError);  // "Field name missing"
  // Both failed Adds must leave nothing behind: the duplicate is freed again by AddDef, and the
  // empty name is refused before an item exists.
  EXPECT_EQ(defs.Count(), 2);

  TStringList names;
  defs.GetItemNames(names);
  EXPECT_EQ(names.GetCommaText(), "Name,ORT");
}

TEST(FieldDefsTest, AttributesAndNumbers) {
  TFieldDefs defs(nullptr);
  TFieldDef* a = defs.Add("A", ftInteger, 0, true);
  TFieldDef* b = defs.Add("B", ftInteger);
  EXPECT_EQ(a->Attributes(), faRequired);
  // SetAttributes replaces the whole set, so the required flag given to Add is lost.
  a->SetAttributes(faReadonly);
  EXPECT_FALSE(a->Required());
  b->SetRequired(true);
  EXPECT_EQ(b->Attributes(), faRequired);
  // Without a number of its own a definition counts by its place.
  EXPECT_EQ(b->FieldNo(), 2);
  // Moving the definition to the front changes its number from 2 to 1, because none was set
  // explicitly.
  b->SetIndex(0);
  EXPECT_EQ(b->FieldNo(), 1);
  b->SetFieldNo(7);
  EXPECT_EQ(b->FieldNo(), 7);
}

TEST(FieldDefsTest, AssignCopiesTheDefinitions) {
  TFieldDefs source(nullptr);
  TFieldDef* f = source.Add("Preis", ftFloat, 0, true);
  f->SetPrecision(2);
  f->SetAttributes(faRequired | faReadonly);
  f->SetInternalCalcField(true);
  source.Add("Text", ftMemo);

  TFieldDefs copy(nullptr);
  // An item that is in the target beforehand shows that Assign replaces the contents and does not
  // append to them.
  copy.Add("Alt", ftString, 5);
  copy.Assign(&source);
  ASSERT_EQ(copy.Count(), 2);
  TFieldDef* c = copy[0];
  EXPECT_EQ(c->Name(), "Preis");
  EXPECT_EQ(c->DataType(), ftFloat);
  EXPECT_EQ(c->Precision(), 2);
  EXPECT_EQ(c->Attributes(), faRequired | faReadonly);
  EXPECT_TRUE(c->InternalCalcField());
  EXPECT_EQ(copy[1]->DataType(), ftMemo);
  EXPECT_EQ(copy.Find("Alt"), nullptr);
}

// A dataset's definitions are read once, until they are marked out of date.
TEST(FieldDefsTest, UpdateReadsOnlyOutOfDateDefinitions) {
  TValueDataSet dataSet(nullptr);
  dataSet.Columns = {{"Nr", ftInteger}, {"Name", ftString}};
  int updates = 0;
  // The handler counts notifications; the test asks only for more than none, since their exact
  // number is not part of the contract.
  dataSet.FieldDefs().OnUpdate = [&updates](TDefCollection*) { ++updates; };
  dataSet.FieldDefs().Update();
  // The second call finds the definitions up to date and must not reach InitFieldDefs.
  dataSet.FieldDefs().Update();
  EXPECT_EQ(dataSet.InitFieldDefsCalls, 1);
  EXPECT_EQ(dataSet.FieldDefs().Count(), 2);
  EXPECT_GT(updates, 0);
  // Marking the definitions out of date is what makes the next Update read again, for a total of
  // two reads.
  dataSet.FieldDefs().SetUpdated(false);
  dataSet.FieldDefs().Update();
  EXPECT_EQ(dataSet.InitFieldDefsCalls, 2);
  EXPECT_TRUE(dataSet.FieldDefs().Updated());
}

TEST(FieldDefsTest, CreateFieldFollowsTheDefinition) {
  TValueDataSet dataSet(nullptr);
  TFieldDefs& defs = dataSet.FieldDefs();
  TFieldDef* name = defs.Add("Name", ftString, 30, true);
  TFieldDef* calc = defs.Add("Summe", ftFloat);
  calc->SetPrecision(4);
  calc->SetAttributes(faReadonly);
  calc->SetInternalCalcField(true);
  TFieldDef* memo = defs.Add("Notiz", ftFmtMemo);
  // No size is given here. CreateField leaves the size of a GUID field alone in that case, so the
  // 38 of the field class is expected below.
  TFieldDef* guid = defs.Add("Id", ftGuid);

  // The owner is a separate component, which shows that a field's owner and its dataset are
  // independent of each other.
  TComponent owner(nullptr);
  TField* f = name->CreateField(&owner);
  EXPECT_NE(dynamic_cast<TStringField*>(f), nullptr);
  EXPECT_EQ(f->FieldName(), "Name");
  EXPECT_EQ(f->Size(), 30);
  EXPECT_TRUE(f->Required());
  EXPECT_FALSE(f->ReadOnly());
  EXPECT_EQ(f->DataSet(), &dataSet);
  EXPECT_EQ(f->Owner(), &owner);

  auto* c = dynamic_cast<TFloatField*>(calc->CreateField(&owner));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Precision(), 4);
  EXPECT_TRUE(c->ReadOnly());
  EXPECT_EQ(c->FieldKind(), fkInternalCalc);

  TField* m = memo->CreateField(&owner);
  // ftFmtMemo shares its field class with other blob types, so the exact type has to come from
  // SetBlobType.
  EXPECT_EQ(m->DataType(), ftFmtMemo);
  EXPECT_EQ(guid->CreateField(&owner)->Size(), 38);
  EXPECT_EQ(dataSet.FieldCount(), 4);

  TFieldDef* unknown = defs.Add("X", ftUnknown);
  EXPECT_THROW(unknown->CreateField(&owner), EDatabaseError);
  // The unknown type raises before a field is created, so the dataset still has the four fields
  // from above.
  EXPECT_EQ(dataSet.FieldCount(), 4);
}

TEST(IndexDefsTest, AddFindAndAssign) {
  TIndexDefs defs(nullptr);
  TIndexDef* primary = defs.Add("Primary", "Nr", ixPrimary | ixUnique);
  TIndexDef* names = defs.Add("ByName", "Name;Vorname", 0);
  names->SetDescFields("Vorname");
  names->SetCaseInsFields("Name");
  // AddIndexDef gives an empty definition to fill in by hand, which suits an index by expression
  // that has no field list.
  TIndexDef* expr = defs.AddIndexDef();
  expr->SetName("Calc");
  expr->SetExpression("Upper(Name)");
  expr->SetOptions(ixExpression);
  EXPECT_EQ(defs.Find("byname"), names);
  EXPECT_EQ(defs.Find("none"), nullptr);
  EXPECT_THROW(defs.Add("PRIMARY", "X", 0), EDatabaseError);
  EXPECT_EQ(primary->Options(), ixPrimary | ixUnique);

  TIndexDefs copy(nullptr);
  copy.Assign(&defs);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy[1]->Fields(), "Name;Vorname");
  EXPECT_EQ(copy[1]->DescFields(), "Vorname");
  EXPECT_EQ(copy[1]->CaseInsFields(), "Name");
  EXPECT_EQ(copy[2]->Expression(), "Upper(Name)");
  EXPECT_EQ(copy[2]->Options(), ixExpression);

  int reads = 0;
  // The copy was never marked up to date, so the first Update calls the reader and the second does
  // not.
  copy.Update([&reads] { ++reads; });
  copy.Update([&reads] { ++reads; });
  EXPECT_EQ(reads, 1);
}

// A constraint read from storage keeps its name beside its condition.
TEST(CheckConstraintsTest, KeepTheirNameAndCopyEverything) {
  TCheckConstraints checks(nullptr);
  TCheckConstraint* c = checks.Add();
  c->SetImportedConstraint("$Preis > 0");
  // Without a name the imported condition serves as display name; once a name is set it takes over
  // and the condition stays as it was.
  EXPECT_EQ(c->DisplayName(), "$Preis > 0");
  c->SetDisplayName("PreisPositiv");
  c->SetErrorMessage("Preis muss positiv sein");
  c->SetCustomConstraint("Preis > 0");
  c->SetFromDictionary(true);
  EXPECT_EQ(c->DisplayName(), "PreisPositiv");
  EXPECT_EQ(c->ImportedConstraint(), "$Preis > 0");

  TCheckConstraints copy(nullptr);
  copy.Assign(&checks);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy[0]->DisplayName(), "PreisPositiv");
  EXPECT_EQ(copy[0]->ImportedConstraint(), "$Preis > 0");
  EXPECT_EQ(copy[0]->CustomConstraint(), "Preis > 0");
  EXPECT_EQ(copy[0]->ErrorMessage(), "Preis muss positiv sein");
  EXPECT_TRUE(copy[0]->FromDictionary());
}

}  // namespace
