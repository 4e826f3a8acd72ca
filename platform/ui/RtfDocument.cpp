// The reader of the memo's RTF.  It walks the scanner's tokens with a
// stack of group states (character and paragraph properties, the
// destination, the "\uc" count) and gathers text into runs of one format,
// which it inserts into the document a run at a time.  A paragraph's
// properties are those in force at its "\par"; a last paragraph without
// text after the final "\par" is not made.
#include "platform/ui/RtfDocument.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/RtfScanner.h"

namespace {

// Where a group's text goes.
enum class TDestination : uint8_t { Text, FontTable, ColourTable, BulletDefinition, Skip };

// The equality decides whether new text can join the waiting run, so a property added here splits
// runs without further code; CharFormat must still be taught to show it.
struct TCharState {
  int Font = -1;  // -1: the default font
  // In half points, so 24 is 12 points.
  int HalfPoints = 24;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Strike = false;
  // Index into the colour table; 0 leaves the text without a colour of its own.
  int Colour = 0;
  bool operator==(const TCharState&) const = default;
};

// Indents stay in twips until FormatBlock turns them into pixels. Bullet holds until "\pard" or
// the end of the group that set it.
struct TParaState {
  Qt::Alignment Alignment = Qt::AlignLeft;
  int32_t LeftTwips = 0;
  int32_t FirstTwips = 0;
  int32_t RightTwips = 0;
  bool Bullet = false;
};

// Copied whole when a group opens and put back when it closes, so whatever a group changes ends
// with it. Anything that must outlive a group, such as the font and colour tables, belongs in the
// reader instead.
struct TGroupState {
  TCharState Char;
  TParaState Para;
  TDestination Destination = TDestination::Text;
  int32_t UnicodeSkip = 1;
};

struct TFontEntry {
  QString Name;
  int32_t Charset = 0;
  int32_t Pitch = 0;
};

// Deeper groups than this share the state of the deepest one kept, so a
// text of nothing but "{" cannot grow the stack without bound.
constexpr size_t MaxGroupStates = 1000;

// Twips per pixel of the document at 96 dots per inch.
constexpr double TwipsPerPixel = 15.0;

enum class TWordAction : uint8_t {
  SkipDestination, FontTable, ColourTable, BulletDefinition, BulletLevel, Rtf,
  DefaultFont, Plain, Font, FontCharset, FontPitch, FontSize, Bold, Italic, Underline, UnderlineNone, Strike,
  Colour, Red, Green, Blue, Paragraph, ParagraphDefault, Line, Tab, AlignLeft, AlignCenter, AlignRight,
  AlignJustify, LeftIndent, FirstIndent, RightIndent, Unicode, UnicodeSkip, Binary, Character,
};

// Character is used only with TWordAction::Character, where it is the text the word stands for.
struct TWordEntry {
  TWordAction Action;
  char16_t Character = 0;
};

// Built once, on the first call. The keys are views of string literals, so they stay valid as long
// as the map. A word that is absent here is ignored by TakeWord.
const std::unordered_map<std::string_view, TWordEntry>& Words() {
  using A = TWordAction;
  static const std::unordered_map<std::string_view, TWordEntry> words = {
      {"fonttbl", {A::FontTable}}, {"colortbl", {A::ColourTable}}, {"pn", {A::BulletDefinition}},
      {"pnlvlblt", {A::BulletLevel}}, {"rtf", {A::Rtf}}, {"deff", {A::DefaultFont}}, {"plain", {A::Plain}},
      {"f", {A::Font}}, {"fcharset", {A::FontCharset}}, {"fprq", {A::FontPitch}}, {"fs", {A::FontSize}},
      {"b", {A::Bold}}, {"i", {A::Italic}}, {"ul", {A::Underline}}, {"uld", {A::Underline}},
      {"uldb", {A::Underline}}, {"ulw", {A::Underline}}, {"ulwave", {A::Underline}}, {"ulth", {A::Underline}},
      {"uldash", {A::Underline}}, {"uldashd", {A::Underline}}, {"uldashdd", {A::Underline}},
      {"ulnone", {A::UnderlineNone}}, {"strike", {A::Strike}}, {"cf", {A::Colour}}, {"red", {A::Red}},
      {"green", {A::Green}}, {"blue", {A::Blue}}, {"par", {A::Paragraph}}, {"pard", {A::ParagraphDefault}},
      {"line", {A::Line}}, {"tab", {A::Tab}}, {"ql", {A::AlignLeft}}, {"qc", {A::AlignCenter}},
      {"qr", {A::AlignRight}}, {"qj", {A::AlignJustify}}, {"li", {A::LeftIndent}}, {"fi", {A::FirstIndent}},
      {"ri", {A::RightIndent}}, {"u", {A::Unicode}}, {"uc", {A::UnicodeSkip}}, {"bin", {A::Binary}},
      {"emdash", {A::Character, u'\u2014'}}, {"endash", {A::Character, u'\u2013'}},
      {"bullet", {A::Character, u'\u2022'}}, {"lquote", {A::Character, u'\u2018'}},
      {"rquote", {A::Character, u'\u2019'}}, {"ldblquote", {A::Character, u'\u201C'}},
      {"rdblquote", {A::Character, u'\u201D'}}, {"emspace", {A::Character, u'\u2003'}},
      {"enspace", {A::Character, u'\u2002'}},
      // Destinations whose text the memo does not show.
      {"pict", {A::SkipDestination}}, {"object", {A::SkipDestination}}, {"info", {A::SkipDestination}},
      {"stylesheet", {A::SkipDestination}}, {"header", {A::SkipDestination}}, {"headerl", {A::SkipDestination}},
      {"headerr", {A::SkipDestination}}, {"headerf", {A::SkipDestination}}, {"footer", {A::SkipDestination}},
      {"footerl", {A::SkipDestination}}, {"footerr", {A::SkipDestination}}, {"footerf", {A::SkipDestination}},
      {"fldinst", {A::SkipDestination}}, {"pntext", {A::SkipDestination}}, {"listtext", {A::SkipDestination}},
      {"listtable", {A::SkipDestination}}, {"listoverridetable", {A::SkipDestination}},
      {"revtbl", {A::SkipDestination}}, {"footnote", {A::SkipDestination}}, {"annotation", {A::SkipDestination}},
      {"nonshppict", {A::SkipDestination}}, {"filetbl", {A::SkipDestination}}, {"rsidtbl", {A::SkipDestination}},
      {"generator", {A::SkipDestination}}, {"xmlnstbl", {A::SkipDestination}}, {"themedata", {A::SkipDestination}},
      {"colorschememapping", {A::SkipDestination}}, {"latentstyles", {A::SkipDestination}},
      {"datastore", {A::SkipDestination}}, {"pnseclvl", {A::SkipDestination}}, {"pntxta", {A::SkipDestination}},
      {"pntxtb", {A::SkipDestination}},
  };
  return words;
}

// Reads one text into one document. Tokens change FState or add to FRun; FlushRun and EndParagraph
// carry the result into the document through FCursor. FRun is empty whenever FBlockPending is set,
// because EndParagraph flushes before it sets the flag and AppendText starts the block before it
// gathers text.
class TRtfDocumentReader {
public:
  explicit TRtfDocumentReader(QTextDocument& Document) : FDocument(Document), FCursor(&Document) {}

  TRtfReadResult Read(std::string_view Rtf);

private:
  // Handles one token; false when it closed the document's group.
  bool Take(const TRtfScanToken& Token);
  void OpenGroup();
  // False when the group closed was the document's.
  bool CloseGroup();
  void TakeWord(const TRtfScanToken& Token);
  void TakeSymbol(char Symbol);
  void TakeText(std::string_view Bytes);
  void TakeFontTableText(std::string_view Bytes);
  void TakeColourTableText(std::string_view Bytes);
  void CommitFont();
  void AppendText(const QString& Text);
  void AppendCharacter(char16_t Ch) { AppendText(QString(QChar(Ch))); }
  void FlushRun();
  void StartBlockIfPending();
  void EndParagraph();
  void FormatBlock();
  QTextCharFormat CharFormat(const TCharState& State) const;

  QTextDocument& FDocument;
  QTextCursor FCursor;
  TRtfScanner FScanner{TRtfWordRule::Standard};
  TGroupState FState;
  std::vector<TGroupState> FStack;
  size_t FSharedDepth = 0;  // open groups beyond MaxGroupStates
  // Set by "\*" and used up by the very next token.
  bool FIgnorableMark = false;
  int32_t FPendingSkip = 0;
  bool FDamaged = false;

  std::map<int32_t, TFontEntry> FFonts;
  int32_t FDefaultFont = 0;
  int32_t FFontNumber = 0;
  // The font entry being read; CommitFont files it under FFontNumber.
  TFontEntry FFontEntry;
  std::string FFontName;
  std::vector<std::optional<QColor>> FColours;
  int FRed = 0, FGreen = 0, FBlue = 0;
  // Tells an entry of "\red0\green0\blue0", which is black, from an empty one, which is automatic.
  bool FColourGiven = false;

  QString FRun;
  TCharState FRunState;
  // A paragraph has ended but the next block is not made yet. Waiting for text or another "\par"
  // is what keeps the final "\par" from leaving an empty paragraph behind.
  bool FBlockPending = false;
  // The list of the latest bullet paragraph, owned by the document, and below it the number of the
  // block that last joined it.
  QTextList* FList = nullptr;
  int FListLastBlock = -1;
};

TRtfReadResult TRtfDocumentReader::Read(std::string_view Rtf) {
  FScanner.SetText(Rtf);
  TRtfScanToken token;
  for (;;) {
    FScanner.Next(token);
    if (token.Kind == TRtfScanKind::End) {
      // FStack alone does not count groups past the limit, so the shared ones are asked for too.
      if (!FStack.empty() || FSharedDepth > 0) FDamaged = true;
      break;
    }
    if (!Take(token)) break;
  }
  FlushRun();
  // With a block pending, the last paragraph was formatted at its "\par"; formatting it again
  // would lay the properties now in force over it.
  if (!FBlockPending) FormatBlock();
  return TRtfReadResult{FDamaged};
}

bool TRtfDocumentReader::Take(const TRtfScanToken& Token) {
  // Must come before the switch: the mark concerns the group that holds it, and the token after it
  // decides whether that group is skipped.
  if (FIgnorableMark) {
    // "\*" makes the group a destination the memo skips unless it is the
    // bullet definition, whose bullet level it needs.
    FIgnorableMark = false;
    const bool bullets = Token.Kind == TRtfScanKind::ControlWord && Token.Word == "pn";
    if (!bullets) FState.Destination = TDestination::Skip;
  }
  switch (Token.Kind) {
    case TRtfScanKind::End: return false;
    case TRtfScanKind::GroupOpen: OpenGroup(); return true;
    case TRtfScanKind::GroupClose: return CloseGroup();
    case TRtfScanKind::Ignorable: FIgnorableMark = true; return true;
    case TRtfScanKind::ControlWord: TakeWord(Token); return true;
    case TRtfScanKind::ControlSymbol: TakeSymbol(Token.Word[0]); return true;
    case TRtfScanKind::Text: TakeText(Token.Text); return true;
  }
  return true;
}

void TRtfDocumentReader::OpenGroup() {
  FPendingSkip = 0;
  if (FStack.size() >= MaxGroupStates) {
    // Counted so that the matching "}" takes one off here and does not pop a state that belongs to
    // an outer group.
    ++FSharedDepth;
    return;
  }
  FStack.push_back(FState);
}

bool TRtfDocumentReader::CloseGroup() {
  FPendingSkip = 0;
  // Files a last name that has no ";" after it. It must run before FState is restored, while the
  // destination still says font table.
  if (FState.Destination == TDestination::FontTable) CommitFont();
  if (FSharedDepth > 0) {
    --FSharedDepth;
    return true;
  }
  if (FStack.empty()) return false;
  FState = FStack.back();
  FStack.pop_back();
  return true;
}

void TRtfDocumentReader::TakeWord(const TRtfScanToken& Token) {
  const auto found = Words().find(Token.Word);
  if (found == Words().end()) {
    // An unknown word is one fallback character too, just like a known one.
    if (FPendingSkip > 0) --FPendingSkip;
    return;
  }
  const TWordAction action = found->second.Action;
  const int32_t param = Token.HasParam ? Token.Param : 0;
  // "\b" and "\b1" switch on, "\b0" switches off.
  const bool on = !Token.HasParam || Token.Param != 0;
  // Binary data is passed over in every destination.
  if (action == TWordAction::Binary) {
    // The bytes may hold braces and backslashes, so they must not reach the scanner as tokens, not
    // even in a skipped picture. A negative count is taken as 0, since the cast would make it
    // huge.
    if (!FScanner.SkipBytes(static_cast<uint64_t>(std::max(param, 0)))) FDamaged = true;
    return;
  }
  if (FState.Destination == TDestination::Skip) return;
  if (FPendingSkip > 0 && action != TWordAction::Unicode) {
    --FPendingSkip;
    return;
  }
  TCharState& chr = FState.Char;
  TParaState& para = FState.Para;
  switch (action) {
    case TWordAction::SkipDestination: FState.Destination = TDestination::Skip; break;
    case TWordAction::FontTable: FState.Destination = TDestination::FontTable; break;
    case TWordAction::ColourTable: FState.Destination = TDestination::ColourTable; break;
    case TWordAction::BulletDefinition: FState.Destination = TDestination::BulletDefinition; break;
    case TWordAction::BulletLevel:
      // The definition's group ends before the paragraph does: the bullet
      // belongs to the group around it.
      if (FState.Destination == TDestination::BulletDefinition && !FStack.empty()) FStack.back().Para.Bullet = true;
      break;
    case TWordAction::Rtf: break;
    case TWordAction::DefaultFont: FDefaultFont = param; break;
    case TWordAction::Plain: chr = TCharState{}; break;
    case TWordAction::Font:
      // In the font table "\f" starts an entry, elsewhere it picks a font. The commit files the
      // entry before it, which serves tables without inner groups, and clears the character set
      // and pitch, so those count only when they follow "\f".
      if (FState.Destination == TDestination::FontTable) {
        CommitFont();
        FFontNumber = param;
      } else {
        chr.Font = param;
      }
      break;
    case TWordAction::FontCharset:
      if (FState.Destination == TDestination::FontTable) FFontEntry.Charset = param;
      break;
    case TWordAction::FontPitch:
      if (FState.Destination == TDestination::FontTable) FFontEntry.Pitch = param;
      break;
    // A missing, zero or negative size gives 24 half points, and none goes above 3276, which is
    // 1638 points.
    case TWordAction::FontSize: chr.HalfPoints = param > 0 ? std::min(param, 3276) : 24; break;
    case TWordAction::Bold: chr.Bold = on; break;
    case TWordAction::Italic: chr.Italic = on; break;
    case TWordAction::Underline: chr.Underline = on; break;
    case TWordAction::UnderlineNone: chr.Underline = false; break;
    case TWordAction::Strike: chr.Strike = on; break;
    // No negative index gets through, as CharFormat casts it to an unsigned type.
    case TWordAction::Colour: chr.Colour = std::max(param, 0); break;
    case TWordAction::Red: FRed = std::clamp(param, 0, 255), FColourGiven = true; break;
    case TWordAction::Green: FGreen = std::clamp(param, 0, 255), FColourGiven = true; break;
    case TWordAction::Blue: FBlue = std::clamp(param, 0, 255), FColourGiven = true; break;
    case TWordAction::Paragraph:
      if (FState.Destination == TDestination::Text) EndParagraph();
      break;
    // Takes the bullet away as well as alignment and indents.
    case TWordAction::ParagraphDefault: para = TParaState{}; break;
    // A line separator is not among the characters of EndsBlock, so the paragraph goes on after
    // it.
    case TWordAction::Line: AppendCharacter(QChar::LineSeparator); break;
    case TWordAction::Tab: AppendCharacter(u'\t'); break;
    case TWordAction::AlignLeft: para.Alignment = Qt::AlignLeft; break;
    case TWordAction::AlignCenter: para.Alignment = Qt::AlignHCenter; break;
    case TWordAction::AlignRight: para.Alignment = Qt::AlignRight; break;
    case TWordAction::AlignJustify: para.Alignment = Qt::AlignJustify; break;
    case TWordAction::LeftIndent: para.LeftTwips = param; break;
    case TWordAction::FirstIndent: para.FirstTwips = param; break;
    case TWordAction::RightIndent: para.RightTwips = param; break;
    case TWordAction::Unicode:
      // The parameter is a signed 16-bit number: -10179 becomes 55357 (0xD83D) and -8704 becomes
      // 56832 (0xDE00). These two are the halves of U+1F600 and meet again in FRun when their
      // format is the same.
      AppendCharacter(static_cast<char16_t>(param < 0 ? param + 65536 : param));
      FPendingSkip = FState.UnicodeSkip;
      break;
    case TWordAction::UnicodeSkip: FState.UnicodeSkip = std::max(param, 0); break;
    case TWordAction::Binary: break;
    case TWordAction::Character: AppendCharacter(found->second.Character); break;
  }
}

void TRtfDocumentReader::TakeSymbol(char Symbol) {
  if (FState.Destination == TDestination::Skip) return;
  if (FPendingSkip > 0) {
    --FPendingSkip;
    return;
  }
  switch (Symbol) {
    case '~': AppendCharacter(u'\u00A0'); break;
    case '-': AppendCharacter(u'\u00AD'); break;
    case '_': AppendCharacter(u'\u2011'); break;
    // A backslash before a line end means the same as "\par".
    case '\r':
    case '\n':
      if (FState.Destination == TDestination::Text) EndParagraph();
      break;
    default: break;
  }
}

void TRtfDocumentReader::TakeText(std::string_view Bytes) {
  // Only the fallback is cut off: with a count of 1, "?abc" leaves "abc". If the text is shorter
  // than the count, the rest is taken from the tokens that follow.
  if (FPendingSkip > 0) {
    const size_t skipped = std::min(Bytes.size(), static_cast<size_t>(FPendingSkip));
    FPendingSkip -= static_cast<int32_t>(skipped);
    Bytes.remove_prefix(skipped);
  }
  if (Bytes.empty()) return;
  switch (FState.Destination) {
    case TDestination::Text: {
      const std::u16string wide = AnsiToWide(Bytes);
      AppendText(QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())));
      break;
    }
    case TDestination::FontTable: TakeFontTableText(Bytes); break;
    case TDestination::ColourTable: TakeColourTableText(Bytes); break;
    case TDestination::BulletDefinition:
    case TDestination::Skip: break;
  }
}

// A name may come in several tokens, so it is gathered in FFontName until its ";".
void TRtfDocumentReader::TakeFontTableText(std::string_view Bytes) {
  for (char c : Bytes) {
    if (c == ';')
      CommitFont();
    else
      FFontName += c;
  }
}

// Reached from a ";", from the next "\f" and from the end of a group, so it often runs twice for
// one font. The second time the name is empty and nothing is stored, but the entry is cleared
// either way. A number given twice keeps the later font.
void TRtfDocumentReader::CommitFont() {
  const std::u16string wide = AnsiToWide(FFontName);
  FFontEntry.Name = QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())).trimmed();
  if (!FFontEntry.Name.isEmpty()) FFonts[FFontNumber] = FFontEntry;
  FFontName.clear();
  FFontEntry = TFontEntry{};
}

// Each ";" ends an entry, and the entry's position is its "\cf" number. From
// ";\red0\green128\blue0;" entry 0 is automatic and entry 1 is green.
void TRtfDocumentReader::TakeColourTableText(std::string_view Bytes) {
  for (char c : Bytes) {
    if (c != ';') continue;
    // An entry without components is the automatic colour.
    FColours.push_back(FColourGiven ? std::optional<QColor>(QColor(FRed, FGreen, FBlue)) : std::nullopt);
    // A component the next entry leaves out then counts as 0 and not as the value before.
    FRed = FGreen = FBlue = 0;
    FColourGiven = false;
  }
}

// The characters a document takes as the end of a block: a paragraph
// ends there.
bool EndsBlock(QChar Ch) {
  return Ch == u'\r' || Ch == u'\n' || Ch == QChar::ParagraphSeparator || Ch == QChar(0xFDD0) || Ch == QChar(0xFDD1);
}

void TRtfDocumentReader::AppendText(const QString& Text) {
  if (FState.Destination != TDestination::Text) return;
  qsizetype start = 0;
  for (;;) {
    qsizetype end = start;
    while (end < Text.size() && !EndsBlock(Text[end])) ++end;
    if (end > start) {
      StartBlockIfPending();
      // The waiting text is inserted only when text of another format arrives, so words that
      // change a format and change it back split nothing.
      if (!FRun.isEmpty() && !(FRunState == FState.Char)) FlushRun();
      FRunState = FState.Char;
      FRun += QStringView(Text).mid(start, end - start);
    }
    if (end == Text.size()) return;
    EndParagraph();
    start = end + 1;
  }
}

// Font and colour numbers are looked up now and not when the text came, so the tables must have
// been read by this point.
void TRtfDocumentReader::FlushRun() {
  if (FRun.isEmpty()) return;
  FCursor.insertText(FRun, CharFormat(FRunState));
  FRun.clear();
}

void TRtfDocumentReader::StartBlockIfPending() {
  if (!FBlockPending) return;
  FBlockPending = false;
  // A fresh block format, so the new block does not join the list of the
  // one before.
  FCursor.insertBlock(QTextBlockFormat(), CharFormat(FState.Char));
}

// Starting the block first is what makes an empty paragraph: in "a\par\par b" the second "\par"
// makes block 1, formats it and leaves "b" to start block 2. The flush must come before
// FormatBlock, which looks at the block's length.
void TRtfDocumentReader::EndParagraph() {
  StartBlockIfPending();
  FlushRun();
  FormatBlock();
  FBlockPending = true;
}

void TRtfDocumentReader::FormatBlock() {
  const TParaState& para = FState.Para;
  QTextBlockFormat format;
  format.setAlignment(para.Alignment);
  // For example, 720 twips become 48 pixels.
  format.setLeftMargin(para.LeftTwips / TwipsPerPixel);
  format.setRightMargin(para.RightTwips / TwipsPerPixel);
  format.setTextIndent(para.FirstTwips / TwipsPerPixel);
  // Set before the block joins a list: a block's list is recorded in its block format, and this
  // call replaces that.
  FCursor.setBlockFormat(format);
  // A length of 1 is the separator alone. The empty paragraph keeps its character format here, as
  // it has no run to carry it.
  if (FCursor.block().length() <= 1) FCursor.setBlockCharFormat(CharFormat(FState.Char));
  if (!para.Bullet) return;
  const int number = FCursor.blockNumber();
  // Only a bullet paragraph right after another one continues the list; after any gap a new list
  // starts. Block 0 passes the number test too, since -1 equals the starting value, so the test
  // for null must stay.
  if (FList != nullptr && FListLastBlock == number - 1) {
    FList->add(FCursor.block());
  } else {
    QTextListFormat listFormat;
    listFormat.setStyle(QTextListFormat::ListDisc);
    listFormat.setIndent(1);
    FList = FCursor.createList(listFormat);
  }
  FListLastBlock = number;
}

QTextCharFormat TRtfDocumentReader::CharFormat(const TCharState& State) const {
  QTextCharFormat format;
  // A number the table lacks sets no font at all, and the text shows in the document's default
  // font.
  const auto font = FFonts.find(State.Font < 0 ? FDefaultFont : State.Font);
  if (font != FFonts.end()) {
    format.setFontFamilies(QStringList{font->second.Name});
    format.setProperty(RtfFontCharsetProperty, font->second.Charset);
    format.setProperty(RtfFontPitchProperty, font->second.Pitch);
    if (font->second.Pitch == 1) format.setFontFixedPitch(true);
  }
  // Halves survive: 17 gives 8.5 points.
  format.setFontPointSize(State.HalfPoints / 2.0);
  format.setFontWeight(State.Bold ? QFont::Bold : QFont::Normal);
  format.setFontItalic(State.Italic);
  format.setFontUnderline(State.Underline);
  format.setFontStrikeOut(State.Strike);
  // Index 0, an index past the table and an automatic entry all leave the foreground unset, which
  // the writer gives back as "\cf0".
  if (State.Colour > 0 && static_cast<size_t>(State.Colour) < FColours.size() && FColours[State.Colour])
    format.setForeground(QBrush(*FColours[State.Colour]));
  return format;
}

}  // namespace

TRtfReadResult ReadRtfDocument(std::string_view Rtf, QTextDocument& Document) {
  const bool undo = Document.isUndoRedoEnabled();
  // Switched off before the clear, so neither the clearing nor the reading is recorded as steps to
  // undo. The caller's setting comes back at the end.
  Document.setUndoRedoEnabled(false);
  Document.clear();
  TRtfDocumentReader reader(Document);
  const TRtfReadResult result = reader.Read(Rtf);
  Document.setUndoRedoEnabled(undo);
  return result;
}
