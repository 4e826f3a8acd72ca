/*
 * Builds a form in memory from pixel measures: three captioned edits and, below them, two data
 * grids. Place converts the measures, creates an element and hands it to the page, returning a
 * reference for further settings. TGridBuilder does the same for a grid, whose columns live in a
 * sub-form of two pages. The finished page goes to the caller's mask, which then owns everything.
 */
#include "app/datawindows/tests/support/GridFixtureForm.h"

#include <memory>
#include <string>

#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"

namespace {

// Form units are 1/240 inch: 2.5 units to a pixel at 96 pixels per inch.
int16_t Units(int Pixels) { return static_cast<int16_t>(Pixels * 5 / 2); }

// Takes position and size in pixels but stores edges in form units: X 10 and W 80 give Left 25 and
// Right 225. Half units are dropped, so 13 pixels become 32. The reference stays valid after the
// move, since the page takes over the same heap object.
template <class T>
T& Place(THldMaskPage& Page, const std::string& Name, int X, int Y, int W, int H) {
  auto element = std::make_unique<T>();
  T& ref = *element;
  ref.Name = Name;
  ref.Left = Units(X);
  ref.Top = Units(Y);
  ref.Right = Units(X + W);
  ref.Bottom = Units(Y + H);
  Page.AddElement(std::move(element));
  return ref;
}

// A bound edit of the form after its caption.
void AddField(THldMaskPage& Page, const std::string& Field, int Y, int Width) {
  // The caption sits 3 pixels lower than its edit: for Y 10 it starts at 13.
  auto& caption = Place<THldLabelElement>(Page, Field + "Text", 10, Y + 3, 80, 18);
  caption.Caption = Field;
  caption.FrameType = 0;
  Place<THldInputField>(Page, Field, 94, Y, Width, 22).DataField = Field;
}

// Page 0 of the sub-form holds the titles and page 1 the edits. Add puts one element on each,
// which keeps the n-th title beside the n-th edit. The builder only refers to the grid, so the
// page must outlive its use.
class TGridBuilder {
public:
  TGridBuilder(THldMaskPage& Page, const std::string& Name, const std::string& Table, int Y, int H)
      : FGrid(Place<THldConnectionField>(Page, Name, 10, Y, 680, H)) {
    FGrid.TableName = Table;
    FGrid.SubForm = std::make_unique<THldMask>();
    FGrid.SubForm->AddPage(std::make_unique<THldMaskPage>());
    FGrid.SubForm->AddPage(std::make_unique<THldMaskPage>());
  }
  // A column: its title (Alignment: 0 left, 2 right) and its edit element.
  template <class T>
  T& Add(const char* Caption, int Width, const std::string& Field, uint8_t Alignment = 0) {
    auto title = std::make_unique<THldLabelElement>();
    title->Caption = Utf8ToAnsi(Caption);
    title->Right = Units(Width);
    title->Bottom = Units(18);
    title->Alignment = Alignment;
    FGrid.SubForm->GetPage(0)->AddElement(std::move(title));
    auto edit = std::make_unique<T>();
    T& ref = *edit;
    // Elements not derived from THldMaskField, such as the formula column, are bound to no field;
    // their Field argument is ignored.
    if constexpr (std::is_base_of_v<THldMaskField, T>) ref.DataField = Field;
    FGrid.SubForm->GetPage(1)->AddElement(std::move(edit));
    return ref;
  }

private:
  THldConnectionField& FGrid;
};

}  // namespace

void BuildGridFixtureForm(THldMask& Mask) {
  auto page = std::make_unique<THldMaskPage>();
  page->Caption = "Kunden";
  page->Width = Units(700);
  page->Height = Units(520);
  AddField(*page, "Nr", 10, 60);
  AddField(*page, "Name", 38, 240);
  AddField(*page, "Ort", 66, 180);

  // The grids fill 100 to 270 and 290 to 500 pixels, within the page height of 520.
  TGridBuilder orders(*page, "Auftraege", "Auftrag", 100, 170);
  orders.Add<THldInputField>("Auftrag", 56, "Nr");
  orders.Add<THldDateTimePickerField>("Datum", 90, "Datum").TimePortion = 0;
  auto& amount = orders.Add<THldInputField>("Betrag", 80, "Betrag", 2);
  amount.LineCount = 2;
  amount.Alignment = 2;
  orders.Add<THldSelectionField>("Status", 80, "Status").Values = {"offen", "geliefert", "bezahlt"};
  orders.Add<THldYesNoField>("Eilig", 44, "Eilig");
  orders.Add<THldLinkField>("Kunde", 130, "Kunde");
  auto& gross = orders.Add<THldExpressionElement>("Brutto", 90, "", 2);
  gross.Name = "Brutto";
  gross.Formula = "Betrag * 1.19";
  gross.AutoEntryKind = 1;  // the formula is stored only with its kind
  gross.ValueKind = 6;
  gross.LineCount = 2;
  gross.Alignment = 2;

  TGridBuilder customers(*page, "Kunden", "#", 290, 210);
  customers.Add<THldInputField>("Nr", 40, "Nr");
  customers.Add<THldInputField>("Name", 150, "Name");
  customers.Add<THldInputField>("Ort", 90, "Ort");
  customers.Add<THldMemoField>("Notiz", 90, "Notiz");
  Mask.AddPage(std::move(page));
}
