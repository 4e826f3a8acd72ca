// What every data-bound input control shares (the edit, and the date-time
// picker, check box, combo box, radio group and lookup edits built on it):
// the data-bound flag, fixed at construction; the data field name; the
// entry rules and action texts the control holds for the data window; the
// copy through a form element; the language object and its members; the
// look (frame type, font, colours); the read-only state of the control and
// of its binding; and the height that fits the control's lines.
//
// The controls hold the entry rules but do not apply them: the data window
// reads them through IHldMaskControl and evaluates them itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "access/KdbDataSetDefs.h"
#include "app/forms/HldControlBase.h"
#include "app/forms/HldControlParts.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/model/HldFormDataElements.h"
#include "language/values/UserStack.h"
#include "platform/ui/EditBase.h"
#include "platform/ui/FieldBinding.h"

class QKeyEvent;

// The border part of a fitted height: 8 for the 3D frame types, 6 for the
// flat ones and none.
int32_t FitBorderHeight(THldFrameType Frame);
// The height of Lines lines of Font inside Frame's border.
int32_t FittedHeight(THldFrameType Frame, int32_t Lines, const TFont& Font);
// Whether a control placed in Parent fits its height: it has a parent that
// is no data grid.
bool FitsHeightIn(QWidget* Parent);

// The range rules of an input element.  MinValue and MaxValue as the
// element gives them (empty: no bound).
void ReadRangeTexts(const THldInputField& Element, std::string& MinValue, std::string& MaxValue);
// The element's one entry check from the control's rules, in this order:
// a constraint, a range, a pattern.  A range is an integer range when every
// given bound reads as an integer, a real range when every given bound
// reads as a number; otherwise each bound that reads as an integer makes
// an integer range, failing that each that reads as a number a real one.
// A bound that does not read is no bound.
void WriteEntryCheck(THldInputField& Element, const std::string& Constraint, const std::string& ErrorMessage,
                     const std::string& MinValue, const std::string& MaxValue, const std::string& Pattern);

// The look of a control on the edit base: the frame type of its normal
// style, copied to the disabled, focused and hot styles; one font for all
// styles; the colour of the normal, hot and disabled styles (with the
// parent's colour, the colour shown); the focused style's colour.
THldFrameType EditControlFrameType(const TEditBase& Edit);
void SetEditControlFrameType(TEditBase& Edit, THldFrameType Value);
void SetEditControlFont(TEditBase& Edit, const TFont& Value);
TColor EditControlColor(const TEditBase& Edit);
void SetEditControlColor(TEditBase& Edit, TColor Value);
void SetEditControlColorFocused(TEditBase& Edit, TColor Value);
// An element's colour: clNone (FF000000) is the parent's colour.
void ReadEditControlColor(TEditBase& Edit, TColor Code);
// The bound table's file name without folder and extension, "." and Field;
// empty without a field or a table component.
std::string QualifiedFieldName(TDataSource* Source, const std::string& Field);
// The names of the columns of Source's table whose type passes Take, in
// column order; empty without a table component.
std::unique_ptr<TStringList> ColumnNames(TDataSource* Source,
                                         const std::function<bool(KdbDataSet::TKdbDataType)>& Take);

// The definition of column Field of Source's table; null without a table
// component or when the look-up fails.
KdbDataSet::TKdbFieldDef* FindColumnDef(TDataSource* Source, const std::string& Field);
// The values of an enumeration column, in the column's order.
std::vector<std::string> EnumColumnValues(const KdbDataSet::TKdbFieldDef& Column);

// An element's value-list text split at its line breaks (CR LF, or a lone
// LF), and lines joined by CR LF.
std::vector<std::string> ValueListLines(const std::string& Text);
std::string JoinValueListLines(const std::vector<std::string>& Lines);

// Whether Event changes an editor's text: a printable character, Backspace,
// Delete, paste or cut.
bool KeyChangesText(const QKeyEvent& Event);

// Column types shown on several lines: string, link, relation.
bool IsTextColumnType(KdbDataSet::TKdbDataType Type);

template <typename W>
class THldInputControl : public THldControl<W> {
  using Base = THldControl<W>;

public:
  using TInputControl = THldInputControl;

  THldInputControl(TComponent* AOwner, bool DataBound, uint32_t Traits = 0)
      : THldControl<W>(AOwner, Traits), FDataBound(DataBound) {}

  bool DataBound() const { return FDataBound; }

  // The control's data source: a data-bound control's own (the plain class
  // has none).
  virtual TDataSource* BoundDataSource() { return nullptr; }
  // The engine type of the bound column; dtUnknown without binding or
  // data source.
  KdbDataSet::TKdbDataType FieldDataType() {
    if (!FDataBound || BoundDataSource() == nullptr) return KdbDataSet::dtUnknown;
    return GetSourceFieldDataType(BoundDataSource(), FDataField);
  }

  std::string GetDataField() override { return FDataField; }
  virtual void SetDataField(const std::string& Value) { FDataField = Value; }

  // A new control of the same class with the same parent and properties,
  // made through a form element.
  TComponent* Clone(TComponent* Owner) override {
    THldInputControl* copy = NewCopy(Owner);
    return CopyControlThroughElement(*this, this, *copy, copy);
  }

  // Members 0 to 7 are every control's, 8 is the control's text.
  void EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) override {
    if (CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags)) return;
    Status = 0;
    if (Member != 8) return;
    RunEasyMember(Status, [&] {
      if (Op == EasyOpRead)
        Call.SetText(0, ReadTextMember());
      else
        WriteTextMember(Call.Text(2));
    });
  }

  bool GetEnableNewOnly() override { return FEnableNewOnly; }
  void SetEnableNewOnly(bool Value) override { FEnableNewOnly = Value; }
  std::string GetEnableCondition() override { return FEnableCondition; }
  void SetEnableCondition(const std::string& Value) override { FEnableCondition = Value; }
  std::string GetPreset() override { return FPreset; }
  void SetPreset(const std::string& Value) override { FPreset = Value; }
  std::string GetAutoEntry() override { return FAutoEntry; }
  void SetAutoEntry(const std::string& Value) override { FAutoEntry = Value; }
  std::string GetConstraint() override { return FConstraint; }
  void SetConstraint(const std::string& Value) override { FConstraint = Value; }
  std::string GetErrorMessage() override { return FErrorMessage; }
  void SetErrorMessage(const std::string& Value) override { FErrorMessage = Value; }
  std::string GetOnChangeAction() override { return FOnChangeAction; }
  void SetOnChangeAction(const std::string& Value) override { FOnChangeAction = Value; }
  std::string GetOnClickAction() override { return FOnClickAction; }
  void SetOnClickAction(const std::string& Value) override { FOnClickAction = Value; }
  std::string GetOnDblClickAction() override { return FOnDblClickAction; }
  void SetOnDblClickAction(const std::string& Value) override { FOnDblClickAction = Value; }
  std::string GetOnEnterAction() override { return FOnEnterAction; }
  void SetOnEnterAction(const std::string& Value) override { FOnEnterAction = Value; }
  std::string GetOnExitAction() override { return FOnExitAction; }
  void SetOnExitAction(const std::string& Value) override { FOnExitAction = Value; }

  // Fits the height to Lines lines of Font inside the frame, when the
  // control's parent takes fitted heights.
  void FitToLines(int32_t Lines, const TFont& Font) {
    if (!FitsHeightIn(this->parentWidget())) return;
    const int32_t wanted = FittedHeight(this->GetFrameType(), Lines, Font);
    if (wanted != this->height()) this->SetBounds(this->x(), this->y(), this->width(), wanted);
  }
  // Fits the height to FitLineCount() lines of the control's font; not
  // while the control is made or reads its element (it fits once after).
  void FitHeight() {
    const int32_t lines = FitLineCount();
    if (!FLoading && lines > 0) FitToLines(lines, GetFont());
  }

  // The look: a control on the edit base keeps frame type, font and
  // colours in its styles; any other control its plain font and colour
  // (the default colour reads as the button face, and setting one ends
  // transparency).  A change of frame type or font fits the height.
  THldFrameType GetFrameType() override {
    if constexpr (OnEditBase)
      return EditControlFrameType(*this);
    else
      return Base::GetFrameType();
  }
  void SetFrameType(THldFrameType Value) override {
    if constexpr (OnEditBase)
      SetEditControlFrameType(*this, Value);
    else
      Base::SetFrameType(Value);
    FitHeight();
  }
  TFont GetFont() override {
    if constexpr (OnEditBase)
      return this->Style().Font;
    else
      return this->PlainFont();
  }
  void SetFont(const TFont& Value) override {
    if constexpr (OnEditBase)
      SetEditControlFont(*this, Value);
    else
      this->SetPlainFont(Value);
    FitHeight();
  }
  TColor GetColor() override {
    if constexpr (OnEditBase)
      return EditControlColor(*this);
    else
      return W::Color() == clDefault ? clBtnFace : W::Color();
  }
  void SetColor(TColor Value) override {
    if constexpr (OnEditBase) {
      SetEditControlColor(*this, Value);
    } else {
      W::SetColor(Value);
      this->SetTransparent(false);
    }
  }
  TColor GetColorFocused() override {
    if constexpr (OnEditBase)
      return this->Style(TEditStyleKind::Focused).Color;
    else
      return Base::GetColorFocused();
  }
  void SetColorFocused(TColor Value) override {
    if constexpr (OnEditBase)
      SetEditControlColorFocused(*this, Value);
    else
      Base::SetColorFocused(Value);
  }

  // The editor's own read-only flag (set by the element or a program); the
  // control is read-only when it or the binding's flag is set.
  bool EditReadOnly() const { return FOwnReadOnly; }
  void SetEditReadOnly(bool Value) {
    FOwnReadOnly = Value;
    ApplyReadOnly();
  }

  // The control's value counts as changed and not yet validated, so that
  // the data window validates and posts it.
  bool Modified() const { return FModified; }
  virtual void SetModified(bool Value) { FModified = Value; }

protected:
  static constexpr bool OnEditBase = std::is_base_of_v<TEditBase, W>;

  // While it lives the control reads its element: no height is fitted
  // until its end, which fits it once (also when the reading failed).
  class TLoadingScope {
  public:
    explicit TLoadingScope(THldInputControl& Control) : FControl(Control) { FControl.FLoading = true; }
    ~TLoadingScope() {
      FControl.FLoading = false;
      FControl.FitHeight();
    }
    TLoadingScope(const TLoadingScope&) = delete;
    TLoadingScope& operator=(const TLoadingScope&) = delete;

  private:
    THldInputControl& FControl;
  };

  // The lines the height fits: one by default, none for a control whose
  // height is its own.
  virtual int32_t FitLineCount() { return 1; }
  // In the design state the height stays fitted while the designer sizes
  // the control.
  void resizeEvent(QResizeEvent* Event) override {
    if ((this->ComponentState() & csDesigning) != 0) FitHeight();
    Base::resizeEvent(Event);
  }

  void ApplyReadOnly() { this->SetReadOnly(FOwnReadOnly || FBindingReadOnly); }
  // A data-bound control follows its binding's read-only state (read-only
  // until the binding has a field it may edit).
  void FollowBindingReadOnly(TFieldBinding& Binding) {
    FBindingReadOnly = true;
    Binding.ReadOnlyChanged = [this](bool Value) {
      FBindingReadOnly = Value;
      ApplyReadOnly();
    };
    ApplyReadOnly();
  }

  // A new, empty control of the same class (plain or data-bound).
  virtual THldInputControl* NewCopy(TComponent* Owner) = 0;
  // Member 8.
  virtual std::u16string ReadTextMember() = 0;
  virtual void WriteTextMember(const std::u16string& Text) = 0;

  // The designer's text editor on the error message.
  bool EditErrorMessage(bool& PassOn) {
    return EditTextWithDesigner(
        *this, &this->InspectableImpl(), PassOn, [this] { return FErrorMessage; },
        [this](const std::string& Value) { FErrorMessage = Value; });
  }

  // The common entry fields of a data-field element.
  void ReadRuleFields(const THldMaskField& Element) {
    FEnableNewOnly = Element.EnableNewOnly != 0;
    FEnableCondition = Element.EnableCondition;
    FOnChangeAction = Element.ChangeAction.Text;
    FOnDblClickAction = Element.DblClickAction.Text;
    FOnEnterAction = Element.EnterAction.Text;
    FOnExitAction = Element.ExitAction.Text;
  }
  void WriteRuleFields(THldMaskField& Element) {
    Element.EnableNewOnly = FEnableNewOnly ? -1 : 0;
    Element.EnableCondition = FEnableCondition;
    Element.ChangeAction.Text = FOnChangeAction;
    Element.DblClickAction.Text = FOnDblClickAction;
    Element.EnterAction.Text = FOnEnterAction;
    Element.ExitAction.Text = FOnExitAction;
  }

  bool FDataBound;
  std::string FDataField;
  bool FEnableNewOnly = false;
  std::string FEnableCondition, FConstraint, FErrorMessage, FPreset, FAutoEntry;
  std::string FOnChangeAction, FOnClickAction, FOnDblClickAction, FOnEnterAction, FOnExitAction;
  bool FModified = false;
  bool FOwnReadOnly = false;
  bool FBindingReadOnly = false;
  // While the control is made or reads its element the height is fitted
  // once at the end.
  bool FLoading = false;
};
