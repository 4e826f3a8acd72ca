/*
 * Exercises the serial port against a pseudo-terminal, whose master side plays the peer: what the
 * port writes is read there, and closing it stands for an unplugged adapter. The settings tests
 * need no device; they run the flag conversions on plain structures and convert back to compare.
 * Two tests replace process-wide hooks, the time source and the error counter reader, and put the
 * defaults back at their end so that later tests see the real ones.
 */
#include "platform/os/SerialPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/os/Clock.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/SerialPortTerminal.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

class SerialPortTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(FTerminal.Opened()); }
  std::string ReadMaster(size_t Count) { return FTerminal.ReadMaster(Count); }

  TPseudoTerminal FTerminal;
  // Members are initialized in the order they are declared, so FTerminal has to stay above the two
  // that ask it for values.
  const int FMaster = FTerminal.Master();
  const std::string FPath = FTerminal.Path();
};

TEST_F(SerialPortTest, OpensCharacterDevicesOnceAndMovesBytesBothWays) {
  TSerialPort port;
  ASSERT_TRUE(port.Open(FPath));
  // The lock belongs to the open descriptor, not the process, so even a second port in the same
  // process is refused.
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
  // Count is far beyond the 5 bytes waiting; Read cuts it to what is queued.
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
  // The writer needs a process of its own: the parent has to drain the master meanwhile, or the
  // write would stall until its time-out.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int32_t written = 0;
    const bool ok = port.Write(text, written);
    // Leaves without running destructors or the test framework's own exit work in the child; the
    // status carries the verdict to the parent.
    _exit(ok && written == int32_t(text.size()) ? 0 : 1);
  }
  // The child still holds the device through its inherited descriptor, and the lock stays with it.
  port.Close();
  // Reading comes before waitpid, since the child cannot finish while the queue is full.
  EXPECT_EQ(ReadMaster(text.size()).size(), text.size());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool SameTermios(const TSerialTermios& A, const TSerialTermios& B) {
  return A.InputFlags == B.InputFlags && A.OutputFlags == B.OutputFlags && A.ControlFlags == B.ControlFlags &&
         A.LocalFlags == B.LocalFlags && A.Line == B.Line && A.Controls == B.Controls &&
         A.InputSpeed == B.InputSpeed && A.OutputSpeed == B.OutputSpeed;
}

TEST(SerialLineSettings, BuildTheTerminalFlags) {
  struct Case {
    int32_t Bits;
    TSerialParity Parity;
    TSerialStopBits Stop;
    bool Accepted;
    uint32_t Size;
    uint32_t ParityFlags;
    bool StopBit;
  };
  // The accepted rows use each size once. In the refused rows the expected flags are placeholders,
  // because the loop only checks that nothing changed.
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
    TSerialTermios t;
    // Starts with every stop and parity bit set, so the first row, 8 data bits without parity and
    // one stop bit, passes only if the old bits are cleared. HUPCL stands for flags that must
    // survive.
    t.ControlFlags = CS8 | CSTOPB | PARENB | PARODD | HUPCL;
    const TSerialTermios before = t;
    TSerialLineSettings s;
    s.BaudRate = 19200;
    s.DataBits = c.Bits;
    s.Parity = c.Parity;
    s.StopBits = c.Stop;
    ASSERT_EQ(ApplySerialLineSettings(s, t), c.Accepted);
    if (!c.Accepted) {
      EXPECT_TRUE(SameTermios(t, before));
      continue;
    }
    EXPECT_EQ(t.ControlFlags & CSIZE, c.Size);
    EXPECT_EQ(t.ControlFlags & (PARENB | PARODD), c.ParityFlags);
    EXPECT_EQ((t.ControlFlags & CSTOPB) != 0, c.StopBit);
    EXPECT_NE(t.ControlFlags & HUPCL, 0u) << "other flags stay";
    EXPECT_EQ(t.ControlFlags & CBAUD, uint32_t(B19200));
    TSerialLineSettings back;
    ASSERT_TRUE(ReadSerialLineSettings(t, back));
    EXPECT_EQ(back.BaudRate, 19200);
    EXPECT_EQ(back.DataBits, c.Bits);
    EXPECT_EQ(back.Parity, c.Parity);
    EXPECT_EQ(back.StopBits, c.Stop);
  }
}

TEST(SerialLineSettings, HandshakeSwitchesReplaceOnlyWhenAsked) {
  TSerialTermios t;
  t.ControlFlags = CS8 | CRTSCTS;
  t.InputFlags = IXON | INPCK;
  TSerialLineSettings keep;
  // SetHandshake is false by default, so the false switches in keep must not turn off the flags
  // set above.
  ASSERT_TRUE(ApplySerialLineSettings(keep, t));
  EXPECT_NE(t.ControlFlags & CRTSCTS, 0u);
  EXPECT_EQ(t.InputFlags & (IXON | IXOFF | INPCK), uint32_t(IXON | INPCK));
  TSerialLineSettings set;
  set.SetHandshake = true;
  set.XonXoffInput = true;
  // Now the switches count: only XonXoffInput is true, so IXOFF comes on while CRTSCTS, IXON and
  // INPCK go off.
  ASSERT_TRUE(ApplySerialLineSettings(set, t));
  EXPECT_EQ(t.ControlFlags & CRTSCTS, 0u);
  EXPECT_EQ(t.InputFlags & (IXON | IXOFF | INPCK), uint32_t(IXOFF));
}

// A rate with a standard code keeps that code for the C library's readers;
// any other positive rate goes to the kernel as it is (the code's "other").
TEST(SerialLineSettings, AnyPositiveRateIsSet) {
  // Written as a number because the header that defines BOTHER cannot be included together with
  // <termios.h>.
  constexpr uint32_t OtherRate = 0010000;  // the kernel's BOTHER
  const struct {
    int32_t Baud;
    bool Accepted;
    uint32_t Code;
  } cases[] = {
      {9600, true, B9600},          {115200, true, B115200},      {14400, true, OtherRate},
      {28800, true, OtherRate},     {56000, true, OtherRate},     {128000, true, OtherRate},
      {256000, true, OtherRate},    {12345, true, OtherRate},     {0, false, 0},
      {-9600, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Baud);
    TSerialTermios t;
    // The shifted copy fills the input speed field, so the CIBAUD check below shows that an old
    // input rate is really cleared.
    t.ControlFlags = CS8 | B38400 | (B38400 << 16);
    t.InputSpeed = t.OutputSpeed = 38400;
    TSerialLineSettings s;
    s.BaudRate = c.Baud;
    ASSERT_EQ(ApplySerialLineSettings(s, t), c.Accepted);
    if (!c.Accepted) {
      EXPECT_EQ(t.OutputSpeed, 38400u);
      continue;
    }
    EXPECT_EQ(t.ControlFlags & CBAUD, c.Code);
    EXPECT_EQ(t.ControlFlags & CIBAUD, 0u) << "the input runs at the output's rate";
    EXPECT_EQ(t.OutputSpeed, uint32_t(c.Baud));
    EXPECT_EQ(t.InputSpeed, uint32_t(c.Baud));
    TSerialLineSettings back;
    ASSERT_TRUE(ReadSerialLineSettings(t, back));
    EXPECT_EQ(back.BaudRate, c.Baud);
  }
  // All zero: neither a speed nor a code with a rate, which reads as a line that is hung up.
  TSerialTermios hungUp;
  TSerialLineSettings none;
  EXPECT_FALSE(ReadSerialLineSettings(hungUp, none));
}

TEST_F(SerialPortTest, RatesWithoutAStandardCodeReachTheDevice) {
  TSerialPort port;
  ASSERT_TRUE(port.Open(FPath));
  // 9600 comes last because the check after the loop reads the device's final rate through the C
  // library.
  for (const int32_t rate : {14400, 28800, 56000, 128000, 256000, 9600}) {
    SCOPED_TRACE(rate);
    TSerialLineSettings s;
    ASSERT_TRUE(port.GetSettings(s));
    s.BaudRate = rate;
    ASSERT_TRUE(port.SetSettings(s));
    TSerialTermios device;
    // Read through the terminal's own descriptor, so the rate is seen on the device and not just
    // in the port.
    ASSERT_TRUE(ReadSerialTermios(FTerminal.Slave(), device));
    EXPECT_EQ(device.OutputSpeed, uint32_t(rate));
    TSerialLineSettings back;
    ASSERT_TRUE(port.GetSettings(back));
    EXPECT_EQ(back.BaudRate, rate);
  }
  termios t{};
  ASSERT_EQ(tcgetattr(FTerminal.Slave(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600)) << "a standard rate by its code";
}

// A device that does not open says why in the system's last error.
TEST_F(SerialPortTest, AFailedOpenKeepsItsReason) {
  TSerialPort port;
  ASSERT_TRUE(port.Open(FPath));
  TTempDir dir;
  {
    // This plain file serves two cases: by itself it is no character device, and as the parent in
    // "plain/ttyS0" it gives ENOTDIR.
    const int fd = ::open((dir / "plain").c_str(), O_CREAT | O_WRONLY, 0644);
    ::close(fd);
  }
  const struct {
    std::string Device;
    int32_t Reason;
  } cases[] = {
      {dir / "missing", ERROR_FILE_NOT_FOUND},
      {dir / "plain/ttyS0", ERROR_PATH_NOT_FOUND},
      {FPath, ERROR_SHARING_VIOLATION},
      {dir / "plain", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Device);
    // Cleared each time, so the code from the previous case cannot pass for this one's.
    SysSetLastError(ERROR_SUCCESS);
    TSerialPort second;
    EXPECT_FALSE(second.Open(c.Device));
    EXPECT_EQ(SysGetLastError(), c.Reason);
  }
}

// A device that takes nothing (its flow control holds the line, nobody
// reads) ends a write after the write time-out, counted on the clock of
// the platform layer.
TEST_F(SerialPortTest, AWriteGivesUpAfterTheWriteTimeout) {
  TManualTimeSource clock;
  SetTimeSource(&clock);
  TSerialPort port;
  ASSERT_TRUE(port.Open(FPath));
  EXPECT_EQ(port.WriteTimeout(), SerialDefaultWriteTimeout);
  // Has to follow the open, which sets the default again.
  port.SetWriteTimeout(300);
  // More than the terminal holds while the other side reads nothing.
  const std::string text(4 * 1024 * 1024, 'x');
  int32_t written = 0;
  EXPECT_FALSE(port.Write(text, written));
  // The queue takes some bytes before the stall, so the count lies between nothing and the full
  // 4194304.
  EXPECT_GT(written, 0);
  EXPECT_LT(written, int32_t(text.size()));
  EXPECT_GE(clock.Slept(), 300);
  // A time-out alone does not mark the device as lost.
  EXPECT_FALSE(port.Lost());
  port.SetWriteTimeout(0);
  EXPECT_EQ(port.WriteTimeout(), SerialDefaultWriteTimeout);
  port.Close();
  SetTimeSource(nullptr);
}

// The adapter unplugged: the terminal hangs up when its other side closes.
TEST_F(SerialPortTest, AHungUpDeviceIsReportedLost) {
  TSerialPort port;
  ASSERT_TRUE(port.Open(FPath));
  EXPECT_FALSE(port.Lost());
  EXPECT_EQ(port.TakeErrors(), 0u);
  FTerminal.CloseMaster();
  EXPECT_TRUE(port.Lost());
  EXPECT_EQ(port.TakeErrors(), SerialErrorDeviceLost);
  // Starts at -1 to show that a failing Write still sets the count to 0.
  int32_t written = -1;
  EXPECT_FALSE(port.Write("ABC", written));
  EXPECT_EQ(written, 0);
  std::string bytes;
  EXPECT_FALSE(port.Read(10, bytes));
  EXPECT_EQ(port.TakeErrors(), SerialErrorDeviceLost) << "it stays lost";
}

bool InjectedCounts(int, TSerialErrorCounts& Counts) {
  // Kept for the life of the process, so only the very first call gives the zero base.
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
  // Installed before the open, so that the base reading comes from it too.
  SetSerialErrorCountReader(InjectedCounts);
  TSerialPort port;
  ASSERT_TRUE(port.Open(FPath));
  // Frame went from 0 to 1 and Break from 0 to 2, giving 8 + 16 = 24: the mask tells that a
  // counter moved, not by how much. The second call meets the same counts and gives 0.
  EXPECT_EQ(port.TakeErrors(), SerialErrorFrame | SerialErrorBreak);
  EXPECT_EQ(port.TakeErrors(), 0u);
  SetSerialErrorCountReader(nullptr);
}

}  // namespace
