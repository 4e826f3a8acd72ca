#include "app/shell/HldFrame.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWindow>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QImage>
#include <QMenu>
#include <QPalette>

#include "app/project/HldHistory.h"
#include "app/project/HldProject.h"
#include "app/shell/HldFramePages.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/IniDocument.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"

namespace {

using HldFrameTest = ShellFixture;

std::string IniValue(const std::string& Text, const char* Section, const char* Key) {
  TIniDocument ini;
  ini.LoadFromText(Text);
  std::string value;
  return ini.ReadValue(Section, Key, value) ? value : "<none>";
}

TEST_F(HldFrameTest, WithoutSettingsFileTheDefaultsHold) {
  THldFrame* frame = MakeFrame();
  EXPECT_EQ(frame->WindowState(), TWindowState::wsMaximized);
  const THldStudioSettings& s = frame->Settings();
  EXPECT_FALSE(s.PanelRight);
  EXPECT_EQ(s.PanelWidth, 220);
  EXPECT_EQ(s.InspectorHeight, 240);
  EXPECT_EQ(s.JobFont, (THldFontSetting{"Courier New", 12}));
  EXPECT_EQ(s.EditorFont, (THldFontSetting{"Courier New", 10}));
  EXPECT_EQ(s.MemoFont, (THldFontSetting{"Arial", 10}));
  EXPECT_EQ(s.TabWidth, 2);
  EXPECT_EQ(s.LockingTimeout, 20000);
  EXPECT_EQ(frame->FrameProjectSplitter->indexOf(frame->ProjectTreePanel), 0);
}

TEST_F(HldFrameTest, OldPanelKeyIsReadAndReplacedWhenSaved) {
  WriteSettings("[Start]\nProjectPanalAlign=right\n");
  THldFrame* frame = MakeFrame();
  EXPECT_TRUE(frame->Settings().PanelRight);
  EXPECT_EQ(frame->FrameProjectSplitter->indexOf(frame->ProjectTreePanel), 1);
  delete frame;
  const std::string saved = ReadFile(SettingsFile());
  EXPECT_EQ(IniValue(saved, "Start", "ProjectPanelAlign"), "right");
  EXPECT_EQ(IniValue(saved, "Start", "ProjectPanalAlign"), "<none>");
}

TEST_F(HldFrameTest, StoredBoundsOfANormalWindowComeBack) {
  WriteSettings("[Start]\nWindowState=0\nPosition=10, 20, 300, 200\n");
  THldFrame* frame = MakeFrame();
  EXPECT_EQ(frame->WindowState(), TWindowState::wsNormal);
  EXPECT_EQ(frame->Bounds(), QRect(10, 20, 300, 200));
  delete frame;
  EXPECT_EQ(IniValue(ReadFile(SettingsFile()), "Start", "Position"), "10,20,300,200");
}

// One unreadable value once made every later value keep its default, and
// saving then wrote those defaults over the user's values.
TEST_F(HldFrameTest, AnUnreadableValueKeepsOnlyItsOwnDefault) {
  WriteSettings(
      "[Start]\nWindowState=0\nPosition=1,2,x,4\nProjectPanelWidth=abc\n[Editor]\nTabWidth=3\n"
      "[User]\nLockingTimeout=500\n");
  THldFrame* frame = MakeFrame();
  EXPECT_FALSE(frame->Settings().HasPosition);
  EXPECT_EQ(frame->Settings().PanelWidth, 220);
  EXPECT_EQ(frame->Settings().TabWidth, 3);
  EXPECT_EQ(frame->Settings().LockingTimeout, 500);
  delete frame;
  EXPECT_EQ(IniValue(ReadFile(SettingsFile()), "Editor", "TabWidth"), "3");
}

// A huge stored width once became the window's width as it stood.
TEST_F(HldFrameTest, StoredBoundsStayWithinTheScreen) {
  WriteSettings("[Start]\nWindowState=0\nPosition=0,0,2000000000,10\nProjectPanelWidth=2000000000\n");
  THldFrame* frame = MakeFrame();
  const QRect area = frame->HostClientRect();
  EXPECT_TRUE(area.contains(frame->Bounds())) << frame->Bounds().width();
  EXPECT_LE(frame->Settings().PanelWidth, area.width());
}

// Without stored bounds the window once kept the size its parts asked
// for, too small for a form beside the project panel.
TEST_F(HldFrameTest, AFirstStartCentresThreeQuartersOfTheScreen) {
  THldFrame* frame = MakeFrame();
  const QRect area = frame->HostClientRect();
  const QRect bounds = frame->Bounds();
  EXPECT_EQ(bounds.size(), QSize(area.width() * 3 / 4, area.height() * 3 / 4));
  EXPECT_LE(std::abs(bounds.center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(bounds.center().y() - area.center().y()), 1);
}

// Counts the resize events of a window's widgets while it lives.
class TResizeCounter : public QObject {
public:
  explicit TResizeCounter(QWidget& Window) : FWindow(Window) { qApp->installEventFilter(this); }
  ~TResizeCounter() override { qApp->removeEventFilter(this); }
  int Count = 0;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Resize && Watched->isWidgetType() &&
        FWindow.isAncestorOf(static_cast<QWidget*>(Watched)))
      ++Count;
    return false;
  }

private:
  QWidget& FWindow;
};

// A maximized start was laid out at the stored size, shown, and laid out
// again when the platform reported the maximized size.  It is laid out
// before showing at the size the platform shows it with: nothing moves
// after showing, and restoring the window gives the stored size back.
TEST_F(HldFrameTest, AMaximizedStartIsLaidOutAtTheSizeItShowsWith) {
  THldFrame* frame = MakeFrame();
  ASSERT_EQ(frame->WindowState(), TWindowState::wsMaximized);
  const QRect stored = frame->Bounds();
  frame->StartUp();
  {
    const TResizeCounter resizes(*frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(resizes.Count, 0);
  }
  EXPECT_EQ(frame->WindowState(), TWindowState::wsMaximized);
  EXPECT_NE(frame->Bounds().size(), stored.size());
  EXPECT_EQ(frame->size(), frame->windowHandle()->geometry().size());
  // The parts fill the window.
  EXPECT_EQ(frame->FrameProjectSplitter->width(), frame->width());
  EXPECT_EQ(frame->FrameStatusPanel->geometry().bottom(), frame->height() - 1);
  const QRect maximized = frame->Bounds();

  frame->SetWindowState(TWindowState::wsNormal);
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->WindowState(), TWindowState::wsNormal);
  EXPECT_EQ(frame->Bounds().size(), stored.size());
  EXPECT_EQ(frame->FrameProjectSplitter->width(), stored.width());
  frame->SetWindowState(TWindowState::wsMaximized);
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->Bounds(), maximized);
  EXPECT_EQ(frame->FrameStatusPanel->geometry().bottom(), frame->height() - 1);
}

// A window shown normal keeps its stored bounds.
TEST_F(HldFrameTest, ANormalStartShowsAtItsStoredBounds) {
  WriteSettings("[Start]\nWindowState=0\nPosition=10, 20, 300, 200\n");
  THldFrame* frame = MakeFrame();
  frame->StartUp();
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->WindowState(), TWindowState::wsNormal);
  EXPECT_EQ(frame->Bounds().size(), QSize(300, 200));
  EXPECT_EQ(frame->FrameProjectSplitter->width(), 300);
}

// The pages' frame drawn from the kept picture looks as the tab widget
// draws it: sizes, tab places, directions, a disabled or recoloured widget,
// a second page chosen; the picture is drawn again only when one of them
// changed.
TEST_F(HldFrameTest, ThePagesFrameLooksAsTheTabWidgetDrawsIt) {
  struct TCase {
    QSize Size;
    QTabWidget::TabPosition Position;
    Qt::LayoutDirection Direction;
    bool Enabled;
    int Pages;
    QColor Window;
  };
  const TCase cases[] = {
      {{572, 120}, QTabWidget::North, Qt::LeftToRight, true, 1, {}},
      {{300, 90}, QTabWidget::North, Qt::LeftToRight, true, 2, {}},
      {{301, 91}, QTabWidget::South, Qt::LeftToRight, true, 2, {}},
      {{200, 200}, QTabWidget::West, Qt::RightToLeft, true, 1, {}},
      {{250, 60}, QTabWidget::East, Qt::LeftToRight, false, 2, {}},
      {{400, 100}, QTabWidget::North, Qt::RightToLeft, true, 2, QColor(40, 90, 160)},
      {{40, 30}, QTabWidget::North, Qt::LeftToRight, true, 1, QColor(250, 250, 0)},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(index++);
    QTabWidget plain;
    TPageControl kept;
    for (QTabWidget* pages : {&plain, static_cast<QTabWidget*>(&kept)}) {
      pages->setTabPosition(c.Position);
      pages->setLayoutDirection(c.Direction);
      pages->setEnabled(c.Enabled);
      if (c.Window.isValid()) {
        QPalette palette = pages->palette();
        palette.setColor(QPalette::Window, c.Window);
        pages->setPalette(palette);
      }
      for (int i = 0; i < c.Pages; ++i) pages->addTab(new QWidget, QString("Seite %1").arg(i));
      pages->setCurrentIndex(c.Pages - 1);
      pages->resize(c.Size);
      pages->show();
    }
    QCoreApplication::processEvents();
    const QImage expected = plain.grab().toImage();
    EXPECT_EQ(kept.grab().toImage(), expected);
    // Painted again as it was, the picture is kept.
    const int drawings = TPageControl::PictureDrawings();
    EXPECT_EQ(kept.grab().toImage(), expected);
    EXPECT_EQ(TPageControl::PictureDrawings(), drawings);
  }
  // Another page chosen, and the widget resized.
  QTabWidget plain;
  TPageControl kept;
  for (QTabWidget* pages : {&plain, static_cast<QTabWidget*>(&kept)}) {
    pages->addTab(new QWidget, "Hinweise");
    pages->addTab(new QWidget, "Lokale Variablen");
    pages->resize(320, 100);
    pages->show();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(kept.grab().toImage(), plain.grab().toImage());
  const int drawings = TPageControl::PictureDrawings();
  for (QTabWidget* pages : {&plain, static_cast<QTabWidget*>(&kept)}) {
    pages->setCurrentIndex(1);
    pages->resize(330, 110);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(kept.grab().toImage(), plain.grab().toImage());
  EXPECT_GT(TPageControl::PictureDrawings(), drawings);
}

TEST_F(HldFrameTest, FontSizeThatIsNoNumberTakesTheDefault) {
  WriteSettings("[Jobs]\nFont=Test, zw\xC3\xB6lf\n");
  THldFrame* frame = MakeFrame();
  EXPECT_EQ(frame->Settings().JobFont, (THldFontSetting{"Test", 12}));
  delete frame;
  EXPECT_EQ(IniValue(ReadFile(SettingsFile()), "Jobs", "Font"), "Test,12");
}

TEST_F(HldFrameTest, CaptionFollowsProjectAndMode) {
  TTestFrame* frame = MakeFrame();
  frame->UpdateCaption();
  EXPECT_EQ(frame->Caption(), "KestrelDB Studio 4");
  GiveProject(frame);
  EXPECT_EQ(frame->Caption(), "KestrelDB Studio 4 - Kunden");
  frame->SetUserMode(umMaximized);
  frame->UpdateCaption();
  EXPECT_EQ(frame->Caption(), "Kunden - KestrelDB Studio 4 (User-Modus)");
  EXPECT_EQ(ApplicationTitle(), frame->Caption());
  frame->SetFixedUserMode(true);
  frame->UpdateCaption();
  EXPECT_EQ(frame->Caption(), "Kunden");
  EXPECT_EQ(ApplicationTitle(), "Kunden");
}

TEST_F(HldFrameTest, CommandLineChoosesProjectAndMode) {
  const std::string onDisk = WriteFile("d/Kunden.kdb", "x");
  struct Case {
    std::vector<std::string> Arguments;
    int32_t Mode;
    bool Fixed;
  } cases[] = {
      {{Scratch() + "d/kunden.KDB"}, umDesign, false},
      {{onDisk, "/p"}, umMaximized, true},
      {{onDisk, "/P"}, umStored, true},
      {{onDisk, "/x"}, umDesign, false},
  };
  for (const Case& c : cases) {
    TTestFrame* frame = MakeFrame();
    frame->CommandLine = c.Arguments;
    frame->StartUp();
    ASSERT_EQ(frame->Opened.size(), 1u);
    EXPECT_EQ(frame->Opened[0], onDisk);
    EXPECT_EQ(frame->UserMode(), c.Mode) << c.Arguments.back();
    EXPECT_EQ(frame->FixedUserMode(), c.Fixed) << c.Arguments.back();
    EXPECT_TRUE(frame->Visible());
    delete frame;
  }
}

// A project in a folder whose name holds an umlaut opens under its
// Windows-1252 name, in the case found on disk, never under the file
// system's UTF-8 bytes.
TEST_F(HldFrameTest, TheCommandLinesProjectInAFolderBeyondAsciiOpensUnderItsName) {
  const std::string onDisk = WriteFile("Mein B\xC3\xBCro/Kunden/Kunden.kdb", "x");
  TTestFrame* frame = MakeFrame();
  frame->CommandLine = {Utf8ToAnsi(Scratch() + "Mein B\xC3\xBCro/Kunden/kunden.KDB"), "/p"};
  frame->StartUp();
  ASSERT_EQ(frame->Opened.size(), 1u);
  EXPECT_EQ(frame->Opened[0], Utf8ToAnsi(onDisk));
  delete frame;
}

// The opening of the command line's project finds the window laid out at
// its size, as showing lays it out; its menus are left to their own
// showing.
TEST_F(HldFrameTest, TheOpeningFindsTheShownPartsLaidOutAndNoMenu) {
  struct TAtOpening : TTestFrame {
    TAtOpening() : TTestFrame(nullptr) {}
    bool OpenProject(const std::string& FileName, const std::string& Password, uint32_t Key) override {
      Area = MDIArea()->size();
      for (const QMenu* menu : findChildren<QMenu*>()) MenusLaidOut += !menu->testAttribute(Qt::WA_PendingResizeEvent);
      return TTestFrame::OpenProject(FileName, Password, Key);
    }
    QSize Area;
    int MenusLaidOut = 0;
  };
  const std::string onDisk = WriteFile("d/Kunden.kdb", "x");
  auto* frame = new TAtOpening;
  SetMainForm(frame);
  frame->CommandLine = {onDisk};
  ASSERT_FALSE(frame->findChildren<QMenu*>().isEmpty());
  frame->StartUp();
  ASSERT_EQ(frame->Opened.size(), 1u);
  EXPECT_EQ(frame->MenusLaidOut, 0);
  QCoreApplication::processEvents();
  // The project panel shows after the opening, beside the area.
  EXPECT_EQ(frame->Area.height(), frame->MDIArea()->height());
  EXPECT_GE(frame->Area.width(), frame->MDIArea()->width());
  EXPECT_GT(frame->MDIArea()->width(), 100);
  delete frame;
}

TEST_F(HldFrameTest, WithoutCommandLineStartsInDesignModeWithHistory) {
  const std::string first = WriteFile("a.kdb", "x");
  {
    THldHistory history("Software\\Corvane\\KestrelDB Studio 4");
    history.Add(first);
    history.Save();
  }
  TTestFrame* frame = MakeFrame();
  frame->StartUp();
  EXPECT_TRUE(frame->Opened.empty());
  EXPECT_EQ(frame->UserMode(), umDesign);
  EXPECT_TRUE(frame->ProjectTreePanel->isVisible());
  ASSERT_EQ(frame->HistoryMenu->Count(), 1);
  EXPECT_EQ(frame->HistoryMenu->Items(0)->Caption(), "&1: " + first);
}

TEST_F(HldFrameTest, MessageListStartsAgainWhenFull) {
  THldFrame* frame = MakeFrame();
  frame->AddMessage("");
  EXPECT_TRUE(frame->HintsEdit->toPlainText().isEmpty());
  frame->AddMessage("erste");
  frame->AddMessage(std::string(2040, 'a'));
  EXPECT_TRUE(frame->HintsEdit->toPlainText().startsWith("erste\n"));
  // 5 + 2 + 2040 + 2 + 10 characters do not fit.
  frame->AddMessage("0123456789");
  EXPECT_EQ(frame->HintsEdit->toPlainText(), "0123456789");
}

// A batch (an opening) puts its lines in at its end, as they would have
// come one by one: after the lines before it, or starting the list again
// with the line that does not fit; a cleared list drops what it held.
TEST_F(HldFrameTest, MessagesOfABatchComeAtItsEndAsOneByOne) {
  THldFrame* frame = MakeFrame();
  frame->AddMessage("vorher");
  {
    const THldFrame::TMessageBatch batch(*frame);
    frame->AddMessage("erste");
    frame->AddMessage("");
    {
      const THldFrame::TMessageBatch inner(*frame);
      frame->AddMessage("zweite");
    }
    EXPECT_EQ(frame->HintsEdit->toPlainText(), "vorher");
  }
  EXPECT_EQ(frame->HintsEdit->toPlainText(), "vorher\nerste\nzweite");
  {
    const THldFrame::TMessageBatch batch(*frame);
    frame->AddMessage(std::string(2020, 'a'));
    frame->AddMessage("0123456789");
    frame->AddMessage("danach");
  }
  EXPECT_EQ(frame->HintsEdit->toPlainText(), "0123456789\ndanach");
  {
    const THldFrame::TMessageBatch batch(*frame);
    frame->AddMessage("weg");
    frame->ClearMessages();
    frame->AddMessage("neu");
  }
  EXPECT_EQ(frame->HintsEdit->toPlainText(), "neu");
}

// Every line of the message list, alone or of a batch, and the lines after
// the list started again keep their shaped glyphs for the next paint.
TEST_F(HldFrameTest, MessageLinesKeepTheirGlyphs) {
  THldFrame* frame = MakeFrame();
  frame->AddMessage("erste");
  {
    const THldFrame::TMessageBatch batch(*frame);
    frame->AddMessage("zweite");
    frame->AddMessage("dritte");
  }
  const auto allKept = [&] {
    int lines = 0;
    for (QTextBlock block = frame->HintsEdit->document()->begin(); block.isValid(); block = block.next(), ++lines)
      if (!block.layout()->cacheEnabled()) return -1;
    return lines;
  };
  EXPECT_EQ(allKept(), 3);
  frame->AddMessage(std::string(2040, 'a'));
  EXPECT_EQ(frame->HintsEdit->toPlainText().size(), 2040);
  EXPECT_EQ(allKept(), 1);
  frame->ClearMessages();
  frame->AddMessage("neu");
  EXPECT_EQ(allKept(), 1);
}

// Lines that came in before the window took its size: once shown, the
// last one stands whole in the list's view.
TEST_F(HldFrameTest, TheMessageListShowsItsLastLineWhole) {
  THldFrame* frame = MakeFrame();
  for (int i = 1; i <= 12; ++i) frame->AddMessage("Zeile " + std::to_string(i));
  frame->Show();
  QCoreApplication::processEvents();
  const QPlainTextEdit& list = *frame->HintsEdit;
  ASSERT_TRUE(list.isVisible());
  const QRect last = list.cursorRect(QTextCursor(list.document()->lastBlock()));
  EXPECT_GE(last.top(), 0);
  EXPECT_LE(last.bottom(), list.viewport()->height());
}

// The lines of each block as laid out now, and the scroll bar.
std::vector<int> LaidOutLines(const QPlainTextEdit& List) {
  std::vector<int> lines;
  for (QTextBlock block = List.document()->begin(); block.isValid(); block = block.next())
    lines.push_back(block.layout()->lineCount());
  lines.push_back(List.verticalScrollBar()->value());
  lines.push_back(List.verticalScrollBar()->maximum());
  return lines;
}

// The start shows the window with the list laid out once, for the width
// it then has: as resizing it there one step at a time lays it out.
TEST_F(HldFrameTest, TheMessageListShownIsLaidOutForItsWidth) {
  THldFrame* frame = MakeFrame();
  for (int i = 1; i <= 12; ++i)
    frame->AddMessage("Zeile " + std::to_string(i) + std::string(size_t(i) * 30, i % 2 ? 'x' : ' ') + "Ende");
  frame->StartUp();
  QCoreApplication::processEvents();
  QPlainTextEdit& list = *frame->HintsEdit;
  ASSERT_TRUE(list.isVisible());
  const std::vector<int> shown = LaidOutLines(list);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_GT(*std::max_element(shown.begin(), shown.end() - 2), 1);  // long lines wrap
  const QSize size = list.size();
  list.resize(size.width() / 2, size.height());
  list.resize(size);
  EXPECT_EQ(LaidOutLines(list), shown);
}

// The first show's move to the cursor waits for the window's last size.
TEST_F(HldFrameTest, TheMessageListShownAtStartEndsOnItsLastLineOnce) {
  THldFrame* frame = MakeFrame();
  for (int i = 1; i <= 40; ++i) frame->AddMessage("Meldung " + std::to_string(i));
  frame->StartUp();
  QCoreApplication::processEvents();
  QPlainTextEdit& list = *frame->HintsEdit;
  ASSERT_TRUE(list.isVisible());
  QScrollBar& bar = *list.verticalScrollBar();
  ASSERT_GT(bar.maximum(), 0);
  EXPECT_EQ(bar.value(), bar.maximum());
  EXPECT_TRUE(list.textCursor().atEnd());
  // Shown again, the list stays where it was put.
  bar.setValue(0);
  list.hide();
  list.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(bar.value(), 0);
}

// The pages beside "Hinweise" wait for their first use (a run here, a
// form editor in the designer tests): then all come, in their order,
// hidden until shown.
TEST_F(HldFrameTest, ThePagesBesideTheHintsComeAtTheFirstRun) {
  THldFrame* frame = MakeFrame();
  frame->StartUp();
  QTabWidget& pages = *frame->DebuggerPageControl;
  EXPECT_EQ(pages.count(), 1);
  EXPECT_EQ(frame->LocalVariablesPanel, nullptr);
  frame->SetRunning(false);
  EXPECT_EQ(pages.count(), 1);
  EXPECT_EQ(pages.currentWidget(), frame->HintsEdit);

  frame->SetRunning(true);
  const char* const texts[] = {"Hinweise", "Lokale Variablen", "Standard-Elemente", "Tabellen-Element"};
  ASSERT_EQ(pages.count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pages.tabText(i).toStdString(), texts[i]);
    EXPECT_EQ(pages.isTabVisible(i), i < 2) << i;
  }
  EXPECT_EQ(pages.currentWidget(), frame->LocalVariablesPanel);
  EXPECT_EQ(pages.widget(2), frame->StandardElementsPage);
  EXPECT_EQ(pages.widget(3), frame->TableElementsPage);
  EXPECT_EQ(frame->LocalVariablesListView()->parentWidget(), frame->LocalVariablesPanel);
  frame->SetRunning(false);
  EXPECT_FALSE(pages.isTabVisible(1));
  EXPECT_EQ(pages.currentWidget(), frame->HintsEdit);
  frame->SetRunning(true);
  EXPECT_EQ(pages.count(), 4);
}

TEST_F(HldFrameTest, ClosingATestRunReturnsToDesignMode) {
  TTestFrame* frame = MakeFrame();
  GiveProject(frame);
  frame->SwitchUserMode(umMaximized);
  ASSERT_EQ(frame->UserMode(), umMaximized);
  frame->Show();
  frame->Close();
  EXPECT_EQ(frame->UserMode(), umDesign);
  EXPECT_TRUE(frame->Visible());
  EXPECT_NE(frame->Project(), nullptr);
}

TEST_F(HldFrameTest, ModalFlagFollowsBoxes) {
  THldFrame* frame = MakeFrame();
  struct TRecordingBoxes : IMessageBoxService {
    THldFrame* Frame;
    bool SeenModal = false;
    int32_t Show(const TMessageBoxRequest&) override {
      SeenModal = Frame->ModalOpen();
      return IDOK;
    }
  } service;
  service.Frame = frame;
  IMessageBoxService* previous = SetMessageBoxService(&service);
  MessageBox(u"x", u"y", MB_OK);
  SetMessageBoxService(previous);
  EXPECT_TRUE(service.SeenModal);
  EXPECT_FALSE(frame->ModalOpen());
}

TEST_F(HldFrameTest, KestrelPLErrorWithoutDialogShowsTheErrorBox) {
  THldFrame* frame = MakeFrame();
  GiveProject(frame);
  Boxes.Answer(IDOK);
  HldShellDialogs::KestrelPLError("Fehler in Zeile 3");
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Fehler: Fehler in Zeile 3"});
  EXPECT_FALSE(frame->ProjectModified());
}

TEST_F(HldFrameTest, SettingsDialogTakesValues) {
  THldFrame* frame = MakeFrame();
  GiveProject(frame);
  THldShellRegistry::Instance().Dialogs.Settings = [](THldNetworkSettings& s) {
    s.PrivateDir = "/p";
    s.LogLevel = 2;
    return true;
  };
  Boxes.Answer(IDOK);
  frame->EditUserSettings();
  EXPECT_EQ(frame->Settings().PrivateDir, "/p");
  EXPECT_EQ(frame->Settings().LogLevel, 2);
  EXPECT_TRUE(frame->ProjectModified());
  EXPECT_EQ(Boxes.Shown().at(0),
            "Information: Die \xC3\x84nderung wird erst beim n\xC3\xA4" "chsten \xC3\x96" "ffnen des Projekts wirksam.");
}

}  // namespace
