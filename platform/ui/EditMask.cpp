/*
 * Turns a mask text into a list of positions and edits a display text against it, one character
 * per position, so that an index means the same place in both. The constructor builds the list
 * once; the editing calls then change the caller's string at input positions, and TypeChar and
 * Backspace hand back the next caret. FillState sorts a text into empty, partial or complete, and
 * ValueOf relies on that before it makes the stored value. DisplayOf goes the other way and lays a
 * stored value out over the mask.
 */
#include "platform/ui/EditMask.h"

#include <algorithm>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"

namespace {

using TKind = TEditMask::TKind;
using TCase = TEditMask::TCase;

// The mask's sections split at every ";" that no "\" escapes.
std::vector<std::u16string> SplitSections(const std::u16string& Text) {
  // Starts with one section, so even an empty text gives the constructor a sections[0] to read.
  std::vector<std::u16string> sections(1);
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'\\' && i + 1 < Text.size()) {
      // The backslash stays with its character because the constructor reads the escape again:
      // "\;0;0" splits into "\;0" and "0".
      sections.back() += Text.substr(i, 2);
      ++i;
    } else if (Text[i] == u';') {
      sections.emplace_back();
    } else {
      sections.back() += Text[i];
    }
  }
  return sections;
}

bool IsDigit(char16_t Ch) { return Ch >= u'0' && Ch <= u'9'; }

bool IsOptional(TKind Kind) {
  return Kind == TKind::OptDigit || Kind == TKind::OptDigitSign || Kind == TKind::OptLetter ||
         Kind == TKind::OptAlphaNum || Kind == TKind::OptAnyChar;
}

// Upper and lower case pairs of Windows-1252 letters beyond Latin-1.
constexpr char16_t CasePairs[][2] = {{u'\u0160', u'\u0161'}, {u'\u0152', u'\u0153'}, {u'\u017D', u'\u017E'},
                                     {u'\u0178', u'\u00FF'}};

}  // namespace

TEditMask::TEditMask(std::string_view MaskText) {
  std::vector<std::u16string> sections = SplitSections(AnsiToWide(MaskText));
  if (sections.size() >= 2 && sections[1] == u"0") FSaveLiterals = false;
  if (sections.size() >= 3 && !sections[2].empty()) FBlank = sections[2][0];
  const std::u16string& mask = sections[0];
  const TFormatSettings& fs = FormatSettings();
  TCase current = TCase::None;
  auto literal = [&](char16_t Ch) { FPositions.push_back({TKind::Literal, TCase::None, Ch}); };
  // An input position keeps the case in force where it stands, so a later ">" or "<" does not
  // reach back.
  auto input = [&](TKind Kind) { FPositions.push_back({Kind, current, 0}); };
  for (size_t i = 0; i < mask.size(); ++i) {
    char16_t c = mask[i];
    switch (c) {
      case u'\\':
        if (i + 1 < mask.size()) literal(mask[++i]);
        break;
      case u'>': current = TCase::Upper; break;
      case u'<':
        // "<>" has to be read as a pair here; taken singly, its ">" would switch to upper case.
        if (i + 1 < mask.size() && mask[i + 1] == u'>') {
          current = TCase::None;
          ++i;
        } else {
          current = TCase::Lower;
        }
        break;
      case u'!': FLeadingBlanks = true; break;
      case u'0': input(TKind::Digit); break;
      case u'9': input(TKind::OptDigit); break;
      case u'#': input(TKind::OptDigitSign); break;
      case u'L': input(TKind::Letter); break;
      case u'l': input(TKind::OptLetter); break;
      case u'A': input(TKind::AlphaNum); break;
      case u'a': input(TKind::OptAlphaNum); break;
      case u'C': input(TKind::AnyChar); break;
      case u'c': input(TKind::OptAnyChar); break;
      // The cast to an unsigned byte keeps a separator above 0x7F from being sign-extended into a
      // different char16_t.
      case u':': literal(static_cast<uint8_t>(fs.TimeSeparator)); break;
      case u'/': literal(static_cast<uint8_t>(fs.DateSeparator)); break;
      case u'_': literal(u' '); break;
      default: literal(c); break;
    }
  }
}

// The range check comes before the access, so callers may pass an index before the start or past
// the end and get false.
bool TEditMask::IsInput(int32_t Index) const {
  return Index >= 0 && Index < Length() && FPositions[Index].Kind != TKind::Literal;
}

bool TEditMask::IsRequired(int32_t Index) const { return IsInput(Index) && !IsOptional(FPositions[Index].Kind); }

bool TEditMask::IsLetter(char16_t Ch) {
  if ((Ch >= u'A' && Ch <= u'Z') || (Ch >= u'a' && Ch <= u'z')) return true;
  if (Ch == u'\u00AA' || Ch == u'\u00B5' || Ch == u'\u00BA') return true;
  if (Ch >= u'\u00C0' && Ch <= u'\u00FF') return Ch != u'\u00D7' && Ch != u'\u00F7';
  for (const auto& pair : CasePairs)
    if (Ch == pair[0] || Ch == pair[1]) return true;
  return false;
}

char16_t TEditMask::ApplyCase(TCase Case, char16_t Ch) {
  if (Case == TCase::None || !IsLetter(Ch)) return Ch;
  bool upper = Case == TCase::Upper;
  // Ch is known to be a letter here, so one comparison tells its case: 'a' (97) minus 32 is 'A'
  // (65).
  if (Ch < 0x80) return upper ? (Ch >= u'a' ? Ch - 32 : Ch) : (Ch <= u'Z' ? Ch + 32 : Ch);
  // The pairs go before the Latin-1 arithmetic because 0xFF has its upper case at 0x0178, not 32
  // below.
  for (const auto& pair : CasePairs) {
    if (Ch == pair[0] || Ch == pair[1]) return upper ? pair[0] : pair[1];
  }
  // Latin-1: lower case 0xE0 to 0xFE pairs with 0xC0 to 0xDE; sharp s,
  // the ordinal indicators and micro have no other case.
  if (upper && Ch >= u'\u00E0' && Ch <= u'\u00FE') return Ch - 32;
  if (!upper && Ch >= u'\u00C0' && Ch <= u'\u00DE' && Ch != u'\u00DF') return Ch + 32;
  return Ch;
}

bool TEditMask::Fits(const TPosition& Position, char16_t Ch) {
  switch (Position.Kind) {
    case TKind::Digit:
    case TKind::OptDigit: return IsDigit(Ch);
    case TKind::OptDigitSign: return IsDigit(Ch) || Ch == u'+' || Ch == u'-';
    case TKind::Letter:
    case TKind::OptLetter: return IsLetter(Ch);
    case TKind::AlphaNum:
    case TKind::OptAlphaNum: return IsLetter(Ch) || IsDigit(Ch);
    case TKind::AnyChar:
    case TKind::OptAnyChar: return Ch >= u' ';
    default: return false;
  }
}

std::u16string TEditMask::EmptyText() const {
  std::u16string text;
  for (const TPosition& p : FPositions) text += p.Kind == TKind::Literal ? p.Literal : FBlank;
  return text;
}

int32_t TEditMask::TypeChar(std::u16string& Text, int32_t Pos, char16_t Ch) const {
  // A text of another length cannot be a display text of this mask, so it is read as a stored
  // value and laid out first.
  if (Text.size() != FPositions.size()) Text = DisplayOf(Text);
  Pos = std::clamp(Pos, 0, Length());
  // Typing the literal that stands at the caret steps over it.
  if (Pos < Length() && !IsInput(Pos) && FPositions[Pos].Literal == Ch) return Pos + 1;
  int32_t i = Pos;
  while (i < Length() && !IsInput(i)) ++i;
  if (i >= Length()) return -1;
  const TPosition& p = FPositions[i];
  // A space clears an optional position and moves on; in a required digit or letter position Fits
  // refuses it.
  if (Ch == u' ' && IsOptional(p.Kind)) {
    Text[i] = FBlank;
  } else if (Fits(p, Ch)) {
    Text[i] = ApplyCase(p.Case, Ch);
  } else {
    return -1;
  }
  // The caret also passes the literals that follow: in "00-00" a digit typed at 1 gives 3.
  ++i;
  while (i < Length() && !IsInput(i)) ++i;
  return i;
}

void TEditMask::ClearRange(std::u16string& Text, int32_t Start, int32_t End) const {
  if (Text.size() != FPositions.size()) Text = EmptyText();
  for (int32_t i = std::max(Start, 0); i < std::min(End, Length()); ++i)
    if (IsInput(i)) Text[i] = FBlank;
}

int32_t TEditMask::Backspace(std::u16string& Text, int32_t Pos) const {
  int32_t i = std::min(Pos, Length()) - 1;
  while (i >= 0 && !IsInput(i)) --i;
  // Only literals stand before the caret, so nothing is blanked and the caret stays, clamped to
  // the mask.
  if (i < 0) return std::clamp(Pos, 0, Length());
  ClearRange(Text, i, i + 1);
  return i;
}

void TEditMask::DeleteAt(std::u16string& Text, int32_t Pos) const {
  int32_t i = std::max(Pos, 0);
  while (i < Length() && !IsInput(i)) ++i;
  // When no input position follows, i is at least Length() and ClearRange finds nothing to blank.
  ClearRange(Text, i, i + 1);
}

TEditMask::TFill TEditMask::FillState(const std::u16string& Text) const {
  bool any = false, missing = false;
  for (int32_t i = 0; i < Length(); ++i) {
    if (!IsInput(i)) continue;
    // Positions beyond the end of a shorter text count as unfilled.
    bool filled = i < static_cast<int32_t>(Text.size()) && Text[i] != FBlank;
    any = any || filled;
    if (!filled && IsRequired(i)) missing = true;
  }
  // Empty wins over missing required positions, so an untouched input passes ValueOf as "" instead
  // of raising.
  if (!any) return TFill::Empty;
  return missing ? TFill::Partial : TFill::Complete;
}

std::u16string TEditMask::ValueOf(const std::u16string& Text) const {
  TFill fill = FillState(Text);
  if (fill == TFill::Empty) return {};
  if (fill == TFill::Partial) throw EEditMaskError(Utf8ToWide("Die Eingabe entspricht nicht dem Muster."));
  std::u16string value;
  for (int32_t i = 0; i < Length(); ++i) {
    if (!IsInput(i)) {
      if (FSaveLiterals) value += FPositions[i].Literal;
    } else {
      char16_t c = i < static_cast<int32_t>(Text.size()) ? Text[i] : FBlank;
      // An open position becomes a space to hold its place: "1_3" under "999" gives "1 3".
      value += c == FBlank ? u' ' : c;
    }
  }
  // Unfilled optional positions are blanks at the end, or with "!" at the
  // front, and are not stored.
  if (FLeadingBlanks) {
    value.erase(0, value.find_first_not_of(u' ') == std::u16string::npos ? value.size()
                                                                          : value.find_first_not_of(u' '));
  } else {
    size_t last = value.find_last_not_of(u' ');
    value.erase(last == std::u16string::npos ? 0 : last + 1);
  }
  return value;
}

std::u16string TEditMask::DisplayOf(std::u16string_view Input) const {
  std::u16string text = EmptyText();
  std::u16string value(Input);
  if (FLeadingBlanks) {
    // The value fills the positions from the end.
    size_t positions = 0;
    for (int32_t i = 0; i < Length(); ++i)
      if (IsInput(i) || FSaveLiterals) ++positions;
    // For "!99-99" and the value "12" five characters are expected, so three spaces go in front
    // and the result is "__-12".
    if (value.size() < positions) value.insert(0, positions - value.size(), u' ');
  }
  std::u16string_view Value = value;
  size_t v = 0;
  for (int32_t i = 0; i < Length() && v < Value.size(); ++i) {
    const TPosition& p = FPositions[i];
    if (p.Kind == TKind::Literal) {
      // A literal uses up a character only when the value has it there; otherwise the character is
      // kept for the next input position. With "!" a padding space may stand in the literal's
      // place.
      if (FSaveLiterals && (Value[v] == p.Literal || (FLeadingBlanks && Value[v] == u' '))) ++v;
      continue;
    }
    // A space or a character that does not fit uses up its position but leaves it blank, so the
    // ones after it keep their places.
    char16_t c = Value[v++];
    if (c != u' ' && Fits(p, c)) text[i] = ApplyCase(p.Case, c);
  }
  return text;
}
