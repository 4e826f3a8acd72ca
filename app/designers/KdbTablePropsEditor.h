// The page "Tabelle" of the table designer: the table's name and database
// (shown only), its password and key number, level and language driver,
// edited in a TKdbTableProperties that the designer owns.  Each edit is
// stored when its control is left.  The controls live in Content(), which
// the designer places on its page; the editor keeps the ownership.
#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLineEdit;
class TKdbTableProperties;

class TTablePropertyEditor : public QWidget {
public:
  explicit TTablePropertyEditor(QWidget* Parent = nullptr);
  ~TTablePropertyEditor() override;

  QWidget* Content() const { return FContent; }
  // Shows Properties and edits them from now on.
  void SetProperties(TKdbTableProperties* Properties);
  void SetReadOnly(bool Value);
  // Stores the edit of the control that has the focus, as leaving it would.
  void StoreFocused();

  QLineEdit* TableNameEdit;
  QLineEdit* DatabaseNameEdit;
  QLineEdit* PasswordEdit;
  QLineEdit* KeyEdit;
  QComboBox* VersionBox;
  QLineEdit* LangDriverEdit;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void Store(QObject* Control);
  void VersionChanged(int Item);
  // The language driver is offered from level 3 on.
  void ShowLangDriver(int32_t Level);

  QPointer<QWidget> FContent;
  TKdbTableProperties* FProperties = nullptr;
  bool FShowing = false;
};
