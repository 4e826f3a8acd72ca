// The project dialogs as a user works them: entries typed, OK clicked, the
// boxes and red labels that a wrong entry brings, and the values handed
// back through the shell registry.
#include "app/shell/HldProjectDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "access/KdbDatabase.h"
#include "app/shell/HldDbNavigatorFrm.h"
#include "app/shell/HldInfoDlg.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// The registry is shared by the tests of the program. Resetting it after each test keeps dialogs
// registered by one test from answering in the next.
class ProjectDialogsTest : public UiFixture {
protected:
  void TearDown() override {
    UiFixture::TearDown();
    THldShellRegistry::Reset();
  }
};

// Whether the label's text is drawn in red.
bool ShowsRed(QLabel* Label) {
  // grab draws a label even when its page is hidden, so labels of both pages can be asked. The
  // bounds are wide because smoothed glyph edges mix red with the background; one such pixel is
  // enough. Black, white and greys cannot pass, as their three channels are equal.
  const QImage image = Label->grab().toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 90 && c.blue() < 90) return true;
    }
  return false;
}

// Boxes are recorded as caption, colon and text, so the prefix is the caption of the error box.
// The literal is split because b and e after \xBC would be read as more hex digits.
const char* const Mismatch = "Fehler: Die Inhalte der rot gekennzeichneten Felder stimmen nicht \xC3\xBC" "berein.";
const char* const KeyWithoutPassword =
    "Fehler: Um ein Projekt mit einem Master-Schl\xC3\xBCssel versehen zu k\xC3\xB6nnen, muss auch ein "
    "Master-Passwort vergeben werden.";
const char* const TooLong = "Fehler: Ein Passwort darf h\xC3\xB6" "chstens 40 Zeichen lang sein.";

TEST_F(ProjectDialogsTest, PasswordsDialogChecksItsEntriesOnOK) {
  // 40 and 41 characters lie on either side of the longest password accepted.
  const std::string long41(41, 'p'), long40(40, 'p');
  struct Case {
    const char* Name;
    std::string Password1, Password2, Key1, Key2, Admin1, Admin2;
    const char* Box;  // null: the dialog closes
    std::vector<int> RedLabels;  // 0-3 master password/key labels 1, 2; 4, 5 the administrator's
  } cases[] = {
      {"same password, no keys", "abc", "abc", "", "", "", "", nullptr, {}},
      {"key without password", "", "", "5", "5", "", "", KeyWithoutPassword, {0, 2}},
      {"passwords differ", "abc", "abd", "", "", "", "", Mismatch, {0, 2}},
      {"passwords differ in case", "abc", "ABC", "", "", "", "", Mismatch, {0, 2}},
      {"keys differ", "abc", "abc", "1", "2", "", "", Mismatch, {1, 3}},
      {"administrator passwords differ", "", "", "", "", "x", "y", Mismatch, {4, 5}},
      {"master password of 41", long41, long41, "", "", "", "", TooLong, {0, 2}},
      {"administrator password of 41", "", "", "", "", long41, long41, TooLong, {4, 5}},
      {"passwords of 40", long40, long40, "7", "7", long40, long40, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    THldProjectPasswordsDialog dialog;
    // The dialog must show before the entries are set, because showEvent empties them.
    dialog.show();
    dialog.MasterPasswordEdit1->setText(QString::fromStdString(c.Password1));
    dialog.MasterPasswordEdit2->setText(QString::fromStdString(c.Password2));
    dialog.MasterKeyEdit1->setText(QString::fromStdString(c.Key1));
    dialog.MasterKeyEdit2->setText(QString::fromStdString(c.Key2));
    dialog.AdminPasswordEdit1->setText(QString::fromStdString(c.Admin1));
    dialog.AdminPasswordEdit2->setText(QString::fromStdString(c.Admin2));
    Boxes.Clear();
    // An answer is queued only where a box is due; the Clear before it keeps the boxes of earlier
    // cases out of Shown.
    if (c.Box != nullptr) Boxes.Answer(IDOK);
    dialog.OKBtn->click();
    QLabel* const labels[] = {dialog.MasterPasswordLabel1, dialog.MasterKeyLabel1, dialog.MasterPasswordLabel2,
                              dialog.MasterKeyLabel2,      dialog.AdminPasswordLabel1, dialog.AdminPasswordLabel2};
    if (c.Box == nullptr) {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_TRUE(Boxes.Shown().empty());
      continue;
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{c.Box});
    // All six labels are looked at, so one that turns red without cause fails the case too. For
    // differing passwords {0, 2} means that both master password labels are red and 1, 3, 4 and 5
    // are not.
    for (int i = 0; i < 6; ++i) {
      const bool red = std::find(c.RedLabels.begin(), c.RedLabels.end(), i) != c.RedLabels.end();
      EXPECT_EQ(ShowsRed(labels[i]), red) << i;
      // The page of the red labels is in front.
      if (red) {
        EXPECT_TRUE(labels[i]->isVisible()) << i;
      }
    }
  }
}

// A refusal is followed by a correction in the same dialog: the first OK turns labels red, the
// second must turn them back before it closes.
TEST_F(ProjectDialogsTest, PasswordsDialogLabelsTurnBackOnTheNextTry) {
  THldProjectPasswordsDialog dialog;
  dialog.show();
  dialog.MasterPasswordEdit1->setText("abc");
  dialog.MasterPasswordEdit2->setText("abd");
  Boxes.Answer(IDOK);
  dialog.OKBtn->click();
  ASSERT_TRUE(ShowsRed(dialog.MasterPasswordLabel1));
  dialog.MasterPasswordEdit2->setText("abc");
  // 4294967301 is 2^32 + 5, so the key checked below is 5.
  dialog.MasterKeyEdit1->setText("4294967301");
  dialog.MasterKeyEdit2->setText("4294967301");
  dialog.AdminPasswordEdit1->setText("adm");
  dialog.AdminPasswordEdit2->setText("adm");
  dialog.OKBtn->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(ShowsRed(dialog.MasterPasswordLabel1));
  EXPECT_FALSE(ShowsRed(dialog.MasterPasswordLabel2));
  EXPECT_EQ(dialog.GetMasterPassword(), "abc");
  // Only the low 32 bits of the key count.
  EXPECT_EQ(dialog.GetMasterKey(), 5u);
  EXPECT_EQ(dialog.GetAdminPassword(), "adm");
  // The edits stay readable after the dialog has closed, so the getter can be tried again with a
  // text that is no number.
  dialog.MasterKeyEdit1->setText("x");
  EXPECT_EQ(dialog.GetMasterKey(), 0u);
}

TEST_F(ProjectDialogsTest, PasswordsDialogMasterOnlyShowsOnePageAndNeverComparesAdministratorEntries) {
  THldProjectPasswordsDialog dialog;
  // Set before show, since showEvent is where the administrator page is taken out.
  dialog.MasterOnly = true;
  dialog.show();
  EXPECT_EQ(dialog.PageControl->count(), 1);
  EXPECT_EQ(dialog.PageControl->tabText(0), "Master-Passwort");
  // The edits exist although their page is gone. x and y differ and would be refused with
  // MasterOnly off; here OK must close the dialog, and GetAdminPassword must be empty in spite of
  // the x.
  dialog.AdminPasswordEdit1->setText("x");
  dialog.AdminPasswordEdit2->setText("y");
  dialog.MasterPasswordEdit1->setText("m");
  dialog.MasterPasswordEdit2->setText("m");
  dialog.OKBtn->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetAdminPassword(), "");
}

TEST_F(ProjectDialogsTest, PasswordsDialogEmptiesItsEntriesAndFocusesThePasswordOnShow) {
  THldProjectPasswordsDialog dialog;
  // Old entries and the second page are set before show, so the checks below prove that showing
  // emptied the edits and went back to page 0.
  dialog.MasterPasswordEdit1->setText("alt");
  dialog.AdminPasswordEdit1->setText("alt");
  dialog.PageControl->setCurrentIndex(1);
  dialog.show();
  EXPECT_EQ(dialog.PageControl->currentIndex(), 0);
  EXPECT_EQ(dialog.MasterPasswordEdit1->text(), "");
  EXPECT_EQ(dialog.AdminPasswordEdit1->text(), "");
  // The dialog's own focusWidget names the child that has or would get the focus, so the check
  // does not need an active window.
  EXPECT_EQ(dialog.focusWidget(), dialog.MasterPasswordEdit1);
  dialog.CancelBtn->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(ProjectDialogsTest, PasswordInputIsEmptyEachTimeItShows) {
  THldPasswordInputDialog dialog;
  // The first round leaves geheim and 12 behind; the second finds the edits empty only if showing
  // clears them.
  for (int time = 0; time < 2; ++time) {
    dialog.show();
    EXPECT_EQ(dialog.PasswordEdit->text(), "") << time;
    EXPECT_EQ(dialog.KeyEdit->text(), "") << time;
    EXPECT_EQ(dialog.focusWidget(), dialog.PasswordEdit) << time;
    EXPECT_EQ(dialog.PasswordEdit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(dialog.PasswordEdit, "geheim");
    dialog.KeyEdit->setText("12");
    dialog.accept();
  }
}

TEST_F(ProjectDialogsTest, SettingsDialogChecksThePrivateFolder) {
  TTempDir scratch;
  // An empty entry and an existing folder close the dialog; fehlt is not created in the scratch
  // folder, so it has to be refused.
  struct Case {
    std::string PrivateDir;
    bool Closes;
  } cases[] = {{"", true}, {scratch.Path(), true}, {scratch / "fehlt", false}};
  for (const Case& c : cases) {
    THldNetworkDialog dialog;
    dialog.show();
    dialog.EditPrivDir->setText(QString::fromStdString(c.PrivateDir));
    Boxes.Clear();
    if (!c.Closes) Boxes.Answer(IDOK);
    dialog.ButtonOK->click();
    EXPECT_EQ(dialog.isVisible(), !c.Closes) << c.PrivateDir;
    const std::vector<std::string> refused = {
        "Information: Ung\xC3\xBCltige Eingabe f\xC3\xBCr privates Verzeichnis - Verzeichnis existiert nicht"};
    EXPECT_EQ(Boxes.Shown(), c.Closes ? std::vector<std::string>{} : refused) << c.PrivateDir;
  }
}

TEST_F(ProjectDialogsTest, SettingsDialogLogLevelsAndFolderButtons) {
  THldNetworkDialog dialog;
  // The index is the level, so button and text are looked up by the expected level. 4 and -1 have
  // to fall back to index 0.
  const QRadioButton* const buttons[] = {dialog.LogNone, dialog.LogHints, dialog.LogWarnings, dialog.LogErrors};
  const char* const texts[] = {"Kein", "Hinweise", "Warnungen", "Fehler"};
  for (int level : {0, 1, 2, 3, 4, -1}) {
    dialog.SetLogLevel(level);
    const int expected = level >= 1 && level <= 3 ? level : 0;
    EXPECT_TRUE(buttons[expected]->isChecked()) << level;
    EXPECT_EQ(buttons[expected]->text().toStdString(), texts[expected]);
    EXPECT_EQ(dialog.GetLogLevel(), expected);
  }
  dialog.LogWarnings->click();
  EXPECT_EQ(dialog.GetLogLevel(), 2);

  TScriptedFileDialogs files;
  // The answers are used in order: the installation folder gets a path, the private folder an
  // empty one, which stands for a cancelled choice.
  files.Answer("/srv/setup");
  files.Answer("");
  dialog.EditPrivDir->setText("/tmp");
  dialog.ButtonInstallDir->click();
  dialog.ButtonPrivDir->click();
  EXPECT_EQ(dialog.EditInstallDir->text(), "/srv/setup");
  // A cancelled choice leaves the edit alone.
  EXPECT_EQ(dialog.EditPrivDir->text(), "/tmp");
  ASSERT_EQ(files.Calls().size(), 2u);
  EXPECT_EQ(files.Calls()[0].Request.Title, u"Installations Verzeichnis festlegen");
  EXPECT_EQ(files.Calls()[1].Request.Title, u"Privates Verzeichnis festlegen");
  EXPECT_EQ(files.Calls()[1].Request.InitialDir, "/tmp");
}

TEST_F(ProjectDialogsTest, TextEditorJoinsLinesWithCrLf) {
  THldStringEditorDialog dialog;
  dialog.show();
  QTest::keyClicks(dialog.Memo, "a");
  QTest::keyClick(dialog.Memo, Qt::Key_Return);
  QTest::keyClicks(dialog.Memo, "b");
  EXPECT_EQ(dialog.Text(), "a\r\nb");
  // The text holds the three line ends CR LF, LF and CR, which make four lines; reading gives CR
  // LF between all of them. \xE4 is ä in Windows-1252 and must come back as the same byte.
  dialog.SetText("x\r\ny\nz\r\xE4");
  EXPECT_EQ(dialog.Memo->blockCount(), 4);
  EXPECT_EQ(dialog.Text(), "x\r\ny\r\nz\r\n\xE4");
}

// Runs Answer on the next modal dialog of type T once it is shown.
template <typename T>
void OnModal(std::function<void(T&)> Answer) {
  // A modal call blocks its caller, so the answer is queued before the call and runs inside the
  // dialog's event loop. While no T is the active modal widget the timer is set again, which
  // bridges the time until the dialog is up. Answer has to close the dialog, else the blocked call
  // does not return.
  QTimer::singleShot(0, [Answer] {
    auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return OnModal<T>(Answer);
    Answer(*dialog);
  });
}

// The blocks for the modal dialogs follow one pattern: queue what the user does, call the shell
// function, compare what came back.
TEST_F(ProjectDialogsTest, RegisteredDialogsHandTheirValuesBack) {
  RegisterProjectDialogs(THldShellRegistry::Instance());

  OnModal<THldProjectPasswordsDialog>([](THldProjectPasswordsDialog& Dialog) {
    Dialog.MasterPasswordEdit1->setText("m");
    Dialog.MasterPasswordEdit2->setText("m");
    Dialog.MasterKeyEdit1->setText("9");
    Dialog.MasterKeyEdit2->setText("9");
    Dialog.OKBtn->click();
  });
  THldProjectPasswords passwords;
  passwords.MasterOnly = true;
  // The old value must not survive: with MasterOnly the dialog hands back an empty administrator
  // password, which replaces it.
  passwords.AdminPassword = "alt";
  ASSERT_TRUE(HldShellDialogs::ProjectPasswords(passwords));
  EXPECT_EQ(passwords.MasterPassword, "m");
  EXPECT_EQ(passwords.MasterKey, 9u);
  EXPECT_EQ(passwords.AdminPassword, "");

  std::string comment;
  OnModal<THldPasswordInputDialog>([&comment](THldPasswordInputDialog& Dialog) {
    comment = Dialog.CommentLabel->text().toStdString();
    Dialog.PasswordEdit->setText("pw");
    Dialog.KeyEdit->setText("3");
    Dialog.accept();
  });
  THldPasswordRequest request;
  // \xFC is ü in Windows-1252; the label read as UTF-8 must show C3 BC, which proves the
  // conversion on the way in.
  request.Comment = "Die Tabelle Kunde ist gesch\xFCtzt.";
  ASSERT_TRUE(HldShellDialogs::PasswordInput(request));
  EXPECT_EQ(comment, "Die Tabelle Kunde ist gesch\xC3\xBCtzt.");
  EXPECT_EQ(request.Password, "pw");
  EXPECT_EQ(request.Key, "3");

  OnModal<THldAdministratorPasswordDialog>([](THldAdministratorPasswordDialog& Dialog) { Dialog.reject(); });
  std::string password;
  EXPECT_FALSE(HldShellDialogs::AdministratorPassword(password));

  std::string caption;
  OnModal<THldNetworkDialog>([&caption](THldNetworkDialog& Dialog) {
    caption = Dialog.windowTitle().toStdString();
    Dialog.LogErrors->click();
    Dialog.EditStationName->setText("PC2");
    Dialog.ButtonOK->click();
  });
  // Only the computer name and the level are changed in the dialog, so the folder and the inquiry
  // flag must come back as given.
  THldNetworkSettings settings{"PC1", "", "/opt/app", true, 1};
  ASSERT_TRUE(HldShellDialogs::Settings(settings));
  EXPECT_EQ(caption, "Anwender und Netzwerk Einstellungen");
  EXPECT_EQ(settings.ConnectionName, "PC2");
  EXPECT_EQ(settings.SetupFolder, "/opt/app");
  EXPECT_TRUE(settings.AdlInquiry);
  EXPECT_EQ(settings.LogLevel, 3);

  OnModal<THldStringEditorDialog>([](THldStringEditorDialog& Dialog) {
    // appendPlainText starts a new paragraph, hence the CR LF between eins and zwei.
    Dialog.Memo->appendPlainText("zwei");
    Dialog.accept();
  });
  std::string text = "eins";
  ASSERT_TRUE(HldShellDialogs::TextEditor(text));
  EXPECT_EQ(text, "eins\r\nzwei");

  std::string listCaption;
  OnModal<THldListBoxDialog>([&listCaption](THldListBoxDialog& Dialog) {
    // Caption, label, number of entries and preset index are joined into one text, so three
    // entries with index 0 end it with "3 0".
    listCaption = Dialog.windowTitle().toStdString() + " " + Dialog.LabelListBox->text().toStdString() + " " +
                  std::to_string(Dialog.ListBox->count()) + " " + std::to_string(Dialog.ItemIndex());
    Dialog.ListBox->setCurrentRow(2);
    Dialog.ButtonOk->click();
  });
  int32_t index = 0;
  ASSERT_TRUE(HldShellDialogs::TableList("Tabelle hinzuf\xFCgen", {"<Durchsuchen>", "Kunde", "Artikel"}, index));
  EXPECT_EQ(listCaption, "Tabelle hinzuf\xC3\xBCgen Tabellen 3 0");
  EXPECT_EQ(index, 2);

  std::string info;
  OnModal<THldInfoDlg>([&info](THldInfoDlg& Dialog) {
    info = Dialog.windowTitle().toStdString() + "|" + Dialog.TitleLabel->text().toStdString();
    Dialog.CloseBtn->click();
  });
  THldInfoBoxTexts texts;
  texts.Caption = "\xDC" "ber KestrelDB Studio";
  texts.Title = "KestrelDB Studio 4";
  HldShellDialogs::InfoBox(texts);
  EXPECT_EQ(info, "\xC3\x9C" "ber KestrelDB Studio|KestrelDB Studio 4");

  // Without a main window the explorer shows no tables.
  KdbDataSet::TKdbDatabase database(nullptr);
  // The explorer is not modal, so the call returns while it is open, and the window is looked for
  // among the visible top-level widgets instead of through OnModal.
  HldShellDialogs::DatabaseExplorer(database, "Kunde");
  THldDbNavigatorForm* explorer = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<THldDbNavigatorForm*>(widget); form != nullptr && form->isVisible()) explorer = form;
  ASSERT_NE(explorer, nullptr);
  EXPECT_TRUE(explorer->Tables().empty());
  EXPECT_TRUE(Boxes.Shown().empty());
}

}  // namespace
