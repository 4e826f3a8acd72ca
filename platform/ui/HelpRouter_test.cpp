/*
 * Tests the router without a browser or a real box: the fixture replaces the URL opener with one
 * that records each URL, and scripted boxes give the answers. The first test starts without a help
 * file and then sets one; the second makes and removes a real file beside the test program.
 */
#include "platform/ui/HelpRouter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// Opener and help file last for the whole program, so TearDown puts both back; a later test would
// otherwise call an opener whose fixture is gone.
class HelpRouterTest : public UiFixture {
protected:
  void SetUp() override {
    FPrevious = HelpRouter::SetUrlOpener([this](const QUrl& Url) {
      FOpened.push_back(Url);
      return true;
    });
  }
  void TearDown() override {
    HelpRouter::SetUrlOpener(FPrevious);
    HelpRouter::SetHelpFile({});
  }
  HelpRouter::TUrlOpener FPrevious;
  std::vector<QUrl> FOpened;
};

TEST_F(HelpRouterTest, TopicsOpenInTheHelpFileAndWithoutOneABoxSaysSo) {
  TScriptedMessageBoxes boxes;
  // One answer for each of the two commands that find no help file.
  boxes.Answer(IDOK);
  boxes.Answer(IDOK);
  HelpRouter::ShowContents();
  HelpRouter::ShowContext(12);
  EXPECT_TRUE(FOpened.empty());
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].Text, Utf8ToWide("Keine Hilfe verfügbar"));
  EXPECT_EQ(boxes.Boxes()[0].Caption, u"Information");
  EXPECT_EQ(boxes.Boxes()[0].Icon, TMsgIcon::Information);

  HelpRouter::SetHelpFile("/opt/kdb/kestreldb-studio.html");
  HelpRouter::ShowContents();
  HelpRouter::ShowHelpOnHelp();
  HelpRouter::ShowContext(12);
  HelpRouter::ShowTopic("ctxErr061");
  ASSERT_EQ(FOpened.size(), 4u);
  EXPECT_EQ(FOpened[0].toString(), "file:///opt/kdb/kestreldb-studio.html");
  EXPECT_EQ(FOpened[1].fragment(), "hilfe");
  EXPECT_EQ(FOpened[2].toString(), "file:///opt/kdb/kestreldb-studio.html#12");
  EXPECT_EQ(FOpened[3].toString(), "file:///opt/kdb/kestreldb-studio.html#ctxErr061");
  // Still two: with a help file set, no further box came.
  EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST_F(HelpRouterTest, TheProgramsHelpFileIsTheHtmlFileNamedLikeIt) {
  const QFileInfo program(QCoreApplication::applicationFilePath());
  const QString path = program.dir().filePath(program.completeBaseName() + ".html");
  // A file left from an earlier run would spoil the first check.
  QFile::remove(path);
  EXPECT_EQ(HelpRouter::ProgramHelpFile(), "");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html></html>");
  }
  EXPECT_EQ(HelpRouter::ProgramHelpFile(), path.toStdString());
  QFile::remove(path);
}

}  // namespace
