// The application's events at the main window, the editor options handed
// round the source windows, and the focus message for the source editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QStatusBar>
#include <QStatusTipEvent>

#include "app/forms/HldSourceWindowApi.h"
#include "app/shell/HldFrame.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Messages.h"

namespace {

// A window with a source editor: it keeps the options it is given.
class TTestSourceWindow : public TTestElementWindow, public IHldSourceWindow {
public:
  // Made without an owner; ShowSourceWindow hands the window to the frame afterwards.
  TTestSourceWindow() : TTestElementWindow(nullptr) {}
  std::string EditorFontName() const override { return FontName; }
  int32_t EditorFontSize() const override { return FontSize; }
  int32_t EditorTabWidth() const override { return TabWidth; }
  void SetEditorOptions(const std::string& Name, int32_t Size, int32_t Width) override {
    FontName = Name;
    FontSize = Size;
    TabWidth = Width;
  }
  void ShowPosition(int32_t, int32_t, int32_t) override {}
  void FocusEditor() override { ++Focused; }

  // These starting values differ from "Mono", 14 and 4 in the options test, so options that were
  // handed on can be told from untouched ones.
  std::string FontName = "Courier New";
  int32_t FontSize = 10;
  int32_t TabWidth = 2;
  // Counts calls instead of keeping a flag, so a message that must not arrive shows as an
  // unchanged number.
  int32_t Focused = 0;
};

class HldFrameEventsTest : public ShellFixture {
protected:
  void SetUp() override {
    ShellFixture::SetUp();
    Frame = MakeShownFrame();
  }
  // Name, kind and caption are set before the frame gets the window, so it never sees a
  // half-described one.
  TTestSourceWindow* ShowSourceWindow(const std::string& Name) {
    auto* window = new TTestSourceWindow;
    window->ElementName = Name;
    window->WindowKind = wkModule;
    window->SetCaption(Name);
    Frame->ShowElementWindow(window);
    return window;
  }
  TTestFrame* Frame = nullptr;
};

TEST_F(HldFrameEventsTest, AnExceptionIsShownAsAWarningWhileTheMainWindowLives) {
  Boxes.Answer(IDOK);
  // Guarded catches the exception and passes it to the handler the main window has installed,
  // which gives the box its caption "Fehler" and the warning icon.
  Guarded([] { throw Exception(u"kaputt"); });
  ASSERT_EQ(Boxes.Shown(), std::vector<std::string>{"Fehler: kaputt"});
  EXPECT_EQ(Boxes.Boxes()[0].Icon, TMsgIcon::Warning);
  // Without it the default box comes back.
  delete Frame;
  // Drops the first box, so that index 0 below is the one raised after the frame is gone.
  Boxes.Clear();
  Boxes.Answer(IDOK);
  Guarded([] { throw Exception(u"kaputt"); });
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_NE(Boxes.Boxes()[0].Icon, TMsgIcon::Warning);
}

TEST_F(HldFrameEventsTest, TabTellsTheActiveDataWindowItsDirection) {
  ASSERT_NE(Frame->ShowProjectElement("Kunde.Kunde", 4, false), nullptr);
  TTestDataForm* data = DataForms.at(0);
  // Expected is 1 for forwards, 2 for backwards and 0 where the window must not be told anything.
  // Key_A covers the last case: the filter lets it pass without a call.
  struct Case {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    uint8_t Expected;
  } cases[] = {{Qt::Key_Tab, Qt::NoModifier, 1}, {Qt::Key_Backtab, Qt::ShiftModifier, 2}, {Qt::Key_A, Qt::NoModifier, 0}};
  for (const Case& c : cases) {
    // Reset for each case, so a value left by the one before can't satisfy the check.
    data->KeyKind = 0;
    QKeyEvent press(QEvent::KeyPress, c.Key, c.Modifiers);
    // sendEvent runs the application's event filters before the receiver, and it is there that the
    // direction is set.
    QApplication::sendEvent(data, &press);
    EXPECT_EQ(data->KeyKind, c.Expected) << c.Key;
  }
  // Another window in front learns nothing and holds nothing.
  ShowTestWindow(Frame, "Kunde.Modul");
  data->KeyKind = 0;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  // The window in front is no data window, so TabPressed finds nothing to tell and the one behind
  // keeps its 0.
  QApplication::sendEvent(Frame, &press);
  EXPECT_EQ(data->KeyKind, 0);
}

TEST_F(HldFrameEventsTest, AHintTakesTheShownStatusBarUntilItIsEmpty) {
  QStatusTipEvent hint(QStringLiteral("\u00d6ffnet ein Projekt"));
  // Sent to the tool bar because only tips from widgets whose window is the main window are taken.
  QApplication::sendEvent(Frame->FrameToolBar, &hint);
  EXPECT_EQ(Frame->ShownStatusBar(), Frame->FrameStatusBar);
  EXPECT_EQ(Frame->FrameStatusBar->currentMessage(), QStringLiteral("\u00d6ffnet ein Projekt"));
  QStatusTipEvent none{QString()};
  QApplication::sendEvent(Frame->FrameToolBar, &none);
  EXPECT_TRUE(Frame->FrameStatusBar->currentMessage().isEmpty());
  // A merged window's status bar shows it instead.
  TTestElementWindow* window = ShowTestWindow(Frame, "Kunde.Modul");
  // The status bar of the window in front is now the visible one in the status panel, so the
  // search finds it before falling back to the frame's own.
  EXPECT_EQ(Frame->ShownStatusBar(), window->Status);
  QApplication::sendEvent(Frame->FrameToolBar, &hint);
  EXPECT_EQ(window->Status->currentMessage(), QStringLiteral("\u00d6ffnet ein Projekt"));
}

TEST_F(HldFrameEventsTest, EditorOptionsGoToTheSettingsAndEverySourceWindow) {
  TTestSourceWindow* first = ShowSourceWindow("Kunde.Modul");
  TTestSourceWindow* second = ShowSourceWindow("Kunde.Druck");
  TTestElementWindow* other = ShowTestWindow(Frame, "Kunde.Bericht", wkReport, true);
  second->FontName = "Mono";
  second->FontSize = 14;
  second->TabWidth = 4;
  // The options are read from the window passed in, written to the settings and handed to the
  // other source windows; first gets them without having been touched.
  Frame->EditorOptionsChanged(second);
  EXPECT_EQ(Frame->Settings().EditorFont.Name, "Mono");
  EXPECT_EQ(Frame->Settings().EditorFont.Size, 14);
  EXPECT_EQ(Frame->Settings().TabWidth, 4);
  EXPECT_EQ(first->FontName, "Mono");
  EXPECT_EQ(first->FontSize, 14);
  EXPECT_EQ(first->TabWidth, 4);
  // A window without an editor changes nothing.
  Frame->EditorOptionsChanged(other);
  EXPECT_EQ(Frame->Settings().TabWidth, 4);
}

TEST_F(HldFrameEventsTest, TheFocusMessageReachesOnlyTheActiveSourceWindow) {
  TTestSourceWindow* source = ShowSourceWindow("Kunde.Modul");
  // The message carries no data; its number alone makes the frame focus the editor of the active
  // window.
  TMessage focus{WM_USER + 4, 0, 0, 0};
  Frame->Dispatch(focus);
  EXPECT_EQ(source->Focused, 1);
  // The source window stays open behind the report, so the count remaining at 1 shows that being
  // active decides, not being open.
  ShowTestWindow(Frame, "Kunde.Bericht", wkReport, true);
  Frame->Dispatch(focus);
  EXPECT_EQ(source->Focused, 1);
}

}  // namespace
