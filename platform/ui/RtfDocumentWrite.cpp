// The writer of the memo's RTF.  Every fragment writes its whole character
// format, with "\b0" and "\i0" spelt out, so the print-out's reader, which
// knows only bold, italic and paragraphs, prints the same runs.  Every
// paragraph, the last one too, ends with "\par".
#include "platform/ui/RtfDocument.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "platform/classlib/CodePages.h"

namespace {

// Must equal the reader's TwipsPerPixel, or indents change each time a document is written and
// read.
constexpr double WriterTwipsPerPixel = 15.0;

// Fonts of one name with another character set or pitch are separate entries of the font table.
struct TFontKey {
  QString Name;
  int Charset = 0;
  int Pitch = 0;
  bool operator<(const TFontKey& Other) const {
    return std::tie(Name, Charset, Pitch) < std::tie(Other.Name, Other.Charset, Other.Pitch);
  }
};

// Goes over the document twice: CollectTables numbers the fonts and colours, then Write puts out
// the tables and the text that uses those numbers. Both passes must look at the same formats.
class TRtfDocumentWriter {
public:
  explicit TRtfDocumentWriter(const QTextDocument& Document) : FDocument(Document) {}
  std::string Write();

private:
  TFontKey FontOf(const QTextCharFormat& Format) const;
  void CollectTables();
  void WriteTables();
  void WriteBlockFormat(const QTextBlock& Block);
  void WriteCharFormat(const QTextCharFormat& Format);
  // Font names are read as bytes: they never hold words.
  void WriteText(const QString& Text, bool FontName = false);
  void WriteNumber(const char* Word, long long Value);

  const QTextDocument& FDocument;
  std::string FOut;
  // The font's number, which is also its place in FFontOrder.
  std::map<TFontKey, int> FFonts;
  std::vector<TFontKey> FFontOrder;
  // Colour numbers start at 1, because 0 is the automatic colour.
  std::map<QRgb, int> FColours;
  std::vector<QRgb> FColourOrder;
};

std::string TRtfDocumentWriter::Write() {
  CollectTables();
  FOut = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1";
  WriteTables();
  for (QTextBlock block = FDocument.begin(); block.isValid(); block = block.next()) {
    WriteBlockFormat(block);
    bool wroteText = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      WriteCharFormat(fragment.charFormat());
      WriteText(fragment.text());
      wroteText = true;
    }
    // An empty paragraph keeps the size of its line.
    if (!wroteText) WriteCharFormat(block.charFormat());
    FOut += "\\par\r\n";
  }
  FOut += "}";
  return FOut;
}

TFontKey TRtfDocumentWriter::FontOf(const QTextCharFormat& Format) const {
  TFontKey key;
  const QStringList families = Format.fontFamilies().toStringList();
  // A run without a font of its own is written with the document's default, so it reads back with
  // that name set.
  key.Name = families.isEmpty() ? FDocument.defaultFont().family() : families.first();
  key.Charset = Format.intProperty(RtfFontCharsetProperty);
  // A pitch kept from reading wins, even 0; only without one does the fixed-pitch flag decide.
  key.Pitch = Format.hasProperty(RtfFontPitchProperty) ? Format.intProperty(RtfFontPitchProperty)
              : Format.fontFixedPitch()                 ? 1
                                                        : 0;
  return key;
}

void TRtfDocumentWriter::CollectTables() {
  auto take = [this](const QTextCharFormat& Format) {
    const TFontKey font = FontOf(Format);
    // The size is taken before the font is added, so the first font gets 0. emplace reports true
    // only for a new key, which keeps the map and the order in step.
    if (FFonts.emplace(font, static_cast<int>(FFontOrder.size())).second) FFontOrder.push_back(font);
    if (Format.hasProperty(QTextFormat::ForegroundBrush)) {
      const QRgb rgb = Format.foreground().color().rgb();
      if (FColours.emplace(rgb, static_cast<int>(FColourOrder.size()) + 1).second) FColourOrder.push_back(rgb);
    }
  };
  for (QTextBlock block = FDocument.begin(); block.isValid(); block = block.next()) {
    // An empty block has no fragment, but Write puts out its block character format, so that font
    // needs a number too.
    if (block.length() <= 1) take(block.charFormat());
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().isValid()) take(it.fragment().charFormat());
  }
}

void TRtfDocumentWriter::WriteTables() {
  FOut += "{\\fonttbl";
  for (size_t i = 0; i < FFontOrder.size(); ++i) {
    const TFontKey& font = FFontOrder[i];
    FOut += "{";
    WriteNumber("f", static_cast<long long>(i));
    FOut += "\\fnil";
    WriteNumber("fcharset", font.Charset);
    if (font.Pitch != 0) WriteNumber("fprq", font.Pitch);
    FOut += " ";
    WriteText(font.Name, true);
    FOut += ";}";
  }
  // The lone ";" is entry 0, the automatic colour, and moves the first real colour to 1.
  FOut += "}\r\n{\\colortbl ;";
  for (QRgb rgb : FColourOrder) {
    WriteNumber("red", qRed(rgb));
    WriteNumber("green", qGreen(rgb));
    WriteNumber("blue", qBlue(rgb));
    FOut += ";";
  }
  FOut += "}\r\n";
}

// Left alignment and zero indents are not written, since "\pard" has just set them.
void TRtfDocumentWriter::WriteBlockFormat(const QTextBlock& Block) {
  const QTextBlockFormat format = Block.blockFormat();
  FOut += "\\pard";
  const Qt::Alignment alignment = format.alignment() & Qt::AlignHorizontal_Mask;
  if (alignment & Qt::AlignHCenter)
    FOut += "\\qc";
  else if (alignment & (Qt::AlignRight | Qt::AlignTrailing))
    FOut += "\\qr";
  else if (alignment & Qt::AlignJustify)
    FOut += "\\qj";
  // The "\pntext" group shows a bullet to readers that do not know "\pn". RtfDocument.cpp skips it
  // and takes the bullet from "\pnlvlblt".
  if (Block.textList() != nullptr) FOut += "{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'b7}}";
  // Rounding undoes the division on reading: 24 pixels give 360 twips again.
  const auto twips = [](qreal Pixels) { return std::llround(Pixels * WriterTwipsPerPixel); };
  if (format.leftMargin() != 0) WriteNumber("li", twips(format.leftMargin()));
  if (format.rightMargin() != 0) WriteNumber("ri", twips(format.rightMargin()));
  if (format.textIndent() != 0) WriteNumber("fi", twips(format.textIndent()));
}

void TRtfDocumentWriter::WriteCharFormat(const QTextCharFormat& Format) {
  // at() throws for a font that CollectTables did not take.
  WriteNumber("f", FFonts.at(FontOf(Format)));
  const qreal points = Format.fontPointSize();
  // 8.5 points give 17. A format without a point size gets 24, the reader's own default.
  WriteNumber("fs", points > 0 ? std::llround(points * 2) : 24);
  FOut += Format.fontWeight() >= QFont::DemiBold ? "\\b" : "\\b0";
  FOut += Format.fontItalic() ? "\\i" : "\\i0";
  FOut += Format.fontUnderline() ? "\\ul" : "\\ulnone";
  FOut += Format.fontStrikeOut() ? "\\strike" : "\\strike0";
  const auto colour = Format.hasProperty(QTextFormat::ForegroundBrush)
                          ? FColours.find(Format.foreground().color().rgb())
                          : FColours.end();
  WriteNumber("cf", colour != FColours.end() ? colour->second : 0);
  // Ends the last control word. Without it a text "12" after "\cf1" would read as "\cf112".
  FOut += " ";
}

void TRtfDocumentWriter::WriteText(const QString& Text, bool FontName) {
  for (const QChar qc : Text) {
    const char16_t c = qc.unicode();
    // These three have a meaning in RTF and are written with a backslash, in font names too.
    if (c == u'\\' || c == u'{' || c == u'}') {
      FOut += '\\';
      FOut += static_cast<char>(c);
    } else if (c == u'\t' && !FontName) {
      FOut += "\\tab ";
    } else if (c == QChar::LineSeparator && !FontName) {
      FOut += "\\line ";
    } else if (c >= 0x20 && c < 0x7F) {
      FOut += static_cast<char>(c);
    } else if (const uint8_t byte = WideCharToAnsi(c); byte != '?' && AnsiCharToWide(byte) == c) {
      // A character comes here only if its code page byte turns back into the same character, so a
      // mere look-alike is not taken. For example, U+00E4 becomes "\'e4".
      static const char digits[] = "0123456789abcdef";
      FOut += "\\'";
      FOut += digits[byte >> 4];
      FOut += digits[byte & 15];
    } else if (FontName) {
      FOut += '?';
    } else {
      // Written as a signed 16-bit number, so 0xD83D comes out as -10179. A character beyond
      // U+FFFF is written as its two halves, each with its own "?".
      WriteNumber("u", static_cast<int16_t>(c));
      FOut += '?';
    }
  }
}

void TRtfDocumentWriter::WriteNumber(const char* Word, long long Value) {
  FOut += '\\';
  FOut += Word;
  FOut += std::to_string(Value);
}

}  // namespace

std::string WriteRtfDocument(const QTextDocument& Document) {
  TRtfDocumentWriter writer(Document);
  return writer.Write();
}
