/*
 * Dispatches the calls of KestrelPL programs by member number and carries out the string, time,
 * drive and number-format members itself. CallMember first refuses numbers without function, then
 * answers defaults when the execute flag is off, and only then runs a handler, which takes its
 * arguments from the stack and writes its result there. Engine errors and other exceptions raised
 * in a handler become a negative status, with their text kept in FText until the next failure
 * replaces it. Handlers that need the session or its context reach them through the compiler
 * registered for the object's session number.
 */
#include "programs/host/system/SystemEasyObject.h"

#include <filesystem>
#include <system_error>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbDateText.h"
#include "foundation/KdbDateTime.h"
#include "foundation/KdbError.h"
#include "programs/host/system/SystemMembers.h"
#include "programs/host/system/SystemStack.h"
#include "programs/host/system/SystemStrings.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/runtime/KdbCompilerList.h"
#include "platform/os/Clock.h"

namespace {


// 1 January 1602 as a packed date: the first day the operating system's
// time-zone conversion takes.
constexpr TKdbDate FirstConvertibleDate = (1602 << 9) | (1 << 5) | 1;

// Drive letters: 0 is A, 2 is C, 25 is Z.  Only C has a root here.
constexpr int64_t DriveC = 2;
constexpr int32_t DriveNoRoot = 1;
constexpr int32_t DriveFixed = 3;

}  // namespace

// The members are built from the same array that WriteDefault indexes by number, so the order of
// the definitions must follow the member numbers.
TSystemEasyObjectClass::TSystemEasyObjectClass()
    : TEasyObjectClass(SystemClassName, BuildModuleMembers(SystemMemberDefinitions, SystemClassName), "") {}

std::unique_ptr<TEasyObject> TSystemEasyObjectClass::CreateObject(uint16_t Session, uint16_t ClassId) {
  return std::make_unique<TSystemEasyObject>(Session, ClassId);
}

TSystemEasyObject::~TSystemEasyObject() = default;

// Hands Status back so that a member can fail in one return statement. Success does not clear the
// text, so it says something only after a failed call.
int32_t TSystemEasyObject::Fail(int32_t Status, const std::u16string& Detail) {
  FText = Detail;
  return Status;
}

int32_t TSystemEasyObject::NoTable(int64_t Table) {
  return Fail(SystemStatusNoTable, u"#" + AnsiToWide(std::to_string(Table)));
}

// Null when the session number has no compiler, the compiler no session, or the session is not
// open. It is looked up on every call, so a session closed in between is noticed.
TKdbLocalSession* TSystemEasyObject::LocalSession() const {
  TKdbCompiler* compiler = KdbSessionCompiler(Session);
  TKdbLocalSession* session = compiler ? compiler->Session() : nullptr;
  return session && session->IsOpen() ? session : nullptr;
}

// Asks for an open session too: a compiler whose session was closed gives null, although it
// exists.
TKdbDbContext* TSystemEasyObject::ProgramContext() const {
  TKdbCompiler* compiler = KdbSessionCompiler(Session);
  return compiler && LocalSession() ? compiler->DbContext() : nullptr;
}

// Chooses by the result type's name in the definitions. Members count from 1 and the array from 0,
// hence the -1. A type not listed here leaves the stack as it is.
void TSystemEasyObject::WriteDefault(int32_t MemberNo, TUserStack& Stack) {
  if (MemberNo < 1 || MemberNo > smLastSystemMember) return;
  const std::string_view type = SystemMemberDefinitions[size_t(MemberNo - 1)].ResultType;
  if (type == "Integer")
    SetIntResult(Stack, MemberNo == smGetDrive || MemberNo == smDiskFree || MemberNo == smFlush ? 1 : 0);
  else if (type == "string")
    SetTextResult(Stack, u"");
  else if (type == "Real" || type == "DateTime")
    SetRealResult(Stack, 0.0);
}

int32_t TSystemEasyObject::CallMember(int32_t MemberNo, TUserStack& Stack, bool Mode, bool) {
  FExecute = Mode;
  // These cases come before the execute flag is looked at: the detail text can be read with the
  // flag off, and members without function are refused either way.
  switch (MemberNo) {
    case smText:
      SetTextResult(Stack, FText);
      return 0;
    case smNewGuid:
    case smStrToDateTime:
    case smMakeTime:
    case smMakeDate:
    case smMakeDateTime:
    case smErr:
      return SystemStatusNoFunction;
    default:
      break;
  }
  // Must precede the default branch, which answers 0 and would make an unknown number look like a
  // success.
  if (MemberNo < 1 || MemberNo > smLastSystemMember) return SystemStatusNoFunction;
  if (!Mode) {
    WriteDefault(MemberNo, Stack);
    return 0;
  }
  try {
    switch (MemberNo) {
      case smCloseFindFile:
        CloseFindFile();
        return 0;
      case smFindFirstFile:
        return FindFirstFile(Stack);
      case smFindNextFile:
        return FindNextFile(Stack);
      case smImportOdbc:
        SetIntResult(Stack, 0);
        return 0;
      case smGetOdbcError:
        // The fourth parameter is emptied so that the caller's variable does not keep an earlier
        // text.
        SetTextParam(Stack, 4, u"");
        SetIntResult(Stack, 0);
        return 0;
      case smAssigned:
        SetIntResult(Stack, IntArg(Stack, 1) > 0 ? 1 : 0);
        return 0;
      case smSetNumberFormats:
        return SetNumberFormats(Stack);
      case smCheckMemos:
        return CheckMemos(Stack);
      case smOpenDB:
        return OpenDB(Stack);
      case smCloseDB:
        return CloseDB(Stack);
      case smStrAdd:
        SetTextResult(Stack, DecimalTextAdd(TextArg(Stack, 1), TextArg(Stack, 2)));
        return 0;
      case smStrComp:
        SetRealResult(Stack, TextSimilarity(TextArg(Stack, 1), TextArg(Stack, 2)));
        return 0;
      case smIncField:
        return IncField(Stack);
      case smGetIdent:
        return GetIdent(Stack);
      case smFirstMark:
        return FirstMark(Stack);
      case smNextMark:
        return NextMark(Stack);
      case smFileMode:
        return FileMode(Stack);
      case smFirstDir:
        return FirstDir(Stack);
      case smNextDir:
        return NextDir(Stack);
      case smFlush:
        SetIntResult(Stack, 1);
        return 0;
      case smTestField:
        return TestField(Stack);
      case smUtcToLocal:
        return ConvertTimeStamp(Stack, true);
      case smLocalToUtc:
        return ConvertTimeStamp(Stack, false);
      case smGetDrive: {
        const int64_t drive = IntArg(Stack, 1);
        // Examples: 2 gives 3, 25 gives 1, 26 and -1 give 0.
        SetIntResult(Stack, drive < 0 || drive > 25 ? 0 : drive == DriveC ? DriveFixed : DriveNoRoot);
        return 0;
      }
      case smSleep: {
        const int64_t delay = IntArg(Stack, 1);
        // The argument counts hundredths of a second: 50 sleeps 500 ms. It is capped at 214748364
        // before the multiplication, so the product, at most 2147483640, fits the 32-bit
        // parameter.
        if (delay > 0) TimeSource().Sleep(uint32_t(std::min<int64_t>(delay, INT32_MAX / 10) * 10));
        return 0;
      }
      case smOpenSQL:
        return RunSql(Stack, true);
      case smExecSQL:
        return RunSql(Stack, false);
      case smDelTable:
        return DelTable(Stack);
      case smDiskFree:
        return DiskFree(Stack);
      case smCheckDatabase:
        return CheckDatabase(Stack);
      case smRename:
        return Rename(Stack);
      case smCopyFile:
        return CopyFile(Stack);
      default:
        return SystemStatusNoFunction;
    }
  } catch (const EKdbEngine& e) {
    // An engine error keeps its own number: 88 becomes status -88. Other exceptions share
    // SystemStatusFailed.
    return Fail(-e.ErrorCode, e.Description);
  } catch (const Exception& e) {
    return Fail(SystemStatusFailed, e.Message());
  }
}

// Only 1 chooses the comma; 0, 2 and 3 give the point. The date and time styles are set even
// without an open session, while the separator belongs to the session and is then left alone.
int32_t TSystemEasyObject::SetNumberFormats(TUserStack& Stack) {
  int64_t numerical = IntArg(Stack, 1);
  if (numerical < 0 || numerical > 3) numerical = 0;
  SetKdbDateTimeStyles(TKdbDateStyle(IntArg(Stack, 2)), TKdbTimeStyle(IntArg(Stack, 3)));
  if (TKdbLocalSession* session = LocalSession()) session->Services().SetDecimalSeparator(numerical == 1 ? ',' : '.');
  return 0;
}

int32_t TSystemEasyObject::ConvertTimeStamp(TUserStack& Stack, bool ToLocal) {
  const double value = RealArg(Stack, 1);
  TKdbTimeStamp stamp;
  try {
    stamp = FloatToKdbTimeStamp(value);
  } catch (const EConvertError&) {
    // A number that is no time stamp at all gets the same status and text as one that lies too
    // early.
    return Fail(SystemStatusTimeStamp, u"TimeStamp");
  }
  // The packed date holds the year above bit 9, the month above bit 5 and the day below, so
  // comparing the integers compares the calendar: 31 December 1601 is 820127, the limit 820257.
  if (stamp.Date < FirstConvertibleDate) return Fail(SystemStatusTimeStamp, u"TimeStamp");
  TKdbTimeStamp converted;
  if (ToLocal)
    KdbTimeStampUTCToLocal(stamp, converted);
  else
    KdbTimeStampLocalToUTC(stamp, converted);
  SetRealResult(Stack, KdbTimeStampToFloat(converted));
  return 0;
}

// Drives count differently here than in GetDrive: 0 is the current folder and C is 3, not 2. Any
// other number, and a folder that cannot be queried, gives the value -1 with status 0.
int32_t TSystemEasyObject::DiskFree(TUserStack& Stack) {
  const int64_t drive = IntArg(Stack, 1);
  std::error_code error;
  std::filesystem::path folder;
  if (drive == 0)
    folder = std::filesystem::current_path(error);
  else if (drive == DriveC + 1)
    folder = "/";
  else {
    SetIntResult(Stack, -1);
    return 0;
  }
  std::filesystem::space_info space{};
  // Skipped when the current folder could not be found, so that its error is kept and leads to -1
  // below.
  if (!error) space = std::filesystem::space(folder, error);
  SetIntResult(Stack, error ? -1 : int64_t(space.available));
  return 0;
}
