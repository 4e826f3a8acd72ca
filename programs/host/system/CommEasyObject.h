// The built-in language module ":Comm": serial devices as channels that
// KestrelPL programs open, set up, read and write.
//
// A channel is the operating system's descriptor of a device this process
// opened through CommOpen.  Descriptors are small numbers that the system
// hands out again, so every member takes only the channels CommOpen opened
// and CommClose has not closed: any other number gives -1 and touches
// nothing (it may be a table file of the engine).
//
// Results are 16-bit values, sign-extended; the status is 0 except for
// CommState, whose status is the device's error mask (SerialPort.h: the
// counters' bits and SerialErrorDeviceLost for a device that went away).
// Members run whatever the execute flag says.
//
// A device that does not open gives -1, and the session's last error says
// why: not found (37), no rights (142), in use (130), or no device (1).
// CommMode's Timeout, when above 0, is the line's write time-out in
// milliseconds: a write gives up when the device takes nothing for that
// long.  CommWrite answers the bytes written, negated when the write fails
// (-1 when it fails before the first byte).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "language/values/EasyClasses.h"

class TCommEasyObjectClass : public TEasyObjectClass {
public:
  TCommEasyObjectClass();
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override;
};

class TCommEasyObject : public TEasyObject {
public:
  using TEasyObject::TEasyObject;

  int32_t CallMember(int32_t MemberNo, TUserStack& Stack, bool Mode, bool Read) override;

  // The error mask last reported: 0 after an open or a read, -1 after a
  // failed read.
  int32_t ErrorMask() const { return FErrorMask; }

private:
  int32_t Open(const std::u16string& Device);
  int32_t Mode(TUserStack& Stack);
  // The queue count of the input or the output; -1 while errors are pending.
  int32_t QueueCount(int64_t Channel, bool Input);
  std::u16string Read(int64_t Channel, int64_t Count);
  int32_t Write(int64_t Channel, const std::u16string& Text);
  int32_t State(int64_t Channel, int32_t& Status);

  int32_t FErrorMask = 0;
};

// Closes every channel still open (the host's reset).
void CloseAllCommChannels();
