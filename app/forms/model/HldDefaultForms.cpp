/*
 * Lays out default forms from column descriptions. For each column one helper makes a label and a
 * data element, whose kind follows from the data type, and the caller then sets their positions
 * and moves both into a page. The table view stacks the columns downwards; the entry form fills
 * rows from left to right and splits long tables over the sheets of a page control. A name index
 * shared by the whole form takes in the label and field names as they are made.
 */
#include "app/forms/model/HldDefaultForms.h"

#include <algorithm>
#include <memory>

#include "app/forms/model/HldFormFileNames.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "platform/classlib/Classes.h"

namespace {

using T = THldColumnType;

// The top bit is no part of the type: 132 becomes 4, Float.
T TypeOf(const THldColumnDef& Column) { return T(Column.DataType % 128); }

bool IsWholeNumber(T Type) {
  return Type == T::Integer || Type == T::SmallInt || Type == T::Byte || Type == T::AutoInc || Type == T::LargeInt;
}

// The label and the data element of one column, without their geometry.
struct TColumnElements {
  std::unique_ptr<THldMaskElement> Label;
  std::unique_ptr<THldMaskElement> Element;
};

TColumnElements MakeColumnElements(THldElementNameIndex& Names, const THldColumnDef& Column, int32_t LabelNumber) {
  TColumnElements r;
  auto label = std::make_unique<THldLabelElement>();
  label->Name = "Label" + std::to_string(LabelNumber);
  label->Caption = Column.Name;
  label->FrameType = 0;
  label->LineCount = 1;
  const T type = TypeOf(Column);
  std::unique_ptr<THldMaskElement> element = CreateMaskElement(ElementTypeForDataType(Column.DataType));
  auto* field = static_cast<THldMaskField*>(element.get());
  field->DataField = Column.Name;
  field->Name = Names.MakeValidName(Column.Name + "Edit", element->ElementType);
  // The casts here rely on ElementTypeForDataType, where Float gives 1, Date 7 and Enum 4; a
  // mapping changed there must be matched here.
  if (type == T::Float) static_cast<THldInputField*>(element.get())->LineCount = uint8_t(Column.Precision);
  if (type == T::Date) static_cast<THldDateTimePickerField*>(element.get())->TimePortion = 0;
  if (type == T::Enum) {
    TStringList values;
    values.SetCommaText(Column.EnumValues);
    static_cast<THldSelectionField*>(element.get())->Values = values.Strings();
  }
  // Both names must be in the index before the next column asks for a valid name.
  Names.Add(label->Name);
  Names.Add(field->Name);
  r.Label = std::move(label);
  r.Element = std::move(element);
  return r;
}

THldMaskPage& AddPage(THldMask& Form, int32_t Width, int32_t Height) {
  auto page = std::make_unique<THldMaskPage>();
  page->Width = int16_t(Width);
  page->Height = int16_t(Height);
  THldMaskPage& p = *page;
  Form.AddPage(std::move(page));
  return p;
}

// Places the columns First .. First + Count - 1 on Page, PerRow a row.
void FillEntryPage(THldElementNameIndex& Names, THldMaskPage& Page, const THldColumnDefs& Columns, size_t First,
                   size_t Count, int32_t PerRow) {
  // Cells are 640 wide and start 660 apart, rows 120 apart: with three a row the left edges are
  // 25, 685 and 1345, and the fourth column starts at 25, 145.
  int32_t x = 25, y = 25, counter = 1;
  for (size_t i = First; i < First + Count; ++i) {
    TColumnElements e = MakeColumnElements(Names, Columns[i], int32_t(i));
    e.Label->Left = int16_t(x);
    e.Label->Right = int16_t(x + 640);
    e.Label->Top = int16_t(y);
    e.Element->Left = int16_t(x);
    e.Element->Right = int16_t(x + 640);
    e.Element->Top = int16_t(y + 50);
    const T type = TypeOf(Columns[i]);
    if (type == T::Memo || type == T::Blob) e.Element->Bottom = int16_t(e.Element->Top + 60);
    Page.AddElement(std::move(e.Label));
    Page.AddElement(std::move(e.Element));
    if (counter == PerRow) {
      counter = 1;
      x = 25;
      y += 120;
    } else {
      ++counter;
      x += 660;
    }
  }
}

}  // namespace

int16_t ElementTypeForDataType(uint8_t DataType) {
  // Codes 20 to 127 match no enumerator and share 0 with Unknown.
  switch (T(DataType % 128)) {
    case T::Boolean: return 3;
    case T::Date:
    case T::DateTime: return 7;
    case T::Memo:
    case T::WideMemo: return 9;
    case T::Enum: return 4;
    case T::AutoInc: return 8;
    case T::Link: return 6;
    case T::Blob: return 2;
    case T::Relation: return 10;
    case T::String:
    case T::Integer:
    case T::SmallInt:
    case T::Float:
    case T::Byte:
    case T::Time:
    case T::WideString:
    case T::LargeInt:
    case T::Guid: return 1;
    default: return 0;
  }
}

void CreateTableViewForm(THldMask& Form, const THldColumnDefs* Columns, bool AsGrid) {
  Form.CreateDefaultFormats();
  THldMaskPage& titles = AddPage(Form, 1100, 0);
  THldMaskPage* cells = AsGrid ? &AddPage(Form, 1100, 0) : nullptr;
  if (!Columns) {
    titles.Width = 1000;
    titles.Height = 600;
    return;
  }
  THldElementNameIndex names(Form);
  int32_t y = 10;
  // The cap also keeps the 16-bit coordinates in range: 100 rows of 111 from 10 end at 11110.
  const size_t count = std::min<size_t>(Columns->size(), 100);
  for (size_t n = 0; n < count; ++n) {
    const THldColumnDef& column = (*Columns)[n];
    const T type = TypeOf(column);
    // Skipped before y advances, so no gap appears, though the label numbers, taken from the
    // column index, jump.
    if (AsGrid && type == T::Relation) continue;
    TColumnElements e = MakeColumnElements(names, column, int32_t(n));
    if (AsGrid && (IsWholeNumber(type) || type == T::Float))
      static_cast<THldLabelElement*>(e.Label.get())->Alignment = 2;
    e.Label->Left = 10;
    e.Label->Right = 310;
    e.Label->Top = int16_t(y);
    e.Label->Bottom = int16_t(y + 40);
    e.Element->Left = 314;
    e.Element->Right = 614;
    e.Element->Top = int16_t(y);
    e.Element->Bottom = int16_t(y + 50);
    titles.AddElement(std::move(e.Label));
    (cells ? *cells : titles).AddElement(std::move(e.Element));
    // Both pages use the same y, so a title and its cell stay level: rows start at 10, 121, 232.
    y += 50 + 61;
    titles.Height = int16_t(y);
    if (cells) cells->Height = int16_t(y);
  }
}

void CreateDefaultEntryForm(THldMask& Form, const THldColumnDefs* Columns) {
  Form.CreateDefaultFormats();
  THldMaskPage& page = AddPage(Form, 1020, 800);
  if (!Columns) return;
  page.Height = 1560;
  const size_t count = Columns->size();
  const bool wide = count > 27;
  page.Width = int16_t(wide ? 2680 : 2040);
  const size_t perPage = wide ? 48 : count;
  const int32_t perRow = wide ? 4 : 3;
  THldElementNameIndex names(Form);
  if (count > 48) {
    auto control = std::make_unique<THldPageControlElement>();
    control->AlignClient = 1;
    // 100 columns give sheets of 48, 48 and 4; columns are passed by absolute index, so label
    // numbers run on across the sheets.
    for (size_t first = 0, i = 0; first < count; first += perPage, ++i) {
      auto sheet = std::make_unique<THldMaskPage>();
      sheet->Caption = "Seite " + std::to_string(i + 1);
      FillEntryPage(names, *sheet, *Columns, first, std::min(perPage, count - first), perRow);
      control->Pages.push_back(std::move(sheet));
    }
    // The sheets belong to the control, so the form itself gains no further page, and this one
    // keeps its 2680 by 1560.
    page.AddElement(std::move(control));
    return;
  }
  FillEntryPage(names, page, *Columns, 0, count, perRow);
  // Without columns there is no last element, and the page stays 2040 by 1560.
  if (page.GetElementCount() > 0) {
    const THldMaskElement& last = *page.GetElement(page.GetElementCount() - 1);
    page.Height = int16_t(last.Top + last.Bottom + 25);
    // Fewer than three elements means a single column, whose right edge is 25 + 640 = 665.
    if (page.GetElementCount() < 3) page.Width = 680;
  }
}
