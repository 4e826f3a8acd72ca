/*
 * Implements a tiny language of one comparison or assignment between a column and a literal. The
 * coder parses the text and packs it into a byte code; the solver unpacks that code and runs it
 * through the hooks a test has set on the core. Encoder and decoder must agree on the byte layout,
 * so a change to one needs the same change in the other. Coders and solvers keep references to the
 * core and to the services, and both must outlive them. The doubles for variables and external
 * calls hold their own state and do not use the core.
 */
#include "foundation/tests/support/LanguageDoubles.h"

#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"

namespace {

constexpr uint8_t KdbCodeFieldRef = 185;

// Being noreturn, it lets an override with a result type consist of this call alone, without a
// dummy return value.
[[noreturn]] void NotInDouble(const char* Operation) {
  throw EcvPreconditionFailed(std::string(Operation) + " is not part of the language test double");
}

// The code of "Column op Literal": the field reference (185, table, int16
// column), the operator's number, then 'I' and an int64 or 'S', a 16-bit
// count and the UTF-16 units.
struct TTestCondition {
  int16_t Table = 0;
  int16_t Column = 0;
  uint8_t Op = 0;  // 1 =, 2 <>, 3 <, 4 <=, 5 >, 6 >=, 7 := (an assignment)
  bool IsText = false;
  int64_t Number = 0;
  std::u16string Text;
};

// The position in this list plus one is the operator's number in the code: "<>" at index 1 is 2,
// ":=" at index 6 is 7. Reordering the list changes what the solver's switch does.
const char* const KdbTestOperators[] = {"=", "<>", "<", "<=", ">", ">=", ":="};
constexpr uint8_t KdbTestAssignment = 7;

// Low byte first: the value 300 (0x012C) in 2 bytes is appended as 2C 01.
void AppendBytes(TKdbCode& Code, uint64_t Value, int Count) {
  for (int i = 0; i < Count; ++i) Code += static_cast<char>((Value >> (8 * i)) & 0xFF);
}

// The header takes 5 bytes and the type letter a sixth, so an integer condition is 14 bytes long
// and a text of two units is 8 + 2 * 2 = 12. DecodeCondition checks for exactly these lengths.
TKdbCode EncodeCondition(const TTestCondition& C) {
  TKdbCode code;
  AppendBytes(code, KdbCodeFieldRef, 1);
  // The table has one byte here, which the limit of 254 in CompileComparison respects.
  AppendBytes(code, static_cast<uint8_t>(C.Table), 1);
  AppendBytes(code, static_cast<uint16_t>(C.Column), 2);
  AppendBytes(code, C.Op, 1);
  if (C.IsText) {
    code += 'S';
    AppendBytes(code, C.Text.size(), 2);
    for (char16_t unit : C.Text) AppendBytes(code, unit, 2);
  } else {
    code += 'I';
    AppendBytes(code, static_cast<uint64_t>(C.Number), 8);
  }
  return code;
}

// Reads the layout EncodeCondition writes and returns false for a wrong first byte, an unknown
// type letter or a length that doesn't fit. C may be partly filled by then, so callers use it only
// after true. The operator's number is not checked here; the callers tell assignments from
// comparisons.
bool DecodeCondition(const TKdbCode& Code, TTestCondition& C) {
  if (Code.size() < 6 || static_cast<uint8_t>(Code[0]) != KdbCodeFieldRef) return false;
  C.Table = TcvMemory::ReadUInt8(Code.data(), 1);
  C.Column = TcvMemory::ReadInt16(Code.data(), 2);
  C.Op = TcvMemory::ReadUInt8(Code.data(), 4);
  C.IsText = Code[5] == 'S';
  if (C.IsText) {
    if (Code.size() < 8) return false;
    // The count was stored as 16 unsigned bits but is read as signed: 40000 comes back as -25536,
    // and the cast restores it before it widens to size_t.
    size_t count = static_cast<uint16_t>(TcvMemory::ReadInt16(Code.data(), 6));
    if (Code.size() != 8 + 2 * count) return false;
    C.Text.clear();
    for (size_t i = 0; i < count; ++i)
      C.Text += static_cast<char16_t>(TcvMemory::ReadInt16(Code.data(), 8 + 2 * i));
    return true;
  }
  if (Code[5] != 'I' || Code.size() != 14) return false;
  C.Number = TcvMemory::ReadInt64(Code.data(), 6);
  return true;
}

// Splits "Name op Literal"; false when the text is no such comparison.
bool ParseComparison(const std::string& Text, std::string& Name, uint8_t& Op, TTestCondition& C) {
  // Only the first run of operator characters is the operator, so later ones stay in the literal:
  // in "Name = 'a<b'" the "<" belongs to the text.
  size_t at = Text.find_first_of(":<>=");
  if (at == std::string::npos) return false;
  size_t end = Text.find_first_not_of(":<>=", at);
  std::string op = Text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  Op = 0;
  // The whole run has to equal a list entry. "<=" therefore gives 4 and isn't taken for "<", while
  // "=<" matches nothing, leaves Op at 0 and is refused below.
  for (uint8_t i = 0; i < 7; ++i)
    if (op == KdbTestOperators[i]) Op = i + 1;
  Name = Trim(Text.substr(0, at));
  std::string literal = end == std::string::npos ? "" : Trim(Text.substr(end));
  if (Op == 0 || Name.empty() || literal.empty()) return false;
  char quote = literal.front();
  if (quote == '\'' || quote == '"') {
    // A lone quote is both front and back of the literal, so the length test is needed to refuse
    // it.
    if (literal.size() < 2 || literal.back() != quote) return false;
    C.IsText = true;
    C.Text = AnsiToWide(literal.substr(1, literal.size() - 2));
    return true;
  }
  return TryStrToInt64(literal, C.Number);
}

// Turns texts into codes and key definitions, with columns and classes looked up in the core.
// Compile, CompileCondition and SameCondition share CompileComparison; the two index builders
// share BuildColumnList.
class TTestCoder : public IKdbCoderServices {
public:
  TTestCoder(TKdbServices& Services, TTestLanguageCore& Core) : FServices(Services), FCore(Core) {}

  int32_t FindClassId(const std::string& Name) override { return FCore.FindClass(Name); }

  TKdbResult Compile(int32_t, int16_t TableNo, int32_t& Position, const std::u16string& Text, TKdbByteSet& TableSet,
                     TKdbCode& Code, const TKdbByteSet&) override {
    // A Compiler hook replaces the built-in comparison entirely. It has no table set among its
    // parameters, so the set is emptied here and stays empty.
    if (FCore.Compiler) {
      TableSet.fill(0);
      const TKdbResult compiled = FCore.Compiler(TableNo, Text, Code);
      // On success Position is one past the last character, so 6 for a text of 5 units; after an
      // error it keeps the caller's value.
      if (compiled == 0) Position = static_cast<int32_t>(Text.size()) + 1;
      return compiled;
    }
    TKdbResult result = CompileComparison(TableNo, Text, TableSet, Code);
    if (result == 0) Position = static_cast<int32_t>(Text.size()) + 1;
    return result;
  }

  TKdbResult CompileCondition(int32_t, int16_t TableNo, const std::u16string& Text, TKdbByteSet& TableSet,
                              TKdbCode& Code) override {
    return CompileComparison(TableNo, Text, TableSet, Code);
  }

  bool SameCondition(int16_t TableNo, const std::u16string& TextA, const std::u16string& TextB) override {
    TKdbByteSet setA{}, setB{};
    TKdbCode codeA, codeB;
    TKdbResult a = CompileComparison(TableNo, TextA, setA, codeA);
    TKdbResult b = CompileComparison(TableNo, TextB, setB, codeB);
    // Codes are compared rather than texts, so blanks, the letter case of a column name and the
    // kind of quote make no difference: "No=5" and "no = 5" are the same condition.
    return a == b && codeA == codeB;
  }

  TKdbResult ParseIndexDefinition(const std::u16string&, int16_t, TKdbParsedIndexDef&, const TKdbByteSet&) override {
    NotInDouble("ParseIndexDefinition");
  }

  TKdbResult BuildIndexDefinition(const std::u16string& Text, int16_t TableNo, TKdbKeyPartArray& Definition) override {
    // The unused parts after the last column must read as zero, and BuildColumnList writes only
    // the parts it finds.
    Definition.fill(0);
    return BuildColumnList(Text, TableNo, KdbLongKeyParts, Definition.data());
  }

  TKdbResult BuildOldIndexDefinition(const std::u16string& Text, int16_t TableNo,
                                     TKdbKeyPartList& Definition) override {
    Definition.fill(0);
    return BuildColumnList(Text, TableNo, KdbShortKeyParts, Definition.data());
  }

private:
  // Leaves the error with its argument in the services and gives the caller the negated code, so a
  // failing method can return this call directly.
  TKdbResult Fail(int32_t Code, const std::string& Arg) {
    FServices.SetError(Code, Arg);
    return -Code;
  }

  // Resolves the column name to its number and encodes the comparison. Code and TableSet are
  // emptied first, so a failed call leaves no remains of an earlier one. An empty or blank text
  // succeeds with an empty code, which AnalyseCondition takes as true.
  TKdbResult CompileComparison(int16_t TableNo, const std::u16string& Text, TKdbByteSet& TableSet, TKdbCode& Code) {
    Code.clear();
    TableSet.fill(0);
    std::string text = Trim(WideToAnsi(Text));
    if (text.empty()) return 0;
    std::string name;
    TTestCondition condition;
    if (!ParseComparison(text, name, condition.Op, condition)) return Fail(KdbErrorSyntax, text);
    // "N.Column" names a column of table N.
    if (const size_t dot = name.find('.'); dot != std::string::npos) {
      int64_t table = 0;
      if (!TryStrToInt64(name.substr(0, dot), table) || table < 1 || table > 254) return Fail(KdbErrorUnknownName, name);
      // From here on the named table replaces the caller's, so the column lookup, the code and the
      // table set agree on it.
      TableNo = static_cast<int16_t>(table);
      name = name.substr(dot + 1);
    }
    const TTestColumn* column = FCore.FindColumn(TableNo, name);
    if (!column) return Fail(KdbErrorUnknownName, name);
    condition.Table = TableNo;
    condition.Column = column->Number;
    Code = EncodeCondition(condition);
    ByteSetInclude(TableSet, TableNo);
    return 0;
  }

  // Writes one key part per comma-separated name: the column number at offset 0, its size at 2 and
  // its type at 4. Parts must hold MaxParts entries and be zeroed by the caller. After an error
  // the parts already written remain.
  TKdbResult BuildColumnList(const std::u16string& Text, int16_t TableNo, int32_t MaxParts, uint8_t* Parts) {
    std::string text = WideToAnsi(Text);
    int32_t count = 0;
    size_t start = 0;
    // The test is <= so that an empty text, or the empty item after a trailing comma, still gets
    // one pass and is looked up as a name. The last item moves start to size + 1, which ends the
    // loop.
    while (start <= text.size()) {
      size_t comma = text.find(',', start);
      std::string item = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      start = comma == std::string::npos ? text.size() + 1 : comma + 1;
      bool descending = !item.empty() && item.front() == '-';
      if (descending) item = Trim(item.substr(1));
      const TTestColumn* column = FCore.FindColumn(TableNo, item);
      if (!column) return Fail(KdbErrorFaultyIndexDef, text);
      // Tested before writing, so the part after the last allowed one never goes past the array.
      if (count == MaxParts) return Fail(KdbErrorTooManyKeyFields, text);
      // The top bit marks descending order: column 3 is stored as 0x0003 ascending and 0x8003
      // descending.
      uint16_t word = static_cast<uint16_t>(column->Number) | (descending ? 0x8000 : 0);
      TcvMemory::WriteInt16(Parts, count * KdbKeyPartSize, static_cast<int16_t>(word));
      TcvMemory::WriteInt16(Parts, count * KdbKeyPartSize + 2, column->Size);
      TcvMemory::WriteUInt8(Parts, count * KdbKeyPartSize + 4, column->Type);
      ++count;
    }
    return 0;
  }

  TKdbServices& FServices;
  TTestLanguageCore& FCore;
};

// Runs the codes made by TTestCoder. What it reads or changes outside itself goes through the
// core's hooks, and a hook that an operation needs but the test has not set raises a precondition
// failure.
class TTestSolver : public IKdbSolverServices {
public:
  TTestSolver(TKdbServices& Services, TTestLanguageCore& Core) : FServices(Services), FCore(Core) {}

  void ReportError(int32_t Code, const std::string& Argument) override {
    // Kept on the core, so a test can read the reports after this solver is gone.
    FCore.ReportedErrors.emplace_back(Code, Argument);
  }

  // False has two meanings that ErrorCode separates: 0 is a condition that does not hold, non-zero
  // an evaluation that failed. A malformed code or an assignment is refused before
  // EvaluationFailure is asked, and an empty code holds without asking any hook.
  bool AnalyseCondition(int32_t, TKdbCode& Code, int32_t&, int32_t& ErrorCode, uint8_t) override {
    ErrorCode = 0;
    if (Code.empty()) return true;
    TTestCondition condition;
    if (!DecodeCondition(Code, condition) || condition.Op == KdbTestAssignment) {
      ErrorCode = KdbErrorSyntax;
      return false;
    }
    if (FCore.EvaluationFailure) {
      ErrorCode = FCore.EvaluationFailure();
      if (ErrorCode != 0) return false;
    }
    CheckPrecondition(static_cast<bool>(FCore.FieldReader), "The language test double has no field reader");
    TKdbVariant value;
    FCore.FieldReader(condition.Table, condition.Column, value);
    // A null value fails each of the operators, "<>" included, without setting an error.
    if (KdbVarIsNull(value)) return false;
    int32_t order;
    // The literal's type, not the column's, decides between collation and numeric order.
    if (condition.IsText) {
      order = FServices.CollateWideStr(value.Text, condition.Text, FCore.UseCollateFlags ? FServices.CollateFlags() : 0);
    } else {
      long double number = KdbVarToFloat(value);
      order = number < condition.Number ? -1 : number > condition.Number ? 1 : 0;
    }
    switch (condition.Op) {
      case 1: return order == 0;
      case 2: return order != 0;
      case 3: return order < 0;
      case 4: return order <= 0;
      case 5: return order > 0;
      // The coder gives numbers 1 to 7 and the assignment, 7, was refused above, so this is 6,
      // ">=".
      default: return order >= 0;
    }
  }

  TKdbResult ValidateCondition(uint16_t& Level, TKdbCode& Code, uint8_t) override {
    Level = 0;
    // The selector is asked before the code is checked, so it also sees empty codes. Its score
    // stays until the next selection or ClearRangeQuality; switching selection off does not reset
    // it.
    if (FIndexSelection && FCore.IndexSelector) FRangeQuality = FCore.IndexSelector(Code);
    TTestCondition condition;
    return Code.empty() || DecodeCondition(Code, condition) ? 0 : -KdbErrorSyntax;
  }

  bool IsTypeCompatible(int32_t Target, int32_t Source, bool) override {
    // Target 0 accepts nothing, not even 0 itself; a null source fits any other target.
    return Target != 0 && (Target == Source || Source == KdbVtNull);
  }
  int32_t GetRangeQuality() override { return FRangeQuality; }
  void ClearRangeQuality() override { FRangeQuality = 0; }
  void SetIndexSelection(bool On) override { FIndexSelection = On; }
  // Gives back the previous setting, so a caller can restore it afterwards.
  bool SetStrictTyping(bool On) override { return std::exchange(FStrictTyping, On); }
  // Handles count up from 1 within each solver, so 0 is not given out by a fresh one.
  int32_t NewObject(int32_t) override { return ++FObjectCount; }

  TKdbResult EvaluateGuarded(const TKdbCode&, uint8_t, TKdbVariant&, uint16_t&) override {
    NotInDouble("EvaluateGuarded");
  }
  void ExecuteAssignments(const TKdbCode& Code, bool, int32_t& ErrorCode, bool CheckOnly) override {
    Assign(Code, CheckOnly, ErrorCode, "ExecuteAssignments");
  }
  void ExecuteUpdate(const TKdbCode& Code, bool CheckOnly, int32_t& ErrorCode, TKdbDbContext*) override {
    Assign(Code, CheckOnly, ErrorCode, "ExecuteUpdate");
  }
  int32_t EvaluateOnRecord(int16_t TableNo, const uint8_t* Record, TKdbVariant& Result, const TKdbCode&,
                           uint16_t& Level) override {
    if (!FCore.RecordEvaluator) NotInDouble("EvaluateOnRecord");
    Level = 0;
    return FCore.RecordEvaluator(TableNo, Record, Result);
  }
  TKdbDbContext* GetContext() override {
    if (!FCore.CurrentContext) NotInDouble("GetContext without a current context");
    return FCore.CurrentContext;
  }
  // The context lives on the core, so a swap is seen by all solvers made from it. The caller gets
  // the previous one to put back.
  TKdbDbContext* SwapContext(TKdbDbContext* Context) override {
    TKdbDbContext* previous = FCore.CurrentContext;
    FCore.CurrentContext = Context;
    return previous;
  }
  TKdbAccessor* GetAccessor(int16_t TableNo) override {
    if (!FCore.AccessorFinder) NotInDouble("GetAccessor");
    return FCore.AccessorFinder(TableNo);
  }
  TKdbResult ReadFieldValue(const uint8_t* Path, int32_t Count, int32_t& LinkValue, int16_t& Column,
                            int16_t& Table) override {
    if (!FCore.FieldPathReader) NotInDouble("ReadFieldValue");
    return FCore.FieldPathReader(Path, Count, LinkValue, Column, Table);
  }
  TKdbResult CastValue(TKdbVariant& Dest, const TKdbVariant& Source, bool AllowNull, int32_t TargetType) override {
    if (!FCore.Caster) NotInDouble("CastValue");
    return FCore.Caster(Dest, Source, AllowNull, TargetType);
  }

private:
  // Common path of ExecuteAssignments and ExecuteUpdate; Operation only names the caller in the
  // refusal. Without an Assigner the call is refused before the code is looked at. A comparison or
  // an empty code gives a syntax error, and otherwise ErrorCode is the hook's answer, 0 included.
  void Assign(const TKdbCode& Code, bool CheckOnly, int32_t& ErrorCode, const char* Operation) {
    if (!FCore.Assigner) NotInDouble(Operation);
    TTestCondition assignment;
    if (!DecodeCondition(Code, assignment) || assignment.Op != KdbTestAssignment) {
      ErrorCode = KdbErrorSyntax;
      return;
    }
    TKdbVariant value;
    if (assignment.IsText)
      KdbVarSetString(value, assignment.Text, false);
    else
      KdbVarSetInt(value, false, assignment.Number);
    ErrorCode = FCore.Assigner(assignment.Table, assignment.Column, value, CheckOnly);
  }

  TKdbServices& FServices;
  TTestLanguageCore& FCore;
  int32_t FRangeQuality = 0;
  bool FIndexSelection = false;
  bool FStrictTyping = false;
  int32_t FObjectCount = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Core

void TTestLanguageCore::AddColumn(int16_t TableNo, const std::string& Name, int16_t Number, int16_t Size,
                                  uint8_t Type) {
  FColumns[TableNo].push_back({Name, Number, Size, Type});
}

const TTestColumn* TTestLanguageCore::FindColumn(int16_t TableNo, const std::string& Name) const {
  // When the source doesn't know the name, the columns added by hand are searched, and the first
  // match among them wins. The sourced column is held in a member because the caller gets a
  // pointer to it.
  if (ColumnSource && ColumnSource(TableNo, Name, FSourced)) return &FSourced;
  auto table = FColumns.find(TableNo);
  if (table == FColumns.end()) return nullptr;
  for (const TTestColumn& column : table->second)
    if (SameText(column.Name, Name)) return &column;
  return nullptr;
}

int32_t TTestLanguageCore::FindClass(const std::string& Name) const {
  // The map's keys are case-sensitive, so a plain find would miss other spellings; hence the walk.
  // 0 means no such class.
  for (const auto& [name, id] : FClasses)
    if (SameText(name, Name)) return id;
  return 0;
}

std::unique_ptr<IKdbCoderServices> TTestLanguageCore::CreateCoder(TKdbServices& Services) {
  return std::make_unique<TTestCoder>(Services, *this);
}

std::unique_ptr<IKdbSolverServices> TTestLanguageCore::CreateSolver(TKdbServices& Services) {
  return std::make_unique<TTestSolver>(Services, *this);
}

std::unique_ptr<IKdbVariablesServices> TTestLanguageCore::CreateVariables(TKdbStack&, TKdbSorter&) {
  return std::make_unique<TTestVariables>();
}

std::unique_ptr<IKdbExternalCallsServices> TTestLanguageCore::CreateExternalCalls() {
  return std::make_unique<TTestExternalCalls>();
}

TTestLanguageCoreScope::TTestLanguageCoreScope() {
  auto core = std::make_unique<TTestLanguageCore>();
  // The pointer is taken before the move, which leaves the local one null. The registered core
  // belongs to the registry from then on, and FCore is only a view of it for the life of the
  // scope.
  FCore = core.get();
  RegisterLanguageCore(std::move(core));
}

TTestLanguageCoreScope::~TTestLanguageCoreScope() { ResetLanguageCore(); }

// ---------------------------------------------------------------------------
// Variables

void TTestVariables::CreateSystemVariables() {
  // Appended at the end of Globals, so they get indexes 1 to 9 only when the list was empty
  // before.
  for (int i = 1; i <= 9; ++i)
    Globals.push_back(std::make_unique<TTestVariable>("System" + IntToStr(i), KdbVtInteger));
}

std::unique_ptr<IKdbVariable> TTestVariables::CreateSingleVariable(const std::string& Name, uint8_t, int16_t,
                                                                    int32_t LanguageType) {
  return std::make_unique<TTestVariable>(Name, LanguageType);
}

int32_t TTestVariables::AddGlobalVariable(std::unique_ptr<IKdbVariable> Variable) {
  Globals.push_back(std::move(Variable));
  // The size after the push is the new variable's index counted from 1, as GetGlobalVariable
  // expects it.
  return static_cast<int32_t>(Globals.size());
}

IKdbVariable* TTestVariables::GetGlobalVariable(int32_t Index) {
  if (Index < 1 || Index > static_cast<int32_t>(Globals.size())) return nullptr;
  return Globals[Index - 1].get();
}

// Drops the program variables' values and open scopes, while the global variables stay;
// ClearGlobalVariables removes those.
void TTestVariables::Reset() {
  ++ResetCount;
  FProgramVariables.clear();
  ScopeDepth = 0;
}

void TTestVariables::PopVariables() {
  CheckPrecondition(ScopeDepth > 0, "PopVariables without PushVariables");
  --ScopeDepth;
}

// Level is set to 0 in either case, but Value is left as it was when the number is unknown.
TKdbResult TTestVariables::ReadVariable(int32_t VariableNo, uint8_t, uint16_t& Level, TKdbVariant& Value) {
  Level = 0;
  auto found = FProgramVariables.find(VariableNo);
  if (found == FProgramVariables.end()) return -KdbErrorSyntax;
  KdbVarCopy(Value, found->second);
  return 0;
}

TKdbResult TTestVariables::ReadVariableKey(int32_t VariableNo, uint8_t Mode, int16_t& KeyType, uint8_t* Buffer,
                                           bool& IsNull) {
  TKdbVariant value;
  uint16_t level;
  TKdbResult result = ReadVariable(VariableNo, Mode, level, value);
  // KeyType, Buffer and IsNull are written only when the variable was found, so look at the result
  // first.
  if (result == 0) KdbVarToKeyValue(value, KeyType, Buffer, IsNull);
  return result;
}

void TTestVariables::SetProgramVariable(int32_t VariableNo, const TKdbVariant& Value) {
  // Indexing creates the entry on first use, and a later call for the same number replaces its
  // value.
  KdbVarCopy(FProgramVariables[VariableNo], Value);
}
