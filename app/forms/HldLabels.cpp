/*
 * Implements labels that carry their state between a stored form element, the widget on screen and
 * the inspector's rows. ReadProperties fills a control from an element and WriteProperties does
 * the reverse, each testing by cast which fields the element has. EditStyle holds colour, font and
 * frame, and the setters bring the widget into line with it. Changes of font or line count end in
 * the virtual AdjustHeight, so a subclass decides how many lines count. The inspector methods
 * answer for the names a class adds or changes and pass the others to its parent class.
 */
#include "app/forms/HldLabels.h"

#include <QPainter>
#include <charconv>
#include <vector>

#include "app/forms/HldControlParts.h"
#include "app/forms/model/HldFormElements.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/UiGraphics.h"

namespace {

// The colour the disabled style takes whenever the colour is set.
constexpr TColor DisabledStyleColor = 0x00FF0000;

// A written value is taken from position 2 of the call, whereas the members below put a read
// result at position 0.
std::string CallText(TUserStack& Call) { return WideToAnsi(Call.Text(2)); }

}  // namespace

// --- THldLabel ---

THldLabel::THldLabel(TComponent* AOwner) : THldCaptioned<THldControl<TLabelBase>>(AOwner, hctEditBased) {
  // Set in the style directly, not through SetColor, so DisabledColor stays clDefault until a
  // colour is really set.
  EditStyle->Color = clDefault;
  SetFrameType(THldFrameType::ftNone);
}

// NewOfClass is virtual, so the copy has the class of the original. A subclass that does not
// override it would be cloned as its parent class.
TComponent* THldLabel::Clone(TComponent* Owner) {
  THldLabel* copy = NewOfClass(Owner);
  return CopyControlThroughElement(*this, this, *copy, copy);
}

std::unique_ptr<THldMaskElement> THldLabel::CreateElement() { return std::make_unique<THldLabelElement>(); }

void THldLabel::ReadLabelLook(const THldMaskElement& Element, uint8_t AlignmentCode) {
  bool transparent = false;
  TColor color = ColorCodeToColor(Element.Color, transparent);
  // Transparency first, so that the palette takes the colour at most once.
  SetTransparent(transparent);
  SetColor(color);
  SetAlignment(static_cast<TAlignment>(AlignmentCodeToAlignment(AlignmentCode)));
}

// The element has one colour code for both colour and transparency, so the two are converted
// together. Alignment exists only in text elements and is skipped for others.
void THldLabel::WriteLabelLook(THldMaskElement& Element) {
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  Element.Color = ColorToColorCode(GetColor(), Transparent());
  if (auto* text = dynamic_cast<THldTextElement*>(&Element))
    text->Alignment = AlignmentToAlignmentCode(static_cast<uint8_t>(GetAlignment()));
}

// An element that is no text element gives a line count of 0, which switches height fitting off.
void THldLabel::ReadProperties(const THldMaskElement& Element) {
  auto* text = dynamic_cast<const THldTextElement*>(&Element);
  SetLineCount(text != nullptr ? text->LineCount : 0);
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  if (auto* label = dynamic_cast<const THldLabelElement*>(&Element)) SetCaption(label->Caption);
  ReadLabelLook(Element, text != nullptr ? text->Alignment : 0);
  // Needed again here: SetLineCount fits the height only when the count changes, and it ran before
  // the common properties and the font were read.
  AdjustHeight();
}

void THldLabel::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  if (auto* label = dynamic_cast<THldLabelElement*>(&Element)) label->Caption = Caption();
  WriteLabelLook(Element);
  if (auto* text = dynamic_cast<THldTextElement*>(&Element)) text->LineCount = FLineCount;
}

TColor THldLabel::GetColor() { return EditStyle->Color; }

// The style keeps the colour even while the label is transparent, so GetColor returns it and
// SetLabelTransparent can apply it later.
void THldLabel::SetColor(TColor Value) {
  EditStyle->Color = Value;
  FDisabledColor = DisabledStyleColor;
  // A transparent label paints no background and holds no controls: its
  // palette takes the colour once the label is opaque.
  if (!Transparent()) TWidgetComponent<TLabelBase>::SetColor(Value);
}

void THldLabel::SetLabelTransparent(bool Value) {
  // On a label made red while transparent, clRed is so far only in the style; this brings it to
  // the palette. The qualified call reaches the widget's setter without going through the SetColor
  // override.
  if (!Value) TWidgetComponent<TLabelBase>::SetColor(EditStyle->Color);
  SetTransparent(Value);
}

void THldLabel::SetFont(const TFont& Value) {
  TWidgetComponent<TLabelBase>::SetFont(Value);
  // FittedHeight measures with the style's font, so the style must have the new font before
  // AdjustHeight runs.
  EditStyle->Font = Value;
  AdjustHeight();
}

THldFrameType THldLabel::GetFrameType() { return FrameTypeFromStyle(*EditStyle); }

void THldLabel::SetFrameType(THldFrameType Value) {
  ApplyFrameTypeToStyle(*EditStyle, Value);
  // The text keeps a pixel of space inside the border.
  TEditEdgeWidths border = EditBorderWidths(*EditStyle);
  // Borders one pixel wide give margins of 3, 2, 3 and 2. The height is not refitted, because
  // FittedHeight adds the fixed HeightBorder and not these widths.
  setContentsMargins(border.Left + 2, border.Top + 1, border.Right + 2, border.Bottom + 1);
  update();
}

// The transparency is read before the base setter runs and put back afterwards. For an opaque
// label this also applies the style's colour to the palette again.
void THldLabel::SetAlignment(TAlignment Value) {
  bool transparent = Transparent();
  TLabelBase::SetAlignment(Value);
  SetLabelTransparent(transparent);
}

// A count of 1 gives a single line without wrapping and 3 wraps and fits three lines; 0 wraps but
// leaves the height as it is.
void THldLabel::SetLineCount(uint8_t Value) {
  if (Value == FLineCount) return;
  FLineCount = Value;
  SetWordWrap(Value != 1);
  AdjustHeight();
}

// With a text height of 13, two lines need 2 * 13 + 8 = 34 pixels in a plain label and 32 in a
// formula label, whose border is 6. Inside a grid both need 26.
int32_t THldLabel::FittedHeight(uint8_t Lines) const {
  int32_t height = Lines * FontMetrics().TextHeight(EditStyle->Font);
  if (!IsGridParent(parentWidget())) height += HeightBorder();
  return height;
}

void THldLabel::AdjustHeight() {
  if (FLineCount == 0) return;
  int32_t wanted = FittedHeight(FLineCount);
  // The comparison also ends a cycle: SetBounds can raise resizeEvent, which calls AdjustHeight
  // again in design mode.
  if (wanted != height()) SetBounds(x(), y(), width(), wanted);
}

void THldLabel::resizeEvent(QResizeEvent* Event) {
  TLabelBase::resizeEvent(Event);
  // In the designer a resize by hand keeps its width, but the height returns to the line count. At
  // run time a resize is left alone.
  if ((ComponentState() & csDesigning) != 0) AdjustHeight();
}

void THldLabel::PaintBorder(QPainter& Painter) { PaintEditBorder(Painter, rect(), *EditStyle, false); }

void THldLabel::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) {
  // True means that the member was one common to the controls and is dealt with; only the rest is
  // tried as a caption access.
  if (CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags)) return;
  CaptionMemberCall(Op, Member, Status, Call, [this] { return Caption(); },
                    [this](const std::string& V) { SetCaption(V); });
}

// The properties that these classes answer with 1 are those for which their GetValueList supplies
// a list, so the two methods have to be changed together.
uint8_t THldLabel::GetButtonType(const std::string& PropName) {
  if (PropName == "Caption") return 3;
  if (PropName == "Alignment") return 1;
  return THldControl::GetButtonType(PropName);
}

void THldLabel::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "Alignment")
    Text = AlignmentDisplayName(GetAlignment());
  else
    THldControl::GetDisplayValue(PropName, Text);
}

std::unique_ptr<TStringList> THldLabel::GetValueList(const std::string& PropName) {
  if (PropName == "Alignment") return AlignmentNames();
  return THldControl::GetValueList(PropName);
}

bool THldLabel::IsPropertyVisible(const std::string& PropName) {
  return IsOneOf(PropName, {"Alignment", "Caption", "LineCount"}) || THldControl::IsPropertyVisible(PropName);
}

// Takes the same display names that GetDisplayValue shows and GetValueList offers. True tells the
// inspector that the value has been dealt with.
bool THldLabel::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName != "Alignment") return THldControl::SetPropertyValue(PropName, Value);
  SetAlignment(AlignmentFromDisplayName(Value));
  return true;
}

// --- THldFormulaLabel ---

THldFormulaLabel::THldFormulaLabel(TComponent* AOwner) : THldLabel(AOwner) {}

std::unique_ptr<THldMaskElement> THldFormulaLabel::CreateElement() {
  return std::make_unique<THldExpressionElement>();
}

// FCount serves two purposes and FCountMode tells which. SetLineCount(3) means three lines and
// makes GetDecNum return 0, so any decimal places set before are lost. The inherited FLineCount
// plays no part in this class.
void THldFormulaLabel::SetLineCount(uint8_t Value) {
  FCountMode = 1;
  FCount = Value;
  SetWordWrap(true);
  AdjustHeight();
}

// SetDecNum(2) replaces the line count: GetDecNum then returns 2 and GetLineCount 1, so the label
// is fitted to one line.
void THldFormulaLabel::SetDecNum(uint8_t Value) {
  FCountMode = 6;
  FCount = Value;
  SetWordWrap(false);
  AdjustHeight();
}

void THldFormulaLabel::SetFormula(const std::string& Value) {
  // Without this return, setting the same formula again would replace an evaluated caption with
  // the formula text.
  if (Value == FFormula) return;
  FFormula = Value;
  SetCaption(Value);
}

// Asks GetLineCount instead of reading a field, because FCount may hold decimal places. A count of
// 0 keeps the height as it is.
void THldFormulaLabel::AdjustHeight() {
  uint8_t lines = GetLineCount();
  if (lines == 0) return;
  int32_t wanted = FittedHeight(lines);
  if (wanted != height()) SetBounds(x(), y(), width(), wanted);
}

// Null gives an empty text, and values other than double and currency keep their plain conversion.
// With a DecNum of 2 and a decimal comma, 2.5 becomes "2,50"; in count mode 1 there are no places,
// so 3.7 becomes "4".
void THldFormulaLabel::FormatValue(const TVariant& Value, std::string& Text) {
  if (Value.IsNull()) {
    Text.clear();
    return;
  }
  bool real = Value.VarType() == varDouble || Value.VarType() == varCurrency;
  Text = real ? FloatToStr(Value.AsDouble()) : VarToStr(Value);
  double number = 0;
  // The number is read back from the text, so the digits that FloatToStr produced are what gets
  // formatted. If that fails, the text stands as it is.
  if (!real || !TryTextToFloat(Text, number)) return;
  // Up to 309 digits before the separator and 255 after it.
  std::vector<char> buffer(700);
  // With a sign and the separator the longest result is 1 + 309 + 1 + 255 = 566 characters, which
  // fits the buffer.
  auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::fixed, GetDecNum());
  if (error != std::errc()) return;
  Text.assign(buffer.data(), end);
  // std::to_chars writes a point whatever the locale, so the configured separator is put in
  // afterwards.
  for (char& c : Text)
    if (c == '.') c = FormatSettings().DecimalSeparator;
}

// Fills the fields directly: SetFormula would return early on an equal formula and keep an old
// evaluated caption, and SetLineCount would force count mode 1. Wrapping, caption and height
// follow once the fields are set. An element of another type leaves formula and count unchanged.
void THldFormulaLabel::ReadFormula(const THldMaskElement& Element) {
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  auto* text = dynamic_cast<const THldTextElement*>(&Element);
  ReadLabelLook(Element, text != nullptr ? text->Alignment : 0);
  if (auto* expression = dynamic_cast<const THldExpressionElement*>(&Element)) {
    FCountMode = static_cast<uint8_t>(expression->ValueKind);
    FFormula = expression->Formula;
    FCount = expression->LineCount;
  }
  // A count of 3 wraps in mode 1, where it means lines, but not in mode 6, where it means decimal
  // places.
  SetWordWrap(FCountMode == 1 && FCount != 1);
  SetCaption(FFormula);
  AdjustHeight();
}

void THldFormulaLabel::ReadProperties(const THldMaskElement& Element) { ReadFormula(Element); }

// Stores the formula and not the caption, which may by now show an evaluated value. Mode and count
// are written together, since the count has no meaning without its mode.
void THldFormulaLabel::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  WriteLabelLook(Element);
  if (auto* expression = dynamic_cast<THldExpressionElement*>(&Element)) {
    expression->AutoEntryKind = FFormula.empty() ? 0 : 1;
    expression->Formula = FFormula;
    expression->ValueKind = FCountMode;
    expression->LineCount = FCount;
  }
}

void THldFormulaLabel::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call,
                                      uint8_t Flags) {
  if (CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags)) return;
  // Set before the member is examined, so a member other than 12 is ignored and still ends with
  // status 0.
  Status = 0;
  if (Member != 12) return;
  if (Op == EasyOpRead)
    Call.SetText(0, AnsiToWide(FFormula));
  else if (Op == EasyOpWrite)
    SetFormula(CallText(Call));
}

uint8_t THldFormulaLabel::GetButtonType(const std::string& PropName) {
  if (PropName == "Formula") return 1;
  return THldLabel::GetButtonType(PropName);
}

std::unique_ptr<TStringList> THldFormulaLabel::GetValueList(const std::string& PropName) {
  if (PropName == "Formula") return DesignerMacroList(*this, this);
  return THldLabel::GetValueList(PropName);
}

bool THldFormulaLabel::IsPropertyVisible(const std::string& PropName) {
  // The caption follows from the formula or its value, so it is not offered as a row of its own.
  if (PropName == "Caption") return false;
  return IsOneOf(PropName, {"Formula", "DecNum"}) || THldLabel::IsPropertyVisible(PropName);
}

bool THldFormulaLabel::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  // When HandleMacroEntry returns false, the entry goes on to the parent class like any other
  // property. Writing through SetFormula keeps the caption in step.
  if (PropName == "Formula" &&
      HandleMacroEntry(
          *this, this, Value, "Formel", [this] { return FFormula; },
          [this](const std::string& V) { SetFormula(V); }))
    return true;
  return THldLabel::SetPropertyValue(PropName, Value);
}

// --- THldReferenceLabel ---

THldReferenceLabel::THldReferenceLabel(TComponent* AOwner) : THldFormulaLabel(AOwner) {
  // Count mode 1 with 0 lines: the label keeps the height it is given instead of being fitted to
  // its text.
  THldFormulaLabel::SetLineCount(0);
  setCursor(Qt::PointingHandCursor);
}

std::unique_ptr<THldMaskElement> THldReferenceLabel::CreateElement() {
  return std::make_unique<THldReferenceElement>();
}

// Accepts two kinds of element and ignores any other. A reference brings formula and action; a
// macro field brings only an action and becomes a visible, frameless, transparent area that can be
// clicked.
void THldReferenceLabel::ReadProperties(const THldMaskElement& Element) {
  if (auto* reference = dynamic_cast<const THldReferenceElement*>(&Element)) {
    ReadFormula(Element);
    FClickAction = reference->Action.Text;
    // Any kind but 2 is read as a macro, and WriteProperties stores it as 1.
    FActionType = reference->Action.Kind == 2 ? THldActionType::atUrl : THldActionType::atMacro;
  } else if (auto* macro = dynamic_cast<const THldMacroField*>(&Element)) {
    SetLineCount(0);
    // The common properties come first so that the fixed visibility, frame and transparency below
    // override whatever they set.
    ReadCommonProperties(*this, Element);
    SetFontNo(Element.FontNo);
    setVisible(true);
    SetFrameType(THldFrameType::ftNone);
    SetLabelTransparent(true);
    FClickAction = macro->Action.Text;
    FActionType = THldActionType::atMacro;
  }
}

void THldReferenceLabel::WriteProperties(THldMaskElement& Element) {
  THldFormulaLabel::WriteProperties(Element);
  if (auto* reference = dynamic_cast<THldReferenceElement*>(&Element)) {
    reference->Action.Text = FClickAction;
    reference->Action.Kind = FActionType == THldActionType::atMacro ? 1 : 2;
  }
}

// Replaces the formula label's numbering: the formula is member 8 here and the click action 13,
// while 12 has no effect unless the common members include it.
void THldReferenceLabel::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call,
                                        uint8_t Flags) {
  if (CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags)) return;
  Status = 0;
  bool read = Op == EasyOpRead, write = Op == EasyOpWrite;
  if (Member == 8) {
    if (read) Call.SetText(0, AnsiToWide(FFormula));
    if (write) SetFormula(CallText(Call));
  } else if (Member == 13) {
    if (read) Call.SetText(0, AnsiToWide(FClickAction));
    if (write) FClickAction = CallText(Call);
  }
}

uint8_t THldReferenceLabel::GetButtonType(const std::string& PropName) {
  if (PropName == "ActionType" || PropName == "CaptionFormula") return 1;
  return THldFormulaLabel::GetButtonType(PropName);
}

void THldReferenceLabel::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "ActionType")
    Text = FActionType == THldActionType::atUrl ? "URL" : "Makro";
  else
    THldFormulaLabel::GetDisplayValue(PropName, Text);
}

std::unique_ptr<TStringList> THldReferenceLabel::GetValueList(const std::string& PropName) {
  if (PropName == "ActionType") {
    auto list = std::make_unique<TStringList>();
    list->Add("Makro");
    list->Add("URL");
    return list;
  }
  if (PropName == "CaptionFormula") return DesignerMacroList(*this, this);
  return THldFormulaLabel::GetValueList(PropName);
}

// CaptionFormula takes the place of the hidden Formula row; both names lead to the same FFormula.
bool THldReferenceLabel::IsPropertyVisible(const std::string& PropName) {
  if (IsOneOf(PropName, {"OnClickAction", "ActionType", "CaptionFormula"})) return true;
  if (PropName == "Formula" || PropName == "DecNum") return false;
  return THldFormulaLabel::IsPropertyVisible(PropName);
}

bool THldReferenceLabel::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName == "ActionType") {
    // Only the exact word "URL" selects atUrl; any other text means a macro.
    FActionType = Value == "URL" ? THldActionType::atUrl : THldActionType::atMacro;
    return true;
  }
  if (PropName == "CaptionFormula" &&
      HandleMacroEntry(
          *this, this, Value, "Formel", [this] { return FFormula; },
          [this](const std::string& V) { SetFormula(V); }))
    return true;
  return THldFormulaLabel::SetPropertyValue(PropName, Value);
}

// The keys are class names, not the element type names: a formula label is registered as
// "THldFormulaLabel", although its ElementTypeName is "CalcLabel". Each function constructs the
// control with the owner from its arguments.
void RegisterLabelControlClasses() {
  RegisterMaskControlClass("THldLabel", [](const THldControlCreateArgs& Args) { return new THldLabel(Args.Owner); });
  RegisterMaskControlClass("THldFormulaLabel",
                           [](const THldControlCreateArgs& Args) { return new THldFormulaLabel(Args.Owner); });
  RegisterMaskControlClass("THldReferenceLabel",
                           [](const THldControlCreateArgs& Args) { return new THldReferenceLabel(Args.Owner); });
}
