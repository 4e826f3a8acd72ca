// The interface every form control answers, and the delegate that holds
// what all controls share and gives a default for every operation.
//
// A control holds its delegate by composition and forwards to it each
// operation its class does not implement itself.  The delegate reaches the
// control through THldControlProps: the component, its widget, and the
// plain properties (colour, font, hint, anchors, events) of a control that
// is not built on the edit base.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/classlib/Classes.h"
#include "platform/classlib/Components.h"
#include "platform/classlib/Graphics.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EditBase.h"

class THldMaskElement;
class TDataSource;
class TKdbEasyScripting;
struct TUserStack;

// A control's border, in this order.
enum class THldFrameType : uint8_t { ftNone, ftStandard, ftThin, ftThick, ftUnderline, ftFlat, ftUltraFlat };

// What a control built on the edit base keeps besides its border style:
// its focused colour and its read-only flag.
struct THldEditStyle : TEditStyle {
  TColor ColorFocused = clWindow;
  bool ReadOnly = false;
};

// Designer callbacks.  A macro list is filled into the caller's list, or
// into one the callee creates when the caller passes none.
using TGetMacroListEvent = std::function<void(TObject* Sender, TStringList*& List)>;
using TNewMacroEvent = std::function<void(TObject* Sender, std::string& Name)>;
using TEditFormulaEvent = std::function<bool(TObject* Sender, bool IsCondition, std::u16string& Text)>;
using TEditTextEvent = std::function<bool(TObject* Sender, std::string& Text)>;
// A check answers whether the text compiles; it shows the error itself.
using TCheckExpressionEvent =
    std::function<bool(TObject* Sender, const std::u16string& ElementName, const std::u16string& Expression,
                       const std::u16string& PropertyDisplayName)>;

// Member operation codes of the language host.
constexpr uint16_t EasyOpRead = 233;
constexpr uint16_t EasyOpWrite = 235;
// Status of a failing member.
constexpr int16_t EasyMemberFailed = -135;

class IHldMaskControl {
public:
  virtual ~IHldMaskControl() = default;

  virtual TComponent* Clone(TComponent* Owner) = 0;
  virtual std::unique_ptr<THldMaskElement> CreateElement() = 0;
  virtual void ReadProperties(const THldMaskElement& Element) = 0;
  virtual void WriteProperties(THldMaskElement& Element) = 0;
  virtual int32_t GetEasyObject() = 0;
  virtual void RegisterEasyObject(TKdbEasyScripting* Scripting) = 0;
  virtual void UnregisterEasyObject(TKdbEasyScripting* Scripting) = 0;
  virtual std::string GetElementType() = 0;
  virtual int32_t GetFontNo() = 0;
  virtual void SetFontNo(int32_t Value) = 0;
  virtual THldFrameType GetFrameType() = 0;
  virtual void SetFrameType(THldFrameType Value) = 0;
  virtual std::string GetHldName() = 0;
  virtual void SetHldName(const std::string& Value) = 0;
  virtual std::string GetDataField() = 0;
  virtual void SetDataSource(TDataSource* Source) = 0;
  virtual std::string GetQualifiedFieldName() = 0;
  virtual void UpdateRecord() = 0;
  virtual TFont GetFont() = 0;
  virtual void SetFont(const TFont& Value) = 0;
  virtual void SetColor(TColor Value) = 0;
  virtual TColor GetColor() = 0;
  virtual void SetColorFocused(TColor Value) = 0;
  virtual TColor GetColorFocused() = 0;
  virtual bool GetHldEnabled() = 0;
  virtual void SetHldEnabled(bool Value) = 0;
  virtual void SetOnClick(TNotifyEvent Event) = 0;
  virtual void SetOnDblClick(TNotifyEvent Event) = 0;
  virtual TNotifyEvent GetOnDblClick() = 0;
  virtual void SetOnEnter(TNotifyEvent Event) = 0;
  virtual TNotifyEvent GetOnEnter() = 0;
  virtual void SetOnExit(TNotifyEvent Event) = 0;
  virtual TNotifyEvent GetOnExit() = 0;
  virtual bool GetEnableNewOnly() = 0;
  virtual void SetEnableNewOnly(bool Value) = 0;
  virtual std::string GetEnableCondition() = 0;
  virtual void SetEnableCondition(const std::string& Value) = 0;
  virtual std::string GetPreset() = 0;
  virtual void SetPreset(const std::string& Value) = 0;
  virtual std::string GetAutoEntry() = 0;
  virtual void SetAutoEntry(const std::string& Value) = 0;
  virtual std::string GetMinValue() = 0;
  virtual void SetMinValue(const std::string& Value) = 0;
  virtual std::string GetMaxValue() = 0;
  virtual void SetMaxValue(const std::string& Value) = 0;
  virtual std::string GetPattern() = 0;
  virtual void SetPattern(const std::string& Value) = 0;
  virtual std::string GetConstraint() = 0;
  virtual void SetConstraint(const std::string& Value) = 0;
  virtual std::string GetErrorMessage() = 0;
  virtual void SetErrorMessage(const std::string& Value) = 0;
  virtual std::string GetOnChangeAction() = 0;
  virtual std::string GetOnClickAction() = 0;
  virtual std::string GetOnDblClickAction() = 0;
  virtual std::string GetOnEnterAction() = 0;
  virtual std::string GetOnExitAction() = 0;
  virtual void SetOnChangeAction(const std::string& Value) = 0;
  virtual void SetOnClickAction(const std::string& Value) = 0;
  virtual void SetOnDblClickAction(const std::string& Value) = 0;
  virtual void SetOnEnterAction(const std::string& Value) = 0;
  virtual void SetOnExitAction(const std::string& Value) = 0;
  virtual TGetMacroListEvent GetOnGetMacroList() = 0;
  virtual void SetOnGetMacroList(TGetMacroListEvent Event) = 0;
  virtual TNewMacroEvent GetOnNewMacro() = 0;
  virtual void SetOnNewMacro(TNewMacroEvent Event) = 0;
  virtual TEditFormulaEvent GetOnEditFormula() = 0;
  virtual void SetOnEditFormula(TEditFormulaEvent Event) = 0;
  virtual TEditTextEvent GetOnEditText() = 0;
  virtual void SetOnEditText(TEditTextEvent Event) = 0;
  virtual TCheckExpressionEvent GetOnCheckExpression() = 0;
  virtual void SetOnCheckExpression(TCheckExpressionEvent Event) = 0;
  virtual TCheckExpressionEvent GetOnCheckCondition() = 0;
  virtual void SetOnCheckCondition(TCheckExpressionEvent Event) = 0;
  // Op 233 reads, 235 writes Member; Status is 0 on entry.
  virtual void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) = 0;
};

// The interface of a component, or null when it answers none.
IHldMaskControl* MaskControlOf(TComponent* Component);

enum class TControlEvent { Click, DblClick, Enter, Exit };

// What the delegates and the common routines need of the control they
// serve: its component, its widget and the plain properties every control
// has.  Controls on the edit base keep colours, font and read-only flag in
// their edit style instead of the plain colour and font.
class THldControlProps {
public:
  virtual ~THldControlProps() = default;
  virtual TComponent* ControlComponent() = 0;
  virtual QWidget* ControlWidget() = 0;
  virtual IHldMaskControl* ControlInterface() = 0;
  virtual TColor PlainColor() = 0;
  virtual void SetPlainColor(TColor Color) = 0;
  virtual TFont PlainFont() = 0;
  virtual void SetPlainFont(const TFont& Font) = 0;
  virtual std::string ControlHint() = 0;
  virtual void SetControlHint(const std::string& Hint) = 0;
  virtual TAnchors ControlAnchors() = 0;
  virtual void SetControlAnchors(TAnchors Anchors) = 0;
  virtual void SetControlBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) = 0;
  virtual TNotifyEvent& ControlEvent(TControlEvent Which) = 0;

  // Lines and timers are not windowed: they take no focus and have no
  // enter and exit events.
  bool Windowed = true;
  // The rectangle read from the element (form units) and the bounds the
  // control showed it with once placed: an edge that still shows so is
  // written back as read, so that a control nobody moved or sized keeps
  // its stored rectangle whatever its own sizing made of it.
  struct TReadRect {
    bool Valid = false;
    int16_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
  };
  TReadRect ReadRect;
  // Set for a control on the edit base.
  std::unique_ptr<THldEditStyle> EditStyle;
};

// The shared part of every control.
class THldMaskControlImpl : public TObject {
public:
  explicit THldMaskControlImpl(THldControlProps& Control) : FControl(Control) {}

  std::string GetHldName() const { return FHldName; }
  // Stores the name and renames the component: the name made a valid
  // identifier, followed by the first suffix ("", 1, 2, ...) that no other
  // component of the owner holds.
  void SetHldName(const std::string& Value);
  int32_t GetFontNo() const { return FFontNo; }
  void SetFontNo(int32_t Value) { FFontNo = Value; }

  TFont GetFont() const;
  void SetFont(const TFont& Value);
  TColor GetColor() const;
  void SetColor(TColor Value);
  TColor GetColorFocused() const;
  void SetColorFocused(TColor Value);
  bool GetHldEnabled() const { return true; }
  void SetHldEnabled(bool Value);
  void SetOnClick(TNotifyEvent Event) { FControl.ControlEvent(TControlEvent::Click) = std::move(Event); }
  void SetOnDblClick(TNotifyEvent Event) { FControl.ControlEvent(TControlEvent::DblClick) = std::move(Event); }
  TNotifyEvent GetOnDblClick() const { return FControl.ControlEvent(TControlEvent::DblClick); }
  void SetOnEnter(TNotifyEvent Event);
  TNotifyEvent GetOnEnter() const;
  void SetOnExit(TNotifyEvent Event);
  TNotifyEvent GetOnExit() const;

  THldControlProps& Control() const { return FControl; }

  TGetMacroListEvent OnGetMacroList;
  TNewMacroEvent OnNewMacro;
  TEditFormulaEvent OnEditFormula;
  TEditTextEvent OnEditText;
  TCheckExpressionEvent OnCheckExpression;
  TCheckExpressionEvent OnCheckCondition;

private:
  THldControlProps& FControl;
  std::string FHldName;
  int32_t FFontNo = 0;
};

// The last error text of the controls, shared by all of them.
const std::u16string& ControlsLastError();
void SetControlsLastError(std::u16string Text);
// Runs a member body: an exception stores its message as the last error
// and sets Status to the engine error's code, or to -135.
void RunEasyMember(int16_t& Status, const std::function<void()>& Body);
