// Language classes and objects described by the host: every member call
// on such an object goes to the host's member procedure.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "programs/host/calls/KdbLanguageCalls.h"
#include "language/values/EasyClasses.h"

// A class registered by the host; it keeps the member procedure for its
// objects.
class TExternalEasyObjectClass : public TEasyObjectClass {
public:
  TExternalEasyObjectClass(std::string_view Name, TSharedMemberList Members, std::string_view ParentName,
                           TKdbMemberCallback Callback);

  TKdbMemberCallback Callback() const { return FCallback; }
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override;

private:
  TKdbMemberCallback FCallback;
};

// An object of such a class.
class TExternalEasyObject : public TEasyObject {
public:
  TExternalEasyObject(uint16_t Session, uint16_t ClassId, TKdbMemberCallback Callback);

  // The member procedure with the session, 233 to read or 235 otherwise,
  // the member number, Mode as the flag and the argument block; its answer
  // (0 without a procedure).
  int32_t CallMember(int32_t MemberNo, TUserStack& Stack, bool Mode, bool Read) override;

  TKdbMemberCallback Callback() const { return FCallback; }

private:
  TKdbMemberCallback FCallback;
};
