// A pseudo-terminal pair for the tests of serial channels: the test holds
// the master and the slave descriptor, the code under test opens the
// slave's path like a serial device.
#pragma once

#include <string>

class TPseudoTerminal {
public:
  // Opens the pair; Opened() tells whether it worked.
  TPseudoTerminal();
  ~TPseudoTerminal();
  TPseudoTerminal(const TPseudoTerminal&) = delete;
  TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

  bool Opened() const { return FMaster >= 0; }
  int Master() const { return FMaster; }
  int Slave() const { return FSlave; }
  const std::string& Path() const { return FPath; }
  // Reads Count bytes from the master, fewer only when it ends or fails.
  std::string ReadMaster(size_t Count) const;
  // Closes the master: the slave hangs up, as a serial device whose
  // adapter was unplugged.
  void CloseMaster();

private:
  int FMaster = -1;
  int FSlave = -1;
  std::string FPath;
};
