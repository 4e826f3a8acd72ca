// The display texts of a selection field's values ("Anzeige-Texte"): a
// two-column list of each value and the text shown for it.
#pragma once

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

class QPushButton;
class QTableWidget;

class THldEnumAliasDialog : public QDialog {
public:
  using TAlias = std::pair<std::string, std::string>;

  explicit THldEnumAliasDialog(QWidget* Parent = nullptr);

  // The rows as pairs of value and display text, Windows-1252.  The values
  // are given by the field and stay fixed; the texts are edited.
  std::vector<TAlias> Aliases() const;
  void SetAliases(const std::vector<TAlias>& Value);

  QTableWidget* ValueListEditor;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
