/*
 * Measures texts and breaks them into lines with Qt's font metrics. The state behind TRpTextLayout
 * keeps one entry per font, with its metrics and the widths already measured. Metrics, TextWidth
 * and Wrap each fetch the entry through For, work in units of 1/600 inch and scale their results
 * to report pixels on the way out. Measuring changes this state, so one layout object must not be
 * used by two threads at once.
 */
#include "platform/report/ReportLayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QString>

#include <unordered_map>
#include <utility>

#include "platform/classlib/CodePages.h"

namespace {

constexpr double kMeasureDpi = 600;
// 91.44 / 600 = 0.1524 report pixels per measuring unit.
constexpr double kToPixels = rpPixelsPerInch / kMeasureDpi;
// Together these two bound the memory a font's cache can take: at most 4096 texts of up to 40
// UTF-16 units.
constexpr size_t kMaxCachedWord = 40;
constexpr size_t kMaxCachedWords = 4096;

// The characters are copied with their count, so Text need not end with a null.
QString LayoutQString(std::u16string_view Text) {
  return QString(reinterpret_cast<const QChar*>(Text.data()), static_cast<qsizetype>(Text.size()));
}

bool IsBlank(char16_t C) { return C == u' ' || C == u'\t'; }

}  // namespace

QFont RpQFont(const TFont& Font, double PointSize) {
  const std::u16string name = AnsiToWide(Font.Name);
  QFont font(LayoutQString(name));
  // Qt takes only sizes above 0, so a font without a usable size of its own gets 10 points.
  font.setPointSizeF(PointSize > 0 ? PointSize : (Font.Size > 0 ? Font.Size : 10));
  font.setBold(Font.Style.Contains(TFontStyle::fsBold));
  font.setItalic(Font.Style.Contains(TFontStyle::fsItalic));
  font.setUnderline(Font.Style.Contains(TFontStyle::fsUnderline));
  font.setStrikeOut(Font.Style.Contains(TFontStyle::fsStrikeOut));
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(true);
  return font;
}

struct TRpTextLayout::TState {
  // Nothing is painted on this image; it lends its resolution to the metrics. The constructor
  // therefore sets 600 / 0.0254 = 23622 dots per metre before the first font is added.
  QImage Device{1, 1, QImage::Format_Mono};
  struct TEntry {
    TFont Font;
    QFontMetricsF Metrics;
    // Widths of the words measured so far: shaping a text costs far more
    // than a lookup, and reports repeat their words.
    std::unordered_map<std::u16string, double> Widths;
  };
  std::vector<TEntry> Fonts;
  // An index rather than a pointer, since Fonts may move its entries when it grows.
  size_t Last = 0;

  TState() {
    const int dotsPerMeter = static_cast<int>(kMeasureDpi / 0.0254 + 0.5);
    Device.setDotsPerMeterX(dotsPerMeter);
    Device.setDotsPerMeterY(dotsPerMeter);
  }

  // Texts in a row often share a font, so the last one is tried before the search. The reference
  // returned holds until a later call adds another font.
  TEntry& For(const TFont& Font) {
    if (Last < Fonts.size() && Fonts[Last].Font == Font) return Fonts[Last];
    for (size_t i = 0; i < Fonts.size(); ++i) {
      if (Fonts[i].Font == Font) {
        Last = i;
        return Fonts[i];
      }
    }
    Fonts.push_back({Font, QFontMetricsF(RpQFont(Font), &Device), {}});
    Last = Fonts.size() - 1;
    return Fonts.back();
  }

  // The width of Text in measuring units.
  static double Width(TEntry& Entry, std::u16string_view Text) {
    if (Text.empty()) return 0;
    // Long texts seldom come twice and would fill the cache, so they are measured afresh each
    // time.
    if (Text.size() > kMaxCachedWord) return Entry.Metrics.horizontalAdvance(LayoutQString(Text));
    std::u16string key(Text);
    auto found = Entry.Widths.find(key);
    if (found != Entry.Widths.end()) return found->second;
    const double width = Entry.Metrics.horizontalAdvance(LayoutQString(Text));
    // A full cache keeps the words it has: they are the frequent ones.
    if (Entry.Widths.size() < kMaxCachedWords) Entry.Widths.emplace(std::move(key), width);
    return width;
  }
};

// Constructor and destructor stand here because unique_ptr needs the complete TState to delete it,
// and the header only declares it.
TRpTextLayout::TRpTextLayout() : F(std::make_unique<TState>()) {}
TRpTextLayout::~TRpTextLayout() = default;

TRpFontMetrics TRpTextLayout::Metrics(const TFont& Font) {
  const QFontMetricsF& metrics = F->For(Font).Metrics;
  return {metrics.ascent() * kToPixels, metrics.lineSpacing() * kToPixels};
}

double TRpTextLayout::TextWidth(const TFont& Font, std::u16string_view Text) {
  return TState::Width(F->For(Font), Text) * kToPixels;
}

// Each turn of the outer loop handles one paragraph. With room for two words "eins zwei drei" is
// measured as "eins", " zwei" and " drei"; the third goes over the limit, so "eins zwei" is put
// out and the next line starts at "drei" without its blank.
std::vector<TRpTextLine> TRpTextLayout::Wrap(const TFont& Font, std::u16string_view Text, double MaxWidth) {
  TState::TEntry& entry = F->For(Font);
  const double max = MaxWidth / kToPixels;  // in measuring units
  std::vector<TRpTextLine> lines;
  auto addLine = [&](size_t From, size_t To, double Width) {
    lines.push_back({std::u16string(Text.substr(From, To - From)), Width * kToPixels});
  };
  auto width = [&](size_t From, size_t To) {
    return From < To ? TState::Width(entry, Text.substr(From, To - From)) : 0.0;
  };

  size_t pos = 0;
  while (true) {
    size_t end = Text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = Text.size();
    if (max <= 0) {
      addLine(pos, end, width(pos, end));
    } else {
      // Greedy: words are measured once, with the blanks before them.
      const size_t paragraphLines = lines.size();
      size_t lineStart = pos, lineEnd = pos;
      double lineWidth = 0;
      bool lineHasWord = false;
      size_t at = pos;
      while (at < end) {
        size_t wordStart = at;
        while (wordStart < end && IsBlank(Text[wordStart])) ++wordStart;
        // Blanks at the end of a paragraph belong to no word and are dropped.
        if (wordStart == end) break;
        size_t wordEnd = wordStart;
        while (wordEnd < end && !IsBlank(Text[wordEnd])) ++wordEnd;
        // The blanks before a word count when it follows another on the line or opens the
        // paragraph, which keeps an indent. On a line begun by a wrap they are left out.
        const size_t segmentStart = lineHasWord || at == pos ? at : wordStart;
        const double segment = width(segmentStart, wordEnd);
        // The word is not taken here but looked at again as the first on a new line. There it
        // either fits or is cut, so the loop cannot hang.
        if (lineHasWord && lineWidth + segment > max) {
          addLine(lineStart, lineEnd, lineWidth);
          lineStart = lineEnd = wordStart;
          lineWidth = 0;
          lineHasWord = false;
          at = wordStart;
          continue;
        }
        if (!lineHasWord && segment > max) {
          // A word longer than the line: as many characters as fit.
          size_t cut = segmentStart;
          double used = 0;
          while (cut < wordEnd) {
            size_t next = cut + 1;
            // A surrogate pair is one character and must not be torn apart.
            if (QChar::isHighSurrogate(Text[cut]) && next < wordEnd) ++next;
            const double advance = width(cut, next);
            // The first character is taken even when it is wider than the line; without that, cut
            // would stay where it is and the loop would never end.
            if (used + advance > max && cut > segmentStart) break;
            used += advance;
            cut = next;
          }
          addLine(segmentStart, cut, used);
          // What is left of the word goes through the loop again like a new word, so its last
          // piece can share a line with the words after it.
          lineStart = lineEnd = at = cut;
          lineWidth = 0;
          continue;
        }
        lineWidth += segment;
        if (!lineHasWord) lineStart = segmentStart;
        lineEnd = wordEnd;
        lineHasWord = true;
        at = wordEnd;
      }
      // A paragraph of blanks alone has put out no line yet and gives one empty line. One whose
      // long word was cut to its very end already has its lines and gets no more.
      if (lineHasWord) {
        addLine(lineStart, lineEnd, lineWidth);
      } else if (lines.size() == paragraphLines) {
        addLine(pos, pos, 0);  // an empty paragraph is an empty line
      }
    }
    // Text that ends with a line break has not reached this point yet: the next turn starts at the
    // end and adds an empty line.
    if (end == Text.size()) break;
    pos = end + (Text[end] == u'\r' && end + 1 < Text.size() && Text[end + 1] == u'\n' ? 2 : 1);
  }
  return lines;
}
