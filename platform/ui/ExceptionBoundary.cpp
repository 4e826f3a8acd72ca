/*
 * Takes an exception caught at the border to Qt and ends it as a message box, a call to a replaced
 * handler or nothing. The guards reach ShowException through HandleException, and it filters out
 * EAbort before it looks for a handler. One handler is shared by the whole program.
 */
#include "platform/ui/ExceptionBoundary.h"

#include <QLibraryInfo>
#include <cstdio>
#include <memory>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/MessageBoxes.h"

namespace {

TExceptionHandler& CustomHandler() {
  // Built on first use, so a handler can be set during static initialisation as well.
  static TExceptionHandler handler;
  return handler;
}

bool IsAbort(std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const EAbort&) {
    return true;
  } catch (...) {  // sorts any exception; only EAbort answers true
    return false;
  }
}

}  // namespace

std::u16string ExceptionMessage(std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const Exception& E) {
    return E.Message();
  } catch (const std::exception& E) {
    return Utf8ToWide(E.what());
  } catch (...) {
    return u"Unbekannte Ausnahme";
  }
}

void ShowException(std::exception_ptr Error) noexcept {
  // The null check has to come first: rethrowing a null pointer in IsAbort would be undefined.
  if (!Error || IsAbort(Error)) return;
  try {
    if (CustomHandler())
      CustomHandler()(Error);
    else
      ShowErrorBox(ExceptionMessage(Error));
  } catch (...) {
    // Showing failed (no memory, a handler that raised): the message goes
    // to the error output instead, and the program goes on.
    std::fprintf(stderr, "%s\n", WideToUtf8(ExceptionMessage(Error)).c_str());
  }
}

void HandleException() noexcept { ShowException(std::current_exception()); }

void SetExceptionHandler(TExceptionHandler Handler) { CustomHandler() = std::move(Handler); }

TGuardedApplication::TGuardedApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
  // Has to follow the base constructor, which makes the application instance that the installation
  // asks for.
  InstallQtGermanTranslation();
}

QTranslator* InstallQtGermanTranslation(const QString& Folder) {
  if (QCoreApplication::instance() == nullptr) return nullptr;
  const QString folder = Folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : Folder;
  auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_de"), folder)) return nullptr;
  QCoreApplication::installTranslator(translator.get());
  // Up to here the unique_ptr deletes the translator when loading fails; from now on its parent,
  // the application, owns it alone.
  return translator.release();
}

bool TGuardedApplication::notify(QObject* Receiver, QEvent* Event) {
  return GuardedNotify([&] { return QApplication::notify(Receiver, Event); });
}

bool GuardedNotify(const std::function<bool()>& Deliver) noexcept {
  bool handled = false;
  // If Deliver throws, the assignment never happens and handled stays false.
  Guarded([&] { handled = Deliver(); });
  return handled;
}
