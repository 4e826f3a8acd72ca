// Class modules as language classes.  A module whose first line is "class"
// is registered as a class named like its file without extension; its
// class variables become the properties of its objects, its procedures
// their methods.
//
// A class belongs to the compiler (and so the session) that compiled or
// loaded its program, and finds its module by name in that session's
// module table: a program loaded over another, or compiled from a running
// one, serves the class of the same name while it is current.  Members are
// read from the tables each time, so they grow while the module compiles:
// members 1 to k are the class variables in declaration order, then come
// the module's procedures in procedure-table order.
//
// A compiler unregisters only the classes it registered, after freeing its
// session's objects of them; other programs' and sessions' classes stay.
#include <cmath>
#include <memory>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbDateTime.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/EasyClasses.h"
#include "language/values/KdbArrayVariable.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"

namespace {

// The result entry of a method's signature.
constexpr uint16_t KdbResultEntryFlags = 1;

std::string WithoutExtension(const std::string& Name) {
  const size_t dot = Name.find_last_of('.');
  return dot == std::string::npos ? Name : Name.substr(0, dot);
}

// --- Values and the argument block --------------------------------------------------

// Entry I as a value of the variable type Type, by the entry's kind.
void ValueFromEntry(const TUserStack& Stack, int32_t I, uint16_t Type, TKdbVariant& Value) {
  const uint16_t kind = Stack.Kind(I);
  if (kind == UskText) {
    KdbVarSetString(Value, Stack.Text(I), false);
    return;
  }
  const bool isDouble = kind == UskDouble;
  const double real = isDouble ? Stack.Double(I) : double(Stack.Int64(I));
  const int64_t integer = isDouble ? int64_t(std::llround(Stack.Double(I))) : Stack.Int64(I);
  switch (Type) {
    case KdbVtInteger: KdbVarSetInt(Value, false, integer); break;
    case KdbVtReal: KdbVarSetReal(Value, false, real); break;
    case KdbVtTime: KdbVarSetTime(Value, integer); break;
    case KdbVtDate: KdbVarSetDate(Value, integer); break;
    case KdbVtDateTime: KdbVarSetDateTime(Value, FloatToKdbTimeStamp(real)); break;
    case KdbVtString: KdbVarSetString(Value, std::u16string(), false); break;
    default:
      if (IsObjectTypeId(TKdbValueType(Type)))
        KdbVarSetObject(Value, TKdbValueType(Type), int32_t(integer & 0xFFFFFFFF), false);
      else
        KdbVarClear(Value);
      break;
  }
}

// The number an integer entry carries for Value.
int64_t IntegerOf(const TKdbVariant& Value) {
  switch (Value.VType) {
    case KdbVtTime: return Value.VTicks;
    case KdbVtDate: return Value.VDayNo;
    case KdbVtReal: return int64_t(std::llround(Value.VReal));
    case KdbVtDateTime: return int64_t(std::llround(KdbTimeStampToFloat(Value.VTimeStamp)));
    default: return IsObjectTypeId(Value.VType) ? Value.VObject : Value.VInteger;
  }
}

double RealOf(const TKdbVariant& Value) {
  switch (Value.VType) {
    case KdbVtReal: return Value.VReal;
    case KdbVtDateTime: return KdbTimeStampToFloat(Value.VTimeStamp);
    default: return double(IntegerOf(Value));
  }
}

// Writes Value into entry I in the form the entry's kind asks for.
void ValueToEntry(TUserStack& Stack, int32_t I, const TKdbVariant& Value) {
  switch (Stack.Kind(I)) {
    case UskText: Stack.SetText(I, Value.VType == KdbVtString ? Value.Text : std::u16string()); break;
    case UskDouble: Stack.SetDouble(I, RealOf(Value)); break;
    case UskInteger:
    case UskInt64: Stack.SetInt64(I, IntegerOf(Value)); break;
    default: break;
  }
}

// --- The class and its objects ---------------------------------------------------

class TKdbNativeEasyObjectClass;

// An object of a class module: one variable per class variable, made when
// the object is.
class TKdbNativeEasyObject : public TEasyObject {
public:
  TKdbNativeEasyObject(uint16_t Session, uint16_t ClassId) : TEasyObject(Session, ClassId) {}

  int32_t CallMember(int32_t MemberNo, TUserStack& Stack, bool Mode, bool Read) override;

  std::vector<std::unique_ptr<TKdbVariable>> Variables;
};

class TKdbNativeEasyObjectClass : public TEasyObjectClass {
public:
  TKdbNativeEasyObjectClass(const std::string& Name, const std::string& ModuleName, TKdbCompiler& Compiler)
      : TEasyObjectClass(Name, {}, {}), FModuleName(ModuleName), FCompiler(Compiler) {}

  int32_t MemberCount() const override;
  bool GetMember(int32_t N, TMemberAttributes& Attributes) const override;
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override;

  TKdbCompiler& Compiler() const { return FCompiler; }
  const std::string& ModuleName() const { return FModuleName; }
  // The class module in the session's current module table; null while
  // the current program has none of that name.
  TKdbEasyUnit* Module(int16_t& Number) const;
  // The procedure of method member N (above the class variables); 0 when
  // there is none.
  int32_t MethodProcedure(int32_t N) const;

private:
  std::string FModuleName;
  TKdbCompiler& FCompiler;
  mutable int16_t FModuleNo = 0;  // where the module was found last
};

TKdbNativeEasyObjectClass* NativeClass(uint16_t ClassId) {
  return dynamic_cast<TKdbNativeEasyObjectClass*>(EasyObjectClasses().GetClass(ClassId));
}

TKdbEasyUnit* TKdbNativeEasyObjectClass::Module(int16_t& Number) const {
  TKdbVariables* vars = FCompiler.Variables();
  Number = 0;
  if (!vars) return nullptr;
  TKdbEasyUnit* unit = vars->GetModule(FModuleNo);
  if (!unit || unit->Kind != KdbModuleKindClass || unit->Name != FModuleName) {
    FModuleNo = vars->FindModule(FModuleName);
    unit = vars->GetModule(FModuleNo);
    if (!unit || unit->Kind != KdbModuleKindClass) return nullptr;
  }
  Number = FModuleNo;
  return unit;
}

int32_t TKdbNativeEasyObjectClass::MethodProcedure(int32_t N) const {
  int16_t number = 0;
  const TKdbEasyUnit* unit = Module(number);
  if (!unit || N <= int32_t(unit->LocalDefs.size())) return 0;
  int32_t wanted = N - int32_t(unit->LocalDefs.size());
  const TKdbVariables& vars = *FCompiler.Variables();
  for (int32_t p = 1; p <= vars.GetProcedureCount(); ++p)
    if (vars.GetProcedure(p)->Module() == uint16_t(number) && --wanted == 0) return p;
  return 0;
}

int32_t TKdbNativeEasyObjectClass::MemberCount() const {
  int16_t number = 0;
  const TKdbEasyUnit* unit = Module(number);
  if (!unit) return 0;
  int32_t count = int32_t(unit->LocalDefs.size());
  const TKdbVariables& vars = *FCompiler.Variables();
  for (int32_t p = 1; p <= vars.GetProcedureCount(); ++p)
    if (vars.GetProcedure(p)->Module() == uint16_t(number)) ++count;
  return count;
}

bool TKdbNativeEasyObjectClass::GetMember(int32_t N, TMemberAttributes& Attributes) const {
  int16_t number = 0;
  const TKdbEasyUnit* unit = Module(number);
  if (!unit || N < 1) return false;
  Attributes = TMemberAttributes();
  Attributes.Code = int16_t(N);
  if (N <= int32_t(unit->LocalDefs.size())) {
    const TKdbLocalVarDef& variable = unit->LocalDefs[size_t(N - 1)];
    Attributes.Name = variable.Name;
    Attributes.IsProperty = true;
    Attributes.Signature.push_back({std::string(), variable.LanguageType, 0, 0});
    return true;
  }
  const int32_t proc = MethodProcedure(N);
  if (proc == 0) return false;
  const TKdbEasyProc& procedure = *FCompiler.Variables()->GetProcedure(proc);
  Attributes.Name = procedure.Name();
  Attributes.Signature.push_back({std::string(), uint16_t(procedure.ResultType()), KdbResultEntryFlags, 0});
  const TKdbLocalVarDefs& defs = procedure.LocalDefs();
  const int32_t params = std::min<int32_t>(procedure.ParamCount(), int32_t(defs.size()));
  for (int32_t i = 0; i < params; ++i) {
    const TKdbLocalVarDef& param = defs[size_t(i)];
    const uint16_t flags = (param.Flags & KdbVarFlagReference) != 0 ? EasyParamByReference : 0;
    const int32_t dims = param.Kind == KdbVarKindArray ? param.Descriptor.DimCount : 0;
    Attributes.Signature.push_back({param.Name, param.LanguageType, flags, dims});
  }
  Attributes.RequiredCount = uint16_t(params);
  return true;
}

std::unique_ptr<TEasyObject> TKdbNativeEasyObjectClass::CreateObject(uint16_t Session, uint16_t ClassId) {
  // Its procedures run in the compiler's session only.
  int16_t number = 0;
  const TKdbEasyUnit* unit = Module(number);
  if (!unit || Session != uint16_t(FCompiler.SessionNo())) return nullptr;
  auto object = std::make_unique<TKdbNativeEasyObject>(Session, ClassId);
  for (const TKdbLocalVarDef& def : unit->LocalDefs) {
    if (def.Kind == KdbVarKindArray)
      object->Variables.push_back(
          std::make_unique<TKdbArrayVariable>(def.Name, def.Descriptor, 0, uint16_t(number), def.LanguageType));
    else if (IsScalarVariableType(def.LanguageType))
      object->Variables.push_back(
          std::make_unique<TKdbSingleVariable>(def.Name, 0, uint16_t(number), def.LanguageType));
    else
      object->Variables.push_back(nullptr);
  }
  return object;
}

// Runs procedure Proc for the object Self with the arguments of Stack
// (entries 2 and on); its result and by-reference parameters go back into
// the block.  0 or a negated message number.
int32_t CallMethod(TKdbCompiler& Compiler, int32_t Proc, int16_t Self, TUserStack& Stack) {
  TKdbVariables* vars = Compiler.Variables();
  TKdbCoreSolver* solver = Compiler.Solver();
  TKdbEasyProc* procedure = vars ? vars->GetProcedure(Proc) : nullptr;
  if (!procedure || !solver) return -KdbErrorMemberNotFound;
  const TKdbLocalVarDefs& defs = procedure->LocalDefs();
  const int32_t params = std::min<int32_t>(procedure->ParamCount(), int32_t(defs.size()));
  if (params > UserStackMaxArguments) return -KdbErrorTypeMismatch;

  // The procedure's frame, made as a call from code makes it and undone on
  // every path.
  struct TFrame {
    TKdbVariables& Vars;
    TKdbEasyProc& Procedure;
    TKdbCoreSolver& Solver;
    const int16_t Module;
    const int16_t FrameBase;
    int32_t Declared = 0;
    const int16_t CompileBase;
    const bool Strict;
    TFrame(TKdbVariables& V, TKdbEasyProc& P, TKdbCoreSolver& S)
        : Vars(V), Procedure(P), Solver(S), Module(V.CurrentModule()), FrameBase(V.FrameBase()),
          CompileBase(V.BeginCallFrame(P, Declared)), Strict(S.SetStrictTyping(P.IsStrictTyping())) {}
    ~TFrame() {
      Vars.EndCallFrame(Procedure, Module, CompileBase, FrameBase);
      Solver.SetStrictTyping(Strict);
    }
  } frame(*vars, *procedure, *solver);
  vars->ActivateCompileFrame();
  if (frame.Declared < 0) return frame.Declared;

  std::vector<TKdbSingleVariable*> parameters(size_t(params), nullptr);
  TKdbVariant value;
  for (int32_t i = 0; i < params; ++i) {
    const TKdbLocalVarDef& def = defs[size_t(i)];
    auto* parameter = def.Numbers.empty() || def.Kind == KdbVarKindArray
                          ? nullptr
                          : dynamic_cast<TKdbSingleVariable*>(vars->GetVariableAt(def.Numbers.back()));
    if (!parameter || !parameter->Value()) return -KdbErrorArrayExpected;
    ValueFromEntry(Stack, i + 2, def.LanguageType, value);
    if (Stack.Kind(i + 2) == UskText && def.LanguageType != KdbVtString) return -KdbErrorTypeMismatch;
    parameter->SetValue(value);
    parameters[size_t(i)] = parameter;
  }
  TKdbVariant result;
  const int32_t run = Compiler.CallProcedure(Self, solver->GetContext(), result, Proc);
  if (run < 0) return run;
  ValueToEntry(Stack, 0, result);
  for (int32_t i = 0; i < params; ++i) {
    if ((defs[size_t(i)].Flags & KdbVarFlagReference) == 0) continue;
    parameters[size_t(i)]->GetValue(value);
    ValueToEntry(Stack, i + 2, value);
  }
  return 0;
}

int32_t TKdbNativeEasyObject::CallMember(int32_t MemberNo, TUserStack& Stack, bool, bool Read) {
  TKdbNativeEasyObjectClass* cls = NativeClass(ClassId);
  if (!cls) return -KdbErrorMemberNotFound;
  if (MemberNo == 0) return 0;  // the object's text: none
  int16_t number = 0;
  const TKdbEasyUnit* unit = cls->Module(number);
  if (!unit) return -KdbErrorMemberNotFound;
  if (MemberNo > int32_t(unit->LocalDefs.size())) {
    const int32_t proc = cls->MethodProcedure(MemberNo);
    return proc != 0 ? CallMethod(cls->Compiler(), proc, int16_t(Handle), Stack) : -KdbErrorMemberNotFound;
  }
  // A class variable, read or written by its own type.
  if (MemberNo > int32_t(Variables.size())) return -KdbErrorMemberNotFound;
  auto* variable = dynamic_cast<TKdbSingleVariable*>(Variables[size_t(MemberNo - 1)].get());
  if (!variable || !variable->Value()) return -KdbErrorTypeMismatch;
  TKdbVariant value;
  if (Read) {
    variable->GetValue(value);
    ValueToEntry(Stack, 0, value);
    return 0;
  }
  const uint16_t type = variable->LanguageType();
  if ((Stack.Kind(2) == UskText) != (type == KdbVtString)) return -KdbErrorTypeMismatch;
  ValueFromEntry(Stack, 2, type, value);
  variable->SetValue(value);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration

uint16_t TKdbCompiler::RegisterModuleClass(const std::string& ModuleName) {
  const std::string ClassName = WithoutExtension(ModuleName);
  if (const uint16_t existing = EasyObjectClasses().IndexOf(ClassName); existing != 0) {
    // A program of this session registered it: the class serves whichever
    // program is current.
    const TKdbNativeEasyObjectClass* cls = NativeClass(existing);
    if (cls && cls->Compiler().SessionNo() == FSessionNo) return existing;
    Fail(KdbErrorDuplicateName, ClassName);
    return 0;
  }
  uint16_t id = 0;
  try {
    auto cls = std::make_unique<TKdbNativeEasyObjectClass>(ClassName, ModuleName, *this);
    id = RegisterEasyClass(std::move(cls));
  } catch (const EKdbEngine&) {
    id = 0;
  }
  if (id == 0) {
    Fail(KdbErrorNotAllowedHere, ClassName);
    return 0;
  }
  FProgramClasses.push_back(id);
  return id;
}

bool TKdbCompiler::RegisterModuleClasses() {
  TKdbVariables* vars = Variables();
  if (!vars) return true;
  for (int16_t m = 1; m <= vars->GetModuleCount(); ++m) {
    const TKdbEasyUnit* unit = vars->GetModule(m);
    if (unit->Kind == KdbModuleKindClass && RegisterModuleClass(unit->Name) == 0) return false;
  }
  return true;
}

void TKdbCompiler::UnregisterProgramClasses() {
  TKdbCoreSolver* solver = Solver();
  TEasyObjectClasses& registry = EasyObjectClasses();
  for (const uint16_t id : FProgramClasses) {
    // Only a class this compiler still owns: the slot may have been
    // emptied and given to another.
    const TKdbNativeEasyObjectClass* cls = NativeClass(id);
    if (!cls || &cls->Compiler() != this) continue;
    if (solver)
      for (int32_t handle = 1; handle <= solver->ObjectSlotCount(); ++handle)
        if (solver->GetObjectClassId(handle) == id) solver->FreeObject(handle);
    registry.Remove(id);
  }
  FProgramClasses.clear();
}
