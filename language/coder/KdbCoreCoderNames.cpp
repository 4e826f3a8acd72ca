// How the text compiler resolves a name: it is tried against the language's
// words, members, procedures, built-ins, variables, fields and tables in a
// fixed order, and the first that accepts it writes its code.  Strict typing
// decides whether program names or field names win.
#include <vector>

#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/code/BuiltinNames.h"
#include "language/values/EasyClasses.h"
#include "language/coder/CoderChars.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbRelation.h"

namespace {

// Counts the final column as well as the steps that lead to it.
constexpr size_t kMaxPathEntries = 16;

// A name without a dot comes back whole, since find then gives npos.
std::u16string FirstPart(const std::u16string& Name) { return Name.substr(0, Name.find(u'.')); }

// Gives at least one part, and empty ones where dots touch: "A..B" yields "A", "" and "B". For the
// last part the length npos - start simply reaches the end.
std::vector<std::string> SplitDots(const std::string& Name) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = Name.find('.', start);
    parts.push_back(Name.substr(start, dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// These built-ins take their argument through CompileSpecialArgument instead of the ordinary path.
bool IsSpecialBuiltin(uint8_t Group, uint8_t Code) {
  return Group == bgAggregate ||
         (Group == 0 && (Code == ocPrint || Code == ocChoice || (Code >= ocLoop && Code <= ocSumRecs)));
}

}  // namespace

// Expects the name already read, with FNameStart at its first character and Position behind it.
// Each Try method returns 0 when the name is not its own, 1 when it wrote the code, and -1 when it
// claimed the name but failed and reported the error.
bool TKdbCoreCoder::CompileName(const std::u16string& Name) {
  const std::string name = WideToAnsi(Name);
  // The constants come before any lookup, so a field or variable called Ja or NULL cannot be
  // reached by its bare name. CompileDollarName does not know these words and can reach it.
  if (SameText(name, "NULL")) {
    EmitByte(Code, ocNull);
    return true;
  }
  if (SameText(name, "Ja") || SameText(name, "True")) {
    EmitSmallInt(Code, 1);
    return true;
  }
  if (SameText(name, "Nein") || SameText(name, "False")) {
    EmitSmallInt(Code, 0);
    return true;
  }
  if (SameText(name, "as")) {
    while (Position < FRangeEnd && IsCoderBlank(Source[Position - 1])) ++Position;
    const int32_t typeStart = Position;
    const std::u16string typeName = ReadName();
    const uint16_t type = EasyTypeFromName(WideToAnsi(typeName));
    if (type == 0) {
      // An unknown type is reported at the type name, not behind it.
      Position = typeStart;
      return Fail(KdbErrorUnknownVariableType, typeName);
    }
    EmitByteWord(Code, ocCast, type);
    // The cast also sets the current type, so a name that follows is tried as a member of it.
    FCurrentType = type;
    return true;
  }
  const bool strict = StrictMode();
  using TTry = int32_t (TKdbCoreCoder::*)(const std::u16string&);
  // Stops at the first result other than 0. A -1 stops it too, so a failed candidate is not
  // covered up by a later one.
  auto attempt = [&](std::initializer_list<TTry> Tries) -> int32_t {
    for (TTry t : Tries)
      if (const int32_t found = (this->*t)(Name); found != 0) return found;
    return 0;
  };
  // Members go first because they depend on the object just compiled: after an object, its own
  // members hide variables and fields of the same name.
  int32_t found = attempt({&TKdbCoreCoder::TryMember, &TKdbCoreCoder::TryLateMember});
  if (found == 0 && strict)
    found = attempt({&TKdbCoreCoder::TryEnumOfLastColumn, &TKdbCoreCoder::TryVariable, &TKdbCoreCoder::TryProcedure,
                     &TKdbCoreCoder::TryUserAggregate, &TKdbCoreCoder::TryEnumOfAnyTable});
  if (found == 0) {
    const int32_t external = FindExternalCall(name);
    // Index 0 is a valid external call; only a negative number means not found.
    if (external >= 0) {
      EmitByteWord(Code, ocExternalCall, uint16_t(external));
      found = 1;
    }
  }
  if (found == 0) found = attempt({&TKdbCoreCoder::TryGlobalFunction, &TKdbCoreCoder::TryBuiltin});
  // Without strict typing a column of the current table beats a variable or procedure, but a
  // column of another open table comes after them. That is why TryField runs twice with a
  // different second argument.
  if (found == 0 && !strict) {
    found = TryEnumOfLastColumn(Name);
    if (found == 0) found = TryField(Name, true);
    if (found == 0)
      found = attempt({&TKdbCoreCoder::TryVariable, &TKdbCoreCoder::TryProcedure, &TKdbCoreCoder::TryUserAggregate});
    if (found == 0) found = TryField(Name, false);
  }
  if (found == 0) found = TryTable(Name);
  // Under strict typing fields come last, so a variable, built-in or table of the same name hides
  // them.
  if (found == 0 && strict) found = TryField(Name, false);
  if (found == 0 && !strict) found = TryEnumOfAnyTable(Name);
  if (found == 0) {
    // The error is placed at the start of the unresolved name.
    Position = FNameStart;
    return Fail(KdbErrorUnknownName, Name);
  }
  return found > 0;
}

bool TKdbCoreCoder::CompileDollarName() {
  ++Position;
  std::u16string name;
  // Braces allow names that ReadName would not take as one. In "${A B}" the "}" is at index 5, the
  // name is "A B", FNameStart becomes 3 and Position 7, the place right after the brace counted
  // from 1.
  if (Position < FRangeEnd && Source[Position - 1] == u'{') {
    const size_t close = Source.find(u'}', size_t(Position));
    if (close == std::u16string::npos || int32_t(close) + 1 >= FRangeEnd) return Fail(KdbErrorIncomplete, u"}");
    name = Source.substr(size_t(Position), close - size_t(Position));
    FNameStart = Position + 1;
    Position = int32_t(close) + 2;
  } else {
    FNameStart = Position;
    name = ReadName();
  }
  // Strict typing decides only whether the table or the field wins. Variables follow in both
  // modes, and built-ins and procedures are not tried.
  int32_t found = StrictMode() ? TryTable(name) : TryField(name, false);
  if (found == 0) found = StrictMode() ? TryField(name, false) : TryTable(name);
  if (found == 0) found = TryVariable(name);
  if (found == 0) return Fail(KdbErrorUnknownName, name);
  return found > 0;
}

bool TKdbCoreCoder::CompileHostName() {
  ++Position;
  FNameStart = Position;
  const std::u16string name = ReadName();
  const std::string ansi = WideToAnsi(name);
  // With no HostNameCheck installed, every host name is unknown.
  if (!HostNameCheck || !HostNameCheck(ansi)) return Fail(KdbErrorUnknownName, name);
  // The opcode is followed by the name itself as a short string; a name that cannot be stored that
  // way ends in an error.
  EmitByte(Code, ocHostName);
  const int32_t appended = AppendCodeShortString(Code, ansi);
  return appended == 0 || Fail(appended, name);
}

// Gives back what follows the first part, for callers that used only that part. With "Obj.Count"
// starting at position 5, Position becomes 5 + 3 = 8, the dot, and Count is compiled next.
void TKdbCoreCoder::MovePositionToDot(const std::u16string& Name) {
  const size_t dot = Name.find(u'.');
  if (dot != std::u16string::npos) Position = FNameStart + int32_t(dot);
}

// Entry 0 of the signature holds the result type. Types that are neither objects nor 8 reset the
// current type to 0, so the type of the object before the member does not linger.
void TKdbCoreCoder::SetTypeFromMember(const TMemberAttributes& Attributes) {
  const uint16_t result = Attributes.Signature.empty() ? 0 : Attributes.Signature[0].Type;
  FCurrentType = (IsObjectTypeId(TKdbValueType(result)) || result == 8) ? result : 0;
}

// Arguments of a member in the token parser's form, when "(" follows.
bool TKdbCoreCoder::CompileMemberArguments() {
  // Blanks are skipped on a copy, so Position stays put when no "(" follows.
  int32_t pos = Position;
  while (pos < FRangeEnd && IsCoderBlank(Source[pos - 1])) ++pos;
  if (pos >= FRangeEnd || Source[pos - 1] != u'(') return true;
  const int32_t close = FindClosing(pos);
  if (close == 0) return false;
  // Compiling the arguments can change the current type, but what counts afterwards is the
  // member's result, so it is saved here and put back at the end.
  const uint16_t type = FCurrentType;
  Position = pos;
  // The token parser returns errors as negative numbers, while Fail takes the positive one.
  if (const int32_t scanned = NextToken(); scanned < 0) return Fail(-scanned, ErrorText);
  const int32_t parsed = ParseArguments();
  if (parsed < 0) return Fail(-parsed, ErrorText);
  Position = close + 1;
  FCurrentType = type;
  return true;
}

// Looks up only the part before the first dot in the class of the current type. An unknown member
// returns 0, so the name can still be a variable, field or table.
int32_t TKdbCoreCoder::TryMember(const std::u16string& Name) {
  const uint16_t classId = EasyTypeToClassId(FCurrentType);
  if (classId == 0 || !IsValidClassId(classId)) return 0;
  const int32_t member = FindMemberIndex(classId, WideToAnsi(FirstPart(Name)));
  if (member <= 0) return 0;
  TMemberAttributes attributes;
  GetClassMember(classId, member, attributes);
  EmitByteWord(Code, attributes.IsProperty ? ocProperty : ocMethod, uint16_t(member));
  MovePositionToDot(Name);
  // The type has to be set before the arguments are compiled, because CompileMemberArguments
  // restores the one it finds.
  SetTypeFromMember(attributes);
  return CompileMemberArguments() ? 1 : -1;
}

// For these two types any name is accepted and written as text, without a lookup. The steps after
// it in CompileName are then out of reach.
int32_t TKdbCoreCoder::TryLateMember(const std::u16string& Name) {
  if (FCurrentType != KdbVtOleObject && FCurrentType != 254) return 0;
  EmitByte(Code, ocLateMember);
  if (const int32_t emitted = EmitWideString(Code, FirstPart(Name)); emitted != 0) return Fail(emitted, Name), -1;
  MovePositionToDot(Name);
  // The result is again 254, so in a chain such as a.b.c each further part comes back here.
  FCurrentType = 254;
  if (!CompileMemberArguments()) return -1;
  FCurrentType = 254;
  return 1;
}

// Unlike TryMember it does not compile arguments itself; Position is left behind the name or at
// its dot.
int32_t TKdbCoreCoder::TryGlobalFunction(const std::u16string& Name) {
  const int16_t memberCode = FindMemberCode(WideToAnsi(FirstPart(Name)));
  if (memberCode < 0) return 0;
  EmitByteWord(Code, ocGlobalFunction, uint16_t(memberCode));
  TMemberAttributes attributes;
  // When no attributes are found, the current type stays as it was.
  if (GetMemberAttributes(memberCode, attributes)) SetTypeFromMember(attributes);
  MovePositionToDot(Name);
  return 1;
}

int32_t TKdbCoreCoder::TryBuiltin(const std::u16string& Name) {
  if (Name.find(u'.') != std::u16string::npos) return 0;
  uint8_t group = 0, code = 0;
  if (!FindBuiltinByName(WideToAnsi(Name), group, code)) return 0;
  // Group 0 is written without a group byte, so such a built-in takes a single byte of code.
  if (group != 0) EmitByte(Code, group);
  EmitByte(Code, code);
  if (IsSpecialBuiltin(group, code)) return CompileSpecialArgument(group, code, Name) ? 1 : -1;
  if (group == 0 && code == ocProcedure) AppendCodeWord(Code, 0);  // Default: procedure 0
  // This code names no table itself, so the current one is entered in the table set here.
  if (group == 0 && code == ocAllFields && CurrentTable > 0) ByteSetInclude(TableSet, CurrentTable);
  return 1;
}

int32_t TKdbCoreCoder::TryVariable(const std::u16string& Name) {
  TKdbVariables* variables = Variables();
  if (!variables) return 0;
  const int32_t number = variables->FindVariable(WideToAnsi(FirstPart(Name)));
  if (number == 0) return 0;
  EmitVariableRef(number);
  MovePositionToDot(Name);
  return 1;
}

// Needs a variable table and a valid number: Variables() is used without a check, which
// TryVariable has already made.
void TKdbCoreCoder::EmitVariableRef(int32_t Number) {
  TKdbVariables* variables = Variables();
  if (variables->IsArrayVariable(Number)) {
    EmitByteWord(Code, ocArray, uint16_t(Number));
    // An array reference carries its number of dimensions after the variable number.
    EmitByte(Code, uint8_t(variables->GetArrayDimCount(Number)));
  } else {
    EmitByteWord(Code, ocVariable, uint16_t(Number));
  }
  // A formula brings in the tables its own definition uses. ParseIndexDefinition turns this off
  // while it compiles.
  if (FIncludeDefSets && variables->GetVariableKind(Number) == KdbVarKindFormula)
    TableSet = ByteSetUnion(TableSet, variables->GetVariableTableSet(Number));
  const uint16_t type = variables->GetVariableType(Number);
  // Only object types replace the current type; a plain variable leaves it unchanged.
  if (IsObjectTypeId(TKdbValueType(type)) || type == KdbVtOleObject) FCurrentType = type;
}

int32_t TKdbCoreCoder::TryProcedure(const std::u16string& Name) {
  TKdbVariables* variables = Variables();
  // The whole name is looked up, dots included, unlike in TryVariable.
  const int32_t proc = variables ? variables->FindProcedure(WideToAnsi(Name)) : 0;
  if (proc <= 0) return 0;
  EmitByteWord(Code, ocProcedure, uint16_t(proc));
  return 1;
}

// Turns an aggregate call into a reference to a variable that holds its running value. Calls with
// the same class and the same argument code share one variable; a new one is added only when none
// matches.
int32_t TKdbCoreCoder::TryUserAggregate(const std::u16string& Name) {
  if (Name.find(u'.') != std::u16string::npos) return 0;
  const uint16_t classId = FindAggregateClass(WideToAnsi(Name));
  if (classId == 0) return 0;
  TKdbVariables* variables = Variables();
  if (variables == nullptr || FCompileTime == nullptr) {
    Position = FNameStart;
    Fail(KdbErrorNotSupported, Name);
    return -1;
  }
  // The arguments are compiled in place, then taken off again: they belong
  // to the aggregate's name and step code, not to this code.
  const size_t start = Code.size();
  if (!CompileMemberArguments()) return -1;
  const TKdbCode arguments = Code.substr(start);
  Code.resize(start);
  TKdbCode definition;
  // Class number and argument code together serve as the variable's name, which is what the search
  // below compares.
  EmitByteWord(definition, ocUserAggregate, classId);
  definition += arguments;
  int32_t number = 0;
  for (int32_t slot = 1; slot <= variables->GetLastVariableNo() && number == 0; ++slot)
    if (auto* v = dynamic_cast<TKdbUserAggregate*>(variables->GetVariableAt(slot)); v && v->Name() == definition)
      number = slot;
  if (number == 0) {
    const int32_t calculateNo = FindMemberIndex(classId, "Calculate");
    TMemberAttributes calculate;
    GetClassMember(classId, calculateNo, calculate);
    // The codes run for the aggregate's own object: a method call on the
    // object in hand.
    TKdbCode initial, step;
    EmitByteWord(initial, ocMethod, uint16_t(FindMemberIndex(classId, "Reset")));
    EmitByteWord(step, ocMethod, uint16_t(calculateNo));
    step += arguments;
    // The variable takes its type from the result of Calculate. Reset is its initial code, and
    // Calculate with the arguments is the code for each step.
    auto aggregate = std::make_unique<TKdbUserAggregate>(definition, 0, calculate.Signature[0].Type);
    aggregate->SetInitialCode(initial);
    aggregate->SetStepCode(step);
    aggregate->SetSelfObject(int16_t(FCompileTime->NewAggregateObject(classId)));
    // A negative number is an error code, reported at the start of the name.
    number = variables->AddVariable(std::move(aggregate));
    if (number < 0) {
      Position = FNameStart;
      Fail(-number, Name);
      return -1;
    }
  }
  EmitByteWord(Code, ocVariable, uint16_t(number));
  return 1;
}

// Lets a name stand for a value of the enum column compiled just before, as Open might in "Status
// = Open". TryField records that column.
int32_t TKdbCoreCoder::TryEnumOfLastColumn(const std::u16string& Name) {
  if (!FEnumOpen) return 0;
  int32_t value = 0;
  if (TKdbRelation* relation = Relation(FEnumTable); relation && FEnumColumn <= relation->GetColumnCount())
    value = relation->EnumValueOf(FEnumColumn, WideToAnsi(Name));
  // The offer is used up by one attempt, found or not, unless FEnumCarry keeps it open.
  FEnumOpen = FEnumCarry;
  if (value <= 0) return 0;
  EmitSmallInt(Code, uint16_t(value));
  return 1;
}

// Goes through open tables and their enum columns in ascending order, and the first column that
// knows the value wins, without a check for ambiguity.
int32_t TKdbCoreCoder::TryEnumOfAnyTable(const std::u16string& Name) {
  const std::string name = WideToAnsi(Name);
  for (int32_t table = 1; table <= 254; ++table) {
    if (!ByteSetContains(FOpenTables, table)) continue;
    TKdbRelation* relation = Relation(table);
    if (!relation) continue;
    for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
      if (relation->GetColumnType(column) != ctEnum) continue;
      const int32_t value = relation->EnumValueOf(column, name);
      if (value <= 0) continue;
      const uint8_t last = Code.empty() ? 0 : uint8_t(Code.back());
      // A value standing alone is turned into a comparison: value 2 of column 3 in table 1 becomes
      // that field, an equal sign and 2. After an arithmetic operator only the number is written.
      if (!FImplicitComparisonOff && (Code.empty() || (last != ocPlus && last != ocMinus && last != ocMultiply &&
                                                       last != ocDivide))) {
        AppendCodeFieldRef(Code, uint8_t(table), uint16_t(column));
        EmitByte(Code, ocEqual);
      }
      EmitSmallInt(Code, uint16_t(value));
      ByteSetInclude(TableSet, table);
      return 1;
    }
  }
  return 0;
}

// Returns the lowest open table number with this name, or 0. Table numbers run from 1 to 254.
int32_t TKdbCoreCoder::FindOpenTable(const std::string& Name) const {
  for (int32_t table = 1; table <= 254; ++table) {
    if (!ByteSetContains(FOpenTables, table)) continue;
    if (TKdbRelation* relation = Relation(table); relation && SameText(relation->Name(), Name)) return table;
  }
  return 0;
}

int32_t TKdbCoreCoder::TryTable(const std::u16string& Name) {
  const int32_t table = FindOpenTable(WideToAnsi(Name));
  if (table == 0) return 0;
  EmitByte(Code, ocTableNo);
  EmitByte(Code, uint8_t(table));
  ByteSetInclude(TableSet, table);
  // A table name without parentheses is just its number; the blanks looked over here are not
  // consumed.
  int32_t pos = Position;
  while (pos < FRangeEnd && IsCoderBlank(Source[pos - 1])) ++pos;
  if (pos >= FRangeEnd || Source[pos - 1] != u'(') return 1;
  // Unqualified columns inside the parentheses are the table's.
  const int32_t close = FindClosing(pos);
  if (close == 0) return -1;
  const int16_t outer = CurrentTable;
  CurrentTable = int16_t(table);
  // Taking the maximum keeps a mark further out, set by an enclosing range, from being pulled
  // back.
  FBalancedUntil = std::max(FBalancedUntil, close);
  Position = pos;
  // The range end is exclusive, so close + 1 includes the closing parenthesis. CurrentTable is put
  // back before the result is looked at, so a failure restores it too.
  const bool compiled = CompileRange(close + 1);
  CurrentTable = outer;
  return compiled ? 1 : -1;
}

// Resolves a plain column, a Table.Column pair or a path through link columns. CurrentOnly limits
// the search to plain names in the current table.
int32_t TKdbCoreCoder::TryField(const std::u16string& Name, bool CurrentOnly) {
  const std::string whole = WideToAnsi(Name);
  const std::vector<std::string> parts = SplitDots(whole);
  if (CurrentOnly && parts.size() > 1) return 0;
  int32_t table = 0, column = 0;
  size_t next = 1;
  if (parts.size() == 1) {
    // A hit in the current table settles the matter; the other open tables are not asked, so it is
    // never ambiguous.
    if (TKdbRelation* current = Relation(CurrentTable)) column = current->FindColumn(parts[0]);
    if (column > 0) {
      table = CurrentTable;
    } else if (!CurrentOnly) {
      for (int32_t t = 1; t <= 254; ++t) {
        if (!ByteSetContains(FOpenTables, t) || t == CurrentTable) continue;
        TKdbRelation* relation = Relation(t);
        const int32_t c = relation ? relation->FindColumn(parts[0]) : 0;
        if (c <= 0) continue;
        // Two other tables with the same column give no rule for choosing, so the name is refused
        // instead of taking the first.
        if (table != 0) {
          Position = FNameStart;
          Fail(KdbErrorAmbiguousName, Name);
          return -1;
        }
        table = t;
        column = c;
      }
    }
    if (table == 0) return 0;
  } else {
    table = FindOpenTable(parts[0]);
    if (table == 0) {
      // The first part is no open table, so it is read as a column of the current table. With next
      // = 0, "Kunde.Ort" starts at the column Kunde and follows it to Ort; for "T.Nr" next stays 1
      // and Nr is the column.
      table = CurrentTable;
      next = 0;
    }
    TKdbRelation* relation = Relation(table);
    column = relation ? relation->FindColumn(parts[next]) : 0;
    // Not found is still no error here, as the name may belong to a later candidate. From the loop
    // below on, the name is claimed and a failure returns -1.
    if (column <= 0) return 0;
    ++next;
  }
  const int32_t firstTable = table;
  const int32_t after = Position;
  std::vector<TKdbCodeColumnRef> path;
  for (; next < parts.size(); ++next) {
    TKdbRelation* relation = Relation(table);
    const int16_t type = relation->GetColumnType(column);
    auto* link = dynamic_cast<TKdbAdlColumnDef*>(&relation->GetColumnDef(column));
    // Errors in the path are to point at the start of the name; the place behind it, kept in
    // after, is restored once the path is resolved.
    Position = FNameStart;
    if (type == ctLink && link) {
      if (link->LinkedTableNo() <= 0 || !Relation(link->LinkedTableNo()))
        return Fail(KdbErrorTableNotFound, link->LinkedTable()), -1;
      // The path records the column left behind, then the search goes on in the table it links to.
      path.push_back({uint8_t(table), uint16_t(column)});
      table = link->LinkedTableNo();
    } else if (type == ctRelation && link) {
      // A relation can only be the first step of a path, though links may follow it.
      if (!path.empty()) return Fail(KdbErrorExpressionTooLong, Name), -1;
      TKdbRelation* linkTable = Relation(link->LinkedTableNo());
      if (!linkTable || link->PartnerTableNo() <= 0 || !Relation(link->PartnerTableNo()))
        return Fail(KdbErrorTableNotFound, link->LinkedTable()), -1;
      // The link table's column that leads back: the second when the
      // relation's index is the link table's second index.
      const uint16_t back = (linkTable->MapIndexNo(2) == link->IndexSlot()) ? 2 : 1;
      // The entry names the link table and its column, not the relation column itself, and the
      // search jumps on to the partner table.
      path.push_back({uint8_t(link->LinkedTableNo()), back});
      table = link->PartnerTableNo();
    } else {
      return Fail(KdbErrorSyntax, Name), -1;
    }
    // The final column still has to be added, so at most 15 steps can come before it.
    if (path.size() + 1 > kMaxPathEntries) return Fail(KdbErrorExpressionTooLong, Name), -1;
    column = Relation(table)->FindColumn(parts[next]);
    if (column <= 0) return Fail(KdbErrorNotAColumn, Name), -1;
  }
  Position = after;
  // Only the table where the path starts is entered in the table set, not the ones reached through
  // links.
  ByteSetInclude(TableSet, firstTable);
  // A column without steps uses the plain field reference; otherwise the whole path is written,
  // with the target column last.
  if (path.empty()) {
    AppendCodeFieldRef(Code, uint8_t(table), uint16_t(column));
  } else {
    path.push_back({uint8_t(table), uint16_t(column)});
    if (const int32_t appended = AppendCodeColumnRefs(Code, path); appended != 0) return Fail(appended, Name), -1;
  }
  // Set on each field, so a later column that is no enum also closes an earlier offer to
  // TryEnumOfLastColumn.
  FEnumOpen = Relation(table)->GetColumnType(column) == ctEnum;
  if (FEnumOpen) {
    FEnumTable = int16_t(table);
    FEnumColumn = int16_t(column);
  }
  return 1;
}
