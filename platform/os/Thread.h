// A thread object with a stop flag, as the engine's background threads
// (flush, unlock) use it: created without running, started, asked to stop,
// awaited.  The body polls Terminated() and returns when it is set.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/classlib/SysUtils.h"

class TThread : public TObject {
public:
  TThread() = default;
  // Asks the thread to stop and waits for it.  A derived class whose body
  // uses its own fields stops the thread in its own destructor (or its owner
  // does before freeing it), since those fields are gone by the time this
  // destructor runs.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs Execute on a new thread; a second call does nothing.
  void Start();
  // Sets the stop flag; the body sees it at its next poll, and a Pause in
  // progress ends at once.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  // Waits until the body has returned (at once when never started).
  void WaitFor();
  bool Finished() const { return FFinished.load(); }
  // The exception that ended the body, or null.  Valid after WaitFor.
  std::exception_ptr FatalException() const { return FFatalException; }

protected:
  virtual void Execute() = 0;
  // Waits MSec milliseconds, or until Terminate; a time source installed
  // for tests sleeps as it does everywhere else.  True when the thread is
  // to go on.
  bool Pause(uint32_t MSec);

private:
  void Run();

  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::exception_ptr FFatalException;
  std::mutex FPauseLock;
  std::condition_variable FPauseEnd;
};
