// Host classes and objects, and the calls that register them.
#include "programs/host/calls/KdbExternalObjects.h"

#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/host/calls/KdbLanguageSession.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/MemberIterator.h"
#include "platform/classlib/CodePages.h"

namespace {

// The parameters a host member may take.
constexpr size_t MaxHostParameters = 15;
// Class ids of the registry start here.
constexpr uint16_t FirstRegisteredClassId = 1000;
// The result of a failed registration of a class or a bad object handle.
constexpr TKdbResult ClassFailure = -203;

// Member tables built before, kept by their bytes: a host registers the
// same tables at every project it opens (controls, global functions, data
// windows), and parsing their signatures and converting their texts is
// most of a registration.  A built table depends on the registry only
// through result types naming a registered class: those are looked up
// again at every use, and the table is built anew when one is gone.  The
// classes share a kept table while those types are as it holds them.
// Only tables built without fault are kept, up to a bound.
class TBuiltMemberTables {
public:
  TKdbResult Build(std::span<const TMemberDefinition> Definitions, TSharedMemberList& List) {
    const std::string_view bytes(reinterpret_cast<const char*>(Definitions.data()), Definitions.size_bytes());
    const std::lock_guard<std::mutex> lock(FLock);
    for (const TEntry& entry : FEntries) {
      if (entry.Bytes != bytes) continue;
      std::shared_ptr<TMemberAttributesList> changed;
      for (const auto& [member, name] : entry.ClassResults) {
        const uint16_t type = EasyTypeFromName(name);
        if (type == 0) return BuildNew(Definitions, List);
        if (type == (*entry.Members)[member].Signature[0].Type) continue;
        if (!changed) changed = std::make_shared<TMemberAttributesList>(*entry.Members);
        (*changed)[member].Signature[0].Type = type;
      }
      List = changed ? std::move(changed) : entry.Members;
      return 0;
    }
    TMemberAttributesList built;
    const TKdbResult result = BuildMemberAttributes(Definitions, built);
    if (result != 0) return result;
    List = std::make_shared<const TMemberAttributesList>(std::move(built));
    if (FBytes + bytes.size() > MaxBytes) return 0;
    TEntry entry{std::string(bytes), List, {}};
    for (size_t i = 0; i < List->size(); ++i)
      if ((*List)[i].Signature[0].Type >= KdbVtFirstClassId) {
        const char* type = Definitions[i].ResultType;
        entry.ClassResults.emplace_back(i, Utf8ToAnsi(std::string_view(type, strnlen(type, sizeof Definitions[i].ResultType))));
      }
    FBytes += bytes.size();
    FEntries.push_back(std::move(entry));
    return 0;
  }

private:
  static TKdbResult BuildNew(std::span<const TMemberDefinition> Definitions, TSharedMemberList& List) {
    TMemberAttributesList built;
    const TKdbResult result = BuildMemberAttributes(Definitions, built);
    List = std::make_shared<const TMemberAttributesList>(std::move(built));
    return result;
  }
  static constexpr size_t MaxBytes = size_t(8) << 20;
  struct TEntry {
    std::string Bytes;
    TSharedMemberList Members;
    // Members whose result is a registered class, with its name.
    std::vector<std::pair<size_t, std::string>> ClassResults;
  };
  std::mutex FLock;
  std::vector<TEntry> FEntries;
  size_t FBytes = 0;
};

// The member attributes of a host's member table: 0, -43 for an unknown
// type, -203 for any other fault.
TKdbResult HostMembers(int32_t Count, const TMemberDefinition* Members, TSharedMemberList& List) {
  if (Count < 0 || (Count > 0 && Members == nullptr)) return ClassFailure;
  static TBuiltMemberTables* tables = new TBuiltMemberTables;
  const TKdbResult built = tables->Build(std::span<const TMemberDefinition>(Members, size_t(Count)), List);
  if (built == -KdbErrorUnknownName) return KdbErrBadIdentifier;
  if (built < 0) return ClassFailure;
  for (const TMemberAttributes& member : *List)
    if (member.Signature.size() > MaxHostParameters + 1) return ClassFailure;
  return 0;
}

}  // namespace

TExternalEasyObjectClass::TExternalEasyObjectClass(std::string_view Name, TSharedMemberList Members,
                                                   std::string_view ParentName, TKdbMemberCallback Callback)
    : TEasyObjectClass(Name, std::move(Members), ParentName, TSharedMembers{}), FCallback(Callback) {}

std::unique_ptr<TEasyObject> TExternalEasyObjectClass::CreateObject(uint16_t Session, uint16_t ClassId) {
  return std::make_unique<TExternalEasyObject>(Session, ClassId, FCallback);
}

TExternalEasyObject::TExternalEasyObject(uint16_t Session, uint16_t ClassId, TKdbMemberCallback Callback)
    : TEasyObject(Session, ClassId), FCallback(Callback) {}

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
    TSharedMemberList members;
    if (const TKdbResult built = HostMembers(Count, Members, members); built != 0) return built;
    try {
      auto cls = std::make_unique<TExternalEasyObjectClass>(KdbText(ClassName), std::move(members), KdbText(ParentName),
                                                            Callback);
      return RegisterEasyClass(std::move(cls));
    } catch (const EKdbEngine& e) {
      Local.Services().SetError(e.ErrorCode, e.Description);
      return KdbErrEngine;
    } catch (const std::exception&) {
      return ClassFailure;
    }
  });
}

TKdbResult KdbUnregisterClass(TKdbSessionHandle Session, const char* ClassName) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler&) -> TKdbResult {
    UnregisterEasyClass(KdbText(ClassName));
    return KdbNoError;
  });
}

TKdbResult KdbRegisterObject(TKdbSessionHandle Session, const char* ClassName) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession& Local, TKdbCompiler& Compiler) -> TKdbResult {
    const std::string name = KdbText(ClassName);
    const uint16_t classId = EasyTypeFromName(name);
    if (classId < FirstRegisteredClassId) {
      KdbRecordLanguageError(Local, KdbErrorUnknownClass, name);
      return KdbErrBadIdentifier;
    }
    const int32_t handle = KdbLanguageSolver(Compiler).NewObject(classId);
    return handle > 0 ? TKdbResult(handle) : ClassFailure;
  });
}

TKdbResult KdbUnregisterObject(TKdbSessionHandle Session, int16_t Object) {
  return KdbRouteLanguageCall(Session, [&](TKdbLocalSession&, TKdbCompiler& Compiler) -> TKdbResult {
    TKdbCoreSolver& solver = KdbLanguageSolver(Compiler);
    if (!solver.IsValidObject(Object)) return ClassFailure;
    solver.FreeObject(Object);
    return KdbNoError;
  });
}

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
  if (local == nullptr || !local->IsOpen()) local = KdbLocalSessionOf(Session);
  if (local != nullptr && !local->IsOpen()) local = nullptr;
  try {
    auto* vars = local != nullptr ? dynamic_cast<TKdbVariables*>(&local->Services().Variables()) : nullptr;
    TKdbMemberIterator members(vars, uint16_t(Category));
    while (members.NextMember())
      if (Callback) Callback(members.Name().c_str(), members.Description().c_str(), members.Signature().c_str(), UserData);
  } catch (...) {  // no exception leaves a call
    return KdbErrException;
  }
  return KdbNoError;
}
