// Line commands and marks of the source memo; see SourceLineCommands.h.
#include "platform/ui/editor/SourceLineCommands.h"

#include <algorithm>

#include "platform/ui/editor/SourceMemo.h"

void CommandLines(const TSourceMemo& Memo, int32_t& First, int32_t& Last) {
  if (!Memo.HasSelection()) {
    First = Last = Memo.CaretLine();
    return;
  }
  int32_t C1, C2;
  Memo.GetSelection(First, C1, Last, C2);
  // A selection that ends at a line start holds no character of that line.
  if (C2 == 0 && Last > First) --Last;
}

bool PrefixLines(TSourceMemo& Memo, std::u16string_view Prefix) {
  int32_t First, Last;
  CommandLines(Memo, First, Last);
  Memo.BeginUndoAction();
  // Inserted, not the line replaced: the selection stays on its characters.
  for (int32_t L = First; L <= Last; ++L) Memo.ReplaceInLine(L, 0, 0, std::u16string(Prefix));
  Memo.EndUndoAction();
  return Last >= First;
}

bool UnprefixLines(TSourceMemo& Memo, std::u16string_view Prefix) {
  int32_t First, Last;
  CommandLines(Memo, First, Last);
  bool Changed = false;
  Memo.BeginUndoAction();
  for (int32_t L = First; L <= Last; ++L) {
    if (Memo.Line(L).compare(0, Prefix.size(), Prefix) != 0) continue;
    Memo.ReplaceInLine(L, 0, int32_t(Prefix.size()), u"");
    Changed = true;
  }
  Memo.EndUndoAction();
  return Changed;
}

void ShowErrorPosition(TSourceMemo& Memo, int32_t Line, int32_t Column) {
  Memo.ClearErrorMarks();
  if (Line <= 0 || Line > Memo.LineCount()) return;
  const std::u16string Text = Memo.Line(Line - 1);
  const int32_t Length = int32_t(Text.size());
  // The first character that is neither Tab nor blank (from 1), looking
  // at all but the last; the line length when they all are, 1 when empty.
  int32_t P = Length == 0 ? 1 : Length;
  for (int32_t i = 0; i + 1 < Length; ++i)
    if (Text[size_t(i)] != u' ' && Text[size_t(i)] != u'\t') {
      P = i + 1;
      break;
    }
  if (Column <= 0 || Column <= P) Column = Length + 1;
  Memo.AddErrorMark(Line - 1, P - 1, Column - P);
  Memo.SetCaret(Line - 1, Column - 1);
  Memo.EnsureCaretVisible();
}

void ShowExecutionLine(TSourceMemo& Memo, int32_t Line) {
  if (Line <= 0) {
    Memo.SetExecutionLine(-1);
    return;
  }
  Memo.SetExecutionLine(Line - 1);
  // In view or not as it was before the caret moved (which scrolls).
  const int32_t Top = Memo.TopLine(), Visible = Memo.VisibleLines();
  Memo.SetCaret(Line - 1, 0);
  const int32_t Caret = Memo.CaretLine();
  if (Caret < Top || Caret > Top + Visible) Memo.SetTopLine(std::max(Caret - Visible / 2, 0));
}

void GotoSourceLine(TSourceMemo& Memo, int32_t Line) {
  Memo.SetCaret(std::clamp(Line, 1, Memo.LineCount()) - 1, 0);
  Memo.EnsureCaretVisible();
}

std::u16string IdentifierBeforeParenthesis(const TSourceMemo& Memo) {
  const std::u16string Text = Memo.Line(Memo.CaretLine());
  size_t End = std::min(size_t(Memo.CaretColumn()), Text.size());
  while (End > 0 && Text[End - 1] != u'(') --End;
  if (End == 0) return {};
  --End;  // at the "("
  size_t Start = End;
  auto IsLetterOrDigit = [](char16_t C) {
    return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') ||
           (C >= 0xC0 && C != 0xD7 && C != 0xF7 && C <= 0xFF);
  };
  while (Start > 0 && IsLetterOrDigit(Text[Start - 1])) --Start;
  return Text.substr(Start, End - Start);
}

std::vector<std::u16string> LinesBeforeCaret(const TSourceMemo& Memo) {
  std::vector<std::u16string> Lines;
  const int32_t Caret = Memo.CaretLine();
  for (int32_t L = 0; L < Caret; ++L) Lines.push_back(Memo.Line(L));
  Lines.push_back(Memo.Line(Caret).substr(0, size_t(Memo.CaretColumn())));
  return Lines;
}
