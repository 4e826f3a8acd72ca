/*
 * Opens a pseudo-terminal pair and closes what is still held of it, with -1 marking a descriptor
 * that is not held.
 */
#include "platform/os/tests/support/SerialPortTerminal.h"

#include <pty.h>
#include <unistd.h>

TPseudoTerminal::TPseudoTerminal() {
  char name[256] = {};
  if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) {
    FMaster = FSlave = -1;
    return;
  }
  FPath = name;
}

TPseudoTerminal::~TPseudoTerminal() {
  if (FSlave >= 0) close(FSlave);
  if (FMaster >= 0) close(FMaster);
}

std::string TPseudoTerminal::ReadMaster(size_t Count) const {
  std::string bytes(Count, '\0');
  size_t got = 0;
  while (got < Count) {
    const ssize_t n = read(FMaster, bytes.data() + got, Count - got);
    // One read may give fewer bytes than asked, so the loop goes on until the end or an error.
    if (n <= 0) break;
    got += size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

void TPseudoTerminal::CloseMaster() {
  if (FMaster >= 0) close(FMaster);
  // Keeps the destructor from closing a number that may by then belong to another file.
  FMaster = -1;
}
