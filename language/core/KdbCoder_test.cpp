/*
 * Checks the lookup of type names against a class registry that the test fills itself: built-in
 * names in mixed case, a registered class, and unknown names that must give 0.
 */
#include "language/core/KdbCoder.h"

#include <gtest/gtest.h>

#include "foundation/EasyTypes.h"
#include "language/core/EasyClasses.h"

namespace {

class TPlainClass : public TEasyObjectClass {
public:
  TPlainClass(const char* Name) : TEasyObjectClass(Name, {}, "") {}
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override {
    return std::make_unique<TEasyObject>(Session, ClassId);
  }
};

TEST(KdbCoderTest, EasyTypeFromName) {
  // The registry is global, so it is emptied first and again at the end, to keep other tests'
  // classes out and these from leaking.
  ResetEasyObjectClasses();
  const uint16_t kunde = RegisterEasyClass(std::make_unique<TPlainClass>("Kunde"));
  // A class cannot hide a built-in type name.
  RegisterEasyClass(std::make_unique<TPlainClass>("Date"));
  struct Case {
    const char* Name;
    uint16_t Type;
  } cases[] = {
      {"Integer", KdbVtInteger},
      {"REAL", KdbVtReal},
      {"number", KdbVtReal},
      {"Time", KdbVtTime},
      {"date", KdbVtDate},
      {"DateTime", KdbVtDateTime},
      {"string", KdbVtString},
      {"Object", KdbVtObject},
      {"oleobject", KdbVtOleObject},
      {"Bit", EasyTypeBit},
      {"kunde", kunde},
      {"Kunden", 0},
      {"", 0},
      {"Variant", 0},
  };
  // "Kunden" must give 0 although "Kunde" is registered: only whole names match.
  for (const Case& c : cases) EXPECT_EQ(TKdbCoder::EasyTypeFromName(c.Name), c.Type) << c.Name;
  ResetEasyObjectClasses();
  // After the reset the same name is unknown, so the earlier match came from the registry.
  EXPECT_EQ(TKdbCoder::EasyTypeFromName("Kunde"), 0);
}

}  // namespace
