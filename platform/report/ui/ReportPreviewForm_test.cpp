/*
 * Drives the whole form through its public methods and tool bar actions, with scripted answers in
 * place of the file dialogs and message boxes. Answers are given before the command that uses
 * them, since the command asks while it runs. The results are read from the files written, the
 * boxes recorded and the text of the zoom box.
 */
#include "platform/report/ui/ReportPreviewForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <cmath>

#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/ui/ReportPreview.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class ReportPreviewFormTest : public UiFixture {};

TRpPreparedReport TwoTexts() {
  TRpPreparedReport report;
  const int32_t font = report.AddFont(TFont());
  for (const char16_t* text : {u"Eins", u"Zwei"}) {
    // The references to page and item are used only until the next page is added, which may move
    // the pages in memory.
    TRpPreparedPage& page = report.Pages.emplace_back(TRpPreparedPage{756, 1069, {}});
    TRpPreparedItem& item = page.Items.emplace_back();
    item.Kind = TRpItemKind::ikText;
    item.Rect = {0, 0, 100, 20};
    item.Font = font;
    item.Text = text;
  }
  return report;
}

TEST_F(ReportPreviewFormTest, ShowsThePagesTheMessagesWhenThereAreAnyAndExports) {
  const TRpPreparedReport report = TwoTexts();
  TRpPreviewForm form;
  form.SetReport(&report, "Liste");
  form.show();
  EXPECT_EQ(form.Preview().PageCount(), 2);
  EXPECT_FALSE(form.Messages().isVisible());
  form.SetMessages({"Band1: Fehler"});
  EXPECT_TRUE(form.Messages().isVisible());
  EXPECT_EQ(form.Messages().count(), 1);
  form.SetMessages({});
  EXPECT_FALSE(form.Messages().isVisible());

  TTempDir folder;
  TScriptedFileDialogs dialogs;
  // The name has no extension; the file appears as liste.txt, with the default extension of the
  // text export.
  dialogs.Answer(folder / "liste");
  form.ExportText();
  // Each page is its line with CR LF, then a form feed, after the last page too.
  EXPECT_EQ(FileContents(folder / "liste.txt"), "Eins\r\n\fZwei\r\n\f");
  dialogs.Answer("");
  form.ExportHtml();
  // An export that fails shows its error.
  dialogs.Answer(folder / "fehlt/liste.html");
  Boxes.Answer(IDOK);
  form.ExportHtml();
  // Stops the test before element 0 is read if there is no box. One box in all also shows that the
  // earlier exports raised none.
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Fehler");
  // Neither HTML export left a file behind.
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"liste.txt"});
}

// The zoom box shows the zoom the commands and callers set.
TEST_F(ReportPreviewFormTest, TheZoomBoxShowsTheZoomSet) {
  const TRpPreparedReport report = TwoTexts();
  TRpPreviewForm form;
  form.resize(900, 700);
  form.SetReport(&report, "Liste");
  form.show();
  form.SetZoom(150);
  EXPECT_EQ(form.Preview().Zoom(), 150);
  EXPECT_EQ(form.ZoomText(), QStringLiteral("150 %"));
  for (const char16_t* command : {u"Ganze Seite", u"Seitenbreite"}) {
    // The form gives no access to its actions, so they are found by their label; a changed label
    // fails the ASSERT below.
    QAction* action = nullptr;
    for (QAction* each : form.findChildren<QAction*>()) {
      if (each->text() == QString::fromUtf16(command)) action = each;
    }
    ASSERT_NE(action, nullptr);
    action->trigger();
    EXPECT_NE(form.Preview().Zoom(), 150);
    EXPECT_EQ(form.ZoomText(), QString::number(std::lround(form.Preview().Zoom())) + QStringLiteral(" %"));
    // Back to 150, so that the second command also has to change the zoom to pass.
    form.SetZoom(150);
  }
}

}  // namespace
