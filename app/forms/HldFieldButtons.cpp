/*
 * Carries a click on a memo or picture button through to an editor window, and moves the button's
 * settings to and from form elements. Both button templates delegate to a shared core, which
 * builds and configures a window and passes it to a slot that tracks the open one and the bounds
 * of the last closed one. The form button keeps a data source and watches for its removal, while
 * the grid button looks its source up on each use. Reading and writing an element handle the
 * common properties first, then font and colour, then the core's field settings. The template
 * bodies live here, so the explicit instantiations supply the memo and picture variants to other
 * code.
 */
#include "app/forms/HldFieldButtons.h"

#include <type_traits>

#include "app/forms/HldControlParts.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldEditBase.h"
#include "app/forms/HldImageEditorForm.h"
#include "app/forms/HldMemoEditorForm.h"
#include "app/forms/model/HldFormDataElements.h"
#include "platform/data/DataLinks.h"
#include "platform/ui/UiGraphics.h"

using KdbDataSet::TKdbDataType;

// ---------------------------------------------------------------------------
// THldEditorWindowSlot

template <class TWindow>
bool THldEditorWindowSlot<TWindow>::ShowAgain() {
  // FWindow is a QPointer, so it also reads as null once the window object has been destroyed
  // elsewhere.
  if (FWindow == nullptr) return false;
  FWindow->Show();
  FWindow->raise();
  FWindow->activateWindow();
  return true;
}

// Takes ownership of New in either case: it is deleted if a window is already open, otherwise it
// becomes the tracked window. The caller must not use New afterwards.
template <class TWindow>
void THldEditorWindowSlot<TWindow>::Show(TWindow* New) {
  if (ShowAgain()) {
    delete New;
    return;
  }
  // The callback holds a raw pointer to this slot, so it must be cleared before the slot goes
  // away; CloseWindow does that.
  New->WindowClosed = [this](TWindow* Window) { Closed(Window); };
  // Runs before the window is shown, so it appears in its old place at once. A left of -1 means
  // nothing is remembered and the window keeps its own default bounds.
  if (FLeft >= 0) New->SetBounds(FLeft, FTop, FRight - FLeft, FBottom - FTop);
  FWindow = New;
  New->Show();
}

// Runs through the WindowClosed callback when a window closes by itself, not when CloseWindow
// closes it.
template <class TWindow>
void THldEditorWindowSlot<TWindow>::Closed(TWindow* Window) {
  const QRect bounds = Window->Bounds();
  FLeft = bounds.left();
  FTop = bounds.top();
  // Right and bottom are stored as one past the edge, unlike QRect::right(). With left 100 and
  // width 400 this stores 500, and Show gets 500 - 100 = 400 back; QRect::right() would give 499
  // and shrink the window by one pixel at each reopening.
  FRight = bounds.left() + bounds.width();
  FBottom = bounds.top() + bounds.height();
  if (Window == FWindow) FWindow = nullptr;
}

// Does nothing without an open window, so calling it twice is harmless: the buttons call it in
// their destructors and the slot's own destructor calls it again.
template <class TWindow>
void THldEditorWindowSlot<TWindow>::CloseWindow() {
  if (FWindow == nullptr) return;
  TWindow* window = FWindow;
  FWindow = nullptr;
  // Without the callback, Close no longer reaches Closed, so the remembered bounds stay as they
  // were. The local pointer is needed because FWindow has already been cleared.
  window->WindowClosed = nullptr;
  window->Close();
  delete window;
}

template class THldEditorWindowSlot<THldMemoEditorForm>;
template class THldEditorWindowSlot<THldImageEditorForm>;

// ---------------------------------------------------------------------------
// THldFieldButtonCore

namespace {

// Selects the memo-only parts at compile time. Under if constexpr the picture variant drops those
// branches, so its window and element need no formatting members.
template <class TElement>
constexpr bool IsMemo = std::is_same_v<TElement, THldMemoField>;

}  // namespace

template <class TWindow, class TElement>
void THldFieldButtonCore<TWindow, TElement>::Open(TDataSource* Source) {
  // Checked first so that no second window is built just to be thrown away. A window already open
  // keeps the field, source and flags it was opened with; later changes to the button count from
  // the next opening.
  if (Editor.ShowAgain()) return;
  auto* window = new TWindow(nullptr);
  window->SetCaption(DataField);
  if constexpr (IsMemo<TElement>) window->SetFormatting(Formatting);
  window->SetAllowExport(AllowExport);
  window->SetDataField(DataField);
  window->SetDataSource(Source);
  Editor.Show(window);
}

// Caption is both input and output: if Element is of another type, it and the core's fields keep
// their present values.
template <class TWindow, class TElement>
void THldFieldButtonCore<TWindow, TElement>::Read(const THldMaskElement& Element, std::string& Caption) {
  auto* field = dynamic_cast<const TElement*>(&Element);
  if (field == nullptr) return;
  DataField = field->DataField;
  Caption = field->Text;
  // The element stores the opposite of the flag: PlainText 0 gives Formatting true, any other
  // value gives false. Write reverses this with 0 and 1.
  if constexpr (IsMemo<TElement>) Formatting = field->PlainText == 0;
  AllowExport = field->AllowExport != 0;
}

template <class TWindow, class TElement>
void THldFieldButtonCore<TWindow, TElement>::Write(THldMaskElement& Element, const std::string& Caption) const {
  // Set before the type check, so it is written even to an element of another type.
  Element.Style = 2;
  auto* field = dynamic_cast<TElement*>(&Element);
  if (field == nullptr) return;
  field->Text = Caption;
  field->DataField = DataField;
  field->AllowExport = AllowExport ? 1 : 0;
  if constexpr (IsMemo<TElement>) field->PlainText = Formatting ? 0 : 1;
}

// Offers memo columns to a memo button and blob columns to a picture button.
template <class TWindow, class TElement>
std::unique_ptr<TStringList> THldFieldButtonCore<TWindow, TElement>::Columns(TDataSource* Source) const {
  return ColumnNames(Source, [](TKdbDataType Type) {
    return IsMemo<TElement> ? Type == KdbDataSet::dtMemo : Type == KdbDataSet::dtBlob;
  });
}

// Visible is assigned only when the result is true. For a picture button "Formatting" is not
// claimed here and goes on to the base class.
template <class TWindow, class TElement>
bool THldFieldButtonCore<TWindow, TElement>::OwnVisibleRow(const std::string& PropName, bool& Visible) const {
  if (IsOneOf(PropName, {"DataField", "AllowExport"}) || (IsMemo<TElement> && PropName == "Formatting")) {
    Visible = true;
    return true;
  }
  if (IsOneOf(PropName, {"Glyph", "OnClickAction"})) {
    Visible = false;
    return true;
  }
  return false;
}

template struct THldFieldButtonCore<THldMemoEditorForm, THldMemoField>;
template struct THldFieldButtonCore<THldImageEditorForm, THldPictureField>;

// ---------------------------------------------------------------------------
// THldDBFieldButton

template <class TWindow, class TElement>
THldDBFieldButton<TWindow, TElement>::THldDBFieldButton(TComponent* AOwner) : THldButton(AOwner) {
  // Passing this as the context object makes Qt drop the connection when the button is destroyed.
  QObject::connect(this, &QAbstractButton::clicked, this, [this] { OpenEditor(); });
}

template <class TWindow, class TElement>
THldDBFieldButton<TWindow, TElement>::~THldDBFieldButton() {
  // Closes the window while the button's members still exist; the slot's destructor then finds
  // nothing left to do.
  FCore.Editor.CloseWindow();
}

template <class TWindow, class TElement>
void THldDBFieldButton<TWindow, TElement>::OpenEditor() {
  FCore.Open(FDataSource);
}

template <class TWindow, class TElement>
void THldDBFieldButton<TWindow, TElement>::SetDataSource(TDataSource* Source) {
  if (Source == FDataSource) return;
  // The removal notice moves from the old source to the new one, so that Notification can clear
  // FDataSource before it dangles.
  if (FDataSource != nullptr) RemoveFreeNotification(FDataSource);
  FDataSource = Source;
  if (Source != nullptr) FreeNotification(Source);
}

template <class TWindow, class TElement>
void THldDBFieldButton<TWindow, TElement>::Notification(TComponent* AComponent, TOperation Operation) {
  THldButton::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FDataSource) FDataSource = nullptr;
}

template <class TWindow, class TElement>
std::string THldDBFieldButton<TWindow, TElement>::GetQualifiedFieldName() {
  return QualifiedFieldName(FDataSource, FCore.DataField);
}

template <class TWindow, class TElement>
std::unique_ptr<THldMaskElement> THldDBFieldButton<TWindow, TElement>::CreateElement() {
  return std::make_unique<TElement>();
}

template <class TWindow, class TElement>
void THldDBFieldButton<TWindow, TElement>::ReadProperties(const THldMaskElement& Element) {
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  // An element without a colour takes the parent's window background, or clDefault when the button
  // has no parent yet.
  if (Element.Color == clNone) {
    const QWidget* parent = parentWidget();
    SetColor(parent != nullptr ? QColorToColor(parent->palette().color(QPalette::Window)) : clDefault);
  } else {
    SetColor(Element.Color);
  }
  // Starts from the current caption so that it survives when the core does not recognise the
  // element.
  std::string caption = Caption();
  FCore.Read(Element, caption);
  SetCaption(caption);
}

template <class TWindow, class TElement>
void THldDBFieldButton<TWindow, TElement>::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  Element.Color = ButtonColor(bcNormal);
  FCore.Write(Element, Caption());
}

template <class TWindow, class TElement>
TComponent* THldDBFieldButton<TWindow, TElement>::CloneAs(THldDBFieldButton* Copy) {
  // The source is handed over separately because the core's Read and Write carry only the field
  // name, flags and caption.
  Copy->SetDataSource(FDataSource);
  return CopyControlThroughElement(*this, this, *Copy, Copy);
}

template <class TWindow, class TElement>
uint8_t THldDBFieldButton<TWindow, TElement>::GetButtonType(const std::string& PropName) {
  return PropName == "DataField" ? 1 : THldButton::GetButtonType(PropName);
}

template <class TWindow, class TElement>
std::unique_ptr<TStringList> THldDBFieldButton<TWindow, TElement>::GetValueList(const std::string& PropName) {
  if (PropName != "DataField") return THldButton::GetValueList(PropName);
  // The list falls back to the source found around the control when none has been set; OpenEditor
  // uses FDataSource alone.
  return FCore.Columns(FDataSource != nullptr ? FDataSource : GetControlDataSource(this));
}

template <class TWindow, class TElement>
bool THldDBFieldButton<TWindow, TElement>::IsPropertyVisible(const std::string& PropName) {
  bool visible = false;
  if (FCore.OwnVisibleRow(PropName, visible)) return visible;
  return THldButton::IsPropertyVisible(PropName);
}

template <class TWindow, class TElement>
bool THldDBFieldButton<TWindow, TElement>::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName != "DataField") return THldButton::SetPropertyValue(PropName, Value);
  if (Value != FCore.DataField) FCore.DataField = Value;
  // Reports success also when the name is unchanged.
  return true;
}

template class THldDBFieldButton<THldMemoEditorForm, THldMemoField>;
template class THldDBFieldButton<THldImageEditorForm, THldPictureField>;

// ---------------------------------------------------------------------------
// THldFieldGridButton

template <class TWindow, class TElement>
THldFieldGridButton<TWindow, TElement>::THldFieldGridButton(TComponent* AOwner) : Base(AOwner, hctEditBased) {
  // The text is the caption; the button still opens the window.
  SetReadOnly(true);
  // The parent may be missing at construction, in which case the colour is left alone.
  if (const QWidget* parent = parentWidget())
    SetEditControlColor(*this, QColorToColor(parent->palette().color(QPalette::Window)));
  OnButtonClick = [this] { OpenEditor(); };
}

template <class TWindow, class TElement>
THldFieldGridButton<TWindow, TElement>::~THldFieldGridButton() {
  FCore.Editor.CloseWindow();
}

template <class TWindow, class TElement>
void THldFieldGridButton<TWindow, TElement>::OpenEditor() {
  // Looked up at each opening, so there is no stored source to watch or to copy in CloneAs.
  FCore.Open(GetControlDataSource(this));
}

template <class TWindow, class TElement>
std::unique_ptr<THldMaskElement> THldFieldGridButton<TWindow, TElement>::CreateElement() {
  return std::make_unique<TElement>();
}

template <class TWindow, class TElement>
void THldFieldGridButton<TWindow, TElement>::ReadProperties(const THldMaskElement& Element) {
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  // The colour is passed on as it stands; the form button's substitute for clNone is not applied
  // here.
  SetColor(Element.Color);
  std::string text = Text();
  FCore.Read(Element, text);
  SetText(text);
}

template <class TWindow, class TElement>
void THldFieldGridButton<TWindow, TElement>::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  Element.Color = GetColor();
  FCore.Write(Element, Text());
}

template <class TWindow, class TElement>
void THldFieldGridButton<TWindow, TElement>::RegisterEasyObject(TKdbEasyScripting* Scripting) {
  // GetElementType is virtual, so memo and picture buttons register under their own names. The
  // handler is deliberately empty.
  FEasyObject = RegisterHldEasyObject(Scripting, GetElementType(), [](uint16_t, uint16_t, int16_t&, TUserStack&, uint8_t) {});
}

template <class TWindow, class TElement>
THldFrameType THldFieldGridButton<TWindow, TElement>::GetFrameType() {
  return EditControlFrameType(*this);
}

template <class TWindow, class TElement>
void THldFieldGridButton<TWindow, TElement>::SetFrameType(THldFrameType Value) {
  SetEditControlFrameType(*this, Value);
}

template <class TWindow, class TElement>
TColor THldFieldGridButton<TWindow, TElement>::GetColor() {
  return EditControlColor(*this);
}

template <class TWindow, class TElement>
void THldFieldGridButton<TWindow, TElement>::SetColor(TColor Value) {
  SetEditControlColor(*this, Value);
}

template <class TWindow, class TElement>
void THldFieldGridButton<TWindow, TElement>::SetFont(const TFont& Value) {
  Base::SetFont(Value);
  SetEditControlFont(*this, Value);
}

template <class TWindow, class TElement>
std::string THldFieldGridButton<TWindow, TElement>::GetQualifiedFieldName() {
  return QualifiedFieldName(GetControlDataSource(this), FCore.DataField);
}

template <class TWindow, class TElement>
TComponent* THldFieldGridButton<TWindow, TElement>::CloneAs(THldFieldGridButton* Copy) {
  return CopyControlThroughElement(*this, this, *Copy, Copy);
}

template class THldFieldGridButton<THldMemoEditorForm, THldMemoField>;
template class THldFieldGridButton<THldImageEditorForm, THldPictureField>;

// The core answers first for the field's own rows and the hidden button rows; other names go to
// the inherited answer.
bool THldMemoGridButton::IsPropertyVisible(const std::string& PropName) {
  bool visible = false;
  if (FCore.OwnVisibleRow(PropName, visible)) return visible;
  return THldFieldGridButton::IsPropertyVisible(PropName);
}

// Each name equals the ClassName of the class it creates, and the new control gets its owner from
// the creation arguments.
void RegisterHldFieldButtonClasses() {
  RegisterMaskControlClass("THldDBMemoButton",
                           [](const THldControlCreateArgs& Args) { return new THldDBMemoButton(Args.Owner); });
  RegisterMaskControlClass("THldDBImageButton",
                           [](const THldControlCreateArgs& Args) { return new THldDBImageButton(Args.Owner); });
  RegisterMaskControlClass("THldMemoGridButton",
                           [](const THldControlCreateArgs& Args) { return new THldMemoGridButton(Args.Owner); });
  RegisterMaskControlClass("THldImageGridButton",
                           [](const THldControlCreateArgs& Args) { return new THldImageGridButton(Args.Owner); });
}
