/*
 * Reads the screen's resolution, ties Qt's override cursor to a guard's lifetime, and counts
 * nested locks so that inner lock pairs leave the main form's updates alone.
 */
#include "platform/ui/Screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "platform/ui/Forms.h"

namespace {

int32_t LockCount = 0;

void SetMainWindowUpdates(bool Enabled) {
  if (TForm* form = MainForm()) form->setUpdatesEnabled(Enabled);
}

}  // namespace

int32_t PixelsPerInch() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 96;
  return static_cast<int32_t>(std::lround(screen->logicalDotsPerInch()));
}

THourglassGuard::THourglassGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }

THourglassGuard::~THourglassGuard() { QApplication::restoreOverrideCursor(); }

void LockMainWindowUpdate() {
  if (LockCount++ == 0) SetMainWindowUpdates(false);
}

void UnlockMainWindowUpdate() {
  // A surplus unlock must not take the count below 0, or the next lock would not find 0 and would
  // leave drawing on.
  if (LockCount <= 0) return;
  if (--LockCount == 0) SetMainWindowUpdates(true);
}

int32_t MainWindowUpdateLocks() { return LockCount; }

void ResetMainWindowUpdateLock() {
  LockCount = 0;
  SetMainWindowUpdates(true);
}
