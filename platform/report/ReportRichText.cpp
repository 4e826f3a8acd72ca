/*
 * Turns a rich-text document into lines of positioned text items for a prepared report. For each
 * block, RpLayoutRichText cuts the fragments into pieces of one font and one kind, and a
 * TParagraphLayout of its own wraps and aligns them and appends the finished lines to one shared
 * vector. Pieces and items name fonts by their index in the report; a local table under the same
 * indexes serves for measuring. RpReadRichText is separate and only passes bytes to the reader
 * stored earlier by RpSetRichTextReader.
 */
#include "platform/report/ReportRichText.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "platform/classlib/CodePages.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportLayout.h"

namespace {

constexpr double kLayoutEpsilon = 1e-6;
// A document's indents are in pixels of 96 per inch.
constexpr double kReportPerDocumentPixel = rpPixelsPerInch / 96.0;
// Tab stops every half inch, as RTF's default.
constexpr double kTabStop = rpPixelsPerInch / 2;

TRpRichTextReader& RichTextReader() {
  static TRpRichTextReader reader;
  return reader;
}

TFont FontOf(const QTextCharFormat& Format) {
  TFont font;
  const QStringList families = Format.fontFamilies().toStringList();
  if (!families.isEmpty() && !families.front().isEmpty()) font.Name = WideToAnsi(families.front().toStdU16String());
  if (Format.hasProperty(QTextFormat::FontPointSize) && Format.fontPointSize() > 0) {
    // Rounded to whole points, 10.5 to 11, and kept at 1 or more, since 0.3 would round to 0.
    font.Size = std::max(1, static_cast<int32_t>(std::lround(Format.fontPointSize())));
  }
  if (Format.fontWeight() >= QFont::DemiBold) font.Style.Include(TFontStyle::fsBold);
  if (Format.fontItalic()) font.Style.Include(TFontStyle::fsItalic);
  if (Format.fontUnderline()) font.Style.Include(TFontStyle::fsUnderline);
  if (Format.fontStrikeOut()) font.Style.Include(TFontStyle::fsStrikeOut);
  if (Format.foreground().style() != Qt::NoBrush) {
    const QColor color = Format.foreground().color();
    // Red goes into the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
    font.Color = TColor(color.red()) | TColor(color.green()) << 8 | TColor(color.blue()) << 16;
  }
  return font;
}

enum class TPieceKind : uint8_t { Word, Blank, Tab, Break };

// A stretch of a paragraph in one font: part of a word, blanks, one tab or
// one line break.
struct TPiece {
  TPieceKind Kind;
  int32_t Font;
  std::u16string Text;
};

TPieceKind KindOf(char16_t C) {
  switch (C) {
    case u' ': return TPieceKind::Blank;
    case u'\t': return TPieceKind::Tab;
    case 0x2028: return TPieceKind::Break;
    default: return TPieceKind::Word;
  }
}

// Fills the lines of one paragraph.
class TParagraphLayout {
public:
  TParagraphLayout(TRpTextLayout& Layout, const std::vector<TFont>& Fonts, double Width, double Indent,
                   Qt::Alignment Align, int32_t EmptyFont, std::vector<TRpRichLine>& Lines)
      : FLayout(Layout), FFonts(Fonts), FWidth(Width), FIndent(Indent), FAlign(Align), FLastFont(EmptyFont),
        FLines(Lines) {}

  // Blanks are held back until the word after them is measured, for only then is it known whether
  // they stay on this line. Consecutive word pieces are measured as one word, so a change of font
  // inside a word is no place to wrap.
  void Run(const std::vector<TPiece>& Pieces) {
    std::vector<const TPiece*> blanks;
    for (size_t i = 0; i < Pieces.size();) {
      const TPiece& piece = Pieces[i];
      if (piece.Kind == TPieceKind::Break) {
        EndLine(true);
        blanks.clear();
        ++i;
        continue;
      }
      if (piece.Kind != TPieceKind::Word) {
        blanks.push_back(&piece);
        ++i;
        continue;
      }
      size_t end = i;
      double width = 0;
      for (; end < Pieces.size() && Pieces[end].Kind == TPieceKind::Word; ++end) width += Measure(Pieces[end]);
      // Blanks before a word wrapped to a new line are dropped; those that
      // open a paragraph stay.
      double x = FX;
      // A trial run that places nothing: a tab's width depends on where it starts, so the blanks
      // are walked in order from FX.
      for (const TPiece* blank : blanks) x = After(*blank, x);
      if (!FLine.empty() && x + width > Available() + kLayoutEpsilon) {
        // Ending the line clears FFirst, so the test for an overlong word below measures against
        // the full width without the indent.
        EndLine(false);
      } else if (!FLine.empty() || FFirst) {
        for (const TPiece* blank : blanks) Place(*blank, After(*blank, FX) - FX);
      }
      blanks.clear();
      if (FLine.empty() && width > Available() + kLayoutEpsilon) {
        for (; i < end; ++i) PlaceSplit(Pieces[i]);
      } else {
        for (; i < end; ++i) Place(Pieces[i], Measure(Pieces[i]));
      }
    }
    EndLine(true);
  }

private:
  struct TPlaced {
    int32_t Font;
    std::u16string Text;
    double X, Width;
    bool Blank;  // blanks or a tab
  };

  bool Justified() const { return (FAlign & Qt::AlignJustify) == Qt::AlignJustify; }

  double Available() const { return FWidth - (FFirst ? FIndent : 0); }
  double Measure(const TPiece& Piece) { return FLayout.TextWidth(FFonts[Piece.Font], Piece.Text); }
  // Where the next piece starts after Piece placed at X.
  double After(const TPiece& Piece, double X) {
    // A position on a stop moves to the next one: 1.2 stops goes to 2, and 2 goes to 3. The
    // epsilon makes 1.9999999 count as 2.
    if (Piece.Kind == TPieceKind::Tab) return (std::floor(X / kTabStop + kLayoutEpsilon) + 1) * kTabStop;
    return X + Measure(Piece);
  }

  void Place(const TPiece& Piece, double Width) {
    const std::u16string text = Piece.Kind == TPieceKind::Tab ? std::u16string() : Piece.Text;
    // A justified line keeps its blanks apart, to widen them.
    const bool apart = Justified() && (Piece.Kind != TPieceKind::Word || FLine.empty() || FLine.back().Blank);
    // Text in the same font joins the previous entry. A tab has no text and stays an entry of its
    // own, which also keeps the text after it from joining the text before it.
    if (!apart && !text.empty() && !FLine.empty() && !FLine.back().Text.empty() && FLine.back().Font == Piece.Font) {
      FLine.back().Text += text;
      FLine.back().Width += Width;
    } else {
      FLine.push_back({Piece.Font, text, FX, Width, Piece.Kind != TPieceKind::Word});
    }
    FX += Width;
    // Ends at the last word, so alignment and justification do not count blanks after it.
    if (Piece.Kind == TPieceKind::Word) FContentWidth = FX;
    FLastFont = Piece.Font;
  }

  // A word wider than a whole line: split between characters.
  void PlaceSplit(const TPiece& Piece) {
    size_t start = 0;
    while (start < Piece.Text.size()) {
      // Starts at one character even if that is too wide, so each round either places something or
      // moves to an empty line, and the loop ends.
      size_t count = 1;
      while (start + count < Piece.Text.size() &&
             FX + FLayout.TextWidth(FFonts[Piece.Font], Piece.Text.substr(start, count + 1)) <= Available() + kLayoutEpsilon) {
        ++count;
      }
      const std::u16string part = Piece.Text.substr(start, count);
      const double width = FLayout.TextWidth(FFonts[Piece.Font], part);
      if (!FLine.empty() && FX + width > Available() + kLayoutEpsilon) {
        EndLine(false);
        continue;
      }
      Place({TPieceKind::Word, Piece.Font, part}, width);
      start += count;
    }
  }

  // Last: the line ends its paragraph or a forced break, and a justified
  // one stays flush left.
  void EndLine(bool Last) {
    // Ascent and descent are maximised separately, so mixed fonts share one baseline. Fonts with
    // ascent 10 of height 12 and ascent 8 of height 14 give 10 + 6 = 16, more than either alone.
    double ascent = 0, descent = 0;
    auto take = [&](int32_t Font) {
      const TRpFontMetrics metrics = FLayout.Metrics(FFonts[Font]);
      ascent = std::max(ascent, metrics.Ascent);
      descent = std::max(descent, metrics.LineHeight - metrics.Ascent);
    };
    for (const TPlaced& placed : FLine) take(placed.Font);
    if (FLine.empty()) take(FLastFont);
    double x = FFirst ? FIndent : 0;
    const double room = Available() - FContentWidth;
    if (FAlign & Qt::AlignRight) {
      x += room;
    } else if (FAlign & Qt::AlignHCenter) {
      x += room / 2;
    }
    // A justified line shares the room out among the blanks between its
    // words.
    auto between = [&](const TPlaced& Placed, bool& Word) {
      // Blanks before the first word are no gap, so an opening indent made of blanks keeps its
      // width.
      const bool gap = Word && Placed.Blank && Placed.X < FContentWidth;
      Word = Word || !Placed.Blank;
      return gap;
    };
    double widen = 0;
    if (Justified() && !Last) {
      int32_t gaps = 0;
      bool word = false;
      for (const TPlaced& placed : FLine) gaps += between(placed, word);
      // With 200 available, words ending at 170 and 3 gaps, each gap grows by 10.
      if (gaps > 0) widen = room / gaps;
    }
    TRpRichLine& line = FLines.emplace_back();
    line.Height = ascent + descent;
    double added = 0;
    bool word = false;
    for (TPlaced& placed : FLine) {
      if (between(placed, word) && widen > 0) {
        // A widened blank gives no item; it only moves what follows it.
        added += widen;
        continue;
      }
      placed.X += added;
      if (placed.Text.empty()) continue;
      const TRpFontMetrics metrics = FLayout.Metrics(FFonts[placed.Font]);
      TRpPreparedItem& item = line.Items.emplace_back();
      item.Kind = TRpItemKind::ikText;
      item.Rect.Left = x + placed.X;
      item.Rect.Right = item.Rect.Left + placed.Width;
      // Top plus Baseline comes to the line's ascent for each item, whatever its font.
      item.Rect.Top = ascent - metrics.Ascent;
      item.Rect.Bottom = item.Rect.Top + metrics.LineHeight;
      item.Baseline = metrics.Ascent;
      item.Font = placed.Font;
      item.Color = FFonts[placed.Font].Color;
      item.Text = std::move(placed.Text);
    }
    FLine.clear();
    FX = FContentWidth = 0;
    FFirst = false;
  }

  TRpTextLayout& FLayout;
  const std::vector<TFont>& FFonts;
  double FWidth, FIndent;
  Qt::Alignment FAlign;
  int32_t FLastFont;
  std::vector<TRpRichLine>& FLines;
  std::vector<TPlaced> FLine;
  double FX = 0, FContentWidth = 0;
  bool FFirst = true;
};

}  // namespace

void RpSetRichTextReader(TRpRichTextReader Value) { RichTextReader() = std::move(Value); }

bool RpReadRichText(std::string_view Rtf, QTextDocument& Document) {
  if (!RichTextReader()) return false;
  RichTextReader()(Rtf, Document);
  return true;
}

std::vector<TRpRichLine> RpLayoutRichText(const QTextDocument& Document, double Width, TRpTextLayout& Layout,
                                          TRpPreparedReport& Out) {
  std::vector<TRpRichLine> lines;
  // The fonts by index among the report's, so the items name them.
  std::vector<TFont> fonts;
  // Keeps a copy of the font under the report's index. Where that index skips ahead, resize leaves
  // default entries in between; they are not read, as pieces carry only indexes returned here.
  auto fontIndex = [&](const QTextCharFormat& Format) {
    const TFont font = FontOf(Format);
    const int32_t index = Out.AddFont(font);
    if (index >= static_cast<int32_t>(fonts.size())) fonts.resize(index + 1);
    fonts[index] = font;
    return index;
  };
  for (QTextBlock block = Document.begin(); block.isValid(); block = block.next()) {
    std::vector<TPiece> pieces;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      const int32_t font = fontIndex(fragment.charFormat());
      const std::u16string text = fragment.text().toStdU16String();
      for (size_t at = 0; at < text.size();) {
        const TPieceKind kind = KindOf(text[at]);
        size_t end = at + 1;
        // Words and blanks are taken as runs, a tab or break singly, as each tab leads to its own
        // stop: "ab", two blanks, a tab and "c" give four pieces.
        if (kind == TPieceKind::Word || kind == TPieceKind::Blank) {
          while (end < text.size() && KindOf(text[end]) == kind) ++end;
        }
        pieces.push_back({kind, font, text.substr(at, end - at)});
        at = end;
      }
    }
    const QTextBlockFormat format = block.blockFormat();
    const double left = format.leftMargin() * kReportPerDocumentPixel;
    const double right = format.rightMargin() * kReportPerDocumentPixel;
    const size_t first = lines.size();
    // The block's own character format gives the height of a line before any text is placed. The
    // layout refers to the table, not to its entries, so a font added in this very call is seen.
    TParagraphLayout paragraph(Layout, fonts, Width - left - right, format.textIndent() * kReportPerDocumentPixel,
                               format.alignment(), fontIndex(block.charFormat()), lines);
    paragraph.Run(pieces);
    // The layout counts from the left margin, so the margin is added afterwards, to this block's
    // lines only.
    for (size_t i = first; i < lines.size(); ++i) {
      for (TRpPreparedItem& item : lines[i].Items) {
        item.Rect.Left += left;
        item.Rect.Right += left;
      }
    }
  }
  return lines;
}
