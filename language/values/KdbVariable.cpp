/*
 * Implements scalar program variables, formula variables, statistic functions and user aggregates,
 * together with their binary records. A record and its value are separate steps: CreateFromStream
 * reads name, type, module and table set and builds the variable, and LoadValue then fills in a
 * value written by SaveValue. Scalars hold their engine value through a shared pointer, so a
 * reference bound by ShareValue reads and writes the same value as its source. The variable's
 * language type decides how that value is initialised, stored and read back. Damaged input shows
 * up in the RAM file's status, which callers must check after LoadValue because it returns
 * nothing.
 */
#include "language/values/KdbVariable.h"

#include "foundation/KdbDateTime.h"
#include "foundation/NumberText.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"

namespace {

constexpr uint16_t DamagedVariableStatus = 2;
// The largest day number a date value may hold (31 December 9999).
constexpr int32_t MaxDayNo = 3652425;
constexpr int32_t MSecPerDay = 86400000;

// Zero passes as the empty date. Anything else must survive decoding and encoding unchanged, so a
// bit pattern that merely decodes to some year, month and day is refused.
bool IsValidPackedDate(TKdbDate Date) {
  if (Date == 0) return true;
  int year = 0, month = 0, day = 0;
  DecodeKdbDate(Date, year, month, day);
  return TryEncodeKdbDate(year, month, day) == Date;
}

void MarkDamaged() { SetRamFileStatus(DamagedVariableStatus); }

}  // namespace

// The untyped 254 has to pass because a formula variable is built through the scalar constructor,
// which checks its type here.
bool IsScalarVariableType(uint16_t LanguageType) {
  return (LanguageType >= KdbVtInteger && LanguageType <= KdbVtDateTime) || LanguageType == KdbVtOleObject ||
         LanguageType == KdbVarTypeUntyped || IsObjectTypeId(static_cast<TKdbValueType>(LanguageType));
}

// ---------------------------------------------------------------------------
// TKdbVariable

TKdbVariable::TKdbVariable(std::string_view Name, uint8_t Flags, uint16_t Module, uint16_t LanguageType)
    : FName(Name), FLanguageType(LanguageType), FModule(Module), FFlags(Flags) {}

void TKdbVariable::LoadValue(TRamFile&) {}

// Only the low byte of the module number is stored: module 300 would come back as 44. Flags are
// not part of the record, so whoever reads it must know them.
void TKdbVariable::SaveToStream(TRamFile& F) const {
  RamFileWriteString(F, FName);
  RamFileWriteWord(F, FLanguageType);
  RamFileWriteByte(F, static_cast<uint8_t>(FModule));
}

void TKdbVariable::SaveValue(TRamFile&) const {}

void TKdbVariable::ShareValue(TKdbVariable&) {}

void TKdbVariable::Clear() {}

void TKdbVariable::GetValue(TKdbVariant& Value) const { KdbVarClear(Value); }

void TKdbVariable::SetValue(const TKdbVariant&) {}

// The type is set before the virtual Clear, which reads it to choose the zero value. Where the
// value is shared, the other variables see that zero too; ShareValue therefore uses TakeType.
void TKdbVariable::SetType(uint16_t LanguageType) {
  FLanguageType = LanguageType;
  Clear();
}

// The word and byte reads are not tested one by one; the status after the last of them decides for
// both.
bool TKdbVariable::ReadBaseRecord(TRamFile& F, std::string& Name, uint16_t& LanguageType, uint16_t& Module) {
  if (!RamFileReadText(F, Name, RamFileCapacity)) return false;
  LanguageType = RamFileReadWord(F);
  Module = RamFileReadByte(F);
  return RamFileStatus() == 0;
}

// ---------------------------------------------------------------------------
// TKdbSingleVariable

TKdbSingleVariable::TKdbSingleVariable(std::string_view Name, uint8_t Flags, uint16_t Module, uint16_t LanguageType)
    : TKdbVariable(Name, Flags, Module, LanguageType) {
  CheckPrecondition(IsScalarVariableType(LanguageType), "Invalid variable data type in TKdbSingleVariable.Create");
  // A reference starts with a null FValue and stays so until ShareValue, which is why the methods
  // below test the pointer before using it.
  if (!IsReference()) {
    FValue = std::make_shared<TKdbVariant>();
    KdbVarInitAsType(*FValue, static_cast<TKdbValueType>(LanguageType));
  }
}

// Sole ownership is required for two reasons: it proves that FValue is not null, and it keeps the
// reset from wiping a value that another variable still sees.
void TKdbSingleVariable::Reuse(std::string_view Name, uint16_t Module, uint16_t LanguageType) {
  CheckPrecondition(IsScalarVariableType(LanguageType) && OwnsValueAlone(),
                    "Invalid variable data type in TKdbSingleVariable.Reuse");
  Rename(Name, 0, Module, LanguageType);
  FTableSet = {};
  KdbVarClear(*FValue);
  KdbVarInitAsType(*FValue, static_cast<TKdbValueType>(LanguageType));
}

bool TKdbSingleVariable::ReadScalarRecord(TRamFile& F, std::string& Name, uint16_t& LanguageType, uint16_t& Module,
                                          TKdbByteSet& TableSet, bool CheckType) {
  if (!ReadBaseRecord(F, Name, LanguageType, Module)) return false;
  RamFileRead(F, TableSet.data(), static_cast<int32_t>(TableSet.size()));
  if (RamFileStatus() != 0) return false;
  // Tested before anything is constructed, since the constructor answers such a type with a failed
  // precondition instead of a damage status. Formula variables skip the test.
  if (CheckType && !IsScalarVariableType(LanguageType)) {
    MarkDamaged();
    return false;
  }
  return true;
}

std::unique_ptr<TKdbSingleVariable> TKdbSingleVariable::CreateFromStream(TRamFile& F, uint8_t Flags) {
  std::string name;
  uint16_t type = 0, module = 0;
  TKdbByteSet tableSet{};
  if (!ReadScalarRecord(F, name, type, module, tableSet, true)) return nullptr;
  auto variable = std::make_unique<TKdbSingleVariable>(name, Flags, module, type);
  variable->SetTableSet(tableSet);
  return variable;
}

// Reads into a local value first, so damaged input leaves the variable as it was. The width read
// for each type must match what SaveValue writes, or the records that follow are read from the
// wrong position.
void TKdbSingleVariable::LoadValue(TRamFile& F) {
  TKdbVariant loaded;
  switch (LanguageType()) {
    case KdbVtInteger:
      KdbVarSetInt(loaded, false, RamFileReadInt64(F));
      break;
    case KdbVtReal:
      KdbVarSetReal(loaded, false, RamFileReadDouble(F));
      break;
    case KdbVtString: {
      std::string text;
      if (RamFileReadText(F, text, RamFileCapacity)) KdbVarSetString(loaded, AnsiToWide(text), false);
      break;
    }
    case KdbVtTime: {
      TKdbTicks ticks = RamFileReadInt64(F);
      // Both ends are accepted: zero and exactly one full day.
      if (ticks < 0 || ticks > MSecPerDay * KdbTicksPerMSec) MarkDamaged();
      KdbVarSetTime(loaded, ticks);
      break;
    }
    case KdbVtDate: {
      int32_t dayNo = RamFileReadInt32(F);
      if (dayNo < 0 || dayNo > MaxDayNo) MarkDamaged();
      KdbVarSetDate(loaded, dayNo);
      break;
    }
    case KdbVtDateTime: {
      TKdbTimeStamp stamp;
      stamp.Date = RamFileReadInt32(F);
      stamp.Time = RamFileReadInt32(F);
      // Here the date is in packed form, unlike the plain day number of the Date type, so it needs
      // the round-trip check instead of a range. The time part counts milliseconds from 0 to
      // 86400000 inclusive.
      if (!IsValidPackedDate(stamp.Date) || stamp.Time < 0 || stamp.Time > MSecPerDay) MarkDamaged();
      KdbVarSetDateTime(loaded, stamp);
      break;
    }
    default:
      // Object, OLE object and untyped variables have no stored value form; SaveValue writes
      // nothing for them.
      throw Exception(std::string("Incompatible type"));
  }
  if (RamFileStatus() == 0 && FValue) *FValue = std::move(loaded);
}

void TKdbSingleVariable::SaveToStream(TRamFile& F) const {
  TKdbVariable::SaveToStream(F);
  RamFileWrite(F, FTableSet.data(), static_cast<int32_t>(FTableSet.size()));
}

void TKdbSingleVariable::SaveValue(TRamFile& F) const {
  if (!FValue) return;
  const TKdbVariant& value = *FValue;
  switch (LanguageType()) {
    case KdbVtInteger:
      RamFileWriteInt64(F, value.VInteger);
      break;
    case KdbVtReal:
      RamFileWriteDouble(F, value.VReal);
      break;
    case KdbVtString:
      RamFileWriteString(F, WideToAnsi(value.Text));
      break;
    case KdbVtTime:
      RamFileWriteInt64(F, value.VTicks);
      break;
    case KdbVtDate:
      RamFileWriteInt32(F, static_cast<int32_t>(value.VDayNo));
      break;
    case KdbVtDateTime:
      RamFileWriteInt32(F, value.VTimeStamp.Date);
      RamFileWriteInt32(F, value.VTimeStamp.Time);
      break;
    default:
      break;
  }
}

// Another class of variable, such as an array, is ignored without an error. TakeType is used
// because SetType would clear the value this reference is still bound to: rebinding from A to B
// would set A to zero.
void TKdbSingleVariable::ShareValue(TKdbVariable& Other) {
  auto* other = dynamic_cast<TKdbSingleVariable*>(&Other);
  if (other == nullptr) return;
  TakeType(other->LanguageType());
  FTableSet = other->FTableSet;
  FValue = other->FValue;
}

void TKdbSingleVariable::Clear() {
  if (FValue) KdbVarInitAsType(*FValue, static_cast<TKdbValueType>(LanguageType()));
}

void TKdbSingleVariable::GetValue(TKdbVariant& Value) const {
  if (FValue)
    KdbVarCopy(Value, *FValue);
  else
    KdbVarClear(Value);
}

void TKdbSingleVariable::SetValue(const TKdbVariant& Value) {
  // Copying a value onto itself is skipped. Neither the declared type nor the constant flag is
  // consulted here.
  if (FValue && FValue.get() != &Value) KdbVarCopy(*FValue, Value);
}

// The type is tested before the binding, so an unbound reference of a wrong type still raises,
// while an unbound String reference drops the text.
void TKdbSingleVariable::SetText(std::u16string_view Text) {
  if (LanguageType() != KdbVtString) throw Exception(std::string("Incompatible types"));
  if (FValue) KdbVarSetString(*FValue, std::u16string(Text), false);
}

void TKdbSingleVariable::SetReal(double Value) {
  uint16_t type = LanguageType();
  if (type == KdbVtReal) {
    if (FValue) KdbVarSetReal(*FValue, false, Value);
  } else if (IsObjectTypeId(static_cast<TKdbValueType>(type))) {
    if (FValue) KdbVarSetObject(*FValue, static_cast<TKdbValueType>(type), RoundFloatToInt(Value), false);
  } else {
    throw Exception(std::string("Incompatible types"));
  }
}

// ---------------------------------------------------------------------------
// TKdbDefVariable

TKdbDefVariable::TKdbDefVariable(std::string_view Name)
    : TKdbSingleVariable(Name, KdbVarFlagConstant, 0, KdbVarTypeUntyped) {
  // Replaces the untyped initial value with an empty String, the form in which Definition expects
  // the code.
  KdbVarSetString(*FValue, u"", false);
}

std::unique_ptr<TKdbDefVariable> TKdbDefVariable::CreateFromStream(TRamFile& F) {
  std::string name;
  uint16_t type = 0, module = 0;
  TKdbByteSet tableSet{};
  if (!ReadScalarRecord(F, name, type, module, tableSet, false)) return nullptr;
  auto variable = std::make_unique<TKdbDefVariable>(name);
  variable->SetModule(module);
  // Puts the stored type in place of 254. This runs Clear, which does nothing for a formula
  // variable.
  variable->SetType(type);
  variable->SetTableSet(tableSet);
  return variable;
}

// Must stay empty: SetType calls it, and the inherited version would overwrite the definition with
// a zero value.
void TKdbDefVariable::Clear() {}

void TKdbDefVariable::LoadValue(TRamFile& F) {
  std::string code;
  if (RamFileReadText(F, code, RamFileCapacity)) SetDefinition(code);
}

void TKdbDefVariable::SaveValue(TRamFile& F) const { RamFileWriteString(F, Definition()); }

void TKdbDefVariable::SetText(std::u16string_view Text) { KdbVarSetString(*FValue, std::u16string(Text), false); }

// Keeps the low byte of each unit, the reverse of SetDefinition. Text given to SetText may hold
// larger units, which are cut: 0x0141 becomes 0x41. A value that is not a String yields an empty
// code.
TKdbCode TKdbDefVariable::Definition() const {
  TKdbCode code;
  if (FValue->VType != KdbVtString) return code;
  code.reserve(FValue->Text.size());
  for (char16_t unit : FValue->Text) code.push_back(static_cast<char>(unit & 0xFF));
  return code;
}

void TKdbDefVariable::SetDefinition(const TKdbCode& Code) {
  std::u16string units;
  units.reserve(Code.size());
  // The step through uint8_t prevents sign extension where char is signed: byte 227 must become
  // unit 0x00E3, not 0xFFE3.
  for (char byte : Code) units.push_back(static_cast<char16_t>(static_cast<uint8_t>(byte)));
  KdbVarSetString(*FValue, std::move(units), false);
}

// ---------------------------------------------------------------------------
// TKdbStatisticFunction

namespace {

bool HasTwoRunningValues(uint8_t AggregateCode) {
  return AggregateCode == 7 || AggregateCode == 8 || AggregateCode == 10;
}

}  // namespace

TKdbStatisticFunction::TKdbStatisticFunction(const TKdbCode& Definition, uint16_t LanguageType)
    : TKdbSingleVariable(Definition, KdbVarFlagStatistic, 0, LanguageType) {
  // AggregateCode reads the name, which the base constructor has already set to the definition.
  if (HasTwoRunningValues(AggregateCode())) FValues.resize(2);
}

// Since the name is the definition, constructing from it also restores the number of running
// values. Their contents and the active and has-value marks are not stored and start afresh.
std::unique_ptr<TKdbStatisticFunction> TKdbStatisticFunction::CreateFromStream(TRamFile& F) {
  std::string name;
  uint16_t type = 0, module = 0;
  TKdbByteSet tableSet{};
  if (!ReadScalarRecord(F, name, type, module, tableSet, true)) return nullptr;
  auto variable = std::make_unique<TKdbStatisticFunction>(name, type);
  variable->SetModule(module);
  variable->SetTableSet(tableSet);
  return variable;
}

uint8_t TKdbStatisticFunction::AggregateCode() const {
  return Name().size() >= 2 ? static_cast<uint8_t>(Name()[1]) : 0;
}

// ---------------------------------------------------------------------------
// TKdbUserAggregate

TKdbUserAggregate::TKdbUserAggregate(std::string_view Name, uint16_t Module, uint16_t LanguageType)
    : TKdbSingleVariable(Name, 0, Module, LanguageType) {}
