/*
 * Checks the CGI writers, the directory routines and the first-argument lookup against real system
 * calls and hand-written byte code. The fixture installs the standard-output writer before each
 * test and removes it afterwards, so a test may install another output without affecting the next.
 * Failures are produced by RefusingOutput, which is steered by two globals that have to be set
 * before each write.
 */
#include "language/routines/KdbRunTimeServices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "language/solver/tests/support/CoreSolverFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// What the process writes to standard output while Body runs.
template <class TBody>
std::string CaptureStdOut(TBody&& Body) {
  // Text still buffered by stdio has to leave before the descriptor is exchanged, or it could end
  // up in the pipe and count as output of Body.
  fflush(stdout);
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  const int saved = dup(STDOUT_FILENO);
  dup2(pipeEnds[1], STDOUT_FILENO);
  // Standard output is now the pipe's write end. Restoring it after Body closes that end, so the
  // read loop below meets the end of the data instead of waiting. Nothing is read before Body
  // returns, so its output has to fit the pipe's buffer.
  close(pipeEnds[1]);
  Body();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(pipeEnds[0]);
  return text;
}

class RunTimeServicesTest : public ::testing::Test {
protected:
  void SetUp() override { InstallCgiOutput(); }
  void TearDown() override { ResetCgiOutput(); }
};

TEST_F(RunTimeServicesTest, CgiOutputGoesToStandardOutput) {
  EXPECT_EQ(CaptureStdOut([] { CgiWriteLn(""); }), "\r\n");
  EXPECT_EQ(CaptureStdOut([] { CgiWriteHtm("\xE9"); }), "&eacute;");
  EXPECT_EQ(CaptureStdOut([] { CgiWriteHtm("a"); }), "a");
  EXPECT_EQ(CaptureStdOut([] { CgiWrite("<b>"); }), "<b>");
  EXPECT_EQ(CaptureStdOut([] { CgiWrite(std::string(300, 'x')); }), std::string(255, 'x'));
}

// An output that refuses the texts holding Refused with the last error
// RefusedWith and takes every other.
std::string_view Refused;
int32_t RefusedWith = 0;
bool RefusingOutput(const char* Text) {
  // The search short-circuits: FailWith runs only for a text that holds Refused, so an accepted
  // text leaves the last error alone.
  return std::string_view(Text).find(Refused) == std::string_view::npos || FailWith(RefusedWith);
}

TEST_F(RunTimeServicesTest, CgiWritersAnswerWithTheOutputsFailure) {
  struct Case {
    int32_t (*Write)(std::string_view);
    std::string_view Text;
    std::string_view Refused;
    int32_t Error;
    int32_t Status;
  };
  const Case cases[] = {
      {CgiWrite, "<b>", "x", ERROR_ACCESS_DENIED, 0},
      {CgiWrite, "<b>", "<", ERROR_ACCESS_DENIED, 1},
      {CgiWrite, "<b>", "<", ERROR_DISK_FULL, 2},
      {CgiWriteLn, "a", "\r", ERROR_ACCESS_DENIED, 1},  // the line end alone
      {CgiWriteHtm, "ab", "b", ERROR_INVALID_HANDLE, 2},  // the last character alone
  };
  SetCgiOutput(RefusingOutput);
  for (const Case& c : cases) {
    Refused = c.Refused;
    RefusedWith = c.Error;
    EXPECT_EQ(c.Write(c.Text), c.Status) << c.Text << " refusing " << c.Refused;
  }
  // Without an output the texts go nowhere, which is no failure.
  ResetCgiOutput();
  EXPECT_EQ(CgiWrite("<b>"), 0);
}

TEST_F(RunTimeServicesTest, DirectoryResults) {
  TTempDir dir;
  const std::u16string sub = AnsiToWide(dir / "sub");
  EXPECT_EQ(MakeDir(sub), 0);
  EXPECT_EQ(MakeDir(sub), 1);
  EXPECT_EQ(MakeDir(AnsiToWide(dir / "missing/sub")), 2);
  // The inner directory makes sub non-empty, which the next line needs to get result 1; hence the
  // assertion that stops the test.
  ASSERT_EQ(MakeDir(AnsiToWide(dir / "sub/inner")), 0);
  EXPECT_EQ(RemoveDir(sub), 1);
  EXPECT_EQ(RemoveDir(AnsiToWide(dir / "nothing")), 2);
  EXPECT_EQ(ChangeDir(AnsiToWide(dir / "nothing")), 1);
  char* before = getcwd(nullptr, 0);
  EXPECT_EQ(ChangeDir(sub), 0);
  char* now = getcwd(nullptr, 0);
  EXPECT_EQ(std::string(now).substr(std::string(now).size() - 4), "/sub");
  // The working directory belongs to the whole process, so it is put back before sub is removed
  // and before other tests run.
  ASSERT_EQ(chdir(before), 0);
  free(now);
  free(before);
  EXPECT_EQ(RemoveDir(AnsiToWide(dir / "sub/inner")), 0);
  EXPECT_EQ(RemoveDir(sub), 0);
}

TEST_F(RunTimeServicesTest, TableOfFirstArgument) {
  struct Case {
    TKdbCode Code;
    int16_t Table;
    int32_t Kind;
  };
  const Case cases[] = {
      {TKdbCode(), 0, 0},
      {TCodeWriter().Op(ocTableNo).Op(7), 7, 4},
      {TCodeWriter().Field(9, 2), 9, 1},
      {TCodeWriter().Int(3), 0, 0},
      {TCodeWriter().Op(ocTableNo), 0, 0},
  };
  for (const Case& c : cases) {
    // The start value -1 is no Kind the routine gives, so the check also proves that Kind is set
    // when no table is found.
    int32_t kind = -1;
    EXPECT_EQ(TableOfFirstArgument(nullptr, c.Code, kind), c.Table);
    EXPECT_EQ(kind, c.Kind);
  }
}

}  // namespace
