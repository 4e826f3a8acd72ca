// The project passwords dialog; see HldProjectDialogs.h.
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <tuple>

#include "app/project/ProjectNames.h"
#include "app/shell/HldProjectDialogParts.h"
#include "app/shell/HldProjectDialogs.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

namespace {

// Red for a label of a wrong entry, else the window text colour.
void MarkLabel(QLabel* Label, bool Wrong) {
  // A label keeps the palette it was given, so the normal colour comes from the parent: the
  // label's own palette may still hold the red of the last try. Label must therefore have a
  // parent.
  QPalette palette = Label->palette();
  palette.setColor(QPalette::WindowText,
                   Wrong ? QColor(Qt::red) : Label->parentWidget()->palette().color(QPalette::WindowText));
  Label->setPalette(palette);
}

}  // namespace

// Builds both pages whatever MasterOnly will say, since callers set that flag after construction;
// showEvent takes the administrator page out later. The pages start without a parent and belong to
// the tab widget once they are added.
THldProjectPasswordsDialog::THldProjectPasswordsDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldProjectPasswordsDialog");
  setWindowTitle(QString::fromUtf8("Projekt-Passw\xC3\xB6rter"));
  auto* layout = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  layout->addWidget(PageControl);

  MasterPasswordTabSheet = new QWidget;
  auto* master = new QGridLayout(MasterPasswordTabSheet);
  MasterPasswordLabel1 = new QLabel("Passwort", MasterPasswordTabSheet);
  MasterKeyLabel1 = new QLabel(QString::fromUtf8("Schl\xC3\xBCssel"), MasterPasswordTabSheet);
  MasterPasswordLabel2 = new QLabel("Passwort (Wiederholung)", MasterPasswordTabSheet);
  MasterKeyLabel2 = new QLabel(QString::fromUtf8("Schl\xC3\xBCssel (Wiederholung)"), MasterPasswordTabSheet);
  MasterPasswordEdit1 = NewPasswordEdit(MasterPasswordTabSheet);
  MasterKeyEdit1 = NewPasswordEdit(MasterPasswordTabSheet);
  MasterPasswordEdit2 = NewPasswordEdit(MasterPasswordTabSheet);
  MasterKeyEdit2 = NewPasswordEdit(MasterPasswordTabSheet);
  master->addWidget(MasterPasswordLabel1, 0, 0);
  master->addWidget(MasterPasswordEdit1, 1, 0);
  master->addWidget(MasterKeyLabel1, 0, 1);
  master->addWidget(MasterKeyEdit1, 1, 1);
  master->addWidget(MasterPasswordLabel2, 2, 0);
  master->addWidget(MasterPasswordEdit2, 3, 0);
  master->addWidget(MasterKeyLabel2, 2, 1);
  master->addWidget(MasterKeyEdit2, 3, 1);
  master->setRowStretch(4, 1);
  PageControl->addTab(MasterPasswordTabSheet, "Master-Passwort");

  AdminPasswordTabSheet = new QWidget;
  auto* admin = new QGridLayout(AdminPasswordTabSheet);
  AdminPasswordLabel1 = new QLabel("Passwort", AdminPasswordTabSheet);
  AdminPasswordLabel2 = new QLabel("Wiederholung", AdminPasswordTabSheet);
  AdminPasswordEdit1 = NewPasswordEdit(AdminPasswordTabSheet);
  AdminPasswordEdit2 = NewPasswordEdit(AdminPasswordTabSheet);
  admin->addWidget(AdminPasswordLabel1, 0, 0);
  admin->addWidget(AdminPasswordEdit1, 1, 0);
  admin->addWidget(AdminPasswordLabel2, 2, 0);
  admin->addWidget(AdminPasswordEdit2, 3, 0);
  admin->setRowStretch(4, 1);
  PageControl->addTab(AdminPasswordTabSheet, "Administrator-Passwort");

  std::tie(OKBtn, CancelBtn) = AddDialogButtons(this, layout);
}

std::string THldProjectPasswordsDialog::GetMasterPassword() const { return QStringToAnsi(MasterPasswordEdit1->text()); }

uint32_t THldProjectPasswordsDialog::GetMasterKey() const {
  int64_t key = 0;
  if (!TryStrToInt64(QStringToAnsi(MasterKeyEdit1->text()), key)) return 0;
  // For 4294967301, which is 2^32 + 5, the mask leaves 5.
  return uint32_t(uint64_t(key) & 0xFFFFFFFFu);
}

std::string THldProjectPasswordsDialog::GetAdminPassword() const {
  // The flag is asked here as well, because the edits of the removed page live on and may still
  // hold text.
  return MasterOnly ? std::string() : QStringToAnsi(AdminPasswordEdit1->text());
}

void THldProjectPasswordsDialog::showEvent(QShowEvent* Event) {
  const int32_t adminPage = PageControl->indexOf(AdminPasswordTabSheet);
  // removeTab takes the page out without deleting it, so the member pointers stay valid and the
  // same page can be added again. indexOf gives -1 for a page that is out, which keeps it from
  // being added or removed twice. MasterOnly therefore has to be set before the dialog shows.
  if (MasterOnly && adminPage >= 0) PageControl->removeTab(adminPage);
  if (!MasterOnly && adminPage < 0) PageControl->addTab(AdminPasswordTabSheet, "Administrator-Passwort");
  PageControl->setCurrentIndex(0);
  for (QLineEdit* edit : {MasterPasswordEdit1, MasterKeyEdit1, MasterPasswordEdit2, MasterKeyEdit2}) edit->clear();
  if (!MasterOnly) {
    AdminPasswordEdit1->clear();
    AdminPasswordEdit2->clear();
  }
  QDialog::showEvent(Event);
  // The focus is set last, once page 0 is in front; the edit lies on that page and could not take
  // the focus behind another one.
  MasterPasswordEdit1->setFocus();
}

void THldProjectPasswordsDialog::accept() {
  // Without the base call the dialog stays open with its entries, so that they can be corrected.
  if (CheckEntries()) QDialog::accept();
}

bool THldProjectPasswordsDialog::CheckEntries() {
  // The labels go back to normal first, so that a field corrected since the last OK does not stay
  // red.
  for (QLabel* label : {MasterPasswordLabel1, MasterKeyLabel1, MasterPasswordLabel2, MasterKeyLabel2})
    MarkLabel(label, false);
  if (!MasterOnly)
    for (QLabel* label : {AdminPasswordLabel1, AdminPasswordLabel2}) MarkLabel(label, false);
  // The page of the wrong fields comes to the front, so that their red
  // labels can be seen.
  auto refuse = [this](QWidget* Page, QLabel* First, QLabel* Second, const char* Text) {
    MarkLabel(First, true);
    MarkLabel(Second, true);
    PageControl->setCurrentWidget(Page);
    ShowErrorBox(Utf8ToWide(Text));
    return false;
  };
  // The literal is split after \xBC because b and e are hex digits and would otherwise be read as
  // part of the escape.
  const char* const mismatch = "Die Inhalte der rot gekennzeichneten Felder stimmen nicht \xC3\xBC" "berein.";
  // The project model takes no longer password; a refusal after OK would
  // lose the entries, or keep one password changed and not the other.
  const char* const tooLong = "Ein Passwort darf h\xC3\xB6" "chstens 40 Zeichen lang sein.";
  // The checks stop at the first wrong entry. Equality comes before length, so measuring the first
  // edit is enough for both. The texts are compared as typed: abc and ABC differ, and so do the
  // keys 5 and 05.
  if (MasterPasswordEdit1->text() != MasterPasswordEdit2->text())
    return refuse(MasterPasswordTabSheet, MasterPasswordLabel1, MasterPasswordLabel2, mismatch);
  if (MasterKeyEdit1->text() != MasterKeyEdit2->text())
    return refuse(MasterPasswordTabSheet, MasterKeyLabel1, MasterKeyLabel2, mismatch);
  if (!MasterKeyEdit1->text().isEmpty() && MasterPasswordEdit1->text().isEmpty())
    return refuse(MasterPasswordTabSheet, MasterPasswordLabel1, MasterPasswordLabel2,
                  "Um ein Projekt mit einem Master-Schl\xC3\xBCssel versehen zu k\xC3\xB6nnen, muss auch ein "
                  "Master-Passwort vergeben werden.");
  // The length is that of the Windows-1252 text with one byte per character, so an umlaut counts
  // once where UTF-8 would count two.
  if (GetMasterPassword().size() > MaxPasswordLength)
    return refuse(MasterPasswordTabSheet, MasterPasswordLabel1, MasterPasswordLabel2, tooLong);
  if (MasterOnly) return true;
  if (AdminPasswordEdit1->text() != AdminPasswordEdit2->text())
    return refuse(AdminPasswordTabSheet, AdminPasswordLabel1, AdminPasswordLabel2, mismatch);
  if (GetAdminPassword().size() > MaxPasswordLength)
    return refuse(AdminPasswordTabSheet, AdminPasswordLabel1, AdminPasswordLabel2, tooLong);
  return true;
}
