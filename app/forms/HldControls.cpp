/*
 * Turns stored mask elements into live controls and converts their common properties both ways.
 * CreateMaskControl derives a class name from the element, fetches its creator from the registry,
 * and lets the new control read the element; the bounds, frame, colour and anchor helpers
 * translate between stored codes and widget state. Scale factors, registry, field type query and
 * scripting calls are shared by the whole process, so classes must be registered and the scale set
 * before forms are built. Script access to the common members and the tab stop search work on the
 * finished controls.
 */
#include "app/forms/HldControls.h"

#include <algorithm>
#include <map>

#include "app/forms/HldCheckBox.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/HldDateTimePicker.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldFrames.h"
#include "app/forms/HldFieldButtons.h"
#include "app/forms/HldFullscreenImageForm.h"
#include "app/forms/HldImage.h"
#include "app/forms/HldInspectable.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/HldMemo.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/HldPictureOptionDlg.h"
#include "app/forms/HldPictureFormats.h"
#include "app/forms/HldRadioGroup.h"
#include "app/forms/HldRelationEdit.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiStrings.h"

namespace {

// Pixels per form unit as a fraction for each axis. With the defaults 240 units make 96 pixels;
// InitializeHldControls replaces them with the screen's values.
struct TScale {
  int32_t XNum = 96, XDen = 240, YNum = 96, YDen = 240;
};

TScale& Scale() {
  static TScale Factors;
  return Factors;
}

// Multiplies in 32 bits (keeping the low 32 bits of the product) and
// divides with truncation toward zero.
int32_t MulDiv32(int32_t Value, int32_t Num, int32_t Den) {
  // The product is formed unsigned because signed overflow is undefined in C++. For ordinary
  // values nothing is lost: 101 * 96 / 240 gives 40, and -6 * 96 / 240 gives -2, not -3.
  auto product = static_cast<int32_t>(static_cast<uint32_t>(Value) * static_cast<uint32_t>(Num));
  if (Den == 0) return 0;
  // The one quotient that does not fit in 32 bits; dividing would be undefined, so the wrapped
  // value is returned.
  if (product == INT32_MIN && Den == -1) return INT32_MIN;
  return product / Den;
}

QWidget* WidgetOrThrow(THldControlProps& Control) {
  QWidget* widget = Control.ControlWidget();
  if (widget == nullptr) throw Exception::FromUtf8("Das Element hat kein Fenster.");
  return widget;
}

constexpr uint16_t Prop = EasyMemberProperty;

// Row i must hold member number i + 1, because MakeClass indexes by number. Numbers 1 to 7 belong
// to every control and are answered by CommonEasyMemberCall; higher ones are assigned class by
// class.
const TMemberDefinition MemberTable[16] = {
    {1, "Color", "", "", 0, Prop, "Integer", ""},
    {2, "Visible", "", "", 0, Prop, "Integer", ""},
    {3, "Left", "", "", 0, Prop, "Integer", ""},
    {4, "Top", "", "", 0, Prop, "Integer", ""},
    {5, "Width", "", "", 0, Prop, "Integer", ""},
    {6, "Height", "", "", 0, Prop, "Integer", ""},
    {7, "Hint", "", "", 0, Prop, "String", ""},
    {8, "Text", "", "", 0, Prop, "String", ""},
    {9, "Enabled", "", "", 0, Prop, "Integer", ""},
    {10, "Interval", "", "", 0, Prop, "Integer", ""},
    {11, "Checked", "", "", 0, Prop, "Integer", ""},
    {12, "Formula", "", "", 0, Prop, "String", ""},
    {13, "OnClick", "", "", 0, Prop, "String", ""},
    {14, "ViewPage", "SeiteAnzeigen", "PageNo: Integer", 1, 0, "Integer", ""},
    {15, "ItemIndex", "", "", 0, Prop, "Integer", ""},
    {16, "FileName", "", "", 0, Prop, "String", ""},
};

// Own takes numbers from 1 to 16. {8, 13} yields members 1 to 7, then 8 and 13. Members that only
// the parent has are not copied; the parent is recorded by name.
THldControlLanguageClass MakeClass(const char* Name, const char* Parent, std::initializer_list<uint16_t> Own) {
  THldControlLanguageClass c{Name, Parent, {}};
  for (uint16_t n = 1; n <= 7; ++n) c.Members.push_back(MemberTable[n - 1]);
  for (uint16_t n : Own) c.Members.push_back(MemberTable[n - 1]);
  return c;
}

// Created on first use, so a registration during static initialisation of another unit finds the
// map ready.
std::map<std::string, THldControlCreator>& Registry() {
  static std::map<std::string, THldControlCreator> Classes;
  return Classes;
}

TFieldDataTypeQuery& FieldTypeQuery() {
  static TFieldDataTypeQuery Query;
  return Query;
}

// Column types an edit shows on several lines: string, link, relation.
bool IsMultiLineType(int32_t DataType) { return DataType == 1 || DataType == 11 || DataType == 14; }

std::string ControlClassName(TComponent* Component) {
  IHldMaskControl* mask = MaskControlOf(Component);
  return mask != nullptr ? mask->GetElementType() : std::string();
}

// Tests the widget itself only; unlike IsGridParent it does not accept an item view or its
// viewport.
bool IsDataGrid(QWidget* Widget) { return Widget != nullptr && ControlClassName(ComponentOf(Widget)) == "DataGrid"; }

// Widget is a component in the designer's state.
bool IsDesigning(QWidget* Widget) {
  TComponent* component = Widget != nullptr ? ComponentOf(Widget) : nullptr;
  return component != nullptr && (component->ComponentState() & csDesigning) != 0;
}

void PlaceIn(QWidget* Widget, QWidget* Parent) {
  if (Widget == nullptr || Parent == nullptr || Widget->parentWidget() == Parent) return;
  // setParent hides a widget, so the wanted state is saved and set again. isVisible would not do
  // here, as it is also false while a parent is still hidden.
  bool visible = WidgetVisible(Widget);
  Widget->setParent(Parent);
  Widget->setVisible(visible);
}

// What CreateMaskControl decided: the registered class, whether it gets the data source, whether
// it is parented before its properties are read, and whether the creator is asked for several
// lines. It is filled by position, as in {"THldDataGrid", false, true}, so the order of the fields
// matters.
struct TChoice {
  const char* ClassName = nullptr;
  bool Bound = false;
  bool PlaceAtOnce = false;
  bool MultiLine = false;
};

THldEasyObjectCalls& EasyObjectCalls() {
  static THldEasyObjectCalls Calls;
  return Calls;
}

}  // namespace

void SetHldEasyObjectCalls(THldEasyObjectCalls Calls) { EasyObjectCalls() = std::move(Calls); }

int32_t RegisterHldEasyObject(TKdbEasyScripting* Scripting, const std::string& ClassName,
                              THldEasyMemberHandler Handler) {
  // Registering needs an installed host and throws without one, whereas unregistering below
  // quietly does nothing, so teardown may run after the calls have been removed.
  if (!EasyObjectCalls().RegisterObject)
    throw Exception(Format("No scripting host to register easy object for class %s", {ClassName}));
  return EasyObjectCalls().RegisterObject(Scripting, ClassName, std::move(Handler));
}

void UnregisterHldEasyObject(TKdbEasyScripting* Scripting, int32_t Handle) {
  // Handle 0 stands for no registration and is skipped.
  if (Handle != 0 && EasyObjectCalls().UnregisterObject) EasyObjectCalls().UnregisterObject(Scripting, Handle);
}

void InitializeHldControls() {
  SetControlsLastError(u"");
  InstallHldDataRoutines();
  RegisterHldEditClasses();
  RegisterHldDateTimePickerClasses();
  RegisterHldCheckBoxClasses();
  RegisterHldLookupTableEditClasses();
  RegisterHldRelationEditClasses();
  RegisterHldComboBoxClasses();
  RegisterHldRadioGroupClasses();
  RegisterHldMemoClasses();
  RegisterHldImageClasses();
  RegisterHldFieldButtonClasses();
  // The unit is 1/240 inch: at 96 pixels per inch 240 units become 96 pixels, at 120 they become
  // 120. Both axes use the same resolution.
  int32_t ppi = PixelsPerInch();
  SetScaleFactors(ppi, 240, ppi, 240);
  RegisterLabelControlClasses();
  RegisterFrameControlClasses();
  RegisterPageControlClasses();
  RegisterHldPictureFormats();
}

// Releases the shared dialog and full-screen form and clears the memo font name and the last
// error. The class registry and the scale factors stay as they are.
void FinalizeHldControls() {
  FreePictureOptionDialog();
  FreeFullscreenImageForm();
  MemoFont().Name.clear();
  SetControlsLastError(u"");
}

THldMemoFont& MemoFont() {
  static THldMemoFont Font;
  return Font;
}

void SetScaleFactors(int32_t XNum, int32_t XDen, int32_t YNum, int32_t YDen) { Scale() = {XNum, XDen, YNum, YDen}; }

// At 96 / 240 both 100 and 101 units become 40 pixels, and 40 pixels go back to 100 units.
// WriteBounds has to allow for this loss.
int32_t FormUnitsToPixelsX(int32_t X) { return MulDiv32(X, Scale().XNum, Scale().XDen); }
int32_t FormUnitsToPixelsY(int32_t Y) { return MulDiv32(Y, Scale().YNum, Scale().YDen); }
int32_t PixelsToFormUnitsX(int32_t X) { return MulDiv32(X, Scale().XDen, Scale().XNum); }
int32_t PixelsToFormUnitsY(int32_t Y) { return MulDiv32(Y, Scale().YDen, Scale().YNum); }

// Codes 7 and 8 both mean underline, and an unknown code becomes the standard frame. The way back
// is therefore not exact: 8 is written as 7, an unknown code as 1.
THldFrameType FrameCodeToFrameType(int16_t Code) {
  switch (Code) {
    case 0: return THldFrameType::ftNone;
    case 5: return THldFrameType::ftThin;
    case 6: return THldFrameType::ftThick;
    case 7:
    case 8: return THldFrameType::ftUnderline;
    case 10: return THldFrameType::ftFlat;
    case 11: return THldFrameType::ftUltraFlat;
    default: return THldFrameType::ftStandard;
  }
}

int16_t FrameTypeToFrameCode(THldFrameType Type) {
  switch (Type) {
    case THldFrameType::ftNone: return 0;
    case THldFrameType::ftThin: return 5;
    case THldFrameType::ftThick: return 6;
    case THldFrameType::ftUnderline: return 7;
    case THldFrameType::ftFlat: return 10;
    case THldFrameType::ftUltraFlat: return 11;
    default: return 1;
  }
}

// Swaps 1 and 2 and turns everything else into 0. The swap is its own inverse, which is why the
// opposite direction can call the same function.
uint8_t AlignmentCodeToAlignment(uint8_t Code) { return Code == 1 ? 2 : Code == 2 ? 1 : 0; }
uint8_t AlignmentToAlignmentCode(uint8_t Alignment) { return AlignmentCodeToAlignment(Alignment); }

// clNone is the stored form of transparent. The colour returned is then clDefault, and since
// ColorToColorCode ignores the colour of a transparent control, the pair gives clNone back.
TColor ColorCodeToColor(TColor Code, bool& Transparent) {
  Transparent = Code == clNone;
  return Transparent ? clDefault : Code;
}

TColor ColorToColorCode(TColor Color, bool Transparent) { return Transparent ? clNone : Color; }

THldFrameType FrameTypeFromStyle(const TEditStyle& Style) {
  switch (Style.BorderStyle) {
    case TEditBorderStyle::ebsNone: return THldFrameType::ftNone;
    case TEditBorderStyle::ebsSingle:
      // Thin and underline share the single border and differ only in their edges, so the left
      // edge decides. This has to match what ApplyFrameTypeToStyle sets.
      return (Style.Edges & bLeft) != 0 ? THldFrameType::ftThin : THldFrameType::ftUnderline;
    case TEditBorderStyle::ebsThick: return THldFrameType::ftThick;
    case TEditBorderStyle::ebsFlat: return THldFrameType::ftFlat;
    case TEditBorderStyle::ebsUltraFlat: return THldFrameType::ftUltraFlat;
    default: return THldFrameType::ftStandard;
  }
}

void ApplyFrameTypeToStyle(TEditStyle& Style, THldFrameType Type) {
  // Everything a frame type influences is reset first. Otherwise a change from underline to thin
  // would keep the bottom edge alone and be read back as underline.
  Style.Edges = bLeft | bTop | bRight | bBottom;
  Style.NativeStyle = false;
  Style.Kind = TLookAndFeelKind::lfStandard;
  switch (Type) {
    case THldFrameType::ftNone: Style.BorderStyle = TEditBorderStyle::ebsNone; break;
    case THldFrameType::ftThin: Style.BorderStyle = TEditBorderStyle::ebsSingle; break;
    case THldFrameType::ftThick: Style.BorderStyle = TEditBorderStyle::ebsThick; break;
    case THldFrameType::ftUnderline:
      Style.BorderStyle = TEditBorderStyle::ebsSingle;
      Style.Edges = bBottom;
      break;
    case THldFrameType::ftFlat:
      Style.Kind = TLookAndFeelKind::lfFlat;
      Style.BorderStyle = TEditBorderStyle::ebsFlat;
      break;
    case THldFrameType::ftUltraFlat:
      Style.Kind = TLookAndFeelKind::lfUltraFlat;
      Style.BorderStyle = TEditBorderStyle::ebsUltraFlat;
      break;
    default:
      // The standard frame is the only one drawn in the native style.
      Style.NativeStyle = true;
      Style.BorderStyle = TEditBorderStyle::ebs3D;
      break;
  }
}

namespace {

struct TAnchorBit {
  TAnchorKind Kind;
  uint16_t Bit;
};
// One table serves both directions, so reading and writing cannot drift apart. Each bit occurs
// once.
constexpr TAnchorBit AnchorBits[] = {{TAnchorKind::akLeft, 8},
                                     {TAnchorKind::akRight, 1},
                                     {TAnchorKind::akTop, 16},
                                     {TAnchorKind::akBottom, 2}};

}  // namespace

// 24 is 8 + 16 and gives left and top. Bits outside the table are ignored, so they do not come
// back from AnchorsToWord.
TAnchors AnchorsFromWord(uint16_t Word) {
  TAnchors anchors;
  for (const TAnchorBit& a : AnchorBits)
    if ((Word & a.Bit) != 0) anchors.Include(a.Kind);
  return anchors;
}

uint16_t AnchorsToWord(TAnchors Anchors) {
  uint16_t word = 0;
  // Adding equals setting the bit here, as each kind is visited once and has a bit of its own.
  for (const TAnchorBit& a : AnchorBits)
    if (Anchors.Contains(a.Kind)) word += a.Bit;
  return word;
}

bool WidgetVisible(const QWidget* Widget) {
  // Asks whether the widget itself was hidden on purpose. isVisible also depends on the parents,
  // so a control on a hidden page would seem invisible; a widget that was never shown or hidden
  // counts as visible.
  return !(Widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && Widget->testAttribute(Qt::WA_WState_Hidden));
}

void ReadBounds(THldControlProps& Control, const THldMaskElement& Element) {
  // Size is converted from the difference, not edge by edge, so equal widths in units stay equal
  // in pixels wherever the control stands. The subtraction runs in 32 bits because the difference
  // of two 16-bit edges may not fit in 16.
  int32_t width = FormUnitsToPixelsX(int32_t(Element.Right) - Element.Left);
  int32_t height = FormUnitsToPixelsY(int32_t(Element.Bottom) - Element.Top);
  // Forms may store the bottom above the top; such a control gets no height.
  WidgetOrThrow(Control);
  Control.SetControlBounds(FormUnitsToPixelsX(Element.Left), FormUnitsToPixelsY(Element.Top), std::max(width, 0),
                           std::max(height, 0));
  // Keeps the stored units next to the pixels they led to. The assignment resets the pixel fields,
  // so KeepShownBounds must follow it.
  Control.ReadRect = {true, Element.Left, Element.Top, Element.Right, Element.Bottom};
  KeepShownBounds(Control);
}

// Takes the geometry the widget really has, which can differ from what was requested when a
// control sizes itself. Whatever is recorded here counts as unmoved in WriteBounds; the stored
// units are left alone.
void KeepShownBounds(THldControlProps& Control) {
  const QRect r = WidgetOrThrow(Control)->geometry();
  THldControlProps::TReadRect& read = Control.ReadRect;
  read.X = r.left();
  read.Y = r.top();
  read.Width = r.width();
  read.Height = r.height();
}

void WriteBounds(THldMaskElement& Element, THldControlProps& Control) {
  // Each edge that shows as it did when read keeps its stored units: the
  // conversion does not round-trip, and self-sized heights are not stored.
  const QRect r = WidgetOrThrow(Control)->geometry();
  const THldControlProps::TReadRect& read = Control.ReadRect;
  const bool valid = read.Valid;
  // Example at 96 / 240: a left edge of 101 shows at 40. Unmoved, it is written as 101 again,
  // where converting would give 100; moved to 50 pixels it becomes 125.
  Element.Left = valid && r.left() == read.X ? read.Left : static_cast<int16_t>(PixelsToFormUnitsX(r.left()));
  Element.Top = valid && r.top() == read.Y ? read.Top : static_cast<int16_t>(PixelsToFormUnitsY(r.top()));
  // The unit width survives a move: edges 101 and 201, shifted to 50 pixels, are written as 125
  // and 225.
  const int32_t width = valid && r.width() == read.Width ? int32_t(read.Right) - read.Left : PixelsToFormUnitsX(r.width());
  // An untouched height may be negative here when the form stored the bottom above the top; it is
  // written back that way.
  const int32_t height =
      valid && r.height() == read.Height ? int32_t(read.Bottom) - read.Top : PixelsToFormUnitsY(r.height());
  // Right and Bottom are built on the Left and Top just written, so those must be set first.
  Element.Right = static_cast<int16_t>(width + Element.Left);
  Element.Bottom = static_cast<int16_t>(height + Element.Top);
}

void ReadCommonProperties(THldControlProps& Control, const THldMaskElement& Element) {
  // Goes first also because it throws when there is no widget; the pointer fetched below is used
  // unchecked.
  ReadBounds(Control, Element);
  Control.SetControlHint(Element.Hint);
  QWidget* widget = Control.ControlWidget();
  IHldMaskControl* mask = Control.ControlInterface();
  mask->SetFrameType(FrameCodeToFrameType(Element.FrameType));
  mask->SetHldName(Element.Name);
  widget->setVisible(Element.Visible != 0);
  Control.SetControlAnchors(AnchorsFromWord(Element.Anchors));
}

void WriteCommonProperties(THldMaskElement& Element, THldControlProps& Control) {
  // As when reading, a control without a widget ends here with an exception, before its visibility
  // is asked for.
  WriteBounds(Element, Control);
  IHldMaskControl* mask = Control.ControlInterface();
  Element.Name = mask->GetHldName();
  Element.Hint = Control.ControlHint();
  Element.FrameType = FrameTypeToFrameCode(mask->GetFrameType());
  Element.Visible = WidgetVisible(Control.ControlWidget()) ? 1 : 0;
  Element.Anchors = AnchorsToWord(Control.ControlAnchors());
}

// Answers members 0 to 7 for every control. Higher numbers return false with Status untouched, so
// a control can try its own members next. Results go to slot 0 of the call, and the value to write
// is taken from slot 2.
bool CommonEasyMemberCall(THldControlProps& Control, uint16_t Op, uint16_t Member, int16_t& Status,
                          TUserStack& Call, uint8_t Flags) {
  (void)Flags;
  if (Member > 7) return false;
  Status = 0;
  bool read = Op == EasyOpRead;
  RunEasyMember(Status, [&] {
    IHldMaskControl* mask = Control.ControlInterface();
    auto setInt = [&](int64_t Value) { Call.SetInt64(0, Value); };
    // The 64-bit argument is cut to 32 bits.
    auto argInt = [&] { return static_cast<int32_t>(Call.Int64(2)); };
    switch (Member) {
      case 0:
        // Fetching the last error also clears it, so each error is reported once. Member 0 does
        // not look at Op.
        Call.SetText(0, ControlsLastError());
        SetControlsLastError(u"");
        break;
      case 1:
        // In this function every operation other than a read is treated as a write.
        if (read)
          setInt(static_cast<int32_t>(mask->GetColor()));
        else
          mask->SetColor(static_cast<TColor>(argInt()));
        break;
      case 2:
        if (read)
          setInt(WidgetVisible(WidgetOrThrow(Control)) ? 1 : 0);
        else
          WidgetOrThrow(Control)->setVisible(argInt() != 0);
        break;
      case 7:
        if (read) {
          Call.SetText(0, AnsiToWide(Control.ControlHint()));
        } else {
          Control.SetControlHint(WideToAnsi(Call.Text(2)));
        }
        break;
      // Left for members 3 to 6, which map to the indexes 0 to 3 of values: member 5 is index 2,
      // the width. A write replaces that one value and passes the others on; negative sizes become
      // 0, while positions may be negative.
      default: {
        QWidget* widget = WidgetOrThrow(Control);
        QRect r = widget->geometry();
        int32_t values[4] = {r.left(), r.top(), r.width(), r.height()};
        int32_t index = Member - 3;
        if (read) {
          setInt(values[index]);
        } else {
          values[index] = argInt();
          Control.SetControlBounds(values[0], values[1], std::max(values[2], 0), std::max(values[3], 0));
        }
        break;
      }
    }
  });
  return true;
}

std::span<const TMemberDefinition> ControlMemberDefinitions() { return MemberTable; }

// Built on the first call and then shared. Each parent stands before the classes that name it, and
// every name ElementLanguageClassName returns must have an entry here.
const std::vector<THldControlLanguageClass>& ControlLanguageClasses() {
  static const std::vector<THldControlLanguageClass> Classes = {
      MakeClass("Control", "", {}),
      MakeClass("Label", "Control", {8}),
      MakeClass("CalcLabel", "Label", {12}),
      MakeClass("Reference", "CalcLabel", {8, 13}),
      MakeClass("Edit", "Control", {8}),
      MakeClass("DateTimePicker", "Control", {8}),
      MakeClass("DataGrid", "Control", {}),
      MakeClass("CheckBox", "Control", {8, 11}),
      MakeClass("ComboBox", "Control", {8}),
      MakeClass("Frame", "Control", {8}),
      MakeClass("TabSheet", "Control", {8}),
      MakeClass("PageControl", "Control", {14}),
      MakeClass("Button", "Control", {8}),
      MakeClass("Memo", "Control", {8}),
      MakeClass("RadioGroup", "Control", {8, 15}),
      MakeClass("LookupTable", "Control", {8}),
      MakeClass("MultiLinkEdit", "Control", {8}),
      MakeClass("Timer", "Control", {9, 10}),
      MakeClass("Image", "Control", {16}),
      MakeClass("Line", "Control", {}),
  };
  return Classes;
}

// Decides from the element alone, without parent or data source, so bound and unbound variants
// share one language class. The type and style tests run parallel to those in CreateMaskControl; a
// new type usually needs a case in both.
std::string ElementLanguageClassName(const THldMaskElement& Element) {
  int16_t style = Element.Style;
  switch (Element.ElementType) {
    case 1: {
      auto* input = dynamic_cast<const THldInputField*>(&Element);
      // An element of type 1 that is not an input field counts as having no entry help and becomes
      // "Edit".
      int16_t help = input != nullptr ? input->EntryHelpKind : int16_t(ehNone);
      if (help == 1 || help == 2) return "ComboBox";
      if (help == 3 || help == 4) return "LookupTable";
      return "Edit";
    }
    case 2: return style == 2 ? "Button" : "Image";
    case 3: return style == 3 ? "CheckBox" : "ComboBox";
    case 4:
    // For types 4 and 5 the style decides, not the type: style 5 gives "ComboBox" even for type 4.
    case 5: return style == 5 ? "ComboBox" : "RadioGroup";
    case 6: return "LookupTable";
    case 7: return "DateTimePicker";
    case 9: return style == 2 ? "Button" : "Memo";
    case 10: return "MultiLinkEdit";
    case -1: return "DataGrid";
    case -2: return "Frame";
    case -3: return "Label";
    case -4: return "CalcLabel";
    case -5: return "Image";
    case -6: return "Button";
    case -9: return "Line";
    case -10: return "Reference";
    case -13: return "Timer";
    case -16: return "PageControl";
    default: return "Control";
  }
}

// Builds the element a reference label can read from a button's macro field. Place, name, hint,
// font number and anchors are copied; of the action only the text is taken, with the kind set to
// 1.
std::unique_ptr<THldReferenceElement> ConvertMacroFieldToReference(const THldMacroField& Element) {
  auto ref = std::make_unique<THldReferenceElement>();
  ref->Name = Element.Name;
  ref->Hint = Element.Hint;
  ref->Left = Element.Left;
  ref->Top = Element.Top;
  ref->Right = Element.Right;
  ref->Bottom = Element.Bottom;
  ref->FontNo = Element.FontNo;
  ref->Anchors = Element.Anchors;
  ref->FreeByte = Element.FreeByte;
  ref->Color = clNone;
  ref->Action.Kind = 1;
  ref->Action.Text = Element.Action.Text;
  ref->LineCount = 0;
  ref->FrameType = 0;
  // Not copied from the source: CreateMaskControl chooses a reference label just for buttons whose
  // Visible is 0, and copying that would hide the label.
  ref->Visible = 1;
  ref->ValueKind = 1;
  return ref;
}

void RegisterMaskControlClass(const std::string& ClassName, THldControlCreator Creator) {
  // A second registration under the same name replaces the first creator.
  Registry()[ClassName] = std::move(Creator);
}

void UnregisterMaskControlClass(const std::string& ClassName) { Registry().erase(ClassName); }

bool IsMaskControlClassRegistered(const std::string& ClassName) { return Registry().contains(ClassName); }

void SetFieldDataTypeQuery(TFieldDataTypeQuery Query) { FieldTypeQuery() = std::move(Query); }

// Returns null for an element type it does not know, and throws for an undefined entry help or a
// class that is not registered. Failure to read the properties is reported to the user but still
// yields a control.
TComponent* CreateMaskControl(const THldMaskElement& Element, TComponent* Owner, QWidget* Parent,
                              TDataSource* DataSource) {
  auto* field = dynamic_cast<const THldMaskField*>(&Element);
  bool designing = IsDesigning(Parent);
  // In the designer a field element counts as bound even with no data field yet, so the data-aware
  // class is created from the start.
  bool bound = field != nullptr && (!field->DataField.empty() || designing);
  bool inGrid = IsDataGrid(Parent);
  int16_t style = Element.Style;
  auto pick = [&](const char* Plain, const char* Data) { return TChoice{bound ? Data : Plain, bound}; };

  TChoice choice;
  switch (Element.ElementType) {
    case 1: {
      auto* input = dynamic_cast<const THldInputField*>(&Element);
      int16_t help = input != nullptr ? input->EntryHelpKind : int16_t(ehNone);
      if (help == 0) {
        choice = pick("THldEdit", "THldDBEdit");
        // An unbound edit gets several lines as soon as LineCount exceeds 1. A bound one also
        // needs a data source, an installed query and a suitable column type: LineCount 3 on a
        // column of type 2 stays single-line.
        bool lines = input != nullptr && input->LineCount > 1;
        if (lines && bound)
          lines = DataSource != nullptr && FieldTypeQuery() &&
                  IsMultiLineType(FieldTypeQuery()(DataSource, field->DataField));
        choice.MultiLine = lines;
      } else if (help == 1 || help == 2) {
        choice = pick("THldComboBox", "THldDBComboBox");
      } else if (help == 3 || help == 4) {
        choice = pick("THldLookupTableEdit", "THldDBLookupTableEdit");
      } else {
        throw Exception(Format("Undefined entry help for mask element %s", {Element.Name}));
      }
      break;
    }
    case 2:
      // The grid is tested before the style, so inside a grid even style 2 gives the grid button.
      // That button gets no data source here.
      if (inGrid)
        choice = {"THldImageGridButton"};
      else if (style == 2)
        choice = {"THldDBImageButton", true};
      else
        choice = {"THldImage", bound};
      break;
    case 3: choice = style == 3 ? pick("THldCheckBox", "THldDBCheckBox") : pick("THldComboBox", "THldDBComboBox"); break;
    case 4:
    case 5:
      choice = style == 5 ? pick("THldComboBox", "THldDBComboBox") : pick("THldRadioGroup", "THldDBRadioGroup");
      break;
    // Always the data-aware class, whether or not a data field is set.
    case 6: choice = {"THldDBLookupTableEdit", true}; break;
    case 7: choice = pick("THldDateTimePicker", "THldDBDateTimePicker"); break;
    case 8: choice = {"THldDBEdit", true}; break;
    case 9:
      if (inGrid)
        choice = {"THldMemoGridButton"};
      else if (style == 2)
        choice = {"THldDBMemoButton", true};
      else
        choice = pick("THldMemo", "THldDBMemo"), choice.PlaceAtOnce = true;
      break;
    case 10: choice = {"THldDBRelationEdit", true, true}; break;
    case -1: choice = {"THldDataGrid", false, true}; break;
    case -2: choice = {"THldLabeledBevel"}; break;
    case -3: choice = {"THldLabel"}; break;
    case -4: choice = {"THldFormulaLabel"}; break;
    case -5: choice = {"THldImage"}; break;
    // A hidden button becomes a reference label when the form runs; the designer still shows it as
    // a button, so it can be edited as one.
    case -6: choice = {Element.Visible != 0 || designing ? "THldButton" : "THldReferenceLabel"}; break;
    case -9: choice = {"THldLine"}; break;
    case -10: choice = {"THldReferenceLabel"}; break;
    case -13: choice = {"THldTimer"}; break;
    case -16: choice = {"THldPageControl", false, true}; break;
    default: return nullptr;
  }

  auto found = Registry().find(choice.ClassName);
  // The registry is searched by the exact class name, so each name used above must have been
  // registered by then.
  if (found == Registry().end()) throw Exception(Format("Class %s not found", {std::string(choice.ClassName)}));
  TComponent* control = found->second(THldControlCreateArgs{Owner, Parent, choice.MultiLine});
  IHldMaskControl* mask = MaskControlOf(control);
  if (mask == nullptr) {
    // The new object is deleted before throwing, as nobody else would learn of it.
    delete control;
    throw Exception(Format("Class %s not found", {std::string(choice.ClassName)}));
  }
  QWidget* widget = WidgetOf(control);
  // Set before ReadProperties, so the data source is already in place while the control reads its
  // field name.
  if (choice.Bound) mask->SetDataSource(DataSource);
  // Memo, relation edit, data grid and page control are parented before they read their
  // properties. For the others this happens at the end, where PlaceIn returns at once if the
  // parent is already right.
  if (choice.PlaceAtOnce) PlaceIn(widget, Parent);

  // Declared outside the condition because source may point into it until the properties have been
  // read.
  std::unique_ptr<THldReferenceElement> converted;
  const THldMaskElement* source = &Element;
  if (Element.ElementType == -6 && mask->GetElementType() == "Reference") {
    if (auto* macro = dynamic_cast<const THldMacroField*>(&Element)) {
      converted = ConvertMacroFieldToReference(*macro);
      source = converted.get();
    }
  }
  // One unreadable element should not stop the whole form: the message is shown and the control
  // stays, with the properties it had read up to then.
  try {
    mask->ReadProperties(*source);
  } catch (const Exception& E) {
    MessageBox(AnsiToWide(Utf8ToAnsi("Element-Eigenschaften können nicht gelesen werden.")) + u"\n" + E.Message(),
               u"Information", MB_OK | MB_ICONINFORMATION);
  }
  PlaceIn(widget, Parent);
  return control;
}

bool IsTabStopControl(TComponent* Control) {
  auto* props = dynamic_cast<THldControlProps*>(Control);
  QWidget* widget = WidgetOf(Control);
  if (props == nullptr || widget == nullptr || !props->Windowed) return false;
  std::string kind = ControlClassName(Control);
  // These classes are excluded by name even if they are windowed.
  if (kind == "Label" || kind == "CalcLabel" || kind == "Reference" || kind == "Frame" || kind == "TabSheet")
    return false;
  // A control standing directly in a data grid is not a tab stop of the form.
  return !IsDataGrid(widget->parentWidget());
}

// The result is in tab order, because it follows Qt's focus chain. Descendants at any depth are
// found, including those on the sheets of a page control.
std::vector<TComponent*> GetTabStopControls(QWidget* Control) {
  std::vector<TComponent*> list;
  if (Control == nullptr) return list;
  // The focus chain holds every widget of the window once; the guard ends
  // the walk should it ever not come back.
  int32_t guard = 1 << 20;
  // The chain is a ring, so the walk starts behind Control and ends on reaching it again. The
  // guard allows 1048576 steps.
  for (QWidget* w = Control->nextInFocusChain(); w != nullptr && w != Control && guard-- > 0;
       w = w->nextInFocusChain()) {
    // The chain runs through the whole window, so widgets outside Control are passed over, not
    // taken as the end.
    if (!Control->isAncestorOf(w)) continue;
    TComponent* component = ComponentOf(w);
    // Widgets without a component, such as inner parts of a compound control, are skipped.
    if (component != nullptr && IsTabStopControl(component)) list.push_back(component);
  }
  return list;
}
