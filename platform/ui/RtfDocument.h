// The memo's rich text as RTF: a reader that fills a detached
// QTextDocument from RTF text, and a writer that gives the RTF of such a
// document.
//
// The reader understands what the memo can show: fonts (with character
// set and pitch), sizes, bold, italic, underline, strike-out, colours,
// paragraphs with alignment and indents, line breaks, tabs and bullet
// paragraphs.  Pictures, objects and every other destination are skipped,
// fields show their result text, unknown words are ignored.  "\'hh" bytes
// read as Windows-1252 whatever the document's code page says; other
// scripts arrive as "\uN".  Reading never fails: a text that ends inside a
// group or inside binary data gives what could be read and the damaged
// flag.
//
// The writer writes exactly what the memo holds, characters above 127 as
// "\'hh" where Windows-1252 has them and as "\uN?" otherwise.  What it
// writes reads back to the same document.
#pragma once

#include <QTextFormat>

#include <string>
#include <string_view>

class QTextDocument;

// The character formats' properties that carry a font's character set and
// pitch ("\fcharsetN", "\fprqN") from the reader to the writer.
constexpr int RtfFontCharsetProperty = QTextFormat::UserProperty + 1;
constexpr int RtfFontPitchProperty = QTextFormat::UserProperty + 2;

struct TRtfReadResult {
  // The text ended inside a group or inside binary data.
  bool Damaged = false;
};

// Replaces the content of Document, which no editor shows, by the
// document that Rtf (single-byte text) holds.
TRtfReadResult ReadRtfDocument(std::string_view Rtf, QTextDocument& Document);

// The RTF (single-byte text) of Document.
std::string WriteRtfDocument(const QTextDocument& Document);
