// The page "Spalte" of the table designer: one field definition of the
// designer's working copy, with a panel per kind of setting shown for the
// definition's type.  Each edit is stored when its control is left; a
// refused value shows its message and the definition keeps the old one.
// The panels live in Content(), which the designer places on its page;
// the editor keeps the ownership and frees them.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace KdbDataSet {
class TKdbDatabase;
class TKdbFieldDef;
class TKdbFieldDefs;
}  // namespace KdbDataSet

class TColumnPropertyEditor : public QWidget {
public:
  explicit TColumnPropertyEditor(QWidget* Parent = nullptr);
  ~TColumnPropertyEditor() override;

  // The panels, to be placed by the designer.
  QWidget* Content() const { return FContent; }

  KdbDataSet::TKdbFieldDef* FieldDef() const { return FFieldDef; }
  // Shows Def (null clears every panel).
  void SetFieldDef(KdbDataSet::TKdbFieldDef* Def);
  // The database whose tables the linked-table box lists.
  void SetDatabase(KdbDataSet::TKdbDatabase* Database);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // Stores the edit of the control that has the focus, as leaving it would.
  void StoreFocused();

  KdbDataSet::TKdbFieldDefs* FieldDefs = nullptr;
  std::function<void(TColumnPropertyEditor* Sender)> OnChange;
  std::function<void(TColumnPropertyEditor* Sender, std::string& Text)> OnGetDefaultIndication;

  QWidget* DefinitionPanel;
  QLineEdit* NameEdit;
  QComboBox* TypeBox;
  QWidget* StringPanel;
  QLineEdit* SizeEdit;
  QWidget* NumericPanel;
  QCheckBox* NullBox;
  QWidget* FloatPanel;
  QLineEdit* PrecisionEdit;
  QWidget* SelectionPanel;
  QPlainTextEdit* SelectionMemo;
  QWidget* LinkPanel;
  QComboBox* LinkBox;
  QToolButton* LinkButton;
  QCheckBox* LinkIndexBox;
  QWidget* AutoIncPanel;
  QComboBox* AutoIncBox;
  QCheckBox* UniqueBox;
  QWidget* CalcPanel;
  QLineEdit* CalcEdit;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void BuildPanels();
  void ClearPanels();
  // Stores the edit of Control when it is one of the editor's; a refused
  // value is shown and the control shows the stored value again.
  void Store(QObject* Control);
  void StoreText(QObject* Control);
  void TypeChanged(int Item);
  void ChooseLinkedTable();
  void Changed();
  void FillLinkedTables();

  QPointer<QWidget> FContent;
  KdbDataSet::TKdbFieldDef* FFieldDef = nullptr;
  KdbDataSet::TKdbDatabase* FDatabase = nullptr;
  bool FReadOnly = false;
  // Set while a definition is being shown: the controls' own signals store nothing.
  bool FShowing = false;
};
