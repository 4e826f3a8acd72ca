/*
 * Implements forms on top of Qt widgets: plain windows, embedded forms, MDI children and the MDI
 * host that is the main form. A form that is an MDI child sits in a TMdiFrame, and Outer picks the
 * frame or the form itself, so that state, bounds and visibility are applied to the right widget.
 * Close requests from the window system and from WM_CLOSE end in TForm::Close, which asks
 * CloseQuery, lets OnClose change the action and then carries it out; a modal form only gets a
 * result there, and ShowModal does the asking. Menus of the host and its active child are merged
 * into the host's bar whenever either changes. Deletion is deferred through Release.
 */
#include "platform/ui/Forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "platform/ui/BarStyle.h"
#include "platform/ui/Menus.h"
#include "platform/ui/UiStrings.h"

namespace {

// A QPointer turns null by itself when the main form is destroyed, so MainForm never returns a
// dangling pointer.
QPointer<QObject>& MainFormPointer() {
  static QPointer<QObject> form;
  return form;
}

// The form of a guarded pointer; null once the form's own destruction began.
TForm* FormOf(const QPointer<QObject>& Pointer) { return dynamic_cast<TForm*>(Pointer.data()); }

}  // namespace

// The MDI frame of a form.  Frame and form know each other and each clears
// the other's link when it goes, so neither touches the other half-destroyed.
class TMdiFrame : public QMdiSubWindow {
public:
  explicit TMdiFrame(TForm* Form) : FForm(Form) {
    // Closing must not destroy the frame, as the form is its child widget and would go with it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWidget(Form);
  }
  ~TMdiFrame() override {
    // Runs before the base class deletes the form, so the form's destructor finds no frame to
    // touch.
    if (FForm != nullptr) FForm->FFrame = nullptr;
  }
  TForm* FForm;
};

TForm* MainForm() { return FormOf(MainFormPointer()); }

void SetMainForm(TForm* Form) { MainFormPointer() = Form; }

TForm::TForm(TComponent* AOwner) : TWidgetComponent<QWidget>(AOwner) {}

// Ending the loop lets a running ShowModal return; it sees through its guarded pointer that the
// form is gone and touches no member. Dropping the menu here also takes it out of the host's bar
// if this was the active child.
TForm::~TForm() {
  if (FModalLoop != nullptr) FModalLoop->quit();
  SetMenu(nullptr);
  // The MDI frame holds nothing once the form is gone.
  if (FFrame != nullptr) {
    static_cast<TMdiFrame*>(FFrame)->FForm = nullptr;
    FFrame->deleteLater();
  }
}

std::string TForm::Caption() const { return QStringToAnsi(windowTitle()); }

void TForm::SetCaption(const std::string& Caption) { setWindowTitle(AnsiToQString(Caption)); }

// Moves the form between being a window and sitting in an MDI frame. Becoming a child needs a
// TMdiHostForm as main form; otherwise it throws before anything has changed.
void TForm::SetFormStyle(TFormStyle Style) {
  if (Style == FFormStyle) return;
  if (Style == TFormStyle::fsMDIChild) {
    auto* host = dynamic_cast<TMdiHostForm*>(MainForm());
    if (host == nullptr) throw Exception(std::u16string(u"Cannot create form. No MDI forms are currently active"));
    SetStayOnTop(false);
    // Read before the frame exists, because putting the form into it reparents and thereby hides
    // it.
    const bool wasVisible = isVisible();
    FFrame = new TMdiFrame(this);
    setVisible(true);  // shown and hidden through its frame from now on
    host->MDIArea()->addSubWindow(FFrame);
    FFrame->setVisible(wasVisible);
    FFormStyle = Style;
    ApplyBorderFlags();
    // Hides the form's own bar; the menu shows in the host's bar if this child is the active one.
    ShowMenu();
    return;
  } else {
    if (FFormStyle == TFormStyle::fsMDIChild) {
      auto* frame = static_cast<TMdiFrame*>(FFrame);
      // Both links are cut first, so that Outer means the form again and the dying frame no longer
      // reaches it. The form must also leave the frame before deleteLater, or it would be deleted
      // with it.
      FFrame = nullptr;
      frame->FForm = nullptr;
      setParent(nullptr);
      frame->deleteLater();
    }
    SetStayOnTop(Style == TFormStyle::fsStayOnTop);
  }
  // Has to be read before the style is overwritten on the next line.
  const bool wasChild = FFormStyle == TFormStyle::fsMDIChild;
  FFormStyle = Style;
  if (wasChild) {
    ApplyBorderFlags();
    ShowMenu();
    // The host's bar may still show this form's menu; merging for the child that is active now
    // removes it.
    if (auto* host = dynamic_cast<TMdiHostForm*>(MainForm())) host->MergeMenus(host->ActiveMDIChild());
  }
}

// Setting the same menu again is not a no-op: it refills the bar. The free notification makes
// Notification drop the pointer when the menu dies first.
void TForm::SetMenu(TMainMenu* Menu) {
  if (Menu != FMenu) {
    if (FMenu != nullptr) RemoveFreeNotification(FMenu);
    FMenu = Menu;
    if (Menu != nullptr) FreeNotification(Menu);
  }
  ShowMenu();
}

// Three cases: an MDI child shows its menu only in the host's bar and only while active, a form
// without a menu hides its bar, and any other form fills its own bar, made on first need.
void TForm::ShowMenu() {
  if (IsMDIChild()) {
    if (FMenuBar != nullptr) FMenuBar->hide();
    auto* host = dynamic_cast<TMdiHostForm*>(MainForm());
    if (host != nullptr && host->ActiveMDIChild() == this) host->MergeMenus(this);
    return;
  }
  if (FMenu == nullptr) {
    if (FMenuBar != nullptr) {
      FMenuBar->clear();
      FMenuBar->hide();
    }
    return;
  }
  if (FMenuBar == nullptr) {
    FMenuBar = new QMenuBar(this);
    // A layout reserves room for the bar and places it; without one PlaceOwnMenuBar does so now
    // and at each resize.
    if (layout() != nullptr) layout()->setMenuBar(FMenuBar);
  }
  FMenu->FillMenuBar(FMenuBar);
  FMenuBar->show();
  PlaceOwnMenuBar();
}

void TForm::PlaceOwnMenuBar() {
  // Without a layout the bar stands at the top, across the form.
  if (FMenuBar == nullptr || layout() != nullptr) return;
  FMenuBar->setGeometry(0, 0, width(), FMenuBar->sizeHint().height());
}

void TForm::resizeEvent(QResizeEvent* Event) {
  TWidgetComponent<QWidget>::resizeEvent(Event);
  PlaceOwnMenuBar();
}

void TForm::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove && AComponent == FMenu) {
    // The menu is being destroyed, so the pointer is only forgotten, and the bar is emptied of its
    // entries.
    FMenu = nullptr;
    if (FMenuBar != nullptr) FMenuBar->clear();
  }
  TWidgetComponent<QWidget>::Notification(AComponent, Operation);
}

void TForm::SetBorderIcons(TBorderIcons Icons) {
  FBorderIcons = Icons;
  ApplyBorderFlags();
}

void TForm::SetCloseButton(bool Value) {
  FCloseButton = Value;
  ApplyBorderFlags();
}

// Turns FBorderIcons and FCloseButton into window flags of the outer widget. Without biSystemMenu
// every button goes, whatever the other bits say: biMinimize alone gives no minimize button.
void TForm::ApplyBorderFlags() {
  QWidget* outer = Outer();
  if (!outer->isWindow() && FFrame == nullptr) return;  // embedded: no title bar
  const bool standard = FBorderIcons == biDefault && FCloseButton;
  Qt::WindowFlags flags = outer->windowFlags();
  // Standard icons leave an untouched window alone. Once customized, a window carries the hint and
  // goes through the flags below even when the icons are standard again.
  if (standard && !flags.testFlag(Qt::CustomizeWindowHint)) return;  // as the window system draws it
  const bool menu = (FBorderIcons & biSystemMenu) != 0;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  flags.setFlag(Qt::WindowSystemMenuHint, menu);
  flags.setFlag(Qt::WindowMinimizeButtonHint, menu && (FBorderIcons & biMinimize) != 0);
  flags.setFlag(Qt::WindowMaximizeButtonHint, menu && (FBorderIcons & biMaximize) != 0);
  flags.setFlag(Qt::WindowContextHelpButtonHint, menu && (FBorderIcons & biHelp) != 0);
  flags.setFlag(Qt::WindowCloseButtonHint, menu && FCloseButton);
  // Setting equal flags would still hide and reshow the window for nothing.
  if (flags == outer->windowFlags()) return;
  // Changing a window's flags hides it; it is shown again where it was.
  const bool wasVisible = outer->isVisible();
  // Taken before the flags change, as the window may not keep its place through that.
  const QRect bounds = Bounds();
  outer->setWindowFlags(flags);
  if (wasVisible) {
    SetBounds(bounds.left(), bounds.top(), bounds.width(), bounds.height());
    outer->show();
  }
}

void TForm::SetStayOnTop(bool Value) {
  // Leaving early when nothing changes also spares the window being hidden and shown again.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == Value) return;
  // Changing a window's flags hides it; it is shown again where it was.
  const bool wasVisible = isWindow() && isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, Value);
  if (wasVisible) show();
}

bool TForm::IsEmbedded() const { return !IsMDIChild() && parentWidget() != nullptr; }

QWidget* TForm::Outer() const {
  if (FFrame) return FFrame;
  return const_cast<TForm*>(this);
}

// While the form is hidden this is the state it will be shown in; while visible the window is
// asked, since the user may have minimized or maximized it.
TWindowState TForm::WindowState() const {
  const QWidget* outer = Outer();
  if (!outer->isVisible()) return FWindowState;
  if (outer->isMinimized()) return TWindowState::wsMinimized;
  if (outer->isMaximized()) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

// On a hidden form the state is only remembered, and Show applies it.
void TForm::SetWindowState(TWindowState State) {
  FWindowState = State;
  if (Outer()->isVisible()) ApplyWindowState();
}

void TForm::ApplyWindowState() {
  QWidget* outer = Outer();
  switch (FWindowState) {
    case TWindowState::wsNormal: outer->showNormal(); break;
    case TWindowState::wsMinimized: outer->showMinimized(); break;
    case TWindowState::wsMaximized: outer->showMaximized(); break;
  }
}

QRect TForm::Bounds() const {
  if (FFrame) return FFrame->geometry();
  // pos() counts the window frame and size() does not, the same pair that move and resize take in
  // SetBounds. With geometry() instead, reading and setting back the bounds would shift the window
  // by its title bar.
  if (isWindow()) return QRect(pos(), size());
  return geometry();
}

void TForm::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  QWidget* outer = Outer();
  outer->move(Left, Top);
  outer->resize(Width, Height);
}

// The area a form is placed in: the MDI viewport, the parent's rectangle, or the primary screen
// without its task bars. With no screen the result is a null rectangle.
QRect TForm::HostClientRect() const {
  if (FFrame && FFrame->mdiArea()) return FFrame->mdiArea()->viewport()->rect();
  if (!isWindow() && parentWidget()) return parentWidget()->rect();
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

bool TForm::Visible() const { return Outer()->isVisible(); }

void TForm::Show() {
  QWidget* outer = Outer();
  if (FWindowState == TWindowState::wsNormal)
    outer->show();
  else
    ApplyWindowState();
  // Showing a window that is already visible does not bring it to the front, so it is raised as
  // well.
  outer->raise();
}

// Gives a form that is about to be shown maximized its final size beforehand. It applies only to a
// hidden top-level form whose remembered state is maximized.
void TForm::TakeShownSize() {
  QWidget* outer = Outer();
  if (FWindowState != TWindowState::wsMaximized || FFrame || !outer->isWindow() || outer->isVisible()) return;
  // As showing maximized sets it first (and then finds it set).
  const Qt::WindowStates state =
      (outer->windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized;
  outer->setWindowState(state);
  const QWindow* window = outer->windowHandle();
  // Without a native window there is no platform geometry to take over.
  if (window == nullptr) return;
  // Platforms that place a window when it is mapped still show the size it
  // had; others have moved it already and report the new place after
  // showing.  Qt takes a size given to the widget as the end of the
  // maximized state: set again, the state stays, and the platform's window
  // is where the widget now is, so showing moves nothing.
  const QRect shown = window->geometry();
  if (!shown.isValid() || shown == outer->geometry()) return;
  outer->setGeometry(shown);
  outer->setWindowState(state);
}

void TForm::Hide() {
  // Remember the state the form had, so that showing it again restores it.
  if (Outer()->isVisible()) FWindowState = WindowState();
  Outer()->hide();
}

// A modal form is not closed here: the result ends the loop, and FinishModal then asks CloseQuery
// and OnClose, so they run once. Otherwise the default is to minimize an MDI child and to hide any
// other form, unless OnClose picks another action.
void TForm::Close() {
  if (FModalLoop != nullptr) {
    SetModalResult(mrCancel);
    return;
  }
  if (FReleased || !CloseQuery()) return;
  TCloseAction action = IsMDIChild() ? TCloseAction::caMinimize : TCloseAction::caHide;
  DoClose(action);
  switch (action) {
    case TCloseAction::caNone: break;
    case TCloseAction::caHide: Hide(); break;
    case TCloseAction::caMinimize: SetWindowState(TWindowState::wsMinimized); break;
    case TCloseAction::caFree: Release(); break;
  }
}

// Deferred, so that handlers of this form still on the call stack can finish. The flag makes
// repeated calls harmless and stops Close from asking again.
void TForm::Release() {
  if (FReleased) return;
  FReleased = true;
  if (FFrame) FFrame->deleteLater();  // frees the form with it
  // If the frame goes first and takes the form along, Qt discards this pending deletion.
  deleteLater();
}

// mrNone never ends the loop. Any other value does, but the form may still refuse in FinishModal.
void TForm::SetModalResult(TModalResult Result) {
  FModalResult = Result;
  if (Result != mrNone && FModalLoop != nullptr) FModalLoop->quit();
}

// Returns whether the modal form may go. It stays when CloseQuery refuses, when OnClose chooses
// caNone or when Guarded returns false; caFree only schedules the deletion, so ShowModal can still
// use the form afterwards.
bool TForm::FinishModal() {
  bool finished = false;
  const bool ran = Guarded([&] {
    if (!CloseQuery()) return;
    TCloseAction action = TCloseAction::caHide;
    DoClose(action);
    if (action == TCloseAction::caNone) return;
    if (action == TCloseAction::caFree) Release();
    finished = true;
  });
  return ran && finished;
}

// Shows the form and runs a local event loop until a result is set and FinishModal accepts it. The
// modal scope calls its end hook on every way out.
TModalResult TForm::ShowModal() {
  TApplicationModalScope modal;
  QPointer<TForm> self(this);
  QEventLoop loop;
  FModalLoop = &loop;
  FModalResult = mrNone;
  Outer()->setWindowModality(Qt::ApplicationModal);
  Show();
  for (;;) {
    // A result may already be set while the form is being shown, as by OnShow. Quitting a loop
    // that has not started has no effect, so the loop must then not be entered.
    if (FModalResult == mrNone) loop.exec();
    if (!self) return mrCancel;  // freed while it was shown
    if (FModalResult == mrNone) FModalResult = mrCancel;  // the loop ended from outside
    if (FinishModal()) break;
    // The close was refused: without this reset the loop would not be entered again and the same
    // question would repeat at once.
    FModalResult = mrNone;
  }
  // The loop is a local variable, so the pointer must not outlive this call; from here on Close
  // acts as for a non-modal form.
  FModalLoop = nullptr;
  // Hidden first: Qt keeps the modality of a visible window.
  Hide();
  Outer()->setWindowModality(Qt::NonModal);
  return FModalResult;
}

void TForm::FocusWindow() {
  if (!Visible() || !isEnabled()) return;
  // The frame has to be made active within the area as well, because activateWindow only concerns
  // the top-level window.
  if (FFrame && FFrame->mdiArea()) FFrame->mdiArea()->setActiveSubWindow(FFrame);
  Outer()->activateWindow();
  setFocus();
}

void TForm::Dispatch(TMessage& Message) {
  if (Message.Msg == WM_CLOSE) Close();
}

// Called on the form losing activation and on the one gaining it, both with the gaining form. On a
// switch from A to B, A gets B and raises OnDeactivate, and B gets itself and raises OnActivate.
void TForm::DoMDIActivate(TForm* Activated) {
  if (Activated == this) {
    if (OnActivate) OnActivate(this);
  } else if (OnDeactivate) {
    OnDeactivate(this);
  }
}

bool TForm::CloseQuery() {
  // Without a handler the form may close.
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TForm::showEvent(QShowEvent* Event) {
  TWidgetComponent<QWidget>::showEvent(Event);
  // Spontaneous events come from the window system, as when a minimized window is restored; they
  // do not raise OnShow.
  if (!Event->spontaneous()) Guarded([&] { DoShow(); });
}

void TForm::closeEvent(QCloseEvent* Event) {
  // Closing is ours: the window system only asks.
  Event->ignore();
  Guarded([&] { Close(); });
}

TMdiHostForm::TMdiHostForm(TComponent* AOwner)
    : TForm(AOwner), FArea(new QMdiArea(this)), FLayout(new QVBoxLayout(this)) {
  // Before the first bar: a main window makes several.
  KeepBarExtensionIcons();
  FMenuBar = new QMenuBar(this);
  FLayout->setContentsMargins(0, 0, 0, 0);
  FLayout->setSpacing(0);
  FLayout->setMenuBar(FMenuBar);
  // The area alone has a stretch factor and so takes the height that the bars leave.
  FLayout->addWidget(FArea, 1);
  QObject::connect(FArea, &QMdiArea::subWindowActivated, this,
                   [this](QMdiSubWindow* Frame) { SubWindowActivated(Frame); });
}

TMdiHostForm::~TMdiHostForm() {
  // The area tells of activation changes while its children go.
  QObject::disconnect(FArea, nullptr, this, nullptr);
}

void TMdiHostForm::SetMainMenu(TMainMenu* Menu) {
  if (Menu != FHostMenu) {
    if (FHostMenu != nullptr) RemoveFreeNotification(FHostMenu);
    FHostMenu = Menu;
    if (Menu != nullptr) FreeNotification(Menu);
  }
  // Merged even when the menu is unchanged, so setting it again picks up changed items.
  MergeMenus(FormOf(FActiveChild));
}

void TMdiHostForm::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove && AComponent == FHostMenu) {
    FHostMenu = nullptr;
    // The merged items belong partly to the dying menu, so list and bar are emptied before they
    // can be used again.
    FMerged.clear();
    FMenuBar->clear();
  }
  TForm::Notification(AComponent, Operation);
}

// Fills the host's bar with the top items of both menus, without separators. A child's item
// replaces all host items of the same group: host groups 0, 1, 9 and child groups 1, 5 give 0, the
// child's 1, the child's 5, then 9. With a null child, or one that is not an MDI child, only the
// host's items appear.
void TMdiHostForm::MergeMenus(TForm* Child) {
  auto topItems = [](TMainMenu* Menu) {
    std::vector<TMenuItem*> items;
    if (Menu != nullptr)
      for (int32_t i = 0; i < Menu->Items()->Count(); ++i)
        if (!Menu->Items()->Items(i)->IsLine()) items.push_back(Menu->Items()->Items(i));
    return items;
  };
  std::vector<TMenuItem*> merged = topItems(FHostMenu);
  TMainMenu* childMenu = Child != nullptr && Child->IsMDIChild() ? Child->Menu() : nullptr;
  const std::vector<TMenuItem*> own = topItems(childMenu);
  std::erase_if(merged, [&](TMenuItem* Item) {
    return std::any_of(own.begin(), own.end(), [&](TMenuItem* O) { return O->GroupIndex() == Item->GroupIndex(); });
  });
  merged.insert(merged.end(), own.begin(), own.end());
  // The sort must be stable, so that items of one group keep their menu order.
  std::stable_sort(merged.begin(), merged.end(),
                   [](TMenuItem* A, TMenuItem* B) { return A->GroupIndex() < B->GroupIndex(); });
  FMerged = merged;
  std::vector<QAction*> actions;
  actions.reserve(FMerged.size());
  for (TMenuItem* item : FMerged) actions.push_back(item->QtAction());
  // A bar that shows these menus already keeps them: emptied and filled
  // again, it would be laid out anew for the same menus.
  const QList<QAction*> shown = FMenuBar->actions();
  // The four-iterator form also compares the lengths, so a bar with extra entries does not count
  // as equal.
  if (std::equal(actions.begin(), actions.end(), shown.begin(), shown.end())) return;
  FMenuBar->clear();
  for (QAction* action : actions) FMenuBar->addAction(action);
}

// Goes in directly above the area, so bars added later stand below the earlier ones.
void TMdiHostForm::AddTopBar(QWidget* Bar) { FLayout->insertWidget(FLayout->indexOf(FArea), Bar); }

void TMdiHostForm::AddBottomBar(QWidget* Bar) { FLayout->addWidget(Bar); }

std::vector<TForm*> TMdiHostForm::MDIChildren() const {
  std::vector<TForm*> children;
  for (QMdiSubWindow* frame : FArea->subWindowList(QMdiArea::CreationOrder))
    if (auto* form = dynamic_cast<TForm*>(frame->widget())) children.push_back(form);
  return children;
}

// Asks the area itself, while FActiveChild holds the child whose activation was last handled.
TForm* TMdiHostForm::ActiveMDIChild() const {
  QMdiSubWindow* frame = FArea->activeSubWindow();
  return frame ? dynamic_cast<TForm*>(frame->widget()) : nullptr;
}

// Passes an activation on to the forms: menus first, then the old child's hook, then the new
// one's. A null frame means no child is active; the old one is still told, and the host's own menu
// remains.
void TMdiHostForm::SubWindowActivated(QMdiSubWindow* Frame) {
  TForm* activated = Frame ? dynamic_cast<TForm*>(Frame->widget()) : nullptr;
  TForm* previous = FormOf(FActiveChild);
  if (activated == previous) return;
  // Stored before the hooks run, so that an activation caused by a hook compares against the new
  // child.
  FActiveChild = activated;
  MergeMenus(activated);
  QPointer<QObject> guardActivated(activated);
  if (previous) Guarded([&] { previous->DoMDIActivate(activated); });
  // The hook of the old child may have freed the new one.
  if (TForm* form = FormOf(guardActivated)) Guarded([&] { form->DoMDIActivate(form); });
}

void TMdiHostForm::Cascade() { FArea->cascadeSubWindows(); }

// Lines up the minimized frames from the bottom left, row upon row, and returns the height they
// take. In an area 500 wide and 300 high, three icons of 200 by 30 give two at y 270 and, as 400 +
// 200 exceeds 500, the third at x 0, y 240; the result is 60.
int32_t TMdiHostForm::LineUpMinimised() {
  const QRect area = FArea->viewport()->rect();
  int32_t x = 0, bottom = area.height(), rowHeight = 0, used = 0;
  for (QMdiSubWindow* frame : FArea->subWindowList(QMdiArea::CreationOrder)) {
    if (!frame->isVisible() || !frame->isMinimized()) continue;
    const QSize size = frame->size();
    // The test for x > 0 keeps an icon wider than the area in its row instead of leaving an empty
    // row below it.
    if (x > 0 && x + size.width() > area.width()) {
      x = 0;
      bottom -= rowHeight;
      rowHeight = 0;
    }
    frame->move(x, bottom - size.height());
    x += size.width();
    rowHeight = std::max(rowHeight, size.height());
    used = area.height() - bottom + rowHeight;
  }
  return used;
}

void TMdiHostForm::ArrangeIcons() { LineUpMinimised(); }

// Gives the visible, not minimized children equal strips above the row of icons: side by side for
// tbVertical, otherwise one above the other.
void TMdiHostForm::Tile(TTileMode Mode) {
  const int32_t icons = LineUpMinimised();
  std::vector<QMdiSubWindow*> frames;
  for (QMdiSubWindow* frame : FArea->subWindowList(QMdiArea::CreationOrder))
    if (frame->isVisible() && !frame->isMinimized()) frames.push_back(frame);
  if (frames.empty()) return;
  const QRect area = FArea->viewport()->rect().adjusted(0, 0, 0, -icons);
  const int32_t n = static_cast<int32_t>(frames.size());
  const bool columns = Mode == TTileMode::tbVertical;
  // Each strip runs from extent * i / n to extent * (i + 1) / n, so neighbours meet without gaps:
  // 100 for three frames gives 0 to 33, 33 to 66 and 66 to 100.
  const int32_t extent = columns ? area.width() : area.height();
  for (int32_t i = 0; i < n; ++i) {
    // The strips share the extent; the last takes what division left over.
    const int32_t from = extent * i / n, to = extent * (i + 1) / n;
    QMdiSubWindow* frame = frames[static_cast<size_t>(i)];
    // A maximized frame has to return to normal before it can take a strip.
    if (frame->isMaximized()) frame->showNormal();
    if (columns)
      frame->setGeometry(area.left() + from, area.top(), to - from, area.height());
    else
      frame->setGeometry(area.left(), area.top() + from, area.width(), to - from);
  }
}

// Any tiling value other than MDITILE_HORIZONTAL tiles vertically; messages not handled here go on
// to TForm, so WM_CLOSE still closes the host.
void TMdiHostForm::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MDICASCADE: Cascade(); break;
    case WM_MDITILE:
      Tile(Message.WParam == MDITILE_HORIZONTAL ? TTileMode::tbHorizontal : TTileMode::tbVertical);
      break;
    case WM_MDIICONARRANGE: ArrangeIcons(); break;
    default: TForm::Dispatch(Message);
  }
}

namespace {
std::function<void()>& ModalBeginHook() {
  static std::function<void()> hook;
  return hook;
}
std::function<void()>& ModalEndHook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

// Replaces both hooks at once; an empty function means that nothing is called.
void SetApplicationModalHooks(std::function<void()> OnBegin, std::function<void()> OnEnd) {
  ModalBeginHook() = std::move(OnBegin);
  ModalEndHook() = std::move(OnEnd);
}

TApplicationModalScope::TApplicationModalScope() {
  // Calls a copy, so a hook that sets new hooks does not destroy the function it is running in.
  if (auto hook = ModalBeginHook()) Guarded(hook);
}

TApplicationModalScope::~TApplicationModalScope() {
  // Looked up again at the end: hooks replaced during the modal time take effect here.
  if (auto hook = ModalEndHook()) Guarded(hook);
}
