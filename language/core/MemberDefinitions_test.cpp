/*
 * Checks how tables of member definitions become attribute records with parsed signatures. The
 * tests feed definitions to the builder and compare names, flags and types, then go through
 * parameter texts it must refuse, result types naming a registered class, and texts that fill
 * their whole field. Slot 0 of a signature describes the result, and the parameters follow from
 * slot 1.
 */
#include "language/core/MemberDefinitions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/EasyTypes.h"
#include "language/core/EasyClasses.h"
#include "platform/classlib/CodePages.h"

namespace {

// Between them the three members cover a property with a result, a method with parameters, and a
// property that has the extra flag but no result type.
const TMemberDefinition kMembers[] = {
    {1, "Count", "Anzahl", "", 0, EasyMemberProperty, "Integer", "Zahl der Einträge"},
    {2, "Find", "Suchen", "Text, Caption: String; var Pos: Integer; Table: Real[]", 2, EasyMemberFlagBit1, "Bit", ""},
    {3, "Clear", "", "", 0, EasyMemberProperty | EasyMemberFlagBit1, "", ""},
};

TEST(MemberDefinitionsTest, BuildsOneRecordPerDefinition) {
  TMemberAttributesList list;
  ASSERT_EQ(BuildMemberAttributes(kMembers, list), 0);
  ASSERT_EQ(list.size(), 3u);

  const TMemberAttributes& count = list[0];
  EXPECT_EQ(count.Code, 1);
  EXPECT_EQ(count.Name, "Count");
  EXPECT_EQ(count.Alias, "Anzahl");
  EXPECT_TRUE(count.IsProperty);
  EXPECT_FALSE(count.Reserved);
  EXPECT_FALSE(count.FlagBit1);
  // The definition is written in UTF-8, the record holds ANSI, so the umlaut changes its bytes on
  // the way.
  EXPECT_EQ(count.Description, Utf8ToAnsi("Zahl der Einträge"));
  ASSERT_EQ(count.Signature.size(), 1u);
  EXPECT_EQ(count.Signature[0].Name, "");
  EXPECT_EQ(count.Signature[0].Type, KdbVtInteger);

  const TMemberAttributes& find = list[1];
  EXPECT_FALSE(find.IsProperty);
  EXPECT_TRUE(find.FlagBit1);
  EXPECT_EQ(find.RequiredCount, 2);
  // "Text, Caption: String" yields two parameters of one type, "var" sets the by-reference flag,
  // and "[]" adds one dimension. With the result in front, four parameters make five slots.
  struct Param {
    const char* Name;
    uint16_t Type, Flags;
    int32_t Dimensions;
  } expected[] = {{"", EasyTypeBit, 0, 0},
                  {"Text", KdbVtString, 0, 0},
                  {"Caption", KdbVtString, 0, 0},
                  {"Pos", KdbVtInteger, EasyParamByReference, 0},
                  {"Table", KdbVtReal, 0, 1}};
  ASSERT_EQ(find.Signature.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(find.Signature[i].Name, expected[i].Name) << i;
    EXPECT_EQ(find.Signature[i].Type, expected[i].Type) << i;
    EXPECT_EQ(find.Signature[i].Flags, expected[i].Flags) << i;
    EXPECT_EQ(find.Signature[i].Dimensions, expected[i].Dimensions) << i;
  }

  EXPECT_TRUE(list[2].IsProperty);
  EXPECT_TRUE(list[2].FlagBit1);
  ASSERT_EQ(list[2].Signature.size(), 1u);
  // An empty result type still takes up slot 0, with type 0.
  EXPECT_EQ(list[2].Signature[0].Type, 0);
}

TEST(MemberDefinitionsTest, FailuresStopTheBuild) {
  struct Case {
    const char* Params;
    const char* ResultType;
    TKdbResult Result;
  } cases[] = {
      {"", "Currency", -50}, {"X: Currency", "", -50},       {"X: Integer;", "Integer", -102},
      {"X: %", "", -45},     {"X: Integer", "Variant", -50},
  };
  for (const Case& c : cases) {
    // The second definition is valid by itself, so its empty name afterwards shows that the build
    // ended at the first one. The list nevertheless has both entries, since it gets its full size
    // even when the build fails.
    TMemberDefinition defs[2] = {{1, "A", "", "", 0, 0, "", ""}, {2, "B", "", "", 0, 0, "Real", ""}};
    std::strcpy(defs[0].Params, c.Params);
    std::strcpy(defs[0].ResultType, c.ResultType);
    TMemberAttributesList list;
    EXPECT_EQ(BuildMemberAttributes(defs, list), c.Result) << c.Params << " / " << c.ResultType;
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[1].Name.empty());
  }
}

TEST(MemberDefinitionsTest, ResultTypesOfRegisteredClasses) {
  // The class registry outlasts a test, so it is emptied before and after; a class left over could
  // otherwise answer to the name.
  ResetEasyObjectClasses();
  class TPlain : public TEasyObjectClass {
  public:
    TPlain() : TEasyObjectClass("Kunde", {}, "") {}
    std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override {
      return std::make_unique<TEasyObject>(Session, ClassId);
    }
  };
  const uint16_t kunde = RegisterEasyClass(std::make_unique<TPlain>());
  TEasyMemberSignature signature;
  // Registered as "Kunde" and looked up as "kunde": letter case does not matter, and the type
  // found is the class id.
  EXPECT_EQ(BuildMemberSignature("kunde", "", signature), 0);
  ASSERT_EQ(signature.size(), 1u);
  EXPECT_EQ(signature[0].Type, kunde);
  ResetEasyObjectClasses();
}

TEST(MemberDefinitionsTest, TextsFillingTheirFieldEndWithIt) {
  TMemberDefinition def{};
  // No room is left for a terminating zero, so reading has to stop at the field's size: 41
  // characters for the name and 257 for the description.
  std::memset(def.Name, 'n', sizeof def.Name);
  std::memset(def.Description, 'd', sizeof def.Description);
  TMemberAttributesList list;
  ASSERT_EQ(BuildMemberAttributes(std::span(&def, 1), list), 0);
  EXPECT_EQ(list[0].Name, std::string(41, 'n'));
  EXPECT_EQ(list[0].Description, std::string(257, 'd'));
}

}  // namespace
