// Rich-text views of a preparation: the view's RTF, or the value of its
// bracketed text (a memo field), read into a document through the reader
// the application set; brackets inside the text go to the value event and
// take the format of their opening bracket; the lines are laid out inside
// the view as a text view's, growing with it or cut at its bottom.
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/ReportPrepareRun.h"
#include "platform/report/ReportRichText.h"

namespace {

constexpr double kRichEpsilon = 1e-6;
// Blank beside and above the text inside the view, as in a text view.
constexpr double kRichInset = 2;
constexpr double kRichPad = 1;

bool IsRtf(std::string_view Text) {
  const size_t start = Text.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && Text.substr(start, 5) == "{\\rtf";
}

// Replaces every "[...]" of Document (nested brackets included) by ValueOf
// of the text inside, in the format of the opening bracket.
template <typename TValueOf>
void ExpandBrackets(QTextDocument& Document, TValueOf ValueOf) {
  QTextCursor cursor(&Document);
  QString text = Document.toRawText();
  qsizetype pos = 0;
  while (true) {
    const qsizetype open = text.indexOf(u'[', pos);
    if (open < 0) return;
    qsizetype close = open + 1;
    for (int depth = 1; close < text.size(); ++close) {
      if (text[close] == u'[') ++depth;
      if (text[close] == u']' && --depth == 0) break;
    }
    if (close >= text.size()) return;  // "[x" stays as it stands
    const std::u16string value = ValueOf(WideToAnsi(text.mid(open + 1, close - open - 1).toStdU16String()));
    cursor.setPosition(static_cast<int>(open + 1));
    const QTextCharFormat format = cursor.charFormat();
    cursor.setPosition(static_cast<int>(open));
    cursor.setPosition(static_cast<int>(close + 1), QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromStdU16String(value), format);
    pos = cursor.position();
    text = Document.toRawText();
  }
}

}  // namespace

double TRpPrepareRun::AddRichTextView(TRpBandContent& Content, TRpRichTextView& View, const TRpViewBox& Box,
                                      bool CanGrow) {
  QTextDocument document;
  std::string rtf(reinterpret_cast<const char*>(View.RichText.data()), View.RichText.size());
  const std::string memo = Trim(View.MemoText());
  if (memo.size() >= 2 && memo.front() == '[' && memo.back() == ']') {
    const TVariant value = Value(memo.substr(1, memo.size() - 2), &View);
    const std::u16string text = value.VarType() == varOleStr ? value.AsWideString() : AnsiToWide(VarToStr(value));
    rtf = WideToAnsi(text);
    if (!IsRtf(rtf)) {
      rtf.clear();
      document.setPlainText(QString::fromStdU16String(text));
    }
  }
  if (!rtf.empty() && !RpReadRichText(rtf, document)) {
    Fail(&View, Utf8ToAnsi("Kein Leser für Rich Text eingerichtet."));
  }
  ExpandBrackets(document, [&](const std::string& Name) { return RpFormatValue(Value(Name, &View), dfDefault, {}); });

  std::vector<TRpRichLine> lines = RpLayoutRichText(document, Box.Width - 2 * kRichInset, FLayout, FOut);
  double needed = 2 * kRichPad;
  for (const TRpRichLine& line : lines) needed += line.Height;
  double height = Box.Height;
  if (CanGrow && needed > height) {
    height = std::ceil(needed - kRichEpsilon);
  } else {
    // Lines that do not fit are cut; the first stays.
    double bottom = kRichPad;
    size_t fit = 0;
    while (fit < lines.size() && (fit == 0 || bottom + lines[fit].Height <= height - kRichPad + kRichEpsilon)) {
      bottom += lines[fit++].Height;
    }
    lines.resize(fit);
  }
  double y = Box.Top + kRichPad;
  for (TRpRichLine& line : lines) {
    for (TRpPreparedItem& item : line.Items) {
      item.Rect.Left += Box.Left + kRichInset;
      item.Rect.Right += Box.Left + kRichInset;
      item.Rect.Top += y;
      item.Rect.Bottom += y;
      Content.Items.push_back(std::move(item));
    }
    y += line.Height;
  }
  return height;
}
