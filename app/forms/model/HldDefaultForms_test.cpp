/*
 * Column definitions built in memory go through CreateDefaultEntryForm and CreateTableViewForm,
 * and the tests read the resulting pages back as coordinates, counts, names and classes. In an
 * entry form a label and its field are added as a pair, so even element indexes are labels and odd
 * ones fields. Split off as a grid, the table view puts labels on page 0 and cells on page 1 under
 * matching indexes. Positions are written as sums, so the expected numbers show the spacing they
 * come from.
 */
#include "app/forms/model/HldDefaultForms.h"

#include <gtest/gtest.h>

#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"

namespace {

using T = THldColumnType;

// The index in the name lets a test tell from "Label27" or "Spalte27Edit" which column an element
// was made from.
THldColumnDefs Columns(int32_t Count, T Type = T::String) {
  THldColumnDefs defs;
  for (int32_t i = 0; i < Count; ++i) defs.push_back({"Spalte" + std::to_string(i), uint8_t(Type), 0, ""});
  return defs;
}

TEST(HldDefaultForms, EntryFormLaysOutRowsAndPages) {
  // The height is the last field's top plus 60 plus 25: with 27 columns the last label is at 25 +
  // 8 * 120 = 985, its field at 1035, and the page ends at 1120. At 27 columns the last label is
  // third across, at 28 fourth, and 49 needs a page control.
  struct Case {
    int32_t Count;
    int32_t Width, Height;
    int32_t PageCount;  // of the page control; 0 for none
    int32_t LastX, LastY;  // of the last label on its page
  } cases[] = {
      {27, 2040, 1035 + 60 + 25, 0, 25 + 2 * 660, 25 + 8 * 120},
      {28, 2680, 795 + 60 + 25, 0, 25 + 3 * 660, 25 + 6 * 120},
      {49, 2680, 1560, 2, 25, 25},
      {96, 2680, 1560, 2, 25 + 3 * 660, 25 + 11 * 120},
      {97, 2680, 1560, 3, 25, 25},
      {1, 680, 75 + 60 + 25, 0, 25, 25},
  };
  for (const Case& c : cases) {
    THldMask form;
    const THldColumnDefs defs = Columns(c.Count);
    CreateDefaultEntryForm(form, &defs);
    EXPECT_EQ(form.GetFormatCount(), 8);
    ASSERT_EQ(form.GetPageCount(), 1);
    const THldMaskPage& page = *form.GetPage(0);
    EXPECT_EQ(page.Width, c.Width) << c.Count;
    EXPECT_EQ(page.Height, c.Height) << c.Count;
    const THldMaskPage* last = &page;
    if (c.PageCount == 0) {
      EXPECT_EQ(page.GetElementCount(), 2 * c.Count);
    } else {
      // With a page control the outer page holds nothing else; labels and fields move to the inner
      // pages.
      ASSERT_EQ(page.GetElementCount(), 1);
      auto* control = dynamic_cast<THldPageControlElement*>(page.GetElement(0));
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(control->AlignClient, 1);
      ASSERT_EQ(control->GetInnerPageCount(), c.PageCount) << c.Count;
      for (int32_t i = 0; i < c.PageCount; ++i) {
        EXPECT_EQ(control->Pages[size_t(i)]->Caption, "Seite " + std::to_string(i + 1));
        // An inner page takes up to 48 columns: 97 columns give 48, 48 and 1, and each counts
        // twice, for label and field.
        const int32_t onPage = std::min(48, c.Count - 48 * i);
        EXPECT_EQ(control->GetInnerPage(i)->GetElementCount(), 2 * onPage);
      }
      last = control->GetInnerPage(c.PageCount - 1);
    }
    // Label and field are added in this order, so the last two elements belong to the last column.
    const auto* label = dynamic_cast<THldLabelElement*>(last->GetElement(last->GetElementCount() - 2));
    const auto* element = last->GetElement(last->GetElementCount() - 1);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Name, "Label" + std::to_string(c.Count - 1));
    EXPECT_EQ(label->Caption, "Spalte" + std::to_string(c.Count - 1));
    EXPECT_EQ(label->Left, c.LastX) << c.Count;
    EXPECT_EQ(label->Right, c.LastX + 640);
    EXPECT_EQ(label->Top, c.LastY) << c.Count;
    // Bottom is a height here while Right is an edge: with 27 columns the label has Left 1345,
    // Right 1985, Top 985 and Bottom 60.
    EXPECT_EQ(label->Bottom, 60);
    EXPECT_EQ(element->Top, c.LastY + 50);
    EXPECT_EQ(element->Name, "Spalte" + std::to_string(c.Count - 1) + "Edit");
  }
}

TEST(HldDefaultForms, ElementsFollowTheColumnTypes) {
  const THldColumnDefs defs = {{"Preis", uint8_t(T::Float), 2, ""},      {"Tag", uint8_t(T::Date), 0, ""},
                               {"Art", uint8_t(T::Enum), 0, "rot,gruen,blau"}, {"Notiz", uint8_t(T::Memo), 0, ""},
                               {"1. Wert", uint8_t(T::Integer) | 128, 0, ""}};
  THldMask form;
  CreateDefaultEntryForm(form, &defs);
  const THldMaskPage& page = *form.GetPage(0);
  ASSERT_EQ(page.GetElementCount(), 10);
  // Fields sit at the odd indexes 1 to 9, in the order of the five columns.
  EXPECT_EQ(page.GetElement(1)->ElementType, 1);
  EXPECT_EQ(dynamic_cast<THldInputField*>(page.GetElement(1))->LineCount, 2);
  EXPECT_EQ(dynamic_cast<THldDateTimePickerField*>(page.GetElement(3))->TimePortion, 0);
  EXPECT_EQ(dynamic_cast<THldSelectionField*>(page.GetElement(5))->Values,
            (std::vector<std::string>{"rot", "gruen", "blau"}));
  EXPECT_EQ(page.GetElement(7)->ElementType, 9);
  EXPECT_EQ(page.GetElement(7)->Bottom, page.GetElement(7)->Top + 60);
  // A column name the language refuses still gives a usable element name.
  EXPECT_EQ(page.GetElement(9)->Name, "E___WertEdit");
  // Only the element name is adapted; the binding must keep the column name as it stands to find
  // its data.
  EXPECT_EQ(dynamic_cast<THldMaskField*>(page.GetElement(9))->DataField, "1. Wert");
  // The height follows the last element.
  EXPECT_EQ(page.Height, page.GetElement(9)->Top + page.GetElement(9)->Bottom + 25);

  // The index is the column's data type, the value the element type that CreateMaskElement takes.
  const int16_t expected[20] = {0, 1, 1, 1, 1, 1, 3, 7, 9, 4, 8, 6, 2, 1, 10, 7, 1, 9, 1, 1};
  for (int32_t t = 0; t < 20; ++t) EXPECT_EQ(ElementTypeForDataType(uint8_t(t)), expected[t]) << t;
  EXPECT_EQ(ElementTypeForDataType(20), 0);
  // Bit 128 does not take part in the choice: 128 + 6 gives the same 3 as entry 6.
  EXPECT_EQ(ElementTypeForDataType(128 + 6), 3);

  // The second column's type 25 lies outside the table and maps to element type 0, so the message
  // names 0 and not 25.
  const THldColumnDefs unknown = {{"A", uint8_t(T::String), 0, ""}, {"B", 25, 0, ""}};
  THldMask partly;
  try {
    CreateDefaultEntryForm(partly, &unknown);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unbekannter Typ für Maskenelement 0.");
  }
}

TEST(HldDefaultForms, TableViewAndGrid) {
  THldMask empty;
  // Without columns the form still gets one page, of the default size.
  CreateTableViewForm(empty, nullptr, false);
  ASSERT_EQ(empty.GetPageCount(), 1);
  EXPECT_EQ(empty.GetPage(0)->Width, 1000);
  EXPECT_EQ(empty.GetPage(0)->Height, 600);
  EXPECT_EQ(empty.GetPage(0)->GetElementCount(), 0);

  // Of 150 columns 99 pairs remain. The relation in column 3 is left out of the grid, so Label4
  // follows Label2 and the last one is Label99.
  THldColumnDefs defs = Columns(150);
  defs[3].DataType = uint8_t(T::Relation);
  defs[5].DataType = uint8_t(T::Integer);
  THldMask grid;
  CreateTableViewForm(grid, &defs, true);
  ASSERT_EQ(grid.GetPageCount(), 2);
  const THldMaskPage& titles = *grid.GetPage(0);
  const THldMaskPage& cells = *grid.GetPage(1);
  ASSERT_EQ(titles.GetElementCount(), 99);
  ASSERT_EQ(cells.GetElementCount(), 99);
  EXPECT_EQ(titles.GetElement(2)->Name, "Label2");
  EXPECT_EQ(titles.GetElement(3)->Name, "Label4");
  EXPECT_EQ(titles.GetElement(98)->Name, "Label99");
  EXPECT_EQ(dynamic_cast<THldLabelElement*>(titles.GetElement(4))->Alignment, 2);  // column 5
  EXPECT_EQ(dynamic_cast<THldLabelElement*>(titles.GetElement(0))->Alignment, 0);
  EXPECT_EQ(grid.FindElement("Spalte3Edit"), nullptr);
  const THldMaskElement& label = *titles.GetElement(3);
  const THldMaskElement& cell = *cells.GetElement(3);
  // Rows count the elements placed, not the columns: Label4 is at index 3 and so at 10 + 3 * 111 =
  // 343, with no gap for the skipped relation.
  EXPECT_EQ(label.Top, 10 + 3 * 111);
  EXPECT_EQ(label.Bottom, 10 + 3 * 111 + 40);
  EXPECT_EQ(label.Left, 10);
  EXPECT_EQ(label.Right, 310);
  EXPECT_EQ(cell.Left, 314);
  EXPECT_EQ(cell.Right, 614);
  EXPECT_EQ(cell.Bottom, 10 + 3 * 111 + 50);
  EXPECT_EQ(titles.Height, 10 + 99 * 111);
  EXPECT_EQ(cells.Height, 10 + 99 * 111);

  THldMask view;
  // Outside the grid relations are kept, and both pairs share one page, which makes four elements.
  const THldColumnDefs two = Columns(2, T::Relation);
  CreateTableViewForm(view, &two, false);
  ASSERT_EQ(view.GetPageCount(), 1);
  EXPECT_EQ(view.GetPage(0)->GetElementCount(), 4);
  EXPECT_EQ(view.GetPage(0)->Width, 1100);
  EXPECT_EQ(view.GetPage(0)->Height, 10 + 2 * 111);
}

}  // namespace
