/*
 * Builds member records whose signature has a single entry, the unnamed result type.
 */
#include "language/values/tests/support/TestClasses.h"

TMemberAttributes TestMember(const char* Name, const char* Alias, bool IsProperty, uint16_t Result) {
  TMemberAttributes m;
  m.Name = Name;
  m.Alias = Alias;
  m.IsProperty = IsProperty;
  m.Signature = {TEasyMemberParam{"", Result}};
  return m;
}
