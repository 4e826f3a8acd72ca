// The bracketed arguments that the text compiler compiles as nested codes:
// Print, Fields, the table-scanning built-ins, NLoop, Choice, ExecMacro and
// the aggregates, which become statistic functions.
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/code/BuiltinNames.h"
#include "language/coder/CoderChars.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

namespace {

// Upper limit on the length of the offset string that the compile-time evaluator answers for
// Choice; 100 units still pass.
constexpr int32_t kMaxChoiceArgs = 100;

bool IsTableScan(uint8_t Code) {
  return Code == ocSel || Code == ocLoopRecs || Code == ocExists || Code == ocCountRecs || Code == ocSumRecs;
}

}  // namespace

// On entry the built-in's own bytes already end Code and Position stands behind its name.
// Positions count from 1, so the current character is Source[Position - 1]. On success Position
// stands behind the closing parenthesis, the sum marker included.
bool TKdbCoreCoder::CompileSpecialArgument(uint8_t Group, uint8_t CodeByte, const std::u16string& Name) {
  // Offset in Code where the built-in begins: two bytes with a group, one without. EmitStatistic
  // cuts Code back to it.
  const size_t start = Code.size() - (Group != 0 ? 2 : 1);
  auto skipBlanks = [&] {
    while (Position < FRangeEnd && IsCoderBlank(Source[Position - 1])) ++Position;
  };
  uint8_t count = 0;
  skipBlanks();
  // Only aggregate codes 4 to 10 take a count. With another code a '[' is left standing, and the
  // test for '(' below refuses it.
  if (Group == bgAggregate && CodeByte >= 4 && CodeByte <= 10 && Position < FRangeEnd &&
      Source[Position - 1] == u'[') {
    // The result is an index from 0. In "Sum[3](Menge)" Position is 4, the search starts at the 3
    // and finds index 5, so the bracket's position is 6 and reading goes on at 7, the '('.
    const size_t close = Source.find(u']', size_t(Position));
    if (close == std::u16string::npos || int32_t(close) + 1 >= FRangeEnd) return Fail(KdbErrorExpected, u"]");
    ++Position;
    if (!ReadAggregateCount(int32_t(close) + 1, count)) return false;
    Position = int32_t(close) + 2;
    skipBlanks();
  }
  if (Position >= FRangeEnd || Source[Position - 1] != u'(') return Fail(KdbErrorTooFewArguments, Name);
  const int32_t open = Position;
  const int32_t close = FindClosing(open);
  if (close == 0) return false;
  // The maximum keeps a wider range found earlier from shrinking when this parenthesis closes
  // before its end.
  FBalancedUntil = std::max(FBalancedUntil, close);
  Position = open + 1;
  skipBlanks();
  if (Position >= close) return Fail(KdbErrorTooFewArguments, Name);

  // The first argument of ExecMacro is a module name, not an expression. It goes out as an opened
  // parenthesis and a string literal, and the end of this method adds the rest and the matching
  // ocClose.
  if (Group == 0 && CodeByte == ocExecMacro) {
    FNameStart = Position;
    const std::u16string module = ReadName();
    if (!ModuleNameCheck || !ModuleNameCheck(WideToAnsi(module))) return Fail(KdbErrorModuleNotFound, module);
    EmitByte(Code, ocOpen);
    EmitByte(Code, ocString);
    if (const int32_t emitted = EmitWideString(Code, module); emitted != 0) return Fail(emitted, module);
  }

  // The argument is compiled into its own buffer, because its length and table set are written
  // ahead of it in several of the layouts below.
  TKdbCode nested;
  TKdbByteSet nestedSet{};
  if (!CompileNested(close, nested, nestedSet)) {
    // The module's names were made visible: give the search list back.
    if (Group == 0 && CodeByte == ocExecMacro && EndOfMacro) EndOfMacro();
    return false;
  }
  Position = close + 1;

  if (Group == bgAggregate) return EmitStatistic(start, CodeByte, count, nested, nestedSet);

  if (CodeByte == ocLoop || CodeByte == ocChoice) {
    if (!FCompileTime) {
      Position = open;
      return Fail(KdbErrorNotSupported, Name);
    }
    // The evaluator gets a finished item. For NLoop that is ocLoop, ocLoopCodeLength, a length
    // byte, the nested code and a zero; for Choice it is ocChoiceScan and the nested code, a
    // different first byte than the ocChoice that stays in Code.
    TKdbCode item(1, char(CodeByte == ocLoop ? ocLoop : ocChoiceScan));
    if (CodeByte == ocLoop) {
      EmitByte(item, ocLoopCodeLength);
      if (AppendCodeShortString(item, nested) != 0) {
        Position = open;
        return Fail(KdbErrorExpressionTooLong, Name);
      }
      EmitByte(item, 0);
    } else {
      item += nested;
    }
    TKdbVariant value;
    const TKdbResult evaluated = FCompileTime->EvaluateAtCompileTime(FClassId, item, value);
    // An evaluation error is reported at the opening parenthesis, with the built-in's name when
    // the evaluator left no text.
    if (evaluated < 0) {
      Position = open;
      return Fail(-evaluated, ErrorText.empty() ? Name : ErrorText);
    }
    TableSet = ByteSetUnion(TableSet, nestedSet);
    if (CodeByte == ocLoop) {
      // The first byte is skipped since ocLoop is already in Code.
      Code.append(item, 1, std::string::npos);
      return true;
    }
    // Choice needs a string of offsets as its answer. Another type counts as empty and is refused
    // like a single offset. The string with its length goes ahead of the nested code, and a zero
    // byte ends the whole.
    const std::u16string offsets = value.VType == KdbVtString ? value.Text : std::u16string();
    if (offsets.size() < 2) return Fail(KdbErrorTooFewArguments, Name);
    if (offsets.size() > size_t(kMaxChoiceArgs)) return Fail(KdbErrorExpressionTooLong, Name);
    EmitWideString(Code, offsets);
    Code += nested;
    EmitByte(Code, 0);
    return true;
  }

  // A short string has one length byte, so a nested code above 255 bytes is refused, with the
  // error at the opening parenthesis.
  if (CodeByte == ocPrint || CodeByte == ocFields) {
    if (AppendCodeShortString(Code, nested) != 0) {
      Position = open;
      return Fail(KdbErrorExpressionTooLong, Name);
    }
    TableSet = ByteSetUnion(TableSet, nestedSet);
    return true;
  }

  // The tables of a scanned argument are written into the code as a set and, unlike in the other
  // branches, are not added to TableSet.
  if (IsTableScan(CodeByte)) {
    EmitTableSet(Code, nestedSet);
    if (AppendCodeShortString(Code, nested) != 0) {
      Position = open;
      return Fail(KdbErrorExpressionTooLong, Name);
    }
    // A letter S right after the parenthesis (not starting a name) marks a sum.
    if (Position < FRangeEnd && (Source[Position - 1] == u'S' || Source[Position - 1] == u's') &&
        (Position + 1 >= FRangeEnd || !IsCoderNamePart(Source[Position]))) {
      EmitByte(Code, ocSumMarker);
      ++Position;
    }
    return true;
  }

  // ExecMacro: the rest of the argument and the closing parenthesis.
  Code += nested;
  EmitByte(Code, ocClose);
  TableSet = ByteSetUnion(TableSet, nestedSet);
  if (EndOfMacro) EndOfMacro();
  return true;
}

// As the token parser takes the count: blanks around it are allowed.
bool TKdbCoreCoder::ReadAggregateCount(int32_t Close, uint8_t& Count) {
  auto skipBlanks = [&] {
    while (Position < Close && IsCoderBlank(Source[Position - 1])) ++Position;
  };
  skipBlanks();
  // The sign is read first so that "-2" gives a syntax error but "-x" a missing number, as the
  // digits are checked before the sign is refused.
  const bool negative = Position < Close && Source[Position - 1] == u'-';
  if (negative) {
    ++Position;
    skipBlanks();
  }
  const int32_t start = Position;
  uint32_t n = 0;
  while (Position < Close && Source[Position - 1] >= u'0' && Source[Position - 1] <= u'9') {
    // Capping at each digit keeps the sum from overflowing and the result within a byte: 999 runs
    // 9, 99, 255, and a further digit gives at most 2559 before it is capped again.
    n = std::min<uint32_t>(n * 10 + (Source[Position - 1] - u'0'), 255);
    ++Position;
  }
  const int32_t end = Position;
  skipBlanks();
  // Fails on no digits at all and on anything but blanks behind them, such as "3 4". The message
  // then shows the text from the first digit's place up to the bracket.
  if (end == start || Position < Close) {
    Position = start;
    return Fail(KdbErrorNumberExpected, Source.substr(size_t(start - 1), size_t(Close - start)));
  }
  if (negative) {
    Position = start;
    return Fail(KdbErrorSyntax, Source.substr(size_t(start - 1), size_t(end - start)));
  }
  Count = uint8_t(n);
  return true;
}

// Gives the type of the aggregate's result. 0 means that the argument type does not fit and the
// error is already set; an unknown code gives 254 without an error.
uint16_t TKdbCoreCoder::CheckAggregateType(uint8_t AggCode, uint16_t ArgType) {
  const bool numeric = ArgType == KdbVtInteger || ArgType == KdbVtReal;
  const bool ordered = numeric || ArgType == KdbVtTime || ArgType == KdbVtDate || ArgType == KdbVtDateTime;
  switch (AggCode) {
    case 4:
    case 11:
      if (numeric) return ArgType;
      break;
    case 9:
    // These two take an argument of any type but 254, strings included, and give an integer
    // whatever it is.
    case 12:
      if (ArgType != 254) return KdbVtInteger;
      break;
    case 10:
      if (numeric) return KdbVtReal;
      break;
    case 1: case 2: case 3: case 5: case 6: case 7: case 8:
      if (ordered) return ArgType;
      break;
    default:
      return 254;
  }
  Fail(KdbErrorAggregateNotNumeric, std::u16string());
  return 0;
}

// Turns an aggregate into a reference to a statistic function, an existing one where the
// definition matches, and replaces the built-in's bytes from Start on with it.
bool TKdbCoreCoder::EmitStatistic(size_t Start, uint8_t AggCode, uint8_t Count, const TKdbCode& ArgCode,
                                  const TKdbByteSet& ArgSet) {
  TKdbVariables* variables = Variables();
  if (!variables) return Fail(KdbErrorNotSupported, std::u16string());
  TKdbByteSet argSet = ArgSet;
  uint16_t argType = 0;
  const uint8_t first = ArgCode.empty() ? 0 : uint8_t(ArgCode[0]);
  // The argument is one bare variable: opcode, low byte, high byte. If it is itself a statistic
  // function, the tables behind it and member 0 count for this one too.
  if (ArgCode.size() == 3 && first == ocVariable) {
    const int32_t number = uint8_t(ArgCode[1]) | (uint8_t(ArgCode[2]) << 8);
    if (variables->IsStatisticFunction(number)) {
      argSet = ByteSetUnion(argSet, variables->GetVariableTableSet(number));
      ByteSetInclude(argSet, 0);
    }
  }
  // A bare field gives its type from the column, without evaluation: B9 01 03 00 is table 1,
  // column 3. An unknown relation or column leaves the type 0 and goes on to the evaluator.
  if (ArgCode.size() == 4 && first == ocField) {
    TKdbRelation* relation = Relation(uint8_t(ArgCode[1]));
    const int32_t column = uint8_t(ArgCode[2]) | (uint8_t(ArgCode[3]) << 8);
    if (relation && column >= 1 && column <= relation->GetColumnCount())
      argType = ColumnTypeToEasyType(relation->GetColumnType(column));
  }
  if (argType == 0) {
    if (!FCompileTime) return Fail(KdbErrorNotSupported, std::u16string());
    TKdbVariant value;
    const TKdbResult evaluated = FCompileTime->EvaluateAtCompileTime(FClassId, ArgCode, value);
    if (evaluated < 0) return Fail(-evaluated, ErrorText);
    argType = uint16_t(value.VType);
  }
  const uint16_t resultType = CheckAggregateType(AggCode, argType);
  if (resultType == 0) return false;
  TKdbCode definition;
  // The definition also serves as the variable's name, so the same argument with another aggregate
  // code or count makes a separate statistic.
  EmitByte(definition, ocAggregate);
  EmitByte(definition, AggCode);
  EmitByte(definition, Count);
  definition += ArgCode;
  int32_t number = 0;
  for (int32_t slot = 1; slot <= variables->GetLastVariableNo() && number == 0; ++slot)
    if (TKdbVariable* v = variables->GetVariableAt(slot); v && v->Kind() == KdbVarKindStatistic && v->Name() == definition)
      number = slot;
  if (number == 0) {
    number = variables->DeclareStatistic(definition, resultType, argSet);
    if (number < 0) return Fail(-number, std::u16string());
    // Inside a procedure the new statistic becomes a local variable, and the number given back
    // here is the one to emit.
    if (FCurrentProc > 0) number = variables->MakeLocalVariable(FCurrentProc, definition, number);
  }
  Code.resize(Start);
  EmitByteWord(Code, ocVariable, uint16_t(number));
  TableSet = ByteSetUnion(TableSet, argSet);
  // Member 0 is set even if the argument reads no table.
  ByteSetInclude(TableSet, 0);
  return true;
}
