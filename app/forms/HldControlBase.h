// The base of the form controls: a widget of class W that is a component,
// answers both interfaces and forwards every operation its class does not
// implement to its two delegates.  A control class implements the
// operations that are its own (cloning, elements, its language class and
// language object) and overrides any other where it differs.
#pragma once

#include "app/forms/HldControls.h"
#include "app/forms/HldInspectable.h"
#include "app/forms/HldMaskControl.h"
#include "platform/ui/Controls.h"

// Control traits given to the base.
enum : uint32_t { hctNotWindowed = 1, hctEditBased = 2 };

// One object is the widget, the store of common properties and both interfaces. The two delegates
// are not templates and do not know W, so they get the control by reference, and the overrides
// named Control... and Plain... open the widget's own properties to such code. A subclass
// overrides an interface method to replace the forwarded answer.
template <typename W>
class THldControl : public TWidgetComponent<W>,
                    public THldControlProps,
                    public IHldMaskControl,
                    public IHldInspectable {
  using Base = TWidgetComponent<W>;

public:
  // The delegates receive the control while its subclass is not yet constructed, so a virtual call
  // made at this point would not reach the subclass. The traits are bits: 0 gives a windowed
  // control without edit style, 2 a windowed one with it, and 3 one that is not windowed but has
  // the style.
  explicit THldControl(TComponent* AOwner, uint32_t Traits = 0)
      : TWidgetComponent<W>(AOwner), FMaskImpl(*this), FInspectableImpl(*this) {
    Windowed = (Traits & hctNotWindowed) == 0;
    if ((Traits & hctEditBased) != 0) EditStyle = std::make_unique<THldEditStyle>();
  }

  // This method and the next two return the same object as different base types. With several
  // bases the addresses may differ, so the conversion has to be left to the compiler.
  TComponent* ControlComponent() override { return this; }
  QWidget* ControlWidget() override { return this; }
  IHldMaskControl* ControlInterface() override { return this; }
  // The qualification with Base matters here and in the accessors that follow. SetColor and
  // SetFont of this class hide the widget's methods and go to the delegate, so an unqualified call
  // would end up there instead of at the widget.
  TColor PlainColor() override { return Base::Color(); }
  void SetPlainColor(TColor Value) override { Base::SetColor(Value); }
  TFont PlainFont() override { return Base::Font(); }
  void SetPlainFont(const TFont& Value) override { Base::SetFont(Value); }
  std::string ControlHint() override { return Base::Hint(); }
  void SetControlHint(const std::string& Value) override { Base::SetHint(Value); }
  TAnchors ControlAnchors() override { return Base::Anchors(); }
  void SetControlAnchors(TAnchors Value) override { Base::SetAnchors(Value); }
  void SetControlBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override {
    Base::SetBounds(Left, Top, Width, Height);
  }
  // Returns the widget's own event by reference, so the caller can replace the handler in place.
  // Any value without a case of its own gets the exit event, so a new kind of event needs a case
  // here.
  TNotifyEvent& ControlEvent(TControlEvent Which) override {
    switch (Which) {
      case TControlEvent::Click: return Base::OnClick;
      case TControlEvent::DblClick: return Base::OnDblClick;
      case TControlEvent::Enter: return Base::OnEnter;
      default: return Base::OnExit;
    }
  }
  THldMaskControlImpl& MaskImpl() { return FMaskImpl; }
  THldInspectableImpl& InspectableImpl() { return FInspectableImpl; }

  // IHldMaskControl: the class's own part keeps simple defaults.
  int32_t GetEasyObject() override { return FEasyObject; }
  // The control becomes an object of its language class whose member calls
  // reach EasyMemberCall.
  void RegisterEasyObject(TKdbEasyScripting* Scripting) override {
    // The element type names the language class, "ComboBox" for a combo box. The callback holds a
    // plain pointer to the control, so the registration must end before the control is destroyed.
    // It calls the virtual EasyMemberCall, which lets a subclass's override receive the member
    // calls.
    FEasyObject = RegisterHldEasyObject(
        Scripting, GetElementType(), [this](uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call,
                                            uint8_t Flags) { EasyMemberCall(Op, Member, Status, Call, Flags); });
  }
  void UnregisterEasyObject(TKdbEasyScripting* Scripting) override {
    // The number is needed to remove the registration, so it is cleared afterwards. Zero is also
    // its value before registration and means that there is no language object.
    UnregisterHldEasyObject(Scripting, FEasyObject);
    FEasyObject = 0;
  }
  int32_t GetFontNo() override { return FMaskImpl.GetFontNo(); }
  void SetFontNo(int32_t Value) override { FMaskImpl.SetFontNo(Value); }
  THldFrameType GetFrameType() override { return FFrameType; }
  // Stores the type and does nothing else. A class whose size or drawing depends on the frame has
  // to override this.
  void SetFrameType(THldFrameType Value) override { FFrameType = Value; }
  std::string GetHldName() override { return FMaskImpl.GetHldName(); }
  void SetHldName(const std::string& Value) override { FMaskImpl.SetHldName(Value); }
  // Handles the members common to the controls. A class with members of its own overrides this and
  // can pass the others on to it.
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override {
    CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags);
  }

  // IHldMaskControl: the delegate's defaults.
  std::string GetDataField() override { return {}; }
  // A control without data ignores the source and reports empty field names. The data-bound
  // classes override these methods.
  void SetDataSource(TDataSource*) override {}
  std::string GetQualifiedFieldName() override { return {}; }
  void UpdateRecord() override {}
  TFont GetFont() override { return FMaskImpl.GetFont(); }
  void SetFont(const TFont& Value) override { FMaskImpl.SetFont(Value); }
  void SetColor(TColor Value) override { FMaskImpl.SetColor(Value); }
  TColor GetColor() override { return FMaskImpl.GetColor(); }
  void SetColorFocused(TColor Value) override { FMaskImpl.SetColorFocused(Value); }
  TColor GetColorFocused() override { return FMaskImpl.GetColorFocused(); }
  bool GetHldEnabled() override { return FMaskImpl.GetHldEnabled(); }
  void SetHldEnabled(bool Value) override { FMaskImpl.SetHldEnabled(Value); }
  // The event arrives by value and is moved on, which spares a second copy of the handler. The
  // other event setters do the same.
  void SetOnClick(TNotifyEvent Event) override { FMaskImpl.SetOnClick(std::move(Event)); }
  void SetOnDblClick(TNotifyEvent Event) override { FMaskImpl.SetOnDblClick(std::move(Event)); }
  TNotifyEvent GetOnDblClick() override { return FMaskImpl.GetOnDblClick(); }
  void SetOnEnter(TNotifyEvent Event) override { FMaskImpl.SetOnEnter(std::move(Event)); }
  TNotifyEvent GetOnEnter() override { return FMaskImpl.GetOnEnter(); }
  void SetOnExit(TNotifyEvent Event) override { FMaskImpl.SetOnExit(std::move(Event)); }
  TNotifyEvent GetOnExit() override { return FMaskImpl.GetOnExit(); }
  bool GetEnableNewOnly() override { return false; }
  void SetEnableNewOnly(bool) override {}
  std::string GetEnableCondition() override { return {}; }
  void SetEnableCondition(const std::string&) override {}
  // From here to the action setters, the getters answer empty and the setters discard what they
  // are given: after SetPreset("1") GetPreset still returns an empty string. A class that supports
  // such a property has to override both halves, or the value is lost without a message.
  std::string GetPreset() override { return {}; }
  void SetPreset(const std::string&) override {}
  std::string GetAutoEntry() override { return {}; }
  void SetAutoEntry(const std::string&) override {}
  std::string GetMinValue() override { return {}; }
  void SetMinValue(const std::string&) override {}
  std::string GetMaxValue() override { return {}; }
  void SetMaxValue(const std::string&) override {}
  std::string GetPattern() override { return {}; }
  void SetPattern(const std::string&) override {}
  std::string GetConstraint() override { return {}; }
  void SetConstraint(const std::string&) override {}
  std::string GetErrorMessage() override { return {}; }
  void SetErrorMessage(const std::string&) override {}
  std::string GetOnChangeAction() override { return {}; }
  std::string GetOnClickAction() override { return {}; }
  std::string GetOnDblClickAction() override { return {}; }
  std::string GetOnEnterAction() override { return {}; }
  std::string GetOnExitAction() override { return {}; }
  void SetOnChangeAction(const std::string&) override {}
  void SetOnClickAction(const std::string&) override {}
  void SetOnDblClickAction(const std::string&) override {}
  void SetOnEnterAction(const std::string&) override {}
  void SetOnExitAction(const std::string&) override {}
  // The designer's callbacks are kept in the mask delegate. The getters return copies, so changing
  // a returned handler has no effect until it is set again.
  TGetMacroListEvent GetOnGetMacroList() override { return FMaskImpl.OnGetMacroList; }
  void SetOnGetMacroList(TGetMacroListEvent Event) override { FMaskImpl.OnGetMacroList = std::move(Event); }
  TNewMacroEvent GetOnNewMacro() override { return FMaskImpl.OnNewMacro; }
  void SetOnNewMacro(TNewMacroEvent Event) override { FMaskImpl.OnNewMacro = std::move(Event); }
  TEditFormulaEvent GetOnEditFormula() override { return FMaskImpl.OnEditFormula; }
  void SetOnEditFormula(TEditFormulaEvent Event) override { FMaskImpl.OnEditFormula = std::move(Event); }
  TEditTextEvent GetOnEditText() override { return FMaskImpl.OnEditText; }
  void SetOnEditText(TEditTextEvent Event) override { FMaskImpl.OnEditText = std::move(Event); }
  TCheckExpressionEvent GetOnCheckExpression() override { return FMaskImpl.OnCheckExpression; }
  void SetOnCheckExpression(TCheckExpressionEvent Event) override { FMaskImpl.OnCheckExpression = std::move(Event); }
  TCheckExpressionEvent GetOnCheckCondition() override { return FMaskImpl.OnCheckCondition; }
  void SetOnCheckCondition(TCheckExpressionEvent Event) override { FMaskImpl.OnCheckCondition = std::move(Event); }

  // IHldInspectable: the delegate's answers.
  bool EditProperty(const std::string& PropName, bool& PassOn) override {
    return FInspectableImpl.EditProperty(PropName, PassOn);
  }
  bool HasExternalEditor(const std::string& PropName, bool& Has) override {
    return FInspectableImpl.HasExternalEditor(PropName, Has);
  }
  std::string GetDisplayName(const std::string& PropName) override { return FInspectableImpl.GetDisplayName(PropName); }
  uint8_t GetButtonType(const std::string& PropName) override { return FInspectableImpl.GetButtonType(PropName); }
  void GetDisplayValue(const std::string& PropName, std::string& Text) override {
    FInspectableImpl.GetDisplayValue(PropName, Text);
  }
  // The caller owns the list it gets.
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override {
    return FInspectableImpl.GetValueList(PropName);
  }
  bool IsPropertyVisible(const std::string& PropName) override { return FInspectableImpl.IsPropertyVisible(PropName); }
  bool IsPropertyReadOnly(const std::string& PropName) override { return FInspectableImpl.IsPropertyReadOnly(PropName); }
  // The result tells the inspector whether the value has been dealt with. On false it sets the
  // property itself, as the combo box relies on when its column is cleared.
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override {
    return FInspectableImpl.SetPropertyValue(PropName, Value);
  }

protected:
  int32_t FEasyObject = 0;
  THldFrameType FFrameType = THldFrameType::ftStandard;

private:
  // The delegates refer to the control that contains them and live exactly as long as it does.
  // They are private, so subclasses reach them through MaskImpl and InspectableImpl.
  THldMaskControlImpl FMaskImpl;
  THldInspectableImpl FInspectableImpl;
};
