// The KestrelPL colouring; see KestrelPLStyler.h.
#include "platform/ui/editor/KestrelPLStyler.h"

#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QFont>
#include <QString>
#include <vector>

namespace {

const char* const ModuleKeywords[] = {
    "aggregates", "and", "append", "as", "bis", "const", "def", "dllproc", "else", "elsif", "end", "ende",
    "endproc", "endproz", "endsub", "except", "falls", "filter", "finally", "for", "if", "in", "include", "let",
    "library", "next", "nicht", "not", "oder", "or", "primärdatei", "primtableis", "procedure", "prozedur",
    "record", "relation", "repeat", "replace", "return", "selection", "selektion", "sonst", "sub", "to", "try",
    "und", "until", "uses", "var", "vardef", "while", "wiederhole"};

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
  std::string Ascii(Utf8);
  bool Plain = true;
  for (char& C : Ascii) {
    if (uint8_t(C) >= 0x80) Plain = false;
    if (C >= 'A' && C <= 'Z') C = char(C + 0x20);
  }
  if (Plain) return Ascii;
  return QString::fromUtf8(Utf8.data(), qsizetype(Utf8.size())).toLower().toStdString();
}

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

// Styles whole lines from the line of Start to the line of End.  The line
// state of a line is 1 when a "{" comment runs on past its end.
void TKestrelPLStyler::styleText(int Start, int End) {
  QsciScintilla* Ed = editor();
  if (!Ed || End <= Start) return;
  const long FirstLine = Ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, long(Start));
  const long From = Ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, FirstLine);
  const long LastLine = Ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, long(End));
  const long To = Ed->SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, LastLine);
  std::vector<char> Buf(size_t(To - From) + 1);
  Ed->SendScintilla(QsciScintilla::SCI_GETTEXTRANGE, From, To, Buf.data());
  const std::string_view T(Buf.data(), size_t(To - From));

  bool InComment = FirstLine > 0 && Ed->SendScintilla(QsciScintilla::SCI_GETLINESTATE, FirstLine - 1) != 0;
  long Line = FirstLine;
  startStyling(int(From));
  size_t i = 0;
  auto Emit = [this](size_t Len, int Style) { setStyling(int(Len), Style); };
  while (i < T.size()) {
    const uint8_t B = uint8_t(T[i]);
    size_t j = i + 1;
    int Style = stDefault;
    if (B == '\n') {
      Ed->SendScintilla(QsciScintilla::SCI_SETLINESTATE, Line, long(InComment ? 1 : 0));
      ++Line;
    } else if (InComment || B == '{') {
      const size_t Close = T.find('}', InComment ? i : i + 1);
      const size_t Eol = T.find('\n', i);
      if (Close != std::string_view::npos && (Eol == std::string_view::npos || Close < Eol)) {
        j = Close + 1;
        InComment = false;
      } else {
        j = Eol == std::string_view::npos ? T.size() : Eol;
        InComment = true;
      }
      Style = stComment;
    } else if (B == '.' && i + 1 < T.size() && T[i + 1] == '.') {
      j = T.find('\n', i);
      if (j == std::string_view::npos) j = T.size();
      Style = stComment;
    } else if (B == '"' || B == '\'') {
      while (j < T.size() && T[j] != char(B) && T[j] != '\n') ++j;
      if (j < T.size() && T[j] == char(B)) ++j;
      Style = stString;
    } else if (IsDigit(B)) {
      if (B == '0' && j < T.size() && (T[j] == 'x' || T[j] == 'X')) {
        ++j;
        while (j < T.size() && IsHexDigit(uint8_t(T[j]))) ++j;
      } else {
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
    Emit(j - i, Style);
    i = j;
  }
  Ed->SendScintilla(QsciScintilla::SCI_SETLINESTATE, Line, long(InComment ? 1 : 0));
}
