// Language classes for tests: a class that makes plain objects, and a
// member record of a name, alias, kind and result type.
#pragma once

#include <memory>

#include "foundation/MemberAttributes.h"
#include "language/values/EasyClasses.h"

class TTestEasyClass : public TEasyObjectClass {
public:
  TTestEasyClass(const char* Name, const char* Parent = "", TMemberAttributesList Members = {})
      : TEasyObjectClass(Name, Members, Parent) {}
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override {
    return std::make_unique<TEasyObject>(Session, ClassId);
  }
};

TMemberAttributes TestMember(const char* Name, const char* Alias = "", bool IsProperty = false, uint16_t Result = 0);
