/*
 * Checks the format list dialog without showing it, by clicking its buttons and comparing its
 * entries with the list it was given. The fixture supplies the default formats, and the font and
 * name dialogs opened by the buttons are answered by script. Their answers must be set up before
 * the click, which returns only when the inner dialog is done. Comparing Formats with the dialog's
 * entries before and after OK or Abbrechen shows when edits reach the form.
 */
#include "app/designers/HldMaskControlFontDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "app/forms/HldInputDialog.h"
#include "app/forms/model/HldMask.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/UiStrings.h"

namespace {

class HldMaskControlFontDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    THldMask mask;
    mask.CreateDefaultFormats();
    // The formats are moved out of the local mask because the dialog keeps a pointer to the list,
    // which has to outlive SetUp.
    Formats = std::move(mask.Formats);
    Dialog.SetFormats(&Formats);
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (int i = 0; i < Dialog.ListBox->count(); ++i) entries.push_back(QStringToAnsi(Dialog.ListBox->item(i)->text()));
    return entries;
  }
  static TFont Courier() {
    TFont font;
    font.Name = "Courier New";
    font.Size = 12;
    font.Style.Include(TFontStyle::fsItalic);
    return font;
  }
  // Answers the next name dialog with Name (OK) or cancels it.
  static void AnswerName(const QString& Name, bool Ok = true) {
    // Name and Ok are captured by copy, since AnswerName has returned by the time the timer fires
    // in the name dialog's loop.
    QTimer::singleShot(0, [=] {
      auto* dialog = dynamic_cast<THldInputDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialog->EditInput->setText(Name);
      (Ok ? dialog->OKBtn : dialog->CancelBtn)->click();
    });
  }

  // Declared before Dialog and therefore destroyed after it, so the pointer the dialog keeps stays
  // valid.
  THldMaskControlFontDialog::TFormatList Formats;
  THldMaskControlFontDialog Dialog;
  TScriptedFileDialogs Fonts;
};

TEST_F(HldMaskControlFontDialogTest, ListsTheFormatsWithTheirDescriptions) {
  EXPECT_EQ(Dialog.windowTitle(), "Schriftartenliste");
  EXPECT_EQ(Dialog.NewBtn->text(), "&Neu");
  EXPECT_EQ(Dialog.NewBtn->toolTip(), "Create new font ");
  EXPECT_EQ(Dialog.ChangeBtn->text(), QString::fromUtf8("&Ändern"));
  EXPECT_EQ(Dialog.DeleteBtn->text(), QString::fromUtf8("&Löschen"));
  EXPECT_EQ(Dialog.RenameBtn->text(), "Umbenennen");
  EXPECT_EQ(Dialog.OKBtn->text(), "Ok");
  EXPECT_EQ(Dialog.CancelBtn->text(), "Abbrechen");
  ASSERT_EQ(Dialog.ListBox->count(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Entries()[static_cast<size_t>(i)], Formats[static_cast<size_t>(i)]->GetDescription());
    EXPECT_EQ(Dialog.EntryFormat(i)->Name, Formats[static_cast<size_t>(i)]->Name);
  }
}

TEST_F(HldMaskControlFontDialogTest, NewAsksAFontAndNamesTheFormatAsTheFormDoes) {
  // No font stands for a cancelled font dialog, after which the count must stay at eight.
  Fonts.AnswerFont(std::nullopt);
  Dialog.NewBtn->click();
  EXPECT_EQ(Dialog.ListBox->count(), 8);

  Fonts.AnswerFont(Courier());
  Dialog.NewBtn->click();
  ASSERT_EQ(Dialog.ListBox->count(), 9);
  EXPECT_EQ(Dialog.ItemIndex(), 8);
  const THldFormat* added = Dialog.EntryFormat(8);
  EXPECT_EQ(added->Name, DefaultFormatName(8));
  EXPECT_EQ(added->GetFaceName(), "Courier New");
  // The format keeps its size as a negative number: the chosen 12 points are stored as -12.
  EXPECT_EQ(-added->GetSizeInPoints(), 12);
  EXPECT_TRUE(added->GetItalic());

  // The form's list takes it only with OK.
  EXPECT_EQ(Formats.size(), 8u);
  Dialog.OKBtn->click();
  ASSERT_EQ(Formats.size(), 9u);
  EXPECT_EQ(Formats[8]->Name, DefaultFormatName(8));
  // After OK the entry must be the very object in the form's list and not merely an equal copy.
  EXPECT_EQ(Dialog.EntryFormat(8), Formats[8].get());
}

TEST_F(HldMaskControlFontDialogTest, ChangeGivesTheSelectedFormatTheChosenFont) {
  Dialog.SetItemIndex(2);
  Fonts.AnswerFont(Courier());
  Dialog.ChangeBtn->click();
  ASSERT_EQ(Fonts.FontCalls().size(), 1u);
  // The font dialog has to open with the format's present font. Formats[2] can stand for it,
  // because the edit changed only the dialog's copy.
  EXPECT_EQ(Fonts.FontCalls()[0], Formats[2]->CreateFont());
  EXPECT_EQ(Dialog.EntryFormat(2)->GetFaceName(), "Courier New");
  EXPECT_EQ(Dialog.EntryFormat(2)->Name, Formats[2]->Name);
  EXPECT_EQ(Entries()[2], Dialog.EntryFormat(2)->GetDescription());
  // Abbrechen leaves the form's formats as they were.
  Dialog.CancelBtn->click();
  EXPECT_EQ(Formats[2]->GetFaceName(), "Arial");
}

TEST_F(HldMaskControlFontDialogTest, OnlyOwnFormatsAreRenamedOrDeleted) {
  Fonts.AnswerFont(Courier());
  Dialog.NewBtn->click();
  Fonts.AnswerFont(Courier());
  Dialog.NewBtn->click();
  ASSERT_EQ(Dialog.ListBox->count(), 10);

  // A disabled button ignores clicks, so the methods are also called directly to show that they
  // refuse standard rows by themselves. No name answer is queued, as RenameFormat must return
  // before it opens its dialog.
  for (int row = 0; row < 8; ++row) {
    Dialog.SetItemIndex(row);
    EXPECT_FALSE(Dialog.DeleteBtn->isEnabled()) << row;
    EXPECT_FALSE(Dialog.RenameBtn->isEnabled()) << row;
    EXPECT_TRUE(Dialog.ChangeBtn->isEnabled()) << row;
    Dialog.DeleteFormat();
    Dialog.RenameFormat();
  }
  EXPECT_EQ(Dialog.ListBox->count(), 10);

  Dialog.SetItemIndex(8);
  AnswerName("Adresse");
  Dialog.RenameBtn->click();
  EXPECT_EQ(Dialog.EntryFormat(8)->Name, "Adresse");
  // The text is typed and then cancelled, so "Anders" must not reach the format.
  AnswerName("Anders", false);
  Dialog.RenameBtn->click();
  EXPECT_EQ(Dialog.EntryFormat(8)->Name, "Adresse");

  // Removing the last of ten rows leaves no row 9, so the selection falls back to row 8.
  Dialog.SetItemIndex(9);
  Dialog.DeleteBtn->click();
  ASSERT_EQ(Dialog.ListBox->count(), 9);
  EXPECT_EQ(Dialog.ItemIndex(), 8);
  Dialog.OKBtn->click();
  ASSERT_EQ(Formats.size(), 9u);
  EXPECT_EQ(Formats[8]->Name, "Adresse");
}

}  // namespace
