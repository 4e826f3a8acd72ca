/*
 * Walks the document block by block and writes one line of text for each: block format in
 * brackets, then fragments in order, with a format key only where it changes. Tests compare the
 * result as a plain string, so a change to spacing, order or rounding here changes the expected
 * digests too.
 */
#include "platform/ui/tests/support/DocumentDigest.h"

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

#include <cmath>

namespace {

std::string FormatKey(const QTextDocument& Document, const QTextCharFormat& Format) {
  const QStringList families = Format.fontFamilies().toStringList();
  std::string key = (families.isEmpty() ? Document.defaultFont().family() : families.first()).toStdString();
  // Half points, as RTF counts them: 11 pt gives 22.
  key += " " + std::to_string(std::lround(Format.fontPointSize() * 2));
  if (Format.fontWeight() >= QFont::DemiBold) key += " b";
  if (Format.fontItalic()) key += " i";
  if (Format.fontUnderline()) key += " u";
  if (Format.fontStrikeOut()) key += " s";
  // Text without a colour of its own gets no colour part, which keeps it apart from text set to
  // black.
  if (Format.hasProperty(QTextFormat::ForegroundBrush))
    key += " " + Format.foreground().color().name().toStdString();
  return key;
}

std::string Escaped(const QString& Text) {
  std::string out;
  for (const QChar c : Text) {
    // The number after \x is decimal: "ö" becomes \x246;. The backslash is escaped too, so text
    // cannot imitate an escape.
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\')
      out += static_cast<char>(c.unicode());
    else
      out += "\\x" + std::to_string(c.unicode()) + ";";
  }
  return out;
}

}  // namespace

std::string DocumentDigest(const QTextDocument& Document) {
  std::string out;
  for (QTextBlock block = Document.begin(); block.isValid(); block = block.next()) {
    const QTextBlockFormat format = block.blockFormat();
    const int alignment = static_cast<int>(format.alignment() & Qt::AlignHorizontal_Mask);
    // A block with no alignment set counts as left, 1.
    out += "[align " + std::to_string(alignment == 0 ? static_cast<int>(Qt::AlignLeft) : alignment);
    // 15 twips to a pixel at 96 dpi: 48 pixels give 720.
    out += " li " + std::to_string(std::lround(format.leftMargin() * 15));
    out += " ri " + std::to_string(std::lround(format.rightMargin() * 15));
    out += " fi " + std::to_string(std::lround(format.textIndent() * 15));
    if (block.textList() != nullptr) out += " bullet";
    out += "]";
    std::string lastKey;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid() || fragment.text().isEmpty()) continue;
      const std::string key = FormatKey(Document, fragment.charFormat());
      if (key != lastKey) out += "<" + key + ">";
      lastKey = key;
      out += Escaped(fragment.text());
    }
    out += "\n";
  }
  return out;
}
