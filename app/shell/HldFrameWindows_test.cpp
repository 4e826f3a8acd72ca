// Element windows in the main window: tabs, merged bars, activation,
// closing and the user modes' rules.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QTabBar>

#include "app/forms/HldWindowConfigurations.h"
#include "app/shell/HldFrame.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "platform/ui/Bars.h"

namespace {

class HldFrameWindowsTest : public ShellFixture {
protected:
  void SetUp() override {
    ShellFixture::SetUp();
    Frame = MakeFrame();
    GiveProject(Frame);
    Frame->SetWindowState(TWindowState::wsNormal);
    Frame->SetBounds(0, 0, 800, 600);
    Frame->Show();
  }
  TTestFrame* Frame = nullptr;
};

TEST_F(HldFrameWindowsTest, CurrentWindowsBarsAreMergedAndGivenBack) {
  TTestElementWindow* a = ShowTestWindow(Frame, "Kunde.A");
  TTestElementWindow* b = ShowTestWindow(Frame, "Kunde.B");
  TTestElementWindow* c = ShowTestWindow(Frame, "Kunde.C");
  ASSERT_EQ(Frame->FrameTabControl->count(), 3);
  EXPECT_EQ(Frame->CurrentWindow(), c);
  EXPECT_EQ(Frame->FrameTabControl->currentIndex(), 2);
  const int mainWidth = Frame->FrameToolBar->width();
  EXPECT_EQ(c->Bar->parentWidget(), Frame->FrameControlBar);
  EXPECT_EQ(c->Bar->x(), mainWidth + 24);
  EXPECT_EQ(Frame->DebugToolBar->x(), mainWidth + c->Bar->width() + 37);
  EXPECT_EQ(c->Status->parentWidget(), Frame->FrameStatusPanel);
  EXPECT_TRUE(Frame->FrameStatusBar->isHidden());
  EXPECT_EQ(b->Bar->parentWidget(), b);

  Frame->FrameTabControl->setCurrentIndex(0);
  EXPECT_EQ(Frame->GetActiveElementWindow(), a);
  EXPECT_EQ(Frame->CurrentWindow(), a);
  EXPECT_EQ(c->Bar->parentWidget(), c);
  EXPECT_TRUE(c->Bar->isHidden());
  EXPECT_EQ(a->Bar->parentWidget(), Frame->FrameControlBar);
}

TEST_F(HldFrameWindowsTest, ClosingStoresTheWindowInFront) {
  ShowTestWindow(Frame, "Kunde.A");
  TTestElementWindow* b = ShowTestWindow(Frame, "Kunde.B");
  b->SetBounds(5, 6, 250, 150);
  ASSERT_TRUE(Frame->CloseWindow(b));
  EXPECT_EQ(Frame->FrameTabControl->count(), 1);
  EXPECT_EQ(b->Status->parentWidget(), b);
  EXPECT_EQ(Frame->CurrentWindow(), nullptr);
  THldFormConfiguration* record = Frame->Configuration().Items(0);
  EXPECT_EQ(record->Name, "Kunde.B");
  EXPECT_EQ(record->Open, 0);
  EXPECT_EQ(QRect(record->Left, record->Top, record->Width, record->Height), QRect(5, 6, 250, 150));
  EXPECT_EQ(Frame->Configuration().DefaultWindowState(), 0);
}

TEST_F(HldFrameWindowsTest, WindowBesideAMaximisedOneOpensMaximised) {
  TTestElementWindow* a = ShowTestWindow(Frame, "Kunde.A");
  a->SetWindowState(TWindowState::wsMaximized);
  TTestElementWindow* b = ShowTestWindow(Frame, "Kunde.B");
  EXPECT_EQ(b->WindowState(), TWindowState::wsMaximized);
}

TEST_F(HldFrameWindowsTest, UserModeOneMaximisesAndKeepsTheLastDataWindow) {
  auto record = THldUIConfiguration::CreateItem(4, false);
  record->Name = "Kunde.Kunde";
  record->Kind = 4;
  record->Left = 10;
  record->Top = 10;
  record->Width = 123;
  record->Height = 77;
  Frame->Configuration().MoveToFront(std::move(record));
  Frame->SetFixedUserMode(true);
  Frame->SwitchUserMode(umMaximized);
  THldStandardForm* window = Frame->ShowProjectElement("Kunde.Kunde", 4, false);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->WindowState(), TWindowState::wsMaximized);
  window->SetWindowState(TWindowState::wsNormal);
  EXPECT_NE(window->Width(), 123);
  window->SetWindowState(TWindowState::wsMaximized);

  Boxes.Answer(IDOK);
  EXPECT_FALSE(Frame->CloseWindow(window));
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  EXPECT_EQ(Boxes.Shown()[0], "Information: Schlie\xC3\x9F" "en Sie das Rahmenfenster um die Anwendung zu beenden.");
  Frame->Close();
  EXPECT_EQ(Frame->ElementWindowCount(), 0);
  EXPECT_FALSE(Frame->Visible());
}

TEST_F(HldFrameWindowsTest, FindsByNameIgnoringCaseKindAndDesign) {
  THldStandardForm* design = ShowTestWindow(Frame, "Kunde.Kunde", 4, true);
  THldStandardForm* data = ShowTestWindow(Frame, "Kunde.Kunde", 4, false);
  EXPECT_EQ(Frame->FindElementWindow("kunde.KUNDE", 4, false), data);
  EXPECT_EQ(Frame->FindElementWindow("kunde.KUNDE", 4, true), design);
  EXPECT_EQ(Frame->FindElementWindow("kunde.KUNDE", 5, false), nullptr);
}

TEST_F(HldFrameWindowsTest, TabHoldsWhileTheDataWindowIsModal) {
  TTestElementWindow* other = ShowTestWindow(Frame, "Kunde.A");
  THldStandardForm* window = Frame->ShowProjectElement("Kunde.Kunde", 4, false);
  ASSERT_NE(window, nullptr);
  DataForms.back()->Modal = 1;
  Frame->FrameTabControl->setCurrentIndex(Frame->TabIndexOf(other));
  EXPECT_EQ(Frame->GetActiveElementWindow(), window);
  EXPECT_EQ(Frame->FrameTabControl->currentIndex(), Frame->TabIndexOf(window));
  DataForms.back()->Modal = 0;
}

TEST_F(HldFrameWindowsTest, ClosingAllPassesOverStartPages) {
  ShowTestWindow(Frame, "A");
  ShowTestWindow(Frame, "Start", wkStartPage);
  ShowTestWindow(Frame, "B");
  ShowTestWindow(Frame, "Start2", wkStartPage);
  EXPECT_TRUE(Frame->CloseAllWindows());
  ASSERT_EQ(Frame->ElementWindowCount(), 2);
  for (THldStandardForm* window : Frame->ElementWindows()) EXPECT_EQ(window->WindowKind, wkStartPage);
  EXPECT_EQ(Frame->Configuration().Find("Start", wkStartPage, false), nullptr);
}

TEST_F(HldFrameWindowsTest, CloseWindowMessageClosesOnlyAGivenOpenWindow) {
  TTestElementWindow* a = ShowTestWindow(Frame, "A");
  TMessage message{WM_USER + 3, 0, 0, 0};
  Frame->Dispatch(message);
  EXPECT_EQ(Frame->ElementWindowCount(), 1);
  message.WParam = reinterpret_cast<intptr_t>(a);
  Frame->Dispatch(message);
  EXPECT_EQ(Frame->ElementWindowCount(), 0);
  // The same message once more names a window that is gone.
  Frame->Dispatch(message);
  EXPECT_EQ(Frame->ElementWindowCount(), 0);
}

}  // namespace
