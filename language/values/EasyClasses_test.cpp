/*
 * Tests the class registry and the free functions around it: ids, type codes and member codes,
 * name searches, inherited members and refused registrations. The conversions of ids and codes run
 * without a fixture; the other tests share one that empties the program's single registry before
 * and after each of them, so the first class a test adds gets id 1000. Test classes come from
 * small helpers that turn UTF-8 literals into the ANSI text the registry compares. The name search
 * is also checked against a plain walk over all slots.
 */
#include "language/values/EasyClasses.h"

#include <gtest/gtest.h>

#include "foundation/Collation.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"

namespace {

// TEasyObjectClass leaves CreateObject pure, so the tests need this concrete class; the objects it
// makes are plain TEasyObject.
class TTestObjectClass : public TEasyObjectClass {
public:
  using TEasyObjectClass::TEasyObjectClass;
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override {
    return std::make_unique<TEasyObject>(Session, ClassId);
  }
};

TMemberAttributesList MembersNamed(std::initializer_list<const char*> Names) {
  TMemberAttributesList list;
  // Codes simply run 1, 2, 3 in list order; the tests here look at names and positions, not at
  // these codes.
  int16_t code = 1;
  for (const char* n : Names) {
    TMemberAttributes a;
    a.Code = code++;
    a.Name = Utf8ToAnsi(n);
    list.push_back(a);
  }
  return list;
}

std::unique_ptr<TEasyObjectClass> NewClass(const char* Name, std::initializer_list<const char*> Members = {},
                                           const char* Parent = "") {
  return std::make_unique<TTestObjectClass>(Utf8ToAnsi(Name), MembersNamed(Members), Utf8ToAnsi(Parent));
}

// Resetting on both sides keeps slots left by one test from shifting the ids expected in the next,
// and leaves nothing behind for other tests.
class EasyClassesTest : public ::testing::Test {
protected:
  void SetUp() override { ResetEasyObjectClasses(); }
  void TearDown() override { ResetEasyObjectClasses(); }

  // The name of member N of a class, "-" when there is none.
  static std::string MemberName(uint16_t ClassId, int32_t N) {
    TMemberAttributes a;
    // "-" cannot be mistaken for a real member, because a member name must begin with a letter.
    return EasyObjectClasses().GetMember(ClassId, N, a) ? a.Name : "-";
  }
};

TEST(EasyClassIdsTest, ConversionsBetweenClassIdsAndTypes) {
  EXPECT_EQ(ClassIdToEasyType(32), KdbVtObject);
  EXPECT_EQ(ClassIdToEasyType(0), 0);
  EXPECT_EQ(ClassIdToEasyType(1000), 1000);
  EXPECT_EQ(ClassIdToEasyType(65535), 65535);
  // 7 is refused although it is the type code of Object: the function takes class ids, and there
  // Object is 32.
  for (uint16_t id : {1, 7, 31, 33, 999}) EXPECT_THROW(ClassIdToEasyType(id), EcvPreconditionFailed) << id;

  EXPECT_EQ(EasyTypeToClassId(KdbVtObject), EasyObjectClassId);
  // Unlike the other direction this one never raises here; a type without a class simply gives 0.
  for (uint16_t t : {0, 1, 6, 8, 11, 255, 999}) EXPECT_EQ(EasyTypeToClassId(t), 0) << t;
  EXPECT_EQ(EasyTypeToClassId(1000), 1000);
  EXPECT_EQ(EasyTypeToClassId(4711), 4711);
}

// The codes follow (class id - 1000) * 110 + member number - 1. Member 110 of 1001 gives 110 + 109
// = 219, and member 98 of 1297 gives 32670 + 97 = 32767, the largest 16-bit value. One member
// further, or member 1 of 1298 (32780), no longer fits and gives -1.
TEST(EasyClassIdsTest, MemberCodes) {
  struct Case {
    uint16_t ClassId;
    int32_t MemberNo;
    int16_t Code;
  } cases[] = {
      {1000, 1, 0},  {1001, 110, 219}, {1002, 5, 224},  {1297, 98, 32767}, {1297, 99, -1},
      {1298, 1, -1}, {1000, 0, -1},    {1000, 111, -1}, {999, 1, -1},      {32, 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EasyMemberCode(c.ClassId, c.MemberNo), c.Code) << c.ClassId << "/" << c.MemberNo;

  // The way back: 219 div 110 is 1, hence class 1001, and the remainder 109 is member 110.
  EXPECT_EQ(EasyMemberCodeClassId(219), 1001);
  EXPECT_EQ(EasyMemberCodeMemberNo(219), 110);
  EXPECT_EQ(EasyMemberCodeClassId(0), 1000);
  EXPECT_EQ(EasyMemberCodeMemberNo(0), 1);
  EXPECT_EQ(EasyMemberCodeClassId(32767), 1297);
  EXPECT_EQ(EasyMemberCodeMemberNo(32767), 98);
  EXPECT_EQ(EasyMemberCodeClassId(-1), 0);
  EXPECT_EQ(EasyMemberCodeMemberNo(-1), 0);
}

TEST_F(EasyClassesTest, AddFindRemoveAndReuseSlots) {
  TEasyObjectClasses& registry = EasyObjectClasses();
  EXPECT_EQ(registry.Add(NewClass("Kunde")), 1000);
  EXPECT_EQ(registry.Add(NewClass("Größe")), 1001);
  EXPECT_EQ(registry.Add(NewClass(":Global")), 1002);
  EXPECT_EQ(registry.Count(), 3);

  EXPECT_EQ(registry.IndexOf("KUNDE"), 1000);
  EXPECT_EQ(registry.IndexOf(Utf8ToAnsi("GRÖßE")), 1001);
  EXPECT_EQ(registry.IndexOf(":global"), 1002);
  EXPECT_EQ(registry.IndexOf("Kund"), 0);
  EXPECT_EQ(registry.GetClass(1001)->Name(), Utf8ToAnsi("Größe"));
  EXPECT_EQ(EasyTypeName(1001), u"Größe");
  // 32 is a valid class id but has no slot, since Object is not a registered class; 1003 is the
  // first id past the three slots.
  for (uint16_t id : {0, 32, 999, 1003, 65535}) EXPECT_EQ(registry.GetClass(id), nullptr) << id;

  registry.Remove(1000);
  // No slot has this id yet, so the call must change nothing.
  registry.Remove(1003);
  // Removing a class keeps its slot, otherwise the ids of the classes behind it would shift.
  EXPECT_EQ(registry.Count(), 3);
  EXPECT_EQ(registry.GetClass(1000), nullptr);
  EXPECT_EQ(registry.IndexOf("Kunde"), 0);
  EXPECT_EQ(EasyTypeName(1000), u"<Unknown type>");

  // The freed slot is given to the next class.
  EXPECT_EQ(registry.Add(NewClass("Artikel")), 1000);
  // Slot 0 is taken again by now, so this class needs a new slot at the end.
  EXPECT_EQ(registry.Add(NewClass("Lager")), 1003);
  EXPECT_EQ(registry.Count(), 4);
  std::unique_ptr<TEasyObjectClass> none;
  EXPECT_EQ(registry.Add(std::move(none)), 0);
}

// The class id the collating comparison gives walking every slot, as the
// registry once searched.
uint16_t IndexByWalking(const TEasyObjectClasses& Registry, std::string_view Name) {
  for (int32_t slot = 0; slot < Registry.Count(); ++slot) {
    const uint16_t id = uint16_t(slot + 1000);
    // Empty slots give nullptr and are passed over; the lowest matching slot wins, which IndexOf
    // must reproduce.
    if (const TEasyObjectClass* cls = Registry.GetClass(id); cls && CollateCompareStr(cls->Name(), Name) == 0)
      return id;
  }
  return 0;
}

// IndexOf compares only names that share a NameKey, so two names that compare equal but had
// different keys would be missed. Many short names from a small set of awkward letters make such
// pairs likely, and every answer is held against the walk over all slots.
TEST_F(EasyClassesTest, NamesAreFoundAsWalkingEverySlotFindsThem) {
  TEasyObjectClasses& registry = EasyObjectClasses();
  // Letters that the comparison folds, expands or reads as others.
  const std::vector<std::string> letters = {"a", "A", "s", "S", "ß", "š", "Š", "ä", "Ä", "á", "o", "ö", "Ö",
                                            "u", "ü", "e", "é", "y", "ÿ", "^", " ", "_", "x", "1", ":", "\x7f"};
  std::vector<std::string> alphabet;
  for (const std::string& letter : letters) alphabet.push_back(Utf8ToAnsi(letter));
  // A fixed seed gives the same names in every run, so a failure can be repeated.
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t Range) {
    seed = seed * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    return (seed >> 16) % Range;
  };
  const auto randomName = [&] {
    std::string name;
    // One to five letters: short enough that random probes often equal a registered name.
    for (uint32_t n = 1 + next(5); n > 0; --n) name += alphabet[next(uint32_t(alphabet.size()))];
    return name;
  };
  // Names equal under the comparison in more than one slot: the first wins.
  const std::vector<std::string> fixed = {"Kunde", "KUNDE", "Größe", "GROESSE", "Grösse", "ßä", "sša", "Straße",
                                          "STRASSE", "a^b", "a b", "sßss", "ßß", "Ärger", "ärger", "Àrger"};
  // These 16 names take the ids 1000 to 1015, and the 300 random ones after them 1016 to 1315.
  for (const std::string& name : fixed) registry.Add(NewClass(name.c_str()));
  const auto addRandom = [&](int32_t Count) {
    for (int32_t i = 0; i < Count; ++i)
      registry.Add(std::make_unique<TTestObjectClass>(randomName(), TMemberAttributesList(), ""));
  };
  addRandom(300);
  // Slots emptied and filled again, and classes added after the first
  // searches.
  for (uint16_t id = 1003; id < 1300; id += 7) registry.Remove(id);
  std::vector<std::string> probes;
  for (const std::string& name : fixed) probes.push_back(Utf8ToAnsi(name));
  for (const char* name : {"kunde", "GRÖSSE", "grösse", "strasse", "A^B", "A B", "ÄRGER", "sssss", "ssss", "", "x"})
    probes.push_back(Utf8ToAnsi(name));
  for (int32_t i = 0; i < 3000; ++i) probes.push_back(randomName());
  // The second round repeats the probes after the first has refilled 40 of the 43 emptied slots
  // and removed 1000 and 1005. With "Kunde" gone from 1000, the search must now move on to "KUNDE"
  // in 1001.
  for (int32_t round = 0; round < 2; ++round) {
    int32_t found = 0;
    for (const std::string& probe : probes) {
      const uint16_t expected = IndexByWalking(registry, probe);
      ASSERT_EQ(registry.IndexOf(probe), expected) << AnsiToUtf8(probe) << " round " << round;
      found += expected != 0;
    }
    // Guards against an empty proof: if nearly all probes found nothing, both searches would agree
    // on 0 and show little.
    EXPECT_GT(found, 300) << "round " << round;
    addRandom(40);
    registry.Remove(1000);
    registry.Remove(1005);
  }
  registry.Clear();
  EXPECT_EQ(registry.IndexOf("Kunde"), 0);
  // Clear drops the slots themselves, not only their classes, so numbering starts at 1000 again.
  EXPECT_EQ(registry.Add(NewClass("Kunde")), 1000);
  EXPECT_EQ(registry.IndexOf("KUNDE"), 1000);
}

// Fills every id from 1000 to 65535, that is 64536 classes. They can all be named "C" because Add,
// unlike RegisterEasyClass, does not look for a taken name.
TEST_F(EasyClassesTest, ClassIdsEndAt65535) {
  TEasyObjectClasses& registry = EasyObjectClasses();
  uint16_t last = 0;
  for (int32_t i = 0; i < 65535 - 1000 + 1; ++i) last = registry.Add(NewClass("C"));
  EXPECT_EQ(last, 65535);
  auto extra = NewClass("Extra");
  EXPECT_EQ(registry.Add(std::move(extra)), 0);
  // std::move only offers the pointer: Add takes an rvalue reference and moves from it on success
  // alone, so a refused class is still here and can be added again below.
  ASSERT_NE(extra, nullptr);
  registry.Remove(1500);
  EXPECT_EQ(registry.Add(std::move(extra)), 1500);
}

TEST_F(EasyClassesTest, RegisterRefusesATakenName) {
  EXPECT_EQ(RegisterEasyClass(NewClass("Kunde")), 1000);
  // Differs from the first name only in case, which counts as the same name.
  auto second = NewClass("KUNDE");
  EXPECT_EQ(RegisterEasyClass(std::move(second)), 0);
  ASSERT_NE(second, nullptr);  // still the caller's
  EXPECT_EQ(second->Name(), "KUNDE");
  EXPECT_EQ(EasyObjectClasses().Count(), 1);

  UnregisterEasyClass("kunde");
  // An unknown name is no error.
  UnregisterEasyClass("missing");
  EXPECT_EQ(EasyObjectClasses().IndexOf("Kunde"), 0);
  // The class refused above is now accepted and gets the slot that "Kunde" left.
  EXPECT_EQ(RegisterEasyClass(std::move(second)), 1000);
}

// Parents are named in another case than they were registered, so the chain must be followed by
// the same comparison as IndexOf. For Child, numbers 1 to 3 are its own, 4 and 5 come from Parent,
// 6 from Base, and 7 is past the end.
TEST_F(EasyClassesTest, InheritedMembersFollowTheOwnOnes) {
  TEasyObjectClasses& registry = EasyObjectClasses();
  registry.Add(NewClass("Base", {"B1"}));
  registry.Add(NewClass("Parent", {"P1", "P2"}, "base"));
  uint16_t child = registry.Add(NewClass("Child", {"C1", "C2", "C3"}, "PARENT"));

  const char* expected[] = {"-", "C1", "C2", "C3", "P1", "P2", "B1", "-"};
  for (int32_t n = 0; n < 8; ++n) EXPECT_EQ(MemberName(child, n), expected[n]) << n;
  EXPECT_EQ(MemberName(child, -1), "-");
  EXPECT_EQ(MemberName(1010, 1), "-");

  TMemberAttributes own;
  ASSERT_TRUE(registry.GetClass(child)->GetMember(3, own));
  EXPECT_EQ(own.Name, "C3");
  // The class itself answers for own members only: 4 fails here, while the registry gives P1 for
  // the same number.
  EXPECT_FALSE(registry.GetClass(child)->GetMember(4, own));
  EXPECT_FALSE(registry.GetClass(child)->GetMember(0, own));
}

TEST_F(EasyClassesTest, BrokenParentChainsEndTheLookUp) {
  TEasyObjectClasses& registry = EasyObjectClasses();
  uint16_t orphan = registry.Add(NewClass("Orphan", {"O1"}, "Missing"));
  // B is not registered yet at this point; the parent is kept as a name and found when a member is
  // looked up.
  uint16_t a = registry.Add(NewClass("A", {"A1"}, "B"));
  registry.Add(NewClass("B", {"B1"}, "A"));
  uint16_t self = registry.Add(NewClass("Self", {"S1"}, "self"));

  EXPECT_EQ(MemberName(orphan, 1), "O1");
  EXPECT_EQ(MemberName(orphan, 2), "-");
  EXPECT_EQ(MemberName(a, 2), "B1");
  // A and B name each other as parent. Number 2 is B1, but 3 would lead back to A and must end the
  // search instead of giving A1 again.
  EXPECT_EQ(MemberName(a, 3), "-");
  // A large number must end as well, not go round the circle until it is used up.
  EXPECT_EQ(MemberName(a, 1000), "-");
  EXPECT_EQ(MemberName(self, 2), "-");
}

TEST_F(EasyClassesTest, MemberNamesMustBeIdentifiers) {
  EXPECT_NO_THROW(NewClass("Ok", {"Länge", "Value_2"}));
  try {
    // The constructor itself raises, so no class with a bad member name can reach the registry.
    // "Good" passes, and the error names the first member that fails.
    NewClass("Bad", {"Good", "2nd"});
    FAIL() << "no error";
  } catch (const EKdbEngine& e) {
    EXPECT_EQ(e.ErrorCode, 45);
    EXPECT_EQ(e.Description, u"2nd");
  }
  EXPECT_THROW(NewClass("Bad", {""}), EKdbEngine);
}

// A class that answers for its members itself, with nothing in its table.
class TAnsweringClass : public TTestObjectClass {
public:
  // The base gets an empty list, so Members() shows nothing and only the virtual MemberCount and
  // GetMember know the answers.
  TAnsweringClass(const char* Name, TMemberAttributesList Members)
      : TTestObjectClass(Name, TMemberAttributesList(), ""), FAnswers(std::move(Members)) {}
  int32_t MemberCount() const override { return int32_t(FAnswers.size()); }
  bool GetMember(int32_t N, TMemberAttributes& Attributes) const override {
    if (N < 1 || N > MemberCount()) return false;
    Attributes = FAnswers[size_t(N - 1)];
    return true;
  }

private:
  TMemberAttributesList FAnswers;
};

TEST_F(EasyClassesTest, MembersTakeAtMost18Arguments) {
  // Signatures of the result, the object and Arguments more.
  const auto members = [](int32_t Arguments) {
    TMemberAttributesList list = MembersNamed({"Short", "Long"});
    // The signature also holds the result and the object, so 17 arguments make 19 entries and are
    // accepted, while 18 make 20 and are refused. "Short" stays as it is, so the error must name
    // the second member.
    list[1].Signature.resize(size_t(Arguments) + 2);
    return list;
  };
  struct Case {
    bool Answering;
    int32_t Arguments;
    bool Taken;
  } cases[] = {{false, 17, true}, {false, 18, false}, {true, 17, true}, {true, 18, false}};
  for (const Case& c : cases) {
    // The fixture resets once per test, not per case; without this the name would be taken and the
    // id would not be 1000.
    ResetEasyObjectClasses();
    std::unique_ptr<TEasyObjectClass> cls;
    if (c.Answering)
      cls = std::make_unique<TAnsweringClass>("Klasse", members(c.Arguments));
    else
      cls = std::make_unique<TTestObjectClass>("Klasse", members(c.Arguments), "");
    const std::string label = std::to_string(c.Answering) + " " + std::to_string(c.Arguments);
    if (c.Taken) {
      EXPECT_EQ(RegisterEasyClass(std::move(cls)), 1000) << label;
      continue;
    }
    try {
      RegisterEasyClass(std::move(cls));
      ADD_FAILURE() << "taken: " << label;
    } catch (const EKdbEngine& e) {
      EXPECT_EQ(e.ErrorCode, KdbErrorExpressionTooLong) << label;
      EXPECT_EQ(e.Description, u"Klasse.Long") << label;
    }
    // A refused class must not stay behind in the registry.
    EXPECT_EQ(EasyObjectClasses().IndexOf("Klasse"), 0) << label;
  }
}

TEST_F(EasyClassesTest, ClassAndParentNamesAreShortStrings) {
  // One name lies far above the limit of 255 and the other just one character above it; both are
  // cut without an error.
  auto cls = std::make_unique<TTestObjectClass>(std::string(300, 'n'), TMemberAttributesList(), std::string(256, 'p'));
  EXPECT_EQ(cls->Name().size(), 255u);
  EXPECT_EQ(cls->ParentName().size(), 255u);
  std::unique_ptr<TEasyObject> obj = cls->CreateObject(3, 1004);
  EXPECT_EQ(obj->Session, 3);
  EXPECT_EQ(obj->ClassId, 1004);
  EXPECT_EQ(obj->Handle, 0);
}

}  // namespace
