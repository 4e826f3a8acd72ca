// The index definition dialog ("Indexdefinition"): the name of a new or
// changed index, whether its keys must be unique, and its kind: an ordered
// list of columns (each ascending or descending, text columns with an
// optional key length), an expression, or a full-text index over checked
// columns with a dictionary table.  Tables up to level 3 also give the
// index's capacity.  The index manager turns the results into calls of the
// table component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace KdbDataSet {
class TKdbTable;
}

// One column of an index: Length 0 is the whole column.
struct TIndexDescription {
  std::string Name;
  int32_t Length = 0;
  bool Ascending = true;
};
using TIndexDescriptions = std::vector<TIndexDescription>;

class TIndexDefinition : public TForm {
public:
  explicit TIndexDefinition(TComponent* AOwner = nullptr);
  ~TIndexDefinition() override;

  // Fills the column lists and the pages for the table's level.
  void SetTable(KdbDataSet::TKdbTable* Table);
  // Shows the existing index Name for changing it; nothing when the table
  // has no such index.
  void LoadIndex(const std::string& Name);
  // Refused while the dialog is shown.
  void SetEditableStringLength(bool Value);
  bool EditableStringLength() const { return FEditableStringLength; }
  // False: the name field shows names without their extension and takes no ".".
  bool ShowFullIndexName = true;

  // --- Results after OK ---
  std::string IndexName;
  bool Unique = false;
  bool IsCalculated() const;
  bool IsFulltext() const;
  // Trimmed; empty for a hierarchical index.
  std::string GetExpression() const;
  int32_t GetCapacity() const;
  // 0: all columns as "Name[:Length]" joined with ";"; 1: the descending
  // ones only; 2: the checked full-text columns.
  std::string GetDefinitionText(int32_t Kind) const;
  bool IsChanged() const;
  // The full-text choices: the dictionary entry (empty for none), whether it
  // is "(New Dictionary)", the new dictionary's name and keyword length,
  // and the relevance.
  std::string Dictionary() const;
  bool IsNewDictionary() const;
  std::string NewDictionaryName() const;
  int32_t KeywordLength() const;
  int32_t MinRelevance() const;

  // --- The index column list ---
  const TIndexDescriptions& Descriptions() const { return FDescriptions; }
  // Moves the selected available column to the end of the index columns.
  void InsertColumn();
  // Moves the selected index column, or all of them, back.
  void DeleteColumn();
  void DeleteAllColumns();
  // Swaps the selected index column with its neighbour above or below.
  void MoveColumn(int32_t Delta);
  // The text of the list's row Index (from 0) for a description.
  std::string DescriptionText(int32_t Index) const;

  // Closing with OK: false (the dialog stays open) for a capacity that is
  // no integer.
  bool AcceptOK();

  QTabWidget* PageControl;
  QWidget* GeneralPage;
  QWidget* HierarchicalPage;
  QWidget* CalculatedPage;
  QWidget* FulltextPage;
  QWidget* ExtendedPage;
  QLineEdit* NameEdit;
  QRadioButton* HierarchicalRadio;
  QRadioButton* CalculatedRadio;
  QRadioButton* FulltextRadio;
  QCheckBox* UniqueCheck;
  QListWidget* AvailableList;
  QListWidget* IndexList;
  QToolButton* InsertBtn;
  QToolButton* DeleteBtn;
  QToolButton* DeleteAllBtn;
  QToolButton* UpBtn;
  QToolButton* DownBtn;
  QLabel* LengthLabel;
  QSpinBox* LengthSpin;
  QRadioButton* AscendingRadio;
  QRadioButton* DescendingRadio;
  QLabel* ExplanationLabel;
  QLabel* ExpressionLabel;
  QLineEdit* ExpressionEdit;
  QComboBox* CapacityBox;
  QListWidget* FulltextColumns;
  QComboBox* DictionaryBox;
  QGroupBox* NewDictionaryGroup;
  QLineEdit* DictionaryNameEdit;
  QSpinBox* KeywordLengthSpin;
  QLabel* RelevanceLabel;
  QSpinBox* RelevanceSpin;
  QPushButton* OKButton;
  QPushButton* CancelButton;

protected:
  // The name field has the focus.
  void DoShow() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void ShowDescriptions(int32_t Selected);
  void DescriptionSelected();
  void StoreLength();
  void StoreDirection();
  void KindChanged();
  void UpdateOK();
  // The size of a String or WideString column, else 0.
  int32_t ColumnSize(const std::string& Name) const;
  bool IsTextColumn(const std::string& Name) const;
  void AddAvailable(const std::string& Name);
  int32_t Options() const;

  KdbDataSet::TKdbTable* FTable = nullptr;
  TIndexDescriptions FDescriptions;
  bool FEditableStringLength = false;
  bool FFilling = false;
  // The loaded index, for IsChanged.
  bool FLoaded = false;
  std::string FLoadedName;
  int32_t FLoadedOptions = 0;
  std::string FLoadedExpression;
  std::string FLoadedFields;
  std::string FLoadedDescFields;
};
