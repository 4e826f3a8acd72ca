// The print-out's text: emphasis, printing with control characters, the
// output of pieces to the host or a file, and word wrapping.
#include <algorithm>

#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/printout/PrintSlots.h"

namespace {

// Control characters of printed text.
constexpr char16_t CtlBoldOn = 6;
constexpr char16_t CtlBoldOff = 7;
constexpr char16_t CtlItalicOn = 11;
constexpr char16_t CtlItalicOff = 12;
constexpr char16_t CtlStyle = 26;

// A character listed here ends the piece before it in PrintText and is not printed itself. Codes
// 2, 9, 10 and 13 have no case of their own there, so they are just dropped; other low codes stay
// inside the piece.
bool IsControl(char16_t Ch) {
  switch (Ch) {
    case 2: case 9: case 10: case 13:
    case CtlBoldOn: case CtlBoldOff: case CtlItalicOn: case CtlItalicOff: case CtlStyle:
      return true;
    default:
      return false;
  }
}

bool IsLineEnd(char16_t Ch) { return Ch == u'\r' || Ch == u'\n'; }

}  // namespace

// --- Emphasis ---------------------------------------------------------------------------

void TKdbPrintOut::SetBold(bool On) {
  // While nothing prints, the flag below still changes but neither the host nor the file hears of
  // it.
  if (FOutputDepth > 0) {
    if (FFile)
      FFile->WriteBold(On);
    else
      PrintSlots()->SetBold(On ? 1 : 0);
  }
  FBold = On;
}

void TKdbPrintOut::SetItalic(bool On) {
  if (FOutputDepth > 0) {
    if (FFile)
      FFile->WriteItalic(On);
    else
      PrintSlots()->SetItalic(On ? 1 : 0);
  }
  FItalic = On;
}

void TKdbPrintOut::SaveEmphasis(TKdbPrintJob& Slot) {
  Slot.Italic = FItalic;
  Slot.Bold = FBold;
  Slot.Underline = FUnderline;
  // Switched off through the setters so that the host or file follows; underline has no such call
  // here and just changes its flag.
  if (FItalic) SetItalic(false);
  if (FBold) SetBold(false);
  FUnderline = false;
}

void TKdbPrintOut::RestoreEmphasis(const TKdbPrintJob& Slot) {
  // Comparing first keeps an unchanged emphasis from being sent again.
  if (Slot.Italic != FItalic) SetItalic(Slot.Italic);
  if (Slot.Bold != FBold) SetBold(Slot.Bold);
  FUnderline = Slot.Underline;
}

// --- Printing -------------------------------------------------------------------------------

int32_t TKdbPrintOut::TextWidth(std::u16string_view Text) const {
  std::u16string shown;
  shown.reserve(Text.size());
  for (char16_t ch : Text)
    if (ch > 20) shown.push_back(ch);
  if (shown.empty()) return 0;
  int32_t width = 0, height = 0;
  PrintSlots()->GetTextExtent(shown, width, height);
  return std::max(width, 0);
}

int32_t TKdbPrintOut::AvailableWidth() const {
  int32_t width = int32_t{FGeometry.PageWidth} - FGeometry.RightMargin - FGeometry.X;
  // X of 0 stands for a line not yet begun, so the left margin is still to be taken off. Page
  // width 200 and left margin 20 leave 180 both at X 0 and at X 20.
  if (FGeometry.X == 0) width -= FGeometry.LeftMargin;
  return width;
}

void TKdbPrintOut::OutputPiece(std::u16string_view Piece, bool FromTable) {
  std::u16string text(Piece);
  // The caret becomes a blank after wrapping has chosen its cuts, so FindWrapCut does not break a
  // line at it.
  std::replace(text.begin(), text.end(), u'^', u' ');
  if (FFile) {
    std::u16string shown;
    for (char16_t ch : text)
      if (ch > 31) shown.push_back(ch);
    if (!shown.empty()) FFile->WriteText(shown, FromTable);
  } else {
    // At the start of a line one character stays even when it does not
    // fit, as word wrapping places it there.
    int32_t room = int32_t{FGeometry.PageWidth} - FGeometry.RightMargin - FGeometry.X;
    size_t keep = FGeometry.X <= FGeometry.LeftMargin ? 1 : 0;
    while (text.size() > keep && TextWidth(text) > room) text.pop_back();
    // Past the margin the whole piece can fall away; X then stays where it was.
    if (text.empty()) return;
    PrintSlots()->TextOut(FGeometry.X + FGeometry.ColumnOffset, FGeometry.Y, text);
  }
  // X moves for files as well, measured by the host, so that AvailableWidth also holds for them.
  FGeometry.X = static_cast<int16_t>(std::clamp<int64_t>(int64_t{FGeometry.X} + TextWidth(text), -32768, 32767));
}

void TKdbPrintOut::PrintText(std::u16string_view Text, bool FromTable) {
  if (FOutputDepth <= 0) return;
  BeginLine();
  size_t start = 0;
  size_t i = 0;
  while (i < Text.size()) {
    char16_t ch = Text[i];
    if (!IsControl(ch)) {
      ++i;
      continue;
    }
    // The text before a control character goes out first, while the old emphasis or font still
    // holds.
    if (i > start) OutputPiece(Text.substr(start, i - start), FromTable);
    ++i;
    switch (ch) {
      case CtlBoldOn: SetBold(true); break;
      case CtlBoldOff: SetBold(false); break;
      case CtlItalicOn: SetItalic(true); break;
      case CtlItalicOff: SetItalic(false); break;
      case CtlStyle: {
        // A counted name; a count beyond the text takes what is there.
        size_t count = i < Text.size() ? Text[i++] : 0;
        count = std::min(count, Text.size() - i);
        SelectStyle(Text.substr(i, count), true);
        i += count;
        break;
      }
      default: break;
    }
    start = i;
  }
  if (start < Text.size()) OutputPiece(Text.substr(start), FromTable);
}

// --- Word wrapping --------------------------------------------------------------------------

TKdbWrapCut TKdbPrintOut::FindWrapCut(std::u16string_view Text, int32_t Width, bool MayMoveWhole) const {
  TKdbWrapCut cut;
  bool hasLineEnd = std::any_of(Text.begin(), Text.end(), IsLineEnd);
  // A line end must break the line even when everything would fit, so such text goes through the
  // loop.
  if (!hasLineEnd && TextWidth(Text) <= Width) {
    cut.Length = Text.size();
    cut.Fits = true;
    return cut;
  }
  bool lineHasText = FGeometry.X > FGeometry.LeftMargin;
  size_t lastBlank = std::u16string_view::npos;
  size_t lastDash = std::u16string_view::npos;
  for (size_t i = 0; i < Text.size(); ++i) {
    char16_t ch = Text[i];
    if (IsLineEnd(ch)) {
      cut.Length = i;
      cut.Skip = (ch == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ? 2 : 1;
      return cut;
    }
    if (TextWidth(Text.substr(0, i + 1)) > Width) {
      // Order of preference: the last blank that fits, moving the text whole to a new line, the
      // last dash, a cut inside the word. With room for ten characters "aaa bbb ccc" overflows at
      // index 10 and is cut at the blank at 7, which is skipped.
      if (lastBlank != std::u16string_view::npos) {
        cut.Length = lastBlank;
        cut.Skip = 1;
      } else if (MayMoveWhole && lineHasText) {
        cut.MoveWhole = true;
      } else if (lastDash != std::u16string_view::npos) {
        cut.Length = lastDash + 1;
      } else {
        // Not even one character fits: one is placed anyway, or the text
        // would wait at this margin on every line that follows.
        cut.Length = std::max<size_t>(i, 1);
      }
      return cut;
    }
    if (ch == u' ') lastBlank = i;
    if (ch == u'-') lastDash = i;
  }
  cut.Length = Text.size();
  cut.Fits = true;
  return cut;
}

int32_t TKdbPrintOut::PrintWrapped(std::u16string_view Text, bool FromTable, int16_t ItemMargin) {
  if (FOutputDepth <= 0) return 0;
  while (!Text.empty()) {
    TKdbWrapCut cut = FindWrapCut(Text, AvailableWidth(), true);
    if (cut.Fits) {
      PrintText(Text, FromTable);
      return 0;
    }
    if (!cut.MoveWhole) {
      // Length is 0 when the text starts with the blank or line end it breaks at.
      if (cut.Length > 0) PrintText(Text.substr(0, cut.Length), FromTable);
      // Read before the prefix goes. A text that ends in a line end still gets its line break,
      // while a last single character placed in too little room gets none.
      bool lineEnd = cut.Skip > 0 && IsLineEnd(Text[cut.Length]);
      Text.remove_prefix(std::min(Text.size(), cut.Length + cut.Skip));
      if (Text.empty() && !lineEnd) return 0;
    }
    if (int32_t error = LineBreak(false, ItemMargin)) return error;
  }
  return 0;
}
