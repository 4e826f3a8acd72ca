/*
 * Builds the argument stack for a member call, with the result cell first, an integer 0 next and,
 * for a write, the value last. Call hands it to the control and reads the answer back out of entry
 * 0.
 */
#include "app/forms/tests/support/MemberCalls.h"

#include "language/values/UserStack.h"

namespace {

TMemberResult Call(IHldMaskControl& Control, uint16_t Op, uint16_t Member, TUserStackBuilder& Builder) {
  TMemberResult result;
  Control.EasyMemberCall(Op, Member, result.Status, Builder.Entries(), 1);
  // The kind of entry 0 after the call decides which result field is filled; the other keeps its
  // default.
  TUserStack& stack = Builder.Entries();
  if (stack.Kind(0) == UskText)
    result.Text = stack.Text(0);
  else
    result.Number = stack.Int64(0);
  return result;
}

}  // namespace

TMemberResult ReadMember(IHldMaskControl& Control, uint16_t Member, bool TextResult) {
  TUserStackBuilder builder;
  if (TextResult)
    builder.PushString(u"");
  else
    builder.PushInt64(0);
  builder.PushInteger(0);
  return Call(Control, EasyOpRead, Member, builder);
}

TMemberResult WriteMember(IHldMaskControl& Control, uint16_t Member, int64_t Value) {
  TUserStackBuilder builder;
  builder.PushInt64(0);
  builder.PushInteger(0);
  builder.PushInt64(Value);
  return Call(Control, EasyOpWrite, Member, builder);
}

// The result cell is a text here, matching the argument, where the number overload pushes an
// integer cell.
TMemberResult WriteMember(IHldMaskControl& Control, uint16_t Member, const std::u16string& Value) {
  TUserStackBuilder builder;
  builder.PushString(u"");
  builder.PushInteger(0);
  builder.PushString(Value);
  return Call(Control, EasyOpWrite, Member, builder);
}
