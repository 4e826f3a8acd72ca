/*
 * Checks both conversions on definitions that are added by hand to a TKdbFieldDefs over a plain
 * TFieldDefs. One test follows four columns into their descriptions and on into a default entry
 * form; the other compares the German type text of a string, a link and an enumeration.
 */
#include "app/forms/HldTableColumns.h"

#include <gtest/gtest.h>

#include "access/KdbDataSetDefs.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldMask.h"
#include "platform/data/FieldDefs.h"

using KdbDataSet::TKdbFieldDef, KdbDataSet::TKdbFieldDefs, KdbDataSet::dtAutoInc, KdbDataSet::dtEnum, KdbDataSet::dtFloat, KdbDataSet::dtLink, KdbDataSet::dtString;

namespace {

TEST(HldTableColumnsTest, FieldDefinitionsBecomeTheColumnsOfTheDefaultForms) {
  TFieldDefs plain(nullptr);
  TKdbFieldDefs defs(nullptr, &plain);
  defs.AddFieldDef("Nr", dtAutoInc, 0, true);
  TKdbFieldDef* amount = defs.AddFieldDef("Betrag", dtFloat, 0, false);
  amount->SetPrecision(2);
  TKdbFieldDef* kind = defs.AddFieldDef("Art", dtEnum, 0, false);
  kind->SetTypeText("Kunde,Lieferant");
  TKdbFieldDef* link = defs.AddFieldDef("Ort", dtLink, 0, false);
  link->SetTypeText("Orte");

  const THldColumnDefs columns = HldColumnsOfFieldDefs(defs);
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[0].Name, "Nr");
  EXPECT_EQ(columns[0].DataType, uint8_t(dtAutoInc));
  EXPECT_EQ(columns[1].Precision, 2);
  EXPECT_EQ(columns[2].EnumValues, "Kunde,Lieferant");
  // A link's type text names its table, not values.
  EXPECT_EQ(columns[3].EnumValues, "");

  THldMask form;
  CreateDefaultEntryForm(form, &columns);
  ASSERT_EQ(form.GetPageCount(), 1);
  // Elements are named after the column plus "Edit", so the column Betrag is found as BetragEdit.
  EXPECT_NE(form.FindElement("BetragEdit"), nullptr);
  // The cast succeeds only if the enumeration got a selection field, and the two values show that
  // its comma text was split.
  auto* choice = dynamic_cast<THldSelectionField*>(form.FindElement("ArtEdit"));
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->GetValues(), (std::vector<std::string>{"Kunde", "Lieferant"}));
}

TEST(HldTableColumnsTest, TypeTextOfAFieldDefinition) {
  TFieldDefs plain(nullptr);
  TKdbFieldDefs defs(nullptr, &plain);
  TKdbFieldDef* name = defs.AddFieldDef("Name", dtString, 30, false);
  TKdbFieldDef* place = defs.AddFieldDef("Ort", dtLink, 0, true);
  place->SetTypeText("Orte");
  TKdbFieldDef* kind = defs.AddFieldDef("Art", dtEnum, 0, true);
  kind->SetTypeText("Kunde,Lieferant");
  // This column is optional, hence the trailing U; the two required columns below have none.
  EXPECT_EQ(ColumnTypeDescription(1, *name), "Zeichenkette mit 30 Zeichen U");
  EXPECT_EQ(ColumnTypeDescription(2, *place), "Kopplung zu Orte");
  EXPECT_EQ(ColumnTypeDescription(3, *kind), "Auswahl aus Kunde,Lieferant");
}

}  // namespace
