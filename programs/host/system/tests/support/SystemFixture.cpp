/*
 * Sets up a session with the language core and the built-in modules, and calls members on an
 * argument block shaped by their signature. SetUp registers the classes, makes the module objects
 * and fetches the compiler; TearDown undoes this while the session still exists. Call fills FBlock
 * and CallMember writes its results there, where the readers of the fixture find them.
 */
#include "programs/host/system/tests/support/SystemFixture.h"

#include "engine/KdbLocalSession.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/runtime/KdbCompilerList.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/EasyClasses.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "sql/KdbSql.h"

void SystemModuleTest::SetUp() {
  LanguageSessionTest::SetUp();
  if (HasFatalFailure()) return;
  SetTimeSource(&FClock);
  RegisterRoutineGlue();
  RegisterKdbSql();
  RegisterKdbLanguageHost();
  // The solver was made before the classes: it gets their objects now.
  for (const char* name : {":System", ":Comm"}) ASSERT_GT(FSolver->NewObject(EasyObjectClasses().IndexOf(name)), 0);
  // The compiler belongs to the compiler list; FCompiler only points to it and is dead once
  // TearDown has reset the list.
  FCompiler = KdbSessionCompiler(FSession->GetSessionNo());
  ASSERT_TRUE(FCompiler);
}

void SystemModuleTest::TearDown() {
  FBlock.Clear();
  // Must come before the session is torn down, because a compiler's destructor takes its hooks out
  // of the session's solver.
  ResetKdbCompilers();
  ResetKdbLanguageHost();
  ResetKdbSql();
  LanguageSessionTest::TearDown();
}

TEasyObject& SystemModuleTest::ModuleObject(const char* ClassName) const {
  const int32_t handle = FSolver->FindStaticObject(EasyObjectClasses().IndexOf(ClassName));
  return *FSolver->GetObject(handle);
}

int32_t SystemModuleTest::Call(TEasyObject& Object, int32_t MemberNo, const std::vector<TMemberArg>& Args,
                               bool Execute) {
  TMemberAttributes member;
  TEasyObjectClass* cls = EasyObjectClasses().GetClass(Object.ClassId);
  if (cls && MemberNo >= 1) cls->GetMember(MemberNo, member);
  // A member without a known signature still needs a result slot, so it gets one for a text.
  if (member.Signature.empty()) member.Signature.push_back({"", KdbVtString, 0, 0});
  FBlock.Reset();
  auto push = [&](uint16_t Type, bool Reference, uint32_t Variable, const TMemberArg* Arg) {
    if (Type == KdbVtReal || Type == KdbVtDateTime) {
      // The argument must hold the type the signature asks for: std::get throws when an integer is
      // passed for a real.
      const double value = Arg ? std::get<double>(*Arg) : 0.0;
      Reference ? FBlock.PushFloatVar(Variable, value) : FBlock.PushFloat(value);
    } else if (Type == KdbVtString) {
      const std::u16string value = Arg ? std::get<std::u16string>(*Arg) : std::u16string();
      Reference ? FBlock.PushStringVar(Variable, value) : FBlock.PushString(value);
    } else if (Type == KdbVtEmpty) {
      FBlock.PushEmpty();
    } else {
      const int64_t value = Arg ? std::get<int64_t>(*Arg) : 0;
      Reference ? FBlock.PushInt64Var(Variable, value) : FBlock.PushInt64(value);
    }
  };
  push(member.Signature[0].Type, false, 0, nullptr);
  // Slot 0 is the result and this is slot 1, so parameter 1 lies in slot 2; that is why IntParam
  // and TextParam add 1.
  FBlock.PushInt64(0);
  for (size_t i = 1; i < member.Signature.size(); ++i) {
    const TEasyMemberParam& param = member.Signature[i];
    // Arguments beyond the signature are ignored. A parameter by reference gets its own position
    // as variable number, so no two share one.
    push(param.Type, (param.Flags & EasyParamByReference) != 0, uint32_t(i), i <= Args.size() ? &Args[i - 1] : nullptr);
  }
  return Object.CallMember(MemberNo, FBlock.Entries(), Execute, false);
}

int32_t SystemModuleTest::CallSystem(int32_t MemberNo, const std::vector<TMemberArg>& Args, bool Execute) {
  return Call(ModuleObject(":System"), MemberNo, Args, Execute);
}

int32_t SystemModuleTest::CallComm(int32_t MemberNo, const std::vector<TMemberArg>& Args) {
  return Call(ModuleObject(":Comm"), MemberNo, Args);
}

std::string SystemModuleTest::SystemText() {
  // Uses a block of its own, so that the results of the last call stay readable in FBlock.
  TUserStackBuilder block;
  block.Reset();
  block.PushString(u"");
  block.PushInt64(0);
  ModuleObject(":System").CallMember(0, block.Entries(), true, false);
  const std::string text = Utf8(block.Entries().Text(0));
  return text;
}

int32_t SystemModuleTest::RunLines(const std::vector<std::string>& Lines) {
  return FSolver->HostHooks.RunProgram(Lines);
}

std::string SystemModuleTest::Utf8(const std::u16string& Text) { return WideToUtf8(Text); }
