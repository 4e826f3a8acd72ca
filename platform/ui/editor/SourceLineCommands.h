// The editor commands that work on whole lines of a source memo, and the
// marks of a compile error and of the line a program stops at.  Lines and
// columns given here count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TSourceMemo;

// The lines a line command works on (from 0): from the one holding the
// selection start to the one holding the selection's last character; the
// caret line without a selection.
void CommandLines(const TSourceMemo& Memo, int32_t& First, int32_t& Last);
// Puts Prefix before each command line (one undo step); true when a line
// was handled.
bool PrefixLines(TSourceMemo& Memo, std::u16string_view Prefix);
// Removes Prefix from each command line that starts with it; true when a
// line changed.
bool UnprefixLines(TSourceMemo& Memo, std::u16string_view Prefix);

// Clears the error marks, then marks Line from its first non-blank
// character up to Column (to the line end when Column is 0 or not past
// that character) and puts the caret at Column.  A line out of range
// marks nothing.
void ShowErrorPosition(TSourceMemo& Memo, int32_t Line, int32_t Column);
// The execution line with arrow and highlight and the caret at its start,
// scrolled to the middle when it is not in view; 0 or less switches it
// off.
void ShowExecutionLine(TSourceMemo& Memo, int32_t Line);
// The caret to the start of Line, clamped to the text, and in view.
void GotoSourceLine(TSourceMemo& Memo, int32_t Line);

// The identifier (letters and digits) directly before the nearest "("
// left of the caret on its line; "" when there is none.
std::u16string IdentifierBeforeParenthesis(const TSourceMemo& Memo);
// The text before the caret as lines: every line above, then the caret
// line up to the caret.
std::vector<std::u16string> LinesBeforeCaret(const TSourceMemo& Memo);
