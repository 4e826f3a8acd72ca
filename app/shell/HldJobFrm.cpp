// The job window; see HldJobFrm.h.
#include "app/shell/HldJobFrm.h"

#include <QVBoxLayout>
#include <utility>

#include "access/KdbTableComponent.h"
#include "app/shell/SourceButtonImages.h"
#include "app/shell/SourceEditorFrame.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/Graphics.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

// Builds the job window around a source editor frame and routes its commands. A static table is
// turned into named actions, which the menu and the tool bar then look up by name, while most of
// the commands end in the editor frame. The commands that run the job first pass through a shared
// check that saves and compiles where needed, and reach the run hook only when that succeeds. The
// compiled flag carries the last result from one command to the next, and the window and its
// editor frame share one module object.
struct TJobAction {
  const char* Name;
  const char* Caption;  // UTF-8
  const char* Hint;
  TShortCut ShortCut;
  void (*Run)(THldJobForm& Window);
};

TSourceEditorFrm& Ed(THldJobForm& W) { return *W.Editor(); }

// Name is the key by which the menu and the tool bar find an action, so a renamed entry must be
// renamed there too, odd spellings such as EditUnIntentLines included; the compiler does not
// notice a mismatch. A ShortCut of 0 means the action has none. The lambdas capture nothing, which
// is what lets them convert to the plain function pointer in Run.
const TJobAction JobActions[] = {
    {"EditUndoAct", "&Rückgängig", "Letzte Aktion zurücknehmen", TShortCut(scCtrl | 'Z'),
     [](THldJobForm& W) { Ed(W).Undo(); }},
    {"EditCutAct", "&Ausschneiden", "Markierten Text ausschneiden", TShortCut(scCtrl | 'X'),
     [](THldJobForm& W) { Ed(W).Cut(); }},
    {"EditCopyAct", "&Kopieren", "Markierten Text kopieren", TShortCut(scCtrl | 'C'),
     [](THldJobForm& W) { Ed(W).Copy(); }},
    {"EditPasteAct", "&Einfügen", "Text einfügen", TShortCut(scCtrl | 'V'), [](THldJobForm& W) { Ed(W).Paste(); }},
    {"EditDeleteAct", "&Löschen", "Markierten Text löschen", 0, [](THldJobForm& W) { Ed(W).Delete(); }},
    {"EditSelectAllAct", "&Alles Markieren", "Alles auswählen", TShortCut(scCtrl | 'A'),
     [](THldJobForm& W) { Ed(W).SelectAll(); }},
    {"PrintCodeAct", "&Quelltext drucken...", "Quelltext drucken", 0, [](THldJobForm& W) { Ed(W).PrintSource(); }},
    {"FindAct", "&Suchen...", "Text suchen", TShortCut(scCtrl | 'F'), [](THldJobForm& W) { Ed(W).FindText(); }},
    {"ReplaceAct", "Erse&tzen...", "Text Suchen und Ersetzen", TShortCut(scCtrl | 'H'),
     [](THldJobForm& W) { Ed(W).ReplaceText(); }},
    {"FindNextAct", "&Weitersuchen", "Weitersuchen", VK_F3, [](THldJobForm& W) { Ed(W).FindNext(); }},
    {"GotoLineAct", "&Gehe zu Zeile...", "Gehe zu Zeile", TShortCut(scCtrl | 'G'),
     [](THldJobForm& W) { Ed(W).GotoLine(); }},
    {"OptionsAct", "&Optionen...", "Einstellungen vornehmen", 0, [](THldJobForm& W) { Ed(W).EditorOptions(); }},
    {"CompileAct", "&Übersetzen", "Jobs und Module übersetzen", TShortCut(scCtrl | VK_F9),
     [](THldJobForm& W) { W.Compile(); }},
    {"PreviewAct", "&Vorschau", "Datenbankjob in die Druckvorschau ausgeben", VK_F9,
     [](THldJobForm& W) { W.Preview(); }},
    {"PrintJobAct", "&Drucken...", "Datenbankjob ausführen", TShortCut(scShift | VK_F9),
     [](THldJobForm& W) { W.PrintJob(); }},
    {"FindInProjectAct", "Im &Projekt suchen...", "In allen Modulen und Jobs des Projekts suchen", 0,
     [](THldJobForm& W) {
       // Calling an empty std::function throws, so a window whose hook was not set ignores the
       // command.
       if (W.OnSearchInProject) W.OnSearchInProject();
     }},
    {"JobFontAct", "&Schriftart", "Textart für den Ausdruck festlegen", 0, [](THldJobForm& W) { W.ChooseJobFont(); }},
    {"DebugAct", "D&ebuggen", "", 0, [](THldJobForm& W) { W.Debug(); }},
    {"ActEditInsertExpression", "&Ausdruck einfügen...", "Formel-Assistent ausführen", TShortCut(scCtrl | 'E'),
     [](THldJobForm& W) { Ed(W).InsertExpression(); }},
    {"EditCommentLines", "Zeilen kommentieren", "Markierte Zeilen auskommentieren", TShortCut(scCtrl | 'K'),
     [](THldJobForm& W) { Ed(W).CommentLines(); }},
    {"EditUnCommentLines", "Zeilen ent-kommentieren", "Markierten Zeilen entkommentieren", TShortCut(scCtrl | 'J'),
     [](THldJobForm& W) { Ed(W).UncommentLines(); }},
    {"EditIndentLines", "Zeilen einrücken", "Markierten Zeilen einrücken", TShortCut(scCtrl | 'I'),
     [](THldJobForm& W) { Ed(W).IndentLines(); }},
    {"EditUnIntentLines", "Zeilen ausrücken", "", TShortCut(scCtrl | 'U'), [](THldJobForm& W) { Ed(W).UnindentLines(); }},
    {"EditRedoAct", "&Wiederherstellen", "Letzte Aktion wiederherstellen", TShortCut(scCtrl | scShift | 'Z'),
     [](THldJobForm& W) { Ed(W).Redo(); }},
};

}  // namespace

// The order matters. The module exists before the frame that is given it, CreateActions hands its
// list to the frame, and CreateMenuAndToolBar searches FActions, which has no value until
// CreateActions has run.
THldJobForm::THldJobForm(TComponent* AOwner) : THldStandardForm(AOwner) {
  WindowKind = 6;
  DesignFlag = 1;
  FModule = new TKdbEasyModule(this);
  FModule->SetName("KdbEasyModule");
  FEditor = new TSourceEditorFrm(this);
  FEditor->Module = FModule;
  FEditor->MemoEditor->SetStyler(TSourceStylerKind::Job);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(FEditor);
  FEditor->show();
  CreateActions();
  CreateMenuAndToolBar();
}

// The table is taken out of the module before it is deleted, because the module still exists at
// this point and would otherwise hold a pointer to freed memory. Without a primary table the
// delete gets null and does nothing.
THldJobForm::~THldJobForm() {
  KdbDataSet::TKdbTable* Primary = FModule->PrimaryTable();
  FModule->SetPrimaryTable(nullptr);
  delete Primary;
}

void THldJobForm::CreateActions() {
  FActions = new TActionList(this);
  for (const TJobAction& A : JobActions) {
    auto* Action = new TAction(FActions);
    Action->SetName(A.Name);
    Action->SetCaption(Utf8ToAnsi(A.Caption));
    Action->SetHint(Utf8ToAnsi(A.Hint));
    Action->SetShortCut(A.ShortCut);
    // Run is copied into the closure, so the handler depends on the window alone and not on the
    // loop's reference.
    Action->OnExecute = [this, Run = A.Run](TObject*) { Run(*this); };
    // Adding the Qt action to the window lets its shortcut work even when no menu shows it.
    // CompileAct relies on this: the menu and the tool bar have compile entries of their own.
    addAction(Action->QtAction());
  }
  // This comes after the loop so that the frame is handed the complete list.
  FEditor->GiveUpShortCuts(*FActions);
}

// A linear search over the action list; the first exact match wins. The menu and tool bar code
// passes the result on without a null check, so the names used there have to exist in JobActions.
TAction* THldJobForm::ActionByName(const std::string& Name) const {
  for (int32_t i = 0; i < FActions->ActionCount(); ++i)
    if (FActions->Actions(i)->Name() == Name) return FActions->Actions(i);
  return nullptr;
}

void THldJobForm::CreateMenuAndToolBar() {
  FMainMenu = new TMainMenu(this);
  // A name is one of three things: "-" for a separator, "Compile" for the special entry below, or
  // the name of an action. "Compile" is not itself an action name; the table's entry is called
  // CompileAct.
  auto AddMenu = [this](const char* Caption, std::initializer_list<const char*> Names) {
    auto* Top = new TMenuItem(nullptr);
    Top->SetCaption(Utf8ToAnsi(Caption));
    for (const char* Name : Names) {
      auto* Item = new TMenuItem(nullptr);
      if (std::string(Name) == "-") {
        Item->SetCaption("-");
      } else if (std::string(Name) == "Compile") {
        // A second entry of the compile action, on Shift+F9 as the menu
        // has always shown it.
        Item->SetCaption(Utf8ToAnsi("Ü&bersetzen"));
        Item->SetHint("Compiles the module");
        Item->SetShortCut(TShortCut(scShift | VK_F9));
        Item->OnClick = [this](TObject*) { Compile(); };
      } else {
        // The item takes over the action as a whole, so caption, hint and shortcut are kept in one
        // place, the table.
        Item->SetAction(ActionByName(Name));
      }
      Top->Add(Item);
    }
    // After the main window's "&Datei", before its "&Fenster".
    Top->SetGroupIndex(FMainMenu->Items()->Count() + 1);
    // The group index was computed before this call, while the new menu was not yet counted, so
    // the three menus get 1, 2 and 3 in the order of the AddMenu calls below.
    FMainMenu->Items()->Add(Top);
  };
  AddMenu("&Bearbeiten", {"EditUndoAct", "EditRedoAct", "-", "EditCutAct", "EditCopyAct", "EditPasteAct",
                          "EditDeleteAct", "-", "EditSelectAllAct", "-", "EditIndentLines", "EditUnIntentLines",
                          "EditCommentLines", "EditUnCommentLines", "-", "ActEditInsertExpression"});
  AddMenu("&Suchen", {"FindAct", "FindNextAct", "ReplaceAct", "FindInProjectAct", "-", "GotoLineAct"});
  AddMenu("Datenbank&job", {"DebugAct", "PreviewAct", "PrintJobAct", "-", "Compile", "JobFontAct", "-",
                            "PrintCodeAct", "OptionsAct"});
  SetMenu(FMainMenu);

  FToolBar = new TToolBar(this);
  FToolBar->SetName("JobToolBar");
  // Writing std::pair out once fixes the element type of the list; the plain braces after it
  // convert to that type. The buttons appear in the order of the list.
  for (const auto& [Name, Glyph] : {std::pair{"EditUndoAct", TSourceButton::Undo},
                                    {"EditRedoAct", TSourceButton::Redo},
                                    {"EditCutAct", TSourceButton::Cut},
                                    {"EditCopyAct", TSourceButton::Copy},
                                    {"EditPasteAct", TSourceButton::Paste},
                                    {"EditDeleteAct", TSourceButton::Delete}})
    AddSourceButton(*FToolBar, ActionByName(Name), Glyph);
  FToolBar->AddSeparator();
  for (const auto& [Name, Glyph] : {std::pair{"FindAct", TSourceButton::Find},
                                    {"FindNextAct", TSourceButton::FindNext},
                                    {"ReplaceAct", TSourceButton::Replace}})
    AddSourceButton(*FToolBar, ActionByName(Name), Glyph);
  FToolBar->AddSeparator();
  // "&Compile" runs the compile action under a caption of its own.
  auto* CompileButton = new TAction(this);
  CompileButton->SetName("CompileButtonAct");
  CompileButton->SetCaption("&Compile");
  CompileButton->SetHint("Compiles the module");
  CompileButton->OnExecute = [this](TObject*) { Compile(); };
  AddSourceButton(*FToolBar, CompileButton, TSourceButton::Compile);
  AddSourceButton(*FToolBar, ActionByName("PreviewAct"), TSourceButton::Preview);
  // The bar starts hidden; GetToolBar hands it out to whoever places it.
  FToolBar->hide();
}

// "Kunden" becomes "Kunden.job", while "LISTE.JOB" stays as it is because the search runs on a
// lower-case copy. The match may lie anywhere in the name, so "a.job.bak" is kept too.
void THldJobForm::SetFileName(const std::string& Name) {
  FFileName = Name;
  if (LowerCase(Name).find(".job") == std::string::npos) FFileName += ".job";
}

// The module and the frame each hold the host, so both are set together. Preview reads it back
// from the module.
void THldJobForm::SetScripting(TKdbEasyScripting* Host) {
  FModule->SetScripting(Host);
  FEditor->Scripting = Host;
}

// The old table is read first and deleted last, so the module never points to a freed table.
// Passing the table that is already set must not free it, hence the comparison. Null frees the old
// one and leaves the window without a primary table.
void THldJobForm::SetPrimaryTable(KdbDataSet::TKdbTable* Table) {
  KdbDataSet::TKdbTable* Previous = FModule->PrimaryTable();
  FModule->SetPrimaryTable(Table);
  if (Previous != Table) delete Previous;
}

void THldJobForm::SetTables(const std::vector<KdbDataSet::TKdbTable*>* Tables) { FEditor->Tables = Tables; }
void THldJobForm::LoadSource() { FEditor->LoadFromFile(FFileName); }

// Without a hook the answer is false. The result replaces the former one either way, so a failed
// compile also cancels an earlier success.
bool THldJobForm::Compile() {
  FCompiled = OnCompileRequest && OnCompileRequest(*this);
  return FCompiled;
}

// An unchanged source that is on disk and compiled returns true without calling the hook. An
// unchanged source whose last compile failed goes straight to Compile. A changed one, or one whose
// file has disappeared since, is saved first so that the file exists and matches the editor. When
// the save fails the flag is cleared, so the next command cannot take an older success for the
// current text.
bool THldJobForm::CompileWhenNeeded() {
  const bool missing = !SysFileExists(FFileName);
  if (!IsModified() && !missing && FCompiled) return true;
  if ((IsModified() || missing) && !Guarded([&] { Save(); })) return FCompiled = false;
  return Compile();
}

// The paused case is tested first: the command then resumes the run that is under way and neither
// saves, compiles nor starts a second one. The host may be null when no scripting was set.
void THldJobForm::Preview() {
  TKdbEasyScripting* host = FModule->Scripting();
  if (host != nullptr && host->DebugState() == TEasyDebugState::edsPaused) {
    host->DebugContinue();
    return;
  }
  if (CompileWhenNeeded() && OnRun) OnRun(*this, nullptr, false, true);
}

void THldJobForm::PrintJob() {
  if (CompileWhenNeeded() && OnRun) OnRun(*this, nullptr, false, false);
}

// Unlike Preview and PrintJob, which pass null, this hands the window's own module to the hook,
// with both the debugger and the preview switched on.
void THldJobForm::Debug() {
  // The debugger's lines are the program's: it is brought up to the text.
  if (CompileWhenNeeded() && OnRun) OnRun(*this, FModule, true, true);
}

// The dialog works on a local font, so cancelling leaves the stored one untouched. The hook comes
// last because it receives only the window and has to find the new values there. It is also called
// when the same font was chosen again.
void THldJobForm::ChooseJobFont() {
  TFont font;
  font.Name = JobFontName;
  font.Size = JobFontSize;
  if (!FileDialogService().ChooseFont(font)) return;
  JobFontName = font.Name;
  JobFontSize = font.Size;
  if (OnJobFontChanged) OnJobFontChanged(*this);
}

QWidget* THldJobForm::GetStatusBar() { return FEditor->SourceEditorStatusBar; }
QWidget* THldJobForm::GetToolBar() { return FToolBar; }
bool THldJobForm::IsModified() { return FEditor->IsModified(); }
void THldJobForm::EditorOptionsChanged() { FEditor->EditorOptionsChanged(); }
// The null test matters because the module may have no primary table; null would otherwise compare
// equal to null and count as used.
bool THldJobForm::UsesTable(KdbDataSet::TKdbTable* Table) { return Table != nullptr && Table == FModule->PrimaryTable(); }
void THldJobForm::Save() { FEditor->SaveToFile(FFileName); }

// A configuration without a positive width and height counts as no stored layout: 800 by 0 is
// placed like a null configuration.
void THldJobForm::ApplyConfiguration(const THldFormConfiguration* Configuration) {
  if (Configuration != nullptr && Configuration->Width > 0 && Configuration->Height > 0)
    return THldStandardForm::ApplyConfiguration(Configuration);
  PlaceSourceWindow(*this);
}

// The base class fills the record first; Design is set afterwards so that its value cannot be
// overwritten.
void THldJobForm::StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) {
  THldStandardForm::StoreConfiguration(Configuration, OpenFlag);
  Configuration.Design = 1;
}

std::string THldJobForm::EditorFontName() const { return FEditor->MemoEditor->EditorFontName(); }
int32_t THldJobForm::EditorFontSize() const { return FEditor->MemoEditor->EditorFontSize(); }
int32_t THldJobForm::EditorTabWidth() const { return FEditor->MemoEditor->TabWidth(); }

void THldJobForm::SetEditorOptions(const std::string& FontName, int32_t FontSize, int32_t TabWidth) {
  FEditor->MemoEditor->SetEditorFont(FontName, FontSize);
  FEditor->MemoEditor->SetTabWidth(TabWidth);
}

void THldJobForm::ShowPosition(int32_t Line, int32_t Column, int32_t CharPos) {
  (void)CharPos;
  FEditor->ShowErrorPosition(Line, Column);
}

void THldJobForm::FocusEditor() { FEditor->MemoEditor->setFocus(); }

// Modified: Yes saves (a failing save shows its error and keeps the
// window), No forgets the changes, Cancel keeps the window.
bool THldJobForm::CloseQuery() {
  if (IsModified()) {
    const int32_t Answer =
        MessageBox(AnsiToWide(ElementName) + u" wurde geändert\r\nSoll der geänderte Job gespeichert werden?",
                   u"Bestätigen", MB_YESNOCANCEL | MB_ICONQUESTION);
    // Cancel returns before the base class is asked and leaves the changed flag set, so the next
    // attempt to close asks again.
    if (Answer == IDCANCEL) return false;
    if (Answer == IDYES) {
      if (!Guarded([&] { Save(); })) return false;
    } else {
      // Only No is left here. Clearing the flag keeps a further close query from asking about the
      // same changes again.
      FEditor->SetModified(false);
    }
  }
  return THldStandardForm::CloseQuery();
}
