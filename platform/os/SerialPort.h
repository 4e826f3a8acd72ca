// Serial devices as the language's communication channels use them: a
// character device opened for reading and writing without becoming the
// controlling terminal, never blocking on a read, held exclusively by this
// process, with its line settings, queue counts, modem lines and error
// counters.
//
// Reads never wait: they take what the driver holds.  Writes hand every
// byte to the driver and wait (poll) while its queue is full, so a long
// text is never cut short silently.
#pragma once

#include <termios.h>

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

// Changes Settings' counterparts in Attributes and keeps everything else.
// False (Attributes unchanged) for a combination the line cannot carry:
// data bits outside 5 to 8, one and a half stop bits with 6 to 8 data bits,
// two stop bits with 5 data bits, or a baud rate without a standard speed.
bool ApplySerialLineSettings(const TSerialLineSettings& Settings, termios& Attributes);
// The settings Attributes hold (handshake switches included, SetHandshake
// true).  False when its speed is not one of the standard ones.
bool ReadSerialLineSettings(const termios& Attributes, TSerialLineSettings& Settings);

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

class TSerialPort {
public:
  TSerialPort() = default;
  ~TSerialPort() { Close(); }
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  // Opens Device, a character device; false when it is missing, no
  // character device, or held by another open port (of any process).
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
  // SerialError* bits; 0 for a device without counters.
  uint32_t TakeErrors();

  // Reads at most Count bytes that are there now: the bytes, an empty text
  // when none wait; false when the read fails.
  bool Read(int32_t Count, std::string& Bytes);
  // Writes every byte of Bytes, waiting while the driver's queue is full.
  // The bytes written; false when the write fails (Written tells how many
  // went out before).
  bool Write(const std::string& Bytes, int32_t& Written);

private:
  int FFd = -1;
  TSerialErrorCounts FSeen;
};
