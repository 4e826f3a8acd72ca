// The data window: the events of its controls, the actions they run, and
// the entry rules the controls carry (validity conditions, ranges, enable
// conditions, presets) together with the formulas of formula labels and
// calculated fields.
//
// Every expression runs through the form module.  An expression that fails
// to evaluate is shown to the user where it happens and the window goes on:
// a condition that cannot be evaluated counts as fulfilled, a formula shows
// its error text, a preset leaves its field.  Only a constraint or a range
// that evaluates to false keeps the user in a control.
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "access/KdbDataSetDefs.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldKestrelExpressionErrorDlg.h"
#include "app/forms/HldCheckBox.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/HldDateTimePicker.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldFrames.h"
#include "app/forms/HldImage.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldMemo.h"
#include "app/forms/HldRadioGroup.h"
#include "app/forms/HldRelationEdit.h"
#include "app/forms/model/HldRecordStrings.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataLinks.h"
#include "platform/data/Fields.h"
#include "platform/ui/EditBase.h"
#include "platform/ui/Messages.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

using KdbDataSet::EKestrelDBError;
using KdbDataSet::EKestrelDBExpressionError;

namespace {

// A reference label's or a picture's click runs a procedure or opens a
// text; other controls take no reference click.
std::optional<THldActionType> ClickActionType(TComponent* Control) {
  // Both casts yield null for a null Control, so a null comes out as no type. ReferenceClick reads
  // the type itself, while WMRunMacro only asks whether there is one.
  if (auto* label = dynamic_cast<THldReferenceLabel*>(Control)) return label->ActionType();
  if (auto* image = dynamic_cast<THldImage*>(Control)) return image->ActionType();
  return std::nullopt;
}

// MacroClick and ReferenceClick post this message and Dispatch takes it up. WParam carries the
// control's pointer, and a non-zero LParam asks for a run in the debugger; both senders here pass
// 0.
constexpr uint32_t WM_RUNMACRO = WM_USER + 1;

// Two encodings meet in the messages: element names, limits and conditions are ANSI text, the
// literals of this source are UTF-8. Text put through the wrong one of the two loses its umlauts.
std::u16string Wide(const std::string& Ansi) { return AnsiToWide(Ansi); }
std::u16string German(const char* Utf8) { return Utf8ToWide(Utf8); }

// A failed database call of an action: the message, where and what ran.
void ShowActionError(const Exception& E, const std::string& ElementName, const char* Action) {
  // The full stop is added here, so the exception's message is expected without one. Element and
  // action follow on lines of their own, for example "Element: Betrag" and "Aktion: Vorgabe".
  MessageBox(E.Message() + u".\r\nElement: " + Wide(ElementName) + u"\r\nAktion: " + German(Action), u"Fehler",
             MB_OK | MB_ICONERROR);
}

// The reason of an expression error: the engine's message, else the text
// of its result code (the first line of the message).
std::u16string ReasonText(const EKestrelDBExpressionError& E) {
  // Without a carriage return find gives npos and substr then returns the whole message, so
  // one-line messages need no case of their own.
  if (!E.EngineMessage.empty()) return Wide(E.EngineMessage);
  const std::u16string& message = E.Message();
  return message.substr(0, message.find(u'\r'));
}

// The input controls keep whether the user changed their value.
template <typename W>
bool ModifiedAs(TComponent* Control, bool& Modified) {
  // The result tells whether Control is an input control built on W, not whether it was changed.
  // That answer goes to Modified, which stays untouched when the result is false.
  auto* input = dynamic_cast<THldInputControl<W>*>(Control);
  if (input == nullptr) return false;
  Modified = input->Modified();
  return true;
}

template <typename W>
bool ResetModifiedAs(TComponent* Control) {
  // Returns whether the type matched, which lets ResetModified chain the calls with || and stop at
  // the first fit.
  auto* input = dynamic_cast<THldInputControl<W>*>(Control);
  if (input != nullptr) input->SetModified(false);
  return input != nullptr;
}

void ResetModified(TComponent* Control) {
  // Only the short circuit matters here; the value of the whole expression is dropped. A control
  // built on none of the six bases is left as it is. ControlValueHasChanged walks the same six, so
  // a new kind of input control has to be added in both places.
  ResetModifiedAs<TEditBase>(Control) || ResetModifiedAs<TButtonEditBase>(Control) ||
      ResetModifiedAs<TComboBoxBase>(Control) || ResetModifiedAs<TDateEditBase>(Control) ||
      ResetModifiedAs<TCheckBoxBase>(Control) || ResetModifiedAs<TRadioGroupBase>(Control);
}

// The n-th value (from 1) of an enumeration's comma list; empty when none.
std::string EnumValueName(const std::string& Values, int64_t N) {
  // With "Angebot,Bestellung,Rechnung" and N = 2 the first round finds the comma at 7, moves start
  // to 8 and index to 2; the second finds the comma at 18 and returns the 10 characters from 8,
  // "Bestellung". N = 0 or N = 4 matches no index and ends with the empty result after the last
  // name.
  int64_t index = 1;
  size_t start = 0;
  while (true) {
    const size_t comma = Values.find(',', start);
    if (index == N) return Values.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (comma == std::string::npos) return {};
    start = comma + 1;
    ++index;
  }
}

// The whole text as an integer; false when it is none.
bool IsIntegerText(const std::string& Text, int64_t& Value) {
  // strtoll on an empty text stops at its terminator and would pass as 0, hence the test up front.
  // Leading blanks and a sign are accepted, so " 2" is an integer, while "2 " and "2x" are not
  // because end then stands before the terminator.
  if (Text.empty()) return false;
  char* end = nullptr;
  Value = std::strtoll(Text.c_str(), &end, 10);
  return end != nullptr && *end == '\0';
}

// Each step may come up empty: a data set of another class, no field definitions or an unknown
// field all give an empty text, in which EnumValueName finds no name.
std::string EnumValuesOf(TDataSet* DataSet, const std::string& FieldName) {
  auto* data = dynamic_cast<KdbDataSet::TKdbDataSet*>(DataSet);
  KdbDataSet::TKdbFieldDefs* defs = data != nullptr ? data->GetFieldDefsKdb() : nullptr;
  KdbDataSet::TKdbFieldDef* def = defs != nullptr ? defs->Find(FieldName) : nullptr;
  return def != nullptr ? def->TypeText() : std::string();
}

// The formula label whose grid column a calculated field shows: the grid
// that owns the field names it "Field_" + the label's name, with a number
// after it when that name was taken.
THldFormulaLabel* FormulaLabelOfField(TField* Field) {
  // An exact name wins over a numbered one, wherever it stands. For "Field_Summe2" a label Summe
  // is only remembered, since 2 is all digits, and a later label Summe2 still returns at once. If
  // only numbered fits exist, the last one in column order is taken.
  auto* grid = dynamic_cast<THldDataGrid*>(Field->Owner());
  if (grid == nullptr) return nullptr;
  const std::string& name = Field->FieldName();
  THldFormulaLabel* numbered = nullptr;
  THldDataGridColumns& columns = grid->DataGridColumns();
  for (int32_t i = 0; i < columns.Count(); ++i) {
    auto* label = dynamic_cast<THldFormulaLabel*>(columns.GetColumn(i)->EditControl());
    if (label == nullptr) continue;
    const std::string base = "Field_" + MakeValidIdentifier(label->GetHldName());
    if (name == base) return label;
    if (name.size() > base.size() && name.compare(0, base.size(), base) == 0 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size()), name.end(),
                    [](char C) { return C >= '0' && C <= '9'; }))
      numbered = label;
  }
  return numbered;
}

}  // namespace

// The number handed to the form module with each evaluation and check. It is 0 as long as
// FFormContext is not set, whatever FEasyObject holds.
int16_t THldDataWindow::EvaluationContext() const { return FFormContext ? static_cast<int16_t>(FEasyObject) : 0; }

// ---------------------------------------------------------------------------
// Connecting the controls

void THldDataWindow::HookControlEvents(TComponent* Control, bool Connect) {
  // Works both ways: with Connect false the same assignments store empty handlers. Components that
  // are no mask controls are passed over.
  IHldMaskControl* control = MaskControlOf(Control);
  if (control == nullptr) return;
  // Turns a member function into a notify event that ignores the sender and passes the control
  // hooked here. The closure keeps plain pointers to the window and the control, so it must not be
  // called once either is gone.
  auto handler = [this, Control](void (THldDataWindow::*Handler)(TComponent*)) -> TNotifyEvent {
    return [this, Control, Handler](TObject*) { (this->*Handler)(Control); };
  };
  control->SetOnDblClick(Connect ? handler(&THldDataWindow::ControlDblClick) : TNotifyEvent());
  // Controls without a window of their own take no focus and ignore these.
  control->SetOnEnter(Connect ? handler(&THldDataWindow::ControlEnter) : TNotifyEvent());
  control->SetOnExit(Connect ? handler(&THldDataWindow::ControlExit) : TNotifyEvent());
  // The editors tell their own control of a change first; the window's
  // handler follows it and goes again on disconnecting.
  if (auto* edit = dynamic_cast<TEditBase*>(Control)) {
    // A control already hooked first gets its own handler back, also when connecting. Otherwise a
    // second connect would take the window's handler for the control's own, and one change would
    // run the change action twice.
    auto hooked = std::find_if(FChangeEvents.begin(), FChangeEvents.end(),
                               [&](const auto& Entry) { return Entry.first == Control; });
    if (hooked != FChangeEvents.end()) {
      edit->OnChange = hooked->second;
      FChangeEvents.erase(hooked);
    }
    if (Connect) {
      FChangeEvents.emplace_back(Control, edit->OnChange);
      // The capture copies the old handler before the assignment replaces it, so own is the
      // control's handler and not this closure.
      edit->OnChange = [this, Control, own = edit->OnChange] {
        if (own) own();
        ControlChange(Control);
      };
    }
  }
  if (auto* lookup = dynamic_cast<THldLookupTableEdit*>(Control))
    lookup->OnLookup = Connect ? [this](THldLookupTableEdit& Edit) { ControlLookup(Edit); }
                               : THldLookupTableEdit::TLookupEvent();
  if (auto* relation = dynamic_cast<THldDBRelationEdit*>(Control))
    relation->OnLookup = Connect ? [this](THldDBRelationEdit& Edit) { ControlLookupRelation(Edit); }
                                 : THldDBRelationEdit::TLookupEvent();
  // The editors of the grid's columns are controls in their own right and are hooked by the same
  // call, in the same direction.
  if (auto* grid = dynamic_cast<THldDataGrid*>(Control)) {
    THldDataGridColumns& columns = grid->DataGridColumns();
    for (int32_t i = 0; i < columns.Count(); ++i)
      if (TComponent* edit = columns.GetColumn(i)->EditControl()) HookControlEvents(edit, Connect);
  }
}

void THldDataWindow::HookControlClicks(TComponent* Control) {
  // Buttons go to MacroClick, reference labels and pictures to ReferenceClick, which first looks
  // at their action type. There is no disconnecting here, unlike in HookControlEvents.
  auto macro = [this, Control](TObject*) { MacroClick(Control); };
  auto reference = [this, Control](TObject*) { ReferenceClick(Control); };
  if (dynamic_cast<THldReferenceLabel*>(Control) != nullptr || dynamic_cast<THldImage*>(Control) != nullptr) {
    MaskControlOf(Control)->SetOnClick(reference);
  } else if (auto* button = dynamic_cast<THldButton*>(Control)) {
    button->SetOnClick(macro);
  } else if (auto* timer = dynamic_cast<THldTimer*>(Control)) {
    // The timer is taken from the sender and not from Control, so whoever calls OnTimer must pass
    // the timer itself; ControlTimer ignores anything else.
    timer->OnTimer = [this](TObject* Sender) { ControlTimer(dynamic_cast<TComponent*>(Sender)); };
  }
}

// ---------------------------------------------------------------------------
// Control events

void THldDataWindow::ControlEnter(TComponent* Control) {
  // A refused control that takes the focus back was never left.
  if (FRefocusing) return;
  // Selecting the text comes before the mode test, so it also happens while the user only browses.
  // Memos are left out, as typing over a full selection would replace their whole text.
  auto* edit = dynamic_cast<TEditBase*>(Control);
  if (edit != nullptr && dynamic_cast<THldMemo*>(Control) == nullptr && edit->LineEdit() != nullptr)
    edit->LineEdit()->selectAll();
  if (!FEditMode && !FAppendMode) return;
  // Links resolved while this control has the focus use its lookup form.
  auto* lookup = dynamic_cast<THldLookupTableEdit*>(Control);
  // Both names are also set for controls that are no lookup edits, to empty, so that the form of
  // the control left before does not linger.
  FLookupFormName = lookup != nullptr ? lookup->LookupFormName() : std::string();
  FLookupIndexName = lookup != nullptr ? lookup->LookupIndexName() : std::string();
  if (IHldMaskControl* control = MaskControlOf(Control))
    RunAction(control->GetOnEnterAction(), false, control->GetEasyObject());
}

// The order is fixed: entry checks, exit action, enabled states, formulas, and last the focus
// move. A refused value ends the sequence after the checks, so its exit action does not run and
// nothing is refreshed.
void THldDataWindow::ControlExit(TComponent* Control) {
  // The focus moves that ControlExit makes itself are no exits of the user.
  if (FExitRunning || FRefocusing || (!FEditMode && !FAppendMode)) return;
  FExitRunning = true;
  // Resets on every way out, including a refusal, an early return and an exception thrown by the
  // action. Clearing FTabTarget here makes a target set by an exit action good for this one exit
  // only.
  struct TReset {
    THldDataWindow& W;
    ~TReset() {
      W.FExitRunning = false;
      W.FTabTarget.Clear();
    }
  } reset{*this};
  auto* widget = dynamic_cast<QWidget*>(Control);
  if (!ControlCanLeave(Control)) {
    // The pending key is dropped, or a refused Enter would still move the focus on at a later
    // exit.
    FKeyKind = 0;
    if (widget != nullptr) {
      // While this flag is set ControlEnter and ControlExit return at once, so taking the focus
      // back neither runs the enter action again nor selects the text anew.
      FRefocusing = true;
      widget->setFocus();
      FRefocusing = false;
    }
    return;
  }
  if (IHldMaskControl* control = MaskControlOf(Control))
    RunAction(control->GetOnExitAction(), false, control->GetEasyObject());
  // Enable conditions and formulas may depend on the value just entered or on what the exit action
  // changed, so both are brought up to date after the action and before the focus looks for its
  // next control.
  ForEachControl([this](TComponent* C, bool& Continue) { UpdateEnabledState(C, Continue); });
  RefreshFormulas();
  // Kind 3 leaves the choice of the next control to FocusNextByEnter. FTabTarget is still set
  // during that call, because the reset object clears it only when this method returns.
  if (FKeyKind == 3) {
    FocusNextByEnter(Control);
    FKeyKind = 0;
    return;
  }
  // Without a target, or with a hidden one, the focus stays where the user's own move has put it.
  auto* target = dynamic_cast<QWidget*>(TabTargetControl(Control));
  if (target != nullptr && target->isVisible()) target->setFocus();
}

bool THldDataWindow::ControlCanLeave(TComponent* Control) {
  // An unchanged value passes untested, so a stored record that breaks a rule does not hold the
  // user in its control. For lookup edits the value list is tested first, and the constraint and
  // range only when the value is found.
  if (Control == nullptr || !ControlValueHasChanged(Control)) return true;
  if (dynamic_cast<THldLookupTableEdit*>(Control) != nullptr && !ValidateLookupControl(Control)) return false;
  return ValidateControl(Control);
}

bool THldDataWindow::ControlValueHasChanged(TComponent* Control) {
  // A control that matches none of the input types counts as unchanged and can therefore be left
  // without any check.
  bool modified = false;
  if (ModifiedAs<TEditBase>(Control, modified) || ModifiedAs<TButtonEditBase>(Control, modified) ||
      ModifiedAs<TComboBoxBase>(Control, modified) || ModifiedAs<TDateEditBase>(Control, modified) ||
      ModifiedAs<TCheckBoxBase>(Control, modified) || ModifiedAs<TRadioGroupBase>(Control, modified))
    return modified;
  return false;
}

void THldDataWindow::ControlChange(TComponent* Control) {
  // No edit or append mode is asked for here, unlike on entering and leaving. For editors the
  // control's own change handler has already run by now.
  if (IHldMaskControl* control = MaskControlOf(Control))
    RunAction(control->GetOnChangeAction(), false, control->GetEasyObject());
}

void THldDataWindow::ControlDblClick(TComponent* Control) {
  IHldMaskControl* control = MaskControlOf(Control);
  if (control == nullptr) return;
  auto* image = dynamic_cast<THldImage*>(Control);
  // Full screen is only the fallback for a picture; as soon as it has an action for the double
  // click, that runs instead, as for every other control.
  if (image != nullptr && control->GetOnDblClickAction().empty()) {
    image->ShowFullscreen();
    return;
  }
  RunAction(control->GetOnDblClickAction(), false, control->GetEasyObject());
}

void THldDataWindow::ControlTimer(TComponent* Timer) {
  auto* timer = dynamic_cast<THldTimer*>(Timer);
  if (timer == nullptr) return;
  // A program held by the debugger must not be entered again by a tick.
  TKdbEasyScripting* scripting = FFormModule->Scripting();
  // A tick that falls into a debugger pause is dropped and not made up for later. Without a
  // scripting object there is no debugger to ask, and the action runs.
  if (scripting != nullptr && scripting->DebugState() != TEasyDebugState::edsNone) return;
  RunAction(timer->OnTimerAction(), false, timer->GetEasyObject());
}

void THldDataWindow::MacroClick(TComponent* Button) {
  // Posting lets the click handler return before the action starts, so the action does not run
  // inside the event of a button it may remove.
  PostMessage(this, WM_RUNMACRO, reinterpret_cast<intptr_t>(Button), 0);
}

void THldDataWindow::ReferenceClick(TComponent* Control) {
  const std::optional<THldActionType> type = ClickActionType(Control);
  if (!type) return;
  // Procedures take the same posted way as buttons. The other types are evaluated right here,
  // within the click, and give the text to open.
  if (*type == THldActionType::atMacro) {
    PostMessage(this, WM_RUNMACRO, reinterpret_cast<intptr_t>(Control), 0);
    return;
  }
  IHldMaskControl* control = MaskControlOf(Control);
  const std::string name = control->GetHldName();
  std::string text;
  try {
    SyncModuleTables();
    const TVariant value = Evaluate(control->GetOnClickAction());
    text = value.IsNull() ? std::string() : VarToStr(value);
  } catch (const EKestrelDBExpressionError& e) {
    ShowExpressionError(e, name, "Referenz");
  } catch (const EDatabaseError& e) {
    ShowActionError(e, name, "Referenz");
  }
  // Covers three cases at once: a null result, an empty result and an evaluation that failed and
  // has already been shown.
  if (text.empty()) return;
  if (ReferenceOpener)
    ReferenceOpener(text);
  else
    QDesktopServices::openUrl(QUrl::fromUserInput(AnsiToQString(text)));
}

void THldDataWindow::Dispatch(TMessage& Message) {
  if (Message.Msg != WM_RUNMACRO) {
    THldStandardForm::Dispatch(Message);
    return;
  }
  // The control is only compared until it is known to be one of ours: it
  // may have gone since the message was posted.
  auto* control = reinterpret_cast<TComponent*>(Message.WParam);
  auto known = std::find(FFormControls.begin(), FFormControls.end(), control);
  if (known != FFormControls.end()) WMRunMacro(control, Message.LParam != 0);
}

void THldDataWindow::WMRunMacro(TComponent* Control, bool Debug) {
  // The message is accepted for buttons, reference labels and pictures. The mask control is used
  // below without a null test, so a kind added to this condition must be one.
  if (dynamic_cast<THldButton*>(Control) == nullptr && !ClickActionType(Control)) return;
  IHldMaskControl* control = MaskControlOf(Control);
  RunAction(control->GetOnClickAction(), Debug, control->GetEasyObject());
}

// ---------------------------------------------------------------------------
// Expressions and conditions

TVariant THldDataWindow::Evaluate(const std::string& Expression) {
  // An empty expression gives an empty text, not null, and does not reach the module. Errors go up
  // to the caller. SyncModuleTables is also the caller's part: each method that starts an
  // evaluation calls it beforehand.
  if (Expression.empty()) return TVariant(std::string());
  TVariant value;
  FFormModule->Evaluate(EvaluationContext(), Wide(Expression), value);
  return value;
}

bool THldDataWindow::TestCondition(const std::string& Condition, const std::string& ElementName,
                                   const std::string& PropertyName) {
  // No condition means fulfilled. Expression errors go to the dialog with the expression in it,
  // runtime errors to a plain box, and both then fall through to the true at the end; other
  // exceptions pass on to the caller.
  if (Condition.empty()) return true;
  try {
    SyncModuleTables();
    return FFormModule->EvaluateCondition(EvaluationContext(), Wide(Condition));
  } catch (const EKestrelDBExpressionError& e) {
    ShowExpressionError(e, ElementName, PropertyName);
  } catch (const EEasyRuntime& e) {
    MessageBox(e.Message() + u"\r\nElement: " + Wide(ElementName) + u"\r\n" + Wide(PropertyName), u"Fehler",
               MB_OK | MB_ICONERROR);
  }
  return true;
}

bool THldDataWindow::CheckValidityCondition(const std::string& Condition) {
  return CheckFormulaText(true, Condition, "Formular", Utf8ToAnsi("Gültigkeitsbedingung"));
}

bool THldDataWindow::CheckActionText(const std::string& Text, const std::string& ElementName,
                                     const std::string& PropertyName) {
  return CheckFormulaText(false, Text, ElementName, PropertyName);
}

bool THldDataWindow::CheckFormulaText(bool IsCondition, const std::string& Text, const std::string& ElementName,
                                      const std::string& PropertyName) {
  // The counterpart of TestCondition for texts not yet stored: here an error yields false, so that
  // the caller can refuse the text, and the check hands back no value.
  if (Text.empty()) return true;
  try {
    SyncModuleTables();
    if (IsCondition)
      FFormModule->CheckCondition(EvaluationContext(), Wide(Text));
    else
      FFormModule->CheckExpression(EvaluationContext(), Wide(Text));
    return true;
  } catch (const EKestrelDBExpressionError& e) {
    ShowExpressionError(e, ElementName, PropertyName);
  } catch (const EKestrelDBError& e) {
    MessageBox(e.Message() + u".", u"Fehler", MB_OK | MB_ICONERROR);
  }
  return false;
}

void THldDataWindow::ShowExpressionError(const EKestrelDBExpressionError& Error, const std::string& ElementName,
                                         const std::string& PropertyName) {
  THldKestrelExpressionErrorDialog& dialog = KestrelExpressionErrorDialog();
  dialog.SetTitle(Utf8ToAnsi("Fehler im Audruck"));
  dialog.SetErrorNumber(Error.ErrorCode);
  dialog.ElementEdit->setText(AnsiToQString(ElementName + "." + PropertyName));
  dialog.SetReason(WideToAnsi(ReasonText(Error) + u"."));
  dialog.SetExpressionText(WideToAnsi(Error.Expression));
  // The length of this text is also the caret position set below: if "$Auftrag.Nr +" fails at its
  // very end, the caret goes to 13, behind the plus sign.
  dialog.SetBehindText(WideToAnsi(Error.TextBeforeError));
  // The caret stands where the expression stopped making sense.
  if (Error.Expression.starts_with(Error.TextBeforeError))
    dialog.ErrorLineEdit->setCursorPosition(static_cast<int>(Error.TextBeforeError.size()));
  dialog.Execute();
}

// ---------------------------------------------------------------------------
// Entry checks

bool THldDataWindow::ValidateControl(TComponent* Control) {
  IHldMaskControl* control = MaskControlOf(Control);
  if (control == nullptr) return true;
  // The range and conditions such as "$Auftrag.Betrag >= 0" read the field and not the editor, so
  // the typed text has to reach the record before anything is tested.
  control->UpdateRecord();
  const std::string name = control->GetHldName();
  const std::string constraint = control->GetConstraint();
  std::u16string message;
  if (TestCondition(constraint, name, Utf8ToAnsi("Gültigkeitsbedingung"))) {
    const std::string field = control->GetQualifiedFieldName();
    // A bound control gives "$Auftrag.Betrag", for example; one without a field, named Summe,
    // gives "StrToReal(Summe.Text)" and is thus compared as a number.
    const std::string value = field.empty() ? "StrToReal(" + name + ".Text)" : "$" + field;
    const std::string minimum = control->GetMinValue();
    const std::string maximum = control->GetMaxValue();
    if (CheckRange(value, minimum, name, maximum)) {
      // Only an accepted value clears the mark. A refused one stays marked as changed, so the next
      // attempt to leave tests it again even if nothing more was typed.
      ResetModified(Control);
      return true;
    }
    // The wording follows from which limits are set, not from which one failed: with 0 and 100
    // both -1 and 150 get the "zwischen" text. The last branch can count on a maximum, since
    // CheckRange does not fail when both limits are empty.
    if (!minimum.empty() && !maximum.empty())
      message = German("Eintrag muss zwischen \"") + Wide(minimum) + u"\" und \"" + Wide(maximum) + u"\" liegen.";
    else if (!minimum.empty())
      message = German("Eintrag darf nicht kleiner sein als \"") + Wide(minimum) + u"\".";
    else
      message = German("Eintrag darf nicht größer sein als \"") + Wide(maximum) + u"\".";
  } else {
    const std::string own = control->GetErrorMessage();
    message = !own.empty() ? Wide(own) : German("Eintrag muss die Bedingung \"") + Wide(constraint) + u"\" erfüllen";
  }
  MessageBox(message, u"Information", MB_OK | MB_ICONINFORMATION);
  return false;
}

bool THldDataWindow::CheckRange(const std::string& ValueExpression, const std::string& MinValue,
                                const std::string& ElementName, const std::string& MaxValue) {
  // Both limits are inclusive and are pasted into the expression as text: minimum 0 becomes
  // "$Auftrag.Betrag >= 0", which 0 itself fulfils. A limit may therefore be an expression too;
  // one that cannot be evaluated is shown and does not restrict the entry.
  const std::string range = Utf8ToAnsi("Gültigkeitsbereich");
  if (!MinValue.empty() && !TestCondition(ValueExpression + " >= " + MinValue, ElementName, range)) return false;
  if (!MaxValue.empty() && !TestCondition(ValueExpression + " <= " + MaxValue, ElementName, range)) return false;
  return true;
}

bool THldDataWindow::ValidateLookupControl(TComponent* Control) {
  auto* edit = dynamic_cast<THldLookupTableEdit*>(Control);
  // Only an exclusive value list restricts the entry. Without the hook, or when it supplies no
  // table, there is nothing to search and the value passes.
  if (edit == nullptr || edit->ValueListMode() != THldLookupTableEdit::THldValueListMode::vlmExclusive) return true;
  if (!FHooks.OnOpenTable) return true;
  std::unique_ptr<KdbDataSet::TKdbTable> table = FHooks.OnOpenTable(*this, edit->GetLookupTable());
  if (table == nullptr) return true;
  // Stays true when opening or searching throws, so a wrongly set up lookup is reported but does
  // not lock the user in.
  bool found = true;
  try {
    table->Open();
    // The control lists its columns with commas, Locate expects semicolons: "Ort,Plz" becomes
    // "Ort;Plz".
    std::string columns = edit->LookupColumns();
    std::replace(columns.begin(), columns.end(), ',', ';');
    std::vector<TVariant> values;
    const std::string text = edit->Text();
    // Splits the text at its commas, one value per lookup column in the same order. An empty text
    // still gives one empty value, so values.front() below has something to return.
    for (size_t start = 0;;) {
      const size_t comma = text.find(',', start);
      values.emplace_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    const TVariant keys = values.size() == 1 ? values.front() : VarArrayOf(std::move(values));
    found = table->Locate(columns, keys, 0);
  } catch (const Exception& e) {
    MessageBox(German("Beim Verlassen des Feldes ") + Wide(edit->GetHldName()) +
                   German(" ist ein Fehler aufgetreten. Bitte überprüfen Sie die Eigenschaften des LookupTable "
                          "Elements.\r\n") +
                   e.Message(),
               u"Fehler", MB_OK | MB_ICONWARNING);
  }
  table.reset();
  // The lookup that lets the user choose a value comes with the linked
  // records; until then the value is refused.
  return found;
}

// ---------------------------------------------------------------------------
// Enabled states and presets

void THldDataWindow::UpdateEnabledState(TComponent* Control, bool&) {
  IHldMaskControl* control = MaskControlOf(Control);
  if (control == nullptr) return;
  // The first rule present decides and later ones are not read: a new-only control is enabled
  // while appending even if its condition is "1 = 2". A condition that cannot be evaluated leaves
  // the control enabled, as TestCondition then returns true.
  bool enabled = true;
  if (!control->GetAutoEntry().empty())
    enabled = false;
  else if (control->GetEnableNewOnly())
    enabled = FAppendMode;
  else if (!control->GetEnableCondition().empty())
    enabled = TestCondition(control->GetEnableCondition(), control->GetHldName(), "Aktivierungsbedingung");
  control->SetHldEnabled(enabled);
}

void THldDataWindow::ApplyPresets(TDataSet* DataSet) {
  // Once for all controls, because neither ApplyPreset nor Evaluate does it.
  SyncModuleTables();
  ForEachControl([this, DataSet](TComponent* Control, bool&) { ApplyPreset(Control, DataSet); });
}

void THldDataWindow::ApplyPreset(TComponent* Control, TDataSet* DataSet) {
  IHldMaskControl* control = MaskControlOf(Control);
  if (control == nullptr || DataSet == nullptr) return;
  const std::string preset = control->GetPreset();
  // A control without a preset, or whose field the data set does not have, is skipped silently.
  TField* field = preset.empty() ? nullptr : DataSet->FindField(control->GetDataField());
  if (field == nullptr) return;
  const std::string name = control->GetHldName();
  try {
    const TVariant value = Evaluate(preset);
    try {
      // The evaluated value is tried first. Only a refusal by an enumeration field leads to the
      // second attempt; for other types the error is thrown on to the outer handlers, which report
      // it.
      field->SetValue(value);
    } catch (const EDatabaseError&) {
      if (GetFieldDataType(DataSet, field->FieldName()) != KdbDataSet::dtEnum) throw;
      // An enumeration takes a number as the position of its value name.
      std::string text = preset;
      int64_t n = 0;
      // Works on the preset's own text, not on its value. "2" becomes the second name,
      // "Bestellung"; a number without a name, such as "9", and any other text are tried as they
      // stand.
      if (IsIntegerText(preset, n)) {
        const std::string valueName = EnumValueName(EnumValuesOf(DataSet, field->FieldName()), n);
        if (!valueName.empty()) text = valueName;
      }
      try {
        field->SetAsString(text);
      } catch (const EDatabaseError&) {
        field->SetValue(value);  // reports the first error
      }
    }
  } catch (const EKestrelDBExpressionError& e) {
    ShowExpressionError(e, name, "Vorgabe");
  } catch (const EDatabaseError& e) {
    ShowActionError(e, name, "Vorgabe");
  }
}

void THldDataWindow::DataSourceStateChange(TObject* Sender) {
  // Presets belong to new records, so only the change to dsInsert counts, and not while the form
  // is being designed.
  auto* source = dynamic_cast<TDataSource*>(Sender);
  if (source != nullptr && source->State() == TDataSetState::dsInsert && !InDesignState())
    ApplyPresets(source->DataSet());
}

// ---------------------------------------------------------------------------
// Formulas

namespace {

// The text a formula label shows for its formula, or the error's text: a
// label shows an expression error's reason, a calculated field its message.
template <typename TEvaluate>
std::string FormulaText(THldFormulaLabel& Label, TEvaluate EvaluateFormula, bool ForLabel) {
  // Errors become the label's text instead of leaving the function, so one broken formula does not
  // keep the others from being shown. Runtime messages are taken as they are, while the full
  // message of an expression error and other exceptions get a full stop.
  try {
    std::string text;
    Label.FormatValue(EvaluateFormula(Label.GetFormula()), text);
    return text;
  } catch (const EKestrelDBExpressionError& e) {
    return WideToAnsi(ForLabel ? ReasonText(e) : e.Message() + u".");
  } catch (const EEasyRuntime& e) {
    return WideToAnsi(e.Message());
  } catch (const Exception& e) {
    return WideToAnsi(e.Message() + u".");
  }
}

}  // namespace

void THldDataWindow::UpdateFormulaLabel(TComponent* Label) {
  auto* label = dynamic_cast<THldFormulaLabel*>(Label);
  if (label == nullptr) return;
  // Does not sync the module's tables itself; RefreshFormulas does that once before it walks the
  // labels.
  label->SetCaption(FormulaText(*label, [this](const std::string& F) { return Evaluate(F); }, true));
}

void THldDataWindow::RefreshFormulas() {
  if (InDesignState()) return;
  SyncModuleTables();
  // The hook comes after the window's own sync and before the first label, so the formulas already
  // see what it sets up in the module.
  if (FHooks.OnSyncTables) FHooks.OnSyncTables(*this, FFormModule);
  for (TComponent* label : FFormulaLabels) UpdateFormulaLabel(label);
}

void THldDataWindow::DataSetCalcFields(TDataSet* DataSet) {
  if (DataSet == nullptr) return;
  // The tables are synced at most once per call, and only when a calculated field with a formula
  // turns up; other data sets do not pay for it.
  bool synced = false;
  for (int32_t i = 0; i < DataSet->FieldCount(); ++i) {
    TField* field = DataSet->Fields()[i];
    if (!field->Calculated()) continue;
    THldFormulaLabel* label = FormulaLabelOfField(field);
    // A calculated field without a label or formula behind it keeps its content.
    if (label == nullptr || label->GetFormula().empty()) continue;
    if (!synced) {
      SyncModuleTables();
      synced = true;
    }
    field->SetAsString(FormulaText(*label, [this](const std::string& F) { return Evaluate(F); }, false));
  }
}
