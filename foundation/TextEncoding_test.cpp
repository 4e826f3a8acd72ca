/*
 * Checks quoting and entity names with tables of inputs and expected texts, then encodes whole
 * texts with and without characters to keep.
 */
#include "foundation/TextEncoding.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

TEST(TextEncodingTest, QuoteLiteralW) {
  struct TCase {
    std::u16string S, Expected;
  };
  const TCase cases[] = {
      {u"", u"''"},
      {u"abc", u"'abc'"},
      {u"it's", u"\"it's\""},
      {u"say \"hi\" it's", u"'say \"hi\" it'+\"'s\""},
      {u"'\"'", u"\"'\"+'\"'+\"'\""},
      {u"''", u"\"''\""},
  };
  for (const TCase& c : cases) EXPECT_EQ(QuoteLiteralW(c.S), c.Expected) << WideToUtf8(c.S);
}

TEST(TextEncodingTest, HtmlEntityName) {
  struct TCase {
    int Code;
    const char* Expected;
  };
  const TCase cases[] = {{'<', "&lt;"},     {'>', "&gt;"},        {'&', "&amp;"},    {'"', "&quot;"},
                         {233, "&eacute;"}, {195, "&#195;"},      {'a', "a"},        {162, "&cent;"},
                         {169, "&copy;"},   {198, "&AElig;"},     {223, "&szlig;"},  {252, "&uuml;"},
                         {199, "&#199;"},   {128, "&#128;"},      {255, "&#255;"},   {203, "&#203;"}};
  // The cast makes codes from 128 up negative where char is signed, which the lookup has to undo.
  for (const TCase& c : cases) EXPECT_EQ(HtmlEntityName(static_cast<char>(c.Code)), c.Expected) << c.Code;
  EXPECT_EQ(HtmlEntityW(u'\u20AC'), u"\u20AC");
  EXPECT_EQ(HtmlEntityW(u'\u00E9'), u"&eacute;");
}

TEST(TextEncodingTest, HtmlEncode) {
  std::u16string w = u"<b>K\u00E4se & \u20AC</b>";
  // Keeping the tag characters leaves the markup whole, while "&" is not in the list and is
  // encoded.
  EXPECT_EQ(HtmlEncodeW(w, u"<>/"), 0);
  EXPECT_EQ(w, u"<b>K&auml;se &amp; \u20AC</b>");
  // Brings the ü to one byte; its two UTF-8 bytes would give two entities.
  std::string s = Utf8ToAnsi("a<ü>");
  EXPECT_EQ(HtmlEncode(s, ""), 0);
  EXPECT_EQ(s, "a&lt;&uuml;&gt;");
}
