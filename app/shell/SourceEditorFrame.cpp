// The source editor frame; see SourceEditorFrame.h.
#include "app/shell/SourceEditorFrame.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "access/KdbTableComponent.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/SourceEditorDialogs.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/FindDialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Printers.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/editor/SourceLineCommands.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

// One row of the table in CreateActions: Field says which member receives the action, Run which
// method it calls. A null Run leaves OnExecute to be set by hand after the loop.
struct TFrameAction {
  TAction* TSourceEditorFrm::*Field;
  const char* Name;
  const char* Caption;  // UTF-8
  TShortCut ShortCut;
  void (TSourceEditorFrm::*Run)();
};

// The base name of a table file, without folder and extension.
std::string TableBaseName(const std::string& Name) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept. "Data\Orders.tbl" becomes "Orders.tbl" and then "Orders".
  std::string Base = Name.substr(Name.find_last_of("/\\") + 1);
  const size_t Dot = Base.rfind('.');
  return Dot == std::string::npos ? Base : Base.substr(0, Dot);
}

}  // namespace

TSourceEditorFrm::TSourceEditorFrm(TComponent* AOwner) : TWidgetComponent<QWidget>(AOwner) {
  SetName("SourceEditorForm");
  SourceEditorStatusBar = new TStatusBar(this);
  SourceEditorStatusBar->SetName("SourceEditorStatusBar");
  // UpdateStatus fills the first three panels: position, change mark and insert mode.
  for (int32_t Width : {80, 80, 80, 50}) SourceEditorStatusBar->AddPanel(Width);
  SourceEditorStatusBar->hide();

  MemoEditor = new TSourceMemo(this);
  MemoEditor->setObjectName(QStringLiteral("MemoEditor"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(MemoEditor, 1);
  // Focus given to the frame goes on to the memo, so owners need not know the inner widget.
  setFocusProxy(MemoEditor);

  // The ToolTip flag makes the label a window of its own despite its parent, which is why
  // ShowParameters moves it in screen coordinates. The frame still owns it.
  FHintWindow = new QLabel(this, Qt::ToolTip);
  FHintWindow->setObjectName(QStringLiteral("HintWindow"));
  FHintWindow->setWordWrap(true);
  FHintWindow->setMargin(3);
  FHintWindow->setAutoFillBackground(true);
  QPalette Hint = FHintWindow->palette();
  Hint.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
  FHintWindow->setPalette(Hint);
  FHintWindow->hide();

  ExecuteDialog = [](QDialog& Dialog) { return Dialog.exec() == QDialog::Accepted; };

  // The actions come first: the menu copies their pointers, which hold nothing usable until
  // CreateActions has run. The callbacks follow once the status bar and memo that UpdateStatus
  // reads exist.
  CreateActions();
  CreatePopupMenu();
  MemoEditor->OnCaretMoved = [this] { UpdateStatus(); };
  MemoEditor->OnTextChanged = [this] { UpdateStatus(); };
  MemoEditor->OnOverwriteChanged = [this] { UpdateStatus(); };
  // The gutter reports lines from 0, while the breakpoint methods count from 1.
  MemoEditor->OnGutterClick = [this](int32_t Line) { ToggleBreakpoint(Line + 1); };
  MemoEditor->OnKey = [this](QKeyEvent& Key) { return HandleKey(Key); };
  // Keeps the text searched for in the memo's own dialog, so that FindNext can repeat it.
  MemoEditor->OnDialogFind = [this](const std::u16string& Text) { FLastSearchText = Text; };
  UpdateStatus();
}

TSourceEditorFrm::~TSourceEditorFrm() = default;

void TSourceEditorFrm::CreateActions() {
  static const TFrameAction Actions[] = {
      {&TSourceEditorFrm::ActDebugToggleBreakpoint, "ActDebugToggleBreakpoint", "Haltepunkt setzen/entfernen",
       VK_F5, nullptr},
      {&TSourceEditorFrm::ActDebugShowSymbols, "ActDebugShowSymbols", "Symbole anzeigen...",
       TShortCut(scCtrl | VK_SPACE), &TSourceEditorFrm::ShowSymbols},
      {&TSourceEditorFrm::ActDebugShowParameters, "ActDebugShowParameters", "Parameter anzeigen...",
       TShortCut(scCtrl | scShift | VK_SPACE), &TSourceEditorFrm::ShowParameters},
      {&TSourceEditorFrm::ActEditUndo, "ActEditUndo", "Rückgängig", TShortCut(scCtrl | 'Z'), &TSourceEditorFrm::Undo},
      {&TSourceEditorFrm::ActEditRedo, "ActEditRedo", "Wiederherstellen", TShortCut(scCtrl | scShift | 'Z'),
       &TSourceEditorFrm::Redo},
      {&TSourceEditorFrm::StdActEditCut, "StdActEditCut", "Ausschneiden", 0, &TSourceEditorFrm::Cut},
      {&TSourceEditorFrm::StdActEditCopy, "StdActEditCopy", "Kopieren", 0, &TSourceEditorFrm::Copy},
      {&TSourceEditorFrm::StdActEditPaste, "StdActEditPaste", "Einfügen", 0, &TSourceEditorFrm::Paste},
      {&TSourceEditorFrm::StdActEditDelete, "StdActEditDelete", "Löschen", 0, &TSourceEditorFrm::Delete},
      {&TSourceEditorFrm::StdActEditSelectAll, "StdActEditSelectAll", "Alles auswählen", 0,
       &TSourceEditorFrm::SelectAll},
  };
  ActionList = new TActionList(this);
  for (const TFrameAction& A : Actions) {
    auto* Action = new TAction(ActionList);
    Action->SetName(A.Name);
    Action->SetCaption(Utf8ToAnsi(A.Caption));
    Action->SetShortCut(A.ShortCut);
    // Run is captured by value because the handler runs long after the loop variable is gone.
    if (A.Run) Action->OnExecute = [this, Run = A.Run](TObject*) { (this->*Run)(); };
    // A QAction's key works only while the action belongs to a widget; GiveUpShortCuts relies on
    // this and takes the action off again.
    addAction(Action->QtAction());
    this->*A.Field = Action;
  }
  // Set by hand because ToggleBreakpoint needs a line, which the table's parameterless Run cannot
  // pass.
  ActDebugToggleBreakpoint->OnExecute = [this](TObject*) { ToggleBreakpoint(MemoEditor->CaretLine() + 1); };
  // Scripting is assigned by the owner after construction, so the state is worked out at each
  // update; until the first one the action stays disabled.
  ActDebugToggleBreakpoint->OnUpdate = [this](TObject*) { ActDebugToggleBreakpoint->SetEnabled(Scripting != nullptr); };
  ActDebugToggleBreakpoint->SetEnabled(false);
}

void TSourceEditorFrm::CreatePopupMenu() {
  PopupMenu = new TPopupMenu(this);
  auto Add = [this](TAction* Action) {
    auto* Item = new TMenuItem(nullptr);
    // A null action stands for a separator, which is an item with the caption "-".
    if (Action)
      Item->SetAction(Action);
    else
      Item->SetCaption("-");
    PopupMenu->Items()->Add(Item);
  };
  // The casts give the list one element type; a bare nullptr among the TAction pointers would not
  // compile here.
  for (TAction* A : {ActEditUndo, ActEditRedo, static_cast<TAction*>(nullptr), StdActEditCut, StdActEditCopy,
                     StdActEditPaste, StdActEditDelete, StdActEditSelectAll, static_cast<TAction*>(nullptr),
                     ActDebugToggleBreakpoint, ActDebugShowSymbols, ActDebugShowParameters})
    Add(A);
  MemoEditor->Control()->setContextMenuPolicy(Qt::CustomContextMenu);
  // Qt reports the point relative to the memo's inner control, but the menu opens at screen
  // coordinates.
  connect(MemoEditor->Control(), &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    const QPoint Global = MemoEditor->Control()->mapToGlobal(At);
    PopupMenu->Popup(Global.x(), Global.y());
  });
}

// Enter, Escape and ")" close the parameter hint; the key still reaches
// the editor.
bool TSourceEditorFrm::HandleKey(QKeyEvent& Key) {
  // The parenthesis is compared as text because the key that produces it differs between keyboard
  // layouts.
  if (FHintWindow->isVisible() &&
      (Key.key() == Qt::Key_Return || Key.key() == Qt::Key_Enter || Key.key() == Qt::Key_Escape ||
       Key.text() == QStringLiteral(")")))
    HideHint();
  return false;
}

void TSourceEditorFrm::HideHint() { FHintWindow->hide(); }
bool TSourceEditorFrm::HintShown() const { return FHintWindow->isVisible(); }
std::string TSourceEditorFrm::HintText() const { return QStringToAnsi(FHintWindow->text()); }

void TSourceEditorFrm::LoadFromFile(const std::string& FileName) {
  // A file that cannot be read raises here, before the names change, so the frame still refers to
  // the earlier file.
  const bool Converted = MemoEditor->LoadFromFile(FileName);
  FSourceFileName = FileName;
  FModuleName = FileName.substr(FileName.find_last_of('/') + 1);
  // Also empties the undo buffer, so undo cannot go back to the text before the load. It has to
  // come before FModified is set for a converted file below, or it would wipe that mark.
  SetModified(false);
  // The module gets the new file name before LoadBreakpoints asks it for its lines.
  if (Module) Module->SetFileName(FileName);
  LoadBreakpoints();
  if (Converted) {
    MessageBox(QStringLiteral("Die Datei %1 ist nicht im Zeichensatz Windows-1252 gespeichert; sie wird beim "
                              "Speichern umgewandelt.")
                   .arg(QString::fromStdString(FileName))
                   .toStdU16String(),
               u"Information", MB_OK | MB_ICONINFORMATION);
    // The text in memory no longer matches the bytes on disk, yet there is no undo step to show
    // it, so the flag has to carry the change.
    FModified = true;
  }
  UpdateStatus();
}

void TSourceEditorFrm::SaveToFile(const std::string& FileName) {
  // When saving raises, nothing below runs: the file name, the modified state and the undo buffer
  // stay as they were.
  MemoEditor->SaveToFile(FileName);
  FSourceFileName = FileName;
  FModuleName = FileName.substr(FileName.find_last_of('/') + 1);
  SetModified(false);
  // Called last, so the owner already sees the new name and an unmodified editor.
  if (OnSaved) OnSaved(*this);
}

// Typed edits show up through the undo buffer; FModified holds changes flagged directly, such as a
// conversion or a line command.
bool TSourceEditorFrm::IsModified() const { return FModified || MemoEditor->CanUndo(); }

void TSourceEditorFrm::SetModified(bool Modified) {
  FModified = Modified;
  // CanUndo counts as modified, so clearing the flag alone would not be enough. The price is that
  // edits made before a save can no longer be undone.
  if (!Modified) MemoEditor->EmptyUndoBuffer();
  UpdateStatus();
}

void TSourceEditorFrm::ClearErrorMarks() { MemoEditor->ClearErrorMarks(); }
// The :: picks the free function; without it the member of the same name would hide it and the
// call would not compile.
void TSourceEditorFrm::ShowErrorPosition(int32_t Line, int32_t Column) { ::ShowErrorPosition(*MemoEditor, Line, Column); }
void TSourceEditorFrm::GiveUpShortCuts(const TActionList& Actions) {
  for (int32_t i = 0; i < ActionList->ActionCount(); ++i) {
    TAction* Inner = ActionList->Actions(i);
    // The key 0 means none and must not count as a match, or actions without a key, such as
    // StdActEditCut, would be taken off for another keyless action.
    for (int32_t k = 0; k < Actions.ActionCount(); ++k)
      if (Inner->ShortCut() != 0 && Inner->ShortCut() == Actions.Actions(k)->ShortCut())
        removeAction(Inner->QtAction());
  }
}

void TSourceEditorFrm::ShowExecutionLine(int32_t Line) { ::ShowExecutionLine(*MemoEditor, Line); }
std::u16string TSourceEditorFrm::GetWordAtCursor() const { return MemoEditor->WordAtCaret(); }

// A line command sets the modified flag when it changed a line.
void TSourceEditorFrm::LineCommandDone(bool Changed) {
  // An unchanged result leaves the flag alone, so it never clears an earlier change.
  if (Changed) FModified = true;
  UpdateStatus();
}

// Two dots at the line start are the mark that CommentLines adds and UncommentLines removes.
void TSourceEditorFrm::CommentLines() { LineCommandDone(PrefixLines(*MemoEditor, u"..")); }
void TSourceEditorFrm::UncommentLines() { LineCommandDone(UnprefixLines(*MemoEditor, u"..")); }
// Indenting uses two spaces whatever the tab width is, and UnindentLines takes away the same two.
void TSourceEditorFrm::IndentLines() { LineCommandDone(PrefixLines(*MemoEditor, u"  ")); }
void TSourceEditorFrm::UnindentLines() { LineCommandDone(UnprefixLines(*MemoEditor, u"  ")); }

void TSourceEditorFrm::AddBreakpoint(int32_t Line) {
  if (OnBreakpoint)
    OnBreakpoint(*this, Line, true);
  else if (Scripting)
    Scripting->AddBreakpoint(FModuleName, Line);
  MemoEditor->SetBreakpointFlag(Line - 1, true);
}

void TSourceEditorFrm::RemoveBreakpoint(int32_t Line) {
  if (OnBreakpoint)
    OnBreakpoint(*this, Line, false);
  else if (Scripting)
    Scripting->RemoveBreakpoint(FModuleName, Line);
  MemoEditor->SetBreakpointFlag(Line - 1, false);
}

void TSourceEditorFrm::ToggleBreakpoint(int32_t Line) {
  // The gutter flag decides, not the host, so the user toggles what is visible.
  if (MemoEditor->BreakpointFlag(Line - 1))
    RemoveBreakpoint(Line);
  else
    AddBreakpoint(Line);
}

void TSourceEditorFrm::LoadBreakpoints() {
  if (!Module || !Scripting) return;
  // The flags only show what the host holds: without a session (no
  // project open) there is nothing to show.
  try {
    Module->LoadBreakpoints();
  } catch (const Exception&) {
    return;
  }
  // Sets flags for the lines the module lists and clears none. The module's lines count from 1,
  // the memo's flags from 0.
  for (int32_t i = 0; i < Module->GetBreakpointCount(); ++i)
    MemoEditor->SetBreakpointFlag(Module->GetBreakpointLine(i) - 1, true);
}

void TSourceEditorFrm::ShowParameters() {
  if (!Module) return;
  const std::string Name = WideToAnsi(IdentifierBeforeParenthesis(*MemoEditor));
  Module->ListSymbols(0);
  FHintWindow->setText(AnsiToQString(Module->GetSymbolHelp(Name)));
  // The hint opens 20 pixels below the caret point, leaving the line being typed in view.
  QPoint At = MemoEditor->mapToGlobal(MemoEditor->CaretPoint()) + QPoint(0, 20);
  // The width is 400, cut to the room on the right but never under 40. With the screen's right
  // edge at 1919, a hint at 1700 gets 219 and one at 1900 gets 40 instead of 19. A point on no
  // screen keeps 400.
  int32_t Width = 400;
  if (const QScreen* Screen = QApplication::screenAt(At))
    Width = std::max(40, std::min(Width, Screen->availableGeometry().right() - At.x()));
  FHintWindow->setMaximumWidth(Width);
  // Sized after the text and maximum width are set, because the height depends on how the text
  // wraps.
  FHintWindow->adjustSize();
  FHintWindow->move(At);
  FHintWindow->show();
}

void TSourceEditorFrm::ShowSymbols() {
  if (!Module) return;
  std::vector<std::string> Lines;
  for (const std::u16string& Line : LinesBeforeCaret(*MemoEditor)) Lines.push_back(WideToAnsi(Line));
  const int32_t Column = int32_t(Lines.back().size());
  const TKdbResult Category = Module->CompileUpTo(Lines, int32_t(Lines.size()) - 1, Column);
  // A negative result ends the command without a dialog; otherwise the value selects which symbols
  // are listed.
  if (Category < 0) return;
  Module->ListSymbols(Category);
  std::vector<std::string> Names;
  for (int32_t i = 0; i < Module->GetSymbolCount(); ++i) Names.push_back(Module->GetSymbolName(i));
  TSymbolChoiceDialog Dialog(this);
  // Set before SetSymbols, which selects the first name and asks the module for its help at once.
  Dialog.Module = Module;
  Dialog.SetSymbols(Names);
  Dialog.move(MemoEditor->mapToGlobal(MemoEditor->CaretPoint()) + QPoint(0, 20));
  // An empty list can still be accepted; without the second test the selected text would then be
  // replaced by nothing.
  if (ExecuteDialog(Dialog) && !Dialog.SelectedSymbol().empty())
    MemoEditor->ReplaceSelection(AnsiToWide(Dialog.SelectedSymbol()));
}

void TSourceEditorFrm::InsertExpression() {
  if (!Module) return;
  KdbDataSet::TKdbTable* Primary = Module->PrimaryTable();
  // The handles of an earlier call are dropped first, so they do not pile up in the module.
  Module->ClearTableHandles();
  if (Primary) {
    // The primary table's cursor goes in first. The others follow except null entries and tables
    // with the primary's base name, compared without regard to case, so the primary is not added
    // twice. Without a primary table no handle is added.
    Module->AddTableHandle(Primary->Cursor());
    const std::string PrimaryBase = TableBaseName(Primary->TableName());
    if (Tables)
      for (KdbDataSet::TKdbTable* Table : *Tables)
        if (Table && !SameText(TableBaseName(Table->TableName()), PrimaryBase)) Module->AddTableHandle(Table->Cursor());
  }
  // The selected text is the assistant's starting formula, and the same variable brings back the
  // result. The text is replaced only when the assistant returns true.
  std::string Formula = WideToAnsi(MemoEditor->SelectedText());
  if (HldShellDialogs::FormulaAssistant(Primary, Module, Formula)) MemoEditor->ReplaceSelection(AnsiToWide(Trim(Formula)));
}

void TSourceEditorFrm::FindText() { MemoEditor->ShowFindDialog(FLastSearchText); }

void TSourceEditorFrm::FindNext() {
  if (FLastSearchText.empty()) return;
  TSourceFindOptions Options;
  // The dialog may not exist yet; the search then runs with the default options, otherwise with
  // those last chosen there.
  if (TFindDialog* Dialog = MemoEditor->FindDialog()) {
    const TFindOptions Chosen = Dialog->Options();
    Options.WholeWord = Chosen.WholeWord;
    Options.MatchCase = Chosen.MatchCase;
    Options.Down = Chosen.Down;
  }
  if (MemoEditor->Find(FLastSearchText, Options))
    MemoEditor->EnsureCaretVisible();
  else
    MessageBox(u"Text nicht gefunden.", u"Information", MB_OK | MB_ICONINFORMATION);
}

void TSourceEditorFrm::ReplaceText() {
  // FindNext does nothing from here on until OnDialogFind reports a text again.
  FLastSearchText.clear();
  MemoEditor->ShowReplaceDialog();
}

void TSourceEditorFrm::GotoLine() {
  THldGotoLineNoDialog Dialog(this);
  if (ExecuteDialog(Dialog)) GotoSourceLine(*MemoEditor, Dialog.LineNo());
}

void TSourceEditorFrm::PrintSource() {
  if (Printer().ExecuteSetup()) MemoEditor->Print(Printer());
}

bool TSourceEditorFrm::EditorOptions() {
  THldSourceEditorOptionsDialog Dialog(this);
  Dialog.SetValues(MemoEditor->EditorFontName(), std::to_string(MemoEditor->EditorFontSize()),
                   std::to_string(MemoEditor->TabWidth()));
  const bool Ok = ExecuteDialog(Dialog);
  if (Ok) {
    // stoi cannot fail here, since both texts come from spin boxes limited to small positive
    // numbers.
    MemoEditor->SetEditorFont(Dialog.FontName(), std::stoi(Dialog.FontSize()));
    MemoEditor->SetTabWidth(std::stoi(Dialog.TabWidth()));
    // Called after font and tab width are set, so the owner can read the new values from the memo.
    if (OnEditorOptions) OnEditorOptions(*this);
  }
  // The caret returns to the text after Cancel as well as after OK.
  MemoEditor->setFocus();
  return Ok;
}

void TSourceEditorFrm::Copy() { MemoEditor->Copy(); }
void TSourceEditorFrm::Cut() { MemoEditor->Cut(); }
void TSourceEditorFrm::Paste() { MemoEditor->Paste(); }
void TSourceEditorFrm::Delete() { MemoEditor->DeleteSelection(); }
void TSourceEditorFrm::SelectAll() { MemoEditor->SelectAll(); }
void TSourceEditorFrm::Undo() { MemoEditor->Undo(); }
void TSourceEditorFrm::Redo() { MemoEditor->Redo(); }

void TSourceEditorFrm::UpdateStatus() {
  // The memo counts from 0, so the very start of the text is shown as 1:1.
  SourceEditorStatusBar->SetPanelText(
      0, std::to_string(MemoEditor->CaretLine() + 1) + ":" + std::to_string(MemoEditor->CaretColumn() + 1));
  SourceEditorStatusBar->SetPanelText(1, MemoEditor->CanUndo() ? Utf8ToAnsi("Geändert") : std::string());
  SourceEditorStatusBar->SetPanelText(2, Utf8ToAnsi(MemoEditor->Overwrite() ? "Überschreiben" : "Einfügen"));
}

TSourceEditorFrm* SourceEditorOf(QWidget* Window) {
  if (Window == nullptr) return nullptr;
  // The frame has no meta-object of its own, so Qt's typed look-up would
  // take any widget.
  for (QWidget* child : Window->findChildren<QWidget*>())
    if (auto* editor = dynamic_cast<TSourceEditorFrm*>(child)) return editor;
  return nullptr;
}

void PlaceSourceWindow(TForm& Window) {
  // A minimised or maximised window keeps its state and bounds.
  if (Window.WindowState() != TWindowState::wsNormal) return;
  const QRect area = Window.HostClientRect();
  // An area without size gives nothing to take a share of, so a fixed size at the origin is used.
  if (area.isEmpty()) return Window.SetBounds(0, 0, 640, 480);
  // An area 1000 wide gives 750. At 800 the share of 600 is raised to 640, and at 500 the window
  // takes the full 500, so it never grows wider than the area.
  const int32_t width = std::max(area.width() * 3 / 4, std::min(area.width(), 640));
  const int32_t height = std::max(area.height() * 3 / 4, std::min(area.height(), 480));
  // Half of what is left over goes on each side: with an area of 1000 and a width of 750 the
  // window starts 125 from the area's left edge.
  Window.SetBounds(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width, height);
}
