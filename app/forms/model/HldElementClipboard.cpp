// The form element clipboard text (see the header for its layout).
#include "app/forms/model/HldElementClipboard.h"

#include <charconv>

#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldRecordStrings.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

// The trailing blank is part of the constant, so the version number starts right behind it;
// kObject is built the same way.
constexpr std::string_view kHead = "KestrelDB Formularelemente ";
constexpr std::string_view kObject = "object ";
constexpr std::string_view kEnd = "end";
constexpr std::string_view kLineEnd = "\r\n";
// Must stay a multiple of 4, since lines grow by whole groups and are compared for equality. 76
// characters are 19 groups or 57 bytes.
constexpr size_t kBase64Line = 76;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes at a time into 24 bits and writes them as four digits of 6 bits. Empty input
// writes no line at all.
void AppendBase64Lines(std::string& Out, std::string_view Bytes) {
  std::string line;
  auto flush = [&] {
    Out += line;
    Out += kLineEnd;
    line.clear();
  };
  for (size_t i = 0; i < Bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, Bytes.size() - i);
    // The cast to uint8_t keeps a byte from 0x80 up from being sign-extended over the rest of the
    // group.
    uint32_t group = uint32_t(uint8_t(Bytes[i])) << 16;
    if (n > 1) group |= uint32_t(uint8_t(Bytes[i + 1])) << 8;
    if (n > 2) group |= uint32_t(uint8_t(Bytes[i + 2]));
    // n bytes need n + 1 digits and the rest is padding: the two bytes "Ab" become "QWI=".
    for (size_t k = 0; k < 4; ++k) line += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    if (line.size() == kBase64Line) flush();
  }
  if (!line.empty()) flush();
}

// "=" is no digit either, so padding anywhere but at the end of a line makes the line fail.
int32_t Base64Digit(char C) {
  if (C >= 'A' && C <= 'Z') return C - 'A';
  if (C >= 'a' && C <= 'z') return C - 'a' + 26;
  if (C >= '0' && C <= '9') return C - '0' + 52;
  if (C == '+') return 62;
  if (C == '/') return 63;
  return -1;
}

// Appends the bytes of one line of base64 to Out; false when it is none (a
// length that is no multiple of 4, a foreign character, padding inside).
// Padded tells whether the line ended the data.
bool DecodeBase64Line(std::string_view Line, std::string& Out, bool& Padded) {
  // The test for an empty line must come first, because the padding count below reads the last
  // character.
  if (Line.empty() || Line.size() % 4 != 0) return false;
  size_t pad = 0;
  while (pad < 2 && Line[Line.size() - 1 - pad] == '=') ++pad;
  // Collected apart from Out, so a line that fails halfway adds nothing to the record; ReadObject
  // then tries the same line as a property.
  std::string bytes;
  for (size_t i = 0; i < Line.size(); i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const bool isPad = i + k >= Line.size() - pad;
      const int32_t d = isPad ? 0 : Base64Digit(Line[i + k]);
      if (d < 0) return false;
      group = (group << 6) | uint32_t(d);
    }
    // Only the last group is shortened: with one "=" it yields two bytes, with two it yields one.
    const size_t n = i + 4 == Line.size() ? 3 - pad : 3;
    for (size_t k = 0; k < n; ++k) bytes += char(uint8_t(group >> (16 - 8 * k)));
  }
  Out += bytes;
  Padded = pad > 0;
  return true;
}

// Keeps a value on one line. The backslash is doubled so that a typed "\n" in a value stays
// distinct from a real line feed.
std::string EscapeValue(std::string_view Value) {
  std::string out;
  for (char c : Value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// An unknown escape stays as it stands, so a value reads back the same.
std::string UnescapeValue(std::string_view Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    // A backslash at the very end has no partner and is copied as it is.
    if (Text[i] == '\\' && i + 1 < Text.size()) {
      const char next = Text[i + 1];
      if (next == '\\' || next == 'r' || next == 'n') {
        out += next == '\\' ? '\\' : next == 'r' ? '\r' : '\n';
        ++i;
        continue;
      }
    }
    out += Text[i];
  }
  return out;
}

// A name on the object line: line breaks would end it early.
std::string LineSafe(std::string_view Name) {
  // The reader takes the name from the record and not from this line, so the blanks put in here do
  // not reach a pasted element.
  std::string out(Name);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// The lines of a text, each without its line end.
class TLineReader {
public:
  // Holds only a view; the text must outlive the reader and the lines it returns.
  explicit TLineReader(std::string_view Text) : FText(Text) {}
  bool AtEnd() const { return FPos >= FText.size(); }
  // A line feed at the end of the text yields no extra empty line. On an empty text the result is
  // an empty line, which lets the caller read the head without asking AtEnd first.
  std::string_view Next() {
    const size_t lf = FText.find('\n', FPos);
    const size_t stop = lf == std::string_view::npos ? FText.size() : lf;
    std::string_view line = FText.substr(FPos, stop - FPos);
    FPos = lf == std::string_view::npos ? FText.size() : lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

private:
  std::string_view FText;
  size_t FPos = 0;
};

// The number must fill the whole text: "-3" reads, while "3x", "+3", " 3" and a value beyond 32
// bits are refused. Value may already be changed when "3x" fails.
bool ParseInt(std::string_view Text, int32_t& Value) {
  if (Text.empty()) return false;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return ec == std::errc() && end == Text.data() + Text.size();
}

// The element of a record read at Version; null when the record does not
// read to its last byte.
std::unique_ptr<THldMaskElement> ReadRecord(std::unique_ptr<THldMaskElement> Element, std::string& Bytes,
                                            int32_t Version) {
  // The stream works directly on the memory of Bytes, so the string must not change while it is in
  // use.
  std::unique_ptr<TcvMemoryStream> stream = TcvMemoryStream::CreateOnMemory(Bytes.data(), int32_t(Bytes.size()));
  // Declared after the stream and therefore destroyed before it, so the string's memory is
  // detached on each way out, the failing ones included.
  struct TDetach {
    TcvMemoryStream& S;
    ~TDetach() { S.DetachMemory(); }
  } detach{*stream};
  try {
    Element->LoadFromStream(*stream, Version);
  } catch (const Exception&) {
    // A short record, a count the bytes cannot hold, an unknown inner
    // element or page type.
    return nullptr;
  }
  // Bytes left over mean that the record does not fit this element class, even though loading
  // raised nothing.
  if (stream->GetPosition() != stream->GetSize()) return nullptr;
  return Element;
}

// Read and Unknown let the caller go on with the next object; Damaged and NoMore end the reading.
enum class TObjectResult { Read, Unknown, Damaged, NoMore };

// Reads the object starting at the reader's position into Contents.
TObjectResult ReadObject(TLineReader& Lines, int32_t Version, THldElementClipboardContents& Contents) {
  std::string_view line;
  do {
    if (Lines.AtEnd()) return TObjectResult::NoMore;
    line = Lines.Next();
  } while (line.empty());
  if (!line.starts_with(kObject)) return TObjectResult::Damaged;
  // The type follows the last blank, because the name may contain blanks itself.
  const size_t space = line.rfind(' ');
  int32_t type = 0;
  // The range is checked before the cast to int16_t, which would turn 70000 into 4464, another
  // type code.
  if (space < kObject.size() - 1 || !ParseInt(line.substr(space + 1), type) || type < INT16_MIN ||
      type > INT16_MAX)
    return TObjectResult::Damaged;

  std::string record;
  THldClipboardElement read;
  // Record and property lines follow each other without a separator; this flag says whether base64
  // may still come.
  bool inRecord = true;
  while (true) {
    if (Lines.AtEnd()) return TObjectResult::Damaged;
    line = Lines.Next();
    if (line == kEnd) break;
    bool padded = false;
    if (inRecord && DecodeBase64Line(line, record, padded)) {
      // A short or padded line is the record's last. After it a property line such as "Abc=" is no
      // longer tried as base64, though it would decode.
      inRecord = line.size() == kBase64Line && !padded;
      continue;
    }
    inRecord = false;
    // Split at the first "=", so a value may contain more of them. An empty value is fine, an
    // empty name is not.
    const size_t eq = line.find('=');
    if (eq == 0 || eq == std::string_view::npos) return TObjectResult::Damaged;
    read.Properties.emplace_back(std::string(line.substr(0, eq)), UnescapeValue(line.substr(eq + 1)));
  }

  // Created only after "end" was read, so an object of an unknown type is already consumed and the
  // next one can follow. The factory reports such a type by exception or by null, and both end up
  // in UnknownTypes.
  std::unique_ptr<THldMaskElement> element;
  try {
    element = CreateMaskElement(int16_t(type));
  } catch (const Exception&) {
    // A type code without an element class.
  }
  if (!element) {
    Contents.UnknownTypes.push_back(int16_t(type));
    return TObjectResult::Unknown;
  }
  // Asked after the type, so an object of an unknown type without a record is skipped and does not
  // stop the reading.
  if (record.empty()) return TObjectResult::Damaged;
  read.Element = ReadRecord(std::move(element), record, Version);
  if (!read.Element) return TObjectResult::Damaged;
  Contents.Elements.push_back(std::move(read));
  return TObjectResult::Read;
}

}  // namespace

// Each item must have its Element set, as it is dereferenced unasked.
std::string WriteElementClipboard(const std::vector<THldClipboardElement>& Elements) {
  std::string out(kHead);
  out += std::to_string(HldFormVersion);
  out += kLineEnd;
  for (const THldClipboardElement& item : Elements) {
    const THldMaskElement& element = *item.Element;
    TcvMemoryStream record;
    try {
      element.SaveToStream(record);
    } catch (const EWriteError&) {
      // The stream's error is replaced by one that names the element, so the user can find the
      // text that is too long.
      throw Exception(Format(Utf8ToAnsi("Das Formularelement %s enthält einen Text von mehr als 65535 Zeichen und "
                                        "kann nicht gespeichert werden."),
                             {element.Name}));
    }
    out += kObject;
    out += LineSafe(element.Name);
    out += ' ';
    out += std::to_string(element.ElementType);
    out += kLineEnd;
    AppendBase64Lines(out, std::string_view(reinterpret_cast<const char*>(record.Memory()), size_t(record.GetSize())));
    for (const auto& [name, value] : item.Properties) {
      // Names are written unescaped, so they must hold no "=" and no line break; only values may.
      out += name;
      out += '=';
      out += EscapeValue(value);
      out += kLineEnd;
    }
    out += kEnd;
    out += kLineEnd;
  }
  return out;
}

THldElementClipboardContents ReadElementClipboard(std::string_view Text) {
  THldElementClipboardContents contents;
  // This and the next refusal return the contents as constructed, with status NoElements.
  if (int64_t(Text.size()) > HldFormFileMaxSize) return contents;
  TLineReader lines(Text);
  const std::string_view head = lines.Next();
  int32_t version = 0;
  if (!head.starts_with(kHead) || !ParseInt(head.substr(kHead.size()), version) || version < HldFormVersion) {
    return contents;
  }
  // Told apart from an older version so that the user gets a message of its own; no object is
  // read.
  if (version > HldFormVersion) {
    contents.Status = THldElementClipboardStatus::NewerVersion;
    return contents;
  }
  contents.Status = THldElementClipboardStatus::Complete;
  while (true) {
    const TObjectResult result = ReadObject(lines, version, contents);
    if (result == TObjectResult::NoMore) break;
    if (result == TObjectResult::Damaged) {
      // The elements already read stay in contents, and nothing behind the damage is looked at.
      contents.Status = THldElementClipboardStatus::Incomplete;
      break;
    }
  }
  // The head alone carries nothing to paste.
  if (contents.Status == THldElementClipboardStatus::Complete && contents.Elements.empty() &&
      contents.UnknownTypes.empty())
    contents.Status = THldElementClipboardStatus::NoElements;
  return contents;
}

// An empty string means there is nothing to show.
std::string ElementClipboardMessage(THldElementClipboardStatus Status, int32_t Pasted) {
  switch (Status) {
    case THldElementClipboardStatus::Complete: return {};
    case THldElementClipboardStatus::Incomplete:
      return Format(Utf8ToAnsi("Die Formularelemente der Zwischenablage sind unvollständig; eingefügt wurden %d."),
                    {Pasted});
    case THldElementClipboardStatus::NoElements:
      return Utf8ToAnsi("Die Zwischenablage enthält keine Formularelemente.");
    case THldElementClipboardStatus::NewerVersion:
      return Utf8ToAnsi("Die Formularelemente der Zwischenablage stammen aus einer neueren Version.");
  }
  return {};
}

std::string UnknownElementTypeMessage(int16_t ElementType) {
  return Format(Utf8ToAnsi("Unbekannter Element-Typ im Fomular %d."), {int32_t(ElementType)});
}
