// The token parser of the module compiler: conditions, expressions and
// assignment targets by recursive descent over the scanner's tokens.  It
// writes the same code as the text compiler, adds the short-circuit skip
// after every AND and OR, and refuses nesting deeper than the code's
// readers are meant to follow.
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/code/BuiltinNames.h"
#include "language/values/EasyClasses.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbRelation.h"

namespace {

// The deepest nesting of parentheses and assigned values the parser
// follows.
constexpr int32_t kMaxDepth = 100;
// Counted after an item has been added: 100 items pass, the 101st is refused.
constexpr int32_t kMaxChoiceItems = 100;
// Counts the links followed, not the column at the end, so a full path holds 17 references.
constexpr size_t kMaxPathSteps = 16;
// One bit per table number, which covers 0 to 255. Table 1 is bit 1 of the first byte, so a set
// holding just that table is 02 followed by 31 zero bytes.
constexpr size_t kTableSetSize = 32;

// Leaves the calling method when the result is negative; zero and positive results go on. Code
// written up to that point stays in Code, so after a failure its content is not a usable program.
#define KDB_TRY(Expr)                     \
  do {                                    \
    if (const int32_t r_ = (Expr); r_ < 0) \
      return r_;                          \
  } while (0)

}  // namespace

// --- Entry points -----------------------------------------------------------------
//
// The module compiler's entries: names belong to the class it set (a class
// module's own), and every open table of the session may be named.

int32_t TKdbCoreCoder::ParseCondition() {
  // The first token must already be scanned. Parsing ends at the first token that does not belong
  // to the condition and reports no error for it; the caller has to look at Token to see whether
  // the text was used up.
  FClassId = FParseClass;
  FOpenTables = SessionOpenTables();
  return ParseConditionAt(0);
}

int32_t TKdbCoreCoder::ParseExpression() {
  FClassId = FParseClass;
  FOpenTables = SessionOpenTables();
  return ParseExpressionAt(0);
}

// Passing false leaves a ":=" behind the variable unread, so that the caller can treat it as the
// statement's assignment.
int32_t TKdbCoreCoder::ParseVariable() {
  FClassId = FParseClass;
  FOpenTables = SessionOpenTables();
  return ParseVariableAt(0, false);
}

// Sets neither the class nor the open tables, unlike the three entries above; it works with what
// was set before.
int32_t TKdbCoreCoder::ParseArguments() { return ParseMemberArguments(0); }

// Error is a positive code and comes back negated, which is what KDB_TRY tests for. The argument
// is kept in ErrorText for the message.
int32_t TKdbCoreCoder::ParseFailure(int32_t Error, const std::u16string& Argument) {
  ErrorText = Argument;
  return -Error;
}

// SkipPos is the index of the word's low byte, and the distance counts from behind the word to the
// present end of Code. It must therefore run when the operand is complete: for "1 = 1 und 2 = 2"
// the operand 44 02 82 44 02 gives 05 00.
int32_t TKdbCoreCoder::FillSkip(size_t SkipPos) {
  const size_t distance = Code.size() - (SkipPos + 2);
  if (distance > 0xFFFF) return ParseFailure(KdbErrorExpressionTooLong, std::u16string());
  Code[SkipPos] = char(distance & 0xFF);
  Code[SkipPos + 1] = char(distance >> 8);
  return 0;
}

// --- Conditions ----------------------------------------------------------------------

int32_t TKdbCoreCoder::ParseConditionAt(int32_t Depth) { return ParseJoined(ocOr, &TKdbCoreCoder::ParseAndList, Depth); }

// AND and the comma share one token, so "a, b" in a condition means both. Lists are not affected,
// because their items are parsed as expressions, which stop at a comma. AND binds tighter than OR
// since OR's operands are whole AND lists.
int32_t TKdbCoreCoder::ParseAndList(int32_t Depth) { return ParseJoined(ocComma, &TKdbCoreCoder::ParseNotItem, Depth); }

// Operands joined by AND or OR, each right operand behind its skip word.
int32_t TKdbCoreCoder::ParseJoined(uint8_t Op, TOperandParser Operand, int32_t Depth) {
  KDB_TRY((this->*Operand)(Depth));
  while (Token == Op) {
    EmitByte(Code, Op);
    // The word is a placeholder until the operand's length is known. In "a oder b oder c" the
    // skips of b and c each cover just their own operand and end where the next operator begins.
    EmitByteWord(Code, ocSkip, 0);
    // An index, not a pointer: Code may be reallocated while the operand is written. Later
    // insertions happen behind this place, so the index stays right.
    const size_t skip = Code.size() - 2;
    KDB_TRY(NextToken());
    KDB_TRY((this->*Operand)(Depth));
    KDB_TRY(FillSkip(skip));
  }
  return 0;
}

int32_t TKdbCoreCoder::ParseGroup(bool Condition, int32_t Depth) {
  // Checked before descending. The outermost group has Depth 0, so 100 nested groups pass and the
  // 101st, at Depth 100, is refused before the stack can grow further.
  if (Depth >= kMaxDepth) return ParseFailure(KdbErrorExpressionTooLong, TokenText);
  EmitByte(Code, ocOpen);
  KDB_TRY(NextToken());
  KDB_TRY(Condition ? ParseConditionAt(Depth + 1) : ParseExpressionAt(Depth + 1));
  if (Token != ocClose) return ParseFailure(KdbErrorExpected, u")");
  EmitByte(Code, ocClose);
  return NextToken();
}

// Starts at the first item and stops at Close without writing or consuming it; both are left to
// the caller. An empty list fails, since an item is parsed first. Missing is the text reported
// when neither a comma nor Close follows.
int32_t TKdbCoreCoder::ParseList(uint8_t Close, const std::u16string& Missing, int32_t Depth) {
  if (Depth >= kMaxDepth) return ParseFailure(KdbErrorExpressionTooLong, TokenText);
  for (;;) {
    KDB_TRY(ParseExpressionAt(Depth + 1));
    if (Token == Close) return 0;
    if (Token != ocComma) return ParseFailure(KdbErrorExpected, Missing);
    EmitByte(Code, ocComma);
    KDB_TRY(NextToken());
  }
}

int32_t TKdbCoreCoder::ParseNotItem(int32_t Depth) {
  // One NOT is taken. A second one reaches ParseFactor as the start of an operand and is refused
  // there.
  if (Token == ocNot) {
    EmitByte(Code, ocNot);
    KDB_TRY(NextToken());
  }
  // A "(" at this place opens a condition, not a sum. For "(1 + 2) = 3" the group ends behind ")"
  // and "=" remains as the current token.
  return Token == ocOpen ? ParseGroup(true, Depth) : ParseComparison(Depth);
}

int32_t TKdbCoreCoder::ParseComparison(int32_t Depth) {
  // Without an operator behind it the expression alone is accepted as a condition, so "Kunde"
  // gives 45 01.
  KDB_TRY(ParseExpressionAt(Depth));
  // Relies on the comparison codes lying in one unbroken range; a code added between the two
  // bounds would be accepted here as well.
  if (Token >= ocLess && Token <= ocSimilar) {
    EmitByte(Code, Token);
    KDB_TRY(NextToken());
    return ParseExpressionAt(Depth);
  }
  // "1 von 0 bis 2" becomes 44 01 7F 44 00 81 44 02. The scanner delivers "bis" as the token of
  // "<=", and expressions stop at comparisons, so the lower bound ends just in front of it.
  if (Token == ocFrom) {
    EmitByte(Code, ocFrom);
    KDB_TRY(NextToken());
    KDB_TRY(ParseExpressionAt(Depth));
    if (Token != ocLessEqual) return ParseFailure(KdbErrorSyntax, Source);
    EmitByte(Code, ocLessEqual);
    KDB_TRY(NextToken());
    return ParseExpressionAt(Depth);
  }
  if (Token != ocIn) return 0;
  EmitByte(Code, ocIn);
  KDB_TRY(NextToken());
  if (Token != ocOpenIndex) return ParseFailure(KdbErrorExpected, u"[");
  // The brackets are not written. The list code and a four-byte length take their place, so a
  // reader can step over the list as a whole.
  EmitByte(Code, ocList);
  const size_t lengthPos = Code.size();
  AppendCodeInt32(Code, 0);
  KDB_TRY(NextToken());
  KDB_TRY(ParseList(ocCloseIndex, u"]", Depth));
  // The 4 is the length field itself. ['a', 'b'] has two strings of 5 bytes and a comma, so 11 is
  // stored.
  const size_t length = Code.size() - lengthPos - 4;
  // PutCodeInt32 counts positions from 1, the string index from 0.
  PutCodeInt32(Code, int32_t(lengthPos) + 1, int32_t(length));
  return NextToken();
}

// --- Expressions ---------------------------------------------------------------------

int32_t TKdbCoreCoder::ParseExpressionAt(int32_t Depth) {
  KDB_TRY(ParseTerm(Depth));
  // Operators are written between their operands in the order of the text. A long sum runs in this
  // loop and uses up no nesting depth.
  while (Token == ocPlus || Token == ocMinus) {
    EmitByte(Code, Token);
    KDB_TRY(NextToken());
    KDB_TRY(ParseTerm(Depth));
  }
  return 0;
}

int32_t TKdbCoreCoder::ParseTerm(int32_t Depth) {
  KDB_TRY(ParseFactor(Depth));
  for (;;) {
    uint8_t op = 0;
    if (Token == ocMultiply || Token == ocDivide) op = Token;
    // Mod and Div arrive as plain names and count as operators just behind a complete factor; at
    // the start of an operand the same words go through ParseName.
    if (Token == tkName && SameTextW(TokenText, u"Mod")) op = ocMod;
    if (Token == tkName && SameTextW(TokenText, u"Div")) op = ocDiv;
    if (op == 0) return 0;
    EmitByte(Code, op);
    KDB_TRY(NextToken());
    KDB_TRY(ParseFactor(Depth));
  }
}

int32_t TKdbCoreCoder::ParseFactor(int32_t Depth) {
  // One sign per factor: "1 + -2" works, as "+" belongs to the sum, while "- -1" is refused by the
  // default branch.
  if (Token == ocPlus || Token == ocMinus) {
    EmitByte(Code, Token);
    KDB_TRY(NextToken());
  }
  // Each operand starts with the class being compiled as its type, whatever the operand before
  // left. ParseName uses it to find that class's members written without an object.
  FCurrentType = ClassIdToEasyType(uint16_t(FClassId));
  switch (Token) {
    case tkName:
      KDB_TRY(ParseName(Depth));
      break;
    case tkQuotedName: {
      // Kept because ParseTableOrField reads on past the name before it can tell whether it is a
      // column.
      const int32_t start = TokenStart;
      const size_t codeSize = Code.size();
      const int32_t field = ParseTableOrField(true);
      if (field == -KdbErrorNotAColumn) {
        // Not a field: a program variable written with "$".
        Code.resize(codeSize);
        // Scans the name once more from its start, so ParseVariableAt finds the text and the
        // following token as if nothing had been tried.
        Position = start;
        KDB_TRY(NextToken());
        // ParseVariableAt looks a name up when the token is tkName, so the quoted name is passed
        // off as one.
        Token = tkName;
        KDB_TRY(ParseVariableAt(Depth));
      } else if (field < 0) {
        return field;
      }
      break;
    }
    case tkNumber: {
      // The emit functions return a positive error code. KDB_TRY would let that pass as success,
      // so the result is tested against 0 and negated by ParseFailure.
      if (const int32_t emitted = EmitNumberText(TokenText, Code); emitted != 0)
        return ParseFailure(emitted, TokenText);
      KDB_TRY(NextToken());
      break;
    }
    case ocOpen:
      KDB_TRY(ParseGroup(false, Depth));
      break;
    case tkString:
      EmitByte(Code, ocString);
      if (const int32_t emitted = EmitWideString(Code, TokenText); emitted != 0) return ParseFailure(emitted, u"");
      KDB_TRY(NextToken());
      break;
    default:
      return ParseFailure(KdbErrorNotAllowedHere, TokenText);
  }
  KDB_TRY(ParseMemberChain(Depth));
  // One pair of brackets with one or two expressions, e.g. 'ab'[2] ends in 5B 44 02 5D. Array
  // variables have consumed their own brackets before this point.
  if (Token != ocOpenIndex) return 0;
  if (Depth >= kMaxDepth) return ParseFailure(KdbErrorExpressionTooLong, TokenText);
  EmitByte(Code, ocOpenIndex);
  KDB_TRY(NextToken());
  KDB_TRY(ParseExpressionAt(Depth + 1));
  if (Token == ocComma) {
    EmitByte(Code, ocComma);
    KDB_TRY(NextToken());
    KDB_TRY(ParseExpressionAt(Depth + 1));
  }
  if (Token != ocCloseIndex) return ParseFailure(KdbErrorExpected, u"]");
  EmitByte(Code, ocCloseIndex);
  return NextToken();
}

// FCurrentType decides what "." may lead to. With an object type the member is looked up in its
// class and written as a number; with the late types nothing can be checked here and the name
// itself goes into the code. With other types the "." is refused.
int32_t TKdbCoreCoder::ParseMemberChain(int32_t Depth) {
  while (Token == ocMember) {
    const bool isObject = IsObjectTypeId(TKdbValueType(FCurrentType));
    // 254 is the type that built-ins, Choice, table scans and late members leave behind, so a "."
    // is accepted after them.
    const bool isLate = FCurrentType == KdbVtOleObject || FCurrentType == 254;
    if (!isObject && !isLate) return ParseFailure(KdbErrorExpected, u".");
    EmitByte(Code, ocMember);
    KDB_TRY(NextToken());
    if (Token != tkName) return ParseFailure(KdbErrorUnknownName, TokenText);
    if (isObject) {
      const uint16_t classId = EasyTypeToClassId(FCurrentType);
      const int32_t member = FindMemberIndex(classId, WideToAnsi(TokenText));
      if (member <= 0) return ParseFailure(KdbErrorUnknownName, TokenText);
      TMemberAttributes attributes;
      GetClassMember(classId, member, attributes);
      EmitByteWord(Code, attributes.IsProperty ? ocProperty : ocMethod, uint16_t(member));
      // Sets the type the next "." of the chain starts from: in "a.B.C" C is looked up in the
      // class that B yields.
      SetTypeFromMember(attributes);
      if (attributes.IsProperty) {
        KDB_TRY(NextToken());
        // An assignment ends the chain, as the value parsed has already taken its own members.
        if (Token == ocAssign) return ParsePropertyValue(Depth);
        continue;
      }
    } else {
      EmitByte(Code, ocLateMember);
      if (const int32_t emitted = EmitWideString(Code, TokenText); emitted != 0) return ParseFailure(emitted, u"");
      FCurrentType = 254;
    }
    // Parsing the arguments overwrites FCurrentType with the types of their operands, so the
    // member's type is kept and put back.
    const uint16_t type = FCurrentType;
    KDB_TRY(NextToken());
    if (Token == ocOpen) KDB_TRY(ParseMemberArguments(Depth));
    FCurrentType = type;
  }
  return 0;
}

// ":=" behind a property: the value written, a level deeper.
int32_t TKdbCoreCoder::ParsePropertyValue(int32_t Depth) {
  if (Depth >= kMaxDepth) return ParseFailure(KdbErrorExpressionTooLong, TokenText);
  EmitByte(Code, ocAssign);
  KDB_TRY(NextToken());
  KDB_TRY(ParseExpressionAt(Depth + 1));
  // The construct has no type of its own; the value's type must not leak out to a "." behind it.
  FCurrentType = 0;
  return 0;
}

int32_t TKdbCoreCoder::ParseArgumentsAt(int32_t Depth) { return ParseCall(u",", Depth); }

int32_t TKdbCoreCoder::ParseCall(const std::u16string& Missing, int32_t Depth, bool EmptyAllowed) {
  EmitByte(Code, ocOpen);
  KDB_TRY(NextToken());
  // "Proc()" drops the "(" already written and gives the same code as "Proc". Without EmptyAllowed
  // an empty pair fails in ParseList.
  if (EmptyAllowed && Token == ocClose) {
    Code.pop_back();
    return NextToken();
  }
  KDB_TRY(ParseList(ocClose, Missing, Depth));
  EmitByte(Code, ocClose);
  return NextToken();
}

// --- Names ------------------------------------------------------------------------------

int32_t TKdbCoreCoder::ParseName(int32_t Depth) {
  // The order of the lookups is the rule for equal names: the first match wins. A class member
  // hides a global function, that hides a built-in, and a built-in hides a variable. Moving a
  // block, or adding a built-in, can change what existing programs mean.
  const std::string name = WideToAnsi(TokenText);
  // L: the words of the literals.
  if (SameText(name, "NULL") || SameText(name, "Ja") || SameText(name, "True") || SameText(name, "Nein") ||
      SameText(name, "False")) {
    if (SameText(name, "NULL"))
      EmitByte(Code, ocNull);
    else
      EmitSmallInt(Code, (SameText(name, "Ja") || SameText(name, "True")) ? 1 : 0);
    return NextToken();
  }
  // M: a member of the current type's class.
  const uint16_t classId = EasyTypeToClassId(FCurrentType);
  // Members count from 1 here and 0 or less means not found, unlike the member codes further down.
  if (classId != 0 && IsValidClassId(classId)) {
    if (const int32_t member = FindMemberIndex(classId, name); member > 0) {
      TMemberAttributes attributes;
      GetClassMember(classId, member, attributes);
      EmitByteWord(Code, attributes.IsProperty ? ocProperty : ocMethod, uint16_t(member));
      SetTypeFromMember(attributes);
      const uint16_t type = FCurrentType;
      KDB_TRY(NextToken());
      if (attributes.IsProperty && Token == ocAssign) return ParsePropertyValue(Depth);
      if (Token == ocOpen) KDB_TRY(ParseMemberArguments(Depth));
      FCurrentType = type;
      return 0;
    }
  }
  // C: a global function.
  if (const int16_t memberCode = FindMemberCode(name); memberCode >= 0) {
    // 0 is a valid code, so the test is ">= 0". Codes are built from class and member together,
    // and the first member of the first class has 0.
    EmitByteWord(Code, ocGlobalFunction, uint16_t(memberCode));
    TMemberAttributes attributes;
    if (GetMemberAttributes(memberCode, attributes)) SetTypeFromMember(attributes);
    const uint16_t type = FCurrentType;
    KDB_TRY(NextToken());
    if (Token == ocOpen) KDB_TRY(ParseMemberArguments(Depth));
    FCurrentType = type;
    return 0;
  }
  // B and G: built-ins and aggregates.
  uint8_t group = 0, code = 0;
  if (FindBuiltinByName(name, group, code)) {
    if (group == bgAggregate) return ParseAggregate(code, Depth);
    return ParseBuiltin(group, code, Depth);
  }
  // V: a program variable.
  TKdbVariables* variables = Variables();
  // Variables() may be null; then variables and procedures are passed over and the name goes on to
  // the later lookups.
  if (variables && variables->FindVariable(name) != 0) return ParseVariableAt(Depth);
  // P: a procedure declared in the program.
  if (const int32_t proc = variables ? variables->FindProcedure(name) : 0; proc > 0) {
    // Procedure numbers start at 1. Number 0 with the same code byte is what the built-in
    // "Default" writes.
    EmitByteWord(Code, ocProcedure, uint16_t(proc));
    KDB_TRY(NextToken());
    return Token == ocOpen ? ParseCall(AnsiToWide(name), Depth, true) : 0;
  }
  // A procedure of a program library (dllproc), with its arguments as a
  // member's.
  if (const int32_t external = FindExternalCall(name); external >= 0) {
    EmitByteWord(Code, ocExternalCall, uint16_t(external));
    FCurrentType = 0;
    KDB_TRY(NextToken());
    return Token == ocOpen ? ParseMemberArguments(Depth) : 0;
  }
  // TF: a table or a field.
  return ParseTableOrField(false);
}

int32_t TKdbCoreCoder::ParseBuiltin(uint8_t Group, uint8_t CodeByte, int32_t Depth) {
  // Refused before a byte is written, so "NLoop(1, 2)" gives the error for an unknown name
  // although the built-in was found.
  if (Group == 0 && (CodeByte == ocPrint || CodeByte == ocLoop || CodeByte == ocExecMacro || CodeByte == ocFields))
    return ParseFailure(KdbErrorUnknownName, TokenText);
  // Group 0 has one byte, the others put their group in front: Day(Today) is C8 01 28 CF 21 29.
  if (Group != 0) EmitByte(Code, Group);
  EmitByte(Code, CodeByte);
  KDB_TRY(NextToken());
  FCurrentType = 254;
  if (Group == 0 && CodeByte == ocChoice) return ParseChoice(Depth);
  // "Default" becomes DF 00 00 and takes no arguments; a "(" behind it is left unread.
  if (Group == 0 && CodeByte == ocProcedure) {
    AppendCodeWord(Code, 0);
    return 0;
  }
  if (Group == 0 && (CodeByte == ocSel || CodeByte == ocLoopRecs || CodeByte == ocExists ||
                     CodeByte == ocCountRecs || CodeByte == ocSumRecs))
    return ParseTableScan(CodeByte, Depth);
  // All fields means those of the current table, which the text does not name, so its use is
  // recorded here.
  if (Group == 0 && CodeByte == ocAllFields && CurrentTable > 0) ByteSetInclude(TableSet, CurrentTable);
  if (Token == ocOpen) KDB_TRY(ParseArgumentsAt(Depth));
  FCurrentType = 254;
  return 0;
}

// Writes the 32-byte table set, one length byte and the argument without its parentheses. Sel(Name
// = 'a') gives D8, the set for table 1, 0A and ten bytes of condition.
int32_t TKdbCoreCoder::ParseTableScan(uint8_t CodeByte, int32_t Depth) {
  const size_t setPos = Code.size();
  Code.append(kTableSetSize, '\0');
  // The set in the code must list the argument's tables alone, so collecting starts from empty and
  // the outer set is put aside.
  const TKdbByteSet outer = TableSet;
  TableSet = {};
  if (Token != ocOpen) return ParseFailure(KdbErrorExpected, u"(");
  const size_t argPos = Code.size();
  KDB_TRY(CodeByte == ocSel ? ParseGroup(true, Depth) : ParseArgumentsAt(Depth));
  // "(" becomes the length byte of the argument's code, ")" goes.
  const size_t length = Code.size() - argPos - 2;
  if (length > 255) return ParseFailure(KdbErrorExpressionTooLong, std::u16string());
  Code.pop_back();
  Code[argPos] = char(length);
  for (size_t i = 0; i < kTableSetSize; ++i) Code[setPos + i] = char(TableSet[i]);
  // The enclosing code depends on these tables too, so they join its own set.
  TableSet = ByteSetUnion(outer, TableSet);
  FCurrentType = 254;
  return 0;
}

int32_t TKdbCoreCoder::ParseChoice(int32_t Depth) {
  if (Token != ocOpen) return ParseFailure(KdbErrorExpected, u"(");
  if (Depth >= kMaxDepth) return ParseFailure(KdbErrorExpressionTooLong, TokenText);
  // The offset table belongs in front of the items, but its size depends on their number. So the
  // items are written first, their ends are noted relative to this place, and the table is
  // inserted at the end.
  const size_t first = Code.size();
  std::vector<size_t> ends;
  KDB_TRY(NextToken());
  for (;;) {
    KDB_TRY(ParseExpressionAt(Depth + 1));
    ends.push_back(Code.size() - first);
    if (ends.size() > size_t(kMaxChoiceItems)) return ParseFailure(KdbErrorExpressionTooLong, u"Choice");
    if (Token == ocClose) break;
    if (Token != ocComma) return ParseFailure(KdbErrorExpected, u",");
    EmitByte(Code, ocComma);
    KDB_TRY(NextToken());
  }
  if (ends.size() < 2) return ParseFailure(KdbErrorTooFewArguments, u"Choice");
  // Offset k leads to the byte after the comma that ends item k; the last
  // one to the end of the construct.
  TKdbCode table;
  // The table begins with the number of items. Choice(1, 2) writes the items 44 01 2C 44 02 with
  // ends 2 and 5, so the table is 02 00 04 00 05 00.
  AppendCodeWord(table, uint16_t(ends.size()));
  for (size_t k = 0; k < ends.size(); ++k) {
    const size_t offset = k + 1 < ends.size() ? ends[k] + 2 : ends[k];
    if (offset > 0xFFFF) return ParseFailure(KdbErrorExpressionTooLong, u"Choice");
    AppendCodeWord(table, uint16_t(offset));
  }
  // Moves the items back as a block. Positions held by enclosing constructs lie in front of it and
  // stay valid, and their lengths are worked out later, with the table included.
  Code.insert(first, table);
  FCurrentType = 254;
  return NextToken();
}

int32_t TKdbCoreCoder::ParseAggregate(uint8_t CodeByte, int32_t Depth) {
  const size_t start = Code.size();
  EmitByte(Code, ocAggregate);
  EmitByte(Code, CodeByte);
  KDB_TRY(NextToken());
  // Stays 0 when no "[n]" is given.
  uint8_t count = 0;
  if (Token == ocOpenIndex) {
    KDB_TRY(NextToken());
    bool negative = false;
    if (Token == ocMinus) {
      negative = true;
      KDB_TRY(NextToken());
    }
    if (Token != tkNumber) return ParseFailure(KdbErrorNumberExpected, TokenText);
    // The minus is read just to tell the errors apart: "[-3]" is a syntax error, "[-x]" lacks a
    // number.
    if (negative) return ParseFailure(KdbErrorSyntax, TokenText);
    int64_t n = 0;
    for (char16_t ch : TokenText) {
      if (ch < u'0' || ch > u'9') return ParseFailure(KdbErrorNumberExpected, TokenText);
      // Held at 255 after each digit, so it fits the byte and a long number cannot overflow: "300"
      // runs through 3, 30 and 255. A decimal point is refused by the digit test.
      n = std::min<int64_t>(n * 10 + (ch - u'0'), 255);
    }
    count = uint8_t(n);
    KDB_TRY(NextToken());
    if (Token != ocCloseIndex) return ParseFailure(KdbErrorExpected, u"]");
    KDB_TRY(NextToken());
  }
  if (Token != ocOpen) return ParseFailure(KdbErrorExpected, u"(");
  if (Depth >= kMaxDepth) return ParseFailure(KdbErrorExpressionTooLong, TokenText);
  KDB_TRY(NextToken());
  const size_t argPos = Code.size();
  const TKdbByteSet outer = TableSet;
  TableSet = {};
  KDB_TRY(ParseExpressionAt(Depth + 1));
  if (Token != ocClose) return ParseFailure(KdbErrorExpected, u")");
  // The argument was written to Code just to be compiled; it is cut out again and handed to
  // EmitStatistic with its own table set. Unlike in a table scan, its tables are not added to the
  // outer set here.
  const TKdbCode argument = Code.substr(argPos);
  const TKdbByteSet argSet = TableSet;
  TableSet = outer;
  Code.resize(argPos);
  // EmitStatistic reports failure through FError, so an older value is cleared first and the new
  // one is taken out before returning.
  FError = 0;
  if (!EmitStatistic(start, CodeByte, count, argument, argSet)) {
    const int32_t error = FError;
    FError = 0;
    return -error;
  }
  return NextToken();
}

int32_t TKdbCoreCoder::ParseVariableAt(int32_t Depth, bool AllowAssign) {
  TKdbVariables* variables = Variables();
  const int32_t number = (variables && Token == tkName) ? variables->FindVariable(WideToAnsi(TokenText)) : 0;
  if (number == 0) return ParseFailure(KdbErrorVariableExpected, TokenText);
  // Arrays must be indexed, with a list of at least one expression. For other variables a "[" is
  // left to ParseFactor.
  const bool isArray = variables->IsArrayVariable(number);
  EmitVariableRef(number);
  KDB_TRY(NextToken());
  if (isArray) {
    if (Token != ocOpenIndex) return ParseFailure(KdbErrorExpected, u"[");
    EmitByte(Code, ocOpenIndex);
    KDB_TRY(NextToken());
    KDB_TRY(ParseList(ocCloseIndex, u"]", Depth));
    EmitByte(Code, ocCloseIndex);
    KDB_TRY(NextToken());
  }
  // The statement's own ":=" is the assignment parser's.
  if (!AllowAssign || Token != ocAssign) return 0;
  // The value is a level deeper: a chain of assignments nests like brackets.
  if (Depth >= kMaxDepth) return ParseFailure(KdbErrorExpressionTooLong, TokenText);
  EmitByte(Code, ocAssign);
  KDB_TRY(NextToken());
  return ParseExpressionAt(Depth + 1);
}

int32_t TKdbCoreCoder::ParseTableOrField(bool Quoted) {
  const std::u16string name = TokenText;
  const std::string ansi = WideToAnsi(name);
  // An open table's name wins over a column of the current table with the same name.
  int32_t table = FindOpenTable(ansi);
  int32_t column = 0;
  KDB_TRY(NextToken());
  if (table > 0) {
    if (Token != ocMember) {
      // The table alone, as in "Kunde", which gives 45 01.
      EmitByte(Code, ocTableNo);
      EmitByte(Code, uint8_t(table));
      ByteSetInclude(TableSet, table);
      return 0;
    }
    KDB_TRY(NextToken());
    TKdbRelation* relation = Relation(table);
    column = (Token == tkName && relation) ? relation->FindColumn(WideToAnsi(TokenText)) : 0;
    if (column <= 0) return ParseFailure(KdbErrorNotAColumn, TokenText);
    KDB_TRY(NextToken());
  } else {
    // A bare name is looked up in the current table and in no other; another table's field needs
    // its name in front.
    table = CurrentTable;
    TKdbRelation* relation = Relation(table);
    column = relation ? relation->FindColumn(ansi) : 0;
    if (column <= 0) return ParseFailure(KdbErrorNotAColumn, name);
  }
  (void)Quoted;
  const int32_t firstTable = table;
  std::vector<TKdbCodeColumnRef> path;
  // Follows links: each step records the link column and moves on to the table it leads to, where
  // the next name must be a column. Relation(table) is not null here, since a column was found in
  // it.
  while (Token == ocMember) {
    TKdbRelation* relation = Relation(table);
    auto* link = dynamic_cast<TKdbAdlColumnDef*>(&relation->GetColumnDef(column));
    const int16_t type = relation->GetColumnType(column);
    if (!link || (type != ctLink && type != ctRelation))
      return ParseFailure(KdbErrorUnknownColumnType, AnsiToWide(relation->GetColumnName(column)));
    if (path.size() + 1 > kMaxPathSteps) return ParseFailure(KdbErrorExpressionTooLong, name);
    path.push_back({uint8_t(table), uint16_t(column)});
    table = type == ctLink ? link->LinkedTableNo() : link->PartnerTableNo();
    if (!Relation(table)) return ParseFailure(KdbErrorTableNotFound, AnsiToWide(link->LinkedTable()));
    // Tables reached through links are kept apart from TableSet, which receives just the table the
    // path starts from.
    ByteSetInclude(FLinkTableSet, table);
    KDB_TRY(NextToken());
    column = Token == tkName ? Relation(table)->FindColumn(WideToAnsi(TokenText)) : 0;
    if (column <= 0) return ParseFailure(KdbErrorUnknownName, TokenText);
    KDB_TRY(NextToken());
  }
  ByteSetInclude(TableSet, firstTable);
  if (path.empty()) {
    AppendCodeFieldRef(Code, uint8_t(table), uint16_t(column));
    return 0;
  }
  // The column finally read closes the path, so n links make n + 1 references.
  path.push_back({uint8_t(table), uint16_t(column)});
  if (const int32_t appended = AppendCodeColumnRefs(Code, path); appended != 0)
    return ParseFailure(appended, name);
  return 0;
}
