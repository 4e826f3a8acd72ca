// The KestrelPL colouring; see KestrelPLStyler.h.
#include "platform/ui/editor/KestrelPLStyler.h"

#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QFont>
#include <QString>
#include <algorithm>
#include <vector>

namespace {

// Entries must be in lower case: IsKeyword folds the word it looks up, not the table.
const char* const ModuleKeywords[] = {
    "aggregates", "and", "append", "as", "bis", "const", "def", "dllproc", "else", "elsif", "end", "ende",
    "endproc", "endproz", "endsub", "except", "falls", "filter", "finally", "for", "if", "in", "include", "let",
    "library", "next", "nicht", "not", "oder", "or", "primärdatei", "primtableis", "procedure", "prozedur",
    "record", "relation", "repeat", "replace", "return", "selection", "selektion", "sonst", "sub", "to", "try",
    "und", "until", "uses", "var", "vardef", "while", "wiederhole"};

// Neither table contains the other: "const" is only in the module list, "group" only in this one.
// A word meant for both kinds has to be entered twice.
const char* const JobKeywords[] = {
    "ab", "aggregates", "ak", "andernfalls", "append", "as", "bis", "cl", "cp", "data", "daten", "de", "def",
    "do", "dx", "dy", "ec", "else", "elsif", "end", "ende", "endproc", "endproz", "endsub", "epilog", "epilogue",
    "evl", "except", "falls", "ff", "filter", "finally", "fl", "font", "footer", "for", "fuß", "gc", "gp", "gr",
    "group", "groupfooter", "groupheader", "gruppe", "gruppenfuss", "gruppenfuß", "gruppenkopf", "he", "header",
    "hf", "hl", "ht", "if", "in", "include", "kopf", "let", "letter", "mb", "mm", "mr", "mt", "nb", "next", "nl",
    "pa", "pl", "pn", "po", "primärdatei", "primtableis", "procedure", "prolog", "prologue", "prozedur", "ps",
    "pw", "record", "relation", "repeat", "replace", "report", "rw", "selection", "selektion", "serienbrief",
    "setaccess", "setfont", "sonst", "sortby", "st", "sub", "sv", "try", "until", "uses", "var", "vardef", "vl",
    "vx", "while", "wiederhole", "zugriff"};

// Lower case; ASCII words (nearly all) without a detour through QString.
std::string FoldCase(std::string_view Utf8) {
  // Folds ASCII letters in place and notes whether any other byte occurs. If one does, the result
  // is dropped and Qt folds the original text, because a letter such as "Ä" takes two bytes in
  // UTF-8: "PRIMÄRDATEI" becomes "primärdatei" only that way.
  std::string Ascii(Utf8);
  bool Plain = true;
  for (char& C : Ascii) {
    if (uint8_t(C) >= 0x80) Plain = false;
    if (C >= 'A' && C <= 'Z') C = char(C + 0x20);
  }
  if (Plain) return Ascii;
  return QString::fromUtf8(Utf8.data(), qsizetype(Utf8.size())).toLower().toStdString();
}

// Bytes from 0x80 up count as word bytes, so a UTF-8 letter is never split: "fuß" is one word of
// four bytes.
bool IsWordByte(uint8_t B) {
  return (B >= 'a' && B <= 'z') || (B >= 'A' && B <= 'Z') || (B >= '0' && B <= '9') || B == '_' || B >= 0x80;
}
bool IsDigit(uint8_t B) { return B >= '0' && B <= '9'; }
bool IsHexDigit(uint8_t B) { return IsDigit(B) || (B >= 'a' && B <= 'f') || (B >= 'A' && B <= 'F'); }

}  // namespace

TKestrelPLStyler::TKestrelPLStyler(TKind Kind, QObject* Parent) : QsciLexerCustom(Parent), FKind(Kind) {
  if (Kind == TKind::Module)
    for (const char* K : ModuleKeywords) FKeywords.insert(K);
  else
    for (const char* K : JobKeywords) FKeywords.insert(K);
}

bool TKestrelPLStyler::IsKeyword(std::string_view Word) const { return FKeywords.count(FoldCase(Word)) != 0; }

const char* TKestrelPLStyler::language() const { return FKind == TKind::Module ? "KestrelPL Module" : "KestrelPL"; }

// An empty description tells QScintilla that a style number is not in use, so a new style needs a
// case here.
QString TKestrelPLStyler::description(int Style) const {
  switch (Style) {
    case stDefault: return QStringLiteral("Default");
    case stComment: return QStringLiteral("Comment");
    case stString: return QStringLiteral("String");
    case stKeyword: return QStringLiteral("Keyword");
    case stNumber: return QStringLiteral("Number");
    case stSymbol: return QStringLiteral("Symbol");
    default: return QString();
  }
}

QColor TKestrelPLStyler::defaultColor(int Style) const {
  switch (Style) {
    case stComment: return QColor(0x00, 0x00, 0x80);
    case stString: return QColor(0x00, 0x80, 0x00);
    case stKeyword: return QColor(0x00, 0x00, 0xFF);
    default: return QColor(Qt::black);
  }
}

QFont TKestrelPLStyler::defaultFont(int Style) const {
  QFont F = QsciLexerCustom::defaultFont(Style);
  if (Style == stComment) F.setItalic(true);
  return F;
}

QColor TKestrelPLStyler::defaultPaper(int) const { return QColor(Qt::white); }

namespace {

using Sci = QsciScintillaBase;

// Lines above the view worth leaving for later.
constexpr long LeastLinesLeft = 500;

std::string TextRange(QsciScintilla& Ed, long From, long To) {
  // The control writes a terminating NUL after the text, hence one byte more, cut off again below.
  // Positions count bytes, not characters.
  std::string Buf(size_t(To - From) + 1, '\0');
  Ed.SendScintilla(Sci::SCI_GETTEXTRANGE, From, To, Buf.data());
  Buf.resize(size_t(To - From));
  return Buf;
}

// The view's first line and the line after its last (document lines).
std::pair<long, long> ShownLines(QsciScintilla& Ed) {
  const long Top = Ed.SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE, Ed.SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE));
  return {Top, Top + Ed.SendScintilla(Sci::SCI_LINESONSCREEN) + 2};
}

}  // namespace

// The line state of a line is 1 when a "{" comment runs on past its end.
// Styling goes whole lines at a time; the styles go to the control in one
// call.
bool TKestrelPLStyler::StyleLines(long First, long Last, bool InComment) {
  // Needs an editor, which both callers have checked. InComment comes in as the state before First
  // and is returned as the state after Last, so styleText can carry it from one stretch to the
  // next.
  QsciScintilla& Ed = *editor();
  // With the line end of Last.
  const long From = Ed.SendScintilla(Sci::SCI_POSITIONFROMLINE, First);
  // The last line of the document has no next line to give its end, so the text's length does.
  const long To = Last + 1 < Ed.SendScintilla(Sci::SCI_GETLINECOUNT) ? Ed.SendScintilla(Sci::SCI_POSITIONFROMLINE, Last + 1)
                                                                   : Ed.SendScintilla(Sci::SCI_GETLENGTH);
  const std::string Text = TextRange(Ed, From, To);
  const std::string_view T(Text);
  // One style byte for each text byte, at the same index; the loop overwrites only the runs that
  // are not default.
  std::string Styles(T.size(), char(stDefault));
  long Line = First;
  size_t i = 0;
  // Each pass takes one token, from i up to j. Every branch leaves j beyond i, so the loop ends.
  while (i < T.size()) {
    const uint8_t B = uint8_t(T[i]);
    size_t j = i + 1;
    int Style = stDefault;
    if (B == '\n') {
      Ed.SendScintilla(Sci::SCI_SETLINESTATE, Line, long(InComment ? 1 : 0));
      ++Line;
    } else if (InComment || B == '{') {
      // Comments do not nest: in "{a {b} c}" the first "}" closes, and the last one is coloured as
      // a symbol.
      const size_t Close = T.find('}', InComment ? i : i + 1);
      const size_t Eol = T.find('\n', i);
      if (Close != std::string_view::npos && (Eol == std::string_view::npos || Close < Eol)) {
        j = Close + 1;
        InComment = false;
      } else {
        // A comment still open stops before the line end, so the branch for "\n" gets to store the
        // line's state as 1.
        j = Eol == std::string_view::npos ? T.size() : Eol;
        InComment = true;
      }
      Style = stComment;
    } else if (B == '.' && i + 1 < T.size() && T[i + 1] == '.') {
      // Runs to the end of the line whatever it contains; a "{" in it opens nothing.
      j = T.find('\n', i);
      if (j == std::string_view::npos) j = T.size();
      Style = stComment;
    } else if (B == '"' || B == '\'') {
      while (j < T.size() && T[j] != char(B) && T[j] != '\n') ++j;
      // A string ends with its line at the latest: without a closing quote nothing is carried over
      // to the next one.
      if (j < T.size() && T[j] == char(B)) ++j;
      Style = stString;
    } else if (IsDigit(B)) {
      if (B == '0' && j < T.size() && (T[j] == 'x' || T[j] == 'X')) {
        ++j;
        while (j < T.size() && IsHexDigit(uint8_t(T[j]))) ++j;
      } else {
        // A single dot belongs to the number, two dots start a comment: "3.14" is taken whole,
        // while "12.. note" gives the number "12" and then the comment.
        while (j < T.size() && (IsDigit(uint8_t(T[j])) || T[j] == '.') &&
               !(T[j] == '.' && j + 1 < T.size() && T[j + 1] == '.'))
          ++j;
      }
      Style = stNumber;
    } else if (IsWordByte(B)) {
      while (j < T.size() && IsWordByte(uint8_t(T[j]))) ++j;
      Style = IsKeyword(T.substr(i, j - i)) ? stKeyword : stDefault;
    } else if (B != ' ' && B != '\t' && B != '\r') {
      Style = stSymbol;
    }
    if (Style != stDefault) std::fill(Styles.begin() + ptrdiff_t(i), Styles.begin() + ptrdiff_t(j), char(Style));
    i = j;
  }
  // Still equal to Last only if that line had no "\n", as at the end of the document; the loop has
  // then not stored its state.
  if (Line == Last) Ed.SendScintilla(Sci::SCI_SETLINESTATE, Line, long(InComment ? 1 : 0));
  startStyling(int(From));
  Ed.SendScintilla(Sci::SCI_SETSTYLINGEX, long(Styles.size()), Styles.data());
  return InComment;
}

void TKestrelPLStyler::ForgetUnstyledFrom(long Line) {
  while (!FUnstyled.empty() && FUnstyled.back().first >= Line) FUnstyled.pop_back();
  if (!FUnstyled.empty() && FUnstyled.back().second > Line) FUnstyled.back().second = Line;
}

bool TKestrelPLStyler::IsUnstyled(long Line) const {
  for (const auto& [First, End] : FUnstyled)
    if (Line >= First && Line < End) return true;
  return false;
}

// Styles whole lines from the line of Start to the line of End.
void TKestrelPLStyler::styleText(int Start, int End) {
  QsciScintilla* Ed = editor();
  if (!Ed || End <= Start) return;
  const long FirstLine = Ed->SendScintilla(Sci::SCI_LINEFROMPOSITION, long(Start));
  const long LastLine = Ed->SendScintilla(Sci::SCI_LINEFROMPOSITION, long(End));
  // The control styles everything from FirstLine on again.
  ForgetUnstyledFrom(FirstLine);
  // The stored state of a line left unstyled may be stale. Such lines are only ever left outside a
  // comment and without a "{", so false is right for them.
  bool InComment = FirstLine > 0 && !IsUnstyled(FirstLine - 1) &&
                   Ed->SendScintilla(Sci::SCI_GETLINESTATE, FirstLine - 1) != 0;
  const auto [Top, Bottom] = ShownLines(*Ed);
  // Leaving lines out is tried only for a request that ends within the view and starts at least
  // 500 lines above it: with FirstLine 0, a Top of 400 styles everything, a Top of 600 goes on
  // below.
  if (LastLine > Bottom || Top - FirstLine < LeastLinesLeft) {
    StyleLines(FirstLine, LastLine, InComment);
    return;
  }
  // A request for the view only: the lines above it are styled up to the
  // last "{" and on through a comment still open there, the rest is left
  // for later.
  const long From = Ed->SendScintilla(Sci::SCI_POSITIONFROMLINE, FirstLine);
  const long TopPos = Ed->SendScintilla(Sci::SCI_POSITIONFROMLINE, Top);
  const std::string Above = TextRange(*Ed, From, TopPos);
  long Line = FirstLine;
  if (const size_t Open = Above.rfind('{'); Open != std::string::npos) {
    const long OpenLine = Ed->SendScintilla(Sci::SCI_LINEFROMPOSITION, From + long(Open));
    // The "{" found may stand in a string or a ".." comment, so StyleLines decides whether a
    // comment is really open after it.
    InComment = StyleLines(Line, OpenLine, InComment);
    Line = OpenLine + 1;
  }
  if (InComment && Line < Top) {
    // The first "}" closes it; no "{" follows.
    const size_t Close = Above.find('}', size_t(Ed->SendScintilla(Sci::SCI_POSITIONFROMLINE, Line) - From));
    const long CloseLine =
        Close == std::string::npos ? Top - 1 : Ed->SendScintilla(Sci::SCI_LINEFROMPOSITION, From + long(Close));
    InComment = StyleLines(Line, CloseLine, InComment);
    Line = CloseLine + 1;
  }
  if (!InComment && Line < Top) {
    FUnstyled.emplace_back(Line, Top);
    Line = Top;
  }
  StyleLines(Line, LastLine, InComment);
}

void TKestrelPLStyler::StyleShownLines() {
  QsciScintilla* Ed = editor();
  if (!Ed || FUnstyled.empty()) return;
  // Read before any styling, since StyleLines moves it.
  const long EndStyled = Ed->SendScintilla(Sci::SCI_GETENDSTYLED);
  // Lines from the control's styled end on are asked for again anyway.
  ForgetUnstyledFrom(Ed->SendScintilla(Sci::SCI_LINEFROMPOSITION, EndStyled));
  const auto [Top, Bottom] = ShownLines(*Ed);
  std::vector<std::pair<long, long>> Left;
  for (const auto& [First, End] : FUnstyled) {
    const long A = std::max(First, Top), B = std::min(End, Bottom);
    if (A >= B) {
      Left.emplace_back(First, End);
      continue;
    }
    // No comment is open in a range left over, hence false; StyleLines includes its last line,
    // hence B - 1.
    StyleLines(A, B - 1, false);
    if (First < A) Left.emplace_back(First, A);
    if (B < End) Left.emplace_back(B, End);
  }
  FUnstyled = std::move(Left);
  // Styling here moved the control's styled end: back to where it was.
  startStyling(int(EndStyled));
}
