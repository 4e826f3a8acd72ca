/*
 * Checks the ":System" class in two ways: the member table as it stands in the class registry, and
 * the members' answers when called with an argument block or from program text. CallSystem returns
 * the status, and the value is read afterwards; RunText gives both type and value as text, such as
 * "I 3". Several tests change state that outlives them (the registry, the time zone, the date
 * styles, the RAM text) and put it back before they end.
 */
#include "programs/host/system/SystemEasyObject.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "foundation/KdbDateText.h"
#include "foundation/KdbDateTime.h"
#include "foundation/RamText.h"
#include "programs/host/system/SystemMembers.h"
#include "programs/host/system/tests/support/SystemFixture.h"
#include "language/values/EasyClasses.h"
#include "language/values/ExceptionObjectClass.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"

namespace {

using namespace std::string_literals;

// Works on an emptied registry and leaves it empty. The exception class is registered ahead of
// ":System" because the result type of Err is that class's index.
TEST(SystemMemberTables, BuildIntoTheClassesWithTheirSignatures) {
  ResetEasyObjectClasses();
  RegisterExceptionClass();
  const uint16_t system = RegisterEasyClass(std::make_unique<TSystemEasyObjectClass>());
  ASSERT_GT(system, 0);
  TEasyObjectClass& cls = *EasyObjectClasses().GetClass(system);
  ASSERT_EQ(cls.MemberCount(), 38);
  for (int32_t n = 1; n <= cls.MemberCount(); ++n) {
    TMemberAttributes member;
    ASSERT_TRUE(cls.GetMember(n, member));
    // The dispatch and the defaults both rely on this: the n-th definition has to carry the code
    // n.
    EXPECT_EQ(member.Code, n) << member.Name;
    EXPECT_FALSE(member.IsProperty) << member.Name;
  }
  struct Case {
    int32_t Member;
    const char* Name;
    size_t Parameters;
    uint16_t Required;
    uint16_t Result;
  };
  const Case cases[] = {
      {smFindFirstFile, "FindFirstFile", 8, 8, KdbVtInteger}, {smOpenDB, "OpenDB", 4, 3, KdbVtInteger},
      {smTestField, "TestField", 2, 0, KdbVtInteger},         {smDelTable, "DelTable", 3, 1, KdbVtInteger},
      {smStrComp, "StrComp", 2, 2, KdbVtReal},                {smUtcToLocal, "UtcToLocal", 1, 1, KdbVtDateTime},
      {smSleep, "Sleep", 1, 1, KdbVtEmpty},                   {smNextDir, "NextDir", 0, 0, KdbVtString},
  };
  for (const Case& c : cases) {
    TMemberAttributes member;
    ASSERT_TRUE(cls.GetMember(c.Member, member));
    EXPECT_EQ(member.Name, c.Name);
    // Element 0 of a signature is the result, the parameters follow from 1: FindFirstFile with its
    // eight parameters has nine elements.
    EXPECT_EQ(member.Signature.size(), c.Parameters + 1) << c.Name;
    EXPECT_EQ(member.RequiredCount, c.Required) << c.Name;
    EXPECT_EQ(member.Signature[0].Type, c.Result) << c.Name;
  }
  // By-reference parameters, the object result and the German names.
  TMemberAttributes find;
  ASSERT_TRUE(cls.GetMember(smFindFirstFile, find));
  // The first two parameters go in by value; 3 to 8 are variables of the caller that the member
  // fills.
  for (size_t i = 1; i <= 8; ++i) EXPECT_EQ((find.Signature[i].Flags & EasyParamByReference) != 0, i >= 3) << i;
  EXPECT_EQ(find.Signature[5].Type, KdbVtDate);
  EXPECT_EQ(find.Signature[6].Type, KdbVtTime);
  TMemberAttributes err;
  ASSERT_TRUE(cls.GetMember(smErr, err));
  EXPECT_EQ(err.Signature[0].Type, EasyObjectClasses().IndexOf("Exception"));
  // Both languages' names lead to one code. The look-up takes names in the ANSI code page, so the
  // umlauts are converted first.
  EXPECT_EQ(FindMemberCode(Utf8ToAnsi("NächsteDateiFinden")), FindMemberCode("FindNextFile"));
  EXPECT_EQ(FindMemberCode(Utf8ToAnsi("SchließeDB")), FindMemberCode("CloseDB"));
  TMemberAttributes close;
  ASSERT_TRUE(cls.GetMember(smCloseFindFile, close));
  EXPECT_EQ(close.Description, Utf8ToAnsi("Gibt die für FindFirstFile/FindNextFile benötigten Ressourcen zurück."));
  ResetEasyObjectClasses();
}

class SystemTest : public SystemModuleTest {};

// The forty nines plus 1 give a number of 41 digits, which no 64-bit integer holds, so the sum has
// to be formed on the text. "Haus" and "Maus" agree in three of four letters, hence 0.75; an empty
// text counts as fully similar.
TEST_F(SystemTest, ProgramsCallTheStringMembers) {
  struct Case {
    std::string Text, Value;
  };
  const Case cases[] = {
      {"StrAdd('999', '1')", "S 1000"},
      {"StrAdd('0', '0')", "S 0"},
      {"StrAdd('" + std::string(40, '9') + "', '1')", "S 1" + std::string(40, '0')},
      {"StrComp('abc', 'abc')", "R 1"},
      {"StrComp('', 'abc')", "R 1"},
      {"StrComp('Haus', 'Maus')", "R 0.75"},
      {"GetDrive(2)", "I 3"},
      {"GetDrive(26)", "I 0"},
      {"Flush()", "I 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunText(c.Text), c.Value) << c.Text;
}

TEST_F(SystemTest, WithoutTheExecuteFlagMembersOnlyAnswerTheirDefaults) {
  struct Case {
    int32_t Member;
    std::vector<TMemberArg> Args;
    const char* Result;  // "I n" or "S text"
  };
  // The defaults differ from what a real run would answer where that is possible: GetDrive(2)
  // gives 3 when it runs and 1 when it does not.
  const Case cases[] = {
      {smStrAdd, {u"1"s, u"2"s}, "S "},          {smGetDrive, {int64_t(2)}, "I 1"},
      {smDiskFree, {int64_t(0)}, "I 1"},         {smFlush, {}, "I 1"},
      {smOpenDB, {u"Kunde"s}, "I 0"},            {smCheckDatabase, {}, "I 0"},
      {smGetIdent, {u"RAMTEXT"s, u"x"s}, "S "}, {smFileMode, {int64_t(1)}, "S "},
  };
  // OpenDB is among the cases; an unchanged count shows that it opened no table.
  const int32_t relations = FSession->GetRelationCount();
  for (const Case& c : cases) {
    ASSERT_EQ(CallSystem(c.Member, c.Args, false), 0) << c.Member;
    // The first letter of the expected text decides whether the integer or the text result is
    // read.
    const std::string result = std::string(c.Result).substr(0, 1) == "I" ? "I " + std::to_string(IntResult())
                                                                         : "S " + TextResult();
    EXPECT_EQ(result, c.Result) << c.Member;
  }
  EXPECT_EQ(FSession->GetRelationCount(), relations);
}

TEST_F(SystemTest, MembersWithoutFunctionAnswer128) {
  // The table ends at 38, so 39 is the first number past it. 0 is left out because it is the
  // member that answers the detail text.
  for (const int32_t member : {22, 23, 28, 29, 30, 34, 39, 110, -1}) {
    EXPECT_EQ(CallSystem(member, {}, true), SystemStatusNoFunction) << member;
    EXPECT_EQ(CallSystem(member, {}, false), SystemStatusNoFunction) << member;
  }
  // From a program the status is the run's error.
  EXPECT_NE(RunLines({"XXXMakeTime(1)"}), 0);
}

TEST_F(SystemTest, TimeStampsFollowTheTimeZone) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned. After that the pointer
  // serves only to tell whether TZ was set.
  const std::string before = saved ? saved : "";
  setenv("TZ", "Europe/Berlin", 1);
  // The C library takes over a changed TZ for certain only with this call; the same holds after
  // the restoring below.
  tzset();
  // In January Berlin is one hour ahead of UTC, so 12:00 becomes 13:00. A summer date would differ
  // by two hours.
  const double noon = KdbTimeStampToFloat(MakeKdbTimeStamp(EncodeKdbDate(2026, 1, 15), 12 * 3600000));
  const double one = KdbTimeStampToFloat(MakeKdbTimeStamp(EncodeKdbDate(2026, 1, 15), 13 * 3600000));
  EXPECT_EQ(CallSystem(smUtcToLocal, {noon}), 0);
  EXPECT_DOUBLE_EQ(RealResult(), one);
  EXPECT_EQ(CallSystem(smLocalToUtc, {one}), 0);
  EXPECT_DOUBLE_EQ(RealResult(), noon);
  // The last day before the limit of 1 January 1602.
  const double early = KdbTimeStampToFloat(MakeKdbTimeStamp(EncodeKdbDate(1601, 12, 31), 0));
  EXPECT_EQ(CallSystem(smUtcToLocal, {early}), SystemStatusTimeStamp);
  EXPECT_EQ(SystemText(), "TimeStamp");
  EXPECT_EQ(CallSystem(smLocalToUtc, {-5.0}), SystemStatusTimeStamp);
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(SystemTest, NumberFormatsChooseTheDecimalSeparator) {
  ASSERT_EQ(RunLines({"SetNumberFormats(1, 0, 0)"}), 0) << Message();
  EXPECT_EQ(RunText("Str(1.5, 1, 1)"), "S 1,5");
  ASSERT_EQ(RunLines({"SetNumberFormats(2, 0, 0)"}), 0) << Message();
  EXPECT_EQ(RunText("Str(1.5, 1, 1)"), "S 1.5");
  // Outside 0 to 3 counts as 0.
  ASSERT_EQ(RunLines({"SetNumberFormats(1, 0, 0)"}), 0) << Message();
  // The comma set just before makes the fallback visible: 7 counts as 0 and brings the point back.
  // The same call sets date style 1, which is checked next.
  ASSERT_EQ(CallSystem(smSetNumberFormats, {int64_t(7), int64_t(1), int64_t(0)}), 0);
  EXPECT_EQ(RunText("Str(1.5, 1, 1)"), "S 1.5");
  EXPECT_EQ(GetKdbDateFormat(), [] {
    SetKdbDateTimeStyles(1, 0);
    return GetKdbDateFormat();
  }());
  // The styles do not belong to the session and would stay for the tests that follow.
  SetKdbDateTimeStyles(0, 0);
}

TEST_F(SystemTest, SleepWaitsOnThePlatformClock) {
  const int64_t before = TimeSource().TickCount();
  ASSERT_EQ(RunLines({"Sleep(50)"}), 0) << Message();
  // 50 hundredths of a second are 500 ms. The exact comparison works because the fixture's clock
  // advances only by what is slept.
  EXPECT_EQ(TimeSource().TickCount() - before, 500);
  ASSERT_EQ(CallSystem(smSleep, {int64_t(-3)}), 0);
  EXPECT_EQ(TimeSource().TickCount() - before, 500);
}

TEST_F(SystemTest, DrivesAreTheRootAndTheCurrentFolder) {
  struct Case {
    int64_t Drive, Type;
  };
  for (const Case& c : {Case{2, 3}, Case{0, 1}, Case{25, 1}, Case{26, 0}, Case{-1, 0}}) {
    ASSERT_EQ(CallSystem(smGetDrive, {c.Drive}), 0);
    EXPECT_EQ(IntResult(), c.Type) << c.Drive;
  }
  // Blocks available to ordinary users times the fragment size, the same figure that DiskFree
  // takes from the file system.
  auto free = [](const char* Folder) {
    struct statvfs info {};
    statvfs(Folder, &info);
    return double(info.f_bavail) * double(info.f_frsize);
  };
  ASSERT_EQ(CallSystem(smDiskFree, {int64_t(0)}), 0);
  // Other processes may write between the two readings, so 64 MiB of difference are allowed.
  EXPECT_NEAR(double(IntResult()), free("."), 64.0 * 1024 * 1024);
  ASSERT_EQ(CallSystem(smDiskFree, {int64_t(3)}), 0);
  EXPECT_NEAR(double(IntResult()), free("/"), 64.0 * 1024 * 1024);
  // C is 3 in this count, so 4 is D, which does not exist here: the value is -1 while the status
  // stays 0.
  ASSERT_EQ(CallSystem(smDiskFree, {int64_t(4)}), 0);
  EXPECT_EQ(IntResult(), -1);
}

TEST_F(SystemTest, OdbcMembersDoNothingAndObjectsAreTested) {
  ASSERT_EQ(CallSystem(smImportOdbc, {int64_t(1), u"Quelle"s}), 0);
  EXPECT_EQ(IntResult(), 0);
  // The last argument carries a text beforehand, so that the check below sees it being emptied.
  ASSERT_EQ(CallSystem(smGetOdbcError, {int64_t(1), int64_t(5), int64_t(6), u"alt"s}), 0);
  EXPECT_EQ(IntResult(), 0);
  EXPECT_EQ(TextParam(4), "");
  for (const int64_t handle : {int64_t(0), int64_t(3)}) {
    ASSERT_EQ(CallSystem(smAssigned, {handle}), 0);
    EXPECT_EQ(IntResult(), handle ? 1 : 0);
  }
}

TEST_F(SystemTest, TheRamTextGoesToTheConsole) {
  RamTextRewrite();
  RamTextWrite(u"an die Konsole");
  testing::internal::CaptureStdout();
  const int32_t status = CallSystem(smCopyFile, {u"RAMTEXT"s, u"con"s});
  // Fetched before the first assertion: a failing ASSERT would otherwise leave the test with
  // standard output still captured.
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0);
  EXPECT_EQ(IntResult(), 0);
  EXPECT_EQ(out, "an die Konsole");
  // The device name is given in small letters and must still be recognised, not taken for a file
  // in the current folder.
  EXPECT_NE(access("con", F_OK), 0) << "no file named CON";
  RamTextRewrite();
}

// A reset drops the program but must keep the registry; otherwise the numbers compiled into later
// programs would point to no class.
TEST_F(SystemTest, TheClassesOutliveAProgramReset) {
  FCompiler->ResetProgram();
  EXPECT_EQ(RunText("StrAdd('1', '1')"), "S 2");
  EXPECT_GT(EasyObjectClasses().IndexOf(":Comm"), 0);
}

}  // namespace
