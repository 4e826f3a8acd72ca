/*
 * Registers the exception class, creates its object through the class registry and reads the three
 * members back through a user stack, first on a fresh object and then after SetError.
 */
#include "language/values/ExceptionObjectClass.h"

#include <gtest/gtest.h>

#include "language/values/UserStack.h"

namespace {

struct TMembers {
  int64_t Number;
  std::u16string Description;
  std::u16string Message;
};

TMembers Read(TErrorEasyObject& Object) {
  TMembers members;
  TUserStackBuilder builder;
  builder.Reset();
  // Each push creates the entry 0 that CallMember overwrites with its result.
  builder.PushInt64(0);
  Object.CallMember(1, builder.Entries(), true, true);
  members.Number = builder.PopInt64();
  builder.PushString(u"");
  Object.CallMember(2, builder.Entries(), true, true);
  members.Description = builder.PopString();
  // The old text would still be there if the member left the entry alone instead of writing an
  // empty message.
  builder.PushString(u"old");
  Object.CallMember(3, builder.Entries(), true, true);
  members.Message = builder.PopString();
  return members;
}

TEST(ExceptionObjectTest, MembersGiveNumberDetailAndMessage) {
  // The registry is shared by the whole process, so it is emptied before and after the test.
  ResetEasyObjectClasses();
  const uint16_t id = RegisterExceptionClass();
  ASSERT_NE(id, 0);
  EXPECT_EQ(RegisterExceptionClass(), id) << "registered once";
  TMemberAttributes member;
  ASSERT_TRUE(EasyObjectClasses().GetMember(id, 3, member));
  EXPECT_EQ(member.Name, "Message");
  EXPECT_EQ(member.Alias, "Meldung");
  std::unique_ptr<TEasyObject> object = EasyObjectClasses().GetClass(id)->CreateObject(1, id);
  auto& error = dynamic_cast<TErrorEasyObject&>(*object);
  TMembers fresh = Read(error);
  EXPECT_EQ(fresh.Number, 0);
  EXPECT_EQ(fresh.Description, u"");
  EXPECT_EQ(fresh.Message, u"");
  error.SetError(50, u"abc");
  TMembers set = Read(error);
  EXPECT_EQ(set.Number, 50);
  EXPECT_EQ(set.Description, u"abc");
  EXPECT_EQ(set.Message, u"Unbekannter Bezeichner \"abc\"");
  // 189 is one past the last message number, so Message is empty although a detail text is set.
  error.SetError(189, u"x");
  EXPECT_EQ(Read(error).Message, u"");
  ResetEasyObjectClasses();
}

}  // namespace
