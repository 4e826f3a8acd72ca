// The source editor's three small dialogs: the symbol list at the caret,
// "Gehe zu Zeile" and "Editor Einstellungen".  The editor frame fills them,
// runs them through its dialog runner (tests answer for the user there) and
// reads what was chosen.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class TKdbEasyModule;

// "SymbolChoiceDialog": a frameless list of the symbols valid at the caret
// with the chosen one's help below.  Return or a double click is OK,
// Escape cancels.
class TSymbolChoiceDialog : public QDialog {
public:
  explicit TSymbolChoiceDialog(QWidget* Parent = nullptr);

  // Windows-1252 names; the first is selected.
  void SetSymbols(const std::vector<std::string>& Names);
  // Asked for the help text of the selected entry (GetSymbolHelp).
  TKdbEasyModule* Module = nullptr;
  // The selected entry; "" when none.
  std::string SelectedSymbol() const;

  QListWidget* SymbolListBox;
  QLabel* DescriptionLabel;

private:
  void UpdateDescription();
};

// "HldGotoLineNoDialog": a line number, digits only.
class THldGotoLineNoDialog : public QDialog {
public:
  explicit THldGotoLineNoDialog(QWidget* Parent = nullptr);
  // The edit's text read as a number; 0 when it holds none.
  int32_t LineNo() const;

  QLineEdit* LineNoEdit;
};

// "HldSourceEditorOptionsDialog": tab width (1 to 20), a fixed-pitch face
// and its size (1 to 1000).  Values go in and out as texts.
class THldSourceEditorOptionsDialog : public QDialog {
public:
  explicit THldSourceEditorOptionsDialog(QWidget* Parent = nullptr);

  void SetValues(const std::string& FontName, const std::string& FontSize, const std::string& TabWidth);
  std::string FontName() const;
  std::string FontSize() const;
  std::string TabWidth() const;

  QSpinBox* TabWidthEdit;
  QComboBox* FontNameBox;
  QSpinBox* FontSizeEdit;
};
