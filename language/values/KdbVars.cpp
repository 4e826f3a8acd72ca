/*
 * Keeps the variables, procedures and modules of a program, plus the session-wide variables, and
 * hands them out by number. Program variables sit in numbered slots from 1 up to FHighestNo;
 * numbers beyond KdbMaxProgramVariables address FGlobals. A procedure's locals form a frame above
 * FFrameBase, so a call begins a compile frame, declares its locals, activates the frame and later
 * restores the caller's bases. Names are searched along FUsedModules, newest entry first. Whole
 * sets can be pushed aside and popped back, and the tables are saved to and loaded from a RAM
 * file.
 */
#include "language/values/KdbVars.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "foundation/Collation.h"
#include "foundation/FileUtils.h"
#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "language/code/ByteCode.h"
#include "platform/classlib/CodePages.h"

namespace {

// Returned when a stored count is over its limit or when module numbers do not fit the tables. It
// is only a return value: the RAM file's status is left as it is.
constexpr int32_t LoadCountBeyondLimit = 1;
// Put into the RAM file's status when a record proves unusable although reading it reported no
// error.
constexpr uint16_t RamStatusDamaged = 2;
// Largest module number that the saved procedure and variable tables accept;
// ModuleNumbersFitTables checks it before either is written.
constexpr int32_t MaxStoredModuleNo = 255;

// Definitions of the system variables "heute" and "jetzt": DateStr(Today)
// and TimeStr(Now), routines 5 and 4 of the date-time group over routines
// 33 and 34 of the miscellaneous group.
const TKdbCode TodayDefinition{char(ocGroupDateTime), 5, char(ocOpen), char(ocGroupMisc), 33, char(ocClose)};
const TKdbCode NowDefinition{char(ocGroupDateTime), 4, char(ocOpen), char(ocGroupMisc), 34, char(ocClose)};

// Cuts a text to its first KdbMaxModuleNameLength bytes; shorter texts pass unchanged.
std::string ShortText(std::string_view Text) {
  return std::string(Text.substr(0, std::min<size_t>(Text.size(), KdbMaxModuleNameLength)));
}

// A dot counts only after the last path delimiter: "a.b/prog" has its dot at 1 and its delimiter
// at 3, so it has no extension, while "a/prog.mod" has one.
bool HasExtension(std::string_view FileName) {
  size_t dot = FileName.rfind('.');
  if (dot == std::string_view::npos) return false;
  size_t delimiter = FileName.find_last_of("/\\");
  return delimiter == std::string_view::npos || dot > delimiter;
}

// Gives a failing loader a code that is never 0, since 0 means a successful load: the RAM file's
// own status if it has one, otherwise the damaged status.
int32_t LoadFailure() {
  uint16_t status = RamFileStatus();
  return status != 0 ? status : RamStatusDamaged;
}

// Equal names; the short ones of locals compared in place, without a call.
bool SameName(const std::string& A, const std::string& B) {
  const size_t size = A.size();
  if (size != B.size()) return false;
  // Beyond 16 bytes the library comparison is used; up to there the loop below decides byte by
  // byte.
  if (size > 16) return A == B;
  for (size_t i = 0; i < size; ++i)
    if (A[i] != B[i]) return false;
  return true;
}

bool IsConstantType(uint16_t LanguageType) { return LanguageType >= KdbVtInteger && LanguageType <= KdbVtDateTime; }

// Runs a table loader; an exception that a damaged record raises on its
// way in is the table's damage, so none leaves the loader.  A broken
// internal rule is no damage and goes on.
template <class TLoad>
int32_t LoadGuarded(TLoad&& Load) {
  // This clause stands ahead of the general one so that a failed precondition is passed on. Other
  // exceptions become a status, and an error the RAM file has already recorded is kept rather than
  // overwritten.
  try {
    return Load();
  } catch (const EcvPreconditionFailed&) {
    throw;
  } catch (const Exception&) {
    if (RamFileStatus() == 0) SetRamFileStatus(RamStatusDamaged);
    return LoadFailure();
  }
}

// The slot table is grown on demand, always longer than the highest
// number: a session without a program never clears or frees the 8,193
// slots a program may use.  Doubled up to the limit.
void ReachSlot(std::vector<std::unique_ptr<TKdbVariable>>& Slots, int32_t Slot) {
  // Growth at least doubles the table: slot 1 on an empty table gives 64 entries, slot 64 then
  // gives 128, while slot 200 on 64 entries gives 201. Growing moves the owning pointers, so a
  // reference to a slot does not survive this call, though the variables themselves stay where
  // they are.
  if (size_t(Slot) < Slots.size()) return;
  const size_t limit = size_t(KdbMaxProgramVariables) + 1;
  Slots.resize(std::min(limit, std::max({size_t(Slot) + 1, Slots.size() * 2, size_t(64)})));
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and reset

TKdbVariables::TKdbVariables(TKdbStack&, TKdbSorter& Sorter) : FSorter(Sorter) {
  // Slot 0 stays empty for good: variable numbers start at 1, and 0 serves as "not found" in the
  // searches.
  ReachSlot(FVariables, 1);
  FVariables[1] = std::make_unique<TKdbSingleVariable>("T-Eingabe", 0, 0, KdbVtString);
  FHighestNo = 1;
}

TKdbVariables::~TKdbVariables() = default;

// The order of the add calls fixes the numbers. A variable's position counted from 1 is the index
// SetSystemVariable takes, and its variable number is KdbMaxProgramVariables plus that position:
// with 8,192 program variables "Fehler" is 8193 and the closing "T-Eingabe" 8201. Inserting a line
// in the middle would shift every later one.
void TKdbVariables::CreateSystemVariables() {
  FGlobals.clear();
  auto add = [this](std::unique_ptr<TKdbVariable> Variable) { FGlobals.push_back(std::move(Variable)); };
  auto constant = [](const char* Name, uint16_t Type) {
    return std::make_unique<TKdbSingleVariable>(Name, KdbVarFlagConstant, 0, Type);
  };
  auto formula = [](const char* Name, const TKdbCode& Definition) {
    auto variable = std::make_unique<TKdbDefVariable>(Name);
    variable->SetDefinition(Definition);
    return variable;
  };
  add(constant("Fehler", KdbVtInteger));
  add(formula("heute", TodayDefinition));
  add(formula("jetzt", NowDefinition));
  add(constant("Zeile", KdbVtInteger));
  add(constant("Seite", KdbVtInteger));
  auto path = constant("KDB-Pfad", KdbVtString);
  path->SetText(AnsiToWide(ProgramFileDir()));
  add(std::move(path));
  auto margin = constant("ToMargin", KdbVtInteger);
  TKdbVariant minusTwo;
  KdbVarSetInt(minusTwo, false, -2);
  margin->SetValue(minusTwo);
  add(std::move(margin));
  add(constant("SysBrowser", KdbVtObject));
  add(std::make_unique<TKdbSingleVariable>("T-Eingabe", 0, 0, KdbVtString));
}

// Empties the program's variables and procedures and forgets all frames. Modules, session-wide
// variables and the pushed states are left alone.
void TKdbVariables::Reset() {
  // Must run before FHighestNo is set to 0, because the release loop starts at FHighestNo and
  // would otherwise find nothing to free.
  FreeVariablesFrom(1);
  FHighestNo = 0;
  FAggregateGuard = 0;
  FCurrentModule = 0;
  FProcedures.clear();
  FFrameBase = -1;
  FSavedFrameBase = -1;
  FCompileFrameBase = -1;
  FUsedModules.clear();
  FModuleOnly = false;
}

// Units are popped from the back, so the module added last is destroyed first. The list of used
// modules goes too, as its numbers would point at nothing.
void TKdbVariables::ClearModules() {
  FUsedModules.clear();
  while (!FModules.empty()) FModules.pop_back();
}

void TKdbVariables::ClearProcedures() { FProcedures.clear(); }

void TKdbVariables::ClearGlobalVariables() {
  FGlobals.clear();
  // The layout version moves on whenever variables are taken away or replaced in bulk, or a
  // formula gets its type.
  ++FLayoutVersion;
}

// ---------------------------------------------------------------------------
// Modules

int16_t TKdbVariables::AddModule(std::string_view Name, std::string_view FileName, std::string_view FirstText,
                                 std::string_view SecondText, uint8_t Kind, int32_t& Error) {
  // Module numbers count from 1, so the new count is also the new module's number, and 0 is free
  // to mean failure. Both names are cut to the length limit; a name that is already present is not
  // rejected, and FindModule then returns the earlier module.
  if (GetModuleCount() >= KdbMaxModules) {
    Error = KdbErrorNoMemory;
    return 0;
  }
  Error = 0;
  TKdbEasyUnit& unit = FModules.emplace_back();
  unit.Name = ShortText(Name);
  unit.FileName = ShortText(FileName);
  unit.FirstText = FirstText;
  unit.SecondText = SecondText;
  unit.Kind = Kind;
  return GetModuleCount();
}

// Opens a module's own scope: the importing module's number and used list are put on a stack, and
// the new module starts out seeing only itself. Imports may nest, each BeginModule being matched
// by one EndModule.
void TKdbVariables::BeginModule(int16_t Module) {
  TKdbEasyUnit* unit = GetModule(Module);
  CheckPrecondition(unit != nullptr, "TKdbVariables.BeginModule: no such module");
  FSavedModuleScopes.push_back({FCurrentModule, std::move(FUsedModules)});
  unit->State = KdbModuleCompiling;
  FUsedModules.assign(1, Module);
  FCurrentModule = Module;
}

// Stores the results in the finished module, returns to the importer's scope and makes the
// finished module visible there. If module 1 with the list {1} imports module 2, the list is {2}
// in between and {2, 1} afterwards.
void TKdbVariables::EndModule(const TKdbReportBlock& ReportBlock, const TKdbModuleSettings& Settings,
                              const TKdbPageSettings& PageSettings) {
  CheckPrecondition(!FSavedModuleScopes.empty(), "TKdbVariables.EndModule without BeginModule");
  // Remembered now, because FCurrentModule is about to become the importer's number again.
  int16_t finished = FCurrentModule;
  if (TKdbEasyUnit* unit = GetModule(finished)) {
    unit->State = KdbModuleCompiled;
    CopyReportBlock(unit->ReportBlock, ReportBlock);
    unit->Settings = Settings;
    unit->PageSettings = PageSettings;
  }
  TSavedModuleScope& saved = FSavedModuleScopes.back();
  FUsedModules = std::move(saved.UsedModules);
  FCurrentModule = saved.CurrentModule;
  FSavedModuleScopes.pop_back();
  // Has to follow the restoring of the list; inserted earlier, the entry would land in the list
  // that is being thrown away.
  InsertUsedModule(finished);
}

// Completes a name without extension, so "Lager" looks for "Lager.mod", and compares by collation
// rather than by bytes. Returns the number from 1 of the first match, or 0.
int16_t TKdbVariables::FindModule(std::string_view FileName) const {
  std::string name(FileName);
  if (!HasExtension(name)) name += ".mod";
  for (size_t i = 0; i < FModules.size(); ++i)
    if (CollateCompareShort(FModules[i].Name, name) == 0) return static_cast<int16_t>(i + 1);
  return 0;
}

// Answers null for a number outside 1 to the module count, so callers can pass 0 for "no module".
TKdbEasyUnit* TKdbVariables::GetModule(int32_t Module) {
  return Module >= 1 && Module <= GetModuleCount() ? &FModules[Module - 1] : nullptr;
}

void TKdbVariables::AddUsedModule(int16_t Module) { FUsedModules.push_back(Module); }

// Places the module before the last entry, which is the module being compiled. Searches run from
// the back, so a module's own names win over imported ones, and a later import wins over an
// earlier one: {2, 1} plus module 3 becomes {2, 3, 1}.
void TKdbVariables::InsertUsedModule(int16_t Module) {
  if (FUsedModules.empty())
    FUsedModules.push_back(Module);
  else
    FUsedModules.insert(FUsedModules.end() - 1, Module);
}

bool TKdbVariables::IsModuleUsed(int16_t Module) const {
  return std::find(FUsedModules.begin(), FUsedModules.end(), Module) != FUsedModules.end();
}

// Moves the list into the holder, creating the holder if needed and overwriting what it held. A
// moved-from vector has unspecified contents, hence the explicit clear.
void TKdbVariables::SaveUsedModules(std::unique_ptr<TKdbModuleList>& Saved) {
  if (!Saved) Saved = std::make_unique<TKdbModuleList>();
  *Saved = std::move(FUsedModules);
  FUsedModules.clear();
}

// A null holder stands for an empty list. The holder is emptied afterwards, so a saved list can be
// restored once only.
void TKdbVariables::RestoreUsedModules(std::unique_ptr<TKdbModuleList>& Saved) {
  if (Saved)
    FUsedModules = std::move(*Saved);
  else
    FUsedModules.clear();
  Saved.reset();
}

// ---------------------------------------------------------------------------
// Qualified names

void TKdbVariables::SplitModuleName(std::string_view Name, int16_t& Filter, std::string& BaseName) const {
  // Splits at the first dot only: "Lager.Summe" gives the number of Lager.mod and "Summe", and
  // "a.b.c" leaves "b.c" as the name. A filter of 0 tells the caller to search every used module.
  Filter = 0;
  size_t dot = Name.find('.');
  if (dot == std::string_view::npos) {
    BaseName = Name;
    return;
  }
  // The extension is added here because FindModule would take a dot inside the name for one of its
  // own.
  Filter = FindModule(std::string(Name.substr(0, dot)) + ".mod");
  // An unknown module matches nothing: no name is a lone character 255.
  BaseName = Filter != 0 ? std::string(Name.substr(dot + 1)) : std::string(1, '\xFF');
}

// ---------------------------------------------------------------------------
// Procedures

TKdbEasyProc* TKdbVariables::AddProcedure(std::string_view Name, int32_t& Error) {
  // A name may be declared once per module. An equally named procedure of another module is no
  // obstacle: the current module stands last in the used list, so its own procedure is then found
  // first.
  if (GetProcedureCount() >= KdbMaxProcedures) {
    Error = KdbErrorNoMemory;
    return nullptr;
  }
  int32_t existing = FindProcedure(Name);
  if (existing != 0 && FProcedures[existing - 1]->Module() == static_cast<uint16_t>(FCurrentModule)) {
    Error = KdbErrorDuplicateName;
    return nullptr;
  }
  Error = 0;
  FProcedures.push_back(std::make_unique<TKdbEasyProc>(Name, FCurrentModule));
  // The procedure is held through its own pointer, so the address returned stays valid while
  // FProcedures grows.
  return FProcedures.back().get();
}

// Searches the used modules from the newest entry back, and within a module from the last
// procedure to the first. The name must match exactly, and the result counts from 1, with 0 for
// not found.
int32_t TKdbVariables::FindProcedure(std::string_view Name) const {
  int16_t filter = 0;
  std::string name;
  SplitModuleName(Name, filter, name);
  for (auto entry = FUsedModules.rbegin(); entry != FUsedModules.rend(); ++entry) {
    if (filter != 0 && filter != *entry) continue;
    for (int32_t p = GetProcedureCount(); p >= 1; --p) {
      const TKdbEasyProc& proc = *FProcedures[p - 1];
      if (proc.Module() == static_cast<uint16_t>(*entry) && proc.Name() == name) return p;
    }
  }
  return 0;
}

// Looks in one named module whether or not it is in the used list. Unlike FindProcedure it goes
// forward and compares by collation.
int32_t TKdbVariables::FindProcedureInFile(std::string_view ModuleFileName, std::string_view Name) const {
  int16_t module = FindModule(ModuleFileName);
  if (module == 0) return 0;
  for (int32_t p = 1; p <= GetProcedureCount(); ++p) {
    const TKdbEasyProc& proc = *FProcedures[p - 1];
    if (proc.Module() == static_cast<uint16_t>(module) && CollateCompareShort(proc.Name(), Name) == 0) return p;
  }
  return 0;
}

void TKdbVariables::AddProcLocalVar(int32_t Proc, std::string_view Name, const TKdbArrayDescriptor& Descriptor,
                                    const TKdbByteSet& TableSet, uint8_t Flags, uint16_t Kind, uint16_t LanguageType) {
  if (TKdbEasyProc* proc = GetProcedure(Proc))
    AddLocalVarDef(proc->LocalDefs(), Name, Descriptor, TableSet, Flags, Kind, LanguageType);
}

std::string TKdbVariables::GetProcName(int32_t Proc) const {
  TKdbEasyProc* proc = GetProcedure(Proc);
  return proc ? proc->Name() : std::string();
}

int16_t TKdbVariables::GetProcResultType(int32_t Proc) const {
  TKdbEasyProc* proc = GetProcedure(Proc);
  return proc ? proc->ResultType() : 0;
}

std::string TKdbVariables::GetProcParamCodes(int32_t Proc) const {
  std::string codes;
  TKdbEasyProc* proc = GetProcedure(Proc);
  if (proc == nullptr) return codes;
  const TKdbLocalVarDefs& defs = proc->LocalDefs();
  // The parameters are the first entries among the local definitions. The smaller of the two
  // counts is taken so that a procedure with fewer definitions than parameters is not read past
  // its end.
  int32_t count = std::min<int32_t>(proc->ParamCount(), static_cast<int32_t>(defs.size()));
  for (int32_t i = 0; i < count; ++i) {
    const TKdbLocalVarDef& def = defs[i];
    // Passing by reference is shown by the case of the letter: an integer by reference followed by
    // a real by value gives "iR". Arrays have one letter for both.
    bool byReference = (def.Flags & KdbVarFlagReference) != 0;
    if (def.Kind == KdbVarKindArray)
      codes += "A";
    else if (def.LanguageType == KdbVtInteger)
      codes += byReference ? "i" : "I";
    else if (def.LanguageType == KdbVtReal)
      codes += byReference ? "r" : "R";
    else if (def.LanguageType == KdbVtString)
      codes += "Result";
    else
      codes += "?";
  }
  return codes;
}

// ---------------------------------------------------------------------------
// Declarations

int32_t TKdbVariables::AddVariable(std::unique_ptr<TKdbVariable> Variable) {
  // Above the frame base, and above the base of a frame being made, whose
  // variables the running body finds by their frame-relative numbers: a
  // free slot below it belongs to the frames outside.  Every slot below
  // FFreeHint is in use: the search starts there at the earliest.
  const int32_t start = std::max({FFrameBase + 1, FCompileFrameBase + 1, 1, FFreeHint});
  // Takes the first free slot from the start on, or the one after the highest. With a frame base
  // of 4, a hint of 3 and slots 5 and 6 in use out of 10, the search starts at 5 and takes 7;
  // slots 3 and 4 are not even looked at. The result is the slot number, or a negated error code.
  int32_t slot = FHighestNo + 1;
  if (FHighestNo >= start) {
    for (int32_t n = start; n <= FHighestNo; ++n)
      if (!FVariables[n]) {
        slot = n;
        break;
      }
  }
  // Variable is still owned by the parameter here, so on this way out it is destroyed with it.
  if (slot > KdbMaxProgramVariables) return -KdbErrorTooManyVariables;
  // From the hint on, every slot below the one taken is in use.
  if (start == FFreeHint) FFreeHint = slot + 1;
  // The current module is stamped on whatever module the variable was created with, since
  // FindVariable matches by it.
  Variable->SetModule(static_cast<uint16_t>(FCurrentModule));
  ReachSlot(FVariables, slot);
  FVariables[slot] = std::move(Variable);
  // Filling a gap leaves the highest number as it is; only a slot beyond it raises the mark.
  if (slot > FHighestNo) FHighestNo = static_cast<uint16_t>(slot);
  return slot;
}

int32_t TKdbVariables::DeclareVariable(std::string_view Name, bool Reference, uint16_t LanguageType) {
  // Scalars put aside by ReleaseVariable are used up first, which saves an allocation. References
  // and types that are no plain scalar are built anew.
  if (!Reference && !FSpareScalars.empty() && IsScalarVariableType(LanguageType)) {
    std::unique_ptr<TKdbSingleVariable> spare = std::move(FSpareScalars.back());
    FSpareScalars.pop_back();
    spare->Reuse(Name, static_cast<uint16_t>(FCurrentModule), LanguageType);
    return AddVariable(std::move(spare));
  }
  return AddVariable(
      std::make_unique<TKdbSingleVariable>(Name, Reference ? KdbVarFlagReference : 0, FCurrentModule, LanguageType));
}

int32_t TKdbVariables::DeclareArrayVariable(std::string_view Name, bool Reference,
                                            const TKdbArrayDescriptor& Descriptor, uint16_t LanguageType) {
  uint8_t flags = KdbVarFlagArray | (Reference ? KdbVarFlagReference : 0);
  return AddVariable(std::make_unique<TKdbArrayVariable>(Name, Descriptor, flags, FCurrentModule, LanguageType));
}

int32_t TKdbVariables::DeclareConstant(std::string_view Name, const TKdbVariant& Value) {
  // Only the types from KdbVtInteger to KdbVtDateTime can be constants. LoadVariable holds stored
  // constants to the same range, so a wider range here would produce tables that fail to load.
  if (Value.VType < KdbVtInteger || Value.VType > KdbVtDateTime) return -KdbErrorTypeMismatch;
  auto variable = std::make_unique<TKdbSingleVariable>(Name, KdbVarFlagConstant, FCurrentModule, Value.VType);
  variable->SetValue(Value);
  return AddVariable(std::move(variable));
}

// The variable starts without a definition; DefineHostVariable supplies it later under the number
// returned here.
int32_t TKdbVariables::DeclareHostVariable(std::string_view Name, const TKdbByteSet& TableSet) {
  auto variable = std::make_unique<TKdbDefVariable>(Name);
  variable->SetTableSet(TableSet);
  return AddVariable(std::move(variable));
}

int32_t TKdbVariables::DeclareStatistic(const TKdbCode& Definition, uint16_t LanguageType,
                                        const TKdbByteSet& TableSet) {
  auto variable = std::make_unique<TKdbStatisticFunction>(Definition, LanguageType);
  variable->SetTableSet(TableSet);
  return AddVariable(std::move(variable));
}

// Declares the definitions in list order and stops at the first failure, returning its code; what
// was declared up to then stays. With Note set, each slot number is pushed on the definition's own
// stack, one entry per active call, and the reference flag is honoured. Without it, references are
// declared as ordinary variables.
int32_t TKdbVariables::DeclareLocalVarDefs(TKdbLocalVarDefs& List, bool Note) {
  for (TKdbLocalVarDef& def : List) {
    bool reference = Note && (def.Flags & KdbVarFlagReference) != 0;
    int32_t result;
    switch (def.Kind) {
      case KdbVarKindScalar:
        result = DeclareVariable(def.Name, reference, def.LanguageType);
        break;
      case KdbVarKindArray:
        result = DeclareArrayVariable(def.Name, reference, def.Descriptor, def.LanguageType);
        break;
      case KdbVarKindStatistic:
        result = DeclareStatistic(def.Name, def.LanguageType, def.TableSet);
        break;
      case KdbVarKindFormula:
        result = DeclareHostVariable(def.Name, def.TableSet);
        break;
      default:
        result = -1;
        break;
    }
    if (result <= 0) return result;
    if (Note) def.Numbers.push_back(result);
  }
  return 0;
}

// Undoes one noting pass: the number of the ending call goes, and that of the call around it is on
// top again.
void TKdbVariables::PopLocalNumbers(TKdbLocalVarDefs& List) {
  for (TKdbLocalVarDef& def : List)
    if (!def.Numbers.empty()) def.Numbers.pop_back();
}

// Adds a variable that already exists in the active frame to the procedure's definitions and
// returns its frame-relative number. Without an active frame, for a slot at or below its base, or
// for an empty slot, the given number comes back unchanged.
int32_t TKdbVariables::MakeLocalVariable(int32_t Proc, std::string_view Name, int32_t VariableNo) {
  int32_t slot = ResolveVariableNo(VariableNo);
  TKdbVariable* variable = GetVariableAt(slot);
  if (FFrameBase < 0 || slot <= FFrameBase || variable == nullptr) return VariableNo;
  // Stays at its default for anything but an array; the definition carries a descriptor in either
  // case.
  TKdbArrayDescriptor descriptor;
  if (auto* array = dynamic_cast<TKdbArrayVariable*>(variable)) descriptor = array->Descriptor();
  AddProcLocalVar(Proc, Name, descriptor, GetVariableTableSet(slot), variable->Flags(), variable->Kind(),
                  variable->LanguageType());
  return FrameRelative(slot);
}

// ---------------------------------------------------------------------------
// Session-wide variables

std::unique_ptr<IKdbVariable> TKdbVariables::CreateSingleVariable(const std::string& Name, uint8_t Flags,
                                                                  int16_t Module, int32_t LanguageType) {
  CheckPrecondition(LanguageType >= 0 && LanguageType <= 0xFFFF,
                    "Invalid variable data type in TKdbSingleVariable.Create");
  return std::make_unique<TKdbSingleVariable>(Name, Flags, static_cast<uint16_t>(Module),
                                              static_cast<uint16_t>(LanguageType));
}

int32_t TKdbVariables::AddGlobalVariable(std::unique_ptr<IKdbVariable> Variable) {
  auto* variable = dynamic_cast<TKdbVariable*>(Variable.get());
  CheckPrecondition(variable != nullptr, "TKdbVariables.AddGlobalVariable: not a program variable");
  // Both checks come before release(), so a rejected variable is still owned by the parameter and
  // freed with it.
  if (GetGlobalVariableCount() >= KdbMaxGlobalVariables) return -KdbErrorTooManyVariables;
  Variable.release();
  FGlobals.emplace_back(variable);
  // This is the position from 1, as GetGlobalVariable takes it, not the variable number, which
  // lies KdbMaxProgramVariables higher.
  return GetGlobalVariableCount();
}

TKdbVariable* TKdbVariables::GetGlobalVariable(int32_t Index) {
  return Index >= 1 && Index <= GetGlobalVariableCount() ? FGlobals[Index - 1].get() : nullptr;
}

// The constant flag is not consulted here: system variables such as "Zeile" and "Seite" carry it
// and still get their values this way. An index out of range is ignored.
void TKdbVariables::SetSystemVariable(int32_t Index, int64_t Value) {
  if (TKdbVariable* variable = GetGlobalVariable(Index)) {
    TKdbVariant value;
    KdbVarSetInt(value, false, Value);
    variable->SetValue(value);
  }
}

// ---------------------------------------------------------------------------
// Values

TKdbResult TKdbVariables::DefineHostVariable(int32_t VariableNo, const TKdbCode& Definition) {
  // Stores the definition and then evaluates it once, only to learn the type of its result; the
  // value itself is dropped. If the evaluation fails, the definition stays in place and the type
  // is unchanged.
  auto* variable = dynamic_cast<TKdbDefVariable*>(GetVariable(VariableNo));
  if (variable == nullptr) return -KdbErrorSyntax;
  variable->SetDefinition(Definition);
  // Without a solver there is nothing to evaluate with, so the definition is accepted with its
  // type left open.
  if (FSolver == nullptr) return 0;
  TKdbVariant value;
  uint16_t level = 0;
  TKdbResult result = FSolver->EvaluateGuarded(Definition, 0, value, level);
  if (result == 0) {
    variable->SetType(static_cast<uint16_t>(value.VType));
    ++FLayoutVersion;
  }
  return result;
}

// Stored values are copied out with Level set to 0; a formula is evaluated anew at every read and
// reports its own level.
TKdbResult TKdbVariables::ReadVariable(int32_t VariableNo, uint8_t Mode, uint16_t& Level, TKdbVariant& Value) {
  TKdbVariable* variable = GetVariable(VariableNo);
  TKdbSingleVariable* scalar = ExactSingleVariable(variable);
  if (scalar == nullptr) {
    // The formula test must come before the general cast below: a formula variable is a kind of
    // single variable too, and would otherwise yield its stored value instead of being evaluated.
    if (auto* formula = dynamic_cast<TKdbDefVariable*>(variable)) {
      if (FSolver == nullptr) return -KdbErrorNotSupported;
      return FSolver->EvaluateGuarded(formula->Definition(), Mode, Value, Level);
    }
    scalar = dynamic_cast<TKdbSingleVariable*>(variable);
    if (scalar == nullptr) return -KdbErrorSyntax;
  }
  scalar->BeforeAccess();
  scalar->GetValue(Value);
  Level = 0;
  return 0;
}

TKdbResult TKdbVariables::ReadVariableKey(int32_t VariableNo, uint8_t Mode, int16_t& KeyType, uint8_t* Buffer,
                                          bool& IsNull) {
  TKdbVariant value;
  uint16_t level = 0;
  TKdbResult result = ReadVariable(VariableNo, Mode, level, value);
  // On an error KeyType, Buffer and IsNull are left untouched.
  if (result != 0) return result;
  KdbVarToKeyValue(value, KeyType, Buffer, IsNull);
  return 0;
}

TKdbResult TKdbVariables::SetVariable(int32_t VariableNo, const TKdbVariant& Value) {
  auto* scalar = dynamic_cast<TKdbSingleVariable*>(GetVariable(VariableNo));
  if (scalar == nullptr) return -KdbErrorExpected;
  scalar->BeforeAccess();
  scalar->SetValue(Value);
  return 0;
}

// ---------------------------------------------------------------------------
// Variables by number

int32_t TKdbVariables::FrameRelative(int32_t Slot) const { return (Slot - FFrameBase) | KdbFrameRelative; }

// Resolves a number to a program slot or a session-wide variable. With 8,192 program variables,
// 8193 is FGlobals[0]. Numbers between FHighestNo and that limit give null, and so does a slot
// that has been freed.
TKdbVariable* TKdbVariables::GetVariable(int32_t VariableNo, bool AllowRelative) const {
  // A caller that does not allow relative numbers gets null for the whole marked range, before the
  // number is resolved against the frame base.
  if (!AllowRelative && VariableNo >= KdbFrameRelative && VariableNo <= 0xFFFF) return nullptr;
  int32_t number = ResolveVariableNo(VariableNo);
  if (number >= 1 && number <= FHighestNo) return FVariables[number].get();
  if (number > KdbMaxProgramVariables && number <= KdbMaxProgramVariables + GetGlobalVariableCount())
    return FGlobals[number - KdbMaxProgramVariables - 1].get();
  return nullptr;
}

void TKdbVariables::ReplaceVariable(int32_t VariableNo, std::unique_ptr<TKdbVariable> Variable) {
  int32_t number = ResolveVariableNo(VariableNo);
  ++FLayoutVersion;
  if (number >= 1 && number <= FHighestNo) {
    FVariables[number] = std::move(Variable);
    // The new pointer may be null and leave a gap, so the hint must not stay above this slot.
    FFreeHint = std::min(FFreeHint, number);
  }
  else if (number > KdbMaxProgramVariables && number <= KdbMaxProgramVariables + GetGlobalVariableCount())
    FGlobals[number - KdbMaxProgramVariables - 1] = std::move(Variable);
}

// Hands an object value to the hook, then keeps a plain scalar for reuse or destroys the variable.
// The caller adjusts the hint and the layout version.
void TKdbVariables::ReleaseVariable(std::unique_ptr<TKdbVariable>& Slot) {
  if (!Slot) return;
  TKdbSingleVariable* scalar = ExactSingleVariable(Slot.get());
  if (scalar == nullptr) scalar = dynamic_cast<TKdbSingleVariable*>(Slot.get());
  // Slot is one of FVariables: the hook may run code that declares
  // variables and so grows the table, the slot is looked up again after it.
  const size_t index = size_t(&Slot - FVariables.data());
  // Only an existing value of an object type goes to the hook, and a reference is passed over.
  if (FReleaseObject && scalar != nullptr && !scalar->IsReference() && scalar->Value() != nullptr &&
      IsObjectTypeId(static_cast<TKdbValueType>(scalar->LanguageType())))
    FReleaseObject(scalar->Value()->VObject);
  std::unique_ptr<TKdbVariable>& slot = FVariables[index];
  // A plain scalar is kept for the next declaration (a procedure's frame
  // declares its scalars at every call).
  if (scalar != nullptr && typeid(*scalar) == typeid(TKdbSingleVariable) && !scalar->IsReference() &&
      scalar->OwnsValueAlone() && FSpareScalars.size() < MaxSpareScalars) {
    // Ownership passes from the slot to the spare list, leaving the slot null and so free for
    // AddVariable. The list is capped at MaxSpareScalars, beyond which scalars are destroyed.
    slot.release();
    FSpareScalars.emplace_back(scalar);
    return;
  }
  slot.reset();
}

// Frees program variables only; a session-wide number is ignored. FHighestNo stays even if the top
// slot goes, and the gap is filled by a later declaration.
void TKdbVariables::FreeVariable(int32_t VariableNo) {
  int32_t number = ResolveVariableNo(VariableNo);
  if (number >= 1 && number <= FHighestNo) {
    ReleaseVariable(FVariables[number]);
    FFreeHint = std::min(FFreeHint, number);
    ++FLayoutVersion;
  }
}

// Releases from the top down to From, treating values below 1 as 1. FHighestNo is not lowered
// here: callers that give up the numbers do so afterwards, because the loop needs the old mark.
void TKdbVariables::FreeVariablesFrom(int32_t From) {
  for (int32_t n = FHighestNo; n >= std::max(From, 1); --n) ReleaseVariable(FVariables[n]);
  FFreeHint = std::min(FFreeHint, std::max(From, 1));
  ++FLayoutVersion;
}

bool TKdbVariables::IsConstant(int32_t VariableNo) const {
  TKdbVariable* variable = GetVariable(VariableNo);
  return variable != nullptr && variable->IsConstant();
}

bool TKdbVariables::IsArrayVariable(int32_t VariableNo) const {
  TKdbVariable* variable = GetVariable(VariableNo);
  return variable != nullptr && (variable->Flags() & KdbVarFlagArray) != 0;
}

bool TKdbVariables::IsStatisticFunction(int32_t VariableNo) const {
  return GetVariableKind(VariableNo) == KdbVarKindStatistic;
}

uint16_t TKdbVariables::GetVariableKind(int32_t VariableNo) const {
  TKdbVariable* variable = GetVariable(VariableNo);
  return variable != nullptr ? variable->Kind() : KdbVarKindNone;
}

uint16_t TKdbVariables::GetVariableType(int32_t VariableNo) const {
  TKdbVariable* variable = GetVariable(VariableNo);
  return variable != nullptr ? variable->LanguageType() : 0;
}

bool TKdbVariables::GetVariableInfo(int32_t VariableNo, std::string& Name, uint16_t& LanguageType) const {
  TKdbVariable* variable = GetVariable(VariableNo);
  if (variable == nullptr) return false;
  Name = variable->Name();
  LanguageType = variable->LanguageType();
  return true;
}

// The cast needs no check, since both kinds tested are built on the single variable. All other
// kinds, and a missing variable, give an empty set.
TKdbByteSet TKdbVariables::GetVariableTableSet(int32_t VariableNo) const {
  TKdbVariable* variable = GetVariable(VariableNo);
  uint16_t kind = variable != nullptr ? variable->Kind() : KdbVarKindNone;
  if (kind == KdbVarKindFormula || kind == KdbVarKindStatistic)
    return static_cast<TKdbSingleVariable*>(variable)->TableSet();
  return TKdbByteSet{};
}

// Inside a frame only its own variables count: base 20 and highest number 23 give 3.
int32_t TKdbVariables::GetVisibleVariableCount() const {
  return FFrameBase >= 0 ? std::max(0, FHighestNo - FFrameBase) : FHighestNo;
}

// Searches the program variables module by module, newest used module first, and from the highest
// slot down, so a later declaration hides an earlier one of the same name. Session-wide variables
// come last. The result is relative for a slot above the active frame base, absolute otherwise,
// and 0 if nothing matches.
int32_t TKdbVariables::FindVariable(std::string_view Name) const {
  int16_t filter = 0;
  std::string name;
  // The name is taken whole here, without splitting at a dot, and only the current module is
  // searched.
  if (FModuleOnly) {
    filter = FCurrentModule;
    name = Name;
  } else {
    SplitModuleName(Name, filter, name);
  }
  // The locals of a procedure being compiled lie above the compile frame
  // base; the coder finds them through the procedure's definitions.
  int32_t start = FCompileFrameBase >= 0 ? std::min<int32_t>(FCompileFrameBase, FHighestNo) : FHighestNo;
  for (auto entry = FUsedModules.rbegin(); entry != FUsedModules.rend(); ++entry) {
    if (filter != 0 && filter != *entry) continue;
    for (int32_t n = start; n >= 1; --n) {
      const TKdbVariable* variable = FVariables[n].get();
      if (variable != nullptr && variable->Module() == static_cast<uint16_t>(*entry) && variable->Name() == name)
        return FFrameBase >= 0 && n > FFrameBase ? FrameRelative(n) : n;
    }
  }
  for (int32_t i = 1; i <= GetGlobalVariableCount(); ++i)
    if (FGlobals[i - 1]->Name() == name) return GlobalVariableNo(i);
  return 0;
}

// For a procedure only its own definitions count. With Proc 0 the current module is searched, and
// a session-wide variable of that name counts as declared too.
bool TKdbVariables::IsNameDeclared(int32_t Proc, std::string_view Name) {
  if (Proc != 0) {
    TKdbEasyProc* proc = GetProcedure(Proc);
    return proc != nullptr && FindLocalVarDef(proc->LocalDefs(), Name) >= 0;
  }
  // The earlier setting is put back rather than cleared, so a search that was already limited to
  // the module stays so.
  bool before = FModuleOnly;
  FModuleOnly = true;
  bool found = FindVariable(Name) != 0;
  FModuleOnly = before;
  return found;
}

// ---------------------------------------------------------------------------
// Frames

int16_t TKdbVariables::BeginProcedureCompile(int16_t Module) {
  // Marks the present highest number as the base of the frame being made; what is declared next
  // lies above it. FFrameBase is not touched, so the caller's frame stays active until
  // ActivateCompileFrame. The returned base belongs in the later RestoreFrame.
  int16_t previous = FCompileFrameBase;
  FCompileFrameBase = static_cast<int16_t>(FHighestNo);
  FCurrentModule = Module;
  return previous;
}

// Turns the frame being made into the running one. From here on relative numbers count from the
// new base; the old base is returned for the caller to keep.
int16_t TKdbVariables::ActivateCompileFrame() {
  int16_t previous = FFrameBase;
  FFrameBase = FCompileFrameBase;
  FCompileFrameBase = -1;
  return previous;
}

// Activates the compile frame but leaves FCompileFrameBase set, unlike ActivateCompileFrame. There
// is room for one saved base only, so these scopes do not nest.
void TKdbVariables::BeginLocalScope() {
  FSavedFrameBase = FFrameBase;
  FFrameBase = FCompileFrameBase;
}

void TKdbVariables::EndLocalScope() {
  // Must come before the base is put back, because the current FFrameBase decides which variables
  // are freed.
  FreeLocals();
  FFrameBase = static_cast<int16_t>(FSavedFrameBase);
  FSavedFrameBase = -1;
}

// Frees all slots above the frame base and lowers FHighestNo to it. Without an active frame the
// base counts as 0, so all program variables go.
void TKdbVariables::FreeLocals() {
  int32_t base = std::max<int32_t>(FFrameBase, 0);
  FreeVariablesFrom(base + 1);
  FHighestNo = static_cast<uint16_t>(std::min<int32_t>(base, KdbMaxProgramVariables));
  ReachSlot(FVariables, FHighestNo);
}

void TKdbVariables::RestoreFrame(int16_t Module, int16_t CompileFrameBase, int16_t FrameBase) {
  CheckPrecondition(CompileFrameBase >= -1 && CompileFrameBase <= KdbMaxProgramVariables && FrameBase >= -1 &&
                        FrameBase <= KdbMaxProgramVariables,
                    "TKdbVariables.RestoreFrame: frame base out of range");
  // The variables of a running frame (one made active, with no compile
  // frame begun since) were made after any in use outside it.
  const bool frameOnly = FFrameBase >= 0 && FCompileFrameBase < 0;
  const uint32_t version = FLayoutVersion;
  FreeLocals();
  // FreeLocals has raised the version, but the variables outside the frame are unchanged, so the
  // earlier version is put back.
  if (frameOnly) FLayoutVersion = version;
  FCurrentModule = Module;
  FCompileFrameBase = CompileFrameBase;
  FFrameBase = FrameBase;
}

// A procedure's frame declares the same scalars at every call: its last
// call's are kept on the procedure and put back into the same place a
// declaration would take (the slots after the highest number), renewed as
// a declaration makes them.  Only plain scalars
// that own their values are kept, of no object type (whose release a hook
// must see), so keeping one instead of freeing it changes nothing anyone
// can see.  The sets are kept as a stack: a recursive call takes the set
// below its caller's, and each frame that ends puts its own back on top,
// so a recursion declares its frames once per depth it reaches.
int16_t TKdbVariables::BeginCallFrame(TKdbEasyProc& Proc, int32_t& Declared) {
  const int16_t previous = BeginProcedureCompile(static_cast<int16_t>(Proc.Module()));
  TKdbLocalVarDefs& definitions = Proc.LocalDefs();
  std::unique_ptr<TKdbSingleVariable>* kept = Proc.KeptLocals();
  const int32_t count = static_cast<int32_t>(definitions.size());
  // A declaration now takes the slots after the highest number: the
  // compile frame base is the highest number.
  bool fits = kept != nullptr && Proc.KeptCount() == count && FHighestNo + count <= KdbMaxProgramVariables;
  // All kept scalars are compared before the first one is moved, so a misfit leaves the set whole
  // to be dropped and the frame still empty.
  for (int32_t i = 0; fits && i < count; ++i) {
    const TKdbLocalVarDef& definition = definitions[size_t(i)];
    fits = definition.Kind == KdbVarKindScalar && (definition.Flags & KdbVarFlagReference) == 0 &&
           kept[i]->LanguageType() == definition.LanguageType && SameName(kept[i]->Name(), definition.Name);
  }
  if (!fits) {
    // The definitions have changed since the set was kept, or there is none of the right size: the
    // frame is declared in the ordinary way, and Declared carries any error code.
    Proc.DropKeptLocals();
    Declared = DeclareLocalVarDefs(definitions, true);
    return previous;
  }
  for (int32_t i = 0; i < count; ++i) {
    kept[i]->Renew(static_cast<uint16_t>(FCurrentModule));
    // As AddVariable takes the slot: it searches from the free hint when
    // that lies above the highest number.
    const int32_t slot = FHighestNo + 1;
    // With highest number 12 and hint 13 the scalar takes slot 13 and the hint becomes 14. A hint
    // at or below the highest number marks a possible gap further down and must stay.
    if (FFreeHint > FHighestNo) FFreeHint = slot + 1;
    ReachSlot(FVariables, slot);
    FVariables[slot] = std::move(kept[i]);
    FHighestNo = static_cast<uint16_t>(slot);
    // Noted just as DeclareLocalVarDefs does, since EndCallFrame and PopLocalNumbers expect one
    // number per active call.
    definitions[size_t(i)].Numbers.push_back(slot);
  }
  Proc.TakeKeptLocals();
  Declared = 0;
  return previous;
}

// Ends a call: its scalars are put back on the procedure if each of them qualifies, otherwise the
// whole frame is freed. Either way each definition loses the number of this call, and the module
// and both bases become the caller's.
void TKdbVariables::EndCallFrame(TKdbEasyProc& Proc, int16_t Module, int16_t CompileFrameBase, int16_t FrameBase) {
  TKdbLocalVarDefs& definitions = Proc.LocalDefs();
  const int32_t count = static_cast<int32_t>(definitions.size());
  // The running frame (made active, no compile frame begun since) begins
  // with the variables declared for the definitions.
  bool keep = Proc.MayKeepLocals(count) && FFrameBase >= 0 && FCompileFrameBase < 0 &&
              FHighestNo - FFrameBase >= count;
  for (int32_t i = 0; keep && i < count; ++i) {
    // The definitions occupy the slots right after the base in list order: with base 20 the first
    // is at 21 and the second at 22. The number noted last must agree, or the slot holds something
    // else.
    const int32_t slot = FFrameBase + 1 + i;
    const TKdbLocalVarDef& definition = definitions[size_t(i)];
    const TKdbSingleVariable* scalar = ExactSingleVariable(FVariables[slot].get());
    keep = !definition.Numbers.empty() && definition.Numbers.back() == slot && scalar != nullptr &&
           scalar->Flags() == 0 && scalar->OwnsValueAlone() &&
           scalar->LanguageType() != KdbVtObject && scalar->LanguageType() < KdbVtFirstClassId;
  }
  if (keep) {
    // Reached only after every slot has passed the test, so a set is never kept in part.
    std::unique_ptr<TKdbSingleVariable>* kept = Proc.KeepLocals(count);
    for (int32_t i = 0; i < count; ++i)
      kept[i].reset(static_cast<TKdbSingleVariable*>(FVariables[FFrameBase + 1 + i].release()));
    for (TKdbLocalVarDef& definition : definitions) definition.Numbers.pop_back();
    // A frame of the kept scalars alone is empty now: RestoreFrame would
    // free nothing and leave the layout version as it is.
    if (FHighestNo - FFrameBase == count && FrameBase >= -1 && FrameBase <= KdbMaxProgramVariables &&
        CompileFrameBase >= -1 && CompileFrameBase <= KdbMaxProgramVariables) {
      // The slots just emptied lie from the base on, so the hint may not stay above the first of
      // them.
      FFreeHint = std::min<int32_t>(FFreeHint, FFrameBase + 1);
      FHighestNo = static_cast<uint16_t>(FFrameBase);
      ReachSlot(FVariables, FHighestNo);
      FCurrentModule = Module;
      FCompileFrameBase = CompileFrameBase;
      FFrameBase = FrameBase;
      return;
    }
    // Reached when the body made further variables or a base is out of range. The kept slots are
    // null by now and are skipped, so only the rest is freed, and RestoreFrame's precondition
    // reports a bad base.
    RestoreFrame(Module, CompileFrameBase, FrameBase);
    return;
  }
  RestoreFrame(Module, CompileFrameBase, FrameBase);
  PopLocalNumbers(definitions);
}

// Sets all program variables aside so that another program can number its own from 1. The
// variables are moved, not copied, and keep their addresses; session-wide variables stay in use.
void TKdbVariables::PushVariables() {
  TSavedVariables saved{{}, FHighestNo, FFrameBase, FCompileFrameBase};
  // One entry more than the highest number, so the saved slots keep their indexes and entry 0
  // stays unused.
  saved.Slots.resize(FHighestNo + 1);
  for (int32_t n = 1; n <= FHighestNo; ++n) saved.Slots[n] = std::move(FVariables[n]);
  FSavedVariables.push_back(std::move(saved));
  FHighestNo = 0;
  FFreeHint = 1;
  ++FLayoutVersion;
  FFrameBase = -1;
  FCompileFrameBase = -1;
}

void TKdbVariables::PopVariables() {
  CheckPrecondition(!FSavedVariables.empty(), "TKdbVariables.PopVariables without PushVariables");
  // Releases the inner program's variables through the usual path, hook included, before their
  // slots are overwritten. It also sets the hint to 1, which suits the returning slots whatever
  // gaps they have. The table never shrinks, so those slots still exist.
  FreeVariablesFrom(1);
  TSavedVariables& saved = FSavedVariables.back();
  for (int32_t n = 1; n <= saved.HighestNo; ++n) FVariables[n] = std::move(saved.Slots[n]);
  FHighestNo = saved.HighestNo;
  FFrameBase = saved.FrameBase;
  FCompileFrameBase = saved.CompileFrameBase;
  FSavedVariables.pop_back();
}

// Sets modules and procedures aside together, as a procedure refers to its module by number. The
// used list and the variables are not part of it.
void TKdbVariables::PushModules() {
  FSavedModules.push_back({std::move(FModules), std::move(FProcedures)});
  FModules.clear();
  FProcedures.clear();
}

void TKdbVariables::PopModules() {
  CheckPrecondition(!FSavedModules.empty(), "TKdbVariables.PopModules without PushModules");
  TSavedModules& saved = FSavedModules.back();
  FModules = std::move(saved.Modules);
  FProcedures = std::move(saved.Procedures);
  FSavedModules.pop_back();
}

// Prepares a compilation inside a running program. With KeepProgram the new modules and procedures
// are added to the present ones, and the counts are noted to cut them off later; otherwise the
// present ones are set aside whole. The variables stay in both cases, and new ones are told apart
// by the highest number.
void TKdbVariables::PushCompileState(bool KeepProgram) {
  if (KeepProgram)
    FSavedCompileStates.push_back({FFrameBase, FCompileFrameBase, FHighestNo, GetModuleCount(), GetProcedureCount()});
  else {
    PushModules();
    FSavedCompileStates.push_back({FFrameBase, FCompileFrameBase, FHighestNo});
  }
  FFrameBase = -1;
  FCompileFrameBase = -1;
}

void TKdbVariables::PopCompileState() {
  CheckPrecondition(!FSavedCompileStates.empty(), "TKdbVariables.PopCompileState without PushCompileState");
  // A copy, not a reference, as the entry is removed in the next step.
  TSavedCompileState saved = FSavedCompileStates.back();
  FSavedCompileStates.pop_back();
  // Frees what the compilation declared while FHighestNo still covers it; only then is the mark
  // lowered.
  FreeVariablesFrom(saved.HighestNo + 1);
  FHighestNo = std::min(FHighestNo, saved.HighestNo);
  FFrameBase = saved.FrameBase;
  FCompileFrameBase = saved.CompileFrameBase;
  // A negative module count marks a state pushed without KeepProgram, whose modules were set aside
  // by PushModules.
  if (saved.ModuleCount < 0) {
    PopModules();
    return;
  }
  // Cuts off what was added: with 5 procedures noted and 8 present, the last 3 go. Taking the
  // smaller value keeps resize from ever adding empty entries.
  FProcedures.resize(std::min(FProcedures.size(), size_t(saved.ProcedureCount)));
  FModules.resize(std::min(FModules.size(), size_t(saved.ModuleCount)));
  // Numbers of the modules just removed must not stay in the list, or a search would look for
  // modules that no longer exist.
  std::erase_if(FUsedModules, [&](int16_t Module) { return Module > saved.ModuleCount; });
}

// ---------------------------------------------------------------------------
// Compiled-program tables

bool TKdbVariables::ModuleNumbersFitTables() const {
  // With up to 255 modules no number can be too large, so the tables need not be looked through.
  // Beyond that it depends on the numbers really in use: 300 modules still fit if procedures and
  // variables belong to the first 255.
  return GetModuleCount() <= MaxStoredModuleNo ||
         (std::all_of(FProcedures.begin(), FProcedures.end(),
                      [](const auto& Proc) { return Proc->Module() <= MaxStoredModuleNo; }) &&
          std::all_of(FVariables.begin(), FVariables.begin() + FHighestNo + 1,
                      [](const auto& Variable) { return !Variable || Variable->Module() <= MaxStoredModuleNo; }));
}

// Writes the count and then the units, stopping at the first error. The RAM file's status is the
// result, 0 for success.
int32_t TKdbVariables::SaveModules(TRamFile& F) const {
  if (RamFileStatus() != 0) return RamFileStatus();
  RamFileWriteWord(F, static_cast<uint16_t>(GetModuleCount()));
  for (const TKdbEasyUnit& unit : FModules) {
    SaveEasyUnit(F, unit);
    if (RamFileStatus() != 0) break;
  }
  return RamFileStatus();
}

int32_t TKdbVariables::LoadModules(TRamFile& F) {
  return LoadGuarded([&]() -> int32_t {
    if (RamFileStatus() != 0) return RamFileStatus();
    int16_t count = static_cast<int16_t>(RamFileReadWord(F));
    if (RamFileStatus() != 0) return RamFileStatus();
    // The word is read as a signed number, so a stored 65535 arrives as -1 and is rejected here
    // before it could size the vector.
    if (count < 0 || count > KdbMaxModules) return LoadCountBeyondLimit;
    std::vector<TKdbEasyUnit> loaded(count);
    for (TKdbEasyUnit& unit : loaded)
      if (!LoadEasyUnit(F, unit)) return LoadFailure();
    // The old modules are replaced only after every unit has been read; a failed load leaves them
    // as they were.
    FModules = std::move(loaded);
    return 0;
  });
}

int32_t TKdbVariables::SaveProcedures(TRamFile& F) const {
  if (RamFileStatus() != 0) return RamFileStatus();
  // Checked before the count is written, so a refused save adds nothing to the file.
  if (!ModuleNumbersFitTables()) return LoadCountBeyondLimit;
  RamFileWriteWord(F, static_cast<uint16_t>(GetProcedureCount()));
  for (const auto& proc : FProcedures) {
    proc->SaveToStream(F);
    if (RamFileStatus() != 0) break;
  }
  return RamFileStatus();
}

int32_t TKdbVariables::LoadProcedures(TRamFile& F) {
  return LoadGuarded([&]() -> int32_t {
    if (RamFileStatus() != 0) return RamFileStatus();
    uint16_t count = RamFileReadWord(F);
    if (RamFileStatus() != 0) return RamFileStatus();
    if (count > KdbMaxProcedures) return LoadCountBeyondLimit;
    std::vector<std::unique_ptr<TKdbEasyProc>> loaded;
    loaded.reserve(count);
    for (int32_t p = 0; p < count; ++p) {
      auto proc = TKdbEasyProc::CreateFromStream(F);
      if (!proc) return LoadFailure();
      loaded.push_back(std::move(proc));
    }
    // As with the modules, the present procedures survive a load that fails half way.
    FProcedures = std::move(loaded);
    return 0;
  });
}

// Writes the highest number, then one entry per slot: kind, flags, the variable's own record and,
// for a constant, its value. LoadVariables must read in the same order.
int32_t TKdbVariables::SaveVariables(TRamFile& F) const {
  if (RamFileStatus() != 0) return RamFileStatus();
  if (!ModuleNumbersFitTables()) return LoadCountBeyondLimit;
  RamFileWriteWord(F, FHighestNo);
  for (int32_t n = 1; n <= FHighestNo && RamFileStatus() == 0; ++n) {
    const TKdbVariable* variable = FVariables[n].get();
    if (variable == nullptr) {
      // An empty slot is written as a kind without a record, so the variables after it keep their
      // numbers when loaded.
      RamFileWriteWord(F, KdbVarKindNone);
      continue;
    }
    RamFileWriteWord(F, variable->Kind());
    RamFileWriteByte(F, variable->Flags());
    variable->SaveToStream(F);
    if (variable->IsConstant()) variable->SaveValue(F);
  }
  return RamFileStatus();
}

namespace {

// Whether a compiler gives a variable of Kind these flags: a scalar may be
// a reference or a constant, an array a reference; a statistic function and
// a formula variable carry their own flag alone.
bool FlagsFitKind(uint16_t Kind, uint8_t Flags) {
  switch (Kind) {
    case KdbVarKindScalar:
      return Flags == 0 || Flags == KdbVarFlagReference || Flags == KdbVarFlagConstant;
    case KdbVarKindArray:
      // The reference bit is masked out first, so an array passes with or without it, but not with
      // any further flag.
      return (Flags & ~KdbVarFlagReference) == KdbVarFlagArray;
    case KdbVarKindStatistic:
      return Flags == KdbVarFlagStatistic;
    case KdbVarKindFormula:
      return Flags == KdbVarFlagConstant;
    default:
      return false;
  }
}

// A stored variable of Kind with Flags: null, with the RAM file's status
// set, when the record is damaged or could not have been written.
std::unique_ptr<TKdbVariable> LoadVariable(TRamFile& F, uint16_t Kind, uint8_t Flags) {
  // Kind and flags are checked before the record is read, so an impossible pair creates nothing
  // and ends as damage below.
  std::unique_ptr<TKdbVariable> variable;
  if (FlagsFitKind(Kind, Flags)) {
    switch (Kind) {
      case KdbVarKindScalar:
        if (auto scalar = TKdbSingleVariable::CreateFromStream(F, Flags)) {
          // Leaving the switch here keeps variable null, which turns a constant of an unsuitable
          // type into a damaged record.
          if (scalar->IsConstant() && !IsConstantType(scalar->LanguageType())) break;
          variable = std::move(scalar);
        }
        break;
      case KdbVarKindArray:
        variable = TKdbArrayVariable::CreateFromStream(F, Flags);
        break;
      case KdbVarKindStatistic:
        if (auto statistic = TKdbStatisticFunction::CreateFromStream(F)) {
          statistic->SetActive(true);
          variable = std::move(statistic);
        }
        break;
      case KdbVarKindFormula:
        variable = TKdbDefVariable::CreateFromStream(F);
        break;
    }
  }
  // The value follows the record directly, as SaveVariables wrote it, and has to be consumed
  // before the next slot's entry can be read.
  if (variable && variable->IsConstant()) variable->LoadValue(F);
  if (!variable || RamFileStatus() != 0) {
    if (RamFileStatus() == 0) SetRamFileStatus(RamStatusDamaged);
    return nullptr;
  }
  return variable;
}

}  // namespace

int32_t TKdbVariables::LoadVariables(TRamFile& F) {
  return LoadGuarded([&]() -> int32_t {
    if (RamFileStatus() != 0) return RamFileStatus();
    uint16_t count = RamFileReadWord(F);
    if (RamFileStatus() != 0) return RamFileStatus();
    if (count > KdbMaxProgramVariables) return LoadCountBeyondLimit;
    // Read into a table of its own, with entry 0 unused, so that the running variables stay
    // untouched until the whole file has proved readable.
    std::vector<std::unique_ptr<TKdbVariable>> loaded(count + 1);
    for (int32_t n = 1; n <= count; ++n) {
      uint16_t kind = RamFileReadWord(F);
      if (RamFileStatus() != 0) return RamFileStatus();
      if (kind == KdbVarKindNone) continue;
      uint8_t flags = RamFileReadByte(F);
      if (RamFileStatus() != 0) return RamFileStatus();
      loaded[n] = LoadVariable(F, kind, flags);
      if (!loaded[n]) return LoadFailure();
    }
    // The old variables are released while FHighestNo still describes them. This leaves the hint
    // at 1, so gaps among the loaded slots can be filled.
    FreeVariablesFrom(1);
    ReachSlot(FVariables, count);
    for (int32_t n = 1; n <= count; ++n) FVariables[n] = std::move(loaded[n]);
    FHighestNo = count;
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Arrays by variable number

TKdbArrayVariable* TKdbVariables::GetArrayVariable(int32_t VariableNo) const {
  // Gives null both for an unknown number and for a variable that is no array; the array methods
  // below rest on this one test.
  return dynamic_cast<TKdbArrayVariable*>(GetVariable(VariableNo));
}

int32_t TKdbVariables::GetArrayBound(int32_t Dimension, int32_t VariableNo) const {
  TKdbArrayVariable* array = GetArrayVariable(VariableNo);
  return array != nullptr ? array->GetBound(Dimension) : 0;
}

int32_t TKdbVariables::GetArrayItemCount(int32_t VariableNo) const {
  TKdbArrayVariable* array = GetArrayVariable(VariableNo);
  return array != nullptr ? array->GetItemCount() : 0;
}

int32_t TKdbVariables::GetArrayDimCount(int32_t VariableNo) const {
  TKdbArrayVariable* array = GetArrayVariable(VariableNo);
  return array != nullptr ? array->Descriptor().DimCount : 0;
}

uint8_t* TKdbVariables::GetArrayData(int32_t VariableNo) const {
  TKdbArrayVariable* array = GetArrayVariable(VariableNo);
  // A string array keeps its elements as separate texts, not as a block of bytes, so there is no
  // address to give.
  if (array == nullptr || array->Value() == nullptr || array->Value()->IsStringArray()) return nullptr;
  return array->Value()->Data().data();
}

int32_t TKdbVariables::GetArrayDataSize(int32_t VariableNo) const {
  TKdbArrayVariable* array = GetArrayVariable(VariableNo);
  if (array == nullptr || array->Value() == nullptr) return 0;
  return static_cast<int32_t>(array->Value()->Data().size());
}

// Copies at most what the array holds and returns the bytes copied: 100 asked of an 80-byte array
// gives 80. A negative count or a number that names no array gives 0.
int32_t TKdbVariables::ReadArrayBytes(int32_t VariableNo, void* Buffer, int32_t Count) const {
  int32_t size = GetArrayDataSize(VariableNo);
  int32_t count = std::clamp(Count, 0, size);
  if (count > 0) std::memcpy(Buffer, GetArrayData(VariableNo), count);
  return count;
}

// Copies what fits and returns 0, or the missing room as a negative number: 100 bytes into an
// 80-byte array copies 80 and returns -20.
int32_t TKdbVariables::WriteArrayBytes(int32_t VariableNo, const void* Buffer, int32_t Count) {
  int32_t size = GetArrayDataSize(VariableNo);
  int32_t count = std::clamp(Count, 0, size);
  if (count > 0) std::memcpy(GetArrayData(VariableNo), Buffer, count);
  return size > Count ? 0 : size - Count;
}

// Here and in the two methods after it an error code is returned as it stands, whereas the
// declaring methods return it negated.
int32_t TKdbVariables::ResizeArray(int32_t VariableNo, const TKdbArrayBounds& Bounds) {
  TKdbArrayVariable* array = GetArrayVariable(VariableNo);
  return array != nullptr ? array->Resize(Bounds) : KdbErrorArrayExpected;
}

int32_t TKdbVariables::ClearArray(int32_t VariableNo) {
  TKdbArrayVariable* array = GetArrayVariable(VariableNo);
  if (array == nullptr) return KdbErrorArrayExpected;
  array->Clear();
  return 0;
}

// Lines is cleared only once the array is known to hold strings, so a false result leaves it
// alone. An element without a text becomes an empty string, which keeps line and element index in
// step.
bool TKdbVariables::GetStringArrayList(int32_t VariableNo, std::vector<std::string>& Lines) const {
  TKdbArrayValue* value = ArrayValueOfType(VariableNo, KdbVtString);
  if (value == nullptr) return false;
  Lines.clear();
  for (const auto& text : value->Texts()) Lines.push_back(text ? *text : std::string());
  return true;
}

int32_t TKdbVariables::SortStringArray(bool Sort, int32_t VariableNo, int32_t LastIndex) {
  // A negative index, or one with the frame-relative bit set, means nothing to sort and is no
  // error; the array is not even looked up.
  if (LastIndex < 0 || (LastIndex & KdbFrameRelative) != 0) return 0;
  TKdbArrayVariable* array = GetArrayVariable(VariableNo);
  if (array == nullptr) return KdbErrorArrayExpected;
  if (array->LanguageType() != KdbVtString) return KdbErrorTypeMismatch;
  // With Sort off the call only checks that the variable is a string array.
  if (!Sort) return 0;
  // The last index is held to the first dimension's bound: 50 on an array with bound 20 sorts up
  // to 20.
  return array->SortStrings(FSorter, std::min(LastIndex, array->GetBound(1)));
}

// Null if the variable is no array, has no value yet or holds another element type, so the
// searches below need a single test.
TKdbArrayValue* TKdbVariables::ArrayValueOfType(int32_t VariableNo, uint16_t ElementType) const {
  TKdbArrayVariable* array = GetArrayVariable(VariableNo);
  TKdbArrayValue* value = array != nullptr ? array->Value() : nullptr;
  return value != nullptr && value->ElementType() == ElementType ? value : nullptr;
}

// Elements are 8 bytes each, so a match at offset 24 gives index 3. The index counts from 0 over
// the whole data, whatever the number of dimensions, and -1 means not found.
int32_t TKdbVariables::FindIntInArray(int32_t VariableNo, int64_t Key) const {
  TKdbArrayValue* value = ArrayValueOfType(VariableNo, KdbVtInteger);
  if (value == nullptr) return -1;
  for (size_t i = 0; i + 8 <= value->Data().size(); i += 8)
    if (TcvMemory::ReadInt64(value->Data().data(), i) == Key) return static_cast<int32_t>(i / 8);
  return -1;
}

// Compares exactly, without a tolerance: a key that differs in the last digit is not found, and a
// NaN never is.
int32_t TKdbVariables::FindRealInArray(int32_t VariableNo, double Key) const {
  TKdbArrayValue* value = ArrayValueOfType(VariableNo, KdbVtReal);
  if (value == nullptr) return -1;
  for (size_t i = 0; i + 8 <= value->Data().size(); i += 8)
    if (TcvMemory::ReadDouble(value->Data().data(), i) == Key) return static_cast<int32_t>(i / 8);
  return -1;
}

int32_t TKdbVariables::FindStringInArray(int32_t VariableNo, std::string_view Key) const {
  TKdbArrayValue* value = ArrayValueOfType(VariableNo, KdbVtString);
  if (value == nullptr) return -1;
  // A key longer than an element text may be is compared by its first KdbArrayMaxTextLength bytes.
  std::string_view key = Key.substr(0, std::min<size_t>(Key.size(), KdbArrayMaxTextLength));
  const auto& texts = value->Texts();
  // Elements without a text are skipped, so an empty key does not match them, although
  // GetStringArrayList shows them as empty strings.
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i] && *texts[i] == key) return static_cast<int32_t>(i);
  return -1;
}
