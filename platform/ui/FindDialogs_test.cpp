/*
 * Drives the find and replace dialogs as a user would, with key and mouse events, and checks what
 * reaches the owner through OnFind and OnReplace. Widgets are looked up by their visible German
 * text, so a changed caption makes a lookup return null and the test fail. The tests that show a
 * dialog first create a TScriptedFileDialogs and then go through FileDialogService. The handlers
 * collect each TFindOptions in a vector, whose size tells how many commands got through.
 */
#include "platform/ui/FindDialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <set>
#include <vector>

#include "platform/ui/FileDialogs.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class FindDialogsTest : public UiFixture {};

// Searches all descendants and returns the first match, or null when no button has this text; the
// match must be exact, so "Ersetzen" does not find "Alle ersetzen".
QPushButton* Button(QWidget& Dialog, const char* Text) {
  for (QPushButton* Each : Dialog.findChildren<QPushButton*>())
    if (Each->text() == QString::fromUtf8(Text)) return Each;
  return nullptr;
}

QCheckBox* Check(QWidget& Dialog, const char* Text) {
  for (QCheckBox* Each : Dialog.findChildren<QCheckBox*>())
    if (Each->text() == QString::fromUtf8(Text)) return Each;
  return nullptr;
}

// The line edit whose label reads Text.
QLineEdit* Field(QWidget& Dialog, const char* Text) {
  // Goes by the label's buddy, so it also depends on the dialog having set one; a label without a
  // line edit as buddy gives null.
  for (QLabel* Each : Dialog.findChildren<QLabel*>())
    if (Each->text() == QString::fromUtf8(Text)) return qobject_cast<QLineEdit*>(Each->buddy());
  return nullptr;
}

// Every text the user sees: the title, labels, check boxes, buttons.
std::set<QString> Texts(QWidget& Dialog) {
  // A set drops duplicates and order: a text that appears twice counts once.
  std::set<QString> Result{Dialog.windowTitle()};
  for (QLabel* Each : Dialog.findChildren<QLabel*>()) Result.insert(Each->text());
  for (QCheckBox* Each : Dialog.findChildren<QCheckBox*>()) Result.insert(Each->text());
  for (QPushButton* Each : Dialog.findChildren<QPushButton*>()) Result.insert(Each->text());
  return Result;
}

// Types Text, umlauts included, as key events with their characters.
void Type(QWidget* Widget, const char* Text) {
  // Each character goes out as a press and a release that carry it as text. The key code is
  // unknown, since the line edit inserts the event's text.
  for (const QChar Char : QString::fromUtf8(Text)) {
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(Char));
    QCoreApplication::sendEvent(Widget, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(Char));
    QCoreApplication::sendEvent(Widget, &Release);
  }
}

std::set<QString> Utf8Set(std::initializer_list<const char*> Texts) {
  std::set<QString> Result;
  for (const char* Each : Texts) Result.insert(QString::fromUtf8(Each));
  return Result;
}

}  // namespace

TEST_F(FindDialogsTest, TheDialogsShowTheirGermanTexts) {
  TFindDialog Find(TFindDialog::TKind::Find);
  EXPECT_EQ(Texts(Find), Utf8Set({"Suchen", "Suchen nach:", "Nur ganzes Wort", "Groß-/Kleinschreibung beachten",
                                  "Weitersuchen", "Abbrechen"}));
  TFindDialog Replace(TFindDialog::TKind::Replace);
  // Nine texts are on show but eight are expected, because "Ersetzen" is both the title and a
  // button.
  EXPECT_EQ(Texts(Replace),
            Utf8Set({"Ersetzen", "Suchen nach:", "Ersetzen durch:", "Nur ganzes Wort",
                     "Groß-/Kleinschreibung beachten", "Weitersuchen", "Alle ersetzen", "Abbrechen"}));
}

TEST_F(FindDialogsTest, TheFindDialogTellsItsOwnerWhatToFind) {
  TScriptedFileDialogs Dialogs;
  TFindDialog Dialog(TFindDialog::TKind::Find);
  std::vector<TFindOptions> Found;
  Dialog.OnFind = [&](const TFindOptions& Options) { Found.push_back(Options); };
  FileDialogService().ShowFindDialog(Dialog);
  ASSERT_EQ(Dialogs.FindDialogs(), std::vector<TFindDialog*>{&Dialog});
  ASSERT_TRUE(Dialog.isVisible());

  // Nothing to find: the command waits.
  QPushButton* FindNext = Button(Dialog, "Weitersuchen");
  ASSERT_NE(FindNext, nullptr);
  EXPECT_FALSE(FindNext->isEnabled());
  // Enter reaches the default button, which is still disabled, so no event may arrive.
  QTest::keyClick(Field(Dialog, "Suchen nach:"), Qt::Key_Return);
  EXPECT_TRUE(Found.empty());

  Type(Field(Dialog, "Suchen nach:"), "Größe");
  QTest::mouseClick(Check(Dialog, "Nur ganzes Wort"), Qt::LeftButton);
  // Enter is sent before the second box is checked and the click after it, so Found[0] has only
  // WholeWord set and Found[1] has MatchCase too.
  QTest::keyClick(Field(Dialog, "Suchen nach:"), Qt::Key_Return);
  QTest::mouseClick(Check(Dialog, "Groß-/Kleinschreibung beachten"), Qt::LeftButton);
  QTest::mouseClick(FindNext, Qt::LeftButton);
  ASSERT_EQ(Found.size(), 2u);
  EXPECT_EQ(Found[0].FindText, u"Größe");
  EXPECT_TRUE(Found[0].WholeWord);
  EXPECT_FALSE(Found[0].MatchCase);
  EXPECT_FALSE(Found[0].ReplaceAll);
  EXPECT_TRUE(Found[1].MatchCase);
  // A search leaves the dialog open for the next one.
  EXPECT_TRUE(Dialog.isVisible());

  QTest::mouseClick(Button(Dialog, "Abbrechen"), Qt::LeftButton);
  EXPECT_FALSE(Dialog.isVisible());
  // Cancelling hides the dialog without raising another find event.
  EXPECT_EQ(Found.size(), 2u);
}

TEST_F(FindDialogsTest, TheReplaceDialogTellsOneOrAllReplacements) {
  TScriptedFileDialogs Dialogs;
  TFindDialog Dialog(TFindDialog::TKind::Replace);
  std::vector<TFindOptions> Found, Replaced;
  Dialog.OnFind = [&](const TFindOptions& Options) { Found.push_back(Options); };
  Dialog.OnReplace = [&](const TFindOptions& Options) { Replaced.push_back(Options); };
  // Set from code rather than typed, the text must still enable the buttons clicked below.
  Dialog.SetFindText(u"a");
  FileDialogService().ShowFindDialog(Dialog);
  QTest::keyClicks(Field(Dialog, "Ersetzen durch:"), "aa");

  QTest::mouseClick(Button(Dialog, "Ersetzen"), Qt::LeftButton);
  QTest::mouseClick(Button(Dialog, "Alle ersetzen"), Qt::LeftButton);
  QTest::mouseClick(Button(Dialog, "Weitersuchen"), Qt::LeftButton);
  ASSERT_EQ(Replaced.size(), 2u);
  EXPECT_EQ(Replaced[0].FindText, u"a");
  EXPECT_EQ(Replaced[0].ReplaceText, u"aa");
  EXPECT_FALSE(Replaced[0].ReplaceAll);
  EXPECT_TRUE(Replaced[1].ReplaceAll);
  ASSERT_EQ(Found.size(), 1u);
  // A plain search in the replace dialog carries the replacement text as well.
  EXPECT_EQ(Found[0].ReplaceText, u"aa");

  // Emptied, the find text disables every command.
  Field(Dialog, "Suchen nach:")->clear();
  EXPECT_FALSE(Button(Dialog, "Ersetzen")->isEnabled());
  EXPECT_FALSE(Button(Dialog, "Alle ersetzen")->isEnabled());
  // Escape takes the same way out as "Abbrechen": QDialog rejects and hides.
  QTest::keyClick(&Dialog, Qt::Key_Escape);
  EXPECT_FALSE(Dialog.isVisible());
}
