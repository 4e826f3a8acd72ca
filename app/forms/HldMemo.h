// The memo control of the forms: THldMemo, and THldDBMemo bound to a
// string, memo or wide-memo column of the window's data source.
//
// A memo holds rich text (Formatting on) or plain text.  Rich text is
// stored as RTF; a stored value that begins "{\rtf" is read as RTF, any
// other as plain text.  Plain text shows an RTF value as its text without
// formats.  A value is written back only when the user changed the text:
// a damaged RTF value (cut inside a group or binary data) shows what could
// be read, with a bar above the text that says so, and stays in the field
// as it is until the user edits.  An empty rich text is stored as "".
// Plain text is stored with CR LF between its lines.
//
// The popup menu is built in code; one update handler sets every item's
// state.  Pasting always inserts plain text, on every path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/forms/HldBoundControl.h"
#include "app/forms/HldEditBase.h"
#include "platform/ui/EditBase.h"
#include "platform/ui/FieldBinding.h"
#include "platform/ui/FindDialogs.h"

class QLabel;
class QPoint;
class QString;
class QTextDocument;
class TAction;
class TActionList;
class TPopupMenu;

// The commands of the popup menu, in menu order; the action's Tag.
enum class TMemoCommand : int32_t {
  Undo = 1, Cut, Copy, Paste, Delete, SelectAll, Find, Replace,
  Bold, Italic, Underline, Font, Bullets, LoadText, SaveText, SaveSelection
};

class THldMemo : public THldInputControl<TEditBase> {
  using Base = THldInputControl<TEditBase>;

public:
  explicit THldMemo(TComponent* AOwner) : THldMemo(AOwner, false) {}
  ~THldMemo() override;

  static std::string ClassName() { return "THldMemo"; }

  // --- The memo's own properties ---
  bool AllowExport() const { return FAllowExport; }
  void SetAllowExport(bool Value) { FAllowExport = Value; }
  bool Formatting() const { return FFormatting; }
  // Switching keeps the text; rich text loses its formats.
  void SetFormatting(bool Value);
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool Value) { FWantReturns = Value; }
  // Tab typed into the text instead of moving the focus.
  bool WantTabs() const;
  void SetWantTabs(bool Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  // The own read-only flag (the element's ReadOnly).
  bool EditReadOnly() const { return FOwnReadOnly; }
  void SetEditReadOnly(bool Value);

  // The value as stored: RTF for rich text ("" when empty), else the text
  // with CR LF between lines.
  std::string StoredValue() const;
  // Shows a stored value (see above) as unmodified.
  void ShowStoredValue(const std::string& Value);
  // The shown value came from damaged RTF.
  bool Damaged() const { return FDamaged; }
  QLabel* DamageBar() const { return FDamageBar; }

  // The popup menu and its actions; UpdateAction is their one update
  // handler, UpdateActions runs it on all.
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  TAction* Action(TMemoCommand Command) const;
  void UpdateAction(TAction& Action);
  void UpdateActions();
  // Runs a command as its menu item does (when its action is enabled).
  bool Execute(TMemoCommand Command);
  // The user may change the text now: no data source, or one that edits
  // automatically, or its dataset is editing or inserting.
  bool IsEditable();

  // Selects the next match from the selection on; false when none.
  bool FindNext(const TFindOptions& Options);
  // Replaces the next match, or every one with ReplaceAll.
  void ReplaceText(const TFindOptions& Options);
  TFindDialog* FindDialog() const { return FFindDialog; }
  TFindDialog* ReplaceDialog() const { return FReplaceDialog; }

  // --- IHldMaskControl ---
  std::unique_ptr<THldMaskElement> CreateElement() override;
  void ReadProperties(const THldMaskElement& Element) override;
  void WriteProperties(THldMaskElement& Element) override;
  std::string GetElementType() override { return "Memo"; }
  THldFrameType GetFrameType() override { return EditControlFrameType(*this); }
  void SetFrameType(THldFrameType Value) override { SetEditControlFrameType(*this, Value); }
  void SetHldName(const std::string& Value) override;
  std::string GetQualifiedFieldName() override;
  TFont GetFont() override { return Style().Font; }
  void SetFont(const TFont& Value) override { SetEditControlFont(*this, Value); }
  TColor GetColor() override { return EditControlColor(*this); }
  void SetColor(TColor Value) override { SetEditControlColor(*this, Value); }
  TColor GetColorFocused() override { return Style(TEditStyleKind::Focused).Color; }
  void SetColorFocused(TColor Value) override { SetEditControlColorFocused(*this, Value); }
  bool GetHldEnabled() override { return !FOwnReadOnly; }
  void SetHldEnabled(bool Value) override { SetEditReadOnly(!Value); }

  // --- IHldInspectable ---
  uint8_t GetButtonType(const std::string& PropName) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;

protected:
  THldMemo(TComponent* AOwner, bool DataBound);

  THldInputControl* NewCopy(TComponent* Owner) override { return new THldMemo(Owner); }
  std::u16string ReadTextMember() override;
  void WriteTextMember(const std::u16string& Text) override;
  bool InnerKeyPress(QKeyEvent* Event) override;

  // The read-only state of the editor: its own flag and the binding's.
  virtual bool BindingReadOnly() { return false; }
  void ApplyReadOnly();
  // The user changed the text (typing, a command).
  virtual void UserChanged() {
    FModified = true;
    FEdited = true;
  }
  // The stored value, which the field is about to take.
  std::string TakeStoredValue();
  // A command is about to change the text: false when it may not (a data
  // source that refuses the edit state).
  virtual bool BeginChange() { return true; }
  // A command changed the whole value (replace, a member): the data-bound
  // class stores it.
  virtual void StoreValue() {}

private:
  void BuildPopupMenu();
  void ShowPopup(const QPoint& Position);
  void RunCommand(TMemoCommand Command);
  // Puts Document in place of the editor's document in one step.
  void TakeDocument(QTextDocument* Document);
  void SetDamaged(bool Value);
  bool HasSelection() const;
  bool TextEmpty() const;
  // Replaces the selection by Text; the caret follows it.
  void InsertAtCaret(const QString& Text);
  void Paste();
  void CopySelection();
  void ToggleCharFormat(TMemoCommand Command);
  void ToggleBullets();
  void ChooseFont();
  void LoadText();
  void SaveText(bool SelectedOnly);
  void ShowFindDialog(bool Replace);

  bool FAllowExport = true;
  // The kinds of the change, double-click, enter and exit actions as read:
  // an action without text keeps its kind (a memo's own are procedures).
  int32_t FActionKinds[4] = {1, 1, 1, 1};
  bool FFormatting = false;
  bool FWantReturns = true;
  bool FWordWrap = true;
  bool FOwnReadOnly = false;
  bool FDamaged = false;
  // While a value is shown the editor's changes are not the user's.
  bool FShowing = false;
  // A user's change is under way.
  bool FUserChanging = false;
  // The stored value shown last; FEdited once the editor holds more.
  bool FValueShown = false;
  bool FEdited = false;
  std::string FShownValue;
  QLabel* FDamageBar = nullptr;
  TActionList* FActions = nullptr;
  TPopupMenu* FPopupMenu = nullptr;
  TFindDialog* FFindDialog = nullptr;
  TFindDialog* FReplaceDialog = nullptr;
};

class THldDBMemo : public THldBoundControl<THldMemo, THldDBMemo> {
  using Bound = THldBoundControl<THldMemo, THldDBMemo>;

public:
  explicit THldDBMemo(TComponent* AOwner);

  static std::string ClassName() { return "THldDBMemo"; }

protected:
  void WriteTextMember(const std::u16string& Text) override;
  bool InnerKeyPress(QKeyEvent* Event) override;
  bool BindingReadOnly() override { return FBindingReadOnly; }
  void UserChanged() override;
  bool BeginChange() override;
  void StoreValue() override;

private:
  bool FBindingReadOnly = true;
};

// Registers THldMemo and THldDBMemo with the factory's class registry.
void RegisterHldMemoClasses();
