// Host classes and objects, and the calls that register them.
#include "language/host/calls/KdbExternalObjects.h"

#include <span>
#include <string>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "language/host/calls/KdbLanguageSession.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/MemberIterator.h"

namespace {

// The parameters a host member may take.
constexpr size_t MaxHostParameters = 15;
// Class ids of the registry start here.
constexpr uint16_t FirstRegisteredClassId = 1000;
// The result of a failed registration of a class or a bad object handle.
constexpr TKdbResult ClassFailure = -203;

// The member attributes of a host's member table: 0, -43 for an unknown
// type, -203 for any other fault.
TKdbResult HostMembers(int32_t Count, const TMemberDefinition* Members, TMemberAttributesList& List) {
  // A null table is accepted only with a count of 0; the check comes first because the span below
  // trusts both values.
  if (Count < 0 || (Count > 0 && Members == nullptr)) return ClassFailure;
  const TKdbResult built = BuildMemberAttributes(std::span<const TMemberDefinition>(Members, size_t(Count)), List);
  if (built == -KdbErrorUnknownName) return KdbErrBadIdentifier;
  if (built < 0) return ClassFailure;
  // A signature may hold one entry more than the parameter limit: 16 entries pass, 17 are refused.
  for (const TMemberAttributes& member : List)
    if (member.Signature.size() > MaxHostParameters + 1) return ClassFailure;
  return 0;
}

}  // namespace

TExternalEasyObjectClass::TExternalEasyObjectClass(std::string_view Name, const TMemberAttributesList& Members,
                                                   std::string_view ParentName, TKdbMemberCallback Callback)
    : TEasyObjectClass(Name, Members, ParentName), FCallback(Callback) {}

// Each object gets its own copy of the class's callback, so a call needs no way back to the class.
std::unique_ptr<TEasyObject> TExternalEasyObjectClass::CreateObject(uint16_t Session, uint16_t ClassId) {
  return std::make_unique<TExternalEasyObject>(Session, ClassId, FCallback);
}

TExternalEasyObject::TExternalEasyObject(uint16_t Session, uint16_t ClassId, TKdbMemberCallback Callback)
    : TEasyObject(Session, ClassId), FCallback(Callback) {}

// Forwards a member access to the host's callback, with Read choosing the action code and Mode
// passed as 1 or 0. Without a callback the access does nothing and answers 0.
int32_t TExternalEasyObject::CallMember(int32_t MemberNo, TUserStack& Stack, bool Mode, bool Read) {
  if (!FCallback) return 0;
  try {
    return FCallback(Session, Read ? KdbMemberRead : KdbMemberWrite, MemberNo, Mode ? 1 : 0, &Stack);
  } catch (const std::exception&) {
    throw;  // the evaluator records it with its message
  } catch (...) {
    // What the evaluator does not know would pass through the program run.
    RaiseKdbEngineError(KdbErrorException, u"?");
  }
}

TKdbResult KdbRegisterClass(TKdbSessionHandle Session, const char* ClassName, const char* ParentName, int32_t Count,
                            const TMemberDefinition* Members, TKdbMemberCallback Callback) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler&) -> TKdbResult {
    TMemberAttributesList members;
    // A faulty member table ends the call before a class object is built, so nothing is
    // registered.
    if (const TKdbResult built = HostMembers(Count, Members, members); built != 0) return built;
    try {
      auto cls = std::make_unique<TExternalEasyObjectClass>(KdbText(ClassName), members, KdbText(ParentName),
                                                            Callback);
      return RegisterEasyClass(std::move(cls));
    } catch (const EKdbEngine& e) {
      // An engine error keeps its code and text in the session, where the caller can fetch them;
      // other standard exceptions give only the general class failure.
      Local.Services().SetError(e.ErrorCode, e.Description);
      return KdbErrEngine;
    } catch (const std::exception&) {
      return ClassFailure;
    }
  });
}

TKdbResult KdbUnregisterClass(TKdbSessionHandle Session, const char* ClassName) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler&) -> TKdbResult {
    // The outcome of the removal is not looked at: the call reports success for whatever name it
    // is given.
    UnregisterEasyClass(KdbText(ClassName));
    return KdbNoError;
  });
}

TKdbResult KdbRegisterObject(TKdbSessionHandle Session, const char* ClassName) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    const std::string name = KdbText(ClassName);
    const uint16_t classId = EasyTypeFromName(name);
    // Ids below 1000 do not belong to registered classes, so 999 is refused with the name recorded
    // in the session, while 1000 goes on to NewObject.
    if (classId < FirstRegisteredClassId) {
      KdbRecordLanguageError(Local, KdbErrorUnknownClass, name);
      return KdbErrBadIdentifier;
    }
    const int32_t handle = KdbLanguageSolver(Compiler).NewObject(classId);
    // The positive handle is itself the result; 0 or a negative value from the solver becomes the
    // class failure.
    return handle > 0 ? TKdbResult(handle) : ClassFailure;
  });
}

TKdbResult KdbUnregisterObject(TKdbSessionHandle Session, int16_t Object) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    TKdbCoreSolver& solver = KdbLanguageSolver(Compiler);
    // The handle is checked before it is freed, so an invalid one gives an error and leaves the
    // solver untouched.
    if (!solver.IsValidObject(Object)) return ClassFailure;
    solver.FreeObject(Object);
    return KdbNoError;
  });
}

// Answers the class id of a live object as the result. Unlike KdbUnregisterObject, a bad handle is
// also recorded as an error in the session.
TKdbResult KdbResolveObjectHandle(TKdbSessionHandle Session, int16_t Object) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    TKdbCoreSolver& solver = KdbLanguageSolver(Compiler);
    if (!solver.IsValidObject(Object)) {
      KdbRecordLanguageError(Local, KdbErrorInvalidObject, {});
      return ClassFailure;
    }
    return solver.GetObjectClassId(Object);
  });
}

TKdbResult KdbEnumMembers(TKdbSessionHandle Session, int32_t Category, TKdbEnumMembersCallback Callback,
                          void* UserData) {
  // The members as the first session sees them while it is open.
  TKdbLocalSession* local = KdbLocalSessionOf(1);
  // Session 1 is preferred even when the caller names another one; the caller's session is used
  // only if the first is missing or closed.
  if (local == nullptr || !local->IsOpen()) local = KdbLocalSessionOf(Session);
  if (local != nullptr && !local->IsOpen()) local = nullptr;
  try {
    // Without an open session, or with variables of another type, vars stays null and the iterator
    // is built without them.
    auto* vars = local != nullptr ? dynamic_cast<TKdbVariables*>(&local->Services().Variables()) : nullptr;
    // The category is cut to 16 bits, so 65537 would be taken as 1.
    TKdbMemberIterator members(vars, uint16_t(Category));
    while (members.NextMember())
      if (Callback) Callback(members.Name().c_str(), members.Description().c_str(), members.Signature().c_str(), UserData);
  } catch (...) {  // no exception leaves a call
    return KdbErrException;
  }
  return KdbNoError;
}
