// The keyword dialog ("Suche mit Schlüsselwörtern"): up to three keywords
// that must all occur, or a keyword expression typed directly, and the
// keyword table of the full-text index to search in.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class THldFulltextSearchDialog : public QDialog {
public:
  explicit THldFulltextSearchDialog(QWidget* Parent = nullptr);

  // The chosen keyword table's entry (Windows-1252).
  std::string GetKeywordTable() const;
  // With direct input the memo's text; otherwise the keywords that are not
  // empty joined by " , " (all must occur).
  std::string GetCondition() const;

  QComboBox* KeywordTablesComboBox;
  QLineEdit* KeyWord1Edit;
  QLineEdit* KeyWord2Edit;
  QLineEdit* KeyWord3Edit;
  QCheckBox* DirectInputCheckBox;
  QPlainTextEdit* ConditionMemo;
  QPushButton* OKButton;
  QPushButton* CancelButton;

protected:
  void showEvent(QShowEvent* Event) override;
};
