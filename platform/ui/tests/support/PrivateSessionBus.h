// A session bus of a test's own: a dbus-daemon started for the fixture,
// named in DBUS_SESSION_BUS_ADDRESS while it lives, ended with the object.
// The user's session bus is never touched.
#pragma once

#include <sys/types.h>

#include <string>

class TPrivateSessionBus {
public:
  TPrivateSessionBus();
  ~TPrivateSessionBus();
  TPrivateSessionBus(const TPrivateSessionBus&) = delete;
  TPrivateSessionBus& operator=(const TPrivateSessionBus&) = delete;
  const std::string& Address() const { return FAddress; }

private:
  pid_t FPid = -1;
  std::string FAddress;
  std::string FSaved;
  bool FHadSaved = false;
};
