// The scripting host's classes and objects: registration with the
// language, and member calls of the language reaching an object's handler.
#include <utility>

#include "access/KdbDataSetErrors.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/UserStack.h"

using namespace KdbDataSet;

namespace {

// The member procedure given to the language for every class of the host.
int16_t HostMemberCall(int32_t Session, int32_t Operation, int32_t MemberNo, uint8_t Flag, TUserStack* Stack) {
  // The language calls a plain function that carries no host pointer, so the receiver is looked up
  // as the active host. Without one, or without a stack, the call counts as handled with error 0.
  TKdbEasyScripting* host = TKdbEasyScripting::ActiveHost();
  if (!host || !Stack) return 0;
  return host->CallHostObject(Session, Operation, MemberNo, Flag, *Stack);
}

}  // namespace

// The cast to unsigned keeps the index between 0 and 15 for negative handles too: -1 becomes 65535
// and lands in bucket 15, while -1 % 16 would be -1.
size_t TKdbEasyScripting::BucketOf(int16_t Handle) { return static_cast<uint16_t>(Handle) % 16; }

int32_t TKdbEasyScripting::RegisterClass(const std::string& Name, const std::string& ParentName,
                                         std::span<const TMemberDefinition> Members) {
  CheckOpen();
  const TKdbResult result = KdbRegisterClass(GetSessionHandle(), Name.c_str(), ParentName.c_str(),
                                             static_cast<int32_t>(Members.size()), Members.data(), HostMemberCall);
  if (result < 0) RaiseEngineError(GetSessionHandle(), Format("Registering easy class %s", {Name}), result);
  // A result of 0 means the name was already taken. Such a class is not noted as the host's own.
  if (result > 0) FClassNames.push_back(Name);
  return result;
}

int16_t TKdbEasyScripting::RegisterObject(const std::string& ClassName, TEasyCallEvent Handler) {
  const TKdbResult result = KdbRegisterObject(GetSessionHandle(), ClassName.c_str());
  if (result < 0) {
    RaiseEngineError(GetSessionHandle(), Format("Registering easy object for class %s", {ClassName}), result);
  }
  const int16_t handle = static_cast<int16_t>(result);
  auto& bucket = FObjects[BucketOf(handle)];
  for (TObjectEntry& entry : bucket) {
    // A handle freed behind the host's back and given out again.
    if (entry.Handle == handle) {
      // A new reference replaces the old one instead of changing its handler, so a call still
      // running on the old one is not disturbed.
      entry.Reference = std::make_shared<TObjectReference>(std::move(Handler));
      return handle;
    }
  }
  bucket.push_back({handle, std::make_shared<TObjectReference>(std::move(Handler))});
  return handle;
}

// Takes the object from the language and then drops its handler, after which CallHostObject finds
// no entry for the handle.
void TKdbEasyScripting::UnregisterObject(int16_t Handle) {
  KdbUnregisterObject(GetSessionHandle(), Handle);
  auto& bucket = FObjects[BucketOf(Handle)];
  std::erase_if(bucket, [Handle](const TObjectEntry& Entry) { return Entry.Handle == Handle; });
}

// The name leaves the host's list, compared without regard to case, whatever the language answers
// afterwards.
TKdbResult TKdbEasyScripting::UnregisterClass(const std::string& Name) {
  std::erase_if(FClassNames, [&](const std::string& Own) { return SameText(Own, Name); });
  return KdbUnregisterClass(GetSessionHandle(), Name.c_str());
}

void TKdbEasyScripting::FreeObjectReferences() {
  for (auto& bucket : FObjects) bucket.clear();
}

// The object's handle is in stack slot 1 and selects the bucket and entry. The handler's error is
// returned to the language; a handle without an entry or with an empty handler yields 0. The
// session is not used.
int16_t TKdbEasyScripting::CallHostObject(int32_t, int32_t Operation, int32_t MemberNo, uint8_t Flag,
                                          TUserStack& Stack) {
  const int16_t handle = static_cast<int16_t>(Stack.Int64(1));
  for (const TObjectEntry& entry : FObjects[BucketOf(handle)]) {
    if (entry.Handle != handle || !entry.Reference->Handler) continue;
    int16_t error = 0;
    // The handler may unregister its own object: the reference stays
    // alive for the call.
    const std::shared_ptr<TObjectReference> reference = entry.Reference;
    reference->Handler(static_cast<int16_t>(Operation), static_cast<int16_t>(MemberNo), Flag != 0, Stack, error);
    return error;
  }
  return 0;
}
