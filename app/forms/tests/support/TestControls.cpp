/*
 * Stands one frame class in for every row of a table of class names, so that forms can be built
 * and read without the real controls. Registration installs a creator per row, which makes a
 * TTestControl with the row's language class and traits. Properties then travel through an
 * element: ReadProperties takes them from it, WriteProperties puts them back, and Clone chains the
 * two.
 */
#include "app/forms/tests/support/TestControls.h"

#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "platform/classlib/SysUtils.h"

namespace {

// ClassName is the key for registering and unregistering; LanguageClass is what GetElementType
// answers. Several rows may share a language class, as THldEdit and THldDBEdit both answer "Edit".
struct TClassRow {
  const char* ClassName;
  const char* LanguageClass;
  uint32_t Traits;
};

// Every class the factory names, with the language class it has.
constexpr TClassRow Classes[] = {
    {"THldLabel", "Label", 0},
    {"THldFormulaLabel", "CalcLabel", 0},
    {"THldReferenceLabel", "Reference", 0},
    {"THldButton", "Button", 0},
    {"THldEdit", "Edit", hctEditBased},
    {"THldDBEdit", "Edit", hctEditBased},
    {"THldDataGrid", "DataGrid", 0},
    {"THldDateTimePicker", "DateTimePicker", hctEditBased},
    {"THldDBDateTimePicker", "DateTimePicker", hctEditBased},
    {"THldCheckBox", "CheckBox", hctEditBased},
    {"THldDBCheckBox", "CheckBox", hctEditBased},
    {"THldComboBox", "ComboBox", hctEditBased},
    {"THldDBComboBox", "ComboBox", hctEditBased},
    {"THldMemo", "Memo", hctEditBased},
    {"THldDBMemo", "Memo", hctEditBased},
    {"THldDBMemoButton", "Button", 0},
    {"THldDBImageButton", "Button", 0},
    {"THldRadioGroup", "RadioGroup", hctEditBased},
    {"THldDBRadioGroup", "RadioGroup", hctEditBased},
    {"THldImageGridButton", "ImageGridButton", 0},
    {"THldMemoGridButton", "MemoGridButton", 0},
    {"THldImage", "Image", 0},
    {"THldLabeledBevel", "Frame", 0},
    {"THldLine", "Line", hctNotWindowed},
    {"THldTimer", "Timer", hctNotWindowed},
    {"THldPageControl", "PageControl", 0},
    {"THldTabSheet", "TabSheet", 0},
    {"THldLookupTableEdit", "LookupTable", hctEditBased},
    {"THldDBLookupTableEdit", "LookupTable", hctEditBased},
    {"THldDBRelationEdit", "MultiLinkEdit", hctEditBased},
};

}  // namespace

// Inside the initialisers the names mean the parameters, which hide the members. Traits goes to
// the base and is also kept, because Clone needs it to construct the copy.
TTestControl::TTestControl(TComponent* AOwner, std::string ClassName, std::string LanguageClass, uint32_t Traits)
    : THldControl<QFrame>(AOwner, Traits), ClassName(std::move(ClassName)), LanguageClass(std::move(LanguageClass)),
      Traits(Traits) {
  setFrameShape(QFrame::Box);
}

TComponent* TTestControl::Clone(TComponent* Owner) {
  auto* copy = new TTestControl(Owner, ClassName, LanguageClass, Traits);
  // The copy receives just what passes through this temporary element. ReadFailure is not carried
  // over, so reading the copy does not raise even if the source control was set to fail.
  std::unique_ptr<THldMaskElement> element = CreateElement();
  WriteProperties(*element);
  copy->ReadProperties(*element);
  return copy;
}

std::unique_ptr<THldMaskElement> TTestControl::CreateElement() { return std::make_unique<THldLabelElement>(); }

void TTestControl::ReadProperties(const THldMaskElement& Element) {
  // Stored before the failure check, so the type code is known even when the read raises;
  // everything below then keeps its earlier value.
  ReadType = Element.ElementType;
  if (!ReadFailure.empty()) throw Exception(ReadFailure);
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  bool transparent = false;
  SetColor(ColorCodeToColor(Element.Color, transparent));
  if (auto* label = dynamic_cast<const THldLabelElement*>(&Element)) Caption = label->Caption;
  if (auto* macro = dynamic_cast<const THldMacroField*>(&Element)) Caption = macro->Caption;
  if (auto* ref = dynamic_cast<const THldReferenceElement*>(&Element)) ClickAction = ref->Action.Text;
}

void TTestControl::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  // Clone keeps the caption because CreateElement makes a label element; for an element of another
  // kind the caption is not written.
  if (auto* label = dynamic_cast<THldLabelElement*>(&Element)) label->Caption = Caption;
}

TTestControl* NewTestControl(TComponent* Owner, const std::string& LanguageClass, uint32_t Traits) {
  return new TTestControl(Owner, "", LanguageClass, Traits);
}

void RegisterTestControlClasses(const std::string& ReadFailure) {
  for (const TClassRow& row : Classes) {
    // The lambda holds its own copies of the row and the text, so it does not depend on the
    // caller's string after this function returns.
    RegisterMaskControlClass(row.ClassName, [row, ReadFailure](const THldControlCreateArgs& Args) {
      auto* control = new TTestControl(Args.Owner, row.ClassName, row.LanguageClass, row.Traits);
      control->MultiLine = Args.MultiLine;
      // Set after construction, as the constructor doesn't take it; ReadProperties checks it
      // later. An empty text means no failure.
      control->ReadFailure = ReadFailure;
      return control;
    });
  }
}

void UnregisterTestControlClasses() {
  // Walks the same table as the registration, so a new row in Classes is covered by both.
  for (const TClassRow& row : Classes) UnregisterMaskControlClass(row.ClassName);
}
