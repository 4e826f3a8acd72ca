#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// A thread that runs on while the program ends (exit() with a session
// open) still reads the system clock.
TEST(ClockTest, TheSystemClockOutlivesTheProgramsStaticObjects) {
  const std::string command = std::string(KDB_HELPER_DIR) + "/clock_exit_helper 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pclose(pipe);
  EXPECT_EQ(output, "tick read\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
