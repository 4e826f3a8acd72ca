/*
 * Opens a character device under an exclusive lock, turns off the terminal's own processing and
 * moves raw bytes through a non-blocking descriptor. Settings change by read, modify and write:
 * the kernel's termios2 is read into a TSerialTermios, the wanted fields are changed there and the
 * whole is handed back, so unrelated flags survive. Reads take what is queued; writes loop and
 * wait in short slices against a time-out. Transfers and polls share a lost flag that stays set
 * until the next open, and error reports compare the driver's counters with those last seen.
 */
#include "platform/os/SerialPort.h"

// The kernel's termios2, which the C library's <termios.h> cannot stand
// beside: this file never includes that header.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <tuple>

#include "platform/os/Clock.h"
#include "platform/os/SysError.h"

// The control characters are copied as whole arrays in both directions, so a length that differed
// would run past the shorter one.
static_assert(sizeof(termios2::c_cc) == std::tuple_size_v<decltype(TSerialTermios::Controls)>);

namespace {

// How long a write waits at a time for room in the driver's queue.
constexpr uint32_t WriteWaitSlice = 2;

struct TSpeed {
  int32_t Baud;
  speed_t Code;
};

constexpr TSpeed Speeds[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// The standard code of a rate; false for a rate without one.
bool SpeedCode(uint32_t Baud, speed_t& Code) {
  for (const TSpeed& speed : Speeds)
    if (uint32_t(speed.Baud) == Baud) {
      Code = speed.Code;
      return true;
    }
  // Code keeps its value here, which lets ApplySerialLineSettings preset BOTHER and ignore the
  // result.
  return false;
}

// The rate of a standard code; 0 for none (B0, BOTHER).
uint32_t SpeedBaud(speed_t Code) {
  for (const TSpeed& speed : Speeds)
    if (speed.Code == Code) return uint32_t(speed.Baud);
  return 0;
}

// A device that went away answers every transfer with one of these.
bool GoneError(int Errno) { return Errno == EIO || Errno == ENXIO || Errno == ENODEV; }

bool DriverErrorCounts(int Fd, TSerialErrorCounts& Counts) {
  serial_icounter_struct icount{};
  if (ioctl(Fd, TIOCGICOUNT, &icount) != 0) return false;
  Counts.Overrun = uint32_t(icount.overrun);
  Counts.Parity = uint32_t(icount.parity);
  Counts.Frame = uint32_t(icount.frame);
  Counts.Break = uint32_t(icount.brk);
  Counts.BufferOverrun = uint32_t(icount.buf_overrun);
  return true;
}

std::atomic<TSerialErrorCountReader> ErrorCountReader{nullptr};

bool ReadErrorCounts(int Fd, TSerialErrorCounts& Counts) {
  // Loaded once, so the pointer tested is the pointer called even when another thread swaps the
  // reader in between.
  const TSerialErrorCountReader reader = ErrorCountReader.load();
  return reader ? reader(Fd, Counts) : DriverErrorCounts(Fd, Counts);
}

}  // namespace

bool ReadSerialTermios(int Fd, TSerialTermios& Termios) {
  termios2 t{};
  if (ioctl(Fd, TCGETS2, &t) != 0) return FailWithErrno();
  Termios.InputFlags = t.c_iflag;
  Termios.OutputFlags = t.c_oflag;
  Termios.ControlFlags = t.c_cflag;
  Termios.LocalFlags = t.c_lflag;
  Termios.Line = t.c_line;
  std::copy(std::begin(t.c_cc), std::end(t.c_cc), Termios.Controls.begin());
  Termios.InputSpeed = t.c_ispeed;
  Termios.OutputSpeed = t.c_ospeed;
  return true;
}

// Every field is sent, so Termios has to start from a reading of the device; defaults would zero
// its flags and control characters. TCSETS2 acts at once, without waiting for queued output.
bool WriteSerialTermios(int Fd, const TSerialTermios& Termios) {
  termios2 t{};
  t.c_iflag = Termios.InputFlags;
  t.c_oflag = Termios.OutputFlags;
  t.c_cflag = Termios.ControlFlags;
  t.c_lflag = Termios.LocalFlags;
  t.c_line = Termios.Line;
  std::copy(Termios.Controls.begin(), Termios.Controls.end(), std::begin(t.c_cc));
  t.c_ispeed = Termios.InputSpeed;
  t.c_ospeed = Termios.OutputSpeed;
  return ioctl(Fd, TCSETS2, &t) == 0 || FailWithErrno();
}

bool ApplySerialLineSettings(const TSerialLineSettings& Settings, TSerialTermios& Termios) {
  static constexpr uint32_t Sizes[] = {CS5, CS6, CS7, CS8};
  if (Settings.DataBits < 5 || Settings.DataBits > 8 || Settings.BaudRate <= 0) return false;
  // With 5 data bits a second stop bit is one and a half long; 6 to 8 data
  // bits have no half bit.
  if (Settings.StopBits == TSerialStopBits::OneAndHalf && Settings.DataBits != 5) return false;
  if (Settings.StopBits == TSerialStopBits::Two && Settings.DataBits == 5) return false;
  const auto baud = uint32_t(Settings.BaudRate);
  // A rate with a standard code goes by it, any other as it is.
  speed_t code = BOTHER;
  // The result is not needed: 9600 turns code into B9600, while 14400 leaves it at BOTHER and the
  // kernel goes by the speed fields.
  SpeedCode(baud, code);

  TSerialTermios t = Termios;
  // The input runs at the output's rate (no input code of its own).
  t.ControlFlags &= ~uint32_t(CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CSTOPB);
  // The fields must be empty before this: CS5 is all zero bits, so adding it to an old CS8 would
  // leave 8 data bits. CLOCAL ignores the carrier line and CREAD turns the receiver on.
  t.ControlFlags |= uint32_t(code) | Sizes[Settings.DataBits - 5] | CLOCAL | CREAD;
  t.InputSpeed = t.OutputSpeed = baud;
  if (Settings.Parity == TSerialParity::Odd) t.ControlFlags |= PARENB | PARODD;
  if (Settings.Parity == TSerialParity::Even) t.ControlFlags |= PARENB;
  // One flag serves both longer forms. The data bits decide which it means, and the checks above
  // admit only the pair that fits.
  if (Settings.StopBits != TSerialStopBits::One) t.ControlFlags |= CSTOPB;
  if (Settings.SetHandshake) {
    // Cleared first, so a switch that is false turns its feature off instead of leaving the
    // device's.
    t.ControlFlags &= ~uint32_t(CRTSCTS);
    t.InputFlags &= ~uint32_t(IXON | IXOFF | INPCK);
    if (Settings.HardwareFlow) t.ControlFlags |= CRTSCTS;
    if (Settings.XonXoffOutput) t.InputFlags |= IXON;
    if (Settings.XonXoffInput) t.InputFlags |= IXOFF;
    if (Settings.ParityCheck) t.InputFlags |= INPCK;
  }
  Termios = t;
  return true;
}

bool ReadSerialLineSettings(const TSerialTermios& Termios, TSerialLineSettings& Settings) {
  TSerialLineSettings s;
  // The number goes before the code because a BOTHER rate such as 14400 has no row in the table.
  // Without a number, B9600 still gives 9600.
  const uint32_t baud = Termios.OutputSpeed != 0 ? Termios.OutputSpeed : SpeedBaud(Termios.ControlFlags & CBAUD);
  if (baud == 0 || baud > uint32_t(INT32_MAX)) return false;
  s.BaudRate = int32_t(baud);
  switch (Termios.ControlFlags & CSIZE) {
    case CS5: s.DataBits = 5; break;
    case CS6: s.DataBits = 6; break;
    case CS7: s.DataBits = 7; break;
    default: s.DataBits = 8; break;
  }
  if (Termios.ControlFlags & PARENB)
    s.Parity = Termios.ControlFlags & PARODD ? TSerialParity::Odd : TSerialParity::Even;
  if (Termios.ControlFlags & CSTOPB)
    s.StopBits = s.DataBits == 5 ? TSerialStopBits::OneAndHalf : TSerialStopBits::Two;
  s.SetHandshake = true;
  s.HardwareFlow = (Termios.ControlFlags & CRTSCTS) != 0;
  s.XonXoffOutput = (Termios.InputFlags & IXON) != 0;
  s.XonXoffInput = (Termios.InputFlags & IXOFF) != 0;
  s.ParityCheck = (Termios.InputFlags & INPCK) != 0;
  Settings = s;
  return true;
}

void SetSerialErrorCountReader(TSerialErrorCountReader Reader) { ErrorCountReader.store(Reader); }

bool TSerialPort::Open(const std::string& Device) {
  // An earlier device goes first: its lock would otherwise refuse the same path.
  Close();
  // O_NONBLOCK keeps the open from waiting for a carrier and makes a full queue answer EAGAIN, on
  // which Write relies. O_CLOEXEC keeps a program started later from inheriting the descriptor
  // and, with it, the lock.
  const int fd = ::open(Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FailWith(errno == EBUSY ? ERROR_SHARING_VIOLATION : ErrnoToSysError(errno));
  struct stat info {};
  // Only character devices; an exclusive lock keeps a second opener out,
  // also one with the rights to ignore the terminal's own exclusive mode.
  int32_t refused = ERROR_SUCCESS;
  if (fstat(fd, &info) != 0)
    refused = ErrnoToSysError(errno);
  else if (!S_ISCHR(info.st_mode))
    refused = ERROR_INVALID_PARAMETER;
  else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    refused = errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrnoToSysError(errno);
  // The reason was taken from errno before the close below, which may overwrite it.
  if (refused != ERROR_SUCCESS) {
    ::close(fd);
    return FailWith(refused);
  }
  // Bytes as they come, without the terminal's line editing, echo or
  // translations, keeping the device's speed and framing; a device that is
  // no terminal is left as it is.
  TSerialTermios t;
  if (ReadSerialTermios(fd, t)) {
    t.InputFlags &= ~uint32_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.OutputFlags &= ~uint32_t(OPOST);
    // ICANON would hold input back until a line is complete, and ISIG would turn some bytes into
    // signals.
    t.LocalFlags &= ~uint32_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.ControlFlags |= CLOCAL | CREAD;
    t.Controls[VMIN] = 0;
    t.Controls[VTIME] = 0;
    WriteSerialTermios(fd, t);
  }
  // Set only after every refusal, so a failed open leaves the port closed. The time-out returns to
  // its default here, so a caller sets its own after opening.
  FFd = fd;
  FSeen = {};
  FLost = false;
  FWriteTimeout = SerialDefaultWriteTimeout;
  // The base for TakeErrors: what the driver counted before the open is not reported.
  ReadErrorCounts(FFd, FSeen);
  return true;
}

void TSerialPort::Close() {
  if (FFd < 0) return;
  ::close(FFd);  // also releases the lock
  FFd = -1;
}

bool TSerialPort::GetSettings(TSerialLineSettings& Settings) const {
  TSerialTermios t;
  return FFd >= 0 && ReadSerialTermios(FFd, t) && ReadSerialLineSettings(t, Settings);
}

bool TSerialPort::SetSettings(const TSerialLineSettings& Settings) {
  TSerialTermios t;
  // The device's present flags are the base, so what ApplySerialLineSettings does not touch goes
  // back unchanged. A refused combination never reaches the device.
  if (FFd < 0 || !ReadSerialTermios(FFd, t)) return false;
  if (!ApplySerialLineSettings(Settings, t)) return FailWith(ERROR_INVALID_PARAMETER);
  return WriteSerialTermios(FFd, t);
}

void TSerialPort::SetWriteTimeout(int32_t MSec) { FWriteTimeout = MSec > 0 ? MSec : SerialDefaultWriteTimeout; }

int32_t TSerialPort::InputCount() const {
  int count = 0;
  return FFd >= 0 && ioctl(FFd, FIONREAD, &count) == 0 ? int32_t(count) : -1;
}

int32_t TSerialPort::OutputCount() const {
  int count = 0;
  return FFd >= 0 && ioctl(FFd, TIOCOUTQ, &count) == 0 ? int32_t(count) : -1;
}

bool TSerialPort::CtsHold() const {
  TSerialTermios t;
  if (FFd < 0 || !ReadSerialTermios(FFd, t) || !(t.ControlFlags & CRTSCTS)) return false;
  int lines = 0;
  return ioctl(FFd, TIOCMGET, &lines) == 0 && !(lines & TIOCM_CTS);
}

void TSerialPort::NoteFailure(int Errno) {
  if (GoneError(Errno)) FLost = true;
}

bool TSerialPort::Lost() {
  if (FFd < 0 || FLost) return FLost;
  // A hung-up terminal reports the hang-up to every poll.
  pollfd probe{FFd, 0, 0};
  // A zero time-out makes this a mere look. No events are asked for because poll reports these
  // three regardless.
  if (poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL))) FLost = true;
  return FLost;
}

uint32_t TSerialPort::TakeErrors() {
  if (FFd < 0) return 0;
  uint32_t mask = Lost() ? SerialErrorDeviceLost : 0;
  TSerialErrorCounts now;
  if (!ReadErrorCounts(FFd, now)) return mask;
  // Tested for change, not growth, so a counter that wraps still shows. Frame going from 0 to 1
  // adds 8 to the mask; the next call compares 1 with 1 and adds nothing.
  if (now.BufferOverrun != FSeen.BufferOverrun) mask |= SerialErrorInputOverflow;
  if (now.Overrun != FSeen.Overrun) mask |= SerialErrorOverrun;
  if (now.Parity != FSeen.Parity) mask |= SerialErrorParity;
  if (now.Frame != FSeen.Frame) mask |= SerialErrorFrame;
  if (now.Break != FSeen.Break) mask |= SerialErrorBreak;
  FSeen = now;
  return mask;
}

bool TSerialPort::Read(int32_t Count, std::string& Bytes) {
  Bytes.clear();
  if (FFd < 0) return false;
  if (Count <= 0) return true;
  // Never more room than what waits: a large count allocates nothing.
  const int32_t waiting = InputCount();
  if (waiting < 0) {
    NoteFailure(errno);
    return false;
  }
  const int32_t wanted = std::min(Count, waiting);
  // Nothing queued is success on a quiet line but failure on a dead one, so the device is probed.
  if (wanted == 0) return !Lost();
  Bytes.resize(size_t(wanted));
  ssize_t got;
  do {
    got = ::read(FFd, Bytes.data(), Bytes.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    Bytes.clear();
    NoteFailure(errno);
    // Bytes counted above may have been taken through another descriptor by now; that is an empty
    // read, not a failure. NoteFailure leaves errno as it was.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  Bytes.resize(size_t(got));
  return true;
}

bool TSerialPort::WaitForRoom(int64_t& Since) {
  TTimeSource& clock = TimeSource();
  const int64_t now = clock.TickCount();
  // The first wait only starts the clock. With a time-out of 300 and a start at tick 1000, a wait
  // at 1299 goes on and one at 1300 gives up.
  if (Since < 0)
    Since = now;
  else if (now - Since >= FWriteTimeout)
    return false;
  pollfd wait{FFd, POLLOUT, 0};
  if (poll(&wait, 1, 0) < 0 && errno != EINTR) return false;
  if (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    FLost = true;
    return false;
  }
  // The poll above returns at once and the waiting is done on the replaceable clock, so a test can
  // run the time-out on its own time.
  if (!(wait.revents & POLLOUT)) clock.Sleep(WriteWaitSlice);
  return true;
}

bool TSerialPort::Write(const std::string& Bytes, int32_t& Written) {
  Written = 0;
  if (FFd < 0) return false;
  size_t done = 0;
  // Ticks since the device last took a byte; -1 while it takes them.
  int64_t waiting = -1;
  while (done < Bytes.size()) {
    const ssize_t put = ::write(FFd, Bytes.data() + done, Bytes.size() - done);
    if (put > 0) {
      done += size_t(put);
      // Kept current after each piece, so a later failure still tells what went out. Resetting
      // waiting makes the time-out cover one stall, not the whole write, which may take far longer
      // in total.
      Written = int32_t(done);
      waiting = -1;
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitForRoom(waiting)) return false;
      continue;
    }
    NoteFailure(errno);
    return false;
  }
  // An empty text makes no transfer that could fail, so the device itself is asked whether it is
  // there.
  return !Bytes.empty() || !Lost();
}
