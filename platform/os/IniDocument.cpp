/*
 * Turns INI text into an ordered list of sections and back. Loading cuts the text into lines,
 * ReadField takes each name or value from its line, unescapes it through ReadQuoted and converts
 * it to Windows-1252, and WriteValue stores it. Saving walks FSections and lets Encode quote the
 * fields that NeedsQuotes picks, so the rules of NeedsQuotes and ReadField must change together.
 * Lookups are linear and go by SameFileName, and SectionFor adds a section only when none matches,
 * which keeps section names unique.
 */
#include "platform/os/IniDocument.h"

#include <optional>

#include "platform/classlib/CodePages.h"
#include "platform/os/FileNames.h"

namespace {

// The place of a field in its line, which decides the characters that would end it early or change
// the meaning of the line.
enum class TField { Section, Name, Value };

// Takes an unsigned char because a Windows-1252 letter such as 0xE4 is negative in a signed char
// and would pass for a control character.
bool IsControl(unsigned char C) { return C < 0x20 || C == 0x7F; }

bool NeedsQuotes(std::string_view Text, TField Kind) {
  if (Text.empty()) return Kind != TField::Value;
  // The reader trims outer blanks and takes a leading quote for the start of a quoted field.
  if (Text.front() == ' ' || Text.back() == ' ' || Text.front() == '"') return true;
  for (char c : Text)
    if (IsControl(static_cast<unsigned char>(c))) return true;
  // A bare value runs to the end of its line, so "a=b" or "; x" needs no quotes there.
  if (Kind == TField::Value) return false;
  // At the start of a line these would turn a name into a section header or a comment.
  if (Text.front() == '[' || Text.front() == ';' || Text.front() == '#') return true;
  return Text.find_first_of(Kind == TField::Name ? "=" : "]") != std::string_view::npos;
}

// The field as it stands in the file: UTF-8, quoted when needed.
std::string Encode(std::string_view Ansi, TField Kind) {
  const std::string text = AnsiToUtf8(Ansi);
  // A bare field keeps its backslashes single, as in Software\A, since the reader unescapes only
  // inside quotes.
  if (!NeedsQuotes(Ansi, Kind)) return text;
  static const char kHex[] = "0123456789ABCDEF";
  std::string r = "\"";
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': r += "\\\\"; break;
      case '"': r += "\\\""; break;
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      default:
        // Bytes of multi-byte UTF-8 characters are 0x80 or above and go out as they are; 0x7F
        // becomes \x7F.
        if (IsControl(u)) {
          r += "\\x";
          r += kHex[u >> 4];
          r += kHex[u & 15];
        } else {
          r += c;
        }
    }
  }
  return r + "\"";
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Reads a quoted field from Text[Pos] (the opening quote); Pos moves past
// the closing quote.  Nothing for a broken quote.
std::optional<std::string> ReadQuoted(std::string_view Text, size_t& Pos) {
  // Pos moves only on success; a failed read leaves it at the opening quote.
  std::string r;
  for (size_t i = Pos + 1; i < Text.size(); ++i) {
    char c = Text[i];
    if (c == '"') {
      Pos = i + 1;
      return r;
    }
    if (c != '\\') {
      r += c;
      continue;
    }
    if (++i >= Text.size()) return std::nullopt;
    switch (Text[i]) {
      case '\\': r += '\\'; break;
      case '"': r += '"'; break;
      case 't': r += '\t'; break;
      case 'n': r += '\n'; break;
      case 'r': r += '\r'; break;
      case 'x': {
        // Here i stands on the x, and both digits must still lie within the text.
        if (i + 2 >= Text.size()) return std::nullopt;
        const int hi = HexDigit(Text[i + 1]), lo = HexDigit(Text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // One byte of the UTF-8 text, since ReadField converts only after unescaping: \x7F gives 7
        // * 16 + 15 = 127.
        r += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

// A field that ends at Stop (or at the end of the line when Stop is 0).
// Pos moves to the stop character.
std::optional<std::string> ReadField(std::string_view Line, size_t& Pos, char Stop) {
  while (Pos < Line.size() && (Line[Pos] == ' ' || Line[Pos] == '\t')) ++Pos;
  std::optional<std::string> field;
  if (Pos < Line.size() && Line[Pos] == '"') {
    field = ReadQuoted(Line, Pos);
    if (!field) return std::nullopt;
    while (Pos < Line.size() && (Line[Pos] == ' ' || Line[Pos] == '\t')) ++Pos;
    // Only blanks may stand between the closing quote and the stop character, so a line like "a"
    // b=1 is unreadable.
    if (Stop != 0 && (Pos >= Line.size() || Line[Pos] != Stop)) return std::nullopt;
    if (Stop == 0 && Pos != Line.size()) return std::nullopt;
  } else {
    // A section ends at the last bracket, so [a]b] names "a]b"; a name ends at the first "=",
    // which leaves later ones to the value.
    size_t end = Stop == 0 ? Line.size() : (Stop == ']' ? Line.rfind(Stop) : Line.find(Stop, Pos));
    if (end == std::string_view::npos || end < Pos) return std::nullopt;
    field = std::string(TrimBlanks(Line.substr(Pos, end - Pos)));
    Pos = end;
  }
  return Utf8ToAnsi(*field);
}

}  // namespace

// Replaces the whole content; sections held before are dropped even when the text is empty.
void TIniDocument::LoadFromText(std::string_view Utf8) {
  FSections.clear();
  // Stays valid while values are added: WriteValue finds the section by its own name, so FSections
  // does not grow under the pointer.
  TSection* current = nullptr;
  size_t start = 0;
  while (start < Utf8.size()) {
    size_t end = Utf8.find('\n', start);
    if (end == std::string_view::npos) end = Utf8.size();
    std::string_view line = Utf8.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    size_t pos = 0;
    if (line.front() == '[') {
      pos = 1;
      std::optional<std::string> name = ReadField(line, pos, ']');
      // Text after the bracket also spoils a header. Clearing current keeps the values that follow
      // out of the previous section.
      if (!name || pos + 1 != line.size()) {
        current = nullptr;
        continue;
      }
      // A header that comes again continues the earlier section of that name.
      current = &SectionFor(*name);
      continue;
    }
    if (current == nullptr) continue;
    std::optional<std::string> name = ReadField(line, pos, '=');
    if (!name) continue;
    // ReadField stops on the "=" itself, so step over it before reading the value.
    ++pos;
    std::optional<std::string> value = ReadField(line, pos, 0);
    if (!value) continue;
    WriteValue(current->Name, *name, *value);
  }
}

std::string TIniDocument::SaveToText() const {
  std::string text;
  for (const TSection& s : FSections) {
    if (!text.empty()) text += '\n';
    text += '[';
    text += Encode(s.Name, TField::Section);
    text += "]\n";
    for (const TValue& v : s.Values) text += Encode(v.Name, TField::Name) + "=" + Encode(v.Value, TField::Value) + "\n";
  }
  return text;
}

const TIniDocument::TSection* TIniDocument::FindSection(std::string_view Section) const {
  // Names compare as file names do: ignoring case, Latin-1 letters too.
  for (const TSection& s : FSections)
    if (SameFileName(s.Name, Section)) return &s;
  return nullptr;
}

TIniDocument::TSection& TIniDocument::SectionFor(std::string_view Section) {
  // The cast is sound because this method is not const and the section belongs to this object.
  if (const TSection* s = FindSection(Section)) return const_cast<TSection&>(*s);
  FSections.push_back({std::string(Section), {}});
  // The reference holds only until another section is added or one is erased.
  return FSections.back();
}

bool TIniDocument::SectionExists(std::string_view Section) const { return FindSection(Section) != nullptr; }

void TIniDocument::AddSection(std::string_view Section) { SectionFor(Section); }

bool TIniDocument::EraseSection(std::string_view Section) {
  for (auto it = FSections.begin(); it != FSections.end(); ++it)
    if (SameFileName(it->Name, Section)) {
      // Erasing invalidates the iterator, so the loop must end here; unique names leave no second
      // match.
      FSections.erase(it);
      return true;
    }
  return false;
}

std::vector<std::string> TIniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const TSection& s : FSections) names.push_back(s.Name);
  return names;
}

bool TIniDocument::ReadValue(std::string_view Section, std::string_view Name, std::string& Value) const {
  const TSection* s = FindSection(Section);
  if (s == nullptr) return false;
  for (const TValue& v : s->Values)
    if (SameFileName(v.Name, Name)) {
      // The only place that writes Value; when nothing is found the caller's string keeps its
      // content.
      Value = v.Value;
      return true;
    }
  return false;
}

void TIniDocument::WriteValue(std::string_view Section, std::string_view Name, std::string_view Value) {
  TSection& s = SectionFor(Section);
  for (TValue& v : s.Values)
    if (SameFileName(v.Name, Name)) {
      // The name keeps its first spelling and its place; only the value changes.
      v.Value = std::string(Value);
      return;
    }
  s.Values.push_back({std::string(Name), std::string(Value)});
}

std::vector<std::string> TIniDocument::ValueNames(std::string_view Section) const {
  std::vector<std::string> names;
  if (const TSection* s = FindSection(Section))
    for (const TValue& v : s->Values) names.push_back(v.Name);
  return names;
}
