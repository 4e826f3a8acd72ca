/*
 * Checks the print dialog through its public widgets, without a user. The first test walks the
 * target buttons and compares both answers and the enabled state of the file widgets. The second
 * follows the file name from the edit and from a scripted open dialog, then shows the dialog to
 * see its labels and its return to the preview.
 */
#include "app/reports/HldPrintPreviewDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/tests/support/ListedPrinters.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"

TEST(PrintPreviewDialogTest, TargetAndTypeFollowTheCheckedButtonAndTheEditFollowsThem) {
  THldPrintPreviewDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Drucken");
  // The preview comes last because the constructor already checks it; after the other buttons,
  // checking it is a real change.
  const struct {
    QRadioButton* Button;
    int32_t Target, Type;
    bool Edit;
  } cases[] = {{dialog.HtmlButton, 3, 3, true},          {dialog.DosTextButton, 3, 1, true},
               {dialog.WindowsTextButton, 3, 2, true},   {dialog.PrinterButton, 1, 2, false},
               {dialog.PreviewButton, 2, 2, false}};
  for (const auto& c : cases) {
    c.Button->setChecked(true);
    EXPECT_EQ(dialog.GetOutputTarget(), c.Target) << c.Button->text().toStdString();
    EXPECT_EQ(dialog.GetFileType(), c.Type) << c.Button->text().toStdString();
    EXPECT_EQ(dialog.EditFileName->isEnabled(), c.Edit) << c.Button->text().toStdString();
    EXPECT_EQ(dialog.BrowseButton->isEnabled(), c.Edit) << c.Button->text().toStdString();
  }
  // Nothing checked counts as the preview and Windows text.
  dialog.PreviewButton->setAutoExclusive(false);
  // Qt refuses to uncheck the checked button of an exclusive group, so this works only with
  // exclusivity switched off.
  dialog.PreviewButton->setChecked(false);
  EXPECT_EQ(dialog.GetOutputTarget(), 2);
  EXPECT_EQ(dialog.GetFileType(), 2);
}

TEST(PrintPreviewDialogTest, TheFileNameGetsTheTypesExtensionAndBrowsingAsksWithTheTypesFilter) {
  // Both helpers are declared before the dialog and so outlive it; the printer list supplies the
  // name expected in the labels at the end.
  TListedPrinters pdfOnly;
  TScriptedFileDialogs files;
  THldPrintPreviewDialog dialog;
  dialog.HtmlButton->setChecked(true);
  // The last row has its only dot in the folder, and the empty name must not become ".html".
  const struct {
    const char* Edit;
    const char* Name;
  } cases[] = {{"a", "a.html"}, {"a.txt", "a.txt"}, {"", ""}, {"/tmp/x.y/a", "/tmp/x.y/a.html"}};
  for (const auto& c : cases) {
    dialog.SetFileName(c.Edit);
    EXPECT_EQ(dialog.GetFileName(), c.Name) << c.Edit;
    EXPECT_EQ(dialog.EditFileName->text().toStdString(), c.Name) << c.Edit;
  }
  dialog.WindowsTextButton->setChecked(true);
  dialog.SetFileName("b");
  EXPECT_EQ(dialog.GetFileName(), "b.txt");

  dialog.HtmlButton->setChecked(true);
  // The answer must be ready before the click, which runs the open dialog before it returns.
  files.Answer("/tmp/gewaehlt.html");
  dialog.BrowseButton->click();
  ASSERT_EQ(files.Calls().size(), 1u);
  const TFileDialogRequest& request = files.Calls()[0].Request;
  EXPECT_FALSE(files.Calls()[0].Saving);
  EXPECT_EQ(request.Title, u"\u00D6ffnen");
  EXPECT_EQ(request.Filter, u"Windows-Text (*.txt)|*.txt|DOS-Text (*.txt)|*.txt|HTML (*.html)|*.html");
  EXPECT_EQ(request.FilterIndex, 3);
  EXPECT_TRUE(request.PathMustExist);
  EXPECT_EQ(dialog.EditFileName->text(), "/tmp/gewaehlt.html");
  // The answer is a name in Windows-1252, as every caller takes it.
  files.Answer("/tmp/\xDC" "bersicht.html");
  dialog.BrowseButton->click();
  // 0xDC in Windows-1252 is the letter that UTF-8 writes as C3 9C. The literals are split because
  // the "b" after it would be read as another hex digit.
  EXPECT_EQ(dialog.EditFileName->text(), QString::fromUtf8("/tmp/\xC3\x9C" "bersicht.html"));
  EXPECT_EQ(dialog.GetFileName(), "/tmp/\xDC" "bersicht.html");

  dialog.SetDocumentName("Umsatz");
  EXPECT_EQ(dialog.LabelPrintWhat->text(), "Drucken von Umsatz");
  // HTML is still checked at this point, so the last expectation shows that showing the dialog
  // resets the target.
  dialog.show();
  EXPECT_EQ(dialog.LabelPrinterName->text(), "Name: PDF-Datei");
  EXPECT_EQ(dialog.LabelPrinterPort->text(), "Standort: ");
  EXPECT_TRUE(dialog.PreviewButton->isChecked());
}
