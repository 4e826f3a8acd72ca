/*
 * Exercises the engine's field, foreign key and fulltext index definitions together with the text
 * conversions that read them. TKdbFieldDefs lies over a TFieldDefs and mirrors it: the count,
 * names, sizes and order come from there, while an engine item is made only when one is asked for.
 * Most field tests therefore change one side and read the other, and some compare the mirrored
 * count with the number of items really made. Deleting works across the pair too, and Assign has
 * to replace both sides. The key and index collections have no mirror, so their tests only set,
 * copy and read back.
 */
#include "access/KdbDataSetDefs.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/data/DatabaseError.h"
#include "platform/data/tests/support/MemoryDataSet.h"

namespace {

using KdbDataSet::AutoIncSpecToEngine, KdbDataSet::FieldValueToFilterLiteral, KdbDataSet::KdbFieldFlagNullable,
    KdbDataSet::KdbFieldFlagSpecial, KdbDataSet::TKdbFieldDef, KdbDataSet::TKdbFieldDefs,
    KdbDataSet::TKdbForeignKeyDefs, KdbDataSet::TKdbFulltextIndexDef, KdbDataSet::TKdbFulltextIndexDefs,
    KdbDataSet::dtAutoInc, KdbDataSet::dtByte, KdbDataSet::dtEnum, KdbDataSet::dtFloat, KdbDataSet::dtInteger,
    KdbDataSet::dtLink, KdbDataSet::dtString, KdbDataSet::dtTime, KdbDataSet::dtWideString,
    KdbDataSet::tfoUpdateDictionary, KdbDataSet::tiaCascade, KdbDataSet::tiaReject, KdbDataSet::tiaSetNull;

TEST(KdbAutoIncTypeTextTest, ColumnListsBecomeTheEnginesDisplayDefinition) {
  struct Case {
    std::string TypeText;
    std::string Engine;
  };
  // Semicolons become commas and a column name is wrapped as ${Name}. Only the first colon ends
  // the name, so A:1:2 keeps :1:2 outside the braces. Parts such as $1 pass through, and a text
  // that opens with a parenthesis is left alone as a whole, even when it is never closed.
  const Case cases[] = {
      {"Name:20;Vorname", "${Name}:20,${Vorname}"},
      {"$1;Name", "$1,${Name}"},
      {"Nr", "${Nr}"},
      {"A:1:2;$2", "${A}:1:2,$2"},
      {"(x", "(x"},
      {"(Name;Vorname)", "(Name;Vorname)"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AutoIncSpecToEngine(c.TypeText), c.Engine) << c.TypeText;
}

// Five class-library definitions and the engine definitions over them.
class KdbFieldDefsTest : public ::testing::Test {
protected:
  // The positions matter: tests address these definitions by index, from Nr at 0 to Datum at 4.
  // Name is the only one with a size and the required flag.
  void SetUp() override {
    FDefs.Add("Nr", ftAutoInc);
    FDefs.Add("Name", ftString, 30, true);
    FDefs.Add("Preis", ftFloat);
    FDefs.Add("Menge", ftInteger);
    FDefs.Add("Datum", ftDate);
  }
  // Items made so far, whatever the mirrored count.
  int32_t MadeItems() const { return static_cast<const TCollection&>(FKdbDefs).Count(); }

  // Must stay declared before FKdbDefs, which takes its address: members are built in this order
  // and destroyed in reverse, so the mirror outlives the definitions over it.
  TFieldDefs FDefs{nullptr};
  TKdbFieldDefs FKdbDefs{nullptr, &FDefs};
};

TEST_F(KdbFieldDefsTest, ItemsAreMadeOnlyForTheDefinitionsAskedFor) {
  EXPECT_EQ(FKdbDefs.Count(), 5);
  // Counting must not make items; the 5 comes from the mirror alone.
  EXPECT_EQ(MadeItems(), 0);
  TKdbFieldDef* menge = FKdbDefs.Items(3);
  EXPECT_EQ(MadeItems(), 1);
  // The link is the mirrored definition's ID, not its position, so it can survive a change of
  // order.
  EXPECT_EQ(menge->FieldDefId(), FDefs.Items(3)->ID());
  EXPECT_EQ(menge->Name(), "Menge");
  EXPECT_EQ(menge->DataTypeKdb(), dtInteger);
  // Asking again returns the same object instead of making a second item.
  EXPECT_EQ(FKdbDefs.Items(3), menge);
  EXPECT_EQ(MadeItems(), 1);
  EXPECT_THROW(FKdbDefs.Items(5), EListError);

  // A definition not asked for yet is found by name, ignoring case.
  EXPECT_EQ(FKdbDefs.FieldByName("preis")->DataTypeKdb(), dtFloat);
  // The result is the position in the mirror, not among the few items made so far.
  EXPECT_EQ(FKdbDefs.IndexOf("DATUM"), 4);
  EXPECT_EQ(FKdbDefs.Find("Fehlt"), nullptr);
  EXPECT_EQ(FKdbDefs.IndexOf("Fehlt"), -1);
  // Caught by hand because the message is checked as well as the type; it has to name the missing
  // field.
  try {
    FKdbDefs.FieldByName("Fehlt");
    FAIL() << "nothing raised";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Feld Fehlt nicht gefunden");
  }
}

TEST(KdbDataSetFieldDefsTest, TheDefinitionsFollowADataSetsFieldDefs) {
  TMemoryDataSet dataSet;
  for (const char* name : {"Nr", "Name", "Ort", "Plz", "Datum"}) dataSet.AddColumn(name, ftInteger);
  dataSet.FieldDefs().Update();
  TKdbFieldDefs defs(&dataSet, &dataSet.FieldDefs());
  EXPECT_EQ(defs.Owner(), &dataSet);
  EXPECT_EQ(defs.Count(), 5);
  // The cast reaches the Count of TCollection, which sees only items already made, while
  // defs.Count() reports the five mirrored definitions.
  EXPECT_EQ(static_cast<const TCollection&>(defs).Count(), 0);
  EXPECT_EQ(defs.Items(3)->Name(), "Plz");
  EXPECT_EQ(static_cast<const TCollection&>(defs).Count(), 1);
  // Items(1) first makes the item for Name, and deleting it then takes the definition out of the
  // data set as well.
  delete defs.Items(1);
  EXPECT_EQ(dataSet.FieldDefs().Count(), 4);
  EXPECT_EQ(dataSet.FieldDefs().Find("Name"), nullptr);
}

TEST_F(KdbFieldDefsTest, TheEngineTypeFollowsAChangedMirroredType) {
  TKdbFieldDef* menge = FKdbDefs.Items(3);
  // Changes the mirror behind the item's back; the item has to notice on the next read that its
  // stored engine type no longer fits.
  FDefs.Items(3)->SetDataType(ftString);
  EXPECT_EQ(menge->DataTypeKdb(), dtString);
  // A Byte column shows as a small integer: the pair still belongs together.
  menge->SetDataTypeKdb(dtByte);
  EXPECT_EQ(FDefs.Items(3)->DataType(), ftSmallint);
  // Deriving the type afresh from ftSmallint would give dtSmallInt. The stored dtByte must win as
  // long as its own field type equals the mirrored one.
  EXPECT_EQ(FKdbDefs.Items(3)->DataTypeKdb(), dtByte);
  // The same holds for dtLink, which shares ftString with dtString, dtEnum and dtRelation.
  menge->SetDataTypeKdb(dtLink);
  EXPECT_EQ(FDefs.Items(3)->DataType(), ftString);
  EXPECT_EQ(menge->DataTypeKdb(), dtLink);
}

TEST_F(KdbFieldDefsTest, NameSizePrecisionAndRequiredLiveInTheMirroredDefinition) {
  TKdbFieldDef* name = FKdbDefs.FieldByName("Name");
  EXPECT_EQ(name->Size(), 30);
  EXPECT_TRUE(name->Required());
  EXPECT_FALSE(name->Nullable());
  // Nullable is the opposite of Required, so this clears the required flag in the mirror.
  name->SetNullable(true);
  name->SetSize(40);
  name->SetPrecision(2);
  name->SetName("Kunde");
  const TFieldDef* def = FDefs.Items(1);
  EXPECT_FALSE(def->Required());
  EXPECT_EQ(def->Size(), 40);
  EXPECT_EQ(def->Precision(), 2);
  EXPECT_EQ(def->Name(), "Kunde");
  EXPECT_EQ(name->DisplayName(), "Kunde");

  // Moving the item moves the mirrored definition, and the item must then be found at the new
  // position as the same object.
  name->SetIndex(0);
  EXPECT_EQ(FDefs.Items(0)->Name(), "Kunde");
  EXPECT_EQ(FKdbDefs.Items(0), name);
}

TEST_F(KdbFieldDefsTest, DestroyingADefinitionRemovesTheMirroredOneAndAFreedMirrorRaises) {
  delete FKdbDefs.Items(1);
  EXPECT_EQ(FDefs.Count(), 4);
  EXPECT_EQ(FDefs.Find("Name"), nullptr);
  EXPECT_EQ(FKdbDefs.Count(), 4);

  TKdbFieldDef* preis = FKdbDefs.FieldByName("Preis");
  // Frees only the mirrored definition. The item preis stays alive and its pointer valid, but it
  // has nothing left to read from.
  delete FDefs.Find("Preis");
  // The plus sign turns each lambda into a plain function pointer. Without it the three would have
  // different types and could not share one list. Two read and one writes, and each must raise.
  for (auto read : {+[](TKdbFieldDef* d) { (void)d->Name(); }, +[](TKdbFieldDef* d) { (void)d->DataTypeKdb(); },
                    +[](TKdbFieldDef* d) { d->SetSize(3); }}) {
    try {
      read(preis);
      FAIL() << "nothing raised";
    } catch (const EDatabaseError& error) {
      EXPECT_STREQ(error.what(), "FieldDef does not exist.");
    }
  }
  delete preis;  // without a mirror it frees only itself
  // Five at the start, less Name and Preis. Freeing the orphaned item must not take a third
  // definition along.
  EXPECT_EQ(FDefs.Count(), 3);
}

TEST_F(KdbFieldDefsTest, ANewDefinitionMakesItsMirrorAndAutoIncStartsWithTheFirstColumn) {
  // The new definition is appended, so its mirror sits at index 5 behind the five from SetUp.
  TKdbFieldDef* id = FKdbDefs.AddFieldDef("Id", dtAutoInc, 0, true);
  EXPECT_EQ(FKdbDefs.Count(), 6);
  EXPECT_EQ(FDefs.Items(5)->DataType(), ftAutoInc);
  EXPECT_TRUE(FDefs.Items(5)->Required());
  EXPECT_EQ(id->TypeText(), "$1");
  TKdbFieldDef* text = FKdbDefs.AddFieldDef("Text", dtWideString, 80, false);
  EXPECT_EQ(text->Size(), 80);
  EXPECT_EQ(text->TypeText(), "");
  EXPECT_EQ(FKdbDefs.AddFieldDef("Kurz", dtString, 0, false)->Size(), 0);
  // The existing AutoInc definition gets its item with the same start.
  EXPECT_EQ(FKdbDefs.Items(0)->TypeText(), "$1");
  // Differs from Nr only in case, so it counts as a duplicate.
  EXPECT_THROW(FKdbDefs.AddFieldDef("nr", dtInteger, 0, false), EDatabaseError);
  // Five from SetUp plus Id, Text and Kurz. The refused name must leave nothing behind on either
  // side.
  EXPECT_EQ(FKdbDefs.Count(), 8);
}

TEST_F(KdbFieldDefsTest, AssignCopiesEveryDefinitionAndReplacesAllMirroredOnes) {
  TKdbFieldDef* name = FKdbDefs.FieldByName("Name");
  // dtEnum shows as ftString, so a copy that derived its type from the mirror would come out as
  // dtString. The later check for dtEnum proves that the engine type itself is copied.
  name->SetDataTypeKdb(dtEnum);
  name->SetTypeText("rot,gruen");
  name->SetCalcExpression("@x");
  name->SetEngineFieldNo(2);
  name->SetFlags(KdbFieldFlagSpecial | KdbFieldFlagNullable);
  name->SetRecordOffset(12);
  name->SetRecordWidth(31);
  name->SetPrecision(3);
  name->SetAttributes(faRequired | faReadonly);
  name->SetInternalCalcField(true);

  // The target's mirror holds two definitions that no item was made for.
  TFieldDefs otherDefs(nullptr);
  otherDefs.Add("Alt1", ftInteger);
  otherDefs.Add("Alt2", ftInteger);
  TKdbFieldDefs other(nullptr, &otherDefs);
  // Clearing the items alone would not be enough, since Alt1 and Alt2 have none; Assign has to
  // empty the mirror too, or seven definitions would remain.
  other.Assign(&FKdbDefs);
  ASSERT_EQ(other.Count(), 5);
  EXPECT_EQ(otherDefs.Count(), 5);
  EXPECT_EQ(otherDefs.Find("Alt1"), nullptr);
  TKdbFieldDef* copy = other.Items(1);
  EXPECT_EQ(copy->Name(), "Name");
  EXPECT_EQ(copy->DataType(), ftString);
  EXPECT_EQ(copy->DataTypeKdb(), dtEnum);
  EXPECT_EQ(copy->Size(), 30);
  EXPECT_EQ(copy->Precision(), 3);
  EXPECT_EQ(copy->Attributes(), faRequired | faReadonly);
  EXPECT_TRUE(copy->InternalCalcField());
  EXPECT_EQ(copy->EngineFieldNo(), 2);
  EXPECT_EQ(copy->CalcExpression(), "@x");
  EXPECT_EQ(copy->TypeText(), "rot,gruen");
  EXPECT_EQ(copy->Flags(), KdbFieldFlagSpecial | KdbFieldFlagNullable);
  EXPECT_TRUE(copy->IsSpecial());
  EXPECT_EQ(copy->RecordOffset(), 12);
  EXPECT_EQ(copy->RecordWidth(), 31);
  EXPECT_EQ(other.Items(0)->TypeText(), "$1");

  // From the class library's definitions: types derived, AutoInc started.
  TFieldDefs plain(nullptr);
  plain.Add("Nr", ftAutoInc);
  plain.Add("Wert", ftCurrency);
  plain.Items(1)->SetPrecision(4);
  // The source is now a plain TFieldDefs without engine data, so the engine type is derived:
  // ftCurrency becomes dtFloat. The five earlier definitions must go.
  other.Assign(&plain);
  ASSERT_EQ(other.Count(), 2);
  EXPECT_EQ(other.Items(0)->DataTypeKdb(), dtAutoInc);
  EXPECT_EQ(other.Items(0)->TypeText(), "$1");
  EXPECT_EQ(other.Items(1)->Name(), "Wert");
  EXPECT_EQ(other.Items(1)->DataTypeKdb(), dtFloat);
  EXPECT_EQ(other.Items(1)->Precision(), 4);

  // Assigning to itself must not clear the definitions before they are read.
  other.Assign(&other);
  EXPECT_EQ(other.Count(), 2);
}

TEST_F(KdbFieldDefsTest, AFilterLiteralFollowsTheDefinitionsTypeAndPrecision) {
  TKdbFieldDef* name = FKdbDefs.FieldByName("Name");
  std::u16string literal;
  FieldValueToFilterLiteral(TVariant("O'Neil"), *name, literal);
  EXPECT_EQ(literal, u"'O''Neil'");
  TKdbFieldDef* time = FKdbDefs.AddFieldDef("Zeit", dtTime, 0, false);
  // Precision 2 keeps hours and minutes, so 13:45:10.250 is cut to 13:45.
  time->SetPrecision(2);
  FieldValueToFilterLiteral(TVariant::FromDateTime(EncodeTime(13, 45, 10, 250)), *time, literal);
  EXPECT_EQ(literal, u"13:45");
}

TEST(KdbForeignKeyDefsTest, AddAssignAndCopyEveryProperty) {
  TKdbForeignKeyDefs keys(nullptr);
  KdbDataSet::TKdbForeignKeyDef* key = keys.Add();
  key->SetName("FK_Kunde");
  key->SetParentTableName("Kunde");
  key->SetParentFields("Nr");
  key->SetChildFields("KundeNr");
  key->SetUpdateAction(tiaCascade);
  key->SetDeleteAction(tiaSetNull);
  // A new key rejects updates until told otherwise. This second key also shows that the settings
  // of the first do not carry over.
  EXPECT_EQ(keys.Add()->UpdateAction(), tiaReject);
  keys.Items(1)->SetName("FK_Leer");

  TKdbForeignKeyDefs copy(nullptr);
  // An entry already in the target must be replaced, not kept: the count after Assign is 2, not 3.
  copy.Add()->SetName("Alt");
  copy.Assign(&keys);
  ASSERT_EQ(copy.Count(), 2);
  const KdbDataSet::TKdbForeignKeyDef* c = copy[0];
  EXPECT_EQ(c->Name(), "FK_Kunde");
  EXPECT_EQ(c->ParentTableName(), "Kunde");
  EXPECT_EQ(c->ParentFields(), "Nr");
  EXPECT_EQ(c->ChildFields(), "KundeNr");
  EXPECT_EQ(c->UpdateAction(), tiaCascade);
  EXPECT_EQ(c->DeleteAction(), tiaSetNull);
  EXPECT_EQ(copy.Find("fk_leer"), copy[1]);

  TKdbFulltextIndexDefs indexes(nullptr);
  // The two collections are of different kinds, so there is no conversion and Assign raises
  // instead of copying the parts that look alike.
  EXPECT_THROW(indexes.Assign(&keys), EConvertError);
}

TEST(KdbFulltextIndexDefsTest, AddAssignAndCopyEveryProperty) {
  TKdbFulltextIndexDefs indexes(nullptr);
  TKdbFulltextIndexDef* index = indexes.Add();
  index->SetName("Volltext");
  index->SetFields("Titel;Text");
  index->SetDictionary("Worte");
  index->SetOptions(tfoUpdateDictionary);
  index->SetMinRelevance(40);

  TKdbFulltextIndexDefs copy(nullptr);
  copy.Assign(&indexes);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy[0]->Name(), "Volltext");
  EXPECT_EQ(copy[0]->Fields(), "Titel;Text");
  EXPECT_EQ(copy[0]->Dictionary(), "Worte");
  EXPECT_EQ(copy[0]->Options(), tfoUpdateDictionary);
  EXPECT_EQ(copy[0]->MinRelevance(), 40);

  // A definition can also stand alone, without a collection, and still take its values from one
  // that belongs to a collection.
  TKdbFulltextIndexDef single(nullptr);
  single.Assign(index);
  EXPECT_EQ(single.Name(), "Volltext");
  EXPECT_EQ(single.MinRelevance(), 40);
}

}  // namespace
