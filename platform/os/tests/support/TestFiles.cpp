/*
 * Gives tests scratch folders, temporary process settings and forked children that talk over two
 * pipes. The folder, directory and size-limit objects make their change in the constructor and
 * undo it in the destructor. A child is forked under the exclusive side of a gate whose shared
 * side is held by awake threads; after that parent and child use the same Send and Receive on
 * their own pipe ends.
 */
#include "platform/os/tests/support/TestFiles.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <shared_mutex>
#include <sstream>
#include <stdexcept>

#include "platform/os/FileTemps.h"

TTempDir::TTempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kdbos-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
  FPath = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  // A test may have taken rights from the folder; without write and search rights its entries
  // could not be removed.
  std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(FPath, ignored);
}

TCurrentDirectory::TCurrentDirectory(const std::string& Dir) {
  char old[PATH_MAX];
  if (getcwd(old, sizeof old) == nullptr || chdir(Dir.c_str()) != 0)
    throw std::runtime_error("cannot change the current directory");
  FOld = old;
}

TCurrentDirectory::~TCurrentDirectory() {
  // A destructor cannot throw here, and going on would resolve later relative paths in the wrong
  // folder.
  if (chdir(FOld.c_str()) != 0) std::abort();
}

namespace {

// Never destroyed: threads may still leave it while the program ends.
std::shared_mutex& ForkGate() {
  static auto* gate = new std::shared_mutex;
  return *gate;
}

struct TForkGateHold {
  bool Held = false;
  ~TForkGateHold() {
    if (Held) ForkGate().unlock_shared();
  }
};

// Its destructor runs at the thread's end and releases a hold the thread still has, so a finished
// thread cannot block a fork.
thread_local TForkGateHold ThreadHold;

}  // namespace

void ForkGateAsleep() {
  if (!ThreadHold.Held) return;
  ThreadHold.Held = false;
  ForkGate().unlock_shared();
}

void ForkGateAwake() {
  if (ThreadHold.Held) return;
  ForkGate().lock_shared();
  ThreadHold.Held = true;
}

TChildProcess::TChildProcess(const std::function<int(TChildProcess&)>& Body) {
  int toChild[2], toParent[2];
  if (pipe(toChild) != 0 || pipe(toParent) != 0) throw std::runtime_error("pipe failed");
  // Waits until no thread holds the gate, so the calling thread must not be awake at the gate
  // itself.
  ForkGate().lock();
  FPid = fork();
  if (FPid == 0) {
    // The lock names the parent's thread as its writer, which the child's
    // thread is not, so the child starts with a gate of its own.
    new (&ForkGate()) std::shared_mutex;
  } else {
    ForkGate().unlock();
  }
  if (FPid < 0) throw std::runtime_error("fork failed");
  if (FPid == 0) {
    // Each side closes the ends it does not use: a child that kept this write end would never see
    // the end of its own input.
    close(toChild[1]);
    close(toParent[0]);
    FReadFd = toChild[0];
    FWriteFd = toParent[1];
    int code = 99;
    try {
      code = Body(*this);
    } catch (...) {
    }
    // Skips the exit handlers, static destructors and buffered output copied from the parent; code
    // is still 99 when Body threw.
    _exit(code);
  }
  close(toChild[0]);
  close(toParent[1]);
  FReadFd = toParent[0];
  FWriteFd = toChild[1];
}

TChildProcess::~TChildProcess() {
  if (FPid > 0) {
    Kill();
    Wait();
  }
  if (FReadFd >= 0) close(FReadFd);
  if (FWriteFd >= 0) close(FWriteFd);
}

void TChildProcess::Send(const std::string& Line) {
  std::string data = Line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(FWriteFd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

std::string TChildProcess::Receive() {
  for (;;) {
    // One read may bring several lines or part of one: from "a\nb" this returns "a" and keeps "b"
    // for the next call. An unfinished last line is not returned.
    size_t end = FPending.find('\n');
    if (end != std::string::npos) {
      std::string line = FPending.substr(0, end);
      FPending.erase(0, end + 1);
      return line;
    }
    char buffer[256];
    ssize_t n = read(FReadFd, buffer, sizeof(buffer));
    if (n <= 0) return "";
    FPending.append(buffer, size_t(n));
  }
}

int TChildProcess::Wait() {
  if (FPid <= 0) return -1;
  int status = 0;
  waitpid(FPid, &status, 0);
  FPid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TChildProcess::Kill() {
  // FPid is 0 in the child and -1 after Wait; kill would take 0 as the whole process group and -1
  // as every process it may signal.
  if (FPid > 0) kill(FPid, SIGKILL);
}

std::vector<std::string> FolderEntries(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string FileContents(const std::string& Name) {
  std::ifstream file(Name, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string LeaveTempFileOfKilledSave(const std::string& Name, const std::string& Bytes) {
  TChildProcess child([&](TChildProcess& Self) {
    const std::string temp = SysNewTempFileName(Name);
    // The unnamed stream is closed at the end of this statement, so the bytes have left its buffer
    // before the kill.
    std::ofstream(temp, std::ios::binary) << Bytes;
    Self.Send(temp);
    raise(SIGKILL);
    return 0;
  });
  const std::string temp = child.Receive();
  child.Wait();
  return temp;
}

TFileSizeLimit::TFileSizeLimit(rlim_t Bytes) {
  FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &FOld);
  rlimit Limit = FOld;
  // Only the soft limit changes; a lowered hard limit could not be raised again without
  // privileges.
  Limit.rlim_cur = Bytes;
  setrlimit(RLIMIT_FSIZE, &Limit);
}

TFileSizeLimit::~TFileSizeLimit() {
  // The limit goes back before the handler, so the old handler never meets the small limit.
  setrlimit(RLIMIT_FSIZE, &FOld);
  std::signal(SIGXFSZ, FOldHandler);
}
