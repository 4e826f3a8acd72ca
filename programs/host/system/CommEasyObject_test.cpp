/*
 * Runs the serial channel members against a pseudo-terminal: the test keeps the master side and
 * the members open the slave by its path, so bytes written at one end arrive at the other and the
 * line settings can be read back from the slave. Members are called directly through CallComm or
 * from program text through RunText; the status comes back from the call and the value is fetched
 * afterwards with IntResult or TextResult. Line errors come from a replaced counter reader and
 * write time-outs are measured on the fixture's clock, so neither needs real hardware or real
 * waiting.
 */
#include "programs/host/system/CommEasyObject.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/host/system/SystemMembers.h"
#include "programs/host/system/tests/support/SystemFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/SerialPort.h"
#include "platform/os/tests/support/SerialPortTerminal.h"

namespace {

using namespace std::string_literals;

// The test holds the master of a pseudo-terminal; programs open its slave.
class CommTest : public SystemModuleTest {
protected:
  // A fatal assertion in the base only leaves the base's own SetUp, so the check keeps this one
  // from going on with a half-built fixture. The terminal was already opened when the fixture was
  // constructed; here only its success is asserted.
  void SetUp() override {
    SystemModuleTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FTerminal.Opened());
  }
  // The counter reader is set through a free function and would outlive the fixture. Dropping it
  // here also covers a test that ended early at a failed ASSERT.
  void TearDown() override {
    SetSerialErrorCountReader(nullptr);
    SystemModuleTest::TearDown();
  }
  // Checks only the status, which is 0 even for a device that did not open. The caller must assert
  // that the returned channel is at least 0.
  int64_t Open() {
    EXPECT_EQ(CallComm(cmCommOpen, {Utf8ToWide(FPath), int64_t(0), int64_t(0)}), 0);
    return IntResult();
  }
  // Expects status 0 and returns the value. Calls whose status may be an error mask, such as
  // CommState after a line error, go through CallComm instead.
  int64_t IntCall(int32_t Member, const std::vector<TMemberArg>& Args) {
    EXPECT_EQ(CallComm(Member, Args), 0);
    return IntResult();
  }
  // Waits until the channel has Count bytes to read.
  void WaitForInput(int64_t Channel, int64_t Count) {
    // Bytes written to the master reach the slave's queue with a delay, so the count is polled for
    // up to about one second (2000 times 0.5 ms). Running out of tries reports nothing here; the
    // caller's next check shows it.
    for (int i = 0; i < 2000 && IntCall(cmCommIn, {Channel}) < Count; ++i) usleep(500);
  }
  std::string ReadMaster(size_t Count) { return FTerminal.ReadMaster(Count); }

  // Must stay the first of these members: they are initialised in the order of declaration, and
  // the three below read from it.
  TPseudoTerminal FTerminal;
  const int FMaster = FTerminal.Master();
  const int FSlave = FTerminal.Slave();
  const std::string FPath = FTerminal.Path();
};

TEST_F(CommTest, ChannelsOpenOnlyFreeCharacterDevices) {
  // Stays open during the next calls, so that the second open of the same path meets a device in
  // use.
  const int64_t channel = Open();
  ASSERT_GE(channel, 0);
  EXPECT_EQ(IntCall(cmCommOpen, {Utf8ToWide(FPath)}), -1) << "held by the first";
  EXPECT_EQ(IntCall(cmCommOpen, {Utf8ToWide(FDir / "fehlt")}), -1);
  const std::string plain = FDir / "datei.txt";
  // Only the file itself is needed, so its descriptor is closed at once. It exists and can be
  // opened, but is no character device.
  close(open(plain.c_str(), O_CREAT | O_WRONLY, 0644));
  EXPECT_EQ(IntCall(cmCommOpen, {Utf8ToWide(plain)}), -1);
  EXPECT_EQ(IntCall(cmCommClose, {channel}), 0);
  EXPECT_EQ(IntCall(cmCommIn, {channel}), -1);
  EXPECT_EQ(IntCall(cmCommClose, {channel}), -1);
  // From a program.
  const std::string opened = RunText("CommOpen('" + FPath + "')");
  ASSERT_EQ(opened.substr(0, 2), "I ") << opened;
  // RunText answers a type letter, a blank and the value; cutting two characters off "I 7" leaves
  // the channel 7. The channel opened by one program run is closed by another.
  EXPECT_EQ(RunText("CommClose(" + opened.substr(2) + ")"), "I 0");
}

TEST_F(CommTest, BytesTravelBothWays) {
  const int64_t channel = Open();
  ASSERT_GE(channel, 0);
  EXPECT_EQ(RunText("CommWrite(" + std::to_string(channel) + ", 'ABC')"), "I 3");
  EXPECT_EQ(ReadMaster(3), "ABC");

  ASSERT_EQ(write(FMaster, "hello", 5), 5);
  WaitForInput(channel, 5);
  EXPECT_EQ(IntCall(cmCommIn, {channel}), 5);
  // Asks for ten bytes while five wait: the read answers what is there instead of waiting for the
  // rest.
  ASSERT_EQ(CallComm(cmCommRead, {channel, int64_t(10)}), 0);
  EXPECT_EQ(TextResult(), "hello");
  EXPECT_EQ(IntCall(cmCommIn, {channel}), 0);
  ASSERT_EQ(CallComm(cmCommRead, {channel, int64_t(10)}), 0);
  EXPECT_EQ(TextResult(), "") << "nothing waits: no wait";

  // In the ANSI code page E4 is "ä" and 80 is "€", so each byte becomes one character.
  ASSERT_EQ(write(FMaster, "\xE4\x80", 2), 2);
  WaitForInput(channel, 2);
  // A negative count reads nothing and leaves both bytes in the queue, where the next, far too
  // large count still finds them.
  ASSERT_EQ(CallComm(cmCommRead, {channel, int64_t(-1)}), 0);
  EXPECT_EQ(TextResult(), "");
  ASSERT_EQ(CallComm(cmCommRead, {channel, int64_t(1000000)}), 0);
  EXPECT_EQ(TextResult(), "ä€");
  ASSERT_EQ(CallComm(cmCommWrite, {channel, u"ü€"s}), 0);
  // Two characters go out as two bytes, FC and 80; in UTF-8 they would be five.
  EXPECT_EQ(IntResult(), 2);
  EXPECT_EQ(ReadMaster(2), "\xFC\x80");
  EXPECT_EQ(IntCall(cmCommOut, {channel}), 0);
  ASSERT_EQ(CallComm(cmCommState, {channel}), 0);
  EXPECT_EQ(IntResult(), 0);
}

TEST_F(CommTest, LineSettingsReachTheDevice) {
  const int64_t channel = Open();
  ASSERT_GE(channel, 0);
  // A rate of 0 ends as 9600. The fifth argument codes the stop bits: 3 is two and sets CSTOPB, 1
  // is one and clears it, 2 is one and a half.
  EXPECT_EQ(IntCall(cmCommMode, {channel, int64_t(0), int64_t(8), int64_t(2), int64_t(3), int64_t(0), int64_t(0)}), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(FSlave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(IntCall(cmCommMode, {channel, int64_t(19200), int64_t(7), int64_t(0), int64_t(1)}), 0);
  ASSERT_EQ(tcgetattr(FSlave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
  // No data bits asks for ten; one and a half stop bits need five.
  EXPECT_EQ(IntCall(cmCommMode, {channel, int64_t(9600), int64_t(0)}), -1);
  EXPECT_EQ(IntCall(cmCommMode, {channel, int64_t(9600), int64_t(8), int64_t(0), int64_t(2)}), -1);
  ASSERT_EQ(tcgetattr(FSlave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B19200)) << "a refused setting changes nothing";
  // A flag word turns on RTS/CTS and XON/XOFF; the hold bit shows CTS.
  EXPECT_EQ(IntCall(cmCommMode, {channel, int64_t(9600), int64_t(8), int64_t(0), int64_t(1), int64_t(0),
                                 int64_t(0x0004 | 0x0100 | 0x0200)}),
            0);
  ASSERT_EQ(tcgetattr(FSlave, &t), 0);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
  EXPECT_EQ(IntCall(cmCommMode, {channel, int64_t(9600), int64_t(8), int64_t(0), int64_t(1), int64_t(0),
                                 int64_t(0x0001)}),
            0);
  ASSERT_EQ(tcgetattr(FSlave, &t), 0);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u) << "bits a flag word does not set are cleared";
}

// The rates programs pass, and any other the device takes.
TEST_F(CommTest, AnyRateTheDeviceTakesIsSet) {
  const int64_t channel = Open();
  ASSERT_GE(channel, 0);
  for (const int64_t rate : {14400, 28800, 56000, 128000, 256000, 12345, 115200}) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(IntCall(cmCommMode, {channel, rate, int64_t(8), int64_t(0), int64_t(1)}), 0);
    // The rates are read as plain numbers here, because cfgetospeed answers B constants and a rate
    // such as 12345 has none.
    TSerialTermios device;
    ASSERT_TRUE(ReadSerialTermios(FSlave, device));
    EXPECT_EQ(device.OutputSpeed, uint32_t(rate));
    EXPECT_EQ(device.InputSpeed, uint32_t(rate));
  }
}

// A device that does not open leaves the reason as the session's last
// error: missing, in use, no device.
TEST_F(CommTest, AFailedOpenKeepsItsReason) {
  // Held open for the whole loop; the case "in use" depends on it.
  const int64_t channel = Open();
  ASSERT_GE(channel, 0);
  const std::string plain = FDir / "datei.txt";
  close(open(plain.c_str(), O_CREAT | O_WRONLY, 0644));
  const struct {
    std::string Device;
    int32_t Error;
    std::string Message;
  } cases[] = {
      {FDir / "ttyUSB9", KdbErrorFileNotFound,
       "Datei nicht gefunden oder Zugriff verweigert: \"" + (FDir / "ttyUSB9") + "\""},
      {FPath, KdbErrorFileInUse, "Die Datei wird noch von einem anderen Anwender benutzt"},
      {plain, KdbErrorOpenFile, "Kann Datei \"" + plain + "\" nicht öffnen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Device);
    // Without this a case could pass on the error its predecessor left behind.
    FSession->Services().ClearError();
    EXPECT_EQ(IntCall(cmCommOpen, {Utf8ToWide(c.Device)}), -1);
    // The session keeps the code negated, while the KdbError constants are positive.
    EXPECT_EQ(FSession->Services().ErrorCode(), -c.Error);
    EXPECT_EQ(Message(), c.Message);
  }
}

// A device that takes nothing ends a write after the write time-out that
// CommMode set (counted on the test's clock); without it, after the
// default.
TEST_F(CommTest, AWriteToADeviceThatTakesNothingEnds) {
  const int64_t channel = Open();
  ASSERT_GE(channel, 0);
  // Hardware flow control, and nobody reads the other side.
  ASSERT_EQ(IntCall(cmCommMode, {channel, int64_t(9600), int64_t(8), int64_t(0), int64_t(1), int64_t(250),
                                 int64_t(0x0004)}),
            0);
  // Four million characters are far more than the terminal's buffers hold, so the write has to
  // stop before its end.
  const std::u16string text(4 * 1024 * 1024, u'x');
  const int64_t before = FClock.Slept();
  ASSERT_EQ(CallComm(cmCommWrite, {channel, text}), 0);
  // At least the 250 ms that CommMode set, but less than the default: together the two limits show
  // which time-out was applied.
  EXPECT_GE(FClock.Slept() - before, 250);
  EXPECT_LT(FClock.Slept() - before, SerialDefaultWriteTimeout);
}

// The adapter unplugged (the terminal hung up): a write fails, the state
// reports the lost device, the queues cannot be read.
TEST_F(CommTest, ALostDeviceIsReported) {
  const int64_t channel = Open();
  ASSERT_GE(channel, 0);
  EXPECT_EQ(IntCall(cmCommWrite, {channel, u"ABC"s}), 3);
  EXPECT_EQ(ReadMaster(3), "ABC");
  ASSERT_EQ(CallComm(cmCommState, {channel}), 0);
  FTerminal.CloseMaster();
  // The loss is met before the first byte, hence -1 and not a negated count.
  EXPECT_EQ(IntCall(cmCommWrite, {channel, u"ABC"s}), -1);
  // The mask comes back as the status, so IntCall, which expects 0, would not do. The value itself
  // stays 0.
  EXPECT_EQ(CallComm(cmCommState, {channel}), int32_t(SerialErrorDeviceLost));
  EXPECT_EQ(IntResult(), 0);
  EXPECT_EQ(IntCall(cmCommIn, {channel}), -1);
  EXPECT_EQ(IntCall(cmCommOut, {channel}), -1);
  auto& comm = dynamic_cast<TCommEasyObject&>(ModuleObject(":Comm"));
  EXPECT_EQ(comm.ErrorMask(), int32_t(SerialErrorDeviceLost));
  // A lost device still has to be closed to give its channel back.
  EXPECT_EQ(IntCall(cmCommClose, {channel}), 0);
}

// A running total, as a driver would count it; tests raise it and never need to reset it between
// two queries.
uint32_t FrameErrors = 0;

bool CountedErrors(int, TSerialErrorCounts& Counts) {
  Counts = {};
  Counts.Frame = FrameErrors;
  return true;
}

// Traces the total 0, 1, 3. The step to 1 fails one CommIn, and the next succeeds because nothing
// was added since. The step to 3 gives the frame bit once: the mask tells the kind of error, not
// how many.
TEST_F(CommTest, PendingLineErrorsFailTheQueries) {
  SetSerialErrorCountReader(CountedErrors);
  FrameErrors = 0;
  const int64_t channel = Open();
  ASSERT_GE(channel, 0);
  auto& comm = dynamic_cast<TCommEasyObject&>(ModuleObject(":Comm"));
  EXPECT_EQ(IntCall(cmCommIn, {channel}), 0);
  FrameErrors = 1;
  EXPECT_EQ(IntCall(cmCommIn, {channel}), -1);
  EXPECT_EQ(comm.ErrorMask(), int32_t(SerialErrorFrame));
  EXPECT_EQ(IntCall(cmCommIn, {channel}), 0) << "taken with the look";
  FrameErrors = 3;
  EXPECT_EQ(CallComm(cmCommState, {channel}), int32_t(SerialErrorFrame));
  EXPECT_EQ(CallComm(cmCommState, {channel}), 0);
  // A failed read marks the mask, an open clears it.
  ASSERT_EQ(CallComm(cmCommRead, {int64_t(12345), int64_t(1)}), 0);
  // Channel 12345 was never opened. The failed read still has status 0; the mask is where it
  // shows.
  EXPECT_EQ(comm.ErrorMask(), -1);
  EXPECT_EQ(IntCall(cmCommClose, {channel}), 0);
  ASSERT_GE(Open(), 0);
  EXPECT_EQ(comm.ErrorMask(), 0);
}

// Descriptors are reused numbers: one the engine holds for a file must not
// be closed or written by a program that guesses it.
TEST_F(CommTest, OnlyOpenedChannelsAreTouched) {
  const std::string path = FDir / "tabelle.dat";
  const int fd = open(path.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "data", 4), 4);
  EXPECT_EQ(IntCall(cmCommWrite, {int64_t(fd), u"XYZ"s}), -1);
  EXPECT_EQ(IntCall(cmCommClose, {int64_t(fd)}), -1);
  EXPECT_EQ(IntCall(cmCommIn, {int64_t(fd)}), -1);
  EXPECT_EQ(IntCall(cmCommMode, {int64_t(fd), int64_t(9600), int64_t(8)}), -1);
  EXPECT_EQ(IntCall(cmCommState, {int64_t(fd)}), -1);
  EXPECT_NE(fcntl(fd, F_GETFD), -1) << "still open";
  // The position stood at 4 after "data", so three stray bytes would have made the size 7.
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 4) << "unchanged";
  close(fd);
  // A closed channel is no channel any more, even when its number comes back.
  const int64_t channel = Open();
  ASSERT_GE(channel, 0);
  EXPECT_EQ(IntCall(cmCommClose, {channel}), 0);
  const int again = open(path.c_str(), O_RDWR);
  // POSIX hands out the lowest free number, so this open gets the one just closed. The check
  // secures the premise of the next call.
  ASSERT_EQ(again, channel);
  EXPECT_EQ(IntCall(cmCommWrite, {channel, u"XYZ"s}), -1);
  EXPECT_EQ(lseek(again, 0, SEEK_END), 4);
  close(again);
}

}  // namespace
