/*
 * Checks the filter parser, the default extension, the overwrite question, the font dialog and the
 * clipboard. Most dialog tests create a TScriptedFileDialogs, queue answers in the order they will
 * be asked for, and afterwards compare the calls it recorded. The clipboard tests work on Qt's
 * real clipboard, so within a test each step starts from the content the step before it left. The
 * last test builds a Qt font dialog without running it and inspects its widgets.
 */
#include "platform/ui/FileDialogs.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGuiApplication>
#include <QImage>
#include <QListView>
#include <QMimeData>
#include <QStringListModel>
#include <fstream>

#include "platform/os/tests/support/TestFiles.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class FileDialogsTest : public UiFixture {};

TEST_F(FileDialogsTest, FiltersSplitIntoPairsAndPatterns) {
  // "Rest" has no patterns behind it, so two pairs are expected, not three.
  const std::vector<TFileFilter> filters = ParseFileFilter(u"Text (*.txt)|*.txt|Tabellen|*.csv;*.tab|Rest");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].Description, u"Text (*.txt)");
  EXPECT_EQ(filters[0].Patterns, std::vector<std::u16string>{u"*.txt"});
  EXPECT_EQ(filters[1].Description, u"Tabellen");
  EXPECT_EQ(filters[1].Patterns, (std::vector<std::u16string>{u"*.csv", u"*.tab"}));
  EXPECT_TRUE(ParseFileFilter(u"").empty());
}

TEST_F(FileDialogsTest, TheDefaultExtensionGoesOnlyToANameWithoutOne) {
  // The third case has its only dot in the folder name, which must not pass for an extension of
  // "liste".
  const struct {
    const char* Name;
    const char* Ext;
    const char* Result;
  } cases[] = {{"/tmp/liste", "txt", "/tmp/liste.txt"},
               {"/tmp/liste.csv", "txt", "/tmp/liste.csv"},
               {"/tmp/ordner.neu/liste", "txt", "/tmp/ordner.neu/liste.txt"},
               {"liste", "", "liste"}};
  for (const auto& c : cases) EXPECT_EQ(WithDefaultExtension(c.Name, c.Ext), c.Result) << c.Name;
}

TEST_F(FileDialogsTest, SavingOverAnExistingFileIsConfirmedAndNoCancels) {
  TTempDir folder;
  std::ofstream(folder / "liste.txt") << "alt";
  TScriptedFileDialogs dialogs;
  TFileDialogRequest request;
  request.Title = u"Exportieren";
  request.Filter = u"Text (*.txt)|*.txt|";
  request.DefaultExt = "txt";

  std::string chosen;
  dialogs.Answer(folder / "neu");
  ASSERT_TRUE(ExecuteSaveDialog(request, chosen));
  EXPECT_EQ(chosen, folder / "neu.txt");
  // "neu.txt" does not exist yet, so no question may appear.
  EXPECT_TRUE(Boxes.Boxes().empty());

  // Only "liste.txt" exists, not "liste". The question therefore appears only if the extension is
  // added before the check.
  dialogs.Answer(folder / "liste");
  Boxes.Answer(IDNO);
  chosen.clear();
  EXPECT_FALSE(ExecuteSaveDialog(request, chosen));
  // After No the caller's string must still be empty, not hold the refused name.
  EXPECT_TRUE(chosen.empty());
  dialogs.Answer(folder / "liste");
  Boxes.Answer(IDYES);
  EXPECT_TRUE(ExecuteSaveDialog(request, chosen));
  EXPECT_EQ(chosen, folder / "liste.txt");
  ASSERT_EQ(Boxes.Boxes().size(), 2u);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Bestätigen");
  EXPECT_EQ(Boxes.Boxes()[0].Buttons, TMsgButtons::YesNo);

  // An empty name counts as a cancel.
  dialogs.Answer("");
  EXPECT_FALSE(ExecuteSaveDialog(request, chosen));
  dialogs.Answer(folder / "liste");
  // Opening gets the default extension too, but asks nothing about the existing file.
  EXPECT_TRUE(ExecuteOpenDialog(request, chosen));
  EXPECT_EQ(chosen, folder / "liste.txt");
  // Four saves, the cancelled one included, and one open; index 4 is the open.
  ASSERT_EQ(dialogs.Calls().size(), 5u);
  EXPECT_TRUE(dialogs.Calls()[0].Saving);
  EXPECT_FALSE(dialogs.Calls()[4].Saving);
  EXPECT_EQ(dialogs.Calls()[4].Request.Title, u"Exportieren");
}

}  // namespace

TEST_F(FileDialogsTest, TheFontDialogAnswersAsScriptedAndCancels) {
  TScriptedFileDialogs dialogs;
  TFont start;
  start.Name = "Courier New";
  start.Size = 9;
  TFont chosen = start;
  chosen.Name = "Arial";
  chosen.Size = 14;
  chosen.Style.Include(TFontStyle::fsBold);
  // The answers are used up in this order: first a font, then nullopt for a cancel.
  dialogs.AnswerFont(chosen);
  dialogs.AnswerFont(std::nullopt);

  TFont font = start;
  ASSERT_TRUE(FileDialogService().ChooseFont(font));
  EXPECT_EQ(font, chosen);
  EXPECT_FALSE(FileDialogService().ChooseFont(font));
  // The cancel leaves the font from the first call in place, not the one the test started with.
  EXPECT_EQ(font, chosen);
  ASSERT_EQ(dialogs.FontCalls().size(), 2u);
  // The recorded call holds the font as it was passed in, before the answer replaced it.
  EXPECT_EQ(dialogs.FontCalls()[0], start);
}

TEST_F(FileDialogsTest, TheQtServiceCancelsAFontWithoutAScreen) {
  TFont font;
  font.Name = "Arial";
  const TFont before = font;
  // No scripted double is created here, so the call reaches the Qt service. On the offscreen
  // platform it returns before a dialog is built; with a screen it would wait for a user.
  EXPECT_FALSE(FileDialogService().ChooseFont(font));
  EXPECT_EQ(font, before);
}

TEST_F(FileDialogsTest, TheClipboardGivesItsPlainText) {
  // The reference is taken before the double is installed, so it keeps pointing at the first
  // service for the rest of the test.
  IFileDialogService& service = FileDialogService();
  service.SetClipboardText(u"Größe € 12,50");
  EXPECT_EQ(service.ClipboardText(), u"Größe € 12,50");

  // Formatted content: only its plain text.
  auto* data = new QMimeData;
  data->setHtml(QStringLiteral("<b>fett</b> und <i>kursiv</i>"));
  data->setText(QStringLiteral("fett und kursiv"));
  // The clipboard owns the data from here on, so the test does not delete it.
  QGuiApplication::clipboard()->setMimeData(data);
  EXPECT_EQ(service.ClipboardText(), u"fett und kursiv");

  // Formats without a text give none.
  auto* picture = new QMimeData;
  picture->setImageData(QImage(2, 2, QImage::Format_RGB32));
  QGuiApplication::clipboard()->setMimeData(picture);
  EXPECT_EQ(service.ClipboardText(), u"");

  // The double keeps a clipboard of its own.
  TScriptedFileDialogs dialogs;
  FileDialogService().SetClipboardText(u"doppelt");
  EXPECT_EQ(FileDialogService().ClipboardText(), u"doppelt");
  // Qt's clipboard still holds the picture from above, which shows that "doppelt" went to the
  // double alone.
  EXPECT_EQ(service.ClipboardText(), u"");
}

TEST_F(FileDialogsTest, TheClipboardCarriesAPictureOrAWaveSoundUnderItsType) {
  IFileDialogService& service = FileDialogService();
  // The explicit length of 14 is needed because the literal contains zero bytes; without it the
  // string would end after the fifth byte. The zeros and the 0xff also show that the bytes pass
  // through unchanged.
  const std::string wave("RIFF\x04\0\0\0WAVE\0\xff", 14);
  service.SetClipboardWave(wave);
  EXPECT_EQ(service.ClipboardWave(), wave);
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("audio/wav")));
  EXPECT_TRUE(service.ClipboardImage().isNull());

  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(qRgb(0, 128, 255));
  service.SetClipboardImage(image);
  // Setting the picture replaced the whole content, so the sound is gone.
  EXPECT_EQ(service.ClipboardWave(), "");
  const QImage back = service.ClipboardImage();
  ASSERT_EQ(back.size(), image.size());
  // Column 2, row 1 is the last pixel of the 3 by 2 image.
  EXPECT_EQ(back.pixel(2, 1), image.pixel(2, 1));
}

// The font dialog offers the faces of the Latin writing system only.
TEST_F(FileDialogsTest, TheFontDialogOffersTheLatinFaces) {
  QFontDialog dialog(QFont(QStringLiteral("DejaVu Sans"), 10));
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  OfferLatinFaces(dialog);
  const QList<QComboBox*> boxes = dialog.findChildren<QComboBox*>();
  // OfferLatinFaces searches all combo boxes; this pins down that Qt's dialog has just the one.
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]->currentText(), QFontDatabase::writingSystemName(QFontDatabase::Latin));
  QStringList families;
  // The dialog has several lists. The one with the families is found by its containing "DejaVu
  // Sans", so that font has to be installed where the test runs.
  for (QListView* list : dialog.findChildren<QListView*>())
    if (auto* model = qobject_cast<QStringListModel*>(list->model()))
      if (model->stringList().contains(QStringLiteral("DejaVu Sans"))) families = model->stringList();
  // Without this check an empty list would let the loop below pass without testing anything.
  ASSERT_FALSE(families.isEmpty());
  for (const QString& family : families)
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin)) << family.toStdString();
}
