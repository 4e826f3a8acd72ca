/*
 * Implements the error object that programs read and the class that creates it. The setters store
 * a number, a text and a flag telling whether the text is already the full message; CallMember
 * later turns these into the value of the requested member and puts it in stack entry 0.
 */
#include "language/values/ExceptionObjectClass.h"

#include "foundation/KdbError.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"

namespace {

// The highest engine message number; codes outside 1 to 188 give an empty Message.
constexpr int32_t LastMessage = 188;

TMemberAttributes Member(int16_t Number, const char* Name, const char* Alias, uint16_t Type) {
  TMemberAttributes member;
  member.Code = Number;
  member.Name = Name;
  member.Alias = Alias;
  member.IsProperty = true;
  // A single unnamed signature entry carries the type of the property's value.
  member.Signature.push_back(TEasyMemberParam{"", Type, 0, 0});
  return member;
}

}  // namespace

void TErrorEasyObject::Clear() {
  Code = 0;
  Text.clear();
  TextIsMessage = false;
}

void TErrorEasyObject::SetError(int32_t ErrorCode, const std::u16string& ErrorText) {
  Code = static_cast<int16_t>(ErrorCode);
  Text = ErrorText;
  TextIsMessage = false;
}

void TErrorEasyObject::SetMessage(int32_t ErrorCode, const std::u16string& Message) {
  // SetError resets the flag, so it has to run before the flag is set.
  SetError(ErrorCode, Message);
  TextIsMessage = true;
}

int32_t TErrorEasyObject::CallMember(int32_t MemberNo, TUserStack& Stack, bool, bool) {
  switch (MemberNo) {
    case 1:
      Stack.SetInt64(0, Code);
      break;
    case 2:
      Stack.SetText(0, Text);
      break;
    case 3:
      if (Code < 1 || Code > LastMessage)
        Stack.SetText(0, std::u16string());
      else
        Stack.SetText(0, TextIsMessage ? Text : AnsiToWide(FormatEngineMessage(Code, WideToAnsi(Text))));
      break;
    default:
      break;
  }
  return 0;
}

TExceptionObjectClass::TExceptionObjectClass()
    : TEasyObjectClass(ExceptionClassName,
                       {Member(1, "Number", "Nummer", KdbVtInteger), Member(2, "Description", "Beschreibung", KdbVtString),
                        Member(3, "Message", "Meldung", KdbVtString)},
                       "") {}

std::unique_ptr<TEasyObject> TExceptionObjectClass::CreateObject(uint16_t Session, uint16_t ClassId) {
  return std::make_unique<TErrorEasyObject>(Session, ClassId);
}

uint16_t RegisterExceptionClass() {
  // Index 0 means the name is not registered yet; looking it up first keeps repeated calls on the
  // same id.
  const uint16_t known = EasyObjectClasses().IndexOf(ExceptionClassName);
  if (known != 0) return known;
  return RegisterEasyClass(std::make_unique<TExceptionObjectClass>());
}
