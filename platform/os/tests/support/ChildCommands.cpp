/*
 * Serves a parent's commands; a blank line ends the loop too, as Receive gives one once the parent
 * has gone.
 */
#include "platform/os/tests/support/ChildCommands.h"

int ServeCommands(TChildProcess& Self, const std::string& Ready, const TChildCommand& Answer) {
  Self.Send(Ready);
  for (;;) {
    std::istringstream line(Self.Receive());
    std::string command;
    if (!(line >> command) || command == "exit") return 0;
    Self.Send(Answer(command, line));
  }
}
