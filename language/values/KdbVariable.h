// The program variables that the variable table (KdbVars.h) keeps in its
// slots: scalars with one engine value, formula variables whose value is
// computed from a definition code, statistic functions and user aggregates.
// Arrays are in KdbArrayVariable.h.
//
// Every class writes its own record into the variable table of compiled
// programs and reads it back.  A record comes from a file, so a reader
// checks everything it reads and reports damage through the RAM file's
// status (2) instead of raising; the checked record is what a program's
// compiler could have written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "foundation/KdbServices.h"
#include "foundation/KdbVariant.h"
#include "foundation/LanguageServices.h"
#include "foundation/Precondition.h"
#include "foundation/RamFile.h"
#include "language/values/ValueArithmetic.h"

// Variable flags, fixed at creation.
constexpr uint8_t KdbVarFlagReference = 1;  // shares another variable's value
constexpr uint8_t KdbVarFlagArray = 2;
constexpr uint8_t KdbVarFlagStatistic = 8;
constexpr uint8_t KdbVarFlagConstant = 16;  // read-only for programs

// Kinds of variables and of local definitions.
constexpr uint16_t KdbVarKindNone = 0;
constexpr uint16_t KdbVarKindScalar = 1;
constexpr uint16_t KdbVarKindArray = 2;
constexpr uint16_t KdbVarKindStatistic = 3;
constexpr uint16_t KdbVarKindFormula = 4;

// The untyped language type of a formula variable before its definition.
constexpr uint16_t KdbVarTypeUntyped = 254;

// True for the types a scalar can have: 1 to 6, 8, 254 and object types.
bool IsScalarVariableType(uint16_t LanguageType);

// Makes V the number of Type (KdbVtInteger with Integer, or KdbVtReal with
// Real) as KdbVarSetInt and KdbVarSetReal make it, where V holds no text,
// object or list for them to release; false, with V unchanged, else.
inline bool SetPlainNumber(TKdbVariant& V, TKdbValueType Type, int64_t Integer, double Real) {
  if (V.VType == KdbVtIntList || !V.Text.empty() || V.Disp) return false;
  V.VType = Type;
  V.VInteger = Type == KdbVtInteger ? Integer : 0;
  V.VReal = Type == KdbVtReal ? Real : 0.0;
  V.VTicks = 0;
  V.VDayNo = 0;
  V.VTimeStamp = TKdbTimeStamp{};
  V.VObject = 0;
  V.VIntList = TKdbIntList{};
  V.VBlobSize = 0;
  return true;
}

class TKdbVariable : public TObject, public IKdbVariable {
public:
  TKdbVariable(std::string_view Name, uint8_t Flags, uint16_t Module, uint16_t LanguageType);

  const std::string& Name() const { return FName; }
  uint16_t LanguageType() const { return FLanguageType; }
  uint16_t Module() const { return FModule; }
  void SetModule(uint16_t Module) { FModule = Module; }
  uint8_t Flags() const { return FFlags; }
  bool IsReference() const { return (FFlags & KdbVarFlagReference) != 0; }
  bool IsConstant() const { return (FFlags & KdbVarFlagConstant) != 0; }

  // 1 scalar (a user aggregate too), 2 array, 3 statistic function,
  // 4 formula variable.
  virtual uint16_t Kind() const = 0;
  // The stored value of a constant; the base has none.
  virtual void LoadValue(TRamFile& F);
  // The record: name as text, type 2 bytes, module 1 byte.
  virtual void SaveToStream(TRamFile& F) const;
  virtual void SaveValue(TRamFile& F) const;
  // Makes this reference variable see Other's value.
  virtual void ShareValue(TKdbVariable& Other);
  // The zero value of the type.
  virtual void Clear();
  virtual void GetValue(TKdbVariant& Value) const;
  void SetValue(const TKdbVariant& Value) override;
  void SetType(uint16_t LanguageType);

protected:
  // The type of a shared value, which must not be cleared.
  void TakeType(uint16_t LanguageType) { FLanguageType = LanguageType; }
  // Name, flags, module and type anew, as the constructor sets them.
  void Rename(std::string_view Name, uint8_t Flags, uint16_t Module, uint16_t LanguageType) {
    FName = Name;
    FFlags = Flags;
    FModule = Module;
    FLanguageType = LanguageType;
  }
  // Reads the record SaveToStream writes; false when it is damaged.
  static bool ReadBaseRecord(TRamFile& F, std::string& Name, uint16_t& LanguageType, uint16_t& Module);

private:
  std::string FName;
  uint16_t FLanguageType;
  uint16_t FModule;
  uint8_t FFlags;
};

// A variable of one value.  A reference variable has no value of its own
// until ShareValue; the shared value lives as long as any variable sees it.
class TKdbSingleVariable : public TKdbVariable {
public:
  // LanguageType must pass IsScalarVariableType (EcvPreconditionFailed).
  TKdbSingleVariable(std::string_view Name, uint8_t Flags, uint16_t Module, uint16_t LanguageType);
  // The record and table set written by SaveToStream; null, with the RAM
  // file's status set, when they are damaged or name an impossible type.
  static std::unique_ptr<TKdbSingleVariable> CreateFromStream(TRamFile& F, uint8_t Flags);

  uint16_t Kind() const override { return KdbVarKindScalar; }
  void LoadValue(TRamFile& F) override;
  void SaveToStream(TRamFile& F) const override;
  void SaveValue(TRamFile& F) const override;
  void ShareValue(TKdbVariable& Other) override;
  void Clear() override;
  void GetValue(TKdbVariant& Value) const override;
  void SetValue(const TKdbVariant& Value) override;

  // Called before every read and write.
  virtual void BeforeAccess() {}
  // A String variable takes the text; any other raises "Incompatible types".
  virtual void SetText(std::u16string_view Text);
  // A Real takes the number, an object variable the rounded number as its
  // handle; any other raises "Incompatible types".
  void SetReal(double Value);

  // The value itself; null for a reference variable not yet bound.
  TKdbVariant* Value() const { return FValue.get(); }
  // True when no other variable sees the value.
  bool OwnsValueAlone() const { return FValue && FValue.use_count() == 1; }
  // A plain scalar that owns its value alone becomes the new variable
  // Name, as the constructor would make it (no reference, no table set,
  // the zero value of the type); so a frame's scalars are used again.
  void Reuse(std::string_view Name, uint16_t Module, uint16_t LanguageType);
  // Reuse under the variable's own name and type, for a variable without
  // flags.
  void Renew(uint16_t Module) {
    CheckPrecondition(Flags() == 0 && OwnsValueAlone(), "Invalid variable in TKdbSingleVariable.Renew");
    SetModule(Module);
    FTableSet = {};
    TKdbVariant& value = *FValue;
    const auto type = static_cast<TKdbValueType>(LanguageType());
    // Clearing a number and making it the zero of its type, field by field.
    if ((type == KdbVtInteger || type == KdbVtReal) && SetPlainNumber(value, type, 0, 0.0)) return;
    KdbVarClear(value);
    KdbVarInitAsType(value, type);
  }
  const TKdbByteSet& TableSet() const { return FTableSet; }
  void SetTableSet(const TKdbByteSet& TableSet) { FTableSet = TableSet; }

protected:
  // The base record and the table set; with CheckType a type no scalar
  // can have is damage.
  static bool ReadScalarRecord(TRamFile& F, std::string& Name, uint16_t& LanguageType, uint16_t& Module,
                               TKdbByteSet& TableSet, bool CheckType);

  std::shared_ptr<TKdbVariant> FValue;
  TKdbByteSet FTableSet{};
};

// The variable when its class is exactly TKdbSingleVariable, else nil: an
// exact type test, much cheaper than a cast through the hierarchy, for the
// evaluator, which reads and stores plain scalars all the time.
inline TKdbSingleVariable* ExactSingleVariable(TKdbVariable* Variable) {
  return Variable != nullptr && typeid(*Variable) == typeid(TKdbSingleVariable)
             ? static_cast<TKdbSingleVariable*>(Variable)
             : nullptr;
}

// A formula variable: its value is a definition code, evaluated whenever
// the variable is read.  The code is kept as a String value, one UTF-16 unit
// per byte.
class TKdbDefVariable : public TKdbSingleVariable {
public:
  explicit TKdbDefVariable(std::string_view Name);
  static std::unique_ptr<TKdbDefVariable> CreateFromStream(TRamFile& F);

  uint16_t Kind() const override { return KdbVarKindFormula; }
  // The definition stays whatever type the variable takes.
  void Clear() override;
  void LoadValue(TRamFile& F) override;
  void SaveValue(TRamFile& F) const override;
  void SetValue(const TKdbVariant&) override {}
  void BeforeAccess() override {}
  // Stores the definition as it is.
  void SetText(std::u16string_view Text) override;

  TKdbCode Definition() const;
  void SetDefinition(const TKdbCode& Code);
};

// A statistic function: its name is its definition code (227, the
// aggregate code, N, the argument code).  The aggregate update fills it.
class TKdbStatisticFunction : public TKdbSingleVariable {
public:
  TKdbStatisticFunction(const TKdbCode& Definition, uint16_t LanguageType);
  static std::unique_ptr<TKdbStatisticFunction> CreateFromStream(TRamFile& F);

  uint16_t Kind() const override { return KdbVarKindStatistic; }
  // The aggregate code of the definition; 0 when the name is too short.
  uint8_t AggregateCode() const;

  bool HasValue() const { return FHasValue; }
  void SetHasValue(bool HasValue) { FHasValue = HasValue; }
  bool IsActive() const { return FActive; }
  void SetActive(bool Active) { FActive = Active; }
  // Running values: two for the aggregate codes 7, 8 and 10, else none.
  std::vector<TKdbVariant>& Values() { return FValues; }

private:
  bool FHasValue = false;
  bool FActive = true;
  std::vector<TKdbVariant> FValues;
};

// A user-defined aggregate: two codes that run for an object.
class TKdbUserAggregate : public TKdbSingleVariable {
public:
  TKdbUserAggregate(std::string_view Name, uint16_t Module, uint16_t LanguageType);

  int16_t SelfObject() const { return FSelfObject; }
  void SetSelfObject(int16_t Handle) { FSelfObject = Handle; }
  const TKdbCode& InitialCode() const { return FInitialCode; }
  void SetInitialCode(const TKdbCode& Code) { FInitialCode = Code; }
  const TKdbCode& StepCode() const { return FStepCode; }
  void SetStepCode(const TKdbCode& Code) { FStepCode = Code; }

private:
  int16_t FSelfObject = 0;
  TKdbCode FInitialCode;
  TKdbCode FStepCode;
};
