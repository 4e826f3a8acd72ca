/*
 * Moves table settings between a TKdbTableProperties and a form of edit controls. SetProperties
 * fills the controls with FShowing set, which keeps the filling from being taken for user input.
 * Text edits go back through Store when a control loses the focus or StoreFocused is called, while
 * a new level goes back at once through VersionChanged. A refused password or number is replaced
 * by the value still held in the properties.
 */
#include "app/designers/KdbTablePropsEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/designers/KdbTableProperties.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

TTablePropertyEditor::TTablePropertyEditor(QWidget* Parent) : QWidget(Parent) {
  setObjectName("TablePropertyEditor");
  FContent = new QWidget(this);
  FContent->setObjectName("TablePanels");
  auto* outer = new QVBoxLayout(FContent);
  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignLeft);
  auto edit = [&](const char* Name, const char* Caption) {
    auto* control = new QLineEdit(FContent);
    control->setObjectName(Name);
    form->addRow(QString::fromUtf8(Caption), control);
    return control;
  };
  TableNameEdit = edit("TableNameEdit", "Name der Tabelle");
  TableNameEdit->setReadOnly(true);
  DatabaseNameEdit = edit("DatabaseNameEdit", "Name der Datenbank");
  DatabaseNameEdit->setReadOnly(true);
  PasswordEdit = edit("PasswordEdit", "Passwort");
  KeyEdit = edit("KeyEdit", "Schlüssel");
  VersionBox = new QComboBox(FContent);
  VersionBox->setObjectName("VersionBox");
  VersionBox->addItems({"1", "2", "3", "4", "5"});
  form->addRow("Tabellenversion", VersionBox);
  LangDriverEdit = edit("LangDriverEdit", "Sprachtreiber");
  outer->addLayout(form);
  outer->addStretch(1);
  // The two read-only name edits get no filter, as Store has nothing to write back for them.
  for (QLineEdit* control : {PasswordEdit, KeyEdit, LangDriverEdit}) control->installEventFilter(this);
  // Connected after addItems, which already selects the first entry of the empty box and would
  // otherwise signal a change.
  connect(VersionBox, &QComboBox::currentIndexChanged, this, [this](int Item) { VersionChanged(Item); });
}

// Content() may have been placed under another parent and deleted with it; the QPointer is then
// null and the delete does nothing.
TTablePropertyEditor::~TTablePropertyEditor() { delete FContent.data(); }

// The pointer is kept, not copied, so Properties must outlive its use here. Null detaches the
// editor: the controls keep their texts, but Store and VersionChanged then do nothing.
void TTablePropertyEditor::SetProperties(TKdbTableProperties* Properties) {
  FProperties = Properties;
  if (Properties == nullptr) return;
  FShowing = true;
  DatabaseNameEdit->setText(AnsiToQString(Properties->Location));
  TableNameEdit->setText(AnsiToQString(Properties->FileName));
  PasswordEdit->setText(AnsiToQString(Properties->Password()));
  KeyEdit->setText(QString::number(Properties->Code()));
  VersionBox->setCurrentIndex(Properties->TableLevel() - 1);
  // Called directly because VersionChanged returns early while FShowing is set.
  ShowLangDriver(Properties->TableLevel());
  FShowing = false;
}

void TTablePropertyEditor::ShowLangDriver(int32_t Level) {
  LangDriverEdit->setEnabled(Level >= 3);
  // Below level 3 only the display is emptied. LangDriver keeps its value and reappears when the
  // level goes back to 3 or more.
  LangDriverEdit->setText(Level >= 3 && FProperties ? AnsiToQString(FProperties->LangDriver) : QString());
}

void TTablePropertyEditor::SetReadOnly(bool Value) {
  for (QLineEdit* control : {PasswordEdit, KeyEdit, LangDriverEdit}) control->setReadOnly(Value);
  VersionBox->setEnabled(!Value);
}

bool TTablePropertyEditor::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusOut) Store(Watched);
  // The event is passed on after storing, so the control still handles its own loss of focus.
  return QWidget::eventFilter(Watched, Event);
}

void TTablePropertyEditor::StoreFocused() {
  QWidget* focused = QApplication::focusWidget();
  if (focused == PasswordEdit || focused == KeyEdit || focused == LangDriverEdit) Store(focused);
}

void TTablePropertyEditor::Store(QObject* Control) {
  // The password edit's read-only state stands for the whole page, since SetReadOnly sets all
  // three edits alike.
  if (FProperties == nullptr || FShowing || PasswordEdit->isReadOnly()) return;
  TKdbTableProperties& properties = *FProperties;
  if (Control == PasswordEdit) {
    const std::string text = QStringToAnsi(PasswordEdit->text());
    // An unedited password stays as read, however long the table's key is.
    if (text == properties.Password()) return;
    if (!Guarded([&] { properties.SetPassword(text); })) PasswordEdit->setText(AnsiToQString(properties.Password()));
  } else if (Control == KeyEdit) {
    const std::string text = Trim(QStringToAnsi(KeyEdit->text()));
    try {
      // An empty field counts as number 0 instead of failing the conversion.
      properties.SetCode(text.empty() ? 0 : uint32_t(StrToInt(text)));
    } catch (const Exception& e) {
      MessageBox(e.Message(), u"Fehler", MB_OK | MB_ICONERROR);
      KeyEdit->setText(QString::number(properties.Code()));
    }
  } else if (Control == LangDriverEdit) {
    // A disabled edit shows an empty text, which must not overwrite the stored driver.
    if (LangDriverEdit->isEnabled()) properties.LangDriver = QStringToAnsi(LangDriverEdit->text());
  }
}

void TTablePropertyEditor::VersionChanged(int Item) {
  if (FProperties == nullptr || FShowing || Item < 0) return;
  Guarded([&] { FProperties->SetTableLevel(Item + 1); });
  // Takes the level from the properties, not from Item, so the driver field follows what was
  // really stored.
  ShowLangDriver(FProperties->TableLevel());
}
