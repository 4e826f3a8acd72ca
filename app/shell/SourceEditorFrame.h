// The KestrelPL source editor that module and job windows place inside
// themselves: a source memo with the KestrelPL colours, a breakpoint gutter
// tied to the scripting host, a status bar the owner shows as its own
// (position, "Geändert", "Einfügen"/"Überschreiben"), find and replace,
// comment and indent commands, the symbol list and the parameter hint of
// the language, the formula assistant, printing, go to line and the editor
// options.  The owner gives it the source file, its module and the host.
//
// Lines and columns that the owner passes in count from 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class QDialog;
class QLabel;
class QKeyEvent;
class TAction;
class TForm;
class TActionList;
class TKdbEasyModule;
class TKdbEasyScripting;
class TPopupMenu;
class TSourceMemo;
class TStatusBar;

namespace KdbDataSet {
class TKdbTable;
}

class TSourceEditorFrm : public TWidgetComponent<QWidget> {
public:
  explicit TSourceEditorFrm(TComponent* AOwner);
  ~TSourceEditorFrm() override;

  // --- Fields the owner sets ---
  TKdbEasyScripting* Scripting = nullptr;
  TKdbEasyModule* Module = nullptr;
  // The project's table components (the main window's list).
  const std::vector<KdbDataSet::TKdbTable*>* Tables = nullptr;
  // Called after the options dialog changed the editor.
  std::function<void(TSourceEditorFrm& Frame)> OnEditorOptions;
  // Set by the main window, which keeps the breakpoints by module: a
  // breakpoint set (On) or removed on Line (from 1), and a save (the flags
  // moved with the text).  Without the first the editor tells the host.
  std::function<void(TSourceEditorFrm& Frame, int32_t Line, bool On)> OnBreakpoint;
  std::function<void(TSourceEditorFrm& Frame)> OnSaved;
  // Runs a dialog modally; true for OK.  Tests answer for the user here.
  std::function<bool(QDialog& Dialog)> ExecuteDialog;

  const std::string& SourceFileName() const { return FSourceFileName; }
  // The file name without folder: the module name of its breakpoints.
  const std::string& ModuleName() const { return FModuleName; }
  const std::u16string& LastSearchText() const { return FLastSearchText; }

  // --- Operations of the owning windows ---
  // Raises EInOutError when the file cannot be read or written; a save
  // also raises ESourceCharacter for a character without a Windows-1252
  // byte.  A failed save leaves the editor modified.
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  bool IsModified() const;
  void SetModified(bool Modified);
  void ClearErrorMarks();
  void ShowErrorPosition(int32_t Line, int32_t Column);
  void ShowExecutionLine(int32_t Line);
  std::u16string GetWordAtCursor() const;
  void CommentLines();
  void UncommentLines();
  void IndentLines();
  void UnindentLines();
  void InsertExpression();
  void FindText();
  void FindNext();
  void ReplaceText();
  void GotoLine();
  void PrintSource();
  bool EditorOptions();
  void Copy();
  void Cut();
  void Paste();
  void Delete();
  void SelectAll();
  void Undo();
  void Redo();
  void EditorOptionsChanged() {}

  // --- Breakpoints (lines from 1) ---
  void AddBreakpoint(int32_t Line);
  void RemoveBreakpoint(int32_t Line);
  void ToggleBreakpoint(int32_t Line);
  void LoadBreakpoints();

  // --- Language help at the caret ---
  void ShowParameters();
  void ShowSymbols();
  bool HintShown() const;
  std::string HintText() const;

  void UpdateStatus();
  // Qt fires neither of two actions that share a key: the editor's own
  // actions give up the keys of the owning window's Actions (they stay in
  // its menu).
  void GiveUpShortCuts(const TActionList& Actions);

  TStatusBar* SourceEditorStatusBar;
  TSourceMemo* MemoEditor;
  TActionList* ActionList;
  TPopupMenu* PopupMenu;
  TAction* ActDebugToggleBreakpoint;
  TAction* ActDebugShowSymbols;
  TAction* ActDebugShowParameters;
  TAction* ActEditUndo;
  TAction* ActEditRedo;
  TAction* StdActEditCut;
  TAction* StdActEditCopy;
  TAction* StdActEditPaste;
  TAction* StdActEditDelete;
  TAction* StdActEditSelectAll;

private:
  void CreateActions();
  void CreatePopupMenu();
  bool HandleKey(QKeyEvent& Key);
  void HideHint();
  void LineCommandDone(bool Changed);

  std::string FSourceFileName;
  std::string FModuleName;
  std::u16string FLastSearchText;
  bool FModified = false;
  QLabel* FHintWindow;
};

// The source editor inside Window (a module or job window); null for any
// other window and for none.
TSourceEditorFrm* SourceEditorOf(QWidget* Window);

// A module or job window without a stored layout: three quarters of the
// area it lives in (at least 640 x 480 where the area allows), centred.
void PlaceSourceWindow(TForm& Window);
