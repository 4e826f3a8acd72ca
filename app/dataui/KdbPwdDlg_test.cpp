/*
 * Drives the password prompt through the engine's default password event without running a real
 * modal loop. ScriptedPasswordDialog replaces the modal runner, records how the dialog looked when
 * it was started, fills both edits and answers the scripted result. The test compares the key and
 * retry flag that come back, then checks the captions of a dialog built directly.
 */
#include "app/dataui/KdbPwdDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "access/KdbDatabase.h"

namespace {

// Answers the next dialogs with what a user types and clicks.
class ScriptedPasswordDialog {
public:
  ScriptedPasswordDialog(QString Password, QString Key, bool Ok) {
    // The arguments are copied into the runner, but what it records goes through this, so the
    // object must live as long as its runner is installed.
    TKdbPasswordDlg::ModalRunner() = [=, this](TKdbPasswordDlg& Dialog) {
      Shown = Dialog.TableNameEdit->text();
      ReadOnly = Dialog.TableNameEdit->isReadOnly();
      Hidden = Dialog.PasswordEdit->echoMode() == QLineEdit::Password &&
               Dialog.KeyEdit->echoMode() == QLineEdit::Password;
      EmptyAtStart = Dialog.PasswordEdit->text().isEmpty() && Dialog.KeyEdit->text().isEmpty();
      Dialog.PasswordEdit->setText(Password);
      Dialog.KeyEdit->setText(Key);
      return Ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
  }
  // The runner is static and holds a pointer to this object, so it is replaced before the object
  // goes.
  ~ScriptedPasswordDialog() { TKdbPasswordDlg::ModalRunner() = [](TKdbPasswordDlg& D) { return D.exec(); }; }

  QString Shown;
  bool ReadOnly = false;
  bool Hidden = false;
  bool EmptyAtStart = false;
};

}  // namespace

TEST(KdbPasswordDialogTest, TheAnswerJoinsPasswordAndKeyAndCancelKeepsTheKey) {
  RegisterKdbPasswordPrompt();
  const KdbDataSet::TKdbPasswordEvent event = KdbDataSet::DefaultPasswordEvent();
  ASSERT_TRUE(event);
  // The first row shows that OK overwrites the key even when nothing was typed: "alt" becomes
  // empty.
  const struct {
    const char* Password;
    const char* Key;
    bool Ok;
    std::u16string Answer;
    bool Retry;
  } cases[] = {{"", "", true, u"", true},
               {"", "k", true, u";k", true},
               {"geheim", "", true, u"geheim", true},
               {"geheim", "k\u00E4", true, u"geheim;k\u00E4", true},
               {"geheim", "k", false, u"alt", false}};
  for (const auto& c : cases) {
    ScriptedPasswordDialog dialog(QString::fromUtf8(c.Password), QString::fromUtf8(c.Key), c.Ok);
    std::u16string key = u"alt";
    // Starts as the opposite of the expected flag, so an event that never sets it fails.
    bool retry = !c.Retry;
    event(nullptr, "Kunde", key, retry);
    EXPECT_EQ(key, c.Answer) << c.Password << ";" << c.Key;
    EXPECT_EQ(retry, c.Retry) << c.Password << ";" << c.Key;
    EXPECT_EQ(dialog.Shown, "Kunde");
    EXPECT_TRUE(dialog.ReadOnly);
    EXPECT_TRUE(dialog.Hidden);
    EXPECT_TRUE(dialog.EmptyAtStart);
  }
  // The event is process-wide and would otherwise stay installed after this test.
  KdbDataSet::SetDefaultPasswordEvent(nullptr);

  TKdbPasswordDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "KestrelDB Password");
  EXPECT_EQ(dialog.Label1->text(), "The table is protected. Please enter the password. If the table is encrpyted "
                                   "you must enter a key as well.");
  EXPECT_TRUE(dialog.Button1->isDefault());
}
