// The core solver's results and errors: which types may be assigned to
// which, storing evaluation results into program variables, filling the
// language's Error object, and the small readers other parts share.
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/NumberText.h"
#include "language/values/ExceptionObjectClass.h"
#include "language/coder/KdbCoder.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

namespace {

constexpr size_t MaxErrorText = 255;
// A type number that IsTypeCompatible lets stand for an integer and the other way round.
constexpr int32_t TypeMarkSet = 10;

// The types that a number may take when typing is not strict. An integer target leaves out
// KdbVtDateTime, a real one accepts it.
bool IsNumberOrTime(int32_t Source, bool WithDateTime) {
  return Source == KdbVtInteger || Source == KdbVtReal || Source == KdbVtTime || Source == KdbVtDate ||
         (WithDateTime && Source == KdbVtDateTime);
}

}  // namespace

// ---------------------------------------------------------------------------
// Type compatibility

bool TKdbCoreSolver::IsTypeCompatible(int32_t Target, int32_t Source, bool Strict) {
  // Type 0 fits nothing, not even a null; a null fits every other target, objects included.
  if (Target == 0 || Source == 0) return false;
  if (Source == KdbVtNull) return true;
  switch (Target) {
    case KdbVtInteger:
      return Source == KdbVtInteger || Source == TypeMarkSet || (!Strict && IsNumberOrTime(Source, false));
    case KdbVtReal:
      return Source == KdbVtInteger || Source == KdbVtReal || (!Strict && IsNumberOrTime(Source, true));
    case KdbVtString:
      return Source == KdbVtString;
    case KdbVtTime:
    case KdbVtDate:
      // Time and date do not take each other, though a date-time takes both.
      return Source == Target || (!Strict && (Source == KdbVtInteger || Source == KdbVtReal));
    case KdbVtDateTime:
      return Source == KdbVtTime || Source == KdbVtDate || Source == KdbVtDateTime ||
             (!Strict && (Source == KdbVtInteger || Source == KdbVtReal));
    case KdbVtOleObject:
    case KdbVtIntList:
    case KdbVtBlob:
      return Source == Target;
    case TypeMarkSet:
      return Source == KdbVtInteger || Source == TypeMarkSet;
    case KdbVtDefinition:
      return true;
    default:
      break;
  }
  // What is left are object types. An object fits a variable of its own class or of an ancestor,
  // and EasyObjectClassId takes objects of any class.
  if (!IsObjectTypeId(TKdbValueType(Target)) || !IsObjectTypeId(TKdbValueType(Source))) return false;
  if (Target == Source) return true;
  const uint16_t targetClass = EasyTypeToClassId(uint16_t(Target));
  const uint16_t sourceClass = EasyTypeToClassId(uint16_t(Source));
  return targetClass == EasyObjectClassId || TKdbCoder::InheritsFromClass(sourceClass, targetClass);
}

bool TKdbCoreSolver::AreTypesCompatible(int32_t A, int32_t B) {
  // One direction is enough: an integer fits a real strictly but not the reverse, and the pair
  // still counts as compatible.
  return IsTypeCompatible(A, B, true) || IsTypeCompatible(B, A, true);
}

// ---------------------------------------------------------------------------
// Storing results

// Only an execution pass stores: a checking pass (compiling, type checks)
// must leave every variable, its value and its type, as it was.
void TKdbCoreSolver::StoreResult(int32_t VariableNo, const TKdbVariant& Value, int32_t& Error) {
  // An earlier error does not stop the store: a volatile one is dropped, and a pending one is
  // reported first when ReportErrors is set.
  if (Error == KdbErrorCodeVolatile) Error = 0;
  if (ReportErrors && Error > 0) {
    ReportError(Error, ErrorText);
    Error = 0;
  }
  if (ValidationFlag || FMode != KdbModeExecute) return;
  TKdbVariable* found = FVariables.GetVariable(VariableNo);
  // A plain scalar of the value's own type takes it without a virtual call.
  TKdbSingleVariable* exact = ExactSingleVariable(found);
  if (exact != nullptr && Value.VType == TKdbValueType(exact->LanguageType()) && Value.VType != KdbVtEmpty &&
      Value.VType != KdbVtDefinition) {
    exact->TKdbSingleVariable::SetValue(Value);
    return;
  }
  // Variables of derived classes come this way. The cast gives null for a variable that was not
  // found as well, so both end in the same error.
  TKdbSingleVariable* variable = exact ? exact : dynamic_cast<TKdbSingleVariable*>(found);
  if (variable == nullptr || variable->Kind() != KdbVarKindScalar) {
    Error = KdbErrorVariableExpected;
    ErrorText.clear();
    return;
  }
  const uint16_t type = variable->LanguageType();
  const TKdbValueType valueType = Value.VType;
  if (valueType == KdbVtEmpty || valueType == KdbVtDefinition) {
    // A value without content resets the variable to the zero of its type; the type itself stays.
    TKdbVariant zero;
    KdbVarInitAsType(zero, TKdbValueType(type));
    variable->SetValue(zero);
    return;
  }
  // An object of a descendant class is stored as it is, without conversion, and the variable keeps
  // its declared type.
  if (valueType == TKdbValueType(type) ||
      (IsObjectTypeId(valueType) && IsTypeCompatible(type, valueType, true))) {
    variable->SetValue(Value);
    return;
  }
  // A compatible value is converted to the variable's type, as an integer is for a real variable.
  // Otherwise, without StrictTyping, the variable changes its type: a string makes an integer
  // variable a string, and a real makes it a real.
  uint16_t target = type;
  if (!IsTypeCompatible(type, valueType, true)) {
    if (StrictTyping) {
      Error = KdbErrorTypeMismatch;
      ErrorText = EasyTypeName(uint16_t(valueType)) + u"->" + EasyTypeName(type);
      return;
    }
    target = valueType == KdbVtString ? KdbVtString : KdbVtReal;
  }
  TKdbVariant converted;
  const TKdbResult result = CastValue(converted, Value, StrictTyping, target);
  if (result < 0) {
    // Results are negative error codes, while Error holds them as positive numbers.
    Error = -result;
    return;
  }
  if (target != type) {
    // The conversion has succeeded by now, so a failed one leaves both type and value as they
    // were. The type is changed before the value is set, and the variables are told of the change.
    variable->SetType(target);
    FVariables.NoteLayoutChange();
  }
  variable->SetValue(converted);
}

TKdbResult TKdbCoreSolver::CheckAssignTypes(TKdbVariable& Target, TKdbVariable& Source) {
  TKdbResult result = 0;
  if (StrictTyping &&
      ((Target.Kind() | 1) != (Source.Kind() | 1) || Target.LanguageType() != Source.LanguageType())) {
    ErrorText = EasyTypeName(Source.LanguageType()) + u"->" + EasyTypeName(Target.LanguageType());
    result = -KdbErrorTypeMismatch;
  }
  TKdbVariant value;
  Source.GetValue(value);
  Target.SetValue(value);
  return result;
}

// ---------------------------------------------------------------------------
// The Error object

TErrorEasyObject* TKdbCoreSolver::ErrorObject() {
  // Null where the system variable is missing, holds no object or holds one of another class;
  // ReportTo then sets the error number alone.
  TKdbVariable* variable = FVariables.GetGlobalVariable(KdbSysVarErrorObject);
  if (variable == nullptr) return nullptr;
  TKdbVariant value;
  variable->GetValue(value);
  if (!IsObjectTypeId(value.VType)) return nullptr;
  return dynamic_cast<TErrorEasyObject*>(GetObject(value.VObject));
}

// 9999 stands for the error the services hold; its argument is the text.
void TKdbCoreSolver::ReportTo(int32_t Code, const std::u16string& Text, bool IsMessage) {
  if (Code < 0) Code = 0;
  const bool stored = Code == KdbErrorAlreadyReported;
  // The services keep their code negative, so the sign is turned for the language.
  if (stored) Code = -FServices.ErrorCode();
  const std::u16string text = (stored ? AnsiToWide(FServices.ErrorArg()) : Text).substr(0, MaxErrorText);
  // Code 0 clears the Error object below but leaves the number in the system variable as it was.
  if (Code != 0) FVariables.SetSystemVariable(KdbSysVarError, Code);
  TErrorEasyObject* error = ErrorObject();
  if (error == nullptr) return;
  if (Code == 0)
    error->Clear();
  else if (IsMessage)
    error->SetMessage(Code, text);
  else
    error->SetError(Code, text);
}

// The Error object keeps the number and the detail text; its Message member
// puts the detail into the message of the number.
void TKdbCoreSolver::ReportError(int32_t Code, const std::u16string& Detail) { ReportTo(Code, Detail, false); }

void TKdbCoreSolver::ReportError(int32_t Code, const std::string& Argument) {
  ReportError(Code, AnsiToWide(Argument.substr(0, MaxErrorText)));
}

void TKdbCoreSolver::RaiseLanguageError(int32_t Code, const std::u16string& Text) { ReportTo(Code, Text, true); }

// ---------------------------------------------------------------------------
// Small readers

int32_t TKdbCoreSolver::ReadIntegerOperand(const TKdbCode& Code, int32_t& Pos, int32_t& Error) {
  // Positions count from 1, so the byte at Pos is Code[Pos - 1].
  if (Pos < 1 || Pos > static_cast<int32_t>(Code.size())) {
    Error = KdbErrorIncomplete;
    return 0;
  }
  const auto opcode = static_cast<uint8_t>(Code[Pos - 1]);
  if (opcode == ocByte || opcode == ocWord || opcode == ocInt64) {
    int64_t value = 0;
    const int32_t result = ReadCodeInteger(Code, Pos, value);
    // Error is written on failure only, so the caller must clear it beforehand, as
    // ReadCodeDirective does.
    if (result != 0) Error = result;
    return static_cast<int32_t>(value);
  }
  if (opcode != ocVariable) {
    Error = KdbErrorNumberExpected;
    return 0;
  }
  // A copy is advanced, so a variable number that cannot be read leaves Pos at the opcode. Once it
  // is read Pos moves on, even if the variable's value then turns out to be unusable.
  int32_t pos = Pos + 1;
  uint16_t number = 0;
  if (const int32_t result = ReadCodeWord(Code, pos, number); result != 0) {
    Error = result;
    return 0;
  }
  Pos = pos;
  TKdbVariant value;
  uint16_t level = 0;
  if (const TKdbResult result = FVariables.ReadVariable(number, FMode, level, value); result < 0) {
    Error = -result;
    return 0;
  }
  if (value.VType == KdbVtInteger) return static_cast<int32_t>(value.VInteger);
  if (value.VType == KdbVtReal) return RoundFloatToInt(value.VReal);
  Error = KdbErrorTypeMismatch;
  ErrorText = EasyTypeName(uint16_t(value.VType)) + u"->" + EasyTypeName(KdbVtInteger);
  return 0;
}

int32_t TKdbCoreSolver::ReadCodeDirective(int32_t& Pos, const TKdbCode& Code) {
  // Two bytes are needed, the directive and the opcode of its operand.
  if (Pos < 1 || Pos + 1 > static_cast<int32_t>(Code.size()) || uint8_t(Code[Pos - 1]) != ocPrintWidth) return 0;
  const auto next = static_cast<uint8_t>(Code[Pos]);
  if (next != ocByte && next != ocWord && next != ocVariable) return 0;
  int32_t pos = Pos + 1;
  int32_t error = 0;
  const int32_t value = ReadIntegerOperand(Code, pos, error);
  // An operand that fails counts as no directive, and Pos stays where it was.
  if (error != 0) return 0;
  Pos = pos;
  // One is added so that 0 can mean no directive: a width of 0 returns 1, a width of 12 returns
  // 13.
  return value + 1;
}

int32_t TKdbCoreSolver::PeekArgumentKind() const {
  // 0 at the end of the code, 1 for a field reference, 2 for anything else.
  if (AtEnd()) return 0;
  return PeekChar(ocField) ? 1 : 2;
}

int32_t TKdbCoreSolver::PeekFieldRefType() {
  int16_t table = 0;
  int16_t column = 0;
  // A field reference takes four bytes: opcode, table and a two-byte column. With FPos at 5 the
  // code must have at least 8.
  if (FPos + 3 > static_cast<int32_t>(FCode->size())) return -1;
  return GetFieldArgType(false, table, column);
}

bool TKdbCoreSolver::ReadFieldRef(int16_t& Table, int16_t& Column) {
  uint8_t opcode = 0;
  uint8_t table = 0;
  uint16_t column = 0;
  // FPos moves only after all three parts are read. The opcode is read but not compared, so the
  // caller must already know that a field reference stands here.
  int32_t pos = FPos;
  if (CodeFailed(ReadCodeByte(*FCode, pos, opcode)) || CodeFailed(ReadCodeByte(*FCode, pos, table)) ||
      CodeFailed(ReadCodeWord(*FCode, pos, column)))
    return false;
  FPos = pos;
  Table = table;
  Column = static_cast<int16_t>(column);
  return true;
}

int32_t TKdbCoreSolver::GetFieldArgType(bool Advance, int16_t& Table, int16_t& Column) {
  int32_t pos = FPos;
  uint8_t table = 0;
  uint16_t column = 0;
  if (!PeekChar(ocField) || ReadCodeFieldRef(*FCode, pos, table, column) != 0) return -1;
  TKdbAccessor* accessor = GetAccessor(table);
  TKdbRelation* relation = accessor ? accessor->GetRelation() : nullptr;
  // Columns count from 1. Table, Column and FPos are set only after this check, so a result of -1
  // leaves them unchanged.
  if (relation == nullptr || column < 1 || column > relation->GetColumnCount()) return -1;
  Table = table;
  Column = static_cast<int16_t>(column);
  if (Advance) FPos = pos;
  return relation->GetColumnType(column);
}
