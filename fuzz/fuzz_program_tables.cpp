// Fuzz target: the tables of a compiled program (modules, program
// variables, procedures) as the program loader reads them from its file,
// then every variable, array and procedure the loaders made is read.  No
// exception may leave a loader: damage is reported through the RAM file's
// status.
//
// Input: a selector byte, then the bytes.  Selector bits 0 and 1: 0 the
// three tables in file order (modules, variables, procedures), 1 the
// variables alone, 2 the procedures alone, 3 the modules alone.
#include <vector>

#include "foundation/KdbSorter.h"
#include "foundation/KdbStack.h"
#include "foundation/RamFile.h"
#include "fuzz/FuzzSupport.h"
#include "language/code/ByteCode.h"
#include "language/values/KdbArrayVariable.h"
#include "language/values/KdbEasyUnit.h"
#include "language/values/KdbVars.h"

using namespace kdbfuzz;

namespace {

TRamFile RamFileOf(std::string_view Bytes) {
  TRamFile f;
  f.Data = std::make_unique<uint8_t[]>(Bytes.size() + 1);
  std::copy(Bytes.begin(), Bytes.end(), f.Data.get());
  f.Size = int32_t(Bytes.size());
  f.Open = true;
  SetRamFileStatus(0);
  return f;
}

void ReadProgram(TKdbVariables& Vars) {
  for (int32_t module = 1; module <= Vars.GetModuleCount(); ++module) Vars.GetModule(module);
  for (int32_t no = 1; no <= Vars.GetLastVariableNo(); ++no) {
    TKdbVariant value;
    uint16_t level = 0;
    Vars.ReadVariable(no, 3, level, value);
    Vars.GetVariableKind(no);
    Vars.GetVariableType(no);
    Vars.IsConstant(no);
    Vars.GetVariableTableSet(no);
    if (Vars.GetArrayVariable(no)) {
      Vars.GetArrayItemCount(no);
      Vars.GetArrayDimCount(no);
      std::vector<uint8_t> bytes(64);
      Vars.ReadArrayBytes(no, bytes.data(), int32_t(bytes.size()));
      std::vector<std::string> lines;
      Vars.GetStringArrayList(no, lines);
    }
    KdbVarClear(value);
  }
  for (int32_t proc = 1; proc <= Vars.GetProcedureCount(); ++proc) {
    Vars.GetProcName(proc);
    Vars.GetProcParamCodes(proc);
    Vars.GetProcResultType(proc);
  }
}

// The program of a module "Lib.mod" with a scalar, constants, an array, a
// formula, a statistic function and a procedure with parameters.
void BuildProgram(TKdbVariables& Vars) {
  int32_t error = 0;
  const int16_t lib = Vars.AddModule("Lib.mod", "/p/Lib.mods", "", "", 2, error);
  Vars.BeginModule(lib);
  TKdbEasyUnit* unit = Vars.GetModule(lib);
  TKdbArrayBounds bounds{};
  bounds[0] = 4;
  TKdbArrayDescriptor array;
  MakeArrayDescriptor(KdbVtReal, 1, bounds, array);
  AddLocalVarDef(unit->LocalDefs, "Count", TKdbArrayDescriptor(), TKdbByteSet{}, 0, KdbVarKindScalar, KdbVtInteger);
  AddLocalVarDef(unit->LocalDefs, "Tab", array, ByteSetOf(4), 0, KdbVarKindArray, KdbVtReal);
  Vars.DeclareVariable("Count", false, KdbVtInteger);
  TKdbVariant value;
  KdbVarSetInt(value, false, 100);
  Vars.DeclareConstant("Max", value);
  KdbVarSetString(value, u"K\u00e4", false);
  Vars.DeclareConstant("Name", value);
  KdbVarClear(value);
  Vars.DeclareArrayVariable("Tab", false, array, KdbVtReal);
  const int32_t formula = Vars.DeclareHostVariable("F", ByteSetOf(3));
  TKdbCode definition;
  AppendCodeByte(definition, ocInt64);
  AppendCodeInt64(definition, 1);
  Vars.DefineHostVariable(formula, definition);
  TKdbCode statistic;
  for (uint8_t b : {ocAggregate, uint8_t(7), uint8_t(0), ocString}) AppendCodeByte(statistic, b);
  Vars.DeclareStatistic(statistic, KdbVtReal, ByteSetOf(3));
  struct TLocal {
    const char* Name;
    uint8_t Flags;
    uint16_t Kind;
    uint16_t Type;
  };
  // Two parameters, the first by reference, and a local array.
  const TLocal locals[] = {{"a", KdbVarFlagReference, KdbVarKindScalar, KdbVtInteger},
                           {"b", 0, KdbVarKindScalar, KdbVtString},
                           {"t", 0, KdbVarKindArray, KdbVtReal}};
  if (TKdbEasyProc* proc = Vars.AddProcedure("Add", error)) {
    proc->SetStrictTyping(true);
    proc->SetCodePos(16);
    proc->SetResultType(KdbVtInteger);
    for (const TLocal& local : locals)
      Vars.AddProcLocalVar(1, local.Name, local.Kind == KdbVarKindArray ? array : TKdbArrayDescriptor(),
                           TKdbByteSet{}, local.Flags, local.Kind, local.Type);
    proc->SetParamCount(2);
  }
  Vars.EndModule(TKdbReportBlock(), TKdbModuleSettings{}, TKdbPageSettings{});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  TRamFile f = RamFileOf(input.Rest());
  TKdbStack stack;
  TKdbSorter sorter{stack};
  TKdbVariables vars{stack, sorter};
  switch (selector & 3) {
    case 0:
      if (vars.LoadModules(f) == 0 && vars.LoadVariables(f) == 0) vars.LoadProcedures(f);
      break;
    case 1:
      vars.LoadVariables(f);
      break;
    case 2:
      vars.LoadProcedures(f);
      break;
    default:
      vars.LoadModules(f);
      break;
  }
  SetRamFileStatus(0);
  ReadProgram(vars);
  vars.Reset();
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  TKdbStack stack;
  TKdbSorter sorter{stack};
  TKdbVariables vars{stack, sorter};
  BuildProgram(vars);
  TRamFile f;
  RamFileCreate(f, "");
  vars.SaveModules(f);
  const int32_t modulesEnd = f.Offset;
  vars.SaveVariables(f);
  const int32_t variablesEnd = f.Offset;
  vars.SaveProcedures(f);
  const std::string bytes(reinterpret_cast<const char*>(f.Data.get()), size_t(f.Offset));
  RamFileClose(f, false);
  WriteSeed(Dir, "program", std::string(1, '\0') + bytes);
  WriteSeed(Dir, "variables", std::string(1, '\1') + bytes.substr(size_t(modulesEnd), size_t(variablesEnd - modulesEnd)));
  WriteSeed(Dir, "procedures", std::string(1, '\2') + bytes.substr(size_t(variablesEnd)));
  WriteSeed(Dir, "modules", std::string(1, '\3') + bytes.substr(0, size_t(modulesEnd)));
}
