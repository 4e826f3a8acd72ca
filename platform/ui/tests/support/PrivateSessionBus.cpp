/*
 * The constructor forks a daemon, reads its address through a pipe and puts it in the environment;
 * the destructor undoes this. The variable belongs to the whole process, so nested objects must
 * end in reverse order.
 */
#include "platform/ui/tests/support/PrivateSessionBus.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

TPrivateSessionBus::TPrivateSessionBus() {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  FPid = fork();
  if (FPid == 0) {
    dup2(out[1], 1);
    // Its complaints about limits it may not raise are noise here.
    freopen("/dev/null", "w", stderr);
    close(out[0]);
    close(out[1]);
    // With --nofork the daemon keeps the forked process id, the one the destructor signals.
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Without this close the read below would never see the end of the pipe if the daemon fails.
  close(out[1]);
  // The daemon prints its address once it listens.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  if (line.empty()) throw std::runtime_error("dbus-daemon did not start");
  FAddress = line;
  if (const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    FSaved = saved;
    FHadSaved = true;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", FAddress.c_str(), 1);
}

TPrivateSessionBus::~TPrivateSessionBus() {
  if (FHadSaved)
    setenv("DBUS_SESSION_BUS_ADDRESS", FSaved.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
}
