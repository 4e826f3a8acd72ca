/*
 * Runs the line commands against a real TSourceMemo, so that position conversion, undo steps and
 * scrolling of the control take part. Each test sets a text and a caret or selection, calls a
 * command and reads the outcome back through the memo. Lines and columns handed to the error, goto
 * and execution commands count from 1, while the memo's own positions count from 0, so the
 * expected values are one lower.
 */
#include "platform/ui/editor/SourceLineCommands.h"

#include <gtest/gtest.h>

#include "platform/ui/editor/SourceMemo.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

using TMarks = std::vector<TSourceMemo::TErrorMark>;

class SourceLineCommandsTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    Memo = std::make_unique<TSourceMemo>();
    Memo->resize(400, 200);
    // Shown at a fixed size because the scrolling test depends on how many lines are visible.
    Memo->show();
  }
  void TearDown() override {
    Memo.reset();
    UiFixture::TearDown();
  }
  std::unique_ptr<TSourceMemo> Memo;
};

TEST_F(SourceLineCommandsTest, ErrorPositionsMarkFromTheFirstNonBlankCharacter) {
  struct Case {
    const char16_t* Text;
    int32_t Line, Column;
    TMarks Marks;
    int32_t CaretLine, CaretColumn;
  } Cases[] = {
      {u"a\r\n    x := 1", 2, 0, {{1, 4, 6}}, 1, 10},
      {u"a\r\n    x := 1", 2, 8, {{1, 4, 3}}, 1, 7},
      {u"a\r\n    x := 1", 2, 5, {{1, 4, 6}}, 1, 10},   // not past the first character: to the end
      {u"a\r\n    x := 1", 2, 200, {{1, 4, 6}}, 1, 10},  // never past the line
      {u"Größe := 1", 1, 8, {{0, 0, 7}}, 0, 7},
      {u"a\r\nb\r\nc", 9, 3, {}, 0, 0},
      {u"a\r\nb\r\nc", 0, 3, {}, 0, 0},
      {u"a\r\n\r\nc", 2, 0, {}, 1, 0},  // an empty line has nothing to mark
  };
  for (const Case& C : Cases) {
    Memo->SetText(C.Text);
    Memo->AddErrorMark(0, 0, 1);  // an old mark goes
    Memo->SetCaret(0, 0);
    // In the second case the line has 10 characters and its first non-blank is column 5: column 8
    // gives a mark at 4 of length 3 and the caret at 7.
    ShowErrorPosition(*Memo, C.Line, C.Column);
    EXPECT_EQ(Memo->ErrorMarks(), C.Marks) << C.Line << ":" << C.Column;
    EXPECT_EQ(Memo->CaretLine(), C.CaretLine) << C.Line << ":" << C.Column;
    EXPECT_EQ(Memo->CaretColumn(), C.CaretColumn) << C.Line << ":" << C.Column;
  }
}

TEST_F(SourceLineCommandsTest, CommentAndIndentWorkOnTheSelectedLines) {
  Memo->SetText(u"a\r\nb\r\nc\r\nd");
  Memo->SetSelection(0, 0, 3, 0);  // ends at the start of line 4: three lines
  EXPECT_TRUE(PrefixLines(*Memo, u".."));
  EXPECT_EQ(Memo->Text(), u"..a\r\n..b\r\n..c\r\nd");
  Memo->Undo();  // one step
  EXPECT_EQ(Memo->Text(), u"a\r\nb\r\nc\r\nd");
  Memo->Redo();
  // The selection starts inside the prefix of the first line; the command still works from the
  // line start.
  Memo->SetSelection(0, 1, 3, 0);
  EXPECT_TRUE(UnprefixLines(*Memo, u".."));
  EXPECT_EQ(Memo->Text(), u"a\r\nb\r\nc\r\nd");
  // With the history emptied, CanUndo below shows that an undo group without a change leaves no
  // step.
  Memo->EmptyUndoBuffer();
  EXPECT_FALSE(UnprefixLines(*Memo, u".."));  // no line starts with it
  EXPECT_FALSE(Memo->CanUndo());

  Memo->SetCaret(1, 1);  // no selection: the caret line
  EXPECT_TRUE(PrefixLines(*Memo, u"  "));
  EXPECT_EQ(Memo->Line(1), u"  b");
  EXPECT_TRUE(UnprefixLines(*Memo, u"  "));
  EXPECT_EQ(Memo->Line(1), u"b");  // not lower-cased, just unindented
}

TEST_F(SourceLineCommandsTest, GotoLineIsClampedAndTheExecutionLineScrollsIntoView) {
  std::u16string Text;
  for (int i = 1; i <= 300; ++i) Text += u"line\r\n";
  Memo->SetText(Text);
  // 300 line ends make 301 lines, so 99999 lands on the empty last one, index 300.
  for (auto [Line, Expected] : {std::pair{12, 11}, {0, 0}, {99999, 300}}) {
    GotoSourceLine(*Memo, Line);
    EXPECT_EQ(Memo->CaretLine(), Expected) << Line;
    EXPECT_EQ(Memo->CaretColumn(), 0);
  }
  Memo->SetTopLine(0);
  ShowExecutionLine(*Memo, 200);
  EXPECT_EQ(Memo->ExecutionLine(), 199);
  EXPECT_EQ(Memo->CaretLine(), 199);
  EXPECT_EQ(Memo->TopLine(), 199 - Memo->VisibleLines() / 2);
  ShowExecutionLine(*Memo, 0);
  EXPECT_EQ(Memo->ExecutionLine(), -1);
}

TEST_F(SourceLineCommandsTest, TheIdentifierBeforeTheParenthesisAndTheTextBeforeTheCaret) {
  Memo->SetText(u"x := 1;\r\n  Message(Größe, ");
  // The line has 17 characters, so column 18 is clamped to its end.
  Memo->SetCaret(1, 18);
  EXPECT_EQ(IdentifierBeforeParenthesis(*Memo), u"Message");
  EXPECT_EQ(LinesBeforeCaret(*Memo), (std::vector<std::u16string>{u"x := 1;", u"  Message(Größe, "}));
  Memo->SetCaret(1, 5);
  EXPECT_EQ(IdentifierBeforeParenthesis(*Memo), u"");
  EXPECT_EQ(LinesBeforeCaret(*Memo).back(), u"  Mes");
}

}  // namespace
