// Element windows in the main window: tabs, merged bars, activation,
// closing and the user modes' rules.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

#include "app/forms/HldWindowConfigurations.h"
#include "app/forms/HldDesignWindowApi.h"
#include "app/forms/HldElementPaletteApi.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"

namespace {

// These tests share one shown frame that already has a project. Each test then opens its own
// windows in it.
class HldFrameWindowsTest : public ShellFixture {
protected:
  void SetUp() override {
    ShellFixture::SetUp();
    Frame = MakeFrame();
    GiveProject(Frame);
    // The state comes before the bounds because a frame without a settings file starts maximised,
    // and the 800 by 600 are meant for a normal window.
    Frame->SetWindowState(TWindowState::wsNormal);
    Frame->SetBounds(0, 0, 800, 600);
    Frame->Show();
  }
  TTestFrame* Frame = nullptr;
};

TEST_F(HldFrameWindowsTest, CurrentWindowsBarsAreMergedAndGivenBack) {
  // The debug bar as a first debug run makes it: the others move it.
  Frame->MakeDebugToolBar();
  TTestElementWindow* a = ShowTestWindow(Frame, "Kunde.A");
  TTestElementWindow* b = ShowTestWindow(Frame, "Kunde.B");
  TTestElementWindow* c = ShowTestWindow(Frame, "Kunde.C");
  ASSERT_EQ(Frame->FrameTabControl->count(), 3);
  EXPECT_EQ(Frame->CurrentWindow(), c);
  EXPECT_EQ(Frame->FrameTabControl->currentIndex(), 2);
  const int mainWidth = Frame->FrameToolBar->width();
  EXPECT_EQ(c->Bar->parentWidget(), Frame->FrameControlBar);
  // Both offsets count from the width of the frame's own tool bar. With that bar 200 wide and the
  // window's bar 100 wide, the window's bar stands at 224 and ends at 324, and the debug bar
  // follows at 337, a gap of 13.
  EXPECT_EQ(c->Bar->x(), mainWidth + 24);
  EXPECT_EQ(Frame->DebugToolBar->x(), mainWidth + c->Bar->width() + 37);
  EXPECT_EQ(c->Status->parentWidget(), Frame->FrameStatusPanel);
  // The frame's own status bar gives way while the panel hosts the status bar of the window in
  // front.
  EXPECT_TRUE(Frame->FrameStatusBar->isHidden());
  // A window behind keeps its bar as its own child, so the control bar never holds the bars of two
  // element windows at once.
  EXPECT_EQ(b->Bar->parentWidget(), b);

  // Choosing a tab is itself an activation: the first opened window has tab 0, and its bars must
  // replace those of the third without any call to the window.
  Frame->FrameTabControl->setCurrentIndex(0);
  EXPECT_EQ(Frame->GetActiveElementWindow(), a);
  EXPECT_EQ(Frame->CurrentWindow(), a);
  EXPECT_EQ(c->Bar->parentWidget(), c);
  // The returned bar is hidden as well, otherwise it would show inside a window that is no longer
  // in front.
  EXPECT_TRUE(c->Bar->isHidden());
  EXPECT_EQ(a->Bar->parentWidget(), Frame->FrameControlBar);
}

TEST_F(HldFrameWindowsTest, ClosingStoresTheWindowInFront) {
  ShowTestWindow(Frame, "Kunde.A");
  TTestElementWindow* b = ShowTestWindow(Frame, "Kunde.B");
  b->SetBounds(5, 6, 250, 150);
  ASSERT_TRUE(Frame->CloseWindow(b));
  EXPECT_EQ(Frame->FrameTabControl->count(), 1);
  // The window is read after its close, so CloseWindow must give the bars back and may not delete
  // the window at once.
  EXPECT_EQ(b->Status->parentWidget(), b);
  // The remaining tab does not make its window current by itself; after the close there is none
  // until something activates one.
  EXPECT_EQ(Frame->CurrentWindow(), nullptr);
  // Closing puts the window's record at the front of the configuration, so index 0 is the window
  // closed last, with the bounds it had then.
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
  // The second window asks for no state of its own; it takes over the maximised state from the
  // window that was in front.
  EXPECT_EQ(b->WindowState(), TWindowState::wsMaximized);
}

TEST_F(HldFrameWindowsTest, UserModeOneMaximisesAndKeepsTheLastDataWindow) {
  // A record with small bounds is stored before the window opens, so that the test can tell
  // whether this mode uses them. The configuration takes over ownership of the record.
  auto record = THldUIConfiguration::CreateItem(4, false);
  record->Name = "Kunde.Kunde";
  record->Kind = 4;
  record->Left = 10;
  record->Top = 10;
  record->Width = 123;
  record->Height = 77;
  Frame->Configuration().MoveToFront(std::move(record));
  // The mode has to be fixed for the last checks: closing a frame in a mode that is not fixed
  // leads back to design mode and leaves the frame visible.
  Frame->SetFixedUserMode(true);
  Frame->SwitchUserMode(umMaximized);
  THldStandardForm* window = Frame->ShowProjectElement("Kunde.Kunde", 4, false);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->WindowState(), TWindowState::wsMaximized);
  window->SetWindowState(TWindowState::wsNormal);
  // Even when restored, the window must not fall back to the stored width of 123.
  EXPECT_NE(window->Width(), 123);
  window->SetWindowState(TWindowState::wsMaximized);

  // The answer is set beforehand because the box appears, and needs it, inside CloseWindow.
  Boxes.Answer(IDOK);
  EXPECT_FALSE(Frame->CloseWindow(window));
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  // The literal is split after the escape because a hexadecimal escape takes in every hex digit
  // that follows, and the "e" of "en" would count as one.
  EXPECT_EQ(Boxes.Shown()[0], "Information: Schlie\xC3\x9F" "en Sie das Rahmenfenster um die Anwendung zu beenden.");
  // Closing the frame does close the data window that CloseWindow has just refused to close.
  Frame->Close();
  EXPECT_EQ(Frame->ElementWindowCount(), 0);
  EXPECT_FALSE(Frame->Visible());
}

TEST_F(HldFrameWindowsTest, FindsByNameIgnoringCaseKindAndDesign) {
  // Both windows share name and kind and differ only in the design flag, so a search that left the
  // flag out would return the same window twice.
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
  // The flag makes the newest data form count as modal without running a real modal loop, which
  // would block the test.
  DataForms.back()->Modal = 1;
  Frame->FrameTabControl->setCurrentIndex(Frame->TabIndexOf(other));
  EXPECT_EQ(Frame->GetActiveElementWindow(), window);
  // The tab bar has already moved when the frame learns of the change, so refusing the switch also
  // means putting the index back; otherwise tab and active window would disagree.
  EXPECT_EQ(Frame->FrameTabControl->currentIndex(), Frame->TabIndexOf(window));
  DataForms.back()->Modal = 0;
}

TEST_F(HldFrameWindowsTest, ClosingAllPassesOverStartPages) {
  ShowTestWindow(Frame, "A");
  ShowTestWindow(Frame, "Start", wkStartPage);
  ShowTestWindow(Frame, "B");
  ShowTestWindow(Frame, "Start2", wkStartPage);
  // The result is true although two start pages stay open: passing over them does not count as a
  // failed close.
  EXPECT_TRUE(Frame->CloseAllWindows());
  ASSERT_EQ(Frame->ElementWindowCount(), 2);
  for (THldStandardForm* window : Frame->ElementWindows()) EXPECT_EQ(window->WindowKind, wkStartPage);
  EXPECT_EQ(Frame->Configuration().Find("Start", wkStartPage, false), nullptr);
}

TEST_F(HldFrameWindowsTest, CloseWindowMessageClosesOnlyAGivenOpenWindow) {
  TTestElementWindow* a = ShowTestWindow(Frame, "A");
  // The message carries the window's address in WParam. With 0 there it names no window, and
  // nothing may close.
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

// A designer without palettes (as the report designer): it keeps the
// inspector it is given.
class TTestDesignWindow : public TTestElementWindow, public IHldDesignWindow {
public:
  // The parameter hides the member of the same name: the initialiser fills the member, and the
  // move reads the parameter.
  explicit TTestDesignWindow(std::string Table) : TTestElementWindow(nullptr), Table(std::move(Table)) {}
  std::string PaletteTableName() const override { return Table; }
  void SetInspector(TInspector* Value) override { Inspector = Value; }
  void InspectorCallEditor(const std::string&) override {}
  void InspectorValueChanged(const std::string&) override {}
  bool InspectorExternalEditorEnabled(const std::string&) override { return false; }
  void FocusEditArea() override {}
  std::string Table;
  TInspector* Inspector = nullptr;
};

// A form editor of a table's form, with its palettes.
class TTestFormEditor : public TTestDesignWindow, public IHldFormEditorWindow {
public:
  using TTestDesignWindow::TTestDesignWindow;
  // The palette tests need this class only for its interface, by which the frame tells a form
  // editor from another designer, so the data window calls do nothing.
  THldStandardForm* NewDataWindow() override { return nullptr; }
  void HostDataWindow(THldStandardForm*) override {}
  void SetFormEditorHooks(std::function<void()>, std::function<void()>) override {}
};

// A palette that keeps what it was given.
class TTestPalette : public IHldElementPalette {
public:
  TTestPalette() : FWidget(new QWidget) {}
  // The widget may be placed in a page that deletes its children first. The guarded pointer is
  // then null and deleting it does nothing, so the widget is not deleted twice.
  ~TTestPalette() override { delete FWidget.data(); }
  QWidget* Widget() override { return FWidget; }
  const std::string& TableName() const override { return FTable; }
  void SetTableName(const std::string& Name) override { FTable = Name; }
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void Clear() override { Captions.clear(); }
  void AddItem(TComponent* Prototype, const std::string& Caption, int32_t) override {
    // The palette takes ownership of the prototype; a null one, as the fill function below passes,
    // is harmless to delete.
    delete Prototype;
    Captions.push_back(Caption);
  }
  std::vector<std::string> Captions;

private:
  QPointer<QWidget> FWidget;
  std::string FTable;
};

class HldFrameDesignTest : public ShellFixture {
protected:
  void SetUp() override {
    ShellFixture::SetUp();
    THldShellRegistry& registry = THldShellRegistry::Instance();
    // The caller owns the window it gets; Project is only a plain pointer to it, for the tests to
    // look at.
    registry.ProjectWindow = [this](TComponent* Owner) {
      auto window = std::make_unique<TTestProjectWindow>(Owner);
      Project = window.get();
      return window;
    };
    registry.ElementPalette = [](TComponent*) { return std::make_unique<TTestPalette>(); };
    // An empty table name marks the standard palette, which gets the entry "Rahmen"; the palette
    // of KUNDE gets "KUNDE.Name". Fills counts calls, so it shows how many palettes were filled,
    // not how many entries they have.
    registry.FillElementPalette = [this](IHldElementPalette& Palette, KdbDataSet::TKdbDataSet*) {
      Palette.AddItem(nullptr, Palette.TableName().empty() ? "Rahmen" : Palette.TableName() + ".Name", 0);
      ++Fills;
    };
    // The frame is made last, so that it finds these factories however early it asks for its
    // parts.
    Frame = MakeShownFrame();
  }
  // Name, kind and design flag are set before the window is shown, since the frame chooses tab
  // image, palettes and inspector from the window while showing it.
  TTestDesignWindow* ShowDesigner(const std::string& Name, const std::string& Table, bool FormEditor = true) {
    TTestDesignWindow* window = FormEditor ? new TTestFormEditor(Table) : new TTestDesignWindow(Table);
    window->ElementName = Name;
    window->WindowKind = wkForm;
    window->DesignFlag = 1;
    window->SetCaption(Name);
    Frame->ShowElementWindow(window);
    return window;
  }
  QColor TabColor(int32_t Index) const {
    // One pixel inside the icon is enough, because the test project window gives one expected
    // colour for each image number.
    return Frame->FrameTabControl->tabIcon(Index).pixmap(16, 16).toImage().pixelColor(4, 4);
  }
  TTestFrame* Frame = nullptr;
  TTestProjectWindow* Project = nullptr;
  int32_t Fills = 0;
};

TEST_F(HldFrameDesignTest, EachTabShowsTheImageOfItsWindowsKind) {
  ShowTestWindow(Frame, "Kunde.Modul", wkModule);
  ShowTestWindow(Frame, "Kunde.Bericht", wkReport, true);
  ASSERT_NE(Frame->ShowProjectElement("Kunde.Kunde", wkForm, false), nullptr);
  // Two windows with one caption keep their own images.
  ShowTestWindow(Frame, "Kunde.Modul", wkJob, true);
  // The numbers follow the order of opening: module 6, report 8, form 2, job 9. The first and last
  // tab share the caption "Kunde.Modul", so an image looked up by caption would be wrong for one
  // of them.
  const int32_t images[] = {6, 8, 2, 9};
  ASSERT_EQ(Frame->FrameTabControl->count(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(TabColor(i).rgb(), TTestProjectWindow::ImageColor(images[i]).rgb()) << i;
}

TEST_F(HldFrameDesignTest, ADesignerGetsItsTablesPaletteAndTheInspector) {
  EXPECT_EQ(Fills, 0);  // the standard palette waits for the first form editor
  TTestDesignWindow* first = ShowDesigner("Kunde.Kunde", "KUNDE");
  QTabWidget* pages = Frame->DebuggerPageControl;
  EXPECT_TRUE(pages->isTabVisible(2));
  EXPECT_TRUE(pages->isTabVisible(3));
  EXPECT_EQ(pages->tabText(3), "KUNDE");
  // The first form editor causes two fills, one for the standard palette and one for the palette
  // of KUNDE.
  EXPECT_EQ(Fills, 2);
  EXPECT_EQ(pages->widget(2)->findChildren<QWidget*>().size(), 1);
  EXPECT_EQ(first->Inspector, Project->Inspector());
  EXPECT_EQ(Project->EventsTarget, first);

  // A second designer of the table shares the palette; another table gets its own.
  TTestDesignWindow* second = ShowDesigner("Kunde.Liste", "kunde");
  // Table names are compared without regard to case, so "kunde" finds the palette of "KUNDE" and
  // nothing is filled.
  EXPECT_EQ(Fills, 2);
  EXPECT_EQ(Project->EventsTarget, second);
  TTestDesignWindow* third = ShowDesigner("Auftrag.Auftrag", "AUFTRAG");
  // Only the palette of AUFTRAG is new; the standard palette is used again, which makes 2 + 1 = 3.
  EXPECT_EQ(Fills, 3);
  EXPECT_EQ(pages->tabText(3), "AUFTRAG");
  // Visibility is asked relative to the page, so the answer does not depend on which page is
  // chosen at the moment.
  EXPECT_TRUE(Frame->TableElementPalette("AUFTRAG")->Widget()->isVisibleTo(pages->widget(3)));
  EXPECT_FALSE(Frame->TableElementPalette("KUNDE")->Widget()->isVisibleTo(pages->widget(3)));

  // The palette goes with the last designer of its table; the inspector's
  // events go back to the project window.
  EXPECT_TRUE(Frame->CloseWindow(first));
  // The second designer still uses this table's palette, so closing the first must not remove it.
  EXPECT_NE(Frame->TableElementPalette("KUNDE"), nullptr);
  EXPECT_TRUE(Frame->CloseWindow(second));
  EXPECT_EQ(Frame->TableElementPalette("KUNDE"), nullptr);
  EXPECT_NE(Frame->TableElementPalette("AUFTRAG"), nullptr);
  EXPECT_TRUE(Frame->CloseWindow(third));
  EXPECT_EQ(Frame->TableElementPalette("AUFTRAG"), nullptr);
  EXPECT_EQ(Project->EventsTarget, nullptr);
  // Another window in front hides both palette pages.
  ShowTestWindow(Frame, "Kunde.Modul");
  EXPECT_FALSE(pages->isTabVisible(2));
  EXPECT_FALSE(pages->isTabVisible(3));
  // A designer of no form gets the inspector, not the palettes.
  ShowDesigner("Kunde.Kunde", "KUNDE");
  TTestDesignWindow* report = ShowDesigner("Auftrag.Liste", "", false);
  EXPECT_FALSE(pages->isTabVisible(2));
  EXPECT_FALSE(pages->isTabVisible(3));
  EXPECT_EQ(report->Inspector, Project->Inspector());
  EXPECT_EQ(Project->EventsTarget, report);
}

// The captions of a menu item's entries, a check mark in front of the
// checked one.
std::vector<std::string> Entries(TMenuItem* Item) {
  std::vector<std::string> entries;
  for (int32_t i = 0; i < Item->Count(); ++i)
    entries.push_back((Item->Items(i)->Checked() ? "* " : "") + Item->Items(i)->Caption());
  return entries;
}

// A window with a window menu of its own.
class TMenuWindow : public TTestElementWindow {
public:
  TMenuWindow() : TTestElementWindow(nullptr), Menu(new TMenuItem(nullptr)) {
    Menu->SetCaption("&Fenster");
    auto* tile = new TMenuItem(nullptr);
    tile->SetCaption("Nebeneinander");
    Menu->Add(tile);
  }
  // The menu is created without an owner, so the window has to delete it.
  ~TMenuWindow() override { delete Menu; }
  TMenuItem* GetWindowMenu() override { return Menu; }
  TMenuItem* Menu;
};

TEST_F(HldFrameWindowsTest, TheUserModesWindowMenuListsTheOpenWindows) {
  // The list belongs to the user modes, so the mode is switched before the menu is looked up and
  // the windows are opened.
  Frame->SwitchUserMode(umStored);
  TMenuItem* menu = nullptr;
  for (int32_t i = 0; i < Frame->UserModeMenu->Items()->Count(); ++i)
    if (Frame->UserModeMenu->Items()->Items(i)->Caption() == "&Fenster") menu = Frame->UserModeMenu->Items()->Items(i);
  ASSERT_NE(menu, nullptr);
  TTestElementWindow* a = ShowTestWindow(Frame, "Kunde.A");
  ShowTestWindow(Frame, "Kunde.B");
  // Entries are numbered from 1 in the order of opening, the number being the access key, and the
  // check mark stands on the active window.
  EXPECT_EQ(Entries(menu), (std::vector<std::string>{"&1 Kunde.A", "* &2 Kunde.B"}));
  menu->Items(0)->Click();
  // The click need not activate the window at once, so the test lets events run until it has
  // happened.
  EXPECT_TRUE(ProcessEventsUntil([&] { return Frame->GetActiveElementWindow() == a; }));
  EXPECT_EQ(Entries(menu), (std::vector<std::string>{"* &1 Kunde.A", "&2 Kunde.B"}));

  // A window with its own window menu takes the list.
  auto* own = new TMenuWindow;
  own->ElementName = "Kunde.C";
  own->WindowKind = wkModule;
  own->SetCaption("Kunde.C");
  Frame->ShowElementWindow(own);
  // The list moves as a whole: the user mode's menu is emptied and hidden, so that two window
  // menus never stand side by side.
  EXPECT_TRUE(Entries(menu).empty());
  EXPECT_FALSE(menu->Visible());
  std::vector<std::string> texts = Entries(own->Menu);
  // Separators are dropped before comparing, so the test does not fix where the frame puts them
  // between the window's own entries and the list.
  std::erase(texts, "-");
  EXPECT_EQ(texts, (std::vector<std::string>{"Nebeneinander", "&1 Kunde.A", "&2 Kunde.B", "* &3 Kunde.C"}));
  // Back in another window the list leaves it again; closing drops an entry.
  Frame->ActivateWindow(a);
  // Only "Nebeneinander" is left, so the frame has taken back everything it added, separators
  // included.
  EXPECT_EQ(own->Menu->Count(), 1);
  EXPECT_TRUE(menu->Visible());
  EXPECT_TRUE(Frame->CloseWindow(own));
  EXPECT_EQ(Entries(menu), (std::vector<std::string>{"* &1 Kunde.A", "&2 Kunde.B"}));
  // Design mode has no list.
  Frame->SwitchUserMode(umDesign);
  EXPECT_TRUE(Entries(menu).empty());
}

}  // namespace
