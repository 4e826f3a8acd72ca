// The module window; see HldModuleFrm.h.
#include "app/shell/HldModuleFrm.h"

#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "access/KdbTableComponent.h"
#include "app/shell/SourceButtonImages.h"
#include "app/shell/SourceEditorFrame.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

// One row per command. Run is a plain function pointer, so the lambdas in the table capture
// nothing and get their window as an argument; one constant table thus serves every open module
// window.
struct TModuleAction {
  const char* Name;
  const char* Caption;  // UTF-8
  const char* Hint;
  TShortCut ShortCut;
  TShortCut Secondary;
  void (*Run)(THldModuleForm& Window);
};

TSourceEditorFrm& Ed(THldModuleForm& W) { return *W.Editor(); }

// The names are keys: the menus and the tool bar look their actions up by them, so a renamed row
// must be renamed in those lists too. A key of 0 stands for a command without a shortcut. Most
// rows pass straight to the editor frame; compiling, running a procedure and searching the project
// go out through hooks.
const TModuleAction ModuleActions[] = {
    {"ActModulePrint", "&Drucken...", "Modul drucken", 0, 0, [](THldModuleForm& W) { Ed(W).PrintSource(); }},
    {"ActSearchFind", "&Suchen...", "Text Suchen", TShortCut(scCtrl | 'F'), 0,
     [](THldModuleForm& W) { Ed(W).FindText(); }},
    {"ActSearchReplace", "Erse&tzen...", "Text suchen und ersetzen", TShortCut(scCtrl | 'H'), 0,
     [](THldModuleForm& W) { Ed(W).ReplaceText(); }},
    {"ActModuleCompile", "&Übersetzen", "Modul übersetzen", TShortCut(scCtrl | VK_F9), 0,
     [](THldModuleForm& W) {
       // Calling an empty std::function throws, so a window whose hook was never set ignores the
       // command. The success flag that the hook returns is of no use to a menu click and is
       // dropped.
       if (W.OnCompileRequest) W.OnCompileRequest(W);
     }},
    {"ActSearchFindNext", "&Weitersuchen", "Text nochmals suchen", VK_F3, 0,
     [](THldModuleForm& W) { Ed(W).FindNext(); }},
    {"ActSearchGotoLine", "Gehe zu &Zeile...", "Gehe zu Zeilennummer", TShortCut(scCtrl | 'G'), 0,
     [](THldModuleForm& W) { Ed(W).GotoLine(); }},
    {"ActModuleOptions", "&Einstellungen...", "Moduloptionen", 0, 0, [](THldModuleForm& W) { Ed(W).EditorOptions(); }},
    {"ActModuleRunProcedure", "Prozedur &ausführen...", "Prozedur starten", VK_F9, 0,
     [](THldModuleForm& W) {
       if (W.OnRunProcedure) W.OnRunProcedure(W);
     }},
    {"ActEditCut", "A&usschneiden", "Ausgewählten Bereich in die Zwischenablage verschieben", 0, 0,
     [](THldModuleForm& W) { Ed(W).Cut(); }},
    {"ActEditCopy", "&Kopieren", "Ausgewählten Bereich in die Zwischenablage kopieren", 0, 0,
     [](THldModuleForm& W) { Ed(W).Copy(); }},
    {"ActEditPaste", "&Einfügen", "Inhalt der Zwischenablage einfügen", 0, 0, [](THldModuleForm& W) { Ed(W).Paste(); }},
    {"ActEditSelectAll", "&Alles auswählen", "Den gesamten Text des Moduls auswählen", 0, 0,
     [](THldModuleForm& W) { Ed(W).SelectAll(); }},
    {"ActEditUndo", "&Rückgängig", "Letzte Aktion rückgängig machen", TShortCut(scCtrl | 'Z'), 0,
     [](THldModuleForm& W) { Ed(W).Undo(); }},
    {"ActEditDelete", "&Löschen", "Den ausgewählten Bereich löschen", 0, 0, [](THldModuleForm& W) { Ed(W).Delete(); }},
    {"ActEditRedo", "&Wiederherstellen", "letzte Aktion wiederherstellen", TShortCut(scCtrl | scShift | 'Z'), 0,
     [](THldModuleForm& W) { Ed(W).Redo(); }},
    {"EditCommentLines", "Zeilen kommentieren", "Setzt Kommentarzeichen an den anfang jeder ausgewählten Zeile",
     TShortCut(scCtrl | 'K'), 0, [](THldModuleForm& W) { Ed(W).CommentLines(); }},
    {"EditUnCommentLines", "Zeilen ent-kommentieren",
     "Beseitigt evtl. vorhandene Kommentarzeichen für alle ausgewählten Zeilen", TShortCut(scCtrl | 'J'), 0,
     [](THldModuleForm& W) { Ed(W).UncommentLines(); }},
    {"ActSearchInProject", "Im &Projekt suchen...", "Text im Projekt suchen", 0, 0,
     [](THldModuleForm& W) {
       // This hook gets no window, since the search covers the project and not this module.
       if (W.OnSearchInProject) W.OnSearchInProject();
     }},
    {"ActEditInsertExpression", "&Ausdruck einfügen...", "Formel-Assistenten ausführen", TShortCut(scCtrl | 'E'), 0,
     [](THldModuleForm& W) { Ed(W).InsertExpression(); }},
    {"EditIndentLines", "Zeilen einrücken", "", TShortCut(scCtrl | 'I'), 0,
     [](THldModuleForm& W) { Ed(W).IndentLines(); }},
    {"EditUnIndentLines", "Zeilen ausrücken", "", TShortCut(scCtrl | 'U'), 0,
     [](THldModuleForm& W) { Ed(W).UnindentLines(); }},
};

}  // namespace

// The order matters. The editor is given the module, so the module is made first; CreateActions
// calls into the editor, so the editor must exist by then; and the menu and tool bar look up
// actions that CreateActions has to have made.
THldModuleForm::THldModuleForm(TComponent* AOwner) : THldStandardForm(AOwner) {
  WindowKind = 5;
  DesignFlag = 1;
  FModule = new TKdbEasyModule(this);
  FModule->SetName("KdbEasyModule");
  FEditor = new TSourceEditorFrm(this);
  FEditor->Module = FModule;
  FEditor->MemoEditor->SetStyler(TSourceStylerKind::Module);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(FEditor);
  FEditor->show();
  CreateActions();
  CreateMenuAndToolBar();
}

// The window owns the primary table but not through the component tree, so it is freed here. It is
// detached first, so that the module does not hold a pointer to a freed table while it is torn
// down itself. Without a table the delete is a no-op.
THldModuleForm::~THldModuleForm() {
  KdbDataSet::TKdbTable* Primary = FModule->PrimaryTable();
  FModule->SetPrimaryTable(nullptr);
  delete Primary;
}

void THldModuleForm::CreateActions() {
  FActions = new TActionList(this);
  for (const TModuleAction& A : ModuleActions) {
    auto* Action = new TAction(FActions);
    Action->SetName(A.Name);
    // The table's texts are UTF-8, while captions and hints are kept in the ANSI code page, so
    // umlauts need the conversion.
    Action->SetCaption(Utf8ToAnsi(A.Caption));
    Action->SetHint(Utf8ToAnsi(A.Hint));
    Action->SetShortCut(A.ShortCut);
    // The closure copies the function pointer and keeps a pointer to the window, so an action must
    // not outlive its window. The action list is owned by the window for that reason too.
    Action->OnExecute = [this, Run = A.Run](TObject*) { Run(*this); };
    // Qt fires a shortcut only for an action that belongs to a widget. Adding it to the window
    // makes the key work whether or not a menu or button shows the action.
    addAction(Action->QtAction());
  }
  ActionByName("ActEditRedo")->SetSecondaryShortCuts({TShortCut(scShift | scCtrl | 'Z')});
  // Has to follow the loop, because the editor compares with the keys set there. If both the
  // window and the editor kept an action on the same key, Qt would find the key ambiguous and run
  // neither.
  FEditor->GiveUpShortCuts(*FActions);
}

// A linear search with an exact, case-sensitive comparison. The callers in this class use the
// result without a null check, so the names they pass must stand in ModuleActions.
TAction* THldModuleForm::ActionByName(const std::string& Name) const {
  for (int32_t i = 0; i < FActions->ActionCount(); ++i)
    if (FActions->Actions(i)->Name() == Name) return FActions->Actions(i);
  return nullptr;
}

void THldModuleForm::CreateMenuAndToolBar() {
  FMainMenu = new TMainMenu(this);
  // Builds one top-level menu from action names, in the order given; "-" stands for a separator.
  auto AddMenu = [this](const char* Caption, std::initializer_list<const char*> Names) {
    auto* Top = new TMenuItem(nullptr);
    Top->SetCaption(Utf8ToAnsi(Caption));
    for (const char* Name : Names) {
      auto* Item = new TMenuItem(nullptr);
      // The conversion to std::string is needed, since comparing two const char pointers would
      // compare addresses and not text.
      if (std::string(Name) == "-")
        Item->SetCaption("-");
      else
        Item->SetAction(ActionByName(Name));
      Top->Add(Item);
    }
    // After the main window's "&Datei", before its "&Fenster".
    Top->SetGroupIndex(FMainMenu->Items()->Count() + 1);
    // The group index is taken from the count before this Add, so the three menus get 1, 2 and 3
    // in the order of the calls.
    FMainMenu->Items()->Add(Top);
  };
  AddMenu("&Bearbeiten", {"ActEditUndo", "ActEditRedo", "-", "ActEditCut", "ActEditCopy", "ActEditPaste",
                          "ActEditDelete", "ActEditSelectAll", "-", "EditIndentLines", "EditUnIndentLines",
                          "EditCommentLines", "EditUnCommentLines", "-", "ActEditInsertExpression"});
  AddMenu("&Suchen", {"ActSearchFind", "ActSearchFindNext", "ActSearchReplace", "ActSearchInProject", "-",
                      "ActSearchGotoLine"});
  AddMenu("&Modul", {"ActModuleRunProcedure", "ActModuleCompile", "-", "ActModulePrint", "-", "ActModuleOptions"});
  // The menu is attached once it is complete.
  SetMenu(FMainMenu);

  FToolBar = new TToolBar(this);
  FToolBar->SetName("ModuleToolBar");
  using TButtons = std::initializer_list<std::pair<const char*, TSourceButton>>;
  auto AddButtons = [this](TButtons Buttons) {
    // The separator goes in front of a group and not behind it, so the first group has none and
    // the bar does not end with one.
    if (FToolBar->ButtonCount() > 0) FToolBar->AddSeparator();
    for (const auto& [Name, Glyph] : Buttons) AddSourceButton(*FToolBar, ActionByName(Name), Glyph);
  };
  AddButtons({{"ActModulePrint", TSourceButton::Print}});
  AddButtons({{"ActEditUndo", TSourceButton::Undo}, {"ActEditRedo", TSourceButton::Redo}});
  AddButtons({{"ActEditCut", TSourceButton::Cut},
              {"ActEditCopy", TSourceButton::Copy},
              {"ActEditPaste", TSourceButton::Paste},
              {"ActEditDelete", TSourceButton::Delete}});
  AddButtons({{"ActSearchFind", TSourceButton::Find},
              {"ActSearchFindNext", TSourceButton::FindNext},
              {"ActSearchReplace", TSourceButton::Replace}});
  AddButtons({{"ActModuleCompile", TSourceButton::Compile}, {"ActModuleRunProcedure", TSourceButton::Run}});
  // The bar starts out hidden; GetToolBar hands it to whoever wants to show it.
  FToolBar->hide();
}

// The lower-case copy serves the test only, and the stored name keeps its spelling: "a.MOD" stays
// as it is, "a" becomes "a.mod". Loading and saving both use the stored name, so it must be set
// before either.
void THldModuleForm::SetFileName(const std::string& Name) {
  FFileName = Name;
  if (LowerCase(Name).find(".mod") == std::string::npos) FFileName += ".mod";
}

// Module and editor each keep the host, so both are set together and cannot end up with different
// ones.
void THldModuleForm::SetScripting(TKdbEasyScripting* Host) {
  FModule->SetScripting(Host);
  FEditor->Scripting = Host;
}

// The module is switched over before the old table is freed, so it never points at a deleted one.
// Passing the current table again does not free it, and null just drops the old one. Open comes
// last: should it raise, the new table already belongs to the window and is freed with it.
void THldModuleForm::SetPrimaryTable(KdbDataSet::TKdbTable* Table) {
  KdbDataSet::TKdbTable* Previous = FModule->PrimaryTable();
  FModule->SetPrimaryTable(Table);
  if (Previous != Table) delete Previous;
  if (Table) Table->Open();
}

// A stored size counts only when both width and height are positive; 0 by 400 is treated like no
// configuration at all.
void THldModuleForm::ApplyConfiguration(const THldFormConfiguration* Configuration) {
  if (Configuration != nullptr && Configuration->Width > 0 && Configuration->Height > 0)
    return THldStandardForm::ApplyConfiguration(Configuration);
  PlaceSourceWindow(*this);
}

// Hands on a pointer and not a copy, so the caller's list must live as long as the editor uses it.
void THldModuleForm::SetTables(const std::vector<KdbDataSet::TKdbTable*>* Tables) { FEditor->Tables = Tables; }
void THldModuleForm::LoadSource() { FEditor->LoadFromFile(FFileName); }
// Line counts from 1, as in compiler reports, while the memo's marks count from 0.
void THldModuleForm::ShowErrorPosition(int32_t Line, int32_t Column) { FEditor->ShowErrorPosition(Line, Column); }

QWidget* THldModuleForm::GetStatusBar() { return FEditor->SourceEditorStatusBar; }
QWidget* THldModuleForm::GetToolBar() { return FToolBar; }
bool THldModuleForm::IsModified() { return FEditor->IsModified(); }
void THldModuleForm::EditorOptionsChanged() { FEditor->EditorOptionsChanged(); }
// Without the null test, a null table would match every module that has no primary table.
bool THldModuleForm::UsesTable(KdbDataSet::TKdbTable* Table) {
  return Table != nullptr && Table == FModule->PrimaryTable();
}
void THldModuleForm::Save() { FEditor->SaveToFile(FFileName); }

// The base class fills in the configuration first; Design is set afterwards so that its value
// wins.
void THldModuleForm::StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) {
  THldStandardForm::StoreConfiguration(Configuration, OpenFlag);
  Configuration.Design = 1;
}

std::string THldModuleForm::EditorFontName() const { return FEditor->MemoEditor->EditorFontName(); }
int32_t THldModuleForm::EditorFontSize() const { return FEditor->MemoEditor->EditorFontSize(); }
int32_t THldModuleForm::EditorTabWidth() const { return FEditor->MemoEditor->TabWidth(); }

void THldModuleForm::SetEditorOptions(const std::string& FontName, int32_t FontSize, int32_t TabWidth) {
  FEditor->MemoEditor->SetEditorFont(FontName, FontSize);
  FEditor->MemoEditor->SetTabWidth(TabWidth);
}

// Goes through the error display, so the position found is also marked in the text. The character
// position is not needed for that.
void THldModuleForm::ShowPosition(int32_t Line, int32_t Column, int32_t CharPos) {
  (void)CharPos;
  ShowErrorPosition(Line, Column);
}

void THldModuleForm::FocusEditor() { FEditor->MemoEditor->setFocus(); }

// Modified: Yes saves (a failing save shows its error and keeps the
// window), No forgets the changes, Cancel keeps the window.
bool THldModuleForm::CloseQuery() {
  if (IsModified()) {
    // The module name is an ANSI string and the message is UTF-16, so the name is converted before
    // the two are joined.
    const int32_t Answer =
        MessageBox(AnsiToWide(ModuleName) + u" wurde geändert\r\nMöchten Sie das geänderte Modul speichern?",
                   u"Bestätigen", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (Answer == IDCANCEL) return false;
    if (Answer == IDYES) {
      // Guarded turns an exception from Save into false after reporting it. Returning false here
      // stops the close, so the text that could not be written is not lost.
      if (!Guarded([&] { Save(); })) return false;
    } else {
      // Only the flag is cleared; the text stays as edited and the file is not touched.
      FEditor->SetModified(false);
    }
  }
  // The base class has its say only after the question is settled, and it can still refuse.
  return THldStandardForm::CloseQuery();
}
