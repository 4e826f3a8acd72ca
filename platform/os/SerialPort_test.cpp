#include "platform/os/SerialPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/os/tests/support/SerialPortTerminal.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

class SerialPortTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(FTerminal.Opened()); }
  std::string ReadMaster(size_t Count) { return FTerminal.ReadMaster(Count); }

  TPseudoTerminal FTerminal;
  const int FMaster = FTerminal.Master();
  const std::string FPath = FTerminal.Path();
};

TEST_F(SerialPortTest, OpensCharacterDevicesOnceAndMovesBytesBothWays) {
  TSerialPort port;
  ASSERT_TRUE(port.Open(FPath));
  TSerialPort second;
  EXPECT_FALSE(second.Open(FPath)) << "held exclusively";
  TTempDir dir;
  {
    const int fd = ::open((dir / "plain").c_str(), O_CREAT | O_WRONLY, 0644);
    ::close(fd);
  }
  EXPECT_FALSE(second.Open(dir / "plain"));
  EXPECT_FALSE(second.Open(dir / "missing"));

  int32_t written = 0;
  EXPECT_TRUE(port.Write("ABC", written));
  EXPECT_EQ(written, 3);
  EXPECT_EQ(ReadMaster(3), "ABC");

  ASSERT_EQ(::write(FMaster, "hello", 5), 5);
  // A pseudo-terminal hands the bytes over at once but not synchronously.
  for (int i = 0; i < 1000 && port.InputCount() < 5; ++i) usleep(1000);
  EXPECT_EQ(port.InputCount(), 5);
  std::string bytes;
  EXPECT_TRUE(port.Read(1000000, bytes));
  EXPECT_EQ(bytes, "hello");
  EXPECT_EQ(port.InputCount(), 0);
  EXPECT_TRUE(port.Read(10, bytes)) << "nothing waiting is no failure";
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(port.TakeErrors(), 0u) << "a pseudo-terminal has no counters";

  port.Close();
  EXPECT_TRUE(second.Open(FPath)) << "the lock goes with the close";
}

TEST_F(SerialPortTest, LongWritesWaitForTheReader) {
  TSerialPort port;
  ASSERT_TRUE(port.Open(FPath));
  // More than a pseudo-terminal's queue holds: the write must wait.
  const std::string text(200000, 'x');
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int32_t written = 0;
    const bool ok = port.Write(text, written);
    _exit(ok && written == int32_t(text.size()) ? 0 : 1);
  }
  port.Close();
  EXPECT_EQ(ReadMaster(text.size()).size(), text.size());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SerialLineSettings, BuildTheTerminalFlags) {
  struct Case {
    int32_t Bits;
    TSerialParity Parity;
    TSerialStopBits Stop;
    bool Accepted;
    tcflag_t Size;
    tcflag_t ParityFlags;
    bool StopBit;
  };
  const Case cases[] = {
      {8, TSerialParity::None, TSerialStopBits::One, true, CS8, 0, false},
      {7, TSerialParity::Even, TSerialStopBits::Two, true, CS7, PARENB, true},
      {6, TSerialParity::Odd, TSerialStopBits::One, true, CS6, PARENB | PARODD, false},
      {5, TSerialParity::None, TSerialStopBits::OneAndHalf, true, CS5, 0, true},
      {5, TSerialParity::Even, TSerialStopBits::Two, false, 0, 0, false},
      {8, TSerialParity::None, TSerialStopBits::OneAndHalf, false, 0, 0, false},
      {4, TSerialParity::None, TSerialStopBits::One, false, 0, 0, false},
      {10, TSerialParity::None, TSerialStopBits::One, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.Bits << " stop " << int(c.Stop));
    termios t{};
    t.c_cflag = CS8 | CSTOPB | PARENB | PARODD | HUPCL;
    const termios before = t;
    TSerialLineSettings s;
    s.BaudRate = 19200;
    s.DataBits = c.Bits;
    s.Parity = c.Parity;
    s.StopBits = c.Stop;
    ASSERT_EQ(ApplySerialLineSettings(s, t), c.Accepted);
    if (!c.Accepted) {
      EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
      continue;
    }
    EXPECT_EQ(t.c_cflag & CSIZE, c.Size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.ParityFlags);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.StopBit);
    EXPECT_NE(t.c_cflag & HUPCL, 0u) << "other flags stay";
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    TSerialLineSettings back;
    ASSERT_TRUE(ReadSerialLineSettings(t, back));
    EXPECT_EQ(back.DataBits, c.Bits);
    EXPECT_EQ(back.Parity, c.Parity);
    EXPECT_EQ(back.StopBits, c.Stop);
  }
  TSerialLineSettings odd;
  odd.BaudRate = 12345;
  termios t{};
  EXPECT_FALSE(ApplySerialLineSettings(odd, t));
}

TEST(SerialLineSettings, HandshakeSwitchesReplaceOnlyWhenAsked) {
  termios t{};
  t.c_cflag = CS8 | CRTSCTS;
  t.c_iflag = IXON | INPCK;
  TSerialLineSettings keep;
  ASSERT_TRUE(ApplySerialLineSettings(keep, t));
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK), tcflag_t(IXON | INPCK));
  TSerialLineSettings set;
  set.SetHandshake = true;
  set.XonXoffInput = true;
  ASSERT_TRUE(ApplySerialLineSettings(set, t));
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK), tcflag_t(IXOFF));
}

bool InjectedCounts(int, TSerialErrorCounts& Counts) {
  static uint32_t calls = 0;
  // The open's reading is the base; later ones add a frame and a break error.
  Counts = {};
  if (calls++ > 0) {
    Counts.Frame = 1;
    Counts.Break = 2;
  }
  return true;
}

TEST_F(SerialPortTest, ErrorsAreWhatTheCountersGained) {
  SetSerialErrorCountReader(InjectedCounts);
  TSerialPort port;
  ASSERT_TRUE(port.Open(FPath));
  EXPECT_EQ(port.TakeErrors(), SerialErrorFrame | SerialErrorBreak);
  EXPECT_EQ(port.TakeErrors(), 0u);
  SetSerialErrorCountReader(nullptr);
}

}  // namespace
