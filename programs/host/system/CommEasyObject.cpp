/*
 * Gives scripts access to serial ports through numbered channels. CallMember takes the arguments
 * from the stack, runs the matching operation and puts its result back. Open ports live in one
 * table for the whole process, keyed by descriptor, so a channel does not depend on the object
 * that opened it. Each object keeps only the outcome of its latest operations in FErrorMask. Open
 * must come first, as the other operations look their port up by channel and report failure when
 * there is none.
 */
#include "programs/host/system/CommEasyObject.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/host/system/SystemMembers.h"
#include "programs/host/system/SystemStack.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/runtime/KdbCompilerList.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/SerialPort.h"
#include "platform/os/SysError.h"

namespace {

// The channels this process opened, by descriptor.
struct TChannels {
  // Guards Ports; it is held only for looking up, adding or removing entries, not during input or
  // output on a port.
  std::mutex Lock;
  std::map<int32_t, std::unique_ptr<TSerialPort>> Ports;
};

TChannels& Channels() {
  static TChannels channels;
  return channels;
}

// The port of an open channel; null for any other number.  The members run
// on the thread of the language, so the port stays while it is used.
TSerialPort* FindChannel(int64_t Channel) {
  TChannels& channels = Channels();
  const std::lock_guard<std::mutex> guard(channels.Lock);
  // The range is checked before the cast, because a 64-bit number could otherwise be cut down to a
  // valid descriptor: 4294967299 would become channel 3.
  const auto found = Channel >= 0 && Channel <= INT32_MAX ? channels.Ports.find(int32_t(Channel))
                                                          : channels.Ports.end();
  return found == channels.Ports.end() ? nullptr : found->second.get();
}

// Takes the port out of the table under the lock and closes it after the lock is released, so a
// slow close does not hold up other channels. Returns false for a channel that is not open, also
// when it is closed a second time.
bool CloseChannel(int64_t Channel) {
  std::unique_ptr<TSerialPort> port;
  {
    TChannels& channels = Channels();
    const std::lock_guard<std::mutex> guard(channels.Lock);
    const auto found = Channel >= 0 && Channel <= INT32_MAX ? channels.Ports.find(int32_t(Channel))
                                                            : channels.Ports.end();
    if (found == channels.Ports.end()) return false;
    port = std::move(found->second);
    channels.Ports.erase(found);
  }
  port->Close();
  return true;
}

// Integer results are 16-bit values.
int64_t Short(int64_t Value) { return int16_t(Value); }

// The engine message that tells why a device did not open, by the system's
// last error the port left.
int32_t OpenFailureMessage(int32_t SysError) {
  switch (SysError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return KdbErrorFileNotFound;
    case ERROR_ACCESS_DENIED: return KdbErrorNoReadRight;
    case ERROR_SHARING_VIOLATION: return KdbErrorFileInUse;
    default: return KdbErrorOpenFile;
  }
}

// Keeps the reason why Device did not open as the session's last error.
void KeepOpenFailure(uint16_t Session, const std::u16string& Device) {
  // Without a compiler or a local session for the number there is nowhere to keep the reason, and
  // it is dropped.
  TKdbCompiler* compiler = KdbSessionCompiler(Session);
  TKdbLocalSession* session = compiler ? compiler->Session() : nullptr;
  // Depends on the system's last error still being that of the failed open, so no other system
  // call may come between the two.
  if (session) session->Services().SetError(OpenFailureMessage(SysGetLastError()), WideToAnsi(Device));
}

// Flag word bits of a device control block.
constexpr int64_t FlagParityCheck = 0x0002;
constexpr int64_t FlagCtsFlow = 0x0004;
constexpr int64_t FlagXonOutput = 0x0100;
constexpr int64_t FlagXonInput = 0x0200;
constexpr int64_t RtsControlShift = 12;
// Value of the two-bit RTS field at bits 12 and 13; in the whole flag word it appears as 0x2000.
constexpr int64_t RtsControlHandshake = 2;

constexpr int32_t MaxDeviceName = 255;

}  // namespace

TCommEasyObjectClass::TCommEasyObjectClass()
    : TEasyObjectClass(CommClassName, BuildModuleMembers(CommMemberDefinitions, CommClassName), "") {}

std::unique_ptr<TEasyObject> TCommEasyObjectClass::CreateObject(uint16_t Session, uint16_t ClassId) {
  return std::make_unique<TCommEasyObject>(Session, ClassId);
}

// The script's result goes onto the stack, while the return value is the status, which only
// cmCommState can make other than 0. An unknown member number sets no result and returns 0.
int32_t TCommEasyObject::CallMember(int32_t MemberNo, TUserStack& Stack, bool, bool) {
  int32_t status = 0;
  switch (MemberNo) {
    case cmCommOpen:
      SetIntResult(Stack, Short(Open(TextArg(Stack, 1))));
      break;
    case cmCommClose:
      SetIntResult(Stack, CloseChannel(IntArg(Stack, 1)) ? 0 : -1);
      break;
    case cmCommMode:
      SetIntResult(Stack, Short(Mode(Stack)));
      break;
    case cmCommIn:
      SetIntResult(Stack, Short(QueueCount(IntArg(Stack, 1), true)));
      break;
    case cmCommOut:
      SetIntResult(Stack, Short(QueueCount(IntArg(Stack, 1), false)));
      break;
    case cmCommRead:
      SetTextResult(Stack, Read(IntArg(Stack, 1), IntArg(Stack, 2)));
      break;
    case cmCommWrite:
      SetIntResult(Stack, Short(Write(IntArg(Stack, 1), TextArg(Stack, 2))));
      break;
    case cmCommState:
      SetIntResult(Stack, Short(State(IntArg(Stack, 1), status)));
      break;
    default:
      break;
  }
  return status;
}

int32_t TCommEasyObject::Open(const std::u16string& Device) {
  auto port = std::make_unique<TSerialPort>();
  // Queue sizes have no counterpart here: the driver keeps its own.
  const std::u16string name = Device.substr(0, MaxDeviceName);
  // On failure the port is still alive while the reason is kept, and is destroyed only on return.
  // The name reported is the one cut to 255 characters.
  if (!port->Open(WideToUtf8(name))) {
    KeepOpenFailure(Session, name);
    return -1;
  }
  // Read before the port is moved into the table, as the pointer is null afterwards.
  const int32_t channel = port->Handle();
  {
    TChannels& channels = Channels();
    const std::lock_guard<std::mutex> guard(channels.Lock);
    channels.Ports[channel] = std::move(port);
  }
  FErrorMask = 0;
  return channel;
}

// Starts from the settings the port has now and overwrites those the arguments cover, so the rest
// stay as they were. Returns 0, or -1 when the channel is unknown or the settings cannot be read
// or set.
int32_t TCommEasyObject::Mode(TUserStack& Stack) {
  TSerialPort* port = FindChannel(IntArg(Stack, 1));
  TSerialLineSettings settings;
  if (!port || !port->GetSettings(settings)) return -1;
  const int64_t baud = IntArg(Stack, 2);
  const int64_t bits = IntArg(Stack, 3);
  const int64_t parity = IntArg(Stack, 4);
  const int64_t stopBits = IntArg(Stack, 5);
  const int64_t timeout = IntArg(Stack, 6);
  const int64_t flags = IntArg(Stack, 7);
  settings.BaudRate = baud <= 0 ? 9600 : int32_t(std::min<int64_t>(baud, INT32_MAX));
  // No data bits asks for ten, which no line carries.
  settings.DataBits = bits <= 0 ? 10 : int32_t(std::min<int64_t>(bits, INT32_MAX));
  settings.Parity = parity == 1 ? TSerialParity::Odd : parity == 2 ? TSerialParity::Even : TSerialParity::None;
  // The argument is a code, not a count: 2 means one and a half stop bits, 3 means two, and
  // anything else means one.
  settings.StopBits = stopBits == 2   ? TSerialStopBits::OneAndHalf
                      : stopBits == 3 ? TSerialStopBits::Two
                                      : TSerialStopBits::One;
  // Flags of 0 mean that the flow control and parity check of the line are left alone, not that
  // they are switched off.
  settings.SetHandshake = flags != 0;
  if (flags != 0) {
    // Either bit 2 or an RTS field of 2 asks for hardware flow: 0x0004 and 0x2000 both do, 0x1000
    // does not.
    settings.HardwareFlow = (flags & FlagCtsFlow) || ((flags >> RtsControlShift) & 3) == RtsControlHandshake;
    settings.XonXoffOutput = (flags & FlagXonOutput) != 0;
    settings.XonXoffInput = (flags & FlagXonInput) != 0;
    settings.ParityCheck = (flags & FlagParityCheck) != 0;
  }
  if (!port->SetSettings(settings)) return -1;
  // The time-out bounds a write's wait for a device that takes nothing.
  if (timeout > 0) port->SetWriteTimeout(int32_t(std::min<int64_t>(timeout, INT32_MAX)));
  return 0;
}

int32_t TCommEasyObject::QueueCount(int64_t Channel, bool Input) {
  TSerialPort* port = FindChannel(Channel);
  if (!port) return -1;
  // Pending line errors take precedence over the count: the result is then -1 even if bytes are
  // waiting, and the mask keeps the cause.
  FErrorMask = int32_t(port->TakeErrors());
  if (FErrorMask != 0) return -1;
  return Input ? port->InputCount() : port->OutputCount();
}

std::u16string TCommEasyObject::Read(int64_t Channel, int64_t Count) {
  TSerialPort* port = FindChannel(Channel);
  std::string bytes;
  // The count is brought into the 32-bit range first, so -5 asks for 0 bytes.
  if (!port || !port->Read(int32_t(std::clamp<int64_t>(Count, 0, INT32_MAX)), bytes)) {
    // The empty text is also what a read without data gives; the mask of -1 instead of 0 marks the
    // failure.
    FErrorMask = -1;
    return u"";
  }
  FErrorMask = 0;
  return AnsiToWide(bytes);
}

// Counts bytes of the ANSI text, not characters of the script's text. A write that fails after 5
// bytes returns -5. FErrorMask is left unchanged.
int32_t TCommEasyObject::Write(int64_t Channel, const std::u16string& Text) {
  TSerialPort* port = FindChannel(Channel);
  if (!port) return -1;
  int32_t written = 0;
  if (port->Write(WideToAnsi(Text), written)) return written;
  // A failure before the first byte is no count.
  return written > 0 ? -written : -1;
}

int32_t TCommEasyObject::State(int64_t Channel, int32_t& Status) {
  TSerialPort* port = FindChannel(Channel);
  if (!port) return -1;
  FErrorMask = int32_t(port->TakeErrors());
  // Only the low 16 bits reach the caller, so a mask of 0x10008 gives a status of 8; FErrorMask
  // keeps all of it. For an unknown channel the status stays 0 and the result is -1.
  Status = FErrorMask & 0xFFFF;
  // Bit 0: output waits for CTS.  The other hold bits have no counterpart.
  // A lost device holds nothing.
  return !port->Lost() && port->CtsHold() ? 1 : 0;
}

void CloseAllCommChannels() {
  std::map<int32_t, std::unique_ptr<TSerialPort>> ports;
  {
    TChannels& channels = Channels();
    const std::lock_guard<std::mutex> guard(channels.Lock);
    // The swap empties the table under the lock. The ports are destroyed with the local map at the
    // end of the function, when the lock is already free.
    ports.swap(channels.Ports);
  }
}
