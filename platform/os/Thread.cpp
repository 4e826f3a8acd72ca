#include "platform/os/Thread.h"

#include <chrono>

#include "platform/os/Clock.h"

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Terminate() {
  {
    std::lock_guard<std::mutex> guard(FPauseLock);
    FTerminated.store(true);
  }
  FPauseEnd.notify_all();
}

bool TThread::Pause(uint32_t MSec) {
  if (!SystemTimeSourceInForce()) {
    TimeSource().Sleep(MSec);
    return !Terminated();
  }
  std::unique_lock<std::mutex> lock(FPauseLock);
  FPauseEnd.wait_for(lock, std::chrono::milliseconds(MSec), [this] { return FTerminated.load(); });
  return !FTerminated.load();
}

void TThread::Start() {
  if (FThread.joinable() || FFinished.load()) return;
  FThread = std::thread(&TThread::Run, this);
}

void TThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TThread::Run() {
  // No exception may leave a thread: it is kept for the owner instead.
  try {
    Execute();
  } catch (...) {  // a thread's outermost frame: the failure is kept for its owner
    FFatalException = std::current_exception();
  }
  FFinished.store(true);
}
