#include "platform/os/Thread.h"

TThread::~TThread() {
  Terminate();
  WaitFor();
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
