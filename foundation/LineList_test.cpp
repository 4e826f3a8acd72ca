/*
 * Tests splitting, joining, freeing and storing of line lists. Most checks flatten a list into
 * pairs of text and break kind, where 0 is a hard break, 1 a soft break and 2 a cut.
 */
#include "foundation/LineList.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/RamText.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

std::vector<std::pair<std::string, int>> Lines(const TLineList& List) {
  std::vector<std::pair<std::string, int>> lines;
  for (const TLineListNode* n = List.get(); n != nullptr; n = n->Next.get()) lines.emplace_back(n->Line, n->Kind);
  return lines;
}

TEST(LineListTest, StrToLineListBreaksHardSoftAndCut) {
  struct Case {
    std::string Text;
    std::vector<std::pair<std::string, int>> Lines;
  };
  // Exactly the longest line, so the character after it decides the kind: a blank gives 1, another
  // letter 2, a line break 0.
  std::string a255(255, 'a');
  const Case cases[] = {
      {"", {}},
      {"one\r\ntwo\rthree\nfour", {{"one", 0}, {"two", 0}, {"three", 0}, {"four", 2}}},
      {"end\r\n", {{"end", 0}}},
      {"\n\n", {{"", 0}, {"", 0}}},
      {a255 + " rest", {{a255, 1}, {"rest", 2}}},
      {a255 + "bc", {{a255, 2}, {"bc", 2}}},
      {a255 + "\r\nx", {{a255, 0}, {"x", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text.substr(0, 20));
    EXPECT_EQ(Lines(StrToLineList(c.Text)), c.Lines);
  }
}

TEST(LineListTest, JoiningCountsSeparatorsAndStopsWhenTheyDoNotFit) {
  TLineList list = StrToLineList(std::string(255, 'a') + " b\r\ncd");
  EXPECT_EQ(LineListCount(list), 3);
  EXPECT_EQ(LineListGetLine(list, 2), "b");
  EXPECT_EQ(LineListGetLine(list, 4), "");
  // The 255 letters, a blank for the soft break, "b", CR LF for the hard break, and "cd": 261.
  EXPECT_EQ(LineListTextLength(list), 255 + 1 + 1 + 2 + 2);
  std::string s;
  LineListToStr(list, s);
  EXPECT_EQ(s, std::string(255, 'a') + " b\r\ncd");

  TLineList small = StrToLineList("ab\r\ncd");
  char dest[8];
  // With no 0 in the buffer beforehand, only the terminator written by the join can end the text.
  std::memset(dest, '#', sizeof dest);
  LineListToPChar(small, dest, 3);  // "ab" fits, CR LF does not
  EXPECT_STREQ(dest, "ab");
  LineListToPChar(small, dest, 5);  // "ab\r\n", then "c" cut to the room
  EXPECT_STREQ(dest, "ab\r\nc");
  LineListFree(small);
  EXPECT_EQ(small, nullptr);
}

TEST(LineListTest, ALongListIsFreedWithoutRecursion) {
  TLineList list;
  TLineListBuilder lines(list);
  // Enough nodes that one nested destructor call for each could exhaust the stack.
  for (int i = 0; i < 300000; ++i) lines.Add("x", LineHardBreak);
  EXPECT_EQ(LineListCount(list), 300000);
  LineListFree(list);
}

TEST(LineListTest, LoadAndSaveGoThroughFilesOrTheRamText) {
  TTempDir dir;
  TLineList list;
  EXPECT_EQ(LoadLineList(dir / "missing.txt", list, 0, 80), 37);
  EXPECT_EQ(list, nullptr);

  EXPECT_EQ(SaveLineText(dir / "t.txt", "first line\r\nsecond"), 0);
  EXPECT_EQ(LoadLineList(dir / "t.txt", list, 0, 6), 0);
  // At 6 characters "first line" wraps at its blank, giving a soft break, while "second" fits
  // exactly and ends the file without a line break.
  EXPECT_EQ(Lines(list), (std::vector<std::pair<std::string, int>>{{"first", 1}, {"line", 0}, {"second", 2}}));

  // The name is matched in any case, so no file of that name is involved.
  EXPECT_EQ(SaveLineText("RamText", "a\r\nb"), 0);
  // Only the first Length characters of the buffer are compared.
  EXPECT_EQ(RamText().Text.substr(0, RamText().Length), u"a\r\nb");
  EXPECT_EQ(LoadLineList("ramtext", list, 0, 80), 0);
  EXPECT_EQ(Lines(list), (std::vector<std::pair<std::string, int>>{{"a", 0}, {"b", 2}}));
  RamTextRewrite();
}

}  // namespace
