// The find and the replace dialog: our own, modeless, German.  A dialog
// keeps no text of its own to search in; it tells its owner by events what
// the user asked for, so any text control (the memo, the source editor)
// can use it.  Shown through the dialog service (FileDialogs.h).
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QRadioButton;
class QVBoxLayout;
class QLineEdit;
class QPushButton;

struct TFindOptions {
  std::u16string FindText;
  std::u16string ReplaceText;
  bool WholeWord = false;
  bool MatchCase = false;
  // Set by "Alle ersetzen".
  bool ReplaceAll = false;
  // "Nach unten" (also when the dialog offers no direction).
  bool Down = true;
};

class TFindDialog : public QDialog {
public:
  enum class TKind { Find, Replace };

  // A find dialog ("Suchen") or a replace dialog ("Ersetzen"); the
  // replace dialog adds "Ersetzen durch:" and its two buttons.
  explicit TFindDialog(TKind Kind, QWidget* Parent = nullptr);

  TKind Kind() const { return FKind; }
  // The options as set; ReplaceAll is false.
  TFindOptions Options() const;
  void SetFindText(const std::u16string& Text);
  // Adds the direction choice "Richtung" ("Nach oben", "Nach unten").
  void ShowDirection();

  // "Weitersuchen" (and Enter).
  std::function<void(const TFindOptions&)> OnFind;
  // "Ersetzen" and "Alle ersetzen".
  std::function<void(const TFindOptions&)> OnReplace;

private:
  void UpdateButtons();

  TKind FKind;
  QLineEdit* FFindEdit;
  QLineEdit* FReplaceEdit = nullptr;
  QCheckBox* FWholeWord;
  QCheckBox* FMatchCase;
  QVBoxLayout* FLeft;
  QRadioButton* FUp = nullptr;
  QPushButton* FFindNext;
  QPushButton* FReplace = nullptr;
  QPushButton* FReplaceAll = nullptr;
};
