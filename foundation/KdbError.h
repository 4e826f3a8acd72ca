// The engine's exception, its result codes and the table of engine messages.
//
// Every failure inside the engine has an engine message number (1 to 188)
// with a fixed German text and a detail text that fills the text's "%s".
// The object layers raise EKdbEngine; the entry points run their work
// through RunKdbEntryPoint, which reports the error and turns it into a
// negative TKdbResult.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/SysUtils.h"

// The result of engine operations: 0 success, positive a handle, a count or
// a record number, negative the negated engine message number of a failure.
using TKdbResult = int32_t;

// The highest engine message number.
constexpr int32_t KdbMaxEngineMessage = 188;
// The code of an error that an inner step has reported already: raising it
// unwinds an operation without a second report.
constexpr int32_t KdbErrorAlreadyReported = 9999;

// The engine's exception: a message number and the detail for its "%s".
// Its own message is "Code = %d, Description = %s", shown only by generic
// handlers outside the engine.
class EKdbEngine : public Exception {
public:
  EKdbEngine(int32_t ErrorCode, std::u16string Description);

  int32_t ErrorCode;
  std::u16string Description;
};

// Raises EKdbEngine; the one way the object layers report a failure.
[[noreturn]] void RaiseKdbEngineError(int32_t ErrorCode, const std::u16string& Description = {});

// ---------------------------------------------------------------------------
// Entry points

// What an entry point reports its errors to; the session's services object
// implements it.
class TKdbErrorReporter {
public:
  virtual ~TKdbErrorReporter() = default;
  virtual void SetError(int32_t Code, const std::u16string& Description) = 0;
  // An error found at Position of the statement line Statement, recorded
  // even when an error is recorded already; without an own way to keep the
  // place, the plain report.
  virtual void SetErrorAt(int32_t Code, const std::u16string& Description, const std::string& Statement,
                          int32_t Position) {
    (void)Statement;
    (void)Position;
    SetError(Code, Description);
  }
};

// Reports the exception in Error to Reporter and returns the entry point's
// result for it:
// - EKdbEngine n: reports (n, Description) and returns -n;
// - EKdbEngine 9999: returns -9999 without a report (an inner step has
//   reported the real error, which must stay the last one);
// - ESqlParser (an SQL syntax error) with message n: reports n with the
//   exception's text at its line and column (SetErrorAt) and returns -n;
// - any other exception: reports KdbErrorException with the exception's
//   message and returns minus it; an EKdbEngine whose code is not positive
//   counts as such, so a failure never comes back as success.
// Never raises: a reporter that fails does not change the result.
TKdbResult ReportKdbException(TKdbErrorReporter& Reporter, std::exception_ptr Error) noexcept;

// Runs Operation (returning a TKdbResult) inside the entry points' exception
// frame: its own result when it returns, else the result of
// ReportKdbException.
template <class TOperation>
TKdbResult RunKdbEntryPoint(TKdbErrorReporter& Reporter, TOperation&& Operation) noexcept {
  try {
    return Operation();
  } catch (...) {  // an entry point lets nothing escape
    return ReportKdbException(Reporter, std::current_exception());
  }
}

// ---------------------------------------------------------------------------
// Message table
//
// 188 slots of single-byte (Windows-1252) texts of at most 255 characters.
// Start-up and shutdown are counted: the first InitEngineMessages fills the
// table, the matching last FreeEngineMessages empties it.  Every unit that
// includes this header holds one start-up for its lifetime, so the table is
// filled before any code of such a unit runs and nobody calls Init by hand.
// Between start-up and shutdown the table is only read and needs no lock.

// Stores a copy of Text, cut to 255 characters, in slot Code; a code outside
// 1 to 188 is ignored.
void SetEngineMessageText(int32_t Code, std::string_view Text);
void InitEngineMessages();
void FreeEngineMessages();
// The text of slot Code; empty outside 1 to 188 and for a slot without text.
std::string GetEngineMessageText(int32_t Code);
// The text of message Code with Description in its "%s"; a text without a
// placeholder is returned unchanged, an empty text gives an empty message.
std::string FormatEngineMessage(int32_t Code, const std::string& Description);

// One counted start-up per unit that includes this header.
class TKdbEngineMessagesUnit {
public:
  TKdbEngineMessagesUnit() { InitEngineMessages(); }
  ~TKdbEngineMessagesUnit() { FreeEngineMessages(); }
  TKdbEngineMessagesUnit(const TKdbEngineMessagesUnit&) = delete;
  TKdbEngineMessagesUnit& operator=(const TKdbEngineMessagesUnit&) = delete;
};
static TKdbEngineMessagesUnit KdbEngineMessagesUnit;
