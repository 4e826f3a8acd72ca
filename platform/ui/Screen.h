// Screen and application tools: pixels per inch, the hourglass cursor and
// the lock that keeps the main window from drawing during long work.
#pragma once

#include <cstdint>

// The primary screen's logical pixels per inch (96 offscreen).
int32_t PixelsPerInch();

// Shows the hourglass cursor while it lives; guards nest.
class THourglassGuard {
public:
  THourglassGuard();
  ~THourglassGuard();
  THourglassGuard(const THourglassGuard&) = delete;
  THourglassGuard& operator=(const THourglassGuard&) = delete;
};

// Nested suppression of the main window's drawing: the first lock turns
// updates off, the matching last unlock turns them on; an unlock without a
// lock does nothing.
void LockMainWindowUpdate();
void UnlockMainWindowUpdate();
// Holds one lock for the length of a scope.
struct TMainWindowUpdateLock {
  TMainWindowUpdateLock() { LockMainWindowUpdate(); }
  ~TMainWindowUpdateLock() { UnlockMainWindowUpdate(); }
  TMainWindowUpdateLock(const TMainWindowUpdateLock&) = delete;
  TMainWindowUpdateLock& operator=(const TMainWindowUpdateLock&) = delete;
};
// The nesting depth (0 when drawing is free).
int32_t MainWindowUpdateLocks();
// Clears the counter (between tests); turns updates back on.
void ResetMainWindowUpdateLock();
