#include "platform/report/ui/ReportPreviewForm.h"

#include <gtest/gtest.h>

#include <QListWidget>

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
  dialogs.Answer(folder / "liste");
  form.ExportText();
  EXPECT_EQ(FileContents(folder / "liste.txt"), "Eins\r\n\fZwei\r\n\f");
  dialogs.Answer("");
  form.ExportHtml();
  // An export that fails shows its error.
  dialogs.Answer(folder / "fehlt/liste.html");
  Boxes.Answer(IDOK);
  form.ExportHtml();
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Fehler");
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"liste.txt"});
}

}  // namespace
