/*
 * Tests the RTF reader and writer against each other and against fixed texts. Stored fixtures pin
 * what the reader makes of RTF, one exact string pins what the writer puts out, and random
 * documents must survive writing and reading. Documents are compared by their digests, and all of
 * them name the same default font, because the writer writes that name for runs that have none.
 */
#include "platform/ui/RtfDocument.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <random>
#include <string>
#include <vector>

#include "platform/ui/tests/support/DocumentDigest.h"
#include "platform/ui/tests/support/RtfFixtures.h"

namespace {

// A document as the memo makes it: its default font is named, so runs
// without a font of their own show that name.
struct TReadDocument {
  TReadDocument() { Document.setDefaultFont(QFont("Default")); }
  QTextDocument Document;
};

std::string ReadDigest(const std::string& Rtf, bool* Damaged = nullptr) {
  TReadDocument read;
  const TRtfReadResult result = ReadRtfDocument(Rtf, read.Document);
  if (Damaged != nullptr) *Damaged = result.Damaged;
  return DocumentDigest(read.Document);
}

TEST(RtfDocumentTest, TextsOfOtherWritersAndDamagedTextsShowWhatTheyHold) {
  for (const TRtfFixture& fixture : RtfFixtures()) {
    // Starts as the opposite of what is expected, so the check below fails if the flag is never
    // filled in.
    bool damaged = !fixture.Damaged;
    EXPECT_EQ(ReadDigest(fixture.Rtf, &damaged), fixture.Digest) << fixture.Name;
    EXPECT_EQ(damaged, fixture.Damaged) << fixture.Name;
  }
}

TEST(RtfDocumentTest, TheWriterWritesFontsCharactersAndFormatsAsRtf) {
  TReadDocument read;
  ReadRtfDocument(
      "{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset0\\fprq2 Arial;}{\\f1\\fmodern\\fcharset204\\fprq1 Courier New;}}"
      "{\\colortbl;\\red0\\green128\\blue0;}"
      "\\f0\\qc\\li720 \\'e4\\'80\\u1046?\\{\\\\\\u-10179?\\u-8704?\\par\\pard\\f1\\b\\i\\ul\\strike\\cf1\\fs17 x\\tab\\line}",
      read.Document);
  EXPECT_EQ(WriteRtfDocument(read.Document),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq2 Arial;}"
            "{\\f1\\fnil\\fcharset204\\fprq1 Courier New;}}\r\n{\\colortbl ;\\red0\\green128\\blue0;}\r\n"
            "\\pard\\qc\\li720\\f0\\fs24\\b0\\i0\\ulnone\\strike0\\cf0 \\'e4\\'80\\u1046?\\{\\\\\\u-10179?\\u-8704?\\par\r\n"
            "\\pard\\f1\\fs17\\b\\i\\ul\\strike\\cf1 x\\tab \\line \\par\r\n}");
}

// A random document of what the memo holds: paragraphs with alignment,
// indents and bullets, runs with fonts, sizes, styles and colours, and
// characters that need escapes, code page bytes or \u.
void MakeRandomDocument(std::mt19937& Random, QTextDocument& Document) {
  const std::vector<QString> pieces = {"a",  "Wort ", "\u00e4", "\u20ac", "\u0416", "\\", "{", "}", "\t",
                                       "\u2028", "\U0001F600", " ", ";", "?", "12", "\u00a0", "\u0001"};
  const std::vector<QString> families = {"Arial", "Courier New", "Times New Roman"};
  const std::vector<Qt::Alignment> alignments = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
  // In twips, and multiples of 15, so each is a whole number of pixels: 0, 24, 48 or 96.
  const std::vector<int> indents = {0, 360, 720, 1440};
  QTextCursor cursor(&Document);
  QTextList* list = nullptr;
  const int blocks = 1 + static_cast<int>(Random() % 5);
  for (int b = 0; b < blocks; ++b) {
    QTextBlockFormat block;
    block.setAlignment(alignments[Random() % alignments.size()]);
    block.setLeftMargin(indents[Random() % indents.size()] / 15.0);
    block.setRightMargin(indents[Random() % indents.size()] / 15.0);
    block.setTextIndent((static_cast<int>(Random() % 3) - 1) * 360 / 15.0);
    // A new document already has its first block, which only needs the format.
    if (b == 0)
      cursor.setBlockFormat(block);
    else
      cursor.insertBlock(block, QTextCharFormat());
    if (Random() % 3 == 0) {
      // list is null unless the block before is in it, so a block added here always adjoins its
      // list.
      if (list != nullptr && Random() % 2 == 0) {
        list->add(cursor.block());
      } else {
        QTextListFormat listFormat;
        listFormat.setStyle(QTextListFormat::ListDisc);
        list = cursor.createList(listFormat);
      }
    } else {
      list = nullptr;
    }
    // Zero runs leave an empty paragraph, which tests the format kept on the block itself.
    const int runs = static_cast<int>(Random() % 5);
    for (int r = 0; r < runs; ++r) {
      QTextCharFormat format;
      format.setFontFamilies(QStringList{families[Random() % families.size()]});
      // From 8 to 20 points in half-point steps, the finest that "\fs" can express.
      format.setFontPointSize((16 + static_cast<int>(Random() % 25)) / 2.0);
      format.setFontWeight(Random() % 2 ? QFont::Bold : QFont::Normal);
      format.setFontItalic(Random() % 2);
      format.setFontUnderline(Random() % 2);
      format.setFontStrikeOut(Random() % 2);
      if (Random() % 2) format.setForeground(QColor(static_cast<int>(Random() % 256), 0, 200));
      QString text;
      const int count = 1 + static_cast<int>(Random() % 4);
      for (int i = 0; i < count; ++i) text += pieces[Random() % pieces.size()];
      cursor.insertText(text, format);
    }
  }
}

TEST(RtfDocumentTest, WrittenDocumentsReadBackTheSame) {
  // A fixed seed gives the same documents on each run. The rounds share one generator, so a
  // failing round can be repeated only by running those before it.
  const unsigned seed = 8117;
  std::mt19937 random(seed);
  for (int round = 0; round < 300; ++round) {
    QTextDocument original;
    original.setDefaultFont(QFont("Default"));
    MakeRandomDocument(random, original);
    const std::string rtf = WriteRtfDocument(original);
    TReadDocument read;
    const TRtfReadResult result = ReadRtfDocument(rtf, read.Document);
    ASSERT_FALSE(result.Damaged) << "seed " << seed << " round " << round << "\n" << rtf;
    ASSERT_EQ(DocumentDigest(read.Document), DocumentDigest(original))
        << "seed " << seed << " round " << round << "\n" << rtf;
  }
}

}  // namespace
