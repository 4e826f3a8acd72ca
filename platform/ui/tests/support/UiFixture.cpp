/*
 * Gives widget tests a clean start and end, and helpers that run the Qt event loop by hand.
 * TearDown lets pending deletions run, drops the main form and then deletes the forms that are
 * left.
 */
#include "platform/ui/tests/support/UiFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

void RunDeferredDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Handlers run here may call deleteLater themselves, hence the second pass.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool ProcessEventsUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!Condition()) {
    // Condition is tested before the clock, so one that already holds succeeds even with a timeout
    // of 0.
    if (timer.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void UiFixture::SetUp() { ResetMainWindowUpdateLock(); }

TMdiHostForm* UiFixture::MakeHost() {
  auto* host = new TMdiHostForm(nullptr);
  SetMainForm(host);
  host->resize(800, 600);
  host->Show();
  return host;
}

void UiFixture::TearDown() {
  RunDeferredDeletes();
  SetMainForm(nullptr);
  ResetMainWindowUpdateLock();
  // Forms a test left behind; other widgets belong to their owners.
  std::vector<QPointer<TForm>> forms;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<TForm*>(widget)) forms.emplace_back(form);
  // Deleting one form may destroy another in the list; its QPointer is then null and the delete
  // does nothing.
  for (QPointer<TForm>& form : forms) delete form.data();
  RunDeferredDeletes();
}
