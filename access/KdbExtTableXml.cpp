// The XML data packet writer.
//
// A packet is well-formed whatever the names and values: attribute values
// are escaped (&, <, > and the double quote as entities, tab, LF and CR as
// character references, characters XML cannot hold as U+FFFD); a column
// name becomes an attribute name with each character an XML name cannot
// hold written _xHHHH_ (its UTF-16 unit in hex), an "_x" of the name itself
// written _x005F_x, so every name reads back one way; the comment never
// holds "--".
#include <algorithm>
#include <cstdio>

#include "access/KdbExtTable.h"
#include "access/KdbExtTableFiles.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbStream.h"
#include "foundation/TextEncoding.h"
#include "platform/classlib/CodePages.h"

namespace {

// Writes a table as an XML packet, strictly from front to back. Open writes the head and the field
// list from the columns defined so far, Append and SetValue fill the wide values of one row, Post
// turns them into one ROW element, and Close adds the closing lines. Each line goes through
// WriteLine, which writes at FPosition and moves it on. The static functions turn names, types and
// the engine's text forms into attribute text, and the field list and the rows use the same name
// function so that both agree.
constexpr char16_t KReplacement = 0xFFFD;

// The name of ROW's own attribute, which no column may repeat.
constexpr std::u16string_view KRowState = u"RowState";

// A character that may start an XML name; ":" is left out, as it would
// name a namespace.
bool IsXmlNameStart(char16_t C) {
  // The ranges leave out 0xD800 to 0xDFFF, so a surrogate is no name character and gets escaped.
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'_' || (C >= 0xC0 && C <= 0xD6) ||
         (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) || (C >= 0x370 && C <= 0x37D) ||
         (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) || (C >= 0x2070 && C <= 0x218F) ||
         (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) || (C >= 0xF900 && C <= 0xFDCF) ||
         (C >= 0xFDF0 && C <= 0xFFFD);
}

bool IsXmlNameChar(char16_t C) {
  // Digits, "-" and "." may follow but not start a name: "1st" becomes "_x0031_st".
  return IsXmlNameStart(C) || C == u'-' || C == u'.' || (C >= u'0' && C <= u'9') || C == 0xB7 ||
         (C >= 0x300 && C <= 0x36F) || (C >= 0x203F && C <= 0x2040);
}

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// A character XML 1.0 cannot hold at all (a surrogate pair is checked by
// the caller).
bool IsForbiddenXmlChar(char16_t C) {
  return (C < 0x20 && C != 9 && C != 10 && C != 13) || C == 0xFFFE || C == 0xFFFF;
}

std::string Hex4(char16_t C) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", unsigned(C));
  return text;
}

// The length is checked first, so a text that is too short gives false instead of iterators past
// its end.
bool IsDigits(const std::u16string& Text, size_t From, size_t Count) {
  if (Text.size() < From + Count) return false;
  return std::all_of(Text.begin() + std::ptrdiff_t(From), Text.begin() + std::ptrdiff_t(From + Count),
                     [](char16_t C) { return C >= u'0' && C <= u'9'; });
}

// "dd.mm.yyyy" as "yyyymmdd"; false for another text.
bool XmlDate(const std::u16string& Text, std::string& Out) {
  // Only the shape is checked, not the calendar: "31.12.2024" gives "20241231". The size test
  // comes first because the fixed positions are read after it. Out is left alone on false.
  if (Text.size() != 10 || !IsDigits(Text, 0, 2) || Text[2] != u'.' || !IsDigits(Text, 3, 2) || Text[5] != u'.' ||
      !IsDigits(Text, 6, 4))
    return false;
  Out = WideToUtf8(Text.substr(6, 4) + Text.substr(3, 2) + Text.substr(0, 2));
  return true;
}

// "hh:nn:ss.zzz" as "hh:nn:sszzz", "hh:nn:ss" as "hh:nn:ss000", "hh:nn" as
// "hh:nn:00000"; false for another text.
bool XmlTime(const std::u16string& Text, std::string& Out) {
  // IsDigits and the size test must stay ahead of Text[2], which they make valid to read.
  if (!IsDigits(Text, 0, 2) || Text.size() < 5 || Text[2] != u':' || !IsDigits(Text, 3, 2)) return false;
  const std::string hoursMinutes = WideToUtf8(Text.substr(0, 5));
  if (Text.size() == 5) {
    Out = hoursMinutes + ":00000";
    return true;
  }
  if (Text.size() < 8 || Text[5] != u':' || !IsDigits(Text, 6, 2)) return false;
  const std::string seconds = hoursMinutes + ":" + WideToUtf8(Text.substr(6, 2));
  if (Text.size() == 8) {
    Out = seconds + "000";
    return true;
  }
  // Milliseconds need exactly three digits: "12:30:45.123" gives "12:30:45123", while "12:30:45.1"
  // is refused.
  if (Text.size() != 12 || Text[8] != u'.' || !IsDigits(Text, 9, 3)) return false;
  Out = seconds + WideToUtf8(Text.substr(9, 3));
  return true;
}

// The comment's text: characters outside the keep list as entities, what
// XML cannot hold as U+FFFD, and no "--".
std::string XmlCommentText(const std::u16string& Comment) {
  static const std::u16string keep = [] {
    std::u16string chars;
    for (char16_t c = 0x20; c < 0x7F; ++c)
      if (c != u'&' && c != u'<' && c != u'>' && c != u'"') chars += c;
    return chars;
  }();
  std::u16string text = Comment;
  HtmlEncodeW(text, keep);
  for (char16_t& c : text)
    if (IsForbiddenXmlChar(c)) c = KReplacement;
  // The search resumes at the same place, not behind the inserted blank, so longer runs are split
  // too: "---" becomes "- --" and then "- - -".
  for (size_t at = text.find(u"--"); at != std::u16string::npos; at = text.find(u"--", at)) text.insert(at + 1, 1, u' ');
  // A final "-" could otherwise form "--" with the comment's end mark.
  if (!text.empty() && text.back() == u'-') text += u' ';
  return WideToUtf8(text);
}

}  // namespace

TXmlTable::TXmlTable(TcvFileSystem* FileSystem)
    : FFileSystem(FileSystem ? FileSystem : &ExtDefaultFileSystem()) {}

// Does not call Close, so the closing lines are missing unless the caller has closed the table. It
// is defined here because the stream's type is only declared in the header.
TXmlTable::~TXmlTable() = default;

// ---------------------------------------------------------------------------
// Names, values and types

std::string TXmlTable::XmlAttributeName(const std::string& Name) {
  const std::u16string name = AnsiToWide(Name);
  // An attribute cannot go without a name, so an empty column name gets this fixed one.
  if (name.empty()) return "_x0000_";
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool valid = i == 0 ? IsXmlNameStart(c) : IsXmlNameChar(c);
    // Without this a name that already looks escaped could not be told from an escape: "a_xb"
    // becomes "a_x005F_xb".
    const bool escapeUnderscore = c == u'_' && i + 1 < name.size() && name[i + 1] == u'x';
    // Post writes a RowState attribute of its own, and an element may not repeat one; the column
    // becomes "_x0052_owState".
    const bool ownAttribute = i == 0 && name == KRowState;
    if (!valid || escapeUnderscore || ownAttribute) out += "_x" + Hex4(c) + "_";
    else out += WideToUtf8(std::u16string(1, c));
  }
  return out;
}

std::string TXmlTable::XmlAttributeValue(std::u16string_view Text) {
  std::u16string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    // A complete pair is copied whole; half a pair falls to the default branch and becomes U+FFFD.
    if (IsHighSurrogate(c) && i + 1 < Text.size() && IsLowSurrogate(Text[i + 1])) {
      out += c;
      out += Text[++i];
      continue;
    }
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      // An XML reader turns a literal tab or line end in an attribute into a blank; as character
      // references they survive.
      case 9: out += u"&#9;"; break;
      case 10: out += u"&#10;"; break;
      case 13: out += u"&#13;"; break;
      default:
        out += IsForbiddenXmlChar(c) || IsHighSurrogate(c) || IsLowSurrogate(c) ? KReplacement : c;
        break;
    }
  }
  return WideToUtf8(out);
}

std::string TXmlTable::XmlValue(int32_t Type, const std::u16string& Text) {
  std::string out;
  switch (Type) {
    case ctBoolean:
      // Only a leading capital T counts as true; any other text, an empty one included, is written
      // as FALSE.
      return !Text.empty() && Text[0] == u'T' ? "TRUE" : "FALSE";
    case ctFloat: {
      std::u16string text = Text;
      // Takes a decimal comma to a point, "3,14" to "3.14"; only the first comma is changed.
      if (const size_t comma = text.find(u','); comma != std::u16string::npos) text[comma] = u'.';
      return XmlAttributeValue(text);
    }
    case ctDate:
      if (Text.empty()) return {};
      // A text of another shape is not dropped but written escaped as it stands.
      return XmlDate(Text, out) ? out : XmlAttributeValue(Text);
    case ctTime:
      if (Text.empty()) return {};
      return XmlTime(Text, out) ? out : XmlAttributeValue(Text);
    case ctTimeStamp: {
      if (Text.empty()) return {};
      const size_t blank = Text.find(u' ');
      std::string date, time;
      // Both halves must convert, or the whole text is written as it stands: "31.12.2024 12:30"
      // gives "20241231T12:30:00000".
      if (blank != std::u16string::npos && XmlDate(Text.substr(0, blank), date) &&
          XmlTime(Text.substr(blank + 1), time))
        return date + "T" + time;
      return XmlAttributeValue(Text);
    }
    // Post still writes the attribute for these types, with nothing between its quotes.
    case ctChar:
    case ctLink:
    case ctBlob:
    case ctRelation:
    case ctDirect:
    case ctHLine:
      return {};
    default:
      return XmlAttributeValue(Text);
  }
}

// The result is placed between the quotes of fieldtype in Open. Some texts therefore close that
// quote themselves and open a second attribute, whose closing quote Open supplies: size 20 gives
// fieldtype="string" WIDTH="20".
std::string TXmlTable::XmlTypeText(int32_t Type, int32_t Size) {
  switch (Type) {
    case ctString:
    case ctWideString: return "string\" WIDTH=\"" + std::to_string(Size);
    case ctSmallInt:
    case ctByte: return "i2";
    case ctFloat: return "r8";
    case ctBoolean: return "boolean";
    case ctDate: return "date";
    case ctMemo:
    case ctWideMemo: return "bin.hex\" SUBTYPE=\"Text";
    case ctEnum: return "string\" WIDTH=\"40";
    case ctRecordId:
    case ctLink:
    case ctLongInt: return "i4";
    case ctBlob: return "bin.hex\" SUBTYPE=\"Binary";
    case ctTime: return "time";
    case ctTimeStamp: return "dateTime";
    case ctHugeInt: return "i8";
    default: return {};
  }
}

// ---------------------------------------------------------------------------
// The table

int64_t TXmlTable::GetSize() { return FStream ? std::max<int64_t>(FStream->GetSize(), 0) : 0; }

int64_t TXmlTable::GetPosition() { return FPosition; }

std::u16string TXmlTable::GetValue(int32_t I) {
  CheckIndex(I);
  return size_t(I) < FWideValues.size() ? FWideValues[size_t(I)] : std::u16string();
}

void TXmlTable::SetValue(int32_t I, std::u16string_view Text) {
  CheckIndex(I);
  // Values may be set in any order; entries skipped over stay empty.
  if (FWideValues.size() <= size_t(I)) FWideValues.resize(size_t(I) + 1);
  FWideValues[size_t(I)] = std::u16string(Text);
}

void TXmlTable::Append() {
  // The base raises outside writing mode, before the wide values are touched. They are then
  // emptied so that nothing of the previous row carries over.
  TFileTable::Append();
  FWideValues.assign(FColumnNames.size(), std::u16string());
}

void TXmlTable::WriteLine(std::string_view Line) {
  std::string line(Line);
  line += "\r\n";
  // A table that is not open raises the same write error. FPosition moves only after a successful
  // write.
  if (!FStream || FStream->Write(int32_t(line.size()), line.data(), FPosition, false) < 0)
    ExtRaiseStreamError(*FFileSystem, true, FFileName);
  FPosition += int64_t(line.size());
}

void TXmlTable::Open() {
  // The stored name itself is changed, so GetFileName returns the full name and a later Open adds
  // nothing more.
  if (!ExtHasExtension(FFileName)) FFileName += ".xml";
  FStream = ExtOpenFileStream(*FFileSystem, FFileName, IsWriting());
  FPosition = 0;
  if (FWideValues.size() < FColumnNames.size()) FWideValues.resize(FColumnNames.size());
  if (!IsWriting()) return;
  WriteLine("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
  if (!FComment.empty()) WriteLine("<!-- " + XmlCommentText(FComment) + " -->");
  WriteLine("<DATAPACKET Version=\"2.0\">");
  WriteLine("  <METADATA>");
  WriteLine("    <FIELDS>");
  // The field list is written once, here, so columns must be added before Open.
  for (size_t i = 0; i < FColumnNames.size(); ++i) {
    const int32_t type = GetColumnType(int32_t(i));
    // Post skips the same type; the two tests must stay alike, or rows would hold attributes
    // without a field.
    if (type == ctGuid) continue;
    WriteLine("      <FIELD attrname=\"" + XmlAttributeName(FColumnNames[i]) + "\" fieldtype=\"" +
              XmlTypeText(type, GetColumnSize(int32_t(i))) + "\" />");
  }
  WriteLine("    </FIELDS>");
  WriteLine("  </METADATA>");
  WriteLine("  <ROWDATA>");
}

void TXmlTable::Close() {
  // A second Close does nothing.
  if (!FStream) return;
  try {
    if (IsWriting()) {
      WriteLine("  </ROWDATA>");
      WriteLine("</DATAPACKET>");
    }
  } catch (const Exception&) {
    // The stream is released before the error goes on, so a repeated Close does not try to write
    // the ending again.
    FStream.reset();
    throw;
  }
  FStream.reset();
}

// The values stay after the row is written; Append is what empties them for the next one.
void TXmlTable::Post() {
  if (!IsWriting()) RaiseError("Cannot post in non-writing mode", 0);
  std::string line = "    <ROW RowState=\"4\"";
  for (size_t i = 0; i < FColumnNames.size(); ++i) {
    const int32_t type = GetColumnType(int32_t(i));
    if (type == ctGuid) continue;
    const std::u16string value = i < FWideValues.size() ? FWideValues[i] : std::u16string();
    line.append(" ").append(XmlAttributeName(FColumnNames[i]));
    line.append("=\"").append(XmlValue(type, value)).append("\"");
  }
  line += " />";
  WriteLine(line);
}

// Without a stream there is no row left, and the test order keeps a null stream from being asked
// for its size.
bool TXmlTable::Eof() { return !FStream || FPosition >= FStream->GetSize(); }
