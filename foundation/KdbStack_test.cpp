#include "foundation/KdbStack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/Precondition.h"

TEST(KdbStackTest, BlocksComeOffInReverseOrderAndMarksLeadBack) {
  TKdbStack stack;
  EXPECT_EQ(stack.Mark(), nullptr);
  EXPECT_EQ(stack.TopSize(), 0);

  EXPECT_EQ(stack.Push("abc", 3), nullptr);
  TKdbStackNode* afterFirst = stack.Mark();
  EXPECT_EQ(stack.Push("de", 2), afterFirst);  // the previous top is the mark
  stack.Push("", 0);
  EXPECT_EQ(stack.TopSize(), 0);
  stack.Drop();
  EXPECT_EQ(stack.TopSize(), 2);

  char buffer[4] = {};
  stack.Pop(buffer, 2);
  EXPECT_EQ(std::string(buffer, 2), "de");
  stack.Pop(buffer, 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_TRUE(stack.IsEmpty());

  // PopTo comes back to a mark, or empties the stack for nullptr.
  stack.Push("1", 1);
  TKdbStackNode* mark = stack.Push("2", 1);
  stack.Push("3", 1);
  stack.Push("4", 1);
  stack.PopTo(mark);
  EXPECT_EQ(stack.Mark(), mark);
  stack.Pop(buffer, 1);
  EXPECT_EQ(buffer[0], '1');
  stack.Push("5", 1);
  stack.PopTo(nullptr);
  EXPECT_TRUE(stack.IsEmpty());
  stack.Push("left for the destructor", 23);
}

TEST(KdbStackTest, StringBlockIsLengthWordThenCharacters) {
  TKdbStack stack;
  stack.PushString("ab\xFC");
  ASSERT_EQ(stack.TopSize(), 7);
  uint8_t raw[7];
  stack.Pop(raw, 7);
  const uint8_t expected[7] = {0x03, 0x00, 0x00, 0x00, 'a', 'b', 0xFC};
  EXPECT_EQ(std::memcmp(raw, expected, 7), 0);

  // PopString takes size - 4 characters after the length word.
  stack.Push(expected, 7);
  stack.PushString("");
  std::string s = "old";
  stack.PopString(s);
  EXPECT_EQ(s, "");
  stack.PopString(s);
  EXPECT_EQ(s, "ab\xFC");
}

TEST(KdbStackTest, PopWithAnotherCountCopiesTheSmallerAndFails) {
  struct Case {
    int32_t Count;
    std::string Copied;  // what lands in the buffer of 6 dots
  };
  for (const Case& c : {Case{2, "ab...."}, Case{6, "abcd.."}, Case{0, "......"}, Case{-1, "......"}}) {
    TKdbStack stack;
    stack.Push("x", 1);
    stack.Push("abcd", 4);
    char buffer[6];
    std::memset(buffer, '.', 6);
    EXPECT_THROW(stack.Pop(buffer, c.Count), EcvPreconditionFailed) << c.Count;
    EXPECT_EQ(std::string(buffer, 6), c.Copied) << c.Count;
    // The block is gone either way: the stack stays in step.
    EXPECT_EQ(stack.TopSize(), 1) << c.Count;
  }
}

TEST(KdbStackTest, MisuseIsRefused) {
  TKdbStack stack;
  char buffer[8];
  std::string s;
  EXPECT_THROW(stack.Pop(buffer, 1), EcvPreconditionFailed);
  EXPECT_THROW(stack.PopString(s), EcvPreconditionFailed);
  EXPECT_THROW(stack.Drop(), EcvPreconditionFailed);
  EXPECT_THROW(stack.Push("a", -1), EcvPreconditionFailed);
  stack.Push("abc", 3);  // too short to be a string block
  EXPECT_THROW(stack.PopString(s), EcvPreconditionFailed);
  EXPECT_TRUE(stack.IsEmpty());
}
