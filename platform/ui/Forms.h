// The window base.
//
// A form is created hidden and shown by whoever hosts it.  Its owner decides
// where it lives: owned by a windowed control it is embedded in that
// control; made an MDI child it lives in the MDI area of the application's
// main form (a TMdiHostForm), inside a frame of its own; otherwise it is a
// window of its own.  Bounds are in the host's client coordinates (for an
// MDI child, the frame's place in the MDI area).
//
// Closing runs the close query, then the close step, which decides what
// happens to the form (hide, minimise, free, nothing); free means
// deleteLater of the form and its MDI frame.  A close that comes from the
// window system (the frame's close button, a posted WM_CLOSE) runs through
// the exception guard; Close() called by code passes exceptions on.
#pragma once

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class QEventLoop;

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TFormStyle { fsNormal, fsMDIChild, fsStayOnTop };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// The icons of a window's title bar.  Without the system menu a window
// shows none of them, the close button included.
using TBorderIcons = uint8_t;
constexpr TBorderIcons biSystemMenu = 1;
constexpr TBorderIcons biMinimize = 2;
constexpr TBorderIcons biMaximize = 4;
constexpr TBorderIcons biHelp = 8;
constexpr TBorderIcons biDefault = biSystemMenu | biMinimize | biMaximize;

class QMenuBar;
class TMainMenu;

using TModalResult = int32_t;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

class TForm : public TWidgetComponent<QWidget> {
public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  // The caption (Windows-1252).
  std::string Caption() const;
  void SetCaption(const std::string& Caption);

  TFormStyle FormStyle() const { return FFormStyle; }
  // fsMDIChild moves the form into the main form's MDI area; raises
  // Exception when the main form is no MDI host.  fsStayOnTop keeps the
  // window above the others.
  void SetFormStyle(TFormStyle Style);
  bool IsMDIChild() const { return FFormStyle == TFormStyle::fsMDIChild; }
  // Shown inside a windowed control (its owner) instead of on its own.
  bool IsEmbedded() const;
  // The MDI frame of an MDI child, else null.
  QMdiSubWindow* MDIFrame() const { return FFrame; }

  // A state set while the form is hidden takes effect when it is shown.
  TWindowState WindowState() const;
  void SetWindowState(TWindowState State);

  int32_t Left() const { return Bounds().left(); }
  int32_t Top() const { return Bounds().top(); }
  int32_t Width() const { return Bounds().width(); }
  int32_t Height() const { return Bounds().height(); }
  QRect Bounds() const override;
  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override;
  // The area the form lives in, in the same coordinates as its bounds: the
  // MDI area, the owner's client area, or the screen's available area.
  QRect HostClientRect() const;

  bool Visible() const override;
  void Show();
  void Hide();
  // Before a window's first show: hands its state to the platform and, where
  // the platform already tells the size it will show a maximized window at,
  // gives the hidden window that size while it stays maximized, so that its
  // layout before showing is done at the size it shows with.  Does nothing
  // for a visible, normal or minimized window or an MDI child.
  void TakeShownSize();

  // Runs the close protocol; exceptions of the hooks pass to the caller.
  // On a form shown modally it sets ModalResult to mrCancel.
  void Close();
  // Frees the form (and its MDI frame) once the current event is handled.
  void Release();

  // Shows the form modally and returns when ModalResult is set (and the
  // close query allows it); the form is hidden afterwards, or freed when
  // the close step asks for it.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Result);

  // Gives the input focus to the form when it is visible and enabled.
  void FocusWindow();

  // The main menu.  A top-level or embedded form shows it in a menu bar of
  // its own, above its layout; an MDI child's menu is merged into the
  // host's bar while the child is active.  Call SetMenu again after the
  // menu's tree changed.
  TMainMenu* Menu() const { return FMenu; }
  void SetMenu(TMainMenu* Menu);
  // The form's own menu bar; null until a menu was set.
  QMenuBar* OwnMenuBar() const { return FMenuBar; }

  // The title bar's icons and the close button, as window flags of the
  // window or of the MDI frame.
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons Icons);
  bool CloseButton() const { return FCloseButton; }
  void SetCloseButton(bool Value);

  TNotifyEvent OnShow;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;

  // WM_CLOSE closes the form; other messages go nowhere.
  void Dispatch(TMessage& Message) override;

  // Called by the MDI host on the child that loses and then on the child
  // that gains the activation, with the child now active (or null).
  virtual void DoMDIActivate(TForm* Activated);

protected:
  // True when the form may close; the base asks OnCloseQuery.
  virtual bool CloseQuery();
  // Decides what closing does; the base runs OnClose.
  virtual void DoClose(TCloseAction& Action);
  // After the form became visible; the base runs OnShow.
  virtual void DoShow();

  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  friend class TMdiFrame;
  void ApplyWindowState();
  void ApplyBorderFlags();
  // Fills the own menu bar, or has the MDI host merge the menu again.
  void ShowMenu();
  void PlaceOwnMenuBar();
  void SetStayOnTop(bool Value);
  bool FinishModal();
  QWidget* Outer() const;

  TFormStyle FFormStyle = TFormStyle::fsNormal;
  TWindowState FWindowState = TWindowState::wsNormal;
  // The MDI frame; the frame clears it when it goes first.
  QMdiSubWindow* FFrame = nullptr;
  TModalResult FModalResult = mrNone;
  QEventLoop* FModalLoop = nullptr;
  bool FReleased = false;
  TMainMenu* FMenu = nullptr;
  QMenuBar* FMenuBar = nullptr;
  TBorderIcons FBorderIcons = biDefault;
  bool FCloseButton = true;
};

class QVBoxLayout;
class TMenuItem;

enum class TTileMode {
  tbHorizontal,  // strips one above the other, each the area's width
  tbVertical     // strips side by side, each the area's height
};

// The application's main form with an MDI area as its client, under its
// menu bar and tool bars and above its status bar.  It tells its children
// of activation changes (old child first, then the new one).
//
// Its menu bar shows its own main menu merged with the active child's:
// a top item of the child replaces the host's items of the same group
// index, the other items go in by group index (host items first among
// equals).  When the child loses the activation its items go again.
class TMdiHostForm : public TForm {
public:
  explicit TMdiHostForm(TComponent* AOwner);
  ~TMdiHostForm() override;
  QMdiArea* MDIArea() const { return FArea; }

  // Shows Menu in the menu bar, merged with the active child's (filled
  // again on each call); null leaves only the child's.
  void SetMainMenu(TMainMenu* Menu);
  QMenuBar* MenuBar() const { return FMenuBar; }
  // The top items the bar shows, in their order.
  const std::vector<TMenuItem*>& MergedItems() const { return FMerged; }
  // Fills the bar again from the host's menu and Child's (the active child).
  void MergeMenus(TForm* Child);
  // Places a bar (a tool bar) above the MDI area, after those placed before.
  void AddTopBar(QWidget* Bar);
  // Places a bar (the status bar) below the MDI area.
  void AddBottomBar(QWidget* Bar);
  // The MDI children in the area's creation order.
  std::vector<TForm*> MDIChildren() const;
  TForm* ActiveMDIChild() const;

  // Arranging the children: cascaded from the top left; tiled in strips
  // (minimised windows keep their row at the bottom); minimised windows
  // lined up along the bottom, left to right, in creation order.
  void Cascade();
  void Tile(TTileMode Mode);
  void ArrangeIcons();

  // WM_MDICASCADE, WM_MDITILE (MDITILE_HORIZONTAL, MDITILE_VERTICAL) and
  // WM_MDIICONARRANGE arrange the children; the rest goes to the form.
  void Dispatch(TMessage& Message) override;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void SubWindowActivated(QMdiSubWindow* Frame);
  // Returns the height the row of minimised windows takes.
  int32_t LineUpMinimised();

  QMdiArea* FArea;
  QVBoxLayout* FLayout;
  QMenuBar* FMenuBar;
  TMainMenu* FHostMenu = nullptr;
  std::vector<TMenuItem*> FMerged;
  // QObject: a guarded form pointer must not be cast while the form dies.
  QPointer<QObject> FActiveChild;
};

// The application's modal begin and end: every modal form, message box and
// file dialog runs between the two calls, nested as the windows nest.
// Each hook runs through the guard; an empty hook does nothing.
void SetApplicationModalHooks(std::function<void()> OnBegin, std::function<void()> OnEnd);
// Calls the begin hook while it is made and the end hook when it goes.
class TApplicationModalScope {
public:
  TApplicationModalScope();
  ~TApplicationModalScope();
  TApplicationModalScope(const TApplicationModalScope&) = delete;
  TApplicationModalScope& operator=(const TApplicationModalScope&) = delete;
};

// The application's main form (null when none or when it was freed).
TForm* MainForm();
void SetMainForm(TForm* Form);
