// The data window as an object of the object inspector: its published
// properties (the form's colour and size, the table page, the record
// validity condition and its message, the five form actions) and its own
// answers to the inspector, with the new-macro and formula-assistant
// entries of the value lists.
#include <QPalette>
#include <array>
#include <climits>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/ui/UiGraphics.h"

namespace {

using TTextGet = const std::string &(THldDataWindow::*)() const;
using TTextSet = void (THldDataWindow::*)(const std::string &);

// The six checked texts with the German names under which the inspector
// shows them and the checks report their errors.
struct TCheckedText {
  const char *Name;
  const char *DisplayName; // UTF-8
  // Getter and setter are member pointers, so code that knows just the property name can read and
  // write the text on a given window.
  TTextGet Get;
  TTextSet Set;
};

// This table drives the registration, the button type, the value list and SetPropertyValue. A new
// entry also needs a row in ShownProperties, or the inspector does not show it.
constexpr std::array<TCheckedText, 6> CheckedTexts = {{
    {"ValidityCondition", "Gültigkeitsbedingung",
     &THldDataWindow::ValidityCondition, &THldDataWindow::SetValidityCondition},
    {"EasyOnOpen", "BeimÖffnen", &THldDataWindow::EasyOnOpen,
     &THldDataWindow::SetEasyOnOpen},
    {"EasyOnClose", "BeimSchließen", &THldDataWindow::EasyOnClose,
     &THldDataWindow::SetEasyOnClose},
    {"EasyOnEnter", "BeimBetreten", &THldDataWindow::EasyOnEnter,
     &THldDataWindow::SetEasyOnEnter},
    {"EasyOnExit", "BeimVerlassen", &THldDataWindow::EasyOnExit,
     &THldDataWindow::SetEasyOnExit},
    {"EasyAfterExit", "NachVerlassen", &THldDataWindow::EasyAfterExit,
     &THldDataWindow::SetEasyAfterExit},
}};

// Matches the exact spelling, letter case included. Null means that the property is not one of the
// checked texts, as with "ValidityErrorMessage", which is plain text.
const TCheckedText *FindCheckedText(const std::string &PropName) {
  for (const TCheckedText &t : CheckedTexts)
    if (PropName == t.Name)
      return &t;
  return nullptr;
}

// A row here does two things: it makes the property visible and gives it its German label.
struct TNamePair {
  const char *Name;
  const char *DisplayName; // UTF-8
};

// The eleven rows the inspector shows of the window.
constexpr std::array<TNamePair, 11> ShownProperties = {{
    {"Color", "Farbe"},
    {"EasyAfterExit", "NachVerlassen"},
    {"EasyOnClose", "BeimSchließen"},
    {"EasyOnEnter", "BeimBetreten"},
    {"EasyOnExit", "BeimVerlassen"},
    {"EasyOnOpen", "BeimÖffnen"},
    {"Height", "Höhe"},
    {"TablePage", "TabellarischeSicht"},
    {"ValidityCondition", "Gültigkeitsbedingung"},
    {"ValidityErrorMessage", "Ungültigkeitsmeldung"},
    {"Width", "Breite"},
}};

// Null also hides a property: "Left", "Top" and "Caption" are registered below but have no row, so
// IsPropertyVisible refuses them.
const TNamePair *FindShown(const std::string &PropName) {
  for (const TNamePair &p : ShownProperties)
    if (PropName == p.Name)
      return &p;
  return nullptr;
}

// Upper limit of a proposed macro name in bytes, with the leading "Form" counted in.
constexpr size_t MaxMacroNameLength = 100;

} // namespace

void THldDataWindow::RegisterTypeInfo() {
  // The static's initializer runs once, on the first call; later calls register nothing again.
  static const bool Registered = [] {
    TTypeRegistry &registry = TTypeRegistry::Instance();
    // The class library's form, as far as the window publishes it.
    TTypeInfo &form = registry.Register<TForm>("TForm", nullptr);
    form.AddText<TForm>(
        "Caption", [](TForm &f) { return f.Caption(); },
        [](TForm &f, const std::string &v) { f.SetCaption(v); });
    // SetBounds takes all four values together, so the other three are read back first. Setting
    // index 2 to 500 on a form at 10, 20 with size 300 by 200 gives 10, 20, 500, 200.
    auto bounds = [](TForm &f, int Which, int64_t v) {
      int32_t b[4] = {f.Left(), f.Top(), f.Width(), f.Height()};
      b[Which] = static_cast<int32_t>(v);
      f.SetBounds(b[0], b[1], b[2], b[3]);
    };
    form.AddInteger<TForm>(
        "Left", [](TForm &f) { return f.Left(); },
        [bounds](TForm &f, int64_t v) { bounds(f, 0, v); });
    form.AddInteger<TForm>(
        "Top", [](TForm &f) { return f.Top(); },
        [bounds](TForm &f, int64_t v) { bounds(f, 1, v); });
    form.AddInteger<TForm>(
        "Width", [](TForm &f) { return f.Width(); },
        [bounds](TForm &f, int64_t v) { bounds(f, 2, v); });
    form.AddInteger<TForm>(
        "Height", [](TForm &f) { return f.Height(); },
        [bounds](TForm &f, int64_t v) { bounds(f, 3, v); });
    form.AddColour<TForm>(
        "Color", [](TForm &f) { return f.Color(); },
        [](TForm &f, uint32_t v) { f.SetColor(v); });

    // The form's type info is passed as the parent, so it has to be registered before the
    // window's.
    TTypeInfo &window =
        registry.Register<THldDataWindow>("THldDataWindow", &form);
    // The window's colour is its form's.
    window.AddColour<THldDataWindow>(
        "Color", [](THldDataWindow &w) { return w.FormColor(); },
        [](THldDataWindow &w, uint32_t v) { w.SetFormColor(v); });
    window.AddInteger<THldDataWindow>(
        "TablePage", [](THldDataWindow &w) { return w.TablePage(); },
        [](THldDataWindow &w, int64_t v) {
          // The value arrives with 64 bits but the page number has 32. 2147483647 still passes,
          // while 2147483648 raises the conversion error instead of being cut to another number.
          if (v < INT32_MIN || v > INT32_MAX)
            throw EConvertError(Utf8ToAnsi("'" + std::to_string(v) +
                                           "' ist kein gültiger Integerwert"));
          w.SetTablePage(static_cast<int32_t>(v));
        });
    window.AddText<THldDataWindow>("ValidityCondition",
                                   &THldDataWindow::ValidityCondition,
                                   &THldDataWindow::SetValidityCondition);
    window.AddText<THldDataWindow>("ValidityErrorMessage",
                                   &THldDataWindow::ValidityErrorMessage,
                                   &THldDataWindow::SetValidityErrorMessage);
    // ValidityCondition is already registered above and is left out here. The std::string makes
    // the comparison one of text, not of pointers.
    for (const TCheckedText &t : CheckedTexts)
      if (t.Name != std::string("ValidityCondition"))
        window.AddText<THldDataWindow>(t.Name, t.Get, t.Set);
    return true;
  }();
  (void)Registered;
}

void THldDataWindow::SetFormColor(TColor Value) {
  // The value is kept for FormColor and painted through the page's palette. The palette is copied
  // and changed in one role, so the page's other colours stay.
  FFormColor = Value;
  QPalette palette = FPage->palette();
  palette.setColor(QPalette::Window, ColorToQColor(Value));
  FPage->setPalette(palette);
}

// The texts live in the form model, not in the window. These getters return references into it, so
// a result must not outlive the model.
const std::string &THldDataWindow::ValidityCondition() const {
  return FFormModel->ValidityCondition;
}
const std::string &THldDataWindow::ValidityErrorMessage() const {
  return FFormModel->ValidityErrorMessage;
}
const std::string &THldDataWindow::EasyOnOpen() const {
  return FFormModel->OnOpen;
}
const std::string &THldDataWindow::EasyOnClose() const {
  return FFormModel->OnClose;
}
const std::string &THldDataWindow::EasyOnEnter() const {
  return FFormModel->OnEnter;
}
// The model uses other names for two of the actions: EasyOnExit is its OnLeave, and EasyAfterExit
// its OnAfterLeave.
const std::string &THldDataWindow::EasyOnExit() const {
  return FFormModel->OnLeave;
}
const std::string &THldDataWindow::EasyAfterExit() const {
  return FFormModel->OnAfterLeave;
}

// Without a form module nothing can be compiled, and nothing runs either.
void THldDataWindow::SetValidityCondition(const std::string &Value) {
  // A condition that fails the check is dropped and the old one stays; the caller gets no return
  // value to tell the two apart.
  if (FFormModule == nullptr || CheckValidityCondition(Value))
    FFormModel->ValidityCondition = Value;
}

void THldDataWindow::SetValidityErrorMessage(const std::string &Value) {
  // A message is not compiled, so it is stored without a check, even when empty.
  FFormModel->ValidityErrorMessage = Value;
}

namespace {

// Common path of the five action setters. Stored refers to the text in the form model and is
// overwritten just when the check passes or there is no module to check with.
void SetCheckedAction(THldDataWindow &Window, TKdbEasyModule *Module,
                      const char *PropName, const std::string &Value,
                      std::string &Stored) {
  // PropName must have a row in ShownProperties, as the result is used without a null test. The
  // label goes to the check converted from UTF-8 to the ANSI code page.
  const char *display = FindShown(PropName)->DisplayName;
  if (Module == nullptr ||
      Window.CheckActionText(Value, "Formular", Utf8ToAnsi(display)))
    Stored = Value;
}

} // namespace

void THldDataWindow::SetEasyOnOpen(const std::string &Value) {
  SetCheckedAction(*this, FFormModule, "EasyOnOpen", Value, FFormModel->OnOpen);
}
void THldDataWindow::SetEasyOnClose(const std::string &Value) {
  SetCheckedAction(*this, FFormModule, "EasyOnClose", Value,
                   FFormModel->OnClose);
}
void THldDataWindow::SetEasyOnEnter(const std::string &Value) {
  SetCheckedAction(*this, FFormModule, "EasyOnEnter", Value,
                   FFormModel->OnEnter);
}
void THldDataWindow::SetEasyOnExit(const std::string &Value) {
  SetCheckedAction(*this, FFormModule, "EasyOnExit", Value,
                   FFormModel->OnLeave);
}
void THldDataWindow::SetEasyAfterExit(const std::string &Value) {
  SetCheckedAction(*this, FFormModule, "EasyAfterExit", Value,
                   FFormModel->OnAfterLeave);
}

// The host handles every property (the form editor's colour dialog).
bool THldDataWindow::EditProperty(const std::string &, bool &PassOn) {
  PassOn = true;
  return false;
}

bool THldDataWindow::HasExternalEditor(const std::string &, bool &Has) {
  Has = false;
  return false;
}

// "Color" gives "Farbe"; a property without a row, such as "Left", gives its own name back.
std::string THldDataWindow::GetDisplayName(const std::string &PropName) {
  const TNamePair *shown = FindShown(PropName);
  return shown != nullptr ? Utf8ToAnsi(shown->DisplayName) : PropName;
}

uint8_t THldDataWindow::GetButtonType(const std::string &PropName) {
  // The properties that get 1 are the same six for which GetValueList can return a list.
  if (PropName == "Color")
    return 3;
  return FindCheckedText(PropName) != nullptr ? 1 : 0;
}

// The inspector's text is left as it was passed in.
void THldDataWindow::GetDisplayValue(const std::string &, std::string &) {}

std::unique_ptr<TStringList>
THldDataWindow::GetValueList(const std::string &PropName) {
  // Null means no list, either because the property is not a checked text or because the host set
  // no hook. The hook is not told the property, and the caller owns the list.
  if (FindCheckedText(PropName) == nullptr || !FHooks.OnGetMacroList)
    return nullptr;
  auto list = std::make_unique<TStringList>();
  FHooks.OnGetMacroList(*this, *list);
  return list;
}

bool THldDataWindow::IsPropertyVisible(const std::string &PropName) {
  return FindShown(PropName) != nullptr;
}

bool THldDataWindow::IsPropertyReadOnly(const std::string &) { return false; }

bool THldDataWindow::SetPropertyValue(const std::string &PropName,
                                      const std::string &Value) {
  // True means that the value was one of the two special entries and has been dealt with here. Any
  // other value returns false with nothing stored, also for a checked text.
  const TCheckedText *text = FindCheckedText(PropName);
  if (text == nullptr)
    return false;
  if (Value == "<Neues Makro>") {
    // EasyOnOpen proposes FormOnOpen.
    std::string name =
        ("Form" + PropName.substr(4)).substr(0, MaxMacroNameLength);
    // The hook runs before the setter, so whatever the host creates for the name is in place when
    // the setter checks it. If that check fails the old text stays, yet the entry still counts as
    // handled.
    if (FHooks.OnNewMacro)
      FHooks.OnNewMacro(*this, name);
    (this->*text->Set)(name);
    return true;
  }
  if (Value == "<Formel-Assistent>") {
    THldExpressionDialog &assistant = ExpressionDialog();
    // The assistant starts from the present text and needs its table chosen before Execute.
    assistant.SetFormula((this->*text->Get)());
    auto *table = dynamic_cast<KdbDataSet::TKdbTable *>(FPrimaryTable.get());
    // The cast also gives null when the window has no table, so that case ends in the same
    // exception and the dialog is not run.
    if (table == nullptr)
      throw EInvalidCast(std::string("Invalid class typecast"));
    assistant.SelectTable(table);
    // If Execute returns false the text stays as it was. An accepted formula still goes through
    // the setter and its check.
    if (assistant.Execute())
      (this->*text->Set)(assistant.GetFormula());
    return true;
  }
  return false;
}
