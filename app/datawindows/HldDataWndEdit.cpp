// The data window: edit and append mode, copying and undoing records, the
// way Enter and a tab target move the focus, and the handlers of the
// primary table's dataset events.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>

#include "access/KdbDataSetErrors.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataLinks.h"
#include "platform/data/Fields.h"
#include "platform/ui/Actions.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"

namespace {

// Switches the window between browsing, editing and appending and ties the primary table's scrolls
// and posts to the form's enter, leave and validity rules. Mode changes run through ChangeMode,
// which reports a refused post as false. FRecordLeft, set by LeaveRecord and cleared when a record
// is entered or appended, keeps a scroll and the post it causes from running the leave action
// twice. A key press travels through eventFilter to ControlKeyDown, and Enter goes on to
// FocusNextByEnter, which may also step to the next record or append one.
void ShowDatabaseError(const Exception& E) {
  MessageBox(E.Message() + u".", u"Fehler", MB_OK | MB_ICONERROR);
}

}  // namespace

// ---------------------------------------------------------------------------
// Modes

void THldDataWindow::PostOtherSources() {
  // Settles pending changes in the other sources. An exception from one of them ends the loop and
  // reaches ChangeMode, so the mode switch fails as a whole.
  for (auto& source : FOtherSources)
    if (source->DataSet() != nullptr) source->DataSet()->CheckBrowseMode();
}

// Brings the controls in line with FEditMode and FAppendMode, so both flags must have their new
// values before the call. FDataSource is not covered here; SetEditMode and UndoRecord set its
// AutoEdit themselves.
void THldDataWindow::ModesChanged() {
  for (auto& source : FOtherSources) source->SetAutoEdit(FEditMode || FAppendMode);
  ForEachControl([this](TComponent* Control, bool& Continue) { UpdateGridModes(Control, Continue); });
  ForEachControl([this](TComponent* Control, bool& Continue) { UpdateEnabledState(Control, Continue); });
  RefreshFormulas();
}

// Ending a mode leaves the focus where it is, so the focused control's exit action is started here
// by hand.
void THldDataWindow::RunCurrentExitAction() {
  if (IHldMaskControl* current = CurrentMaskControl())
    RunAction(current->GetOnExitAction(), false, current->GetEasyObject());
}

// Runs Change and then refreshes the controls, or returns false when a check or the database
// refuses. Nothing is rolled back: what Change assigned before the exception stays, which is why
// callers post first and set their mode flag afterwards. Exceptions of other kinds pass through to
// the caller.
template <typename TChange>
bool THldDataWindow::ChangeMode(TChange Change) {
  try {
    Change();
    ModesChanged();
    return true;
  } catch (const EAbort&) {
    // A check refused the post and said why.
  } catch (const EDatabaseError& e) {
    ShowDatabaseError(e);
  }
  return false;
}

bool THldDataWindow::SetEditMode(bool On) {
  if (On == FEditMode) return true;
  const bool result = ChangeMode([&] {
    if (!On) {
      // Leaving comes before the post: it sets FRecordLeft, so DataSetBeforePost does not run the
      // leave action again.
      LeaveRecord();
      // A record being inserted belongs to append mode and is not posted here.
      if (FPrimaryTable != nullptr && FPrimaryTable->State() != TDataSetState::dsInsert)
        FPrimaryTable->CheckBrowseMode();
      PostOtherSources();
    }
    // Reached once the posts have gone through; a refused one keeps edit mode on. EnterRecord
    // tests this flag, so it must be set first.
    FEditMode = On;
    if (On)
      EnterRecord();
    else
      RunCurrentExitAction();
  });
  // Runs after a failure as well, so that the source and the checked action show the mode really
  // in force.
  FDataSource->SetAutoEdit(FEditMode);
  if (TAction* action = ActionByName("ActEditEditRecords")) action->SetChecked(FEditMode);
  return result;
}

bool THldDataWindow::SetAppendMode(bool On) {
  if (FPrimaryTable == nullptr) return false;
  const bool result = ChangeMode([&] {
    if (On) {
      // Remembered before the append so that UndoRecord can return to this record.
      FRecordNoBeforeAppend = FPrimaryTable->GetRecordNumber();
      FPrimaryTable->Append();
      // Append may scroll and so mark the old record as left; the new one has still to be left.
      FRecordLeft = false;
      std::vector<TComponent*> stops = GetTabStopControls(FPage);
      if (!stops.empty())
        if (auto* widget = dynamic_cast<QWidget*>(stops.front())) widget->setFocus();
      FAppendMode = true;
    } else {
      // Counted before the post to tell whether a record was added. If 7 becomes 8, the exit
      // action runs; if it stays 7, it does not.
      const int32_t count = FPrimaryTable->RecordCount();
      FPrimaryTable->CheckBrowseMode();
      PostOtherSources();
      if (FPrimaryTable->RecordCount() == 0) FPrimaryTable->First();
      FAppendMode = false;
      if (FPrimaryTable->RecordCount() > count) RunCurrentExitAction();
    }
  });
  if (TAction* action = ActionByName("ActEditAppendRecords")) action->SetChecked(FAppendMode);
  UpdateStatusBar();
  return result;
}

// Copies the current record into a new one and turns append mode on. Pending changes are posted
// first, and a refused post means that no copy is made and the mode stays as it was.
void THldDataWindow::CloneRecord() {
  if (FPrimaryTable == nullptr) return;
  ChangeMode([&] {
    FPrimaryTable->CheckBrowseMode();
    FRecordNoBeforeAppend = FPrimaryTable->GetRecordNumber();
    FPrimaryTable->AppendCopy();
    FRecordLeft = false;
    FAppendMode = true;
  });
  if (TAction* action = ActionByName("ActEditAppendRecords")) action->SetChecked(FAppendMode);
}

// Takes back the changes to the current record and returns to where the user stood. Outside both
// modes it does nothing. The state is read before any Cancel because Cancel changes it, and both
// the way back and the error handling depend on it.
void THldDataWindow::UndoRecord(bool Ask) {
  if (FPrimaryTable == nullptr || (!FEditMode && !FAppendMode)) return;
  if (Ask && MessageBox(u"Wollen Sie die Änderungen am aktuellen Datensatz zurücknehmen?", u"Bestätigen",
                        MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  KdbDataSet::TKdbTable& table = *FPrimaryTable;
  const TDataSetState state = table.State();
  try {
    int32_t target = 0;
    if (state == TDataSetState::dsInsert) {
      // Marks the record as left before the cancel, so that a scroll during it does not make
      // DataSetBeforeScroll leave and post the record being thrown away.
      FRecordLeft = true;
      table.Cancel();
      // 0 means that no earlier record is known, and the table is then not repositioned.
      target = std::max(FRecordNoBeforeAppend, 0);
    } else if (state == TDataSetState::dsEdit) {
      target = table.GetRecordNumber();
      table.Cancel();
      SetEditMode(true);
    }
    for (auto& other : FOtherTables) other->Cancel();
    if (target > 0) {
      // The table may have become shorter meanwhile: with target 12 and 10 records, it goes to
      // record 10.
      table.SetRecordNumber(std::min(target, table.RecordCount()));
      table.Resync(0);
    }
    if (table.RecordCount() == 0) table.First();
  } catch (const std::exception&) {
    // If the undo fails, the mode belonging to the state is switched off directly. Going through
    // SetEditMode or SetAppendMode would try to post the very record the user wanted to undo.
    if (state == TDataSetState::dsInsert) {
      FAppendMode = false;
      if (TAction* action = ActionByName("ActEditAppendRecords")) action->SetChecked(false);
    } else if (state == TDataSetState::dsEdit) {
      FEditMode = false;
      FDataSource->SetAutoEdit(false);
      if (TAction* action = ActionByName("ActEditEditRecords")) action->SetChecked(false);
    }
    ModesChanged();
  }
  UpdateStatusBar();
}

// Covers existing records in edit mode; new records get the same enter action from
// DataSetNewRecord.
void THldDataWindow::EnterRecord() {
  if (!FEditMode) return;
  FRecordLeft = false;
  RunAction(FFormModel->OnEnter, false, FFormContext ? FEasyObject : 0);
}

void THldDataWindow::LeaveRecord() {
  if (InDesignState()) return;
  // Set before the action runs, so that a scroll or post started by the action does not leave the
  // record a second time.
  FRecordLeft = true;
  RunAction(FFormModel->OnLeave, false, FFormContext ? FEasyObject : 0);
}

// Relies on FRecordModified, which DataSetBeforePost noted while the changes were still pending.
void THldDataWindow::RunAfterExitAction() {
  if (InDesignState() || !FRecordModified) return;
  RunAction(FFormModel->OnAfterLeave, false, FFormContext ? FEasyObject : 0);
}

// ---------------------------------------------------------------------------
// The record actions

void THldDataWindow::ConnectEditActions() {
  // Handler is captured by value because the action keeps it long after this method has returned.
  auto handle = [this](const char* Name, std::function<void()> Handler) {
    if (TAction* action = ActionByName(Name))
      action->OnExecute = [this, Handler](TObject*) {
        if (FPrimaryTable == nullptr || InDesignState()) return;
        Handler();
        UpdateStatusBar();
      };
  };
  handle("ActEditEditRecords", [this] { SetEditMode(!FEditMode); });
  handle("ActEditAppendRecords", [this] { SetAppendMode(!FAppendMode); });
  handle("ActEditCloneRecord", [this] { CloneRecord(); });
  handle("ActEditUndoRecord", [this] { UndoRecord(true); });
  handle("ActEditGetCachedValue", [this] { PutCachedValue(); });

  // The clipboard commands work on the focused line editor.
  auto onEditor = [this](const char* Name, bool Changes, std::function<void(QLineEdit&)> Command) {
    TAction* action = ActionByName(Name);
    if (action == nullptr) return;
    action->OnExecute = [this, Changes, Command](TObject*) {
      QLineEdit* editor = FocusedLineEdit();
      // Commands that change text need edit or append mode; copying works while browsing too.
      if (editor != nullptr && (!Changes || FEditMode || FAppendMode)) Command(*editor);
    };
  };
  onEditor("ActEditCopy", false, [](QLineEdit& E) { E.copy(); });
  onEditor("ActEditCut", true, [](QLineEdit& E) { E.cut(); });
  onEditor("ActEditDelete", true, [](QLineEdit& E) { E.del(); });
  onEditor("ActEditPaste", true, [](QLineEdit& E) { E.paste(); });
  onEditor("ActEditUndo", true, [](QLineEdit& E) { E.undo(); });

  // An action is enabled when its own condition holds and the current mode does not lock it.
  auto update = [this](const char* Name, std::function<bool()> Enabled) {
    if (TAction* action = ActionByName(Name))
      action->OnUpdate = [this, action, Enabled](TObject*) { action->SetEnabled(Enabled() && !LockedByMode(action)); };
  };
  auto hasRecords = [this] { return FPrimaryTable != nullptr && FPrimaryTable->Active() && !FPrimaryTable->IsEmpty(); };
  auto selection = [this] {
    QLineEdit* editor = FocusedLineEdit();
    return editor != nullptr && editor->hasSelectedText();
  };
  update("ActEditEditRecords", [this, hasRecords] { return (FRights & hrEdit) != 0 && hasRecords(); });
  update("ActEditDeleteRecord", [this, hasRecords] { return (FRights & hrDelete) != 0 && hasRecords(); });
  // Depends on the marks and not on the current record, unlike the delete action above.
  update("ActEditDeleteMarkedRecords", [this] {
    return (FRights & hrDelete) != 0 && FPrimaryTable != nullptr && FPrimaryTable->Active() &&
           KdbGetMarkCount(FPrimaryTable->Cursor()) > 0;
  });
  update("ActEditCopy", selection);
  update("ActEditCut", [this, selection] { return selection() && (FEditMode || FAppendMode); });
  update("ActEditDelete", [this, selection] { return selection() && (FEditMode || FAppendMode); });
  update("ActEditPaste", [this] { return FocusedLineEdit() != nullptr && (FEditMode || FAppendMode); });
}

QLineEdit* THldDataWindow::FocusedLineEdit() const {
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  // The focus may be in another window of the program, whose editor must not receive this window's
  // commands.
  return editor != nullptr && isAncestorOf(editor) ? editor : nullptr;
}

// Fills the focused control's field with the value it had in the record posted last, as kept by
// DataSetAfterPost. Expects a primary table, which the action's handler has checked before the
// call.
void THldDataWindow::PutCachedValue() {
  if (!FEditMode && !FAppendMode) return;
  IHldMaskControl* current = CurrentMaskControl();
  if (current == nullptr) return;
  try {
    TField* field = FPrimaryTable->FindField(current->GetDataField());
    if (field == nullptr || field->IsBlob() || field->DataType() == ftAutoInc) return;
    int32_t index = 0;
    while (index < FPrimaryTable->FieldCount() && FPrimaryTable->Fields()[index] != field) ++index;
    // The cache is empty until the first post, so even index 0 ends here. A field that was not
    // found has index FieldCount and is turned away as well.
    if (index < 0 || index >= static_cast<int32_t>(FValueCache.size())) return;
    // In edit mode the table may still be browsing, and a field takes a value once the record is
    // being edited.
    if (FEditMode && FPrimaryTable->State() != TDataSetState::dsEdit &&
        FPrimaryTable->State() != TDataSetState::dsInsert)
      FPrimaryTable->Edit();
    field->SetValue(FValueCache[static_cast<size_t>(index)]);
  } catch (const std::exception&) {
    // Nothing to take over; the field keeps its value.
  }
}

// ---------------------------------------------------------------------------
// Keys

bool THldDataWindow::eventFilter(QObject* Watched, QEvent* Event) {
  // Key preview: the window sees the keys of its controls first.
  if (Event->type() == QEvent::KeyPress && !InDesignState()) {
    auto* widget = qobject_cast<QWidget*>(Watched);
    // Qt passes an ignored key on to the parent widgets. Handling it just for the focus widget
    // keeps one key press from acting several times.
    if (widget != nullptr && widget == QApplication::focusWidget() && isAncestorOf(widget)) {
      bool consumed = false;
      Guarded([&] { consumed = ControlKeyDown(static_cast<QKeyEvent*>(Event)); });
      if (consumed) return true;
    }
  }
  return THldStandardForm::eventFilter(Watched, Event);
}

// Returns true when the key is used up and must not reach the control. Enter moves on between
// controls, Ctrl+Home and Ctrl+End go to the first and last record, and other keys pass through.
bool THldDataWindow::ControlKeyDown(QKeyEvent* Event) {
  const bool ctrl = (Event->modifiers() & Qt::ControlModifier) != 0;
  const int key = Event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !ctrl) {
    // 3 stands for Enter, which TabTargetControl treats as a forward move; 2 is the backward one.
    FKeyKind = 3;
    IHldMaskControl* current = CurrentMaskControl();
    if (current == nullptr) return true;
    // The value goes into its field before the record may be posted.
    current->UpdateRecord();
    if (FEditMode || FAppendMode) {
      // Leaving the control checks it; its exit handler then moves on.
      QApplication::focusWidget()->clearFocus();
    } else {
      FocusNextByEnter(dynamic_cast<TComponent*>(current));
      // TabTargetControl resets the kind just when a tab target is set, so it is cleared here for
      // the other case.
      FKeyKind = 0;
    }
    return true;
  }
  if (ctrl && (key == Qt::Key_End || key == Qt::Key_Home) && FPrimaryTable != nullptr) {
    // The keys of "&Ende der Tabelle" and "&Anfang der Tabelle", which a
    // modal mode may have disabled.
    if (CommandEnabled(key == Qt::Key_End ? "ActSearchLast" : "ActSearchFirst")) {
      GotoRecord(key == Qt::Key_End ? -4 : -1);
      UpdateStatusBar();
    }
    // Used up even when the command is disabled; otherwise the control would act on the key.
    return true;
  }
  // Tab and Backtab keep the kind for the focus change they bring about; another key makes it
  // stale.
  if (key != Qt::Key_Tab && key != Qt::Key_Backtab) FKeyKind = 0;
  return false;
}

bool THldDataWindow::CommandEnabled(const char* Name) const {
  TAction* action = ActionByName(Name);
  // A window without such an action does not forbid the command.
  return action == nullptr || action->Enabled();
}

// ---------------------------------------------------------------------------
// Focus

IHldMaskControl* THldDataWindow::CurrentMaskControl() {
  QWidget* widget = QApplication::focusWidget();
  if (widget == nullptr || !isAncestorOf(widget)) return nullptr;
  // The focus may be in an inner editor of a control, so the search climbs through the parents and
  // stops before the window itself.
  for (; widget != nullptr && widget != this; widget = widget->parentWidget())
    if (auto* control = dynamic_cast<IHldMaskControl*>(widget)) return control;
  return nullptr;
}

namespace {

// The tab sheet Control stands on, or null.
THldTabSheet* SheetOf(TComponent* Control) {
  // The search starts at the parent, so a sheet passed in gives the sheet around it and not
  // itself.
  auto* widget = dynamic_cast<QWidget*>(Control);
  for (QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr; parent != nullptr;
       parent = parent->parentWidget())
    if (auto* sheet = dynamic_cast<THldTabSheet*>(parent)) return sheet;
  return nullptr;
}

bool OnUsableSheet(TComponent* Control) {
  THldTabSheet* sheet = SheetOf(Control);
  // A control that stands on no sheet is not held back by one.
  return sheet == nullptr || sheet->GetHldEnabled();
}

bool ControlEnabled(TComponent* Control) {
  auto* control = dynamic_cast<IHldMaskControl*>(Control);
  // Components that are not mask controls count as disabled, so Enter passes over them.
  return control != nullptr && control->GetHldEnabled();
}

}  // namespace

// Turns the tab target into a control, or null if there is none. Target numbers count from 1. With
// PageForward 2 and Forward 3, Enter shows page 2 and returns its third tab stop, stops[2]. The
// key kind is used up by the call, so a second call gives null until another key sets it.
TComponent* THldDataWindow::TabTargetControl(TComponent* Control) {
  if (FKeyKind == 0 || !FTabTarget.IsSet()) return nullptr;
  const uint8_t kind = FKeyKind;
  FKeyKind = 0;
  QWidget* container = FPage;
  auto* widget = dynamic_cast<QWidget*>(Control);
  for (QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr; parent != nullptr;
       parent = parent->parentWidget()) {
    if (auto* pages = dynamic_cast<THldPageControl*>(parent)) {
      const int32_t page = kind == 2 ? FTabTarget.PageBackward : FTabTarget.PageForward;
      // The page is turned before currentWidget is read, so the stops are counted on the page now
      // showing.
      if (page > 0 && page <= pages->count()) ShowPage(page, pages);
      container = pages->currentWidget();
      break;
    }
    if (parent == FPage) break;
  }
  std::vector<TComponent*> stops = GetTabStopControls(container);
  const int32_t n = kind == 2 ? FTabTarget.Backward : FTabTarget.Forward;
  // A number of 0 or beyond the stops yields no target.
  if (n >= 1 && n <= static_cast<int32_t>(stops.size())) return stops[static_cast<size_t>(n - 1)];
  return nullptr;
}

// Moves the focus from Control to the tab target or else to the next usable control, wrapping
// round at the end. When no usable control follows Control, the window also goes on to another
// record: a new one in append mode, the next one in edit mode.
void THldDataWindow::FocusNextByEnter(TComponent* Control) {
  auto at = std::find(FFormControls.begin(), FFormControls.end(), Control);
  if (at == FFormControls.end()) return;
  bool last = true;
  for (auto it = at + 1; it != FFormControls.end(); ++it)
    if (IsTabStopControl(*it) && ControlEnabled(*it) && OnUsableSheet(*it)) {
      last = false;
      break;
    }
  TComponent* target = TabTargetControl(Control);
  // Cleared after TabTargetControl has read it, so that a target serves for one move.
  FTabTarget.Clear();
  size_t start = 0;
  if (target != nullptr) {
    auto found = std::find(FFormControls.begin(), FFormControls.end(), target);
    start = found != FFormControls.end() ? static_cast<size_t>(found - FFormControls.begin()) : 0;
  } else {
    // Wraps round: after index 4 of 5 controls the search starts at 0.
    start = static_cast<size_t>(at - FFormControls.begin() + 1) % FFormControls.size();
  }
  TComponent* next = nullptr;
  if (target != nullptr && std::find(FFormControls.begin(), FFormControls.end(), target) == FFormControls.end()) {
    next = target;  // a control inside a grid or a sheet of the tab order
  } else {
    // Tries each control once, beginning with start itself. If the tab target cannot take the
    // focus, the next one that can is used; without a target, Control comes last.
    for (size_t i = 0; i < FFormControls.size(); ++i) {
      TComponent* candidate = FFormControls[(start + i) % FFormControls.size()];
      auto* widget = dynamic_cast<QWidget*>(candidate);
      if (IsTabStopControl(candidate) && dynamic_cast<THldPageControl*>(candidate) == nullptr &&
          ControlEnabled(candidate) && widget != nullptr && widget->isVisibleTo(this) && OnUsableSheet(candidate)) {
        next = candidate;
        break;
      }
    }
  }
  // The record changes before the focus is set below, because SetAppendMode puts the focus on the
  // first tab stop and would override the choice made here.
  if (last && FPrimaryTable != nullptr) {
    if (FAppendMode) {
      // The window only appends: a record being entered stands at the end.
      if (FPrimaryTable->Eof() || FAtEnd || FPrimaryTable->State() == TDataSetState::dsInsert) SetAppendMode(true);
    } else if (FEditMode && CommandEnabled("ActSearchNext")) {
      GotoRecord(-3);
    }
  }
  auto* widget = dynamic_cast<QWidget*>(next);
  // With no control to go to, the focus stays, though the record may already have changed.
  if (widget == nullptr) return;
  activateWindow();
  if (THldTabSheet* sheet = SheetOf(next)) {
    // The sheet sits in an inner container, so the page control is two levels up. ShowPage counts
    // from 1 and indexOf from 0, hence the 1 added.
    if (auto* pages = dynamic_cast<THldPageControl*>(sheet->parentWidget()->parentWidget()))
      ShowPage(pages->indexOf(sheet) + 1, pages);
    // If the page did not come up, its control is hidden and gets no focus.
    if (sheet->isVisible()) widget->setFocus();
  } else {
    widget->setFocus();
  }
}

// ---------------------------------------------------------------------------
// Dataset events

void THldDataWindow::DataSetBeforeScroll(TDataSet*) {
  // A modal dialog stays on its record.
  if (FShownAsDialog && !FPrimaryTable->IsEmpty()) Abort();
  // Moving off a record leaves and posts it first, unless it was already left. A post refused by
  // DataSetBeforePost raises an abort, which also stops the scroll. The number is noted afterwards
  // for UndoRecord, in case the scroll belongs to an append.
  if ((FEditMode || FAppendMode) && !FRecordLeft) {
    LeaveRecord();
    FPrimaryTable->CheckBrowseMode();
    FRecordNoBeforeAppend = FPrimaryTable->GetRecordNumber();
  }
}

void THldDataWindow::DataSetAfterScroll(TDataSet* DataSet) {
  // Kept for FocusNextByEnter, which uses it to decide whether Enter on the last control appends
  // another record.
  FAtEnd = DataSet->Eof();
  // The enter action may change values, so formulas and enabled states are refreshed after it.
  EnterRecord();
  ForEachControl([this](TComponent* Control, bool& Continue) { ClearDetailGridMarks(Control, Continue); });
  RefreshFormulas();
  ForEachControl([this](TComponent* Control, bool& Continue) { UpdateEnabledState(Control, Continue); });
  UpdateMarkAction();
  UpdateStatusBar();
}

void THldDataWindow::DataSetBeforePost(TDataSet* DataSet) {
  // Noted now for RunAfterExitAction, which runs when the post is done.
  FRecordModified = DataSet->Modified();
  // The checks hold for every post of a changed record, also when the exit
  // action already ran because the user moves on.
  if (!ControlCanLeave(dynamic_cast<TComponent*>(CurrentMaskControl()))) Abort();
  // A record that fails the form's condition is not posted. Without a message of its own the form
  // quotes the condition: for Nr > 0 the text reads: Die Eingabe muss die Bedingung "Nr > 0"
  // erfüllen.
  const std::string& condition = FFormModel->ValidityCondition;
  if (!condition.empty() && !TestCondition(condition, "Formular", AnsiToUtf8("Gültigkeitsbedingung"))) {
    activateWindow();
    const std::string& message = FFormModel->ValidityErrorMessage;
    std::u16string text = !message.empty()
                              ? AnsiToWide(message)
                              : Utf8ToWide("Die Eingabe muss die Bedingung \"") + AnsiToWide(condition) +
                                    Utf8ToWide("\" erfüllen");
    MessageBox(text, u"Information", MB_OK | MB_ICONINFORMATION);
    Abort();
  }
  // Comes after the checks, so a post that was not preceded by a leave runs the leave action for
  // an accepted record.
  if (!FRecordLeft) LeaveRecord();
}

void THldDataWindow::DataSetAfterPost(TDataSet* DataSet) {
  // Must precede the reset below, since it tests FRecordModified.
  RunAfterExitAction();
  FRecordModified = false;
  // Forgets the way back, so UndoRecord does not jump to a record from before this post.
  FRecordNoBeforeAppend = 0;
  // Stores the values by field position, the index PutCachedValue looks up.
  FValueCache.resize(static_cast<size_t>(DataSet->FieldCount()));
  for (int32_t i = 0; i < DataSet->FieldCount(); ++i)
    FValueCache[static_cast<size_t>(i)] = DataSet->Fields()[i]->Value();
}

// EnterRecord does nothing outside edit mode, so a record added in append mode gets its enter
// action here.
void THldDataWindow::DataSetNewRecord(TDataSet*) {
  if (!InDesignState()) RunAction(FFormModel->OnEnter, false, FFormContext ? FEasyObject : 0);
}

void THldDataWindow::DataSetEditError(TDataSet*, EDatabaseError& E, TDataAction& Action) {
  auto* error = dynamic_cast<KdbDataSet::EKestrelDBError*>(&E);
  // Other errors leave Action as the dataset set it.
  if (error == nullptr || error->ErrorCode != -31) return;
  MessageBox(E.Message(), u"Information", MB_OK);
  Action = TDataAction::daAbort;
}

void THldDataWindow::DataSetWriteFieldError(KdbDataSet::TKdbDataSet* Sender, TField* Field, Exception&,
                                            TDataAction& Action) {
  // Without a field the type cannot be looked up, and Action stays unchanged.
  if (Field == nullptr) return;
  const KdbDataSet::TKdbDataType type = GetFieldDataType(Sender, Field->FieldName());
  // Link and relation fields ask for another try; for other types Action stays as it was passed
  // in.
  if (type == KdbDataSet::dtLink || type == KdbDataSet::dtRelation) Action = TDataAction::daRetry;
}
