/*
 * Checks how engine results become exceptions, how progress counts become percentages, and how an
 * exception thrown inside a callback gets past the flat call around it. The error tests put a last
 * error into a session's services and compare the class, message, code and reason of what is
 * raised. The percentage tests are plain tables. The callback tests run handlers through
 * KdbRunCallbackHandler, which keeps the exception and answers a stop value, and then expect it
 * from KdbCallWithCallbacks or KdbRethrowCallbackException on the same thread.
 */
#include "access/KdbDataSetErrors.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>

#include "access/KdbCalls.h"
#include "access/tests/support/AccessFixture.h"
#include "access/tests/support/MarksFixture.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"

namespace {

using KdbDataSet::CheckEngineResultFmt, KdbDataSet::EKestrelDBError, KdbDataSet::EKestrelDBExpressionError,
    KdbDataSet::KdbCallWithCallbacks, KdbDataSet::KdbPercentDone, KdbDataSet::KdbPercentDoneRounded,
    KdbDataSet::KdbRethrowCallbackException, KdbDataSet::KdbRunCallbackHandler, KdbDataSet::NewEngineErrorFmt,
    KdbDataSet::RaiseEngineError, KdbDataSet::RaiseExpressionError;
using KdbDataSetErrorsTest = AccessTest;

// The length passed is one below the buffer's, so a zero after 255 characters still fits. The text
// is in the ANSI code page, so the tests convert it before comparing messages.
std::string CodeText(int16_t Code) {
  char buffer[256];
  KdbGetErrorText(Code, buffer, 255);
  return buffer;
}

std::string Utf8Of(const Exception& Error) { return Error.what(); }

// What RaiseEngineError raised: its class, message, code and reason.
struct TRaised {
  bool KestrelError = false;
  std::string Message;
  int16_t ErrorCode = 0;
  int16_t Reason = 0;
};

// The handler for EKestrelDBError stands first, because a handler for a base class before it would
// take the engine errors too. If nothing is raised the message stays empty, which the callers'
// comparisons reject.
TRaised Raise(int16_t Session, TKdbResult Code) {
  TRaised raised;
  try {
    RaiseEngineError(Session, "Opening table \"T\"", Code);
  } catch (const EKestrelDBError& error) {
    raised = {true, Utf8Of(error), error.ErrorCode, error.Reason};
  } catch (const EDatabaseError& error) {
    raised.Message = Utf8Of(error);
  }
  return raised;
}

TEST_F(KdbDataSetErrorsTest, TransportCodesRaiseThePlainDatabaseError) {
  const int16_t session = OpenFolderSession();
  ASSERT_GT(session, 0);
  // The last error is set on purpose: the messages expected below hold the code's own text alone,
  // so these codes must not pick up what the session remembers.
  Local(session).Services().SetError(KdbErrorInvalidCredentials, "");
  for (const TKdbResult code : {KdbErrInvalidSession, KdbErrServerUnavailable, KdbErrNotSupported,
                                KdbErrCommunication}) {
    const TRaised raised = Raise(session, code);
    EXPECT_FALSE(raised.KestrelError) << code;
    EXPECT_EQ(raised.Message, "Opening table \"T\": " + AnsiToUtf8(CodeText(int16_t(code)))) << code;
  }
}

TEST_F(KdbDataSetErrorsTest, OtherCodesRaiseTheEngineErrorWithTheSessionsLastError) {
  const int16_t session = OpenFolderSession();
  ASSERT_GT(session, 0);
  const std::string engineText = AnsiToUtf8(FormatEngineMessage(KdbErrorInvalidCredentials, ""));
  struct Case {
    TKdbResult Code;
    bool LastError;
    std::string Message;
    int16_t Reason;
  };
  // KdbErrEngine says nothing itself, so the session's text takes its place. A code with a text of
  // its own keeps it, and the session's text follows after a full stop if there is one.
  const Case cases[] = {
      {KdbErrEngine, true, "Opening table \"T\": " + engineText, KdbErrorInvalidCredentials},
      {KdbErrWrongPassword, false, "Opening table \"T\": Falsches Passwort", 0},
      {KdbErrWrongPassword, true, "Opening table \"T\": Falsches Passwort. " + engineText,
       KdbErrorInvalidCredentials},
  };
  for (const Case& c : cases) {
    // The cases share one session. Without this the second case would still find the first one's
    // error and its Reason would not be 0.
    Local(session).Services().ClearError();
    if (c.LastError) Local(session).Services().SetError(KdbErrorInvalidCredentials, "");
    const TRaised raised = Raise(session, c.Code);
    EXPECT_TRUE(raised.KestrelError) << c.Code;
    EXPECT_EQ(raised.ErrorCode, c.Code);
    EXPECT_EQ(raised.Reason, c.Reason) << c.Code;
    EXPECT_EQ(raised.Message, c.Message);
  }
}

TEST_F(KdbDataSetErrorsTest, ACheckedFailureWithoutASessionGivesTheCodeText) {
  // A result of 0 is no failure, so this call has to return quietly.
  CheckEngineResultFmt(0, -1, "Opening database \"%s\"", {"Kunden"});
  try {
    CheckEngineResultFmt(KdbErrNoDatabase, -1, "Opening database \"%s\"", {"Kunden"});
    FAIL() << "nothing raised";
  } catch (const EKestrelDBError& error) {
    EXPECT_EQ(error.ErrorCode, KdbErrNoDatabase);
    EXPECT_EQ(error.Reason, 0);
    EXPECT_EQ(Utf8Of(error), "Opening database \"Kunden\": " + AnsiToUtf8(CodeText(KdbErrNoDatabase)));
  }
  // Building an error does not throw it and adds no code text: the message is the filled format
  // alone, and -7 and 3 are stored as given.
  const EKestrelDBExpressionError made =
      NewEngineErrorFmt<EKestrelDBExpressionError>(-7, 3, "Ausdruck \"%s\" auswerten", {"a+"});
  EXPECT_EQ(made.ErrorCode, -7);
  EXPECT_EQ(made.Reason, 3);
  EXPECT_EQ(Utf8Of(made), "Ausdruck \"a+\" auswerten");
}

TEST_F(KdbDataSetErrorsTest, AnExpressionErrorShowsTheSourceUpToTheErrorPosition) {
  const int16_t session = OpenFolderSession();
  ASSERT_GT(session, 0);
  struct Case {
    std::string Source;
    int32_t Position;
    std::u16string Before;
  };
  const std::string longSource(300, 'a');
  // The position counts from 0 and its character is included: 5 in "Name > " gives the six
  // characters "Name >", and 0 gives "N". Position 280 would give 281 characters, but the text is
  // cut at 255.
  const Case cases[] = {
      {"Name > ", 5, u"Name >"},
      {"Name > ", 0, u"N"},
      {longSource, 280, std::u16string(255, u'a')},
  };
  for (const Case& c : cases) {
    Local(session).Services().SetErrorAt(KdbErrorInvalidCredentials, "", true, c.Source, c.Position);
    const std::u16string engineText = AnsiToWide(FormatEngineMessage(KdbErrorInvalidCredentials, ""));
    try {
      // The expression passed here differs from the source set above, which shows that
      // TextBeforeError is cut from the session's source and Expression is the caller's text.
      RaiseExpressionError(session, u"Name > \u00E4", KdbErrCompile);
      FAIL() << "nothing raised";
    } catch (const EKestrelDBExpressionError& error) {
      EXPECT_EQ(error.ErrorCode, KdbErrCompile);
      EXPECT_EQ(error.Reason, KdbErrorInvalidCredentials);
      EXPECT_EQ(error.Expression, u"Name > \u00E4");
      EXPECT_EQ(error.TextBeforeError, c.Before) << c.Position;
      EXPECT_EQ(AnsiToWide(error.EngineMessage), engineText);
      EXPECT_EQ(error.Message(), AnsiToWide(CodeText(KdbErrCompile)) + u"\r\nName > \u00E4\r\nHinter\r\n" +
                                     c.Before + u"\r\n" + engineText);
    }
  }
}

TEST(KdbDataSetProgressTest, ThePercentageIsComputedWideAndClamped) {
  struct Case {
    int32_t Done;
    int32_t Total;
    int Percent;
  };
  // 50,000,000 * 100 is 5,000,000,000 and does not fit 32 bits, hence the wide computation.
  // Fractions are cut off, so INT_MAX - 1 of INT_MAX is 99, and a total of 0 or less counts as
  // done.
  const Case cases[] = {
      {50'000'000, 100'000'000, 50}, {1, 3, 33},     {5, 0, 100},  {5, -1, 100},
      {150, 100, 100},               {-5, 100, 0},   {0, 7, 0},    {INT_MAX, INT_MAX, 100},
      {INT_MAX - 1, INT_MAX, 99},
  };
  for (const Case& c : cases) EXPECT_EQ(KdbPercentDone(c.Done, c.Total), c.Percent) << c.Done << " of " << c.Total;
}

TEST(KdbDataSetProgressTest, TheRoundedPercentageGoesToTheNearestAndCountsAnEmptyTotalAsDone) {
  struct Case {
    int32_t Done;
    int32_t Total;
    int Percent;
  };
  // 1 of 200 is exactly 0.5 and goes up to 1, while 1 of 201 lies just below and gives 0. With a
  // total of 0 or less, Done decides: 0 gives 0 and 3 gives 100.
  const Case cases[] = {
      {1, 3, 33},   {2, 3, 67},        {1, 200, 1},  {1, 201, 0},  {0, 0, 0},     {3, 0, 100},
      {0, -4, 0},   {-5, 100, 0},      {150, 100, 100},           {INT_MAX, INT_MAX, 100},
      {INT_MAX - 1, INT_MAX, 100},     {2'000'000'000, 2'100'000'000, 95},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KdbPercentDoneRounded(c.Done, c.Total), c.Percent) << c.Done << " of " << c.Total;
}

// A flat call that calls its callback twice, as the engine's long
// operations report progress more than once, and answers how often the
// callback asked to stop.
template <class TCallback>
int FlatCallWithProgress(TCallback Callback) {
  return Callback() + Callback();
}

TEST(KdbDataSetCallbackTest, AnExceptionOfAHandlerIsRaisedOnceTheFlatCallReturned) {
  int handled = 0;
  auto callback = [&] {
    // The 1 is what the callback answers once its handler has failed. Two callbacks make the sum
    // of 2 checked below.
    return KdbRunCallbackHandler<int16_t>(1, [&]() -> int16_t {
      ++handled;
      throw EConvertError(std::string(handled == 1 ? "first" : "second"));
    });
  };
  // Assigned inside the lambda, because KdbCallWithCallbacks raises instead of returning and the
  // flat call's result would be lost.
  int answered = -1;
  try {
    KdbCallWithCallbacks([&] { return answered = FlatCallWithProgress(callback); });
    FAIL() << "nothing raised";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "first");
  }
  EXPECT_EQ(answered, 2);  // the engine was told to stop both times
  EXPECT_EQ(handled, 1);   // and the failed handler was not asked again
  // Raising the exception also cleared it, so the next call just returns its own result.
  EXPECT_EQ(KdbCallWithCallbacks([] { return 7; }), 7);

  // A handler that succeeds passes its answer on.
  EXPECT_EQ(KdbRunCallbackHandler<int16_t>(1, []() -> int16_t { return 0; }), 0);
}

TEST(KdbDataSetCallbackTest, AKeptExceptionBelongsToItsThread) {
  std::thread other([] { KdbRunCallbackHandler<int16_t>(1, []() -> int16_t { throw EConvertError("other"); }); });
  // Joined before the check, so the other thread has certainly kept its exception by then and the
  // result does not depend on timing.
  other.join();
  EXPECT_NO_THROW(KdbRethrowCallbackException());
  KdbRunCallbackHandler<int16_t>(1, []() -> int16_t { throw EConvertError("mine"); });
  EXPECT_THROW(KdbRethrowCallbackException(), EConvertError);
  // The first rethrow took the exception away, so a second one finds nothing.
  EXPECT_NO_THROW(KdbRethrowCallbackException());
}

// A progress callback whose handler fails on its second report.
int ProgressReports = 0;
// A plain function has no captures, so the count lives outside it and the test has to reset it
// before the call.
int16_t FailingProgress(int32_t, int32_t) {
  return KdbRunCallbackHandler<int16_t>(1, []() -> int16_t {
    if (++ProgressReports == 2) throw EConvertError(std::string("Abbruch im Ereignis"));
    return 0;
  });
}

using KdbDataSetCallbackEngineTest = MarkCallsTest;

TEST_F(KdbDataSetCallbackEngineTest, AHandlersExceptionStopsTheEngineAndIsRaisedAfterTheCall) {
  ASSERT_EQ(CursorOf(FCursor).SetIndex("ByOrt", false), 0);
  ProgressReports = 0;
  // A negative start value fails the check for a normal return if the call never assigns it.
  TKdbResult result = -999;
  try {
    KdbCallWithCallbacks([&] { return result = KdbMarkDuplicates(FCursor, FailingProgress); });
    FAIL() << "nothing raised";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "Abbruch im Ereignis");
  }
  EXPECT_GE(result, 0);  // the call itself returned normally
  EXPECT_EQ(ProgressReports, 2);  // later reports no longer reach the handler
  EXPECT_NO_THROW(KdbRethrowCallbackException());
}

}  // namespace
