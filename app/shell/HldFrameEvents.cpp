// The application's events as the main window handles them: exceptions in
// a warning box, hints in the status bar, the Tab direction for data
// windows, and the modal flag.
#include <QApplication>
#include <QKeyEvent>
#include <QStatusBar>
#include <QStatusTipEvent>

#include "app/forms/HldDataWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "app/shell/HldFrame.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

namespace {

// Sees every event of the application before its receiver does; lets each
// one go on.
class TApplicationEvents : public QObject {
public:
  explicit TApplicationEvents(THldFrame& Frame) : FFrame(Frame) {}

protected:
  bool eventFilter(QObject* Receiver, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
          Guarded([&] { FFrame.TabPressed(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier)); });
        break;
      }
      case QEvent::StatusTip:
        // Menus and actions of the main window only.
        if (auto* widget = qobject_cast<QWidget*>(Receiver); widget && widget->window() == &FFrame)
          Guarded([&] { FFrame.ShowHint(QStringToAnsi(static_cast<QStatusTipEvent*>(Event)->tip())); });
        break;
      default:
        break;
    }
    // What the base filter answers, without the call: it sees every event.
    return false;
  }

private:
  THldFrame& FFrame;
};

}  // namespace

void THldFrame::HookApplicationEvents() {
  SetApplicationModalHooks([this] { FModalOpen = ++FModalDepth > 0; },
                           [this] { FModalOpen = --FModalDepth > 0; });
  SetExceptionHandler([](std::exception_ptr Error) {
    MessageBox(ExceptionMessage(Error), u"Fehler", MB_OK | MB_ICONWARNING);
  });
  FApplicationEvents = std::make_unique<TApplicationEvents>(*this);
  qApp->installEventFilter(FApplicationEvents.get());
}

void THldFrame::UnhookApplicationEvents() {
  FApplicationEvents.reset();
  SetExceptionHandler({});
  SetApplicationModalHooks({}, {});
}

void THldFrame::TabPressed(bool Backwards) {
  if (auto* data = dynamic_cast<IHldDataWindow*>(GetActiveElementWindow())) data->SetKeyKind(Backwards ? 2 : 1);
}

QStatusBar* THldFrame::ShownStatusBar() const {
  // A merged window's bar stands in for the main one.
  for (QStatusBar* bar : FrameStatusPanel->findChildren<QStatusBar*>(Qt::FindDirectChildrenOnly))
    if (!bar->isHidden()) return bar;
  return FrameStatusBar;
}

void THldFrame::ShowHint(const std::string& Hint) {
  QStatusBar* bar = ShownStatusBar();
  if (Hint.empty())
    bar->clearMessage();
  else
    bar->showMessage(AnsiToQString(Hint));
}
