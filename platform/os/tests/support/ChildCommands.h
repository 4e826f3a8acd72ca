// The command loop of a child process in the tests between processes: the
// child reports that it is ready, then answers the parent's lines one by
// one.
#pragma once

#include <functional>
#include <sstream>
#include <string>

#include "platform/os/tests/support/TestFiles.h"

// Answers one command (its first word, the rest in Line); the answer may
// hold several lines.
using TChildCommand = std::function<std::string(const std::string& Command, std::istringstream& Line)>;

// Sends Ready, then one answer per line until "exit" or the parent's end;
// the child's exit code 0.
int ServeCommands(TChildProcess& Self, const std::string& Ready, const TChildCommand& Answer);
