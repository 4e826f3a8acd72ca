/*
 * Checks the RAM text by writing to it, rewinding it with RamTextReset and reading it back, and by
 * sending it through files, the clipboard, standard output and line lists. The text is shared by
 * the whole process, so the fixture empties it before and after each test; otherwise one test's
 * characters and status would reach the next.
 */
#include "foundation/RamText.h"

#include <gtest/gtest.h>

#include "foundation/tests/support/ByteFixtures.h"
#include "platform/os/Clipboard.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

class RamTextTest : public ::testing::Test {
protected:
  void SetUp() override { RamTextRewrite(); }
  void TearDown() override { RamTextRewrite(); }
};

// Cuts off the spare room before a comparison: after "ab" is written to an empty text, the buffer
// is 257 characters long.
std::u16string InUse() { return RamText().Text.substr(0, RamText().Length); }

TEST_F(RamTextTest, ReadLnStopsAtCrLfAndAtTheEnd) {
  RamTextWrite(u"a\r\nb");
  RamTextReset();
  std::u16string s;
  EXPECT_EQ(RamTextReadLn(s, 255), 0);
  EXPECT_EQ(s, u"a");
  EXPECT_FALSE(RamTextEof());
  // The last line has no CR LF, so it ends with 2 at the end of the text while the status is still
  // 0. Only the following call, which finds nothing, sets the status.
  EXPECT_EQ(RamTextReadLn(s, 255), 2);
  EXPECT_EQ(s, u"b");
  EXPECT_TRUE(RamTextEof());
  EXPECT_EQ(RamTextStatus(), 0);
  EXPECT_EQ(RamTextReadLn(s, 255), 2);
  EXPECT_EQ(RamTextStatus(), RamTextStatusEnd);
}

TEST_F(RamTextTest, ReadLnKeepsALoneCrWithTheNextCharacterAndCutsAtMaxLen) {
  RamTextWriteLn(u"x\ryz");
  RamTextWrite(u"abcdef");
  RamTextReset();
  std::u16string s;
  EXPECT_EQ(RamTextReadLn(s, 255), 0);
  EXPECT_EQ(s, u"x\ryz");
  EXPECT_EQ(RamTextReadLn(s, 4), 2);
  EXPECT_EQ(s, u"abcd");
  // Gives 2 again, this time because the text ends after two characters and not because of the
  // limit.
  EXPECT_EQ(RamTextReadLn(s, 4), 2);
  EXPECT_EQ(s, u"ef");
}

TEST_F(RamTextTest, ReadGivesWhatIsLeftThenStatusTwo) {
  RamTextWrite(u"hello");
  RamTextReset();
  std::u16string s;
  RamTextRead(s, 3);
  EXPECT_EQ(s, u"hel");
  RamTextRead(s, 9);
  EXPECT_EQ(s, u"lo");
  RamTextRead(s, 1);
  EXPECT_EQ(s, u"lo");
  EXPECT_EQ(RamTextStatus(), RamTextStatusEnd);
}

TEST_F(RamTextTest, ReplaceChangesTheLengthByTheDifference) {
  RamTextWrite(u"ab");
  EXPECT_EQ(RamTextReplace(u"ab", u"xyz", 0), 0);
  EXPECT_EQ(RamTextLength(), 3);
  EXPECT_EQ(InUse(), u"xyz");
  // Only the replacement is encoded; the x and z around it stay as they are.
  EXPECT_EQ(RamTextReplace(u"y", u"<ä>", 1), 0);
  EXPECT_EQ(InUse(), u"x&lt;&auml;&gt;z");
  EXPECT_EQ(RamTextReplace(u"q", u"r", 0), 1);
  EXPECT_EQ(RamTextReplace(u"", u"r", 0), 1);
}

TEST_F(RamTextTest, SaveToConInAnyCaseWritesToStandardOutput) {
  RamTextWrite(u"Grüße");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RamTextSaveToFile("con"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Grüße");
}

TEST_F(RamTextTest, FilesAreWindows1252) {
  TTempDir dir;
  WriteWholeFile(dir / "in.txt", Hex("47 72 FC DF 65 80"));  // "Grüße€"
  EXPECT_EQ(RamTextLoadFromFile(dir / "in.txt"), 0);
  EXPECT_EQ(InUse(), u"Grüße€");
  RamTextWrite(u"!");
  EXPECT_EQ(RamTextSaveToFile(dir / "out.txt"), 0);
  EXPECT_EQ(ReadWholeFile(dir / "out.txt"), Hex("47 72 FC DF 65 80 21"));
  // This 2 is the system's "file not found" and not RamTextStatusEnd. The text, with the "!" added
  // above, must survive the failed load.
  EXPECT_EQ(RamTextLoadFromFile(dir / "missing.txt"), 2);
  EXPECT_EQ(InUse(), u"Grüße€!");
}

TEST_F(RamTextTest, ClipboardRoundTrip) {
  SysClearClipboard();
  RamTextWrite(u"kept");
  RamTextFromClipboard();  // nothing there: unchanged
  EXPECT_EQ(InUse(), u"kept");
  RamTextToClipboard();
  RamTextRewrite();
  RamTextFromClipboard();
  EXPECT_EQ(InUse(), u"kept");
  EXPECT_EQ(RamText().Mode, 2);
  SysClearClipboard();
}

TEST_F(RamTextTest, ToLinesSplitsByBreakKind) {
  std::u16string longLine(300, u'x');
  // The literal is split after \x1A because the a and f of "after" are hex digits and would be
  // read as part of the escape.
  RamTextWrite(u"hard\r\nsoft\nend\r" + longLine + u"\x1A" u"after");
  TLineList list;
  EXPECT_EQ(RamTextToLines(list, 0), 0);
  // The lines are hard, soft, end and the 300 characters in two pieces; the character 26 ends the
  // text, so "after" gives none.
  ASSERT_EQ(LineListCount(list), 5);
  const TLineListNode* n = list.get();
  EXPECT_EQ(n->Line, "hard");
  EXPECT_EQ(n->Kind, LineHardBreak);
  n = n->Next.get();
  EXPECT_EQ(n->Line, "soft");
  EXPECT_EQ(n->Kind, LineSoftBreak);
  n = n->Next.get();
  EXPECT_EQ(n->Line, "end");
  EXPECT_EQ(n->Kind, LineHardBreak);
  n = n->Next.get();
  EXPECT_EQ(n->Line, std::string(255, 'x'));
  EXPECT_EQ(n->Kind, LineCut);
  n = n->Next.get();
  EXPECT_EQ(n->Line, std::string(45, 'x'));
  EXPECT_EQ(n->Kind, LineCut);
}

TEST_F(RamTextTest, FromLinesJoinsByBreakKind) {
  TLineList list;
  TLineListBuilder lines(list);
  lines.Add("one  ", LineHardBreak);
  lines.Add("two", LineSoftBreak);
  lines.Add("thr", LineCut);
  lines.Add("ee", LineCut);
  EXPECT_EQ(RamTextFromLines(list), 0);
  // "one" loses its two blanks and gets CR LF, "two" gets one blank, and the two cut pieces join
  // to "three".
  EXPECT_EQ(InUse(), u"one\r\ntwo three");
  EXPECT_EQ(RamText().Mode, 2);
}

}  // namespace
