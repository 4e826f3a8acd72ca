// The dataset unit's errors: failed flat calls turned back into exceptions
// of the data-access layer, and exceptions of event handlers carried across
// the engine's callbacks.
//
// The dataset components never hand a result code to their caller.  Every
// failing flat call becomes an EKestrelDBError whose message names what the
// component was doing; the transport codes -105 to -108, which leave no
// session to ask, become a plain EDatabaseError.
//
// The engine calls its callbacks (progress, password) from inside a flat
// call, and no exception may leave a flat call.  A callback therefore runs
// its handler through KdbRunCallbackHandler, which keeps an exception for
// the calling thread and answers "stop"; the component makes the flat call
// through KdbCallWithCallbacks, which throws the kept exception again once
// the call has returned.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DatabaseError.h"

namespace KdbDataSet {

// A failed flat call: its result code and the session's last engine error
// number (0 when the session reported none).
class EKestrelDBError : public EDatabaseError {
public:
  EKestrelDBError(int16_t Code, std::u16string Msg, int16_t Reason)
      : EDatabaseError(std::move(Msg)), ErrorCode(Code), Reason(Reason) {}

  int16_t ErrorCode;
  int16_t Reason;
};

// An expression that failed to compile or evaluate, with the expression as
// given, the compiled source up to the error and the engine's message.
class EKestrelDBExpressionError : public EKestrelDBError {
public:
  EKestrelDBExpressionError(int16_t Code, std::u16string Msg, int16_t Reason, std::u16string Expression,
                            std::u16string TextBeforeError, std::string EngineMessage)
      : EKestrelDBError(Code, std::move(Msg), Reason), Expression(std::move(Expression)),
        TextBeforeError(std::move(TextBeforeError)), EngineMessage(std::move(EngineMessage)) {}
  // Without expression, source and engine message (NewEngineErrorFmt).
  EKestrelDBExpressionError(int16_t Code, std::u16string Msg, int16_t Reason)
      : EKestrelDBError(Code, std::move(Msg), Reason) {}

  std::u16string Expression;
  std::u16string TextBeforeError;
  std::string EngineMessage;  // Windows-1252
};

// Raises the failure Code of a flat call made for Session.  Msg (Windows-
// 1252) says what was being done, e.g. "Opening table \"Kunde\"":
// - -108 to -105: EDatabaseError "Msg: <text of Code>";
// - the session reports no last error: EKestrelDBError "Msg: <text of Code>";
// - Code -100: EKestrelDBError "Msg: <engine text>";
// - otherwise EKestrelDBError "Msg: <text of Code>. <engine text>".
[[noreturn]] void RaiseEngineError(int16_t Session, const std::string& Msg, TKdbResult Code);
[[noreturn]] void RaiseEngineErrorFmt(int16_t Session, std::string_view Fmt, TFormatArgs Args, TKdbResult Code);
// RaiseEngineErrorFmt when Code is negative.  Session -1 when the session
// itself could not be opened.
void CheckEngineResultFmt(TKdbResult Code, int16_t Session, std::string_view Fmt, TFormatArgs Args);
// Raises EKestrelDBExpressionError for an expression that failed with Code:
// five lines, the text of Code, the expression, "Hinter", the compiled
// source up to the error and the engine's message.
[[noreturn]] void RaiseExpressionError(int16_t Session, const std::u16string& Expression, TKdbResult Code);

// An error of class TError (EKestrelDBError or a descendant) with the
// message Fmt formatted with Args; made, not raised.
template <class TError>
TError NewEngineErrorFmt(int16_t Code, int16_t Reason, std::string_view Fmt, TFormatArgs Args) {
  return TError(Code, AnsiToWide(Format(Fmt, Args)), Reason);
}

// ---------------------------------------------------------------------------
// Progress

// The percentage of Done in Total for a progress handler, 0 to 100; 100
// when Total is not above 0.  Computed in 64 bits: a count of hundreds of
// millions does not overflow.
uint8_t KdbPercentDone(int32_t Done, int32_t Total);
// The same rounded to the nearest integer, for a file transfer of the batch
// move: a Total of 0 or less counts as done, so 100 when anything was done
// and 0 otherwise.
uint8_t KdbPercentDoneRounded(int32_t Done, int32_t Total);

// ---------------------------------------------------------------------------
// Exceptions across the engine's callbacks

// Keeps the exception being handled for this thread, unless one is kept
// already (the first failure is the one reported).  Call inside a catch.
void KdbKeepCallbackException() noexcept;
// True while an exception is kept for this thread.
bool KdbCallbackExceptionKept() noexcept;
// Throws the exception kept for this thread and forgets it; does nothing
// when none is kept.
void KdbRethrowCallbackException();
// Forgets a kept exception without throwing it.
void KdbDiscardCallbackException() noexcept;

// Runs Handler (returning the callback's answer) so that no exception
// leaves it: an exception is kept and StopAnswer is given instead.  Once a
// handler failed, later callbacks of the same call answer StopAnswer
// without running their handler.
template <class TAnswer, class THandler>
TAnswer KdbRunCallbackHandler(TAnswer StopAnswer, THandler&& Handler) noexcept {
  if (KdbCallbackExceptionKept()) return StopAnswer;
  try {
    return std::forward<THandler>(Handler)();
  } catch (...) {
    KdbKeepCallbackException();
    return StopAnswer;
  }
}

// Makes a flat call that may call back, then throws an exception that a
// callback kept during it; otherwise the call's result.
template <class TCall>
auto KdbCallWithCallbacks(TCall&& Call) {
  KdbDiscardCallbackException();
  auto result = std::forward<TCall>(Call)();
  KdbRethrowCallbackException();
  return result;
}

}  // namespace KdbDataSet
