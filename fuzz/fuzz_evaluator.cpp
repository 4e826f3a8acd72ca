// Fuzz target: the evaluator with the routine library, as a program file's
// compiled codes reach it.  A session over a folder database holds three
// small tables (Kunde with memo and blob columns and an index, Info with
// record ids and a memo, Haus linking to Info) and a few program variables;
// the real core solver, with every routine group registered, evaluates the
// input in a checking pass (run flag off) so that nothing touches files,
// tables or the environment.  Any code must give a value or an error.
//
// With selector bit 4 the code is executed instead (mode 3, run flag on)
// against the tables, which are put back from their saved files after the
// input.  Only the routines that stay within the session's tables and
// memory are registered for that pass: none that names a file, a folder,
// the environment, the clipboard, another program or an automation server.
//
// An executed NTimes, FillStr or HexStr may build a text of up to 2 GB, as
// a program may ask for one: beyond libFuzzer's -malloc_limit_mb such an
// input is reported as out of memory and is no fault.
//
// Input: a selector byte, then the code.  Selector bits 0 and 1: the
// evaluation mode of a checking pass; bit 2: strict typing; bit 3: the
// current table is Haus instead of Kunde; bit 4: execute; bit 5: the rest
// is program text (UTF-8), compiled by the session's coder first, which
// lets the mutations reach the routines' argument values more often; bit
// 6: a checking pass is followed by a comparison of the database's files
// with the saved ones (a finding when one changed).  Up
// to four expressions are evaluated one after the other while the position
// moves on within the code.
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/tests/support/TableFixture.h"
#include "foundation/EasyTypes.h"
#include "foundation/SessionList.h"
#include "fuzz/FuzzEvaluatorWorld.h"
#include "fuzz/FuzzSession.h"
#include "fuzz/FuzzSupport.h"
#include "language/code/BuiltinNames.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/values/KdbArrayVariable.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/core/KdbLanguageCore.h"
#include "language/values/KdbVars.h"
#include "language/coder/tests/support/SessionCore.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

using namespace kdbfuzz;

namespace {

constexpr int32_t ExpressionLimit = 4;


// Text compiled by the session's coder for table 1; empty when it does not
// compile.
TKdbCode Compile(TEvaluatorWorld& W, const std::string& Text) {
  ResetWorld(W, 1);
  auto& coder = dynamic_cast<TKdbCoreCoder&>(*W.Session->Services().Coder());
  TKdbCode code;
  TKdbByteSet tables{};
  int32_t pos = 1;
  if (coder.Compile(0, 1, pos, Utf8ToWide(Text), tables, code, W.Session->GetOpenRelationSet()) < 0) return {};
  return code;
}

// Routine calls of every group; texts that do not compile are left out of
// the seeds.
const char* const SeedTexts[] = {
    // Dates and times.
    "Day(Now) + Month(Today) + Year(Now)", "TimeStr(Now, 3)", "DateStr(Today)", "DayOfWeek(Now) + Week(Now)",
    "DateTimeStr(Now, 2)", "DateTimeVal('24.12.2026 12:30')", "Hour(Now) + Minute(Now) + Second(Now)",
    "Millisecond(Now)", "IntervalBound(Now, 2, 1, Now)", "CombineDateTime(Today, Now)", "WeekDayNo(Now)",
    "MakeDate(2026, 2, 29)", "MakeTime(25, 61, 61, 1000)", "MakeDateTime(2026, 12, 24, 12, 0, 0, 0)",
    // Strings and system.
    "Soundex('Meier') + Upper('a') + Lower('B')", "Length(Name) + Asc('A')", "Swap('Meier, Hans')",
    "GetEnv('HOME')", "IsFile('x')", "DelFile('x')", "MakeDir('d')", "ChDir('d')", "RemDir('d')",
    "SetPara('x')", "GetPara('x')", "Val('Nr + 40')", "Val('%')", "ValStr('Name')", "Compile('modul')",
    "OemToAnsi('\xC3\xA4') + AnsiToOem('\xC3\xA4')", "TestKeys('x')", "InitFont('Arial')", "TestLn('x')",
    "GetSize('x')", "CgiGetParam('x')", "CgiWrite('x')", "CgiWriteLn('x')", "CgiWriteHtm('<b>')",
    "RealVal('2.5')", "RealVal('abc')",
    // Numbers.
    "Abs(-2.5) + Frac(2.5) + Int(2.5)", "Random(10)", "Sin(1) + Cos(1) + Arctan(1)", "Log(2) + Exp(1) + Sqrt(2)",
    "Log(0)", "Sqrt(-1)", "Chr(65)", "Chr(300)", "DigitStr(12.5)", "GetDir(0)", "ParamStr(1)", "Ceil(2.5)",
    "Floor(-2.5)", "Round(2.555, 2)", "TestBit(5, 2)", "BitAnd(6, 3) + BitOr(1, 2) + BitAndNot(7, 1)",
    "BitNot(0) + BitXor(5, 1) + BitShl(1, 70) + BitShr(-1, 3)", "HexStr(255, 4)", "HexStr(-1, 40)",
    // Table routines.
    "FirstRec(1)", "LastRec(1)", "NextRec(1)", "PrevRec(1)", "FindRec(1, 'Miller', 'Name')",
    "FindRec(1, 'Meier', 'Name', 1)", "ReadRec(1, 2)", "ReadRec(1, 9)", "WriteRec(1, 1, 0)", "DelRec(1, 4)",
    "FileSize(1) + FileSize(3)", "FileSize(255)", "DbName(1)", "Label(1, 2)", "Label(1, 2, 1)", "TransOn(1)",
    "TransOff(1)", "RollBack(1)", "PrimFile(1)", "Access(1, 'Name')", "Access(1, 'Nirgends')", "RegenAll(1)",
    "RecNo(1)", "RecNo(9)", "IndName(1, 1)", "IndDef(1, 1, 1)", "GenIndex(1, 'Ort, Name', 'OrtName')",
    "DelIndex(1, 1)", "IndNo(1)", "EditOn(1)", "EditOff(1)", "SortMark(1, 'Name')", "GetType(1, 4, 5)",
    "LabelNo(1, 'ort')", "MaxLabel(1)", "Lock(1, 1, 1)", "Unlock(1, 1)", "RegenInd(1, 1)", "GetField(1, 2)",
    "SetField(1, 2, 'Maier')", "NetUsers(1)", "SetAuto(2, 50)", "ClearDat(1)", "DbDir(1)", "PutMarks(1, A)",
    "GetMarks(1, A)", "NotMarks(1, A)", "AndMarks(1, A)", "NewTable(1, 'Leer')", "SetRecord(1, 1)",
    "ConvBlob(1, 2)", "SetFilter(1, 'B', 'K')", "DatToDbf(1, 'x.dbf', 0, 0)", "CurrentRecordId(2)",
    "MoveBegin(1)", "ReadNext(1)", "ReadPrev(1)", "MoveEnd(1)", "ModifyRec(1)", "NewRec(1)", "PostRec(1)",
    "EnumStr(1, 2, 1)", "EnumVal(1, 2, 'x')", "Contains(1, 'haus')", "FullTextRank(1, 'haus')",
    "GetRec(1, 5)", "GetRec(1, I)", "ScanRecs(1, 2, 3, Fields(Name))", "ScanRec(1, 2, 3, Fields(Name))",
    "MarkTable(1, 2, 'haus,garten', '', '', 0, 3)", "MarkRel(1, 3, 1)", "RelIndex(3, 1, 0)",
    // Marks.
    "IsMark(1, 1) * 10 + IsMark(1, 2)", "SetMark(1, 2)", "DelMark(1, 2)", "DelMarks(1)", "NMarks(1)",
    // Text files.
    "Reset('RAMTEXT')", "Rewrite('ramtext')", "TAppend('RamText')", "Write(1, 'x')", "Writeln(1, 'ab')",
    "Read(1, 2)", "ReadLn(1)", "EoT(1)", "Close(1)", "NHandles",
    // Texts.
    "Pos('b', 'abc') + Scan('b', 'abc')", "SubPath('a\\\\b\\\\c', 'b')", "LTrim('xxa', 'x') + RTrim('axx', 'x')",
    "NTimes('ab', 3)", "NTimes('ab', -3)", "Exchange('abc', 'b', 'x')", "Str(1234.5, 10, 2, '.', '*', ',')",
    "LeftStr('abc', 2) + RightStr('abc', 9)", "FillStr('a', '-', 5)", "ToHtml('<a & b>', '')", "Note('x')",
    "Subst('NAME', 'Welt')", "Subst('x', 7, 2)",
    // Memos, blobs and the program.
    "MemoStr(Notiz)", "MemoStr(Notiz, 3)", "MemoLen(Notiz)", "MemoLen(Haus.Verweis.Text)",
    "MemoStr(Haus.Verweis.Text)", "BlobSize(Bild)", "ReadMemo(Notiz, 'x.txt')", "CopyMemo(Notiz, 'x.txt')",
    "CopyBlob(Bild, 'x.bin')", "ClearBlob(Bild)", "EmbedBlob(Bild, 'x.bin')", "LinkBlob(Bild, 'p.gif')",
    "GetLinkedFile(Bild)", "Memo2Html(Notiz, 'f.html', '', '', '', '')", "PlaySound(Bild)", "DelMemo(1)",
    "High(1, A)", "InArray('b', S)", "StrSort(S, 2)", "ClrArray(S)", "Redim(Arr, 9)", "FSum(A, 3)",
    "IsUndef(I)", "FileNo(Kunde)", "MaxFile", "FindTable('Haus')", "UserNo", "Calc(2 * 3)", "GotoXY(3, 4)",
    "WhereX * 10 + WhereY", "Halt", "Today", "NetId", "PrivDir", "Text2Clip('x')", "Clip2Text",
    "DbfToDat('x.dbf', 'y.dat')", "Assigned(CreateObject('Exception'))", "Assigned(CreateOleObject('No.Such'))",
    "NewGuid", "ExecProg(S)", "Bold(1)", "Italic(0)", "Choice(2, 'a', 'b', 'c')",
    "NLoop(I, 3, X := X + I)", "CountRecs(Haus, Verweis.Text has 'See')", "Exists(Haus, Verweis.Text has 'x')",
    "LoopRecs(Haus, I := I + 1)", "Sum(Kunde, Bonus)", "Name like 'M*' and Nr in (1, 2, 3)",
    // Extreme arguments.
    "NTimes('ab', 100000000)", "FillStr('a', '-', 2000000000)", "Str(1, 2000000000, 2, '', '', '')",
    "HexStr(1, 100000)", "Redim(Arr, 100000000)", "LeftStr('abc', -5) + RightStr('abc', -5)", "Chr(-1)",
    "Round(1e300, 400)", "Subst('x', 1000000000, 1)", "MakeDate(-5000000, 99, 99)", "TimeStr(Now, -7)",
    "BitShl(1, -1) + BitShr(1, 1000)", "MemoStr(Notiz, -1)", "GetType(1, 32767, 5)", "ReadRec(1, -2147483648)",
    "High(1, A) + High(99, A)", "Exchange('', '', 'x')", "Pos('', '') + Scan('', '')", "Random(-1) + Random(0)",
};

// The routines an executed input may call: those that act on the session's
// tables, the program's variables and values alone.
const char* const ExecutableGroups[] = {"Day", "Abs", "Pos"};  // whole groups 200, 202, 206
const char* const ExecutableRoutines[] = {
    "Soundex", "Upper", "Length", "Swap", "Asc", "Val", "ValStr", "OemToAnsi", "AnsiToOem", "Lower", "RealVal",
    "FirstRec", "LastRec", "NextRec", "PrevRec", "FindRec", "ReadRec", "WriteRec", "DelRec", "FileSize", "IsMark",
    "SetMark", "DelMark", "DelMarks", "NMarks", "DbName", "Label", "TransOn", "TransOff", "RollBack", "PrimFile",
    "Access", "RegenAll", "RecNo", "IndName", "IndDef", "DelIndex", "IndNo", "EditOn", "EditOff", "SortMark",
    "GetType", "LabelNo", "MaxLabel", "Lock", "Unlock", "RegenInd", "GetField", "SetField", "NetUsers", "SetAuto",
    "ClearDat", "DbDir", "PutMarks", "GetMarks", "GetRec", "PutRec", "AndMarks", "NotMarks", "SetRecord",
    "ScanRecs", "MarkTable", "ConvBlob", "SetFilter", "ScanRec", "CurrentRecordId", "MoveBegin", "ReadNext",
    "ReadPrev", "MoveEnd", "ModifyRec", "NewRec", "PostRec", "EnumStr", "EnumVal", "Contains", "FullTextRank",
    "High", "Note", "ClearBlob", "FileNo", "TestBit", "MaxFile", "FindTable", "StrSort", "Round", "UserNo", "Calc",
    "NTimes", "Exchange", "Str", "Halt", "Today", "Now", "LeftStr", "RightStr", "WhereX", "WhereY", "FSum",
    "Redim", "InArray", "MarkRel", "RelIndex", "ClrArray", "NetId", "NHandles", "MemoStr", "MemoLen", "BlobSize",
    "BitAnd", "BitAndNot", "BitOr", "FillStr", "Subst", "ToHtml", "GetLinkedFile", "CreateObject", "BitNot",
    "BitXor", "BitShl", "BitShr", "HexStr", "IsUndef", "NewGuid", "Assigned", "Bold", "Italic"};

constexpr int32_t FirstGroup = ocGroupDateTime, GroupCount = ocGroupTextAttribute - ocGroupDateTime + 1;
using TRoutineTable = std::array<std::array<TKdbBuiltinRoutine, 256>, GroupCount>;

TRoutineTable CurrentRoutines() {
  TRoutineTable table{};
  for (int32_t g = 0; g < GroupCount; ++g)
    for (int32_t c = 0; c < 256; ++c)
      if (HasOwnBuiltinRoutine(uint8_t(FirstGroup + g), uint8_t(c)))
        table[g][c] = FindBuiltinRoutine(uint8_t(FirstGroup + g), uint8_t(c));
  return table;
}

void InstallRoutines(const TRoutineTable& Table) {
  for (int32_t g = 0; g < GroupCount; ++g)
    for (int32_t c = 0; c < 256; ++c) RegisterBuiltinRoutine(uint8_t(FirstGroup + g), uint8_t(c), Table[g][c]);
}

// Every routine, and the executable ones alone.
const TRoutineTable& AllRoutines() {
  static const TRoutineTable all = CurrentRoutines();
  return all;
}

const TRoutineTable& ExecutableRoutineTable() {
  static const TRoutineTable executable = [] {
    const TRoutineTable& all = AllRoutines();
    TRoutineTable table{};
    uint8_t group = 0, code = 0;
    for (const char* name : ExecutableGroups) {
      if (!FindBuiltinByName(name, group, code)) Finding(std::string("no routine ") + name);
      table[group - FirstGroup] = all[group - FirstGroup];
    }
    for (const char* name : ExecutableRoutines) {
      if (!FindBuiltinByName(name, group, code) || group < FirstGroup || group >= FirstGroup + GroupCount)
        Finding(std::string("no routine ") + name);
      table[group - FirstGroup][code] = all[group - FirstGroup][code];
    }
    return table;
  }();
  return executable;
}

// One input's evaluation: up to ExpressionLimit expressions.
void EvaluateInput(TEvaluatorWorld& W, uint8_t Selector, const TKdbCode& Code) {
  ResetWorld(W, (Selector & 8) ? 3 : 1);
  W.Solver->SetStrictTyping((Selector & 4) != 0);
  const bool execute = (Selector & 16) != 0;
  const uint8_t mode = execute ? KdbModeExecute : Selector & 3;
  if (execute) {
    InstallRoutines(ExecutableRoutineTable());
    W.Solver->RunFlag = true;
  }
  int32_t pos = 1;
  for (int32_t i = 0; i < ExpressionLimit && pos <= int32_t(Code.size()); ++i) {
    const int32_t before = pos;
    TKdbVariant value;
    uint16_t level = 0;
    const uint16_t error = W.Solver->Evaluate(0, Code, pos, mode, value, level);
    KdbVarClear(value);
    if (error != 0 && error != KdbEvaluateVolatile) break;
    if (pos <= before) break;
  }
  W.Solver->RunFlag = false;
  if (execute) {
    InstallRoutines(AllRoutines());
    RestoreTables(W);
  } else if (Selector & 64) {
    CheckTablesUnchanged(W);
  }
}

KDB_FUZZ_PREPARATION([] {
  EvaluatorWorld("fuzz_evaluator");
  ExecutableRoutineTable();
});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  const std::string_view rest = input.Rest();
  if (selector & 32) {
    const TKdbCode code = Compile(EvaluatorWorld("fuzz_evaluator"), std::string(rest));
    if (!code.empty()) EvaluateInput(EvaluatorWorld("fuzz_evaluator"), selector, code);
    return 0;
  }
  EvaluateInput(EvaluatorWorld("fuzz_evaluator"), selector, TKdbCode(rest.begin(), rest.end()));
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  TEvaluatorWorld& w = EvaluatorWorld("fuzz_evaluator");
  int32_t n = 0;
  for (const char* text : SeedTexts) {
    const TKdbCode code = Compile(w, text);
    ++n;
    if (code.empty()) continue;
    const std::string bytes(code.begin(), code.end());
    WriteSeed(Dir, "text" + std::to_string(n), std::string(1, '\x40') + bytes);
    WriteSeed(Dir, "run" + std::to_string(n), std::string(1, '\x10') + bytes);
    WriteSeed(Dir, "source" + std::to_string(n), std::string(1, '\x30') + text);
  }
}
