// The condition dialog ("Suchen mit Bedingung"): builds a KestrelPL
// condition from up to three lines of field, comparison and value, or takes
// it as typed, and chooses what to do with the matching records.  "Ok"
// compiles the condition for the tables of the table's database and stays
// open when it does not compile.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace KdbDataSet {
class TKdbTable;
}  // namespace KdbDataSet

class THldByConditionDialog : public QDialog {
public:
  static constexpr int32_t LineCount = 3;

  explicit THldByConditionDialog(QWidget* Parent = nullptr);

  // Remembers Table and appends its field definitions' names to the field
  // lists.
  void SetTable(KdbDataSet::TKdbTable* Table);
  // The condition: the memo's text with direct input, else the lines built
  // into one text (Windows-1252).
  std::string GetCondition() const;
  // The action chosen, 0 to 3.
  int32_t ActionIndex() const;
  void SetActionIndex(int32_t Index);
  // Empties line Line (0 to 2): junction, comparison, field and value.
  void ClearLine(int32_t Line);
  // "Liste sortieren": the field lists are refilled, sorted or in
  // definition order by turns.
  void ToggleSortedFields();
  bool FieldsSorted() const { return FSorted; }

  QTabWidget* PageControl;
  QComboBox* FieldComboBox[LineCount];
  QComboBox* CompareOperatorComboBox[LineCount];
  QComboBox* ValueComboBox[LineCount];
  // Before lines 2 and 3.
  QComboBox* JunctionOperatorComboBox[LineCount - 1];
  QPushButton* ClearButton[LineCount];
  QLabel* SortFieldsLabel;
  QCheckBox* UseSearchConditionCheckBox;
  QPlainTextEdit* SearchConditionMemo;
  QGroupBox* ActionRadioGroup;
  QCheckBox* SwitchCheckBox;
  QPushButton* OkButton;
  QPushButton* CancelButton;

  // "Ok": the values go on top of their lists; a condition that is not
  // blank must compile, or the dialog stays open with the error.
  void accept() override;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void FillFieldLists();
  void PageChanged(int32_t Index);
  bool CheckCondition(const std::string& Condition);

  KdbDataSet::TKdbTable* FTable = nullptr;
  QButtonGroup* FActions;
  bool FSorted = false;
  bool FSettingMemo = false;
};
