#include "access/KdbDataSetErrors.h"

#include <algorithm>

#include "access/KdbEngineInterface.h"
#include "access/KdbSessionCalls.h"

namespace KdbDataSet {

namespace {

// The longest text fetched from the engine for a message.
constexpr int16_t MaxMessageText = 255;

// The codes after which no session is left to ask for its last error.
bool IsTransportCode(TKdbResult Code) { return Code >= KdbErrCommunication && Code <= KdbErrInvalidSession; }

std::string ResultCodeText(TKdbResult Code) {
  char buffer[MaxMessageText + 1] = {};
  KdbGetErrorText(static_cast<int16_t>(Code), buffer, MaxMessageText);
  return buffer;
}

struct TLastEngineError {
  int16_t Number = 0;
  std::string Text;
};

TLastEngineError LastEngineError(int16_t Session) {
  TLastEngineError error;
  char buffer[MaxMessageText + 1] = {};
  if (KdbGetLastError(Session, &error.Number, buffer, MaxMessageText) < 0) return {};
  error.Text = buffer;
  return error;
}

thread_local std::exception_ptr KeptCallbackException;

}  // namespace

void RaiseEngineError(int16_t Session, const std::string& Msg, TKdbResult Code) {
  // -100 says only "see the engine's message"; its own text is not shown.
  const std::string codeText = Code == KdbErrEngine ? std::string() : ResultCodeText(Code);
  if (IsTransportCode(Code)) {
    // A session that could not be opened has left its reason behind.
    const TLastEngineError failed = Session == KdbFailedOpenSession ? LastEngineError(Session) : TLastEngineError();
    if (failed.Number != 0) throw EDatabaseError(Format("%s: %s. %s", {Msg, codeText, failed.Text}));
    throw EDatabaseError(Format("%s: %s", {Msg, codeText}));
  }
  const TLastEngineError last = LastEngineError(Session);
  const auto code = static_cast<int16_t>(Code);
  if (last.Number == 0) throw EKestrelDBError(code, AnsiToWide(Format("%s: %s", {Msg, codeText})), 0);
  if (Code == KdbErrEngine)
    throw EKestrelDBError(code, AnsiToWide(Format("%s: %s", {Msg, last.Text})), last.Number);
  throw EKestrelDBError(code, AnsiToWide(Format("%s: %s. %s", {Msg, codeText, last.Text})), last.Number);
}

void RaiseEngineErrorFmt(int16_t Session, std::string_view Fmt, TFormatArgs Args, TKdbResult Code) {
  RaiseEngineError(Session, Format(Fmt, Args), Code);
}

void CheckEngineResultFmt(TKdbResult Code, int16_t Session, std::string_view Fmt, TFormatArgs Args) {
  if (Code < 0) RaiseEngineErrorFmt(Session, Fmt, Args, Code);
}

void RaiseExpressionError(int16_t Session, const std::u16string& Expression, TKdbResult Code) {
  const std::u16string codeText = AnsiToWide(ResultCodeText(Code));
  char16_t source[MaxMessageText + 1] = {};
  const TKdbResult position = KdbGetErrorSource(Session, source, MaxMessageText);
  const TLastEngineError last = LastEngineError(Session);
  // The source up to and with the character at the error position.
  const std::u16string sourceText(source);
  const int64_t kept = std::clamp<int64_t>(int64_t(position) + 1, 0, MaxMessageText);
  const std::u16string before = sourceText.substr(0, static_cast<size_t>(kept));
  const std::u16string engineText = AnsiToWide(last.Text);
  std::u16string message = FormatW(u"%s\r\n%s\r\nHinter\r\n%s\r\n%s", {codeText, Expression, before, engineText});
  throw EKestrelDBExpressionError(static_cast<int16_t>(Code), std::move(message), last.Number, Expression, before,
                                  last.Text);
}

uint8_t KdbPercentDone(int32_t Done, int32_t Total) {
  if (Total <= 0) return 100;
  return static_cast<uint8_t>(std::clamp<int64_t>(int64_t(Done) * 100 / Total, 0, 100));
}

uint8_t KdbPercentDoneRounded(int32_t Done, int32_t Total) {
  if (Total <= 0) return Done > 0 ? 100 : 0;
  const int64_t scaled = int64_t(Done) * 100;
  // Half a step up before the division rounds to the nearest; a negative
  // amount clamps to 0 either way.
  return static_cast<uint8_t>(std::clamp<int64_t>((scaled + Total / 2) / Total, 0, 100));
}

void KdbKeepCallbackException() noexcept {
  if (!KeptCallbackException) KeptCallbackException = std::current_exception();
}

bool KdbCallbackExceptionKept() noexcept { return KeptCallbackException != nullptr; }

void KdbRethrowCallbackException() {
  if (!KeptCallbackException) return;
  std::exception_ptr error = std::move(KeptCallbackException);
  KeptCallbackException = nullptr;
  std::rethrow_exception(error);
}

void KdbDiscardCallbackException() noexcept { KeptCallbackException = nullptr; }

}  // namespace KdbDataSet
