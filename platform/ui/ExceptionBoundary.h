// The one place where exceptions end.
//
// Qt's frames are not built to be unwound: an exception that leaves one of
// our slots, event overrides, timer ticks or posted-message handlers and
// runs into Qt ends the program or leaves Qt half-way through an event.  So
// every such entry of ours runs its body through Guarded(), which catches
// everything and hands it to HandleException(): EAbort is swallowed
// silently, every other exception is shown in a box with the caption
// "Fehler" and the exception's message.  TGuardedApplication catches in
// QApplication::notify as the last net for what a guard missed.
#pragma once

#include <QApplication>
#include <QTranslator>
#include <exception>
#include <functional>

// Shows the exception now being handled (call it only inside a catch
// block): nothing for EAbort, otherwise the application's handler, by
// default the "Fehler" box.  Never raises.
void HandleException() noexcept;

// Shows the given exception as HandleException does.
void ShowException(std::exception_ptr Error) noexcept;

// Replaces the default handler (the "Fehler" box) for every exception but
// EAbort; an empty handler restores the default.  The handler must not raise.
using TExceptionHandler = std::function<void(std::exception_ptr Error)>;
void SetExceptionHandler(TExceptionHandler Handler);

// The text shown for an exception: the class library's message, the
// standard library's what() in UTF-8, or a fixed text for anything else.
std::u16string ExceptionMessage(std::exception_ptr Error);

// Runs Body; an exception ends at HandleException.  True when Body returned.
template <typename F>
bool Guarded(F&& Body) noexcept {
  try {
    Body();
    return true;
  } catch (...) {
    HandleException();
    return false;
  }
}

// QApplication whose notify catches what escaped every guard, so that no
// exception ever reaches the event loop.
// The application also shows Qt's own texts in German when Qt's German
// translation is installed.
class TGuardedApplication : public QApplication {
public:
  TGuardedApplication(int& Argc, char** Argv);
  bool notify(QObject* Receiver, QEvent* Event) override;
};

// Installs Qt's German translation ("qtbase_de") from Folder, or from Qt's
// translation folder when Folder is empty.  The translator, owned by the
// application; null when there is none.
QTranslator* InstallQtGermanTranslation(const QString& Folder = {});

// What TGuardedApplication::notify does around the delivery: Deliver runs
// through the guard; an exception gives false (not handled).
bool GuardedNotify(const std::function<bool()>& Deliver) noexcept;
