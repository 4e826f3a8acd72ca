// The element windows in the main window: registering and showing them,
// their tabs, the merged tool and status bars, activation and closing.
#include <QCoreApplication>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QVBoxLayout>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVariant>
#include <algorithm>

#include "app/forms/HldDataWindowApi.h"
#include "app/forms/HldDesignWindowApi.h"
#include "app/forms/HldElementPaletteApi.h"
#include "app/forms/HldStandardForm.h"
#include "app/forms/HldWindowConfigurations.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldFramePages.h"
#include "app/shell/HldShellRegistry.h"
#include "access/KdbTableComponent.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiStrings.h"

namespace {

// Positions of the two palette pages in DebuggerPageControl, by which they are shown, hidden and
// selected.
constexpr int32_t StandardElementsTab = 2;
constexpr int32_t TableElementsTab = 3;
// Where a merged bar came from, to give it back there.
constexpr const char* HomeParentProperty = "kdbHomeParent";
// The gaps between the tool bars of the control bar.
constexpr int32_t WindowBarGap = 24;
// Counted from the end of the window's bar, but measured without the gap in front of that bar; see
// the sum in MergeToolBar.
constexpr int32_t DebugBarGap = 37;
constexpr int32_t BarTop = 2;

// The window list's entries, in the menu tree and as Qt actions.
constexpr int32_t WindowListTag = 10601;

// The image of each window kind in the project window's images.
int32_t KindImage(int32_t Kind) {
  static constexpr int32_t Images[] = {7, 0, 4, 1, 2, 6, 9, 8, 3, 6, 10};
  // Kinds 0 to 10 have an entry, so kind 4 gives image 2, while kind 11 or a negative one gives
  // -1.
  return Kind >= 0 && Kind < int32_t(std::size(Images)) ? Images[Kind] : -1;
}

// Window 2 with the caption "Kunde" becomes "&2 Kunde", so the digit after the & serves as the
// access key.
std::string WindowListCaption(size_t Number, const std::string& Caption) {
  std::string caption(1, '&');
  caption.append(std::to_string(Number));
  caption.push_back(' ');
  caption.append(Caption);
  return caption;
}

THldStandardForm* FormOf(TObject* Sender) { return dynamic_cast<THldStandardForm*>(Sender); }

// An existing note is kept: a second merge without a return in between would otherwise record the
// frame's bar as the home.
void RememberHome(QWidget* Bar) {
  if (!Bar->property(HomeParentProperty).isValid())
    Bar->setProperty(HomeParentProperty, QVariant::fromValue<QObject*>(Bar->parentWidget()));
}

// Fallback becomes the parent if the bar had none when it was merged. Setting an invalid QVariant
// removes the property, which lets RememberHome take a new note at the next merge.
void GoHome(QWidget* Bar, QWidget* Fallback) {
  auto* home = qobject_cast<QWidget*>(Bar->property(HomeParentProperty).value<QObject*>());
  Bar->setParent(home ? home : Fallback);
  Bar->setProperty(HomeParentProperty, QVariant());
}

}  // namespace

// Lists the windows from front to back: Qt gives the stacking order with the topmost window last,
// so it is read in reverse. Callers rely on front() being the uppermost one. A window without a
// tab is left out, so one that is being opened or was just closed does not count.
std::vector<THldStandardForm*> THldFrame::ElementWindows() const {
  std::vector<THldStandardForm*> windows;
  const QList<QMdiSubWindow*> frames = MDIArea()->subWindowList(QMdiArea::StackingOrder);
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    if (auto* form = dynamic_cast<THldStandardForm*>((*it)->widget()))
      if (TabIndexOf(form) >= 0) windows.push_back(form);
  return windows;
}

// Having a tab is what makes a window an element window of the frame, so other methods use a
// result of -1 as "not registered". Window is compared as an address and not accessed, which
// allows the question for a window that may already be gone.
int32_t THldFrame::TabIndexOf(THldStandardForm* Window) const {
  if (Window == nullptr) return -1;
  for (int32_t i = 0; i < FrameTabControl->count(); ++i)
    if (TabWindow(i) == Window) return i;
  return -1;
}

// The tab holds the bare address that ShowElementWindow stored, and nothing clears it by itself.
// RemoveTab therefore has to run before the window's memory goes. An index without a tab gives
// null.
THldStandardForm* THldFrame::TabWindow(int32_t Index) const {
  return reinterpret_cast<THldStandardForm*>(FrameTabControl->tabData(Index).value<quintptr>());
}

// May run twice for one window, from WindowClosed and again from WindowDestroyed; the second time
// there is no tab and nothing changes. Merged bars are not given back here, so WindowClosed does
// that first, while the window is still the current one.
void THldFrame::RemoveTab(THldStandardForm* Window) {
  const int32_t index = TabIndexOf(Window);
  if (index >= 0) {
    // Removing a tab can select a neighbour, and TabChanged would then activate another window in
    // the middle of closing this one.
    QSignalBlocker block(FrameTabControl);
    FrameTabControl->removeTab(index);
  }
  if (CurrentWindow() == Window) {
    FCurrentWindow = nullptr;
    YieldShortCuts(nullptr);
  }
}

THldStandardForm* THldFrame::CurrentWindow() const { return FormOf(dynamic_cast<TForm*>(FCurrentWindow.data())); }

// The window that the MDI area has in front, as opposed to CurrentWindow, whose bars are merged.
// The two may differ for a moment while an activation is under way.
THldStandardForm* THldFrame::GetActiveElementWindow() const {
  auto* window = dynamic_cast<THldStandardForm*>(ActiveMDIChild());
  return TabIndexOf(window) >= 0 ? window : nullptr;
}

// Kind and design flag must match as well as the name, so a form and its designer can be open side
// by side under one name. Letter case is ignored, and of several matches the one nearest the front
// is returned.
THldStandardForm* THldFrame::FindElementWindow(const std::string& Name, int32_t Kind, bool Design) const {
  for (THldStandardForm* window : ElementWindows())
    if (window->WindowKind == Kind && (window->DesignFlag != 0) == Design && SameText(window->ElementName, Name))
      return window;
  return nullptr;
}

// Searches the MDI children directly and so also finds a window that has no tab.
THldStandardForm* THldFrame::FindChildByCaption(const std::string& Caption) const {
  for (TForm* form : MDIChildren())
    if (auto* window = dynamic_cast<THldStandardForm*>(form))
      if (SameText(window->Caption(), Caption)) return window;
  return nullptr;
}

// Registers the window and brings it to the front. The handlers come first, so that the events set
// off further down already reach the frame; then follow mode and stored bounds, data and menus,
// the tab, and at last the showing. The caller hands over a window that has its name, kind and
// design flag, since the configuration is looked up by them.
void THldFrame::ShowElementWindow(THldStandardForm* Window) {
  Window->OnHostMDIActivate = [this](TObject* Sender) { WindowActivated(FormOf(Sender)); };
  Window->OnHostClose = [this](TObject* Sender) { WindowClosed(FormOf(Sender)); };
  Window->OnHostCloseQuery = [this](TObject* Sender, bool& CanClose) { WindowCloseQuery(FormOf(Sender), CanClose); };
  Window->OnHostMDIDeactivate = nullptr;
  Window->OnHostDestroy = [this](TObject* Sender) { WindowDestroyed(FormOf(Sender)); };
  Window->OnHostShow = [this](TObject* Sender) { WindowShown(FormOf(Sender)); };
  if (!Window->IsMDIChild()) Window->SetFormStyle(TFormStyle::fsMDIChild);

  const THldFormConfiguration* record =
      FConfiguration.Find(Window->ElementName, Window->WindowKind, Window->DesignFlag != 0);
  // The mode first: its bars may resize the window, and the stored bounds
  // are the last word.
  Window->SetUserMode(FUserMode);
  // In umMaximized the window fills the area anyway, so its stored bounds are not applied.
  if (FUserMode != umMaximized) Window->ApplyConfiguration(record);

  TWindowState state;
  // Read before the new tab is added, so the new window is not among them. It follows the front
  // window in being maximized or not; if it is the first one, the configured default decides,
  // where 2 stands for maximized.
  const std::vector<THldStandardForm*> windows = ElementWindows();
  if (FUserMode == umMaximized)
    state = TWindowState::wsMaximized;
  else if (!windows.empty())
    state = windows.front()->WindowState() == TWindowState::wsMaximized ? TWindowState::wsMaximized
                                                                         : TWindowState::wsNormal;
  else
    state = FConfiguration.DefaultWindowState() == 2 ? TWindowState::wsMaximized : TWindowState::wsNormal;

  if (auto* data = dynamic_cast<IHldDataWindow*>(Window)) {
    auto* dataRecord = dynamic_cast<const THldDataWindowConfiguration*>(record);
    // Without a record, or with one of another type, the sort order is passed as an empty string.
    data->PrepareDataSet(dataRecord ? dataRecord->SortOrder : std::string());
    BuildDataWindowMenus(Window);
  }

  // The tab first: showing activates the window, which selects its tab.
  const int32_t index = FrameTabControl->count();
  {
    // The first tab added to an empty bar becomes the current one at once. TabChanged would then
    // run before the tab has its window address.
    QSignalBlocker block(FrameTabControl);
    FrameTabControl->addTab(AnsiToQString(Window->Caption()));
    FrameTabControl->setTabData(index, QVariant::fromValue(reinterpret_cast<quintptr>(Window)));
    FrameTabControl->setTabIcon(index, TabImage(Window));
  }
  Window->Show();
  // The area places a new window wider than itself partly beyond its left
  // edge, with the window's system menu out of reach.
  if (const QRect bounds = Window->Bounds(); bounds.left() < 0 || bounds.top() < 0)
    Window->SetBounds(std::max(bounds.left(), 0), std::max(bounds.top(), 0), bounds.width(), bounds.height());
  Window->SetWindowState(state);
  if (MDIArea()->activeSubWindow() != Window->MDIFrame()) MDIArea()->setActiveSubWindow(Window->MDIFrame());
  // Catches up if showing did not lead to an activation, for instance because the area already
  // regarded the window as active. If the activation did come, CurrentWindow is this window and
  // nothing is done twice.
  if (CurrentWindow() != Window && GetActiveElementWindow() == Window) WindowActivated(Window);
}

// Brings tab, MDI area and merged bars in line with Window. Activating the subwindow usually ends
// in WindowActivated, which sets the current window itself; the last line covers the case where no
// such event came. Windows without a tab are ignored.
void THldFrame::ActivateWindow(THldStandardForm* Window) {
  const int32_t index = TabIndexOf(Window);
  if (index < 0) return;
  {
    QSignalBlocker block(FrameTabControl);
    FrameTabControl->setCurrentIndex(index);
  }
  if (Window->MDIFrame() && MDIArea()->activeSubWindow() != Window->MDIFrame())
    MDIArea()->setActiveSubWindow(Window->MDIFrame());
  if (CurrentWindow() != Window) SetCurrentWindow(Window);
}

bool THldFrame::ModalDataWindowActive() const {
  auto* data = dynamic_cast<IHldDataWindow*>(GetActiveElementWindow());
  return data != nullptr && data->ModalState() != 0;
}

// Reacts to a tab selected by the user: the methods here that change the tab themselves block the
// signal. The index is -1 once the last tab is gone.
void THldFrame::TabChanged(int32_t Index) {
  if (Index < 0) return;
  THldStandardForm* window = TabWindow(Index);
  THldStandardForm* active = GetActiveElementWindow();
  if (window == active) return;
  if (ModalDataWindowActive()) {
    // A data window in its own modal mode keeps the tab.
    QSignalBlocker block(FrameTabControl);
    FrameTabControl->setCurrentIndex(TabIndexOf(active));
    return;
  }
  // Just the subwindow is activated; bars, palettes and menus follow from its activation event in
  // WindowActivated.
  if (window && window->MDIFrame()) MDIArea()->setActiveSubWindow(window->MDIFrame());
}

// Swaps the merged bars. Those of the previous window go home before the new ones move in, because
// the frame has one place for them. With null the bars are just given back. Calling it again for
// the current window does nothing, which ends the round trip between tab and activation events.
void THldFrame::SetCurrentWindow(THldStandardForm* Window) {
  THldStandardForm* previous = CurrentWindow();
  if (previous == Window) return;
  if (previous) {
    MergeToolBar(previous, false);
    MergeStatusBar(previous, false);
  }
  FCurrentWindow = Window;
  YieldShortCuts(Window);
  if (Window) {
    MergeToolBar(Window, true);
    MergeStatusBar(Window, true);
    const int32_t index = TabIndexOf(Window);
    if (index >= 0) {
      QSignalBlocker block(FrameTabControl);
      FrameTabControl->setCurrentIndex(index);
    }
  }
}

// Value true moves the window's status bar into the frame, false gives it back. The frame's own
// bar is hidden meanwhile. A window without a status bar leaves the frame's bar in view, and when
// such a window leaves, it is shown again in any case.
void THldFrame::MergeStatusBar(THldStandardForm* Window, bool Value) {
  QWidget* bar = Window ? Window->GetStatusBar() : nullptr;
  if (bar == nullptr) {
    if (!Value) FrameStatusBar->show();
    return;
  }
  if (Value) {
    RememberHome(bar);
    FrameStatusBar->hide();
    bar->setParent(FrameStatusPanel);
    FrameStatusPanel->layout()->addWidget(bar);
    bar->show();
  } else {
    bar->hide();
    FrameStatusPanel->layout()->removeWidget(bar);
    GoHome(bar, Window);
    FrameStatusBar->show();
  }
}

// Moves the window's tool bar into or out of the control bar. In design mode it stands right of
// the frame's bar, in the other modes at the left edge, where the place for the debug bar is not
// recalculated.
void THldFrame::MergeToolBar(THldStandardForm* Window, bool Value) {
  QWidget* bar = Window ? Window->GetToolBar() : nullptr;
  if (bar == nullptr) return;
  FrameToolBar->adjustSize();
  if (Value) {
    RememberHome(bar);
    bar->setParent(FrameControlBar);
    // The width is used for the positions below, so the bar has to take its final size first.
    bar->adjustSize();
    if (FUserMode != umDesign) {
      bar->move(0, BarTop);
    } else {
      FrameToolBar->move(0, BarTop);
      bar->move(FrameToolBar->width() + WindowBarGap, BarTop);
      // With a frame bar 200 wide and a window bar 100 wide, the window bar starts at 224 and the
      // debug bar at 337, which leaves 13 between them.
      FDebugBarLeft = FrameToolBar->width() + bar->width() + DebugBarGap;
    }
    bar->show();
  } else {
    bar->hide();
    GoHome(bar, Window);
    FrameToolBar->move(0, BarTop);
    // With the window's bar gone, the debug bar moves up to the place where that bar began.
    FDebugBarLeft = FrameToolBar->width() + WindowBarGap;
  }
  PlaceDebugToolBar();
}

void THldFrame::PlaceDebugToolBar() {
  // The debug bar stands right of the others while it fits; in a narrower
  // window it takes a second row, where it stays in sight.
  if (FrameToolBar == nullptr) return;
  // A bar of height 30 gives a row of 34; below 26 the row stays at 30.
  const int32_t row = std::max(FrameToolBar->sizeHint().height(), 26) + 4;
  // Before the first debug run there is no debug bar: one row.
  if (DebugToolBar == nullptr) return FrameControlBar->setFixedHeight(row);
  DebugToolBar->adjustSize();
  // A negative value means that no merge has set the place yet, so the place without a window bar
  // is used.
  const int32_t left = FDebugBarLeft >= 0 ? FDebugBarLeft : FrameToolBar->width() + WindowBarGap;
  // A hidden debug bar does not claim a second row. Example: left 337 and width 200 need 537, so
  // in a control bar 500 wide the bar wraps. With a row of 34 it then stands at x 0 and y 36, and
  // the control bar becomes 68 high.
  const bool wrapped = !DebugToolBar->isHidden() && left + DebugToolBar->width() > FrameControlBar->width();
  DebugToolBar->move(wrapped ? 0 : left, wrapped ? row + BarTop : BarTop);
  FrameControlBar->setFixedHeight(wrapped ? 2 * row : row);
}

void THldFrame::AllowCloseAll() {
  for (THldStandardForm* window : ElementWindows())
    if (auto* data = dynamic_cast<IHldDataWindow*>(window)) data->SetAllowClose(true);
}

// Reads the outcome from the tab, because WindowClosed removes it and a refused close does not get
// that far. Window serves merely as an address after Close.
bool THldFrame::CloseWindow(THldStandardForm* Window) {
  Window->Close();
  // Closing took its tab away; a window that refused keeps it.
  return TabIndexOf(Window) < 0;
}

// Closes the element windows except the start page and stops at the first that refuses; those
// closed before it stay closed. While FClosingAll is set, WindowCloseQuery does not hold back the
// last data window.
bool THldFrame::CloseAllWindows() {
  FClosingAll = true;
  LockMainWindowUpdate();
  bool result = true;
  try {
    size_t index = 0;
    for (;;) {
      // Fetched anew in each pass, because closing takes a window out and the events processed
      // below may change the windows further.
      const std::vector<THldStandardForm*> windows = ElementWindows();
      if (index >= windows.size()) break;
      // The start page stays; the walk passes over it.
      if (windows[index]->WindowKind == wkStartPage) {
        ++index;
        continue;
      }
      if (!CloseWindow(windows[index])) {
        result = false;
        break;
      }
      QCoreApplication::processEvents();
    }
  } catch (...) {
    // Flag and lock are put back before the exception goes on; otherwise the main window would
    // stay locked and later closings would count as part of this one.
    FClosingAll = false;
    UnlockMainWindowUpdate();
    throw;
  }
  FClosingAll = false;
  UnlockMainWindowUpdate();
  return result;
}

// Everything that depends on the window in front is set here: merged bars, palettes, inspector
// and, in user mode, the menus. Activations of a window without a tab are ignored, as they occur
// while it is being closed or has not been registered yet.
void THldFrame::WindowActivated(THldStandardForm* Window) {
  if (Window == nullptr || TabIndexOf(Window) < 0) return;
  if (FUserMode == umMaximized) Window->SetWindowState(TWindowState::wsMaximized);
  SetCurrentWindow(Window);
  auto* design = dynamic_cast<IHldDesignWindow*>(Window);
  // The element palettes place form elements: only a form editor has them.
  const bool palettes = design != nullptr && dynamic_cast<IHldFormEditorWindow*>(Window) != nullptr;
  // Comes before the null check below, since the first form editor needs the pages that this call
  // provides.
  if (palettes) MakeDebuggerPages(*this);
  if (StandardElementsPage != nullptr) {
    DebuggerPageControl->setTabVisible(StandardElementsTab, palettes);
    DebuggerPageControl->setTabVisible(TableElementsTab, palettes && !design->PaletteTableName().empty());
  }
  if (palettes) {
    MakeStandardElementPalette();
    if (!design->PaletteTableName().empty()) ShowTableElementPalette(*design);
    // The page is changed only when neither palette is selected, so going from one form editor to
    // another does not take the user away from the table's elements.
    const int32_t page = DebuggerPageControl->currentIndex();
    if (page != StandardElementsTab && page != TableElementsTab)
      DebuggerPageControl->setCurrentIndex(StandardElementsTab);
  }
  if (design) {
    // The designer works with the project window's inspector.
    if (FProjectWindow) {
      FProjectWindow->SetInspectorEvents(design);
      design->SetInspector(FProjectWindow->Inspector());
    }
  } else if (FProjectWindow) {
    // A window that is no designer must not leave the inspector reporting to the one that was in
    // front before.
    FProjectWindow->SetInspectorEvents(nullptr);
  }
  // An open window brings its own menus in user mode, so the table menu gives way until
  // WindowClosed shows it again.
  if (FUserMode != umDesign) {
    SetTableMenuVisible(false);
    UpdateWindowMenu();
  }
}

// Takes the window out of the frame while it still exists. The bars go back first, because
// otherwise they would remain children of the frame, and the inspector is released next. Both
// depend on the window still being the current one, which RemoveTab ends. Only then are its bounds
// and state stored.
void THldFrame::WindowClosed(THldStandardForm* Window) {
  if (Window == nullptr) return;
  if (CurrentWindow() == Window) {
    MergeToolBar(Window, false);
    MergeStatusBar(Window, false);
  }
  if (auto* design = dynamic_cast<IHldDesignWindow*>(Window)) {
    // Only the designer in front holds the inspector.
    if (FProjectWindow && CurrentWindow() == Window) FProjectWindow->SetInspectorEvents(nullptr);
    RemoveTableElementPalette(design->PaletteTableName(), Window);
  }
  RemoveTab(Window);
  if (Window->WindowKind != wkStartPage) {
    StoreWindow(Window, 0);
    // ShowElementWindow uses this state for the next window that is opened when no other is there.
    // The start page has no say in it.
    FConfiguration.SetDefaultWindowState(static_cast<uint8_t>(Window->WindowState()));
  }
  if (FUserMode != umDesign) {
    // Shown on each close, even if others remain; the activation of the next window hides it
    // again.
    SetTableMenuVisible(true);
    UpdateWindowMenu();
  }
}

// In umMaximized the last data window cannot be closed by itself; the user is told to close the
// main window instead. The rule does not apply when the main window or all windows are being
// closed, nor while another window is open. A refusal already made by the window itself is kept.
void THldFrame::WindowCloseQuery(THldStandardForm* Window, bool& CanClose) {
  if (!CanClose || FUserMode != umMaximized || dynamic_cast<IHldDataWindow*>(Window) == nullptr) return;
  if (FMainClosing || FClosingAll) return;
  const std::vector<THldStandardForm*> windows = ElementWindows();
  if (windows.size() != 1 || windows[0] != Window) return;
  // The literal is split because the hex escape would otherwise take in the "e" that follows.
  MessageBox(AnsiToWide("Schlie\xDF" "en Sie das Rahmenfenster um die Anwendung zu beenden."), u"Information",
             MB_OK | MB_ICONINFORMATION);
  CanClose = false;
}

void THldFrame::WindowDestroyed(THldStandardForm* Window) {
  // When the main window itself is going, its tabs, bars and pages may already be gone and are
  // left alone.
  if (FDestroying) return;
  // A window freed without closing leaves no tab and no merged bar behind.
  // It is no designer any more here (its own parts are gone), so the
  // palettes go when it was the current window.
  const bool wasCurrent = CurrentWindow() == Window;
  // Clears the current window, which is why wasCurrent is determined beforehand. After a normal
  // close the tab is already gone and the window no longer current, so nothing is left to do.
  RemoveTab(Window);
  if (wasCurrent) {
    FrameStatusBar->show();
    if (StandardElementsPage != nullptr) {
      DebuggerPageControl->setTabVisible(StandardElementsTab, false);
      DebuggerPageControl->setTabVisible(TableElementsTab, false);
    }
  }
}

void THldFrame::WindowShown(THldStandardForm* Window) {
  if (Window == nullptr) return;
  if (FUserMode != umDesign) {
    const std::vector<THldStandardForm*> windows = ElementWindows();
    // Applies to the first window; its own tab may or may not be in the list when this event
    // arrives, so both cases are covered.
    if (windows.empty() || (windows.size() == 1 && windows[0] == Window)) SetTableMenuVisible(false);
  }
  if (auto* design = dynamic_cast<IHldDesignWindow*>(Window)) design->FocusEditArea();
}

QIcon THldFrame::TabImage(const THldStandardForm* Window) const {
  // Without a project window there are no images, and the tab gets an empty icon.
  if (!FProjectWindow || Window == nullptr) return QIcon();
  return FProjectWindow->Image(KindImage(Window->WindowKind));
}

// Rebuilds the numbered window list from scratch in user mode and removes it in design mode. It
// stands in the window menu of the active window if that has one, otherwise in the main
// "&Fenster". The old list has to go first, because its place may change with each activation.
void THldFrame::UpdateWindowMenu() {
  // The list leaves where it stood before: the main window's "&Fenster" or
  // the window menu of the window that had it.
  auto dropList = [](TMenuItem* Menu) {
    if (Menu != nullptr)
      for (int32_t i = Menu->Count() - 1; i >= 0; --i)
        if (Menu->Items(i)->Tag() == WindowListTag) delete Menu->Items(i);
  };
  if (auto* previous = dynamic_cast<THldStandardForm*>(FWindowListOwner.data())) dropList(previous->GetWindowMenu());
  // Set again at the end only if the list goes into a window's own menu. The main menu is not
  // noted here, which is why it is searched for old entries each time.
  FWindowListOwner = nullptr;
  TMenuItem* main = nullptr;
  for (int32_t i = 0; i < UserModeMenu->Items()->Count(); ++i)
    if (UserModeMenu->Items()->Items(i)->Caption() == "&Fenster") main = UserModeMenu->Items()->Items(i);
  dropList(main);
  if (FUserMode == umDesign) {
    if (main != nullptr) main->SetVisible(true);
    return;
  }

  // Windows in the order they were opened, the active one checked.
  std::vector<THldStandardForm*> windows;
  // ElementWindows would give the stacking order, and the numbers would change with each
  // activation.
  for (TForm* form : MDIChildren())
    if (auto* window = dynamic_cast<THldStandardForm*>(form); window && TabIndexOf(window) >= 0)
      windows.push_back(window);
  THldStandardForm* active = GetActiveElementWindow();
  TMenuItem* own = active ? active->GetWindowMenu() : nullptr;
  TMenuItem* list = own ? own : main;
  // The window's own menu stands in the bar then: one "&Fenster", not two.
  if (main != nullptr) main->SetVisible(own == nullptr);
  for (size_t i = 0; i < windows.size() && list != nullptr; ++i) {
    // Becomes null if the window is freed before the timer fires, and the click then has no
    // effect.
    QPointer<QObject> target(windows[i]);
    // Later, not inside the click: activating rebuilds the list, which
    // frees the entry clicked.
    auto activate = [this, target] {
      QTimer::singleShot(0, this, [this, target] {
        if (auto* window = dynamic_cast<THldStandardForm*>(target.data())) Guarded([&] { ActivateWindow(window); });
      });
    };
    if (i == 0 && own) {
      auto* line = new TMenuItem(own);
      line->SetCaption("-");
      // Tagged like the list entries so that the separator is removed together with them.
      line->SetTag(WindowListTag);
      own->Add(line);
    }
    auto* item = new TMenuItem(list);
    item->SetCaption(WindowListCaption(i + 1, windows[i]->Caption()));
    item->SetTag(WindowListTag);
    item->SetChecked(windows[i] == active);
    item->OnClick = [activate](TObject*) { activate(); };
    list->Add(item);
  }
  if (own) FWindowListOwner = active;
  SetMainMenu(UserModeMenu);
}

// The palette still belongs to FTablePalettes; the pointer holds until RemoveTableElementPalette
// drops it. Table names are compared without regard to letter case.
IHldElementPalette* THldFrame::TableElementPalette(const std::string& TableName) const {
  for (const auto& palette : FTablePalettes)
    if (SameText(palette->TableName(), TableName)) return palette.get();
  return nullptr;
}

void THldFrame::MakeStandardElementPalette() {
  // Made for the first form editor: most sessions never show it, and its
  // prototypes cost the start.
  THldShellRegistry& registry = THldShellRegistry::Instance();
  // One palette serves the form editors together. Where no factory is registered, the page simply
  // stays empty.
  if (FElementPalette || !registry.ElementPalette) return;
  FElementPalette = registry.ElementPalette(this);
  if (!FElementPalette) return;
  StandardElementsPage->layout()->addWidget(FElementPalette->Widget());
  if (!registry.FillElementPalette) return;
  FElementPalette->BeginUpdate();
  Guarded([&] { registry.FillElementPalette(*FElementPalette, nullptr); });
  FElementPalette->EndUpdate();
}

// Keeps one palette for each table name and shows the one for this designer. A palette once made
// is hidden and reused, so a return to the same table does not fill it again.
void THldFrame::ShowTableElementPalette(IHldDesignWindow& Designer) {
  const std::string name = Designer.PaletteTableName();
  DebuggerPageControl->setTabText(TableElementsTab, AnsiToQString(name));
  if (TableElementsPage->layout() == nullptr) {
    auto* layout = new QVBoxLayout(TableElementsPage);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  // The palettes share one layout, so those of other tables have to be hidden or they would stand
  // below each other.
  for (const auto& palette : FTablePalettes) palette->Widget()->hide();
  IHldElementPalette* palette = TableElementPalette(name);
  if (palette == nullptr) {
    THldShellRegistry& registry = THldShellRegistry::Instance();
    if (!registry.ElementPalette) return;
    std::unique_ptr<IHldElementPalette> made = registry.ElementPalette(this);
    if (!made) return;
    made->SetTableName(name);
    made->Widget()->setObjectName(AnsiToQString(name));
    TableElementsPage->layout()->addWidget(made->Widget());
    if (registry.FillElementPalette) {
      made->BeginUpdate();
      try {
        registry.FillElementPalette(*made, Designer.PaletteTable());
      } catch (...) {
        // The update is ended before the exception goes on. The palette is not in FTablePalettes
        // yet and is freed with made, so the next activation starts afresh.
        made->EndUpdate();
        throw;
      }
      made->EndUpdate();
    }
    // Taken before the move: the object itself stays where it is, just its ownership passes to the
    // list.
    palette = made.get();
    FTablePalettes.push_back(std::move(made));
  }
  palette->Widget()->show();
}

// Drops the table's palette unless another open designer works with the same table. WindowClosed
// calls this while the closing window still has its tab, so that window has to be passed over or
// it would keep its own palette alive.
void THldFrame::RemoveTableElementPalette(const std::string& TableName, THldStandardForm* Closing) {
  if (TableName.empty()) return;
  for (THldStandardForm* window : ElementWindows())
    if (auto* design = dynamic_cast<IHldDesignWindow*>(window); design && window != Closing)
      if (SameText(design->PaletteTableName(), TableName)) return;
  for (auto it = FTablePalettes.begin(); it != FTablePalettes.end(); ++it)
    if (SameText((*it)->TableName(), TableName)) {
      // Erasing makes the iterator invalid, so the loop must end here; there is one palette for
      // each name.
      FTablePalettes.erase(it);
      break;
    }
}
