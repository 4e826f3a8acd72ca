// The text entry dialog ("Texteingabe") of the form editor: a text of
// several lines in a memo.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

class THldStringEditorDialog : public QDialog {
public:
  explicit THldStringEditorDialog(QWidget* Parent = nullptr);

  // The memo's text, Windows-1252, lines separated by CR LF (SetText also
  // takes LF or a lone CR).
  std::string Text() const;
  void SetText(const std::string& Value);
  // The memo's lines, Windows-1252.
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& Value);

  QPlainTextEdit* Memo;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
