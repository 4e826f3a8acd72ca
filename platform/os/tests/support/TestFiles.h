// Test aids of the operating-system layer: a scratch folder, the current
// directory and a forked child process met through pipes.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The open-mode byte of a reader that shares the file with everyone: read
// access, deny none.
inline constexpr uint8_t kReadDenyNone = 0x40;

// A fresh folder under the temporary directory, removed with its contents.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  const std::string& Path() const { return FPath; }
  // Path + "/" + Name.
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

private:
  std::string FPath;
};

// The names in Folder, sorted, without "." and "..": what a write left
// behind.
std::vector<std::string> FolderEntries(const std::string& Folder);
// The whole content of a file; empty when it cannot be read.
std::string FileContents(const std::string& Name);
// What a save of Name killed between writing and renaming leaves: a child
// process writes Bytes to the save's temporary file beside Name and is
// killed.  The temporary file's full name.
std::string LeaveTempFileOfKilledSave(const std::string& Name, const std::string& Bytes);

// Holds the files this process writes to Bytes while it lives: a write
// beyond that fails (EFBIG, as on a full disk) instead of ending the
// process.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t Bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};

// Makes Dir the current directory for the life of the object.
class TCurrentDirectory {
public:
  explicit TCurrentDirectory(const std::string& Dir);
  ~TCurrentDirectory();
  TCurrentDirectory(const TCurrentDirectory&) = delete;
  TCurrentDirectory& operator=(const TCurrentDirectory&) = delete;

private:
  std::string FOld;
};

// Background threads of a test process that allocate between their sleeps
// (a session's unlock thread) call these around each sleep, so that
// TChildProcess forks only while they sleep: a thread caught inside the
// allocator at the fork would leave the allocator's lock held for ever in
// the child.  A thread counts as awake from its first ForkGateAwake until
// its next ForkGateAsleep or its end.
void ForkGateAsleep();
void ForkGateAwake();

// A child process that runs Body and exits with its result.  Parent and
// child exchange lines: what one side sends, the other receives, so the
// two meet at each step without sleeping.  The child must only use files it
// opens itself: descriptors inherited from the parent share its locks.
class TChildProcess {
public:
  explicit TChildProcess(const std::function<int(TChildProcess&)>& Body);
  // Waits for the child (killing it when it still runs).
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  void Send(const std::string& Line);
  // The next line from the other side; empty when it has gone.
  std::string Receive();
  // Waits for the child to end; its exit code, or -1 when it was killed.
  int Wait();
  // Ends the child at once, as a crash would.
  void Kill();

private:
  pid_t FPid = -1;
  int FReadFd = -1;
  int FWriteFd = -1;
  std::string FPending;
};
