// The routine codes of the built-in routine groups: the byte that follows
// a group opcode (200 to 209) in the code and picks the routine.  Each
// group's codes are declared here and nowhere else; the routine files
// register their bodies under these names, the dispatchers and the plain
// routines switch on them.  The built-in name table (BuiltinNames.cpp)
// gives the names that compile to each code; the language core's tests hold
// the two together: every named code has a body and every body a name.
#pragma once

#include <cstdint>

#include "language/code/ByteCode.h"

// Group 200: dates and times.
enum class TKdbDateTimeCode : uint8_t {
  Day = 1, Month = 2, Year = 3, TimeStr = 4, DateStr = 5, DayOfWeek = 6, Week = 7, DateTimeStr = 8,
  DateTimeVal = 9, Hour = 10, Minute = 11, Second = 12, Millisecond = 13, IntervalBound = 14,
  CombineDateTime = 15, WeekDayNo = 16, MakeDate = 17, MakeTime = 18, MakeDateTime = 19
};

// Group 201: the string and system routines of one String argument.
// StripHtml and HtmlEncode have no name; CgiGetParam has no body of its own.
enum class TKdbStringCode : uint8_t {
  Soundex = 1, Upper = 3, DelFile = 4, Length = 5, Swap = 6, Asc = 9, GetEnv = 11, IsFile = 15, MakeDir = 17,
  ChDir = 18, RemDir = 19, SetPara = 21, Val = 22, ValStr = 23, Compile = 24, GetPara = 25, OemToAnsi = 26,
  AnsiToOem = 27, TestKeys = 30, StripHtml = 31, InitFont = 35, HtmlEncode = 36, TestLn = 37, GetSize = 38,
  CgiGetParam = 40, CgiWrite = 41, CgiWriteLn = 42, CgiWriteHtm = 44, Lower = 46, RealVal = 47
};

// Group 202: numbers.
enum class TKdbMathCode : uint8_t {
  Abs = 1, Frac = 2, Int = 3, Random = 4, Sin = 5, Cos = 6, Log = 7, Exp = 8, Sqrt = 9, Chr = 10, DigitStr = 11,
  GetDir = 17, DelMemo = 24, ParamStr = 25, Arctan = 27, Ceil = 28, Floor = 29
};

// Group 203: tables, records, indexes and marks.
enum class TKdbTableCode : uint8_t {
  FirstRec = 2, LastRec = 3, NextRec = 4, PrevRec = 5, FindRec = 6, ReadRec = 7, WriteRec = 8, DelRec = 9,
  FileSize = 10, IsMark = 11, SetMark = 12, DelMark = 13, DelMarks = 14, NMarks = 15, DbName = 16, Label = 17,
  TransOn = 18, TransOff = 19, RollBack = 20, PrimFile = 21, Access = 22, RegenAll = 23, RecNo = 25,
  IndName = 27, IndDef = 28, GenIndex = 29, DelIndex = 30, IndNo = 31, EditOn = 33, EditOff = 34,
  SortMark = 35, GetType = 36, LabelNo = 37, MaxLabel = 38, Lock = 39, Unlock = 40, RegenInd = 41,
  GetField = 42, SetField = 43, NetUsers = 44, SetAuto = 45, ClearDat = 47, DbDir = 48, PutMarks = 49,
  GetMarks = 50, GetRec = 51, PutRec = 52, AndMarks = 53, NotMarks = 54, NewTable = 55, SetRecord = 56,
  ScanRecs = 59, MarkTable = 60, ConvBlob = 61, SetFilter = 62, DatToDbf = 63, ScanRec = 64,
  CurrentRecordId = 72, MoveBegin = 73, ReadNext = 74, ReadPrev = 75, MoveEnd = 76, ModifyRec = 77,
  NewRec = 78, PostRec = 79, EnumStr = 90, EnumVal = 91, Contains = 187, FullTextRank = 188
};

// Group 204: text files.
enum class TKdbTextFileCode : uint8_t {
  Reset = 1, Rewrite = 2, Write = 3, Writeln = 4, Read = 5, ReadLn = 6, EoT = 7, Close = 8, TAppend = 9
};

// Group 206: searching and trimming texts.
enum class TKdbSearchCode : uint8_t { Pos = 1, Scan = 2, SubPath = 10, LTrim = 15, RTrim = 16 };

// Group 207: everything else (arrays, memos and blobs, texts, bits,
// program control, objects).
enum class TKdbMiscCode : uint8_t {
  High = 1, Note = 2, ReadMemo = 3, CopyMemo = 5, CopyBlob = 6, ClearBlob = 7, FileNo = 9, TestBit = 10,
  MaxFile = 14, FindTable = 15, StrSort = 17, Round = 22, UserNo = 25, Calc = 26, NTimes = 27, Exchange = 28,
  GotoXY = 29, Str = 30, Halt = 31, Today = 33, Now = 34, LeftStr = 35, RightStr = 36, PlaySound = 37,
  LinkBlob = 38, WhereX = 39, WhereY = 40, FSum = 41, Redim = 43, InArray = 46, MarkRel = 47, RelIndex = 48,
  ClrArray = 49, NetId = 50, ExecProg = 51, PrivDir = 52, NHandles = 56, MemoStr = 57, Memo2Html = 59,
  Text2Clip = 61, Clip2Text = 62, MemoLen = 63, EmbedBlob = 66, BlobSize = 67, BitAnd = 68, BitAndNot = 70,
  BitOr = 71, FillStr = 73, Subst = 74, ToHtml = 75, GetLinkedFile = 80, DbfToDat = 81, CreateObject = 82,
  CreateOleObject = 83, BitNot = 84, BitXor = 85, BitShl = 86, BitShr = 87, HexStr = 88, IsUndef = 89,
  NewGuid = 90, Assigned = 91
};

// Group 209: print-out attributes.
enum class TKdbTextAttributeCode : uint8_t { Bold = 1, Italic = 2 };

// The group opcode of each code type.
constexpr uint8_t KdbRoutineGroup(TKdbDateTimeCode) { return ocGroupDateTime; }
constexpr uint8_t KdbRoutineGroup(TKdbStringCode) { return ocGroupString; }
constexpr uint8_t KdbRoutineGroup(TKdbMathCode) { return ocGroupMath; }
constexpr uint8_t KdbRoutineGroup(TKdbTableCode) { return ocGroupTable; }
constexpr uint8_t KdbRoutineGroup(TKdbTextFileCode) { return ocGroupTextFile; }
constexpr uint8_t KdbRoutineGroup(TKdbSearchCode) { return ocGroupSearch; }
constexpr uint8_t KdbRoutineGroup(TKdbMiscCode) { return ocGroupMisc; }
constexpr uint8_t KdbRoutineGroup(TKdbTextAttributeCode) { return ocGroupTextAttribute; }

// The real routines of group 202: those that read a Real and give a
// number.  The others of the group read Integers or give texts.
constexpr bool IsRealMathRoutine(uint8_t Code) {
  switch (static_cast<TKdbMathCode>(Code)) {
    case TKdbMathCode::Abs:
    case TKdbMathCode::Frac:
    case TKdbMathCode::Int:
    case TKdbMathCode::Sin:
    case TKdbMathCode::Cos:
    case TKdbMathCode::Log:
    case TKdbMathCode::Exp:
    case TKdbMathCode::Sqrt:
    case TKdbMathCode::Arctan:
    case TKdbMathCode::Ceil:
    case TKdbMathCode::Floor:
      return true;
    default:
      return false;
  }
}

// The index routines of group 203: those that take an index number.
constexpr bool IsIndexTableRoutine(uint8_t Code) {
  switch (static_cast<TKdbTableCode>(Code)) {
    case TKdbTableCode::IndName:
    case TKdbTableCode::IndDef:
    case TKdbTableCode::DelIndex:
    case TKdbTableCode::RegenInd:
      return true;
    default:
      return false;
  }
}
