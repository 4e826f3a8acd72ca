/*
 * Checks the builders against small hand-made tables and then against the real built-in table.
 * Failing cases look at both the returned code and what the list still holds, because constant
 * tables keep their full length while the built-in builder keeps just the records it took. Class
 * registration outlives a single test, so the test that registers a class resets the registry
 * before and after.
 */
#include "language/values/MemberDefinitions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "foundation/EasyTypes.h"
#include "language/code/BuiltinNames.h"
#include "language/values/EasyClasses.h"
#include "platform/classlib/CodePages.h"

namespace {

// The rows cover the flag combinations property, FlagBit1 and both, and members with and without
// parameters or a result type.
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
  // The umlaut takes two bytes in the table's UTF-8, so the expected text has to pass through the
  // same conversion.
  EXPECT_EQ(count.Description, Utf8ToAnsi("Zahl der Einträge"));
  ASSERT_EQ(count.Signature.size(), 1u);
  EXPECT_EQ(count.Signature[0].Name, "");
  EXPECT_EQ(count.Signature[0].Type, KdbVtInteger);

  const TMemberAttributes& find = list[1];
  EXPECT_FALSE(find.IsProperty);
  EXPECT_TRUE(find.FlagBit1);
  EXPECT_EQ(find.RequiredCount, 2);
  // Entry 0 is the unnamed result. "Text, Caption: String" shares one type but gives two entries,
  // "var" sets the by-reference flag on Pos, and "Real[]" counts as one dimension: four parameters
  // plus the result make five.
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
  // A member without a result type still gets entry 0, so the size is 1 and parameters start at
  // index 1 in every signature.
  ASSERT_EQ(list[2].Signature.size(), 1u);
  EXPECT_EQ(list[2].Signature[0].Type, 0);
}

TEST(MemberDefinitionsTest, FailuresStopTheBuild) {
  // An unknown type gives -50 both as a result, where the name lookup refuses it, and as a
  // parameter type, where the parser does. In the "X: Integer;" case the result type resolves, so
  // -102 can only come from the trailing semicolon.
  struct Case {
    const char* Params;
    const char* ResultType;
    TKdbResult Result;
  } cases[] = {
      {"", "Currency", -50}, {"X: Currency", "", -50},       {"X: Integer;", "Integer", -102},
      {"X: %", "", -45},     {"X: Integer", "Variant", -50},
  };
  for (const Case& c : cases) {
    // The second definition is valid on its own; its name staying empty below shows that the loop
    // ended at the first.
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
  // Registered as "Kunde" and looked up as "kunde": class names resolve regardless of case, and
  // the type code is the id that registration returned.
  EXPECT_EQ(BuildMemberSignature("kunde", "", signature), 0);
  ASSERT_EQ(signature.size(), 1u);
  EXPECT_EQ(signature[0].Type, kunde);
  ResetEasyObjectClasses();
}

TEST(MemberDefinitionsTest, TextsFillingTheirFieldEndWithIt) {
  // Value-initialisation leaves the other texts empty, so there is no type or parameter to resolve
  // and the build succeeds on the two filled fields.
  TMemberDefinition def{};
  std::memset(def.Name, 'n', sizeof def.Name);
  std::memset(def.Description, 'd', sizeof def.Description);
  TMemberAttributesList list;
  ASSERT_EQ(BuildMemberAttributes(std::span(&def, 1), list), 0);
  EXPECT_EQ(list[0].Name, std::string(41, 'n'));
  EXPECT_EQ(list[0].Description, std::string(257, 'd'));
}

}  // namespace

namespace {

// RequiredArgs and Description are not set here; a test that depends on them assigns them
// afterwards.
TKdbResWord Word(const char* Name, uint8_t Group, uint8_t Code, int32_t Kind, const char* Params, const char* Result) {
  TKdbResWord w;
  w.Name = Name;
  w.Group = Group;
  w.Code = Code;
  w.Kind = Kind;
  w.ParamText = Params;
  w.ResultType = Result;
  return w;
}

TEST(BuiltinMemberAttributesTest, TypedFunctionsOnly) {
  // Print is dropped by its kind, so its text, which is no declaration, is not parsed. Choice is
  // skipped for its result type before the "..." could stop the build. Sel has neither text and is
  // still taken, which leaves Abs, Sel and Pos.
  TKdbResWords words = {
      Word("Abs", 202, 1, bkFunction, "X: Real", "Real"),
      Word("Print", 0, 210, bkProcedure, "Output format", ""),
      Word("Choice", 0, 213, bkFunction, "Select: Integer; ...", "Variant"),
      Word("Sel", 0, 216, bkFunction, "", ""),
      Word("Pos", 206, 1, bkFunction, "SubStr, Str: string", "Integer"),
  };
  words[4].RequiredArgs = 1;
  words[4].Description = "Stelle";
  TMemberAttributesList list;
  // The code reports Choice although the loop went on: Sel and Pos come after it and are in the
  // list.
  EXPECT_EQ(BuildBuiltinMemberAttributes(words, list), -50);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "Abs");
  EXPECT_EQ(list[0].Alias, "Abs");
  // 202 * 256 + 1 is 51713, which wraps to -13823 in 16 bits; the cast repeats that wrap.
  EXPECT_EQ(list[0].Code, static_cast<int16_t>(202 * 256 + 1));
  ASSERT_EQ(list[0].Signature.size(), 2u);
  EXPECT_EQ(list[0].Signature[0].Type, KdbVtReal);
  EXPECT_EQ(list[0].Signature[1].Name, "X");
  EXPECT_EQ(list[1].Name, "Sel");
  EXPECT_EQ(list[1].Code, 216);
  ASSERT_EQ(list[1].Signature.size(), 1u);
  EXPECT_EQ(list[1].Signature[0].Type, 0);
  EXPECT_EQ(list[2].RequiredCount, 1);
  EXPECT_EQ(list[2].Description, "Stelle");
  EXPECT_EQ(list[2].Signature.size(), 3u);
  EXPECT_FALSE(list[2].IsProperty || list[2].Reserved || list[2].FlagBit1);

  // A parameter text the parser refuses stops the build.
  words.insert(words.begin() + 1, Word("Bad", 202, 9, bkFunction, "X: Currency", "Real"));
  EXPECT_EQ(BuildBuiltinMemberAttributes(words, list), -50);
  // The code matches the one for the skipped Choice, so the size has to tell the cases apart: only
  // Abs was added before the stop at index 1.
  EXPECT_EQ(list.size(), 1u);
  // Index 1 is the inserted "Bad" row, as the insertion moved the later words up by one.
  words[1].ParamText = "X: Real;";
  EXPECT_EQ(BuildBuiltinMemberAttributes(words, list), -102);
  EXPECT_EQ(list.size(), 1u);
}

TEST(BuiltinMemberAttributesTest, TheBuiltinTable) {
  const TMemberAttributesList& list = BuiltinMemberAttributes();
  TKdbResWords words;
  CopyBuiltinTable(words);
  TMemberAttributesList again;
  // Only Choice, whose result may be of any type, is left out.
  EXPECT_EQ(BuildBuiltinMemberAttributes(words, again), -50);
  EXPECT_EQ(list.size(), again.size());
  size_t functions = 0;
  for (const TKdbResWord& w : words) functions += w.Kind == bkFunction;
  // Exactly one function is missing; the lookup of Choice further down shows which.
  EXPECT_EQ(list.size(), functions - 1);

  // Returns a pointer into the static list, so it stays valid after the call. The cast on the null
  // return gives both returns the same type, which the lambda's type deduction needs.
  auto find = [&](const char* Name) {
    for (const TMemberAttributes& a : list)
      if (a.Name == Name) return &a;
    return static_cast<const TMemberAttributes*>(nullptr);
  };
  const TMemberAttributes* str = find("Str");
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(str->Code, static_cast<int16_t>(207 * 256 + 30));
  EXPECT_EQ(str->RequiredCount, 1);
  // The result plus six parameters, so index 6 is the last one.
  ASSERT_EQ(str->Signature.size(), 7u);
  EXPECT_EQ(str->Signature[0].Type, KdbVtString);
  EXPECT_EQ(str->Signature[1].Name, "Value");
  EXPECT_EQ(str->Signature[1].Type, KdbVtReal);
  EXPECT_EQ(str->Signature[6].Name, "DecimalChar");
  // Note may be called without its argument: no parameter is required.
  const TMemberAttributes* note = find("Note");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->RequiredCount, 0);
  EXPECT_EQ(note->Signature.size(), 2u);
  EXPECT_EQ(find("Choice"), nullptr);
  EXPECT_EQ(find("Print"), nullptr);
}

// Runs every built-in with a parameter or result text through BuildMemberSignature, procedures
// included. The names in the set are expected to fail, so giving one of them a parsable
// declaration means taking it out of the set.
TEST(MemberDefinitionsTest, BuiltinTextsReadAsDeclarations) {
  const std::set<std::string> described = {"Choice",  "NLoop", "LoopRecs",  "LinkCount", "LinkSum",
                                           "SumRecs", "Count", "ExecMacro", "Print"};
  TKdbResWords table;
  CopyBuiltinTable(table);
  int32_t signatures = 0;
  // Built-in numbers start at 1 and the table at index 0, hence n - 1.
  for (int32_t n = 1; n <= GetBuiltinCount(); ++n) {
    const TKdbResWord& w = table[n - 1];
    if (w.ParamText.empty() && w.ResultType.empty()) continue;
    TEasyMemberSignature signature;
    const TKdbResult result = BuildMemberSignature(w.ResultType, w.ParamText, signature);
    if (described.count(w.Name)) {
      EXPECT_NE(result, 0) << w.Name;
      continue;
    }
    ASSERT_EQ(result, 0) << AnsiToUtf8(w.Name);
    // Entry 0 is the result, so it is subtracted before comparing with the parameter count.
    EXPECT_EQ(static_cast<int32_t>(signature.size()) - 1, GetBuiltinParamCount(n)) << AnsiToUtf8(w.Name);
    // A count that equals the parameters would be written as 0.
    if (w.RequiredArgs != 0) {
      EXPECT_LT(GetBuiltinArgCount(n), GetBuiltinParamCount(n)) << AnsiToUtf8(w.Name);
    }
    ++signatures;
  }
  // A fixed total guards against entries silently dropping out of the loop; it has to be adjusted
  // when the table gains or loses a built-in with a parsable text.
  EXPECT_EQ(signatures, 203);
}

}  // namespace
