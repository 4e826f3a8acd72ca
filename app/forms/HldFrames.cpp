/*
 * Implements four form controls, namely a captioned frame, a line, a timer and a push button, and
 * the conversions between a button's look and its frame type. Each control loads its settings from
 * a form element in ReadProperties() and stores them in WriteProperties(), and cloning uses
 * CreateElement() and the same route. The inspector methods answer for the properties a control
 * treats specially and pass the rest to THldControl. Calls from the form language go to
 * CommonEasyMemberCall() first, and only what it leaves is handled by the control.
 * RegisterFrameControlClasses() ties the class names to their constructors.
 */
#include "app/forms/HldFrames.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "app/forms/HldControlParts.h"
#include "app/forms/model/HldFormElements.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/UiGraphics.h"

namespace {

// Returns a new list that belongs to the caller, so each inspector query gets its own copy.
std::unique_ptr<TStringList> ListOf(std::initializer_list<const char*> Names) {
  auto list = std::make_unique<TStringList>();
  for (const char* n : Names) list->Add(n);
  return list;
}

}  // namespace

// --- THldLabeledBevel ---

THldLabeledBevel::THldLabeledBevel(TComponent* AOwner) : THldCaptioned<THldControl<TGroupBoxBase>>(AOwner, hctEditBased) {
  // EditStyle is used without a check, so the base constructor must have created it by now.
  ApplyFrameTypeToStyle(*EditStyle, THldFrameType::ftStandard);
  EditStyle->Color = clDefault;
  resize(100, 100);
}

TComponent* THldLabeledBevel::Clone(TComponent* Owner) {
  auto* copy = new THldLabeledBevel(Owner);
  return CopyControlThroughElement(*this, this, *copy, copy);
}

std::unique_ptr<THldMaskElement> THldLabeledBevel::CreateElement() { return std::make_unique<THldFrameElement>(); }

void THldLabeledBevel::ReadProperties(const THldMaskElement& Element) {
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  bool transparent = false;
  // The stored number holds both a colour and a transparency flag, which are split here.
  // SetColor() still sees the previous transparency; SetFrameTransparent() then settles the
  // widget's colour by the new flag.
  TColor color = ColorCodeToColor(Element.Color, transparent);
  SetColor(color);
  SetFrameTransparent(transparent);
  // The element can be of another kind, in which case the caption stays as it is.
  if (auto* label = dynamic_cast<const THldLabelElement*>(&Element)) SetCaption(label->Caption);
}

void THldLabeledBevel::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  // The reverse of the split in ReadProperties(): colour and transparency are folded back into one
  // number.
  Element.Color = ColorToColorCode(GetColor(), Transparent());
  if (auto* label = dynamic_cast<THldLabelElement*>(&Element)) label->Caption = Caption();
}

// The control layer gets the real colour even while the frame is transparent; only the widget is
// given clNone. That way the colour is not lost and can return when transparency is switched off.
void THldLabeledBevel::SetColor(TColor Value) {
  THldControl::SetColor(Value);
  TWidgetComponent<TGroupBoxBase>::SetColor(Transparent() ? clNone : Value);
}

// Chooses the widget colour by Value, since Transparent() still reports the old state until the
// last line. Switching transparency off restores the colour held in EditStyle.
void THldLabeledBevel::SetFrameTransparent(bool Value) {
  TWidgetComponent<TGroupBoxBase>::SetColor(Value ? clNone : EditStyle->Color);
  SetTransparent(Value);
}

// The font is set on both layers by qualified calls, since this override hides the widget's own
// setter.
void THldLabeledBevel::SetFont(const TFont& Value) {
  THldControl::SetFont(Value);
  TWidgetComponent<TGroupBoxBase>::SetFont(Value);
}

// The frame type is not stored anywhere; it is worked out from the edit style on each call, so the
// style is the single source for it.
THldFrameType THldLabeledBevel::GetFrameType() { return FrameTypeFromStyle(*EditStyle); }

void THldLabeledBevel::SetFrameType(THldFrameType Value) {
  ApplyFrameTypeToStyle(*EditStyle, Value);
  // The style is only read while painting, so a repaint has to be requested for the new frame to
  // appear.
  update();
}

// The 3D border is left to the group box, which draws its own frame; other border styles are drawn
// from EditStyle.
void THldLabeledBevel::PaintFrame(QPainter& Painter, const QRect& Box) {
  if (EditStyle->BorderStyle == TEditBorderStyle::ebs3D)
    TGroupBoxBase::PaintFrame(Painter, Box);
  else
    PaintEditBorder(Painter, Box, *EditStyle, false);
}

void THldLabeledBevel::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call,
                                      uint8_t Flags) {
  // A true result means the call is already answered, and the caption code must not touch Status
  // or the stack again.
  if (CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags)) return;
  CaptionMemberCall(Op, Member, Status, Call, [this] { return Caption(); },
                [this](const std::string& V) { SetCaption(V); });
}

bool THldLabeledBevel::IsPropertyVisible(const std::string& PropName) {
  return PropName == "Transparent" || PropName == "Caption" || THldControl::IsPropertyVisible(PropName);
}

// --- THldLine ---

THldLine::THldLine(TComponent* AOwner) : THldControl<TGraphicControlBase>(AOwner, hctNotWindowed) {
  resize(50, 50);
}

TComponent* THldLine::Clone(TComponent* Owner) {
  auto* copy = new THldLine(Owner);
  return CopyControlThroughElement(*this, this, *copy, copy);
}

std::unique_ptr<THldMaskElement> THldLine::CreateElement() { return std::make_unique<THldLineElement>(); }

void THldLine::ReadProperties(const THldMaskElement& Element) {
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  // The flag is needed only as an output argument; a line takes the colour and ignores
  // transparency.
  bool transparent = false;
  SetColor(ColorCodeToColor(Element.Color, transparent));
  if (auto* line = dynamic_cast<const THldLineElement*>(&Element)) {
    // Stored numbers are forced into the enum's range because GetDisplayValue() uses these values
    // as array indexes. A direction of 7 becomes 1, vertical, and an orientation of -1 becomes 0,
    // left or top.
    SetDirection(static_cast<THldLineDirection>(std::clamp<int16_t>(line->Direction, 0, 1)));
    SetOrientation(static_cast<THldLineOrientation>(std::clamp<int16_t>(line->Orientation, 0, 2)));
    SetStyle(static_cast<THldLineStyle>(std::clamp<int16_t>(line->LineStyle, 0, 2)));
  }
}

void THldLine::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  if (auto* line = dynamic_cast<THldLineElement*>(&Element)) {
    line->Direction = static_cast<int16_t>(FDirection);
    line->Orientation = static_cast<int16_t>(FOrientation);
    line->LineStyle = static_cast<int16_t>(FStyle);
  }
  Element.Color = FLineColor;
}

// The colour lives in FLineColor alone; the base setter is not called, and Paint() and
// WriteProperties() read this field.
void THldLine::SetColor(TColor Value) {
  FLineColor = Value;
  update();
}

void THldLine::SetDirection(THldLineDirection Value) {
  // An unchanged value returns early and saves a repaint.
  if (Value == FDirection) return;
  FDirection = Value;
  update();
}

void THldLine::SetStyle(THldLineStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  update();
}

void THldLine::SetOrientation(THldLineOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  update();
}

// Draws one or two strokes along the full length of the control. The position is computed across
// the line: a vertical line is placed within the width, a horizontal one within the height.
void THldLine::Paint(QPainter& Painter) {
  bool vertical = FDirection == THldLineDirection::ldVertical;
  int32_t across = vertical ? width() : height();
  int32_t p = 0;
  switch (FOrientation) {
    // A two pixel pen covers the pixel before its coordinate as well, so a thick line at the edge
    // starts at 1 to fill pixels 0 and 1. At 0 half of it would be cut off.
    case THldLineOrientation::loLeftTop: p = FStyle == THldLineStyle::lsThick ? 1 : 0; break;
    case THldLineOrientation::loMiddle: p = across / 2; break;
    default: p = across - 1; break;
  }
  QColor color = ColorToQColor(FLineColor);
  // A colour value with no real colour behind it falls back to the palette's text colour, so the
  // line stays visible.
  if (!color.isValid()) color = palette().color(QPalette::WindowText);
  auto line = [&](int32_t At, int PenWidth) {
    Painter.setPen(QPen(color, PenWidth));
    if (vertical)
      Painter.drawLine(At, 0, At, height());
    else
      Painter.drawLine(0, At, width(), At);
  };
  if (FStyle != THldLineStyle::lsDouble) {
    line(p, FStyle == THldLineStyle::lsThick ? 2 : 1);
    return;
  }
  // The second stroke keeps a gap and stays inside the control. With 50 pixels across, left or top
  // gives 0 and 2, right or bottom gives 47 and 49. The middle gives 24 and 26 for a horizontal
  // line but 24 and 27 for a vertical one.
  switch (FOrientation) {
    case THldLineOrientation::loLeftTop: line(p, 1), line(p + 2, 1); break;
    case THldLineOrientation::loMiddle: line(p - 1, 1), line(vertical ? p + 2 : p + 1, 1); break;
    default: line(p - 2, 1), line(p, 1); break;
  }
}

uint8_t THldLine::GetButtonType(const std::string& PropName) {
  // These are the three properties for which GetValueList() offers a fixed choice.
  if (IsOneOf(PropName, {"Direction", "Orientation", "Style"})) return 1;
  return THldControl::GetButtonType(PropName);
}

namespace {

// The enum values index these tables, so the order of the names must follow the enums.
// SetPropertyValue() compares against the same texts, so a changed name has to be changed there
// too.
const char* const DirectionNames[] = {"Horizontal", "Vertikal"};
const char* const StyleNames[] = {"Einfach", "Doppelt", "Dick"};
const char* const OrientationNames[] = {"LinksOben", "Mitte", "RechtsUnten"};

}  // namespace

void THldLine::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "Direction")
    Text = DirectionNames[static_cast<int>(FDirection)];
  else if (PropName == "Style")
    Text = StyleNames[static_cast<int>(FStyle)];
  else if (PropName == "Orientation")
    Text = OrientationNames[static_cast<int>(FOrientation)];
  else
    THldControl::GetDisplayValue(PropName, Text);
}

std::unique_ptr<TStringList> THldLine::GetValueList(const std::string& PropName) {
  if (PropName == "Direction") return ListOf({DirectionNames[0], DirectionNames[1]});
  if (PropName == "Style") return ListOf({StyleNames[0], StyleNames[1], StyleNames[2]});
  if (PropName == "Orientation") return ListOf({OrientationNames[0], OrientationNames[1], OrientationNames[2]});
  return THldControl::GetValueList(PropName);
}

bool THldLine::IsPropertyVisible(const std::string& PropName) {
  if (IsOneOf(PropName, {"Direction", "Orientation", "Style"})) return true;
  // FrameType is hidden for a line even where the base class would show it.
  return PropName != "FrameType" && THldControl::IsPropertyVisible(PropName);
}

// An unknown text is not rejected: it selects the last choice of its property, for example thick
// for a style that is neither "Einfach" nor "Doppelt". The result is true in those cases as well.
bool THldLine::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName == "Direction") {
    SetDirection(Value == "Horizontal" ? THldLineDirection::ldHorizontal : THldLineDirection::ldVertical);
  } else if (PropName == "Style") {
    SetStyle(Value == "Einfach"   ? THldLineStyle::lsSimple
             : Value == "Doppelt" ? THldLineStyle::lsDouble
                                  : THldLineStyle::lsThick);
  } else if (PropName == "Orientation") {
    SetOrientation(Value == "LinksOben" ? THldLineOrientation::loLeftTop
                   : Value == "Mitte"   ? THldLineOrientation::loMiddle
                                        : THldLineOrientation::loRightBottom);
  } else {
    return THldControl::SetPropertyValue(PropName, Value);
  }
  return true;
}

// --- THldTimer ---

THldTimer::THldTimer(TComponent* AOwner)
    : THldControl<TGraphicControlBase>(AOwner, hctNotWindowed), FTimer(new TTimer(this)) {
  // The timer stays off until SetEnabled() is called, so it cannot fire while the control is still
  // being built or loaded.
  FTimer->SetEnabled(false);
  // Passes the field's initial value on to the timer, which would otherwise run with an interval
  // of its own.
  SetInterval(FInterval);
  FTimer->OnTimer = [this](TObject*) { Tick(); };
  resize(24, 24);
}

// Ticks are swallowed in the designer, so a form being edited does not run its action; a missing
// handler is ignored.
void THldTimer::Tick() {
  if ((ComponentState() & csDesigning) == 0 && OnTimer) OnTimer(this);
}

// Value counts tenths of a second: 5 gives 500 ms. The product is formed in 64 bits, because
// 30000000 would give 3000000000 ms, above INT32_MAX, and is cut to that limit; a negative value
// gives 0. FInterval keeps the value as given, so saving the form does not alter it.
void THldTimer::SetInterval(int32_t Value) {
  FInterval = Value;
  int64_t ms = std::clamp<int64_t>(int64_t(Value) * 100, 0, INT32_MAX);
  FTimer->SetInterval(static_cast<uint32_t>(ms));
}

TComponent* THldTimer::Clone(TComponent* Owner) {
  auto* copy = new THldTimer(Owner);
  return CopyControlThroughElement(*this, this, *copy, copy);
}

std::unique_ptr<THldMaskElement> THldTimer::CreateElement() { return std::make_unique<THldTimerElement>(); }

void THldTimer::ReadProperties(const THldMaskElement& Element) {
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  if (auto* timer = dynamic_cast<const THldTimerElement*>(&Element)) {
    // The interval is set before the timer is enabled, so the first tick already comes after the
    // loaded period.
    SetInterval(timer->Interval);
    FTimerAction = timer->Action.Text;
    SetEnabled(timer->Enabled != 0);
  }
}

void THldTimer::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  if (auto* timer = dynamic_cast<THldTimerElement*>(&Element)) {
    timer->Enabled = Enabled() ? 1 : 0;
    timer->Interval = FInterval;
    // The kind is written as 1 even if the action text is empty, unlike in
    // THldButton::WriteProperties().
    timer->Action.Kind = 1;
    timer->Action.Text = FTimerAction;
  }
}

void THldTimer::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) {
  if (CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags)) return;
  // Status is cleared before the member is checked, so an unknown member counts as answered and
  // has no effect.
  Status = 0;
  if (Member != 9 && Member != 10) return;
  // Member 9 is the enabled state and member 10 the interval in tenths of a second. A read puts
  // its result in slot 0, while a write takes the new value from slot 2.
  if (Op == EasyOpRead)
    Call.SetInt64(0, Member == 9 ? (Enabled() ? 1 : 0) : Interval());
  else if (Op == EasyOpWrite && Member == 9)
    SetEnabled(Call.Int64(2) != 0);
  else if (Op == EasyOpWrite)
    SetInterval(static_cast<int32_t>(Call.Int64(2)));
}

void THldTimer::Paint(QPainter& Painter) {
  // At run time the timer is invisible, so nothing is drawn outside the designer.
  if ((ComponentState() & csDesigning) == 0) return;
  // The design-time picture: a small clock face.
  if (width() != 24 || height() != 24) resize(24, 24);
  // The coordinates are fixed for a size of 24 by 24: a circle around (12, 12), a long hand
  // pointing up and a shorter one to the right, which reads three o'clock.
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setPen(QPen(QColor(40, 40, 40), 1.5));
  Painter.setBrush(QColor(255, 255, 235));
  Painter.drawEllipse(QRectF(2, 2, 20, 20));
  Painter.drawLine(QPointF(12, 12), QPointF(12, 5));
  Painter.drawLine(QPointF(12, 12), QPointF(17, 12));
}

std::unique_ptr<TStringList> THldTimer::GetValueList(const std::string& PropName) {
  if (PropName == "OnTimerAction") return DesignerMacroList(*this, this);
  return THldControl::GetValueList(PropName);
}

uint8_t THldTimer::GetButtonType(const std::string& PropName) {
  if (PropName == "OnTimerAction") return 1;
  return THldControl::GetButtonType(PropName);
}

bool THldTimer::IsPropertyVisible(const std::string& PropName) {
  // The base class is not asked here, so its other properties, such as position and colour, stay
  // hidden.
  return IsOneOf(PropName, {"Interval", "Enabled", "HldName", "OnTimerAction"});
}

bool THldTimer::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  // HandleMacroEntry() reports whether it dealt with the entry; if it did not, the value goes on
  // to the base class like that of another property.
  if (PropName == "OnTimerAction" &&
      HandleMacroEntry(
          *this, this, Value, "Aktion", [this] { return FTimerAction; },
          [this](const std::string& V) { FTimerAction = V; }))
    return true;
  return THldControl::SetPropertyValue(PropName, Value);
}

// --- THldButton ---

THldFrameType FrameTypeFromLook(TLookAndFeelKind Kind) {
  switch (Kind) {
    case TLookAndFeelKind::lfFlat: return THldFrameType::ftFlat;
    case TLookAndFeelKind::lfUltraFlat: return THldFrameType::ftUltraFlat;
    default: return THldFrameType::ftStandard;
  }
}

// Fills both outputs on every path, so callers may pass an unset Kind. Types other than flat and
// ultra flat end up as the native standard look, and FrameTypeFromLook() then reports them as
// standard.
void LookFromFrameType(THldFrameType Type, TLookAndFeelKind& Kind, bool& Native) {
  Native = false;
  if (Type == THldFrameType::ftFlat) {
    Kind = TLookAndFeelKind::lfFlat;
  } else if (Type == THldFrameType::ftUltraFlat) {
    Kind = TLookAndFeelKind::lfUltraFlat;
  } else {
    Kind = TLookAndFeelKind::lfStandard;
    Native = true;
  }
}

std::string LookFrameTypeDisplayName(THldFrameType Type) {
  switch (Type) {
    case THldFrameType::ftStandard: return "Standard";
    case THldFrameType::ftFlat: return "Flach";
    case THldFrameType::ftUltraFlat: return "UltraFlach";
    // A frame type that a button look cannot express has no name and shows as empty text.
    default: return "";
  }
}

std::unique_ptr<TStringList> LookFrameTypeNames() { return ListOf({"Standard", "Flach", "UltraFlach"}); }

// Text that matches neither flat name counts as standard, including an empty or misspelt entry.
THldFrameType LookFrameTypeFromDisplayName(const std::string& Name) {
  if (Name == "Flach") return THldFrameType::ftFlat;
  if (Name == "UltraFlach") return THldFrameType::ftUltraFlat;
  return THldFrameType::ftStandard;
}

THldButton::THldButton(TComponent* AOwner) : THldCaptioned<THldControl<TButtonBase>>(AOwner) {}

TComponent* THldButton::Clone(TComponent* Owner) {
  auto* copy = new THldButton(Owner);
  return CopyControlThroughElement(*this, this, *copy, copy);
}

std::unique_ptr<THldMaskElement> THldButton::CreateElement() { return std::make_unique<THldMacroField>(); }

// The picture data is kept even if it cannot be decoded, so WriteProperties() returns it
// unchanged. Empty or undecodable data clears the icon; otherwise the icon size follows the
// picture, which avoids scaling it to the style's default.
void THldButton::SetGlyph(const THldPictureData& Value) {
  FGlyph = Value;
  QPixmap pixmap;
  if (!FGlyph.Empty()) pixmap.loadFromData(FGlyph.Data.data(), static_cast<uint>(FGlyph.Data.size()));
  setIcon(pixmap.isNull() ? QIcon() : QIcon(pixmap));
  if (!pixmap.isNull()) setIconSize(pixmap.size());
}

void THldButton::ReadProperties(const THldMaskElement& Element) {
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  auto* macro = dynamic_cast<const THldMacroField*>(&Element);
  if (macro != nullptr) {
    SetCaption(macro->Caption);
    SetGlyph(macro->Glyph);
  }
  bool transparent = false;
  TColor color = ColorCodeToColor(Element.Color, transparent);
  SetColor(color);
  if (macro != nullptr) FClickAction = macro->Action.Text;
}

void THldButton::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  // The normal colour can stand for the whole button because SetColor() gives the same value to
  // all five states.
  Element.Color = ButtonColor(bcNormal);
  if (auto* macro = dynamic_cast<THldMacroField*>(&Element)) {
    macro->Caption = Caption();
    macro->Glyph = FGlyph;
    // Without an action text the element's existing ActionKind is left alone, and the next line
    // copies whatever it holds into Action.Kind.
    if (!FClickAction.empty()) macro->ActionKind = 1;
    macro->Action.Kind = macro->ActionKind;
    macro->Action.Text = FClickAction;
  }
}

void THldButton::SetColor(TColor Value) {
  // Every state gets the colour, so the button does not change colour when hovered, pressed or
  // disabled.
  for (int index : {bcDefault, bcHot, bcPressed, bcNormal, bcDisabled}) SetButtonColor(index, Value);
}

void THldButton::SetFont(const TFont& Value) {
  THldControl::SetFont(Value);
  TWidgetComponent<TButtonBase>::SetFont(Value);
}

// Derived from the current look on each call, so there is no second copy that could disagree with
// it.
THldFrameType THldButton::GetFrameType() { return FrameTypeFromLook(LookKind()); }

void THldButton::SetFrameType(THldFrameType Value) {
  TLookAndFeelKind kind;
  bool native = true;
  LookFromFrameType(Value, kind, native);
  SetLook(kind, native);
}

void THldButton::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) {
  if (CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags)) return;
  CaptionMemberCall(Op, Member, Status, Call, [this] { return Caption(); },
                [this](const std::string& V) { SetCaption(V); });
}

uint8_t THldButton::GetButtonType(const std::string& PropName) {
  if (PropName == "Caption" || PropName == "Glyph") return 3;
  return THldControl::GetButtonType(PropName);
}

void THldButton::GetDisplayValue(const std::string& PropName, std::string& Text) {
  // The button uses its own names for the frame types, the same ones that GetValueList() offers
  // and SetPropertyValue() reads back.
  if (PropName == "FrameType")
    Text = LookFrameTypeDisplayName(GetFrameType());
  else
    THldControl::GetDisplayValue(PropName, Text);
}

std::unique_ptr<TStringList> THldButton::GetValueList(const std::string& PropName) {
  if (PropName == "FrameType") return LookFrameTypeNames();
  return THldControl::GetValueList(PropName);
}

bool THldButton::IsPropertyVisible(const std::string& PropName) {
  return IsOneOf(PropName, {"Caption", "Glyph", "OnClickAction"}) || THldControl::IsPropertyVisible(PropName);
}

bool THldButton::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName != "FrameType") return THldControl::SetPropertyValue(PropName, Value);
  SetFrameType(LookFrameTypeFromDisplayName(Value));
  return true;
}

// Each factory returns a new control created with the owner from the arguments. The class name is
// the lookup key, so renaming a class here affects whoever asks for it by the old name.
void RegisterFrameControlClasses() {
  RegisterMaskControlClass("THldLabeledBevel",
                           [](const THldControlCreateArgs& Args) { return new THldLabeledBevel(Args.Owner); });
  RegisterMaskControlClass("THldLine", [](const THldControlCreateArgs& Args) { return new THldLine(Args.Owner); });
  RegisterMaskControlClass("THldTimer", [](const THldControlCreateArgs& Args) { return new THldTimer(Args.Owner); });
  RegisterMaskControlClass("THldButton", [](const THldControlCreateArgs& Args) { return new THldButton(Args.Owner); });
}
