// Serial devices as the language's communication channels use them: a
// character device opened for reading and writing without becoming the
// controlling terminal, never blocking on a read, held exclusively by this
// process, with its line settings, queue counts, modem lines and error
// counters.
//
// Line settings go through the kernel's termios2 interface, so a line runs
// at any rate its driver takes (14400, 28800, 56000, ...), not only at the
// rates the C library's termios has codes for.
//
// Reads never wait: they take what the driver holds.  Writes hand every
// byte to the driver and wait while its queue is full, so a long text is
// never cut short silently; a wait in which the device takes nothing for
// the write time-out ends the write as failed.  A device that went away
// (an adapter unplugged, a terminal hung up) is reported as lost.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum class TSerialParity : uint8_t { None, Odd, Even };
enum class TSerialStopBits : uint8_t { One, OneAndHalf, Two };

// The line settings a program asks for.
struct TSerialLineSettings {
  int32_t BaudRate = 9600;
  int32_t DataBits = 8;  // 5 to 8
  TSerialParity Parity = TSerialParity::None;
  TSerialStopBits StopBits = TSerialStopBits::One;
  // When set, the four flow and check switches below replace the device's;
  // otherwise the device keeps its own.
  bool SetHandshake = false;
  bool HardwareFlow = false;  // RTS/CTS
  bool XonXoffOutput = false;
  bool XonXoffInput = false;
  bool ParityCheck = false;
};

// A line's settings as the kernel keeps them (struct termios2): the mode
// flags, the line discipline, the control characters and the speeds in
// baud.  The flag bits are the termios ones.
struct TSerialTermios {
  uint32_t InputFlags = 0;
  uint32_t OutputFlags = 0;
  uint32_t ControlFlags = 0;
  uint32_t LocalFlags = 0;
  uint8_t Line = 0;
  std::array<uint8_t, 19> Controls{};
  uint32_t InputSpeed = 0;
  uint32_t OutputSpeed = 0;
};

// The settings of the terminal device Fd; false (with the system's last
// error) for a descriptor that is no terminal or a device that is gone.
bool ReadSerialTermios(int Fd, TSerialTermios& Termios);
// Hands Termios to the device; false when the device refuses them.
bool WriteSerialTermios(int Fd, const TSerialTermios& Termios);

// Changes Settings' counterparts in Termios and keeps everything else.  A
// rate with a standard code is set by that code, any other positive rate
// as it is.  False (Termios unchanged) for a combination the line cannot
// carry: data bits outside 5 to 8, one and a half stop bits with 6 to 8
// data bits, two stop bits with 5 data bits, or a rate of 0 or less.
bool ApplySerialLineSettings(const TSerialLineSettings& Settings, TSerialTermios& Termios);
// The settings Termios hold (handshake switches included, SetHandshake
// true).  False when the line is hung up (speed 0).
bool ReadSerialLineSettings(const TSerialTermios& Termios, TSerialLineSettings& Settings);

// The driver's error counters since the device was opened.
struct TSerialErrorCounts {
  uint32_t Overrun = 0;        // the receiver lost bytes
  uint32_t Parity = 0;
  uint32_t Frame = 0;
  uint32_t Break = 0;
  uint32_t BufferOverrun = 0;  // the input queue overflowed
};

// Reads the counters of the open device Fd; false for a device without
// them (a pseudo-terminal).  Tests replace the reader.
using TSerialErrorCountReader = bool (*)(int Fd, TSerialErrorCounts& Counts);
// Installs Reader for every port; nullptr brings back the driver's.
void SetSerialErrorCountReader(TSerialErrorCountReader Reader);

// Bits of the error mask: what the counters gained since the last look.
constexpr uint32_t SerialErrorInputOverflow = 1;
constexpr uint32_t SerialErrorOverrun = 2;
constexpr uint32_t SerialErrorParity = 4;
constexpr uint32_t SerialErrorFrame = 8;
constexpr uint32_t SerialErrorBreak = 16;
// The device is gone: unplugged, hung up, or failing every transfer.
constexpr uint32_t SerialErrorDeviceLost = 0x400;

// How long a write waits for a device that takes no byte, in milliseconds.
constexpr int32_t SerialDefaultWriteTimeout = 5000;

class TSerialPort {
public:
  TSerialPort() = default;
  ~TSerialPort() { Close(); }
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  // Opens Device, a character device; false when it is missing, no
  // character device, or held by another open port (of any process).  The
  // system's last error then tells which: ERROR_FILE_NOT_FOUND (or
  // ERROR_PATH_NOT_FOUND), ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION for
  // a device in use, ERROR_INVALID_PARAMETER for a name that is no device.
  bool Open(const std::string& Device);
  void Close();
  bool IsOpen() const { return FFd >= 0; }
  // The operating system's descriptor; -1 when closed.
  int Handle() const { return FFd; }

  bool GetSettings(TSerialLineSettings& Settings) const;
  // False when the combination is refused or the device refuses it.
  bool SetSettings(const TSerialLineSettings& Settings);

  // Bytes waiting in the input and output queues; -1 on failure.
  int32_t InputCount() const;
  int32_t OutputCount() const;
  // True while hardware flow control is on and the peer holds CTS low, so
  // output waits.
  bool CtsHold() const;
  // What the error counters gained since the last call (or the open): the
  // SerialError* bits, SerialErrorDeviceLost while the device is gone; no
  // counter bits for a device without counters.
  uint32_t TakeErrors();
  // True once the device is gone.
  bool Lost();

  // The write time-out in milliseconds (SerialDefaultWriteTimeout at the
  // open); 0 or less brings back the default.
  void SetWriteTimeout(int32_t MSec);
  int32_t WriteTimeout() const { return FWriteTimeout; }

  // Reads at most Count bytes that are there now: the bytes, an empty text
  // when none wait; false when the read fails.
  bool Read(int32_t Count, std::string& Bytes);
  // Writes every byte of Bytes, waiting while the driver's queue is full.
  // The bytes written; false when the write fails, the device is lost or it
  // took nothing for the write time-out (Written tells how many went out
  // before).
  bool Write(const std::string& Bytes, int32_t& Written);

private:
  // Waits a moment for room in the driver's queue; false when the device is
  // lost or nothing went out since Since (ticks, set at the first wait) for
  // the write time-out.
  bool WaitForRoom(int64_t& Since);
  // Notes the device as lost when Errno says it is gone.
  void NoteFailure(int Errno);

  int FFd = -1;
  TSerialErrorCounts FSeen;
  bool FLost = false;
  int32_t FWriteTimeout = SerialDefaultWriteTimeout;
};
