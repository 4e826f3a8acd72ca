#include "platform/os/SerialPort.h"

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

namespace {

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

bool SpeedCode(int32_t Baud, speed_t& Code) {
  for (const TSpeed& speed : Speeds)
    if (speed.Baud == Baud) {
      Code = speed.Code;
      return true;
    }
  return false;
}

bool SpeedBaud(speed_t Code, int32_t& Baud) {
  for (const TSpeed& speed : Speeds)
    if (speed.Code == Code) {
      Baud = speed.Baud;
      return true;
    }
  return false;
}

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
  const TSerialErrorCountReader reader = ErrorCountReader.load();
  return reader ? reader(Fd, Counts) : DriverErrorCounts(Fd, Counts);
}

}  // namespace

bool ApplySerialLineSettings(const TSerialLineSettings& Settings, termios& Attributes) {
  static constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
  if (Settings.DataBits < 5 || Settings.DataBits > 8) return false;
  // With 5 data bits a second stop bit is one and a half long; 6 to 8 data
  // bits have no half bit.
  if (Settings.StopBits == TSerialStopBits::OneAndHalf && Settings.DataBits != 5) return false;
  if (Settings.StopBits == TSerialStopBits::Two && Settings.DataBits == 5) return false;
  speed_t speed = 0;
  if (!SpeedCode(Settings.BaudRate, speed)) return false;

  termios t = Attributes;
  if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= Sizes[Settings.DataBits - 5] | CLOCAL | CREAD;
  if (Settings.Parity == TSerialParity::Odd) t.c_cflag |= PARENB | PARODD;
  if (Settings.Parity == TSerialParity::Even) t.c_cflag |= PARENB;
  if (Settings.StopBits != TSerialStopBits::One) t.c_cflag |= CSTOPB;
  if (Settings.SetHandshake) {
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | INPCK);
    if (Settings.HardwareFlow) t.c_cflag |= CRTSCTS;
    if (Settings.XonXoffOutput) t.c_iflag |= IXON;
    if (Settings.XonXoffInput) t.c_iflag |= IXOFF;
    if (Settings.ParityCheck) t.c_iflag |= INPCK;
  }
  Attributes = t;
  return true;
}

bool ReadSerialLineSettings(const termios& Attributes, TSerialLineSettings& Settings) {
  TSerialLineSettings s;
  if (!SpeedBaud(cfgetospeed(&Attributes), s.BaudRate)) return false;
  switch (Attributes.c_cflag & CSIZE) {
    case CS5: s.DataBits = 5; break;
    case CS6: s.DataBits = 6; break;
    case CS7: s.DataBits = 7; break;
    default: s.DataBits = 8; break;
  }
  if (Attributes.c_cflag & PARENB) s.Parity = Attributes.c_cflag & PARODD ? TSerialParity::Odd : TSerialParity::Even;
  if (Attributes.c_cflag & CSTOPB) s.StopBits = s.DataBits == 5 ? TSerialStopBits::OneAndHalf : TSerialStopBits::Two;
  s.SetHandshake = true;
  s.HardwareFlow = (Attributes.c_cflag & CRTSCTS) != 0;
  s.XonXoffOutput = (Attributes.c_iflag & IXON) != 0;
  s.XonXoffInput = (Attributes.c_iflag & IXOFF) != 0;
  s.ParityCheck = (Attributes.c_iflag & INPCK) != 0;
  Settings = s;
  return true;
}

void SetSerialErrorCountReader(TSerialErrorCountReader Reader) { ErrorCountReader.store(Reader); }

bool TSerialPort::Open(const std::string& Device) {
  Close();
  const int fd = ::open(Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Only character devices; an exclusive lock keeps a second opener out,
  // also one with the rights to ignore the terminal's own exclusive mode.
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // Bytes as they come, without the terminal's line editing, echo or
  // translations; a device that is no terminal is left as it is.
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    const termios before = t;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // Keep the device's speed and framing.
    const tcflag_t framing = CSIZE | PARENB | PARODD | CSTOPB;
    t.c_cflag = (t.c_cflag & ~framing) | (before.c_cflag & framing);
    tcsetattr(fd, TCSANOW, &t);
  }
  FFd = fd;
  FSeen = {};
  ReadErrorCounts(FFd, FSeen);
  return true;
}

void TSerialPort::Close() {
  if (FFd < 0) return;
  ::close(FFd);  // also releases the lock
  FFd = -1;
}

bool TSerialPort::GetSettings(TSerialLineSettings& Settings) const {
  termios t{};
  return FFd >= 0 && tcgetattr(FFd, &t) == 0 && ReadSerialLineSettings(t, Settings);
}

bool TSerialPort::SetSettings(const TSerialLineSettings& Settings) {
  termios t{};
  if (FFd < 0 || tcgetattr(FFd, &t) != 0) return false;
  if (!ApplySerialLineSettings(Settings, t)) return false;
  return tcsetattr(FFd, TCSANOW, &t) == 0;
}

int32_t TSerialPort::InputCount() const {
  int count = 0;
  return FFd >= 0 && ioctl(FFd, FIONREAD, &count) == 0 ? int32_t(count) : -1;
}

int32_t TSerialPort::OutputCount() const {
  int count = 0;
  return FFd >= 0 && ioctl(FFd, TIOCOUTQ, &count) == 0 ? int32_t(count) : -1;
}

bool TSerialPort::CtsHold() const {
  termios t{};
  if (FFd < 0 || tcgetattr(FFd, &t) != 0 || !(t.c_cflag & CRTSCTS)) return false;
  int lines = 0;
  return ioctl(FFd, TIOCMGET, &lines) == 0 && !(lines & TIOCM_CTS);
}

uint32_t TSerialPort::TakeErrors() {
  TSerialErrorCounts now;
  if (FFd < 0 || !ReadErrorCounts(FFd, now)) return 0;
  uint32_t mask = 0;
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
  if (waiting < 0) return false;
  const int32_t wanted = std::min(Count, waiting);
  if (wanted == 0) return true;
  Bytes.resize(size_t(wanted));
  ssize_t got;
  do {
    got = ::read(FFd, Bytes.data(), Bytes.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    Bytes.clear();
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  Bytes.resize(size_t(got));
  return true;
}

bool TSerialPort::Write(const std::string& Bytes, int32_t& Written) {
  Written = 0;
  if (FFd < 0) return false;
  size_t done = 0;
  while (done < Bytes.size()) {
    const ssize_t put = ::write(FFd, Bytes.data() + done, Bytes.size() - done);
    if (put > 0) {
      done += size_t(put);
      Written = int32_t(done);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{FFd, POLLOUT, 0};
      if (poll(&wait, 1, -1) < 0 && errno != EINTR) return false;
      if (wait.revents & (POLLERR | POLLNVAL)) return false;
      continue;
    }
    return false;
  }
  return true;
}
