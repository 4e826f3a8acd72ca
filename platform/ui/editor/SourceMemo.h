// The source memo: the text control of the KestrelPL editors, on
// QScintilla (kept out of this header, which the application includes).
//
// Sources are Windows-1252 on disk and UTF-8 inside the control; they are
// read and written through length-counted calls, so any file, zero bytes
// included, saves back byte for byte.  Lines and columns count characters
// (UTF-16 units), from 0, whatever bytes the control keeps.
//
// Keys: caret and selection moves, Backspace, Delete, Return, Tab, Insert
// (overwrite), undo, redo, cut, copy, paste and select all; the control's
// other default keys are taken away so that the owning windows' shortcuts
// (Ctrl+U, Ctrl+L, ...) reach them.  The auto-completion pop-up never shows.
//
// Marks: a breakpoint flag in the gutter per line (it moves with the text),
// the execution line with its arrow and highlight, error marks as an
// indicator under a run of characters.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/SysUtils.h"
#include "platform/ui/editor/SourceSearch.h"

class QKeyEvent;
class TKestrelPLStyler;
struct TFindOptions;
class TFindDialog;
class TPrinter;

enum class TSourceStylerKind { Module, Job };

// A character without a Windows-1252 byte stopped a save.
KDB_DECLARE_EXCEPTION(ESourceCharacter, Exception);

class TSourceMemo : public QWidget {
public:
  explicit TSourceMemo(QWidget* Parent = nullptr);
  ~TSourceMemo() override;

  void SetStyler(TSourceStylerKind Kind);
  TSourceStylerKind StylerKind() const;

  // Reads the file (see SourceCoding.h); true when it was UTF-8 and is
  // written back as Windows-1252.  The undo list is emptied.  Raises
  // EInOutError when the file cannot be read.
  bool LoadFromFile(const std::string& FileName);
  // Writes the text as Windows-1252 through a temporary file renamed over
  // the old one, so a failure leaves the old file whole.  Raises
  // EInOutError when it cannot be written, and ESourceCharacter for a
  // character without a Windows-1252 byte (nothing is written then).
  void SaveToFile(const std::string& FileName);

  std::u16string Text() const;
  // Replaces the whole text (undoable).
  void SetText(const std::u16string& Text);

  int32_t LineCount() const;
  // Line L without its line end; "" out of range.
  std::u16string Line(int32_t L) const;
  int32_t LineLength(int32_t L) const;
  // Replaces the text of line L (not its line end), undoable.
  void ReplaceLine(int32_t L, const std::u16string& Text);
  // Replaces Length characters of line L from Column (clamped to the line)
  // by Text, undoable.  The caret, the selection and the marks stay on the
  // characters they were on.
  void ReplaceInLine(int32_t L, int32_t Column, int32_t Length, const std::u16string& Text);
  // Groups the changes up to EndUndoAction as one undo step.
  void BeginUndoAction();
  void EndUndoAction();

  int32_t CaretLine() const;
  int32_t CaretColumn() const;
  // Moves the caret (clamped to the text and the line), without selection.
  void SetCaret(int32_t Line, int32_t Column);
  void EnsureCaretVisible();
  bool HasSelection() const;
  // Anchor and caret ordered: the first and the last position.
  void GetSelection(int32_t& LineFrom, int32_t& ColumnFrom, int32_t& LineTo, int32_t& ColumnTo) const;
  void SetSelection(int32_t LineFrom, int32_t ColumnFrom, int32_t LineTo, int32_t ColumnTo);
  std::u16string SelectedText() const;
  void ReplaceSelection(const std::u16string& Text);
  // The word around the caret (Windows-1252 letters, digits and "_").
  std::u16string WordAtCaret() const;
  // The caret's top-left and the line height, in the control's coordinates.
  QPoint CaretPoint() const;
  int32_t LineHeight() const;

  int32_t TopLine() const;
  int32_t VisibleLines() const;
  void SetTopLine(int32_t Line);

  void SetBreakpointFlag(int32_t Line, bool On);
  bool BreakpointFlag(int32_t Line) const;
  std::vector<int32_t> BreakpointLines() const;
  void ClearBreakpointFlags();

  struct TErrorMark {
    int32_t Line = 0;
    int32_t Start = 0;  // column
    int32_t Length = 0;
    bool operator==(const TErrorMark&) const = default;
  };
  // Marks Length characters of Line from column Start, never past the line.
  void AddErrorMark(int32_t Line, int32_t Start, int32_t Length);
  void ClearErrorMarks();
  std::vector<TErrorMark> ErrorMarks() const;

  // The line with the arrow and the highlight; -1 for none.
  void SetExecutionLine(int32_t Line);
  int32_t ExecutionLine() const { return FExecutionLine; }

  void Undo();
  void Redo();
  bool CanUndo() const;
  bool CanRedo() const;
  void EmptyUndoBuffer();
  void Cut();
  void Copy();
  void Paste();
  void DeleteSelection();
  void SelectAll();
  bool Overwrite() const;
  void SetOverwrite(bool On);
  bool ReadOnly() const;
  void SetReadOnly(bool On);

  // Searches Pattern from the caret (the selection's end going down, its
  // start going up); a match is selected.  False when there is none.
  bool Find(const std::u16string& Pattern, const TSourceFindOptions& Options);
  // Replaces a selection that matches Pattern and finds the next one.
  bool ReplaceAndFind(const std::u16string& Pattern, const std::u16string& With, const TSourceFindOptions& Options);
  // Replaces every match from the text's start in place; the count (one
  // undo step).  The marks, the caret and the view stay.
  int32_t ReplaceAll(const std::u16string& Pattern, const std::u16string& With, const TSourceFindOptions& Options);
  // The find or the replace dialog (made once, kept), shown through the
  // dialog service, with the direction choice; a search that finds nothing
  // says "Der Text wurde nicht gefunden.".
  void ShowFindDialog(const std::u16string& Text);
  void ShowReplaceDialog();
  TFindDialog* FindDialog() const { return FFindDialog.get(); }
  TFindDialog* ReplaceDialog() const { return FReplaceDialog.get(); }

  std::string EditorFontName() const;
  int32_t EditorFontSize() const;
  void SetEditorFont(const std::string& Name, int32_t Size);
  int32_t TabWidth() const;
  void SetTabWidth(int32_t Width);

  // Prints the text on Printer, pages as many as it takes; false when the
  // printer's document could not be started.
  bool Print(TPrinter& Printer);

  // The control itself: for focus, for keys in tests.
  QWidget* Control() const;

  std::function<void()> OnCaretMoved;    // caret or selection
  std::function<void()> OnTextChanged;
  std::function<void()> OnOverwriteChanged;
  std::function<void(int32_t Line)> OnGutterClick;
  // A key before the control handles it; true when taken.
  std::function<bool(QKeyEvent& Key)> OnKey;
  // A search of the find dialog ran (its text and options).
  std::function<void(const std::u16string& Text)> OnDialogFind;

private:
  class TControl;
  // Replaces the bytes from Start to End of the control by Text.
  void ReplaceBytes(long Start, long End, const std::u16string& Text);
  void RunDialogSearch(const TFindOptions& Options, bool Replace);

  TControl* FControl;
  std::unique_ptr<TKestrelPLStyler> FStyler;
  std::unique_ptr<TFindDialog> FFindDialog;
  std::unique_ptr<TFindDialog> FReplaceDialog;
  int32_t FExecutionLine = -1;
};

// The names of the installed fixed-pitch font families, sorted.
std::vector<std::string> FixedPitchFontNames();
