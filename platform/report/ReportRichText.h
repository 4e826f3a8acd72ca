// Rich text of report views.  The report platform reads no RTF of its
// own: the application sets the reader of its memo's rich text at start-up
// and preparing reads every rich-text view through it into a document.  A
// document is laid out here into lines of text items: a run of one font
// per item (per word on a justified line), lines wrapped at blanks inside
// the given width, paragraphs with their alignment and indents.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/report/PreparedItems.h"

class QTextDocument;
class TRpPreparedReport;
class TRpTextLayout;

// Replaces the content of Document by the document that Rtf (single-byte
// text) holds; never fails (what cannot be read is left out).
using TRpRichTextReader = std::function<void(std::string_view Rtf, QTextDocument& Document)>;

// Sets the reader; an empty one takes it away.
void RpSetRichTextReader(TRpRichTextReader Reader);
// Reads Rtf into Document through the reader set; false, Document as it
// was, when none is set.
bool RpReadRichText(std::string_view Rtf, QTextDocument& Document);

// One laid-out line: its text items, x from the left of the width laid out
// in and y from the line's top, and the line's height.
struct TRpRichLine {
  double Height = 0;
  std::vector<TRpPreparedItem> Items;
};

// Document laid out in Width report pixels, its fonts added to Out.  An
// empty paragraph is a line of its own font's height.  A justified
// paragraph widens the blanks of its lines but the last.
std::vector<TRpRichLine> RpLayoutRichText(const QTextDocument& Document, double Width, TRpTextLayout& Layout,
                                          TRpPreparedReport& Out);
