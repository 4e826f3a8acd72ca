/*
 * Keeps what the engine code of one session shares: the last error, a rotating log, text
 * comparison and the language objects, and adds helpers for sets and lists of table numbers.
 * Errors come together in one SetError overload, which normalises the code, stores it negated and
 * then logs the finished message. The language objects are made on top of the stack and the
 * sorter, which fixes the order of creation and release. Comparisons go to the loaded driver or,
 * without one, to the built-in collation.
 */
#include "foundation/KdbServices.h"

#include <algorithm>
#include <limits>

#include "foundation/FileSystem.h"
#include "foundation/KdbSorter.h"
#include "foundation/KdbStack.h"
#include "foundation/LanguageDriver.h"
#include "foundation/LanguageServices.h"
#include "foundation/OSFileSystem.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/os/FileNames.h"

namespace {

constexpr int32_t KdbLogGenerations = 5;
constexpr int32_t KdbMaxLogLevel = 4;
constexpr const char* KdbLogCategory = "Services";

bool EndsWithDelimiter(const std::string& Dir) {
  return !Dir.empty() && (Dir.back() == '/' || Dir.back() == '\\');
}

// Caps the length at the largest int32_t, so that a huge size cannot turn negative in the cast.
int32_t TextLength(size_t Size) {
  return static_cast<int32_t>(std::min<size_t>(Size, std::numeric_limits<int32_t>::max()));
}

// A code outside the message table becomes message 52 ("Unbekannter
// Fehler: %s") with the code in its argument, so that it never reads as
// success or as an empty message.
void NormalizeError(int32_t& Code, std::string& Arg) {
  if (Code >= 1 && Code <= KdbMaxEngineMessage) return;
  // The argument is built before Code is overwritten: code 200 with "x" gives "200: x", with an
  // empty argument just "200".
  Arg = Arg.empty() ? IntToStr(Code) : IntToStr(Code) + ": " + Arg;
  Code = KdbErrorUnknown;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TKdbServices::TKdbServices(int16_t SessionNo) : FSessionNo(SessionNo), FStack(std::make_unique<TKdbStack>()) {
  FSorter = std::make_unique<TKdbSorter>(*FStack);
  // Without a registered core the session still starts; Variables and ExternalCalls then try again
  // on first use.
  if (LanguageCore()) CreateLanguageObjects();
}

// Releases users before what they use: the solver and coder go while the variables still exist,
// because the evaluation hook has to be taken out of them, and the sorter goes before its stack.
TKdbServices::~TKdbServices() {
  FDatabaseFileSystem = nullptr;
  FPathFileSystem = nullptr;
  FDirFileSystem.reset();
  try {
    // Going through SetLogLevel writes the closing line; should that raise, the handler still
    // closes the file.
    SetLogLevel(0);
  } catch (...) {  // a destructor lets nothing escape
    CloseLogFile();
  }
  FreeCoderAndSolver();
  FExternalCalls.reset();
  FVariables.reset();
  FSorter.reset();
  FStack.reset();
}

void TKdbServices::CreateLanguageObjects() {
  IKdbLanguageCore& core = RequireLanguageCore();
  // Each object is tested by itself, so a repeated call fills only the gaps and references handed
  // out earlier stay valid.
  if (!FVariables) FVariables = core.CreateVariables(*FStack, *FSorter);
  if (!FExternalCalls) FExternalCalls = core.CreateExternalCalls();
  CheckPrecondition(FVariables && FExternalCalls, "The language core made no variables or external calls");
}

IKdbVariablesServices& TKdbServices::Variables() {
  if (!FVariables) CreateLanguageObjects();
  return *FVariables;
}

IKdbExternalCallsServices& TKdbServices::ExternalCalls() {
  if (!FExternalCalls) CreateLanguageObjects();
  return *FExternalCalls;
}

void TKdbServices::CreateCoderAndSolver() {
  IKdbLanguageCore& core = RequireLanguageCore();
  if (!FCoder) FCoder = core.CreateCoder(*this);
  if (!FSolver) FSolver = core.CreateSolver(*this);
  CheckPrecondition(FCoder && FSolver, "The language core made no coder or solver");
}

void TKdbServices::FreeCoderAndSolver() {
  // The variables must not keep evaluating through a solver that is gone.
  if (FSolver && FVariables) FVariables->SetEvaluationHook(nullptr);
  FSolver.reset();
  FCoder.reset();
}

// ---------------------------------------------------------------------------
// Errors

void TKdbServices::SetError(int32_t Code, const std::string& Arg) {
  // The real error is recorded already and must stay the last one.
  if (Code == KdbErrorAlreadyReported) return;
  std::string arg = Arg;
  NormalizeError(Code, arg);
  // Code 88 is stored as -88. After NormalizeError the code lies within 1 to 188, so it fits 16
  // bits and the stored value is below 0, which GetErrorMessage takes as the sign of an error.
  FErrorCode = static_cast<int16_t>(-Code);
  FErrorArg = arg;
  FErrorState = 1;
  // Logging comes last because GetErrorMessage reads the code and argument just stored.
  if (Code != KdbErrorRecordNotFound) Log(2, Format("Error %d", {Code}), GetErrorMessage());
}

void TKdbServices::SetError(int32_t Code, const std::u16string& Description) {
  SetError(Code, WideToAnsi(Description));
}

void TKdbServices::SetErrorAt(int32_t Code, const std::u16string& Description, const std::string& Statement,
                              int32_t Position) {
  SetErrorAt(Code, WideToAnsi(Description), true, Statement, Position);
}

void TKdbServices::SetErrorAt(int32_t Code, const std::string& Arg, bool Force, const std::string& Source,
                              int32_t Pos) {
  // FErrorState is 0 without an error, 1 with a plain error and 2 with a positioned one. An
  // unforced call in state 1 keeps the recorded code and only adds the place; in state 2 it
  // changes nothing and does not reach the solver.
  if ((Force || FErrorState == 0) && Code != KdbErrorAlreadyReported) SetError(Code, Arg);
  if (!Force && FErrorState >= 2) return;
  FErrorSource = Source;
  std::replace(FErrorSource.begin(), FErrorSource.end(), '\t', ' ');
  // The position may lie one past the last character: for "ab ?" the range is 0 to 5.
  FErrorPos = std::clamp<int64_t>(Pos, 0, static_cast<int64_t>(Source.size()) + 1);
  FErrorState = 2;
  if (FSolver) {
    std::string arg = Arg;
    // SetError normalised only its own copy of the code, so the solver's copy needs the same step.
    if (Code != KdbErrorAlreadyReported) NormalizeError(Code, arg);
    FSolver->ReportError(Code, arg.substr(0, 255));
  }
}

std::string TKdbServices::GetErrorMessage() const {
  if (FErrorCode >= 0) return "";
  return FormatEngineMessage(-FErrorCode, FErrorArg);
}

void TKdbServices::ClearError() {
  FErrorState = 0;
  FErrorCode = 0;
  FErrorArg.clear();
  FErrorSource.clear();
  FErrorPos = 0;
}

// ---------------------------------------------------------------------------
// Log

void TKdbServices::SetPrivateDir(const std::string& Dir) {
  FPrivateDir = Dir.empty() ? SysGetTempPath() : Dir;
  if (!EndsWithDelimiter(FPrivateDir)) FPrivateDir += '/';
}

// Generation 1 is the newest: connection 3 writes to KdbLog3_01.txt.
std::string TKdbServices::LogFileName(int32_t N) const {
  return FPrivateDir + Format("KdbLog%d_%.2d.txt", {FConnectionId, N});
}

// Weighs the old state against the new one: on to on changes only the level, off to off does
// nothing, on to off closes the file, and off to on rotates and opens. Levels above 4 count as 4.
TKdbResult TKdbServices::SetLogLevel(int32_t Level) {
  if (FLogLevel > 0 && Level > 0) {
    FLogLevel = static_cast<int16_t>(std::clamp(Level, 1, KdbMaxLogLevel));
    return 0;
  }
  if (FLogLevel <= 0 && Level <= 0) {
    FLogLevel = 0;
    return 0;
  }
  if (FLogLevel > 0) {
    // Must come before the level drops to 0, since Log discards every line at that level.
    Log(1, KdbLogCategory, "KestrelDB log file closed");
    CloseLogFile();
    FLogLevel = 0;
    return 0;
  }
  // Rotate: generation 5 goes, 1 to 4 move up by one.
  for (int32_t n = KdbLogGenerations; n >= 1; --n) {
    // Counting down frees each target name first: 5 is deleted, then 4 moves to 5, and so on until
    // name 1 is free for the new file.
    std::string name = LogFileName(n);
    if (!SysFileExists(name)) continue;
    if (n == KdbLogGenerations)
      SysDeleteFile(name);
    else
      SysMoveFile(name, LogFileName(n + 1));
  }
  std::string name = LogFileName(1);
  FLogFile = SysOpenFile(name, TFileAccess::Write, TFileShare::DenyWrite, TFileDisposition::CreateAlways);
  if (FLogFile == InvalidFileHandle) {
    // The level is still 0 here, so SetError records the failure without trying to log it.
    SetError(KdbErrorWriteFile, name);
    return -KdbErrorWriteFile;
  }
  // Position and level are set before the first Log call, which would otherwise drop its line.
  FLogPosition = 0;
  FLogLevel = static_cast<int16_t>(std::min(Level, KdbMaxLogLevel));
  Log(1, KdbLogCategory, "KestrelDB log file opened");
  return 0;
}

void TKdbServices::Log(int32_t Level, const std::string& Category, const std::string& Text) {
  if (FLogLevel <= 0 || Level > FLogLevel || FLogFile == InvalidFileHandle) return;
  const TFormatSettings& settings = FormatSettings();
  std::string stamp = FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat, Now());
  // The widths are minimums: "Services" gets 12 blanks in front to fill 20 columns, while a longer
  // category is not cut.
  WriteLogLine(Format("%12s%2d%20s%s", {stamp, Level, Category, Text}) + "\r\n");
}

void TKdbServices::WriteLogLine(const std::string& Line) {
  // A log that cannot be written must not stop the engine: the line is lost.
  int32_t written = SysWriteAt(FLogFile, Line.data(), TextLength(Line.size()), FLogPosition);
  // The position moves only by what was written, so after a failed write the next line goes to the
  // same place.
  if (written > 0) FLogPosition += written;
}

// Resetting the handle makes a second call harmless, as the destructor may close after a failed
// SetLogLevel.
void TKdbServices::CloseLogFile() {
  if (FLogFile != InvalidFileHandle) SysCloseFile(FLogFile);
  FLogFile = InvalidFileHandle;
}

// ---------------------------------------------------------------------------
// Language driver and collation

TKdbResult TKdbServices::LoadDriver(const std::string& Name, bool Keep) {
  if (Name == FDriverName) return 0;
  // The name "*" stands for no choice made. Once a name is kept, even the empty one for the
  // built-in collation, a different name is refused until UnloadLanguageDriver; this holds for a
  // mere test too.
  if (FDriverName != "*") return -KdbErrorDriverInUse;
  if (Name.empty()) {
    if (Keep) FDriverName.clear();
    return 0;
  }
  // Loading into a local leaves the session untouched on failure and frees the driver at the end
  // of a mere test.
  std::unique_ptr<TKdbLanguageDriver> driver;
  TKdbResult result = TKdbLanguageDriver::Load(FDriverDir, Name, driver);
  if (result < 0) return result;
  if (Keep) {
    FDriver = std::move(driver);
    FDriverName = Name;
  }
  return 0;
}

TKdbResult TKdbServices::SetLanguageDriver(const std::string& Name) { return LoadDriver(Name, true); }

TKdbResult TKdbServices::TestLanguageDriver(const std::string& Name) { return LoadDriver(Name, false); }

void TKdbServices::UnloadLanguageDriver() {
  FDriver.reset();
  FDriverName.assign(1, '*');
}

int32_t TKdbServices::CollateBuf(const char* S1, const char* S2, TKdbCollateFlags Flags, int32_t Len2,
                                 int32_t Len1) const {
  // Len2 comes before Len1 in this method's parameters but after it in the driver's; both are
  // int32_t, so the compiler would not notice a swap.
  if (FDriver) return FDriver->CompareStrL(S1, S2, Len1, Len2, Flags & 3);
  return CollateCompareBuf(S1, S2, Len1, Flags, Len2);
}

int32_t TKdbServices::CollateBufW(const char16_t* S1, const char16_t* S2, TKdbCollateFlags Flags, int32_t Len2,
                                  int32_t Len1) const {
  if (FDriver) return FDriver->CompareStrW(S1, S2, Len1, Len2, Flags & 3);
  return CollateCompareBufW(S1, S2, Len1, Flags, Len2);
}

int32_t TKdbServices::CollateShort(std::string_view S1, std::string_view S2, TKdbCollateFlags Flags) const {
  return CollateBuf(S1.data(), S2.data(), Flags, TextLength(S2.size()), TextLength(S1.size()));
}

int32_t TKdbServices::CollateWideStr(std::u16string_view S1, std::u16string_view S2, TKdbCollateFlags Flags) const {
  return CollateBufW(S1.data(), S2.data(), Flags, TextLength(S2.size()), TextLength(S1.size()));
}

std::string TKdbServices::MakeHighString(int32_t Count) const { return std::string(std::max(Count, 0), '\x7f'); }

std::u16string TKdbServices::MakeHighWideString(int32_t Count) const {
  return std::u16string(std::max(Count, 0), u'\x7f');
}

// ---------------------------------------------------------------------------
// File systems and callbacks

void TKdbServices::SetDirFileSystem(std::unique_ptr<TcvOSFileSystem> FS) { FDirFileSystem = std::move(FS); }

TcvFileSystem* TKdbServices::GetFileSystem(const std::string& Directory) const {
  std::string_view dir(Directory);
  // Only one delimiter is removed: "/" becomes empty and selects the database file system, while
  // "//" still leaves "/" and selects the path file system.
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.remove_suffix(1);
  return dir.empty() ? FDatabaseFileSystem : FPathFileSystem;
}

int32_t TKdbServices::FindRelationNo(const std::string& Name) const {
  // Calling an empty std::function would raise std::bad_function_call; the check gives a failure
  // that names the cause.
  CheckPrecondition(static_cast<bool>(FFindRelationNo), "The session installed no relation-name lookup");
  return FFindRelationNo(Name);
}

int32_t TKdbServices::GetGlobalRelationId(int32_t Handle) const {
  CheckPrecondition(static_cast<bool>(FGlobalRelationId), "The session installed no global relation id");
  return FGlobalRelationId(Handle);
}

// ---------------------------------------------------------------------------
// Handle sets and handle lists

namespace {

// Guards the array index in the set operations: member 256 would address byte 32, one past the
// end.
bool IsSetMember(int32_t Member) { return Member >= 0 && Member <= 255; }

}  // namespace

void ByteSetInclude(TKdbByteSet& Set, int32_t Member) {
  // Member 10 lies in byte 1 (10 >> 3) at bit 2 (10 & 7), so the mask is 4.
  if (IsSetMember(Member)) Set[Member >> 3] |= static_cast<uint8_t>(1u << (Member & 7));
}

TKdbByteSet ByteSetWith(const TKdbByteSet& Set, int32_t Member) {
  TKdbByteSet result = Set;
  ByteSetInclude(result, Member);
  return result;
}

void ByteSetAdd(TKdbByteSet& Set, const TKdbByteSet& Other) {
  for (size_t i = 0; i < Set.size(); ++i) Set[i] |= Other[i];
}

TKdbByteSet ByteSetUnion(const TKdbByteSet& A, const TKdbByteSet& B) {
  TKdbByteSet result = A;
  ByteSetAdd(result, B);
  return result;
}

void ByteSetRemove(TKdbByteSet& Set, const TKdbByteSet& Other) {
  for (size_t i = 0; i < Set.size(); ++i) Set[i] &= static_cast<uint8_t>(~Other[i]);
}

void ByteSetExclude(TKdbByteSet& Set, int32_t Member) {
  if (IsSetMember(Member)) Set[Member >> 3] &= static_cast<uint8_t>(~(1u << (Member & 7)));
}

bool ByteSetContains(const TKdbByteSet& Set, int32_t Member) {
  return IsSetMember(Member) && (Set[Member >> 3] & (1u << (Member & 7))) != 0;
}

TKdbByteSet ByteSetOf(int32_t Member) {
  TKdbByteSet result{};
  ByteSetInclude(result, Member);
  return result;
}

void ByteSetClear(TKdbByteSet& Set) { Set.fill(0); }

void ByteSetFill(TKdbByteSet& Set) {
  Set.fill(0xFF);
  // Taking out 0 and 255 leaves 0xFE in the first byte and 0x7F in the last.
  ByteSetExclude(Set, 0);
  ByteSetExclude(Set, 255);
}

TKdbByteSet ByteSetComplement(const TKdbByteSet& Set) {
  TKdbByteSet result;
  ByteSetFill(result);
  // Subtracting from [1..254] keeps 0 and 255 out of the result even when Set lacks them.
  ByteSetRemove(result, Set);
  return result;
}

bool ByteSetIsEmpty(const TKdbByteSet& Set) {
  return std::all_of(Set.begin(), Set.end(), [](uint8_t B) { return B == 0; });
}

bool ByteSetEquals(const TKdbByteSet& A, const TKdbByteSet& B) { return A == B; }

void ByteSetToList(const TKdbByteSet& Set, TKdbNumberList& List) {
  size_t count = 0;
  for (int32_t member = 1; member <= 254; ++member)
    if (ByteSetContains(Set, member)) List[count++] = static_cast<int16_t>(member);
  // A full set of 254 members leaves no room for the end mark, so readers must also stop at the
  // list's size. Entries behind the mark keep their old values.
  if (count < List.size()) List[count] = -1;
}

int32_t NumberListIndexOf(const TKdbNumberList& List, int32_t Value) {
  // The walk stops at the first negative entry, so looking for -1 never matches the end mark.
  for (size_t i = 0; i < List.size() && List[i] >= 0; ++i)
    if (List[i] == Value) return static_cast<int32_t>(i);
  return -1;
}

int32_t NumberListFirstIn(const TKdbNumberList& List, const TKdbByteSet& Set) {
  // A result of 0 means that nothing was found, so an entry 0 is passed over even when Set
  // contains 0.
  for (size_t i = 0; i < List.size() && List[i] >= 0; ++i)
    if (List[i] != 0 && ByteSetContains(Set, List[i])) return List[i];
  return 0;
}

// ---------------------------------------------------------------------------
// Key-part lists

void ClearKeyPartList(TKdbKeyPartList& List) { List.fill(0); }

void ClearKeyPartArray(TKdbKeyPartArray& Parts) { Parts.fill(0); }

void ExpandKeyPartList(TKdbKeyPartArray& Long, const TKdbKeyPartList& Short) {
  // Short fills 50 of the 1280 bytes; the zeros behind it end the list even when all ten short
  // parts are in use.
  Long.fill(0);
  std::copy(Short.begin(), Short.end(), Long.begin());
}
