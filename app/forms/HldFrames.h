// Four simple controls of user forms: THldLabeledBevel, a captioned frame
// that groups other controls; THldLine, a horizontal or vertical line that
// paints itself; THldTimer, an invisible control that runs a procedure at an
// interval; THldButton, a push button with a click action.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/forms/HldControlBase.h"
#include "app/forms/HldControlParts.h"
#include "app/forms/model/HldPictureData.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/Timers.h"

// The background colour carries the transparency: an element whose colour is clNone gives a
// transparent frame and is written back as clNone, while a real colour such as 0x00E0E0 gives an
// opaque one and is kept.
class THldLabeledBevel : public THldCaptioned<THldControl<TGroupBoxBase>> {
public:
  explicit THldLabeledBevel(TComponent* AOwner);
  static std::string ElementTypeName() { return "Frame"; }

  TComponent* Clone(TComponent* Owner) override;
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return ElementTypeName(); }
  void SetColor(TColor Value) override;
  void SetFont(const TFont& Value) override;
  THldFrameType GetFrameType() override;
  void SetFrameType(THldFrameType Value) override;
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;

  bool IsPropertyVisible(const std::string& PropName) override;

  void SetFrameTransparent(bool Value);

protected:
  void PaintFrame(QPainter& Painter, const QRect& Box) override;
};

// The numbers of these three enums are what a line's element stores: Direction 1 is vertical,
// LineStyle 1 double, Orientation 2 right or bottom. Reordering the values would change the look
// of saved forms.
enum class THldLineDirection : uint8_t { ldHorizontal, ldVertical };
// On a line at the left or top edge, lsSimple covers pixel 0, lsDouble pixels 0 and 2 with a gap
// between, and lsThick pixels 0 and 1.
enum class THldLineStyle : uint8_t { lsSimple, lsDouble, lsThick };
// Where the line lies across the control: the first name applies to a vertical line, the second to
// a horizontal one. A simple line in a control 20 pixels across lies at 0, 10 or 19.
enum class THldLineOrientation : uint8_t { loLeftTop, loMiddle, loRightBottom };

class THldLine : public THldControl<TGraphicControlBase> {
public:
  explicit THldLine(TComponent* AOwner);
  static std::string ElementTypeName() { return "Line"; }

  TComponent* Clone(TComponent* Owner) override;
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return ElementTypeName(); }
  THldFrameType GetFrameType() override { return THldFrameType::ftNone; }
  // A line has no frame, so a frame type is dropped here; an element read with FrameType 1 is
  // written back with 0.
  void SetFrameType(THldFrameType) override {}
  void SetColor(TColor Value) override;
  // The colour reported is that of the line itself, kept in its own field.
  TColor GetColor() override { return FLineColor; }

  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  // Takes the display names of the property editor, not numbers: "Dick" sets lsThick and "Mitte"
  // loMiddle.
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  THldLineDirection Direction() const { return FDirection; }
  void SetDirection(THldLineDirection Value);
  THldLineStyle Style() const { return FStyle; }
  void SetStyle(THldLineStyle Value);
  THldLineOrientation Orientation() const { return FOrientation; }
  void SetOrientation(THldLineOrientation Value);

protected:
  void Paint(QPainter& Painter) override;

private:
  THldLineDirection FDirection = THldLineDirection::ldHorizontal;
  THldLineStyle FStyle = THldLineStyle::lsSimple;
  THldLineOrientation FOrientation = THldLineOrientation::loLeftTop;
  TColor FLineColor = clBlack;
};

// The interval is held twice, as set in FInterval and in milliseconds in the inner timer, so
// changes must go through SetInterval. While the form is being designed, ticks do not reach
// OnTimer.
class THldTimer : public THldControl<TGraphicControlBase> {
public:
  explicit THldTimer(TComponent* AOwner);
  static std::string ElementTypeName() { return "Timer"; }

  TComponent* Clone(TComponent* Owner) override;
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return ElementTypeName(); }
  THldFrameType GetFrameType() override { return THldFrameType::ftNone; }
  void SetFrameType(THldFrameType) override {}
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;

  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  // The inner timer holds this state alone. It stays true at an interval of 0, when nothing ticks,
  // so a later SetInterval(1) starts the ticking without enabling again.
  bool Enabled() const { return FTimer->Enabled(); }
  void SetEnabled(bool Value) { FTimer->SetEnabled(Value); }
  // Tenths of a second, read back as set.  The inner timer runs every
  // Value × 100 ms, at most 2^31 - 1 ms; a value of 0 or less stops it.
  int32_t Interval() const { return FInterval; }
  // 15 gives 1500 ms. 30000000 would give 3000000000 ms, more than a signed 32-bit number holds,
  // and is cut to 2147483647; -1 gives 0.
  void SetInterval(int32_t Value);
  // The inner timer, in milliseconds.
  const TTimer& InnerTimer() const { return *FTimer; }
  const std::string& OnTimerAction() const { return FTimerAction; }
  void SetOnTimerAction(const std::string& Value) { FTimerAction = Value; }

  // Called on every tick while the form runs.
  TNotifyEvent OnTimer;

protected:
  void Paint(QPainter& Painter) override;

private:
  void Tick();
  // Must be set before the inline accessors are used, as they dereference it without a check.
  TTimer* FTimer;
  // Ten tenths, one second. The field is needed because the inner interval cannot give back a
  // negative or capped value.
  int32_t FInterval = 10;
  // Goes into the element as the text of an action of kind 1.
  std::string FTimerAction;
};

// The frame type is not stored but derived from the look of the button, so a type without a look
// of its own is lost: ftThick reads back as ftStandard.
class THldButton : public THldCaptioned<THldControl<TButtonBase>> {
public:
  explicit THldButton(TComponent* AOwner);
  static std::string ElementTypeName() { return "Button"; }

  TComponent* Clone(TComponent* Owner) override;
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  // A click action sets ActionKind and Action.Kind to 1 even on an element that had neither. An
  // empty text is written too and replaces an older one.
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return ElementTypeName(); }
  void SetColor(TColor Value) override;
  // Reading an element gives all five button states the same colour, so the normal state can speak
  // for the others.
  TColor GetColor() override { return ButtonColor(bcNormal); }
  void SetFont(const TFont& Value) override;
  THldFrameType GetFrameType() override;
  void SetFrameType(THldFrameType Value) override;
  std::string GetOnClickAction() override { return FClickAction; }
  void SetOnClickAction(const std::string& Value) override { FClickAction = Value; }
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override;

  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  // The glyph's bitmap file image, kept byte for byte while unchanged.
  const THldPictureData& Glyph() const { return FGlyph; }
  void SetGlyph(const THldPictureData& Value);

private:
  std::string FClickAction;
  THldPictureData FGlyph;
};

// The frame types a button or page control shows: its look.
THldFrameType FrameTypeFromLook(TLookAndFeelKind Kind);
// Two results are needed because the native look is a flag beside the kind: ftFlat turns it off,
// ftStandard and ftThick turn it on.
void LookFromFrameType(THldFrameType Type, TLookAndFeelKind& Kind, bool& Native);
// "Standard", "Flach", "UltraFlach" of the frame type and back.
std::string LookFrameTypeDisplayName(THldFrameType Type);
std::unique_ptr<TStringList> LookFrameTypeNames();
// Case matters: "Flach" is ftFlat, while "flach" ends as ftStandard, like a name that is not in
// the list.
THldFrameType LookFrameTypeFromDisplayName(const std::string& Name);

// Enters the frame, line, timer and button in the class registry.
void RegisterFrameControlClasses();
