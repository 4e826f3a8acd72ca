/*
 * A table of searches over short UTF-16 texts, each run through SourceFindText with its own
 * options, start and expected position. The rows cover case folding, word edges, both directions,
 * and patterns or starts the text cannot hold.
 */
#include "platform/ui/editor/SourceSearch.h"

#include <gtest/gtest.h>

namespace {

constexpr size_t npos = std::u16string_view::npos;

// Positions count from 0: from 1 the capital G at 0 is passed over and the match is at 9. Going
// backward, 100 is clamped to the length 8, and the last place where "ab" fits is 6.
TEST(SourceFindText, WordsAndCaseFollowWindows1252) {
  struct Case {
    const char16_t* Text;
    const char16_t* Pattern;
    bool WholeWord, MatchCase, Down;
    size_t From, Expected;
  } Cases[] = {
      {u"Größe := größe", u"GRÖSSE", false, false, true, 0, npos},  // ß has no upper case of its own
      {u"Größe := größe", u"GRÖßE", false, false, true, 1, 9},
      {u"Größe := größe", u"GRÖßE", false, true, true, 0, npos},
      {u"ÿ Ÿ", u"Ÿ", false, false, true, 0, 0},                        // 0xFF and 0x9F pair up
      {u"Größe", u"Gr", true, false, true, 0, npos},                    // "ö" is a letter
      {u"x_a a", u"a", true, false, true, 0, 4},                        // "_" belongs to a word
      {u"a1 a", u"a", true, false, true, 0, 3},
      {u"(a)", u"a", true, false, true, 0, 1},
      {u"€a", u"a", true, false, true, 0, 1},                           // "€" is no letter
      {u"ab ab ab", u"ab", false, false, false, 6, 3},                  // backward: starts before From
      {u"ab ab ab", u"ab", false, false, false, 0, npos},
      {u"ab ab ab", u"ab", false, false, false, 100, 6},
      {u"abc", u"", false, false, true, 0, npos},
      {u"abc", u"abcd", false, false, true, 0, npos},
      {u"abc", u"c", false, false, true, 100, npos},
  };
  for (const Case& C : Cases) {
    TSourceFindOptions O;
    O.WholeWord = C.WholeWord;
    O.MatchCase = C.MatchCase;
    O.Down = C.Down;
    // The message gives the pattern's length because an ordinary output stream does not print
    // UTF-16 text.
    EXPECT_EQ(SourceFindText(C.Text, C.Pattern, O, C.From), C.Expected)
        << "pattern " << std::u16string_view(C.Pattern).size() << " chars from " << C.From;
  }
}

}  // namespace
