/*
 * Tests TStringList in three ways: comma text is split into the expected items, items are written
 * in the expected form and read back unchanged, and an index outside the list raises EListError.
 * The first two tests walk tables of cases and parse through one shared helper, which uses a new
 * list each time so no case sees another's items.
 */
#include "platform/classlib/Classes.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Items(std::string_view CommaText) {
  TStringList list;
  list.SetCommaText(CommaText);
  // The result is a copy, because Strings() refers into a list that ends with this function.
  return list.Strings();
}

TEST(StringListTest, ReadsCommaText) {
  struct Case {
    std::string_view Text;
    std::vector<std::string> Items;
  } cases[] = {
      {"", {}},
      {"  ", {}},
      {"A,B", {"A", "B"}},
      {" A , B ", {"A", "B"}},
      {"A B\tC", {"A", "B", "C"}},
      {"A,,B", {"A", "", "B"}},
      {",A", {"", "A"}},
      {"A,", {"A", ""}},
      {"A, ", {"A"}},
      {"\"Order Date\",\"x,y\"", {"Order Date", "x,y"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"\"", {""}},
      {"\"a b\"c,d", {"a b", "c", "d"}},
      {"\"open end", {"open end"}},
      {std::string_view("A,B\0C", 5), {"A", "B"}},
  };
  // The zero-byte case gives its length, 5, explicitly; a view made from the bare literal would
  // already stop before the zero.
  for (const Case& c : cases) EXPECT_EQ(Items(c.Text), c.Items) << c.Text;
}

TEST(StringListTest, WritesCommaTextThatReadsBack) {
  struct Case {
    std::vector<std::string> Items;
    std::string Text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"A", "B"}, "A,B"},
      {{"", "A", ""}, ",A,"},
      {{"Order Date", "x,y", "say \"hi\"", "tab\there"}, "\"Order Date\",\"x,y\",\"say \"\"hi\"\"\",\"tab\there\""},
  };
  for (const Case& c : cases) {
    TStringList list;
    for (const std::string& s : c.Items) list.Add(s);
    EXPECT_EQ(list.GetCommaText(), c.Text);
    EXPECT_EQ(Items(c.Text), c.Items) << c.Text;
  }
}

TEST(StringListTest, IndexesAreChecked) {
  TStringList list;
  EXPECT_EQ(list.Add("a"), 0);
  EXPECT_EQ(list.Get(0), "a");
  EXPECT_THROW(list.Get(1), EListError);
  EXPECT_THROW(list.Get(-1), EListError);
}

}  // namespace
