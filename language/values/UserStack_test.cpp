/*
 * Checks the byte layout of the entries, the ownership of their heap memory and the argument limit
 * for registered classes. The first two tests push through the builder and look at the raw block
 * underneath. The last one goes through the class registry and resets it before and after.
 */
#include "language/values/UserStack.h"

#include "foundation/KdbError.h"
#include "language/values/EasyClasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> EntryBytes(TUserStackBuilder& Builder, int32_t I) {
  const uint8_t* entry = Builder.Entries().Entry(I);
  return std::vector<uint8_t>(entry, entry + UserStackEntrySize);
}

TEST(UserStackTest, EntriesAreTheDocumentedBytes) {
  TUserStackBuilder builder;
  builder.Reset();
  builder.PushInteger(5);
  builder.PushFloatVar(7, 1.0);
  builder.PushInteger(-2);
  EXPECT_EQ(EntryBytes(builder, 0),
            (std::vector<uint8_t>{0, 0, 0, 0, 0x10, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
  // The double 1.0 is 0x3FF0000000000000, so in little-endian order its last two bytes are F0 and
  // 3F.
  EXPECT_EQ(EntryBytes(builder, 1),
            (std::vector<uint8_t>{7, 0, 0, 0, 3, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(EntryBytes(builder, 2),
            (std::vector<uint8_t>{0, 0, 0, 0, 0x10, 0, 1, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(builder.PopInt64(), -2);
  EXPECT_EQ(builder.TopRef(), 7u);
  EXPECT_EQ(builder.PopFloat(), 1.0);
}

TEST(UserStackTest, TextsAndCountedArraysBelongToTheBlock) {
  TUserStackBuilder builder;
  builder.Reset();
  builder.PushStringVar(3, u"ab");
  TUserStack& stack = builder.Entries();
  auto* buffer = static_cast<char16_t*>(stack.Pointer(0));
  // Room for 1,023 characters and a zero.
  for (int i = 0; i < 1023; ++i) buffer[i] = u'x';
  buffer[1023] = 0;
  EXPECT_EQ(stack.Text(0).size(), 1023u);
  const int64_t elements[] = {1, 2, 3, 4, 5};
  builder.PushInt64ArrayVar(4, elements, 5);
  void* array = stack.Pointer(1);
  EXPECT_EQ(GetCountedArrayLength(array), 5);
  ASSERT_EQ(SetCountedArray(array, UskInt64, 3), 0);
  // Resizing freed the old block and changed only the local pointer. Without writing it back, the
  // entry would still point to freed memory.
  stack.SetPointer(1, array);
  uint32_t ref = 0;
  // The array was pushed last, so it comes off before the text.
  EXPECT_EQ(builder.PopInt64ArrayVar(ref), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(ref, 4u);
  EXPECT_EQ(builder.PopString(), std::u16string(1023, u'x'));
  builder.PushString(u"z");
  // An empty array may be pushed from a null pointer.
  builder.PushFloatArray(nullptr, 0);
  builder.Clear();
  EXPECT_EQ(builder.Count(), 0);
}

class TPlainClass : public TEasyObjectClass {
public:
  TPlainClass(const char* Name, const TMemberAttributesList& Members) : TEasyObjectClass(Name, Members, "") {}
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override {
    return std::make_unique<TEasyObject>(Session, ClassId);
  }
};

TEST(UserStackTest, MembersBeyondTheBlockAreRefusedWhenRegistered) {
  ResetEasyObjectClasses();
  auto members = [](int32_t Parameters) {
    TMemberAttributes member;
    member.Name = "M";
    // The extra element is the result slot at index 0.
    member.Signature.resize(size_t(Parameters) + 1);
    return TMemberAttributesList{member};
  };
  // 19 parameters plus the result and the object would need 21 entries, while 18 fill the block's
  // 20 exactly.
  EXPECT_THROW(RegisterEasyClass(std::make_unique<TPlainClass>("Wide", members(19))), EKdbEngine);
  // A refused class must not remain in the registry.
  EXPECT_EQ(EasyObjectClasses().IndexOf("Wide"), 0);
  EXPECT_NE(RegisterEasyClass(std::make_unique<TPlainClass>("Fits", members(18))), 0);
  ResetEasyObjectClasses();
}

}  // namespace
