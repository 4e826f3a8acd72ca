// The language class "Exception": its object carries the number and the
// detail text of the last run-time error to KestrelPL programs through the
// session-wide variable "Error".  Members, all without parameters: 1 Number
// (Nummer, Integer), 2 Description (Beschreibung, String), 3 Message
// (Meldung, String: the engine message with the detail in its "%s", or the
// text itself when it was set as the message).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "language/values/EasyClasses.h"

constexpr const char* ExceptionClassName = "Exception";

class TErrorEasyObject : public TEasyObject {
public:
  using TEasyObject::TEasyObject;

  void Clear();
  void SetError(int32_t ErrorCode, const std::u16string& ErrorText);
  // As SetError, but the text is the whole message, not a detail of it.
  void SetMessage(int32_t ErrorCode, const std::u16string& Message);
  // Writes the member's value into entry 0; always 0.
  int32_t CallMember(int32_t MemberNo, TUserStack& Stack, bool Mode, bool Read) override;

  int16_t Code = 0;
  std::u16string Text;
  bool TextIsMessage = false;
};

class TExceptionObjectClass : public TEasyObjectClass {
public:
  TExceptionObjectClass();
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override;
};

// Registers "Exception" once; its class id.
uint16_t RegisterExceptionClass();
