/*
 * Hands out callable entries one at a time, either for a single class or for the whole vocabulary.
 * NextMember raises a counter that starts at 1 for the first entry and asks the current source for
 * the entry with that number. In the full walk, a source that has run out passes control to the
 * next one and the counter starts again. The three result strings are overwritten by the next
 * successful call, so a caller copies what it wants to keep.
 */
#include "language/values/MemberIterator.h"

#include "foundation/EasyTypes.h"
#include "language/code/BuiltinNames.h"
#include "language/values/EasyClasses.h"
#include "language/values/KdbEasyUnit.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

std::string TypeName(uint16_t Type) { return WideToAnsi(EasyTypeName(Type)); }

const std::string& NoSignatureText() {
  static const std::string text = WideToAnsi(u"*Weder Parameter noch R\u00FCckgabewert*");
  return text;
}

}  // namespace

TKdbMemberIterator::TKdbMemberIterator(TKdbVariables* Variables, uint16_t ClassId)
    : FVariables(Variables), FClassId(ClassId), FSource(ClassId != 0 ? ClassId : SourceProcedures) {}

int32_t TKdbMemberIterator::NextFunctionClass(int32_t ClassId) {
  TEasyObjectClasses& classes = EasyObjectClasses();
  // Class ids start at 1000, so 999 as the argument finds the first function class. With three
  // classes registered the loop covers 1000 to 1002.
  for (int32_t id = std::max(ClassId + 1, 1000); id < 1000 + classes.Count(); ++id)
    if (const TEasyObjectClass* c = classes.GetClass(uint16_t(id)); c && c->Name().starts_with(":")) return id;
  return SourceEnd;
}

bool TKdbMemberIterator::NextMember() {
  // A single-class walk leaves FSource alone and ends when the counter passes the last member.
  if (FClassId != 0) {
    if (FClassId == EasyObjectClassId) return false;
    ++FCounter;
    return ShowClassMember();
  }
  while (FSource != SourceEnd) {
    ++FCounter;
    if (FSource == SourceProcedures) {
      if (ShowProcedure()) return true;
      FSource = SourceBuiltins;
      FCounter = 0;
    } else if (FSource == SourceBuiltins) {
      if (FCounter <= GetBuiltinCount()) {
        FName = GetBuiltinName(FCounter);
        FSignature = GetBuiltinSignature(FCounter);
        FDescription = GetBuiltinDescription(FCounter);
        return true;
      }
      FSource = NextFunctionClass(999);
      FCounter = 0;
    } else {
      if (ShowClassMember()) return true;
      FSource = NextFunctionClass(FSource);
      FCounter = 0;
    }
  }
  return false;
}

bool TKdbMemberIterator::ShowProcedure() {
  // Without variables the full walk goes straight on to the built-in names.
  if (!FVariables || FCounter > FVariables->GetProcedureCount()) return false;
  const TKdbEasyProc* procedure = FVariables->GetProcedure(FCounter);
  if (!procedure) return false;
  FName = procedure->Name();
  FDescription = "Benutzerdefinierte Funktion";
  std::string signature;
  const TKdbLocalVarDefs& defs = procedure->LocalDefs();
  // Parameters are the first local definitions. Taking the smaller count keeps the index inside
  // the list.
  const int32_t params = std::min<int32_t>(procedure->ParamCount(), int32_t(defs.size()));
  if (params > 0) {
    signature = "(";
    for (int32_t i = 0; i < params; ++i) {
      const TKdbLocalVarDef& def = defs[size_t(i)];
      if (i > 0) signature += "; ";
      if (def.Flags & 1) signature += "var ";
      signature += def.Name + ": " + TypeName(def.LanguageType);
    }
    signature += ")";
  }
  if (procedure->ResultType() != 0) signature += ": " + TypeName(uint16_t(procedure->ResultType()));
  // The placeholder appears only when there are neither parameters nor a result type.
  FSignature = signature.empty() ? NoSignatureText() : signature;
  return true;
}

bool TKdbMemberIterator::ShowClassMember() {
  const TEasyObjectClass* c = EasyObjectClasses().GetClass(uint16_t(FSource));
  if (!c) return false;
  const int32_t count = int32_t(c->Members().size());
  if (FCounter > 2 * count) return false;
  // Two counter values share one member: 1 and 2 give index 0, 3 and 4 give index 1. The odd value
  // shows the alias.
  const TMemberAttributes& member = c->Members()[size_t((FCounter + 1) / 2 - 1)];
  FName = FCounter % 2 == 1 ? member.Alias : member.Name;
  std::string signature = FName + "(";
  // Slot 0 describes the result, so parameters start at 1.
  for (size_t i = 1; i < member.Signature.size(); ++i) {
    const TEasyMemberParam& param = member.Signature[i];
    if (i > 1) signature += "; ";
    if (param.Flags & EasyParamByReference) signature += "var ";
    signature += param.Name + ": " + TypeName(param.Type);
  }
  signature += ")";
  if (!member.Signature.empty() && member.Signature[0].Type != 0)
    signature += ": " + TypeName(member.Signature[0].Type);
  FSignature = std::move(signature);
  FDescription = member.Description.empty() ? "No description available" : member.Description;
  return true;
}
