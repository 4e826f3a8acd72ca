// The modules and procedures of KestrelPL programs as the variable table
// (KdbVars.h) keeps them, with their lists of local variable definitions,
// and their records in the module and procedure tables of compiled
// programs:
//
//   text          4-byte length, then the bytes
//   definition    name (text), type (2), kind (2), flags (1), table set (32),
//                 for kind 2 the array descriptor (52); a list ends with an
//                 empty name
//   module        name, file name (texts), kind (1), report block (48),
//                 settings (36), page settings (540), definition list
//   procedure     name (text), flags (2), module (1), code position (4),
//                 parameter count (2), result type (2), definition list
//
// Integers are little-endian.  The readers check what they read against
// what the writers can write (texts, kinds, types, descriptors, parameter
// counts) and report damage through the RAM file's status (2); the report
// block's engine value keeps only its type and plain payload, never the
// text or interface references a writer's memory held.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KdbServices.h"
#include "foundation/KdbVariant.h"
#include "foundation/RamFile.h"
#include "language/values/KdbArrayVariable.h"

constexpr int32_t KdbMaxModuleNameLength = 255;
constexpr int32_t KdbReportSettingsSize = 24;
constexpr int32_t KdbReportBlockSize = 48;
constexpr int32_t KdbModuleSettingsSize = 36;
constexpr int32_t KdbPageSettingsSize = 540;
// A definition list never holds more entries than there are variables.
constexpr int32_t KdbMaxLocalVarDefs = 8192;

// Module states.
constexpr uint8_t KdbModuleNew = 0;
constexpr uint8_t KdbModuleCompiling = 1;
constexpr uint8_t KdbModuleCompiled = 2;

// Procedure flags.
constexpr uint16_t KdbProcStrictTyping = 1;

using TKdbModuleSettings = std::array<uint8_t, KdbModuleSettingsSize>;
using TKdbPageSettings = std::array<uint8_t, KdbPageSettingsSize>;

// The print-out settings of a module and one engine value, given by the
// module host.
struct TKdbReportBlock {
  std::array<uint8_t, KdbReportSettingsSize> Settings{};
  TKdbVariant Value;
};
void CopyReportBlock(TKdbReportBlock& Dest, const TKdbReportBlock& Source);

// One local variable definition of a module or procedure.
struct TKdbLocalVarDef {
  std::string Name;
  uint16_t LanguageType = 0;
  uint16_t Kind = 0;  // 1 scalar, 2 array, 3 statistic function, 4 formula
  uint8_t Flags = 0;  // bit 0 reference parameter, else the variable flags
  TKdbByteSet TableSet{};
  TKdbArrayDescriptor Descriptor;  // kind 2 only
  // The variable numbers of the active declarations, newest last; not
  // stored.
  std::vector<int32_t> Numbers;
};
using TKdbLocalVarDefs = std::vector<TKdbLocalVarDef>;

// Appends a definition unless List holds the name already (exact
// comparison).
void AddLocalVarDef(TKdbLocalVarDefs& List, std::string_view Name, const TKdbArrayDescriptor& Descriptor,
                    const TKdbByteSet& TableSet, uint8_t Flags, uint16_t Kind, uint16_t LanguageType);
// The index of the definition of that name (exact); -1 when none.
int32_t FindLocalVarDef(const TKdbLocalVarDefs& List, std::string_view Name);
void SaveLocalVarDefs(TRamFile& F, const TKdbLocalVarDefs& List);
// False, with the RAM file's status set, for a damaged list.
bool LoadLocalVarDefs(TRamFile& F, TKdbLocalVarDefs& List);

// A module: a compiled or loaded program unit.
struct TKdbEasyUnit {
  std::string Name;  // the name FindModule finds: a file name with its extension
  std::string FileName;
  std::string FirstText;   // not stored
  std::string SecondText;  // not stored
  uint8_t Kind = 0;
  TKdbReportBlock ReportBlock;
  TKdbModuleSettings Settings{};
  TKdbPageSettings PageSettings{};
  TKdbLocalVarDefs LocalDefs;
  uint8_t State = KdbModuleNew;
};

void SaveEasyUnit(TRamFile& F, const TKdbEasyUnit& Unit);
// Reads a module record into Unit (state 2); false when it is damaged.
bool LoadEasyUnit(TRamFile& F, TKdbEasyUnit& Unit);

// A procedure of a module.
class TKdbEasyProc : public TObject {
public:
  TKdbEasyProc(std::string_view Name, uint16_t Module);

  const std::string& Name() const { return FName; }
  uint16_t Flags() const { return FFlags; }
  bool IsStrictTyping() const { return (FFlags & KdbProcStrictTyping) != 0; }
  void SetStrictTyping(bool On);
  uint16_t Module() const { return FModule; }
  int32_t CodePos() const { return FCodePos; }
  void SetCodePos(int32_t Position) { FCodePos = Position; }
  // The first ParamCount definitions are the parameters.
  int16_t ParamCount() const { return FParamCount; }
  void SetParamCount(int16_t Count) { FParamCount = Count; }
  int16_t ResultType() const { return FResultType; }
  void SetResultType(int16_t LanguageType) { FResultType = LanguageType; }
  TKdbLocalVarDefs& LocalDefs() { return FLocalDefs; }
  const TKdbLocalVarDefs& LocalDefs() const { return FLocalDefs; }
  // The byte code of a body that is one number expression, set by the host
  // that runs the procedure to say that a call's value is that
  // expression's value in the call's frame and that the call does nothing
  // else.  The evaluator may then run the expression itself with the
  // arguments as the parameters' values, without a frame or the host.
  // Empty: the host alone runs the procedure.
  const std::string& NumberBody() const { return FNumberBody; }
  void SetNumberBody(std::string Code);
  // The same for a body that begins with a comparison of numbers whose
  // branch returns one number expression (if k < 2 / return k / end): a
  // call whose comparison holds has that expression's value and does
  // nothing else; any other call runs the body.  Both codes empty: none.
  const std::string& GuardCode() const { return FGuardCode; }
  const std::string& GuardedBody() const { return FGuardedBody; }
  void SetGuardedBody(std::string Guard, std::string Body);
  // A number unique in the process to the body set last (a number body or
  // a guarded one): a form decoded from it under this stamp is still its
  // form.
  uint64_t NumberBodyStamp() const { return FNumberBodyStamp; }
  // The scalars of the procedure's finished calls, one set per frame and
  // one scalar per definition, kept for its next calls
  // (TKdbVariables::BeginCallFrame): a recursion takes one set per level,
  // so every level finds its frame made.  KeptLocals is the set on top,
  // null when none is kept; KeptCount the size of a set.
  std::unique_ptr<TKdbSingleVariable>* KeptLocals() {
    return FKeptSets > 0 ? FKept.data() + size_t(FKeptSets - 1) * size_t(FKeptCount) : nullptr;
  }
  int32_t KeptCount() const { return FKeptSets > 0 ? FKeptCount : 0; }
  int32_t KeptSets() const { return FKeptSets; }
  // Room for one more set of Count scalars (all empty) on top; null when
  // no more sets are kept.  Sets of another size are dropped first.
  std::unique_ptr<TKdbSingleVariable>* KeepLocals(int32_t Count) {
    if (Count > 0 && Count == FKeptCount && FKeptSets < MaxKeptSets &&
        FKept.size() >= size_t(FKeptSets + 1) * size_t(Count))
      return FKept.data() + size_t(FKeptSets++) * size_t(Count);
    return KeepLocalsAnew(Count);
  }

  // The set on top was moved to its slots.
  void TakeKeptLocals() {
    if (FKeptSets > 0) --FKeptSets;
  }
  void DropKeptLocals();
  // Whether a frame's set of Count scalars may still be kept.
  bool MayKeepLocals(int32_t Count) const { return Count > 0 && (Count != FKeptCount || FKeptSets < MaxKeptSets); }
  // The most sets kept: deeper than a call chain can go.
  static constexpr int32_t MaxKeptSets = 128;

  void SaveToStream(TRamFile& F) const;
  // Null, with the RAM file's status set, for a damaged record.
  static std::unique_ptr<TKdbEasyProc> CreateFromStream(TRamFile& F);

private:
  uint16_t FFlags = 0;
  std::string FName;
  uint16_t FModule;
  int32_t FCodePos = 0;
  int16_t FParamCount = 0;
  int16_t FResultType = 0;
  TKdbLocalVarDefs FLocalDefs;
  std::string FNumberBody;
  std::string FGuardCode;
  std::string FGuardedBody;
  uint64_t FNumberBodyStamp = 0;
  // The first FKeptSets * FKeptCount entries hold the kept scalars, set
  // after set; all others are empty.
  std::vector<std::unique_ptr<TKdbSingleVariable>> FKept;
  int32_t FKeptCount = 0;
  int32_t FKeptSets = 0;

  std::unique_ptr<TKdbSingleVariable>* KeepLocalsAnew(int32_t Count);
};
