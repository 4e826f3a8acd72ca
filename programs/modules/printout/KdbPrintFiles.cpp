// The print-out's text and HTML files.
#include "programs/modules/printout/KdbPrintFiles.h"

#include "foundation/KdbError.h"
#include "foundation/TextEncoding.h"
#include "platform/classlib/CodePages.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

constexpr std::string_view kHtmlHead[] = {
    "<html>",
    "<head>",
    "  <meta http-equiv=\"content-type\" content=\"text/html; charset=ISO-8859-1\">",
    "</head>",
    "<body>",
};
constexpr std::string_view kHtmlEnd[] = {"</body>", "</html>"};

bool IsMarkupChar(char Ch) { return Ch == '&' || Ch == '<' || Ch == '>' || Ch == '"'; }

// Appends a printed text: "^" as a blank, control characters left out,
// markup characters as entities when Escape is set.
void AppendPrinted(std::string& Out, std::string_view Text, bool Escape) {
  for (char ch : Text) {
    // The cast matters where char is signed: byte E4 would compare as negative there and be
    // dropped as a control character.
    if (static_cast<uint8_t>(ch) < 32) continue;
    if (ch == '^')
      Out += ' ';
    else if (Escape && IsMarkupChar(ch))
      Out += HtmlEntityName(ch);
    else
      Out += ch;
  }
}

void Repeat(std::string& Out, std::string_view Piece, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) Out += Piece;
}

}  // namespace

// Takes text already in single bytes and appends the entity or the byte itself, so the reserved
// length is only a lower bound once an entity is needed.
std::string EscapeHtmlText(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (char ch : Text) {
    if (IsMarkupChar(ch))
      out += HtmlEntityName(ch);
    else
      out += ch;
  }
  return out;
}

int32_t CharactersInUnits(int32_t DeviceUnits, int32_t CharWidth) {
  // The division drops the remainder: 45 units at width 10 give 4 characters.
  return DeviceUnits / (CharWidth > 0 ? CharWidth : 1);
}

std::u16string PadTextCell(std::u16string_view Value, int32_t Width, uint8_t Alignment, char16_t Fill) {
  std::u16string out(Value);
  // Compared as signed numbers, so a negative width also returns the value as it is; the cast to
  // size_t below relies on this check.
  if (Width <= static_cast<int32_t>(out.size())) return out;
  const size_t width = static_cast<size_t>(Width);
  switch (Alignment) {
    case KdbCellAlignLeft:
      out.append(width - out.size(), Fill);
      break;
    case KdbCellAlignTwo:
      out.insert(0, width - out.size(), Fill);
      break;
    case KdbCellAlignThree:
      // The end gets its character first, so an odd count leaves the extra one on the right: "abc"
      // to width 6 grows to "abc.", ".abc." and then ".abc..".
      while (out.size() < width) {
        out += Fill;
        if (out.size() < width) out.insert(out.begin(), Fill);
      }
      break;
    default:
      break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// TKdbPrintFile

std::unique_ptr<TKdbPrintFile> TKdbPrintFile::Create(uint8_t Mode, const std::u16string& FileName) {
  TFileHandle handle =
      SysOpenFile(WideToAnsi(FileName), TFileAccess::Write, TFileShare::DenyWrite, TFileDisposition::CreateAlways);
  if (handle == InvalidFileHandle) return nullptr;
  // The constructor is private, so make_unique cannot reach it; from here on the object owns the
  // handle.
  return std::unique_ptr<TKdbPrintFile>(new TKdbPrintFile(handle, Mode, FileName));
}

TKdbPrintFile::TKdbPrintFile(TFileHandle Handle, uint8_t Mode, std::u16string FileName)
    : FHandle(Handle), FMode(Mode), FFileName(std::move(FileName)) {}

TKdbPrintFile::~TKdbPrintFile() { CloseHandle(); }

// Marking the handle invalid makes a second call harmless, so the destructor may run after
// WriteEnd has already closed the file.
void TKdbPrintFile::CloseHandle() {
  if (FHandle == InvalidFileHandle) return;
  SysCloseFile(FHandle);
  FHandle = InvalidFileHandle;
}

void TKdbPrintFile::Write(std::string_view Bytes) {
  if (!IsOpen() || Bytes.empty()) return;
  const int32_t count = static_cast<int32_t>(Bytes.size());
  // A short count is treated like a failed write. FPosition moves only after a full write, so the
  // next write after an error starts again at the same offset.
  if (SysWriteAt(FHandle, Bytes.data(), count, FPosition) != count) RaiseKdbEngineError(KdbErrorWriteFile, FFileName);
  FPosition += count;
}

// Joins the line and its CR LF first, so that both go to the file in one write.
void TKdbPrintFile::WriteLine(std::string_view Line) {
  std::string bytes(Line);
  bytes += kLineEnd;
  Write(bytes);
}

void TKdbPrintFile::WriteHead() {
  if (IsHtml())
    for (std::string_view line : kHtmlHead) WriteLine(line);
}

void TKdbPrintFile::WriteEnd() {
  if (!IsOpen()) return;
  // The closer's destructor runs on return and also while an error from WriteLine unwinds, so the
  // handle is released even when the closing tags do not fit.
  struct TCloser {
    TKdbPrintFile& File;
    ~TCloser() { File.CloseHandle(); }
  } closer{*this};
  if (IsHtml())
    for (std::string_view line : kHtmlEnd) WriteLine(line);
}

void TKdbPrintFile::WriteText(std::u16string_view Text, bool FromTable) {
  std::string out;
  // The conversion comes first, so the escape looks at single bytes and the entities it adds are
  // not converted again.
  AppendPrinted(out, WideToAnsi(Text), FromTable && IsHtml());
  Write(out);
}

void TKdbPrintFile::WriteLineEnd() { WriteLine(IsHtml() ? "<br>" : ""); }

void TKdbPrintFile::WriteBold(bool On) {
  if (IsHtml()) Write(On ? "<b>" : "</b>");
}

void TKdbPrintFile::WriteItalic(bool On) {
  if (IsHtml()) Write(On ? "<i>" : "</i>");
}

void TKdbPrintFile::WriteStyle(const TKdbPrintStyle& Style) {
  if (!IsHtml()) return;
  // Integer division cuts towards zero: size 10 gives -2 / 3 = 0 and size 8 gives -4 / 3 = -1.
  const int32_t step = (Style.FontSize - 12) / 3;
  // A negative step brings its own minus from to_string, so only zero and above need the plus
  // sign.
  std::string tag = "<font face=\"" + EscapeHtmlText(WideToAnsi(Style.FontName)) + "\" size=\"" +
                    (step < 0 ? "" : "+") + std::to_string(step) + "\">";
  if (Style.Italic) tag += "<i>";
  if (Style.Bold) tag += "<b>";
  Write(tag);
}

void TKdbPrintFile::WriteCell(std::u16string_view Value, int32_t Chars, uint8_t Alignment, char16_t Fill,
                              bool FromTable) {
  if (!IsHtml()) {
    WriteText(PadTextCell(Value, Chars, Alignment, Fill), FromTable);
    return;
  }
  // Counted on the unescaped value, so a "<" takes one place and not the four of its entity.
  const int32_t n = Chars - static_cast<int32_t>(Value.size());
  int32_t before = 0;
  int32_t after = 0;
  if (n > 0) {
    switch (Alignment) {
      case KdbCellAlignLeft:
        after = n;
        break;
      case KdbCellAlignTwo:
        // An odd rest goes behind the value: n = 3 puts one padding before it and two after.
        before = n / 2;
        after = n - before;
        break;
      case KdbCellAlignThree:
        before = n;
        break;
      default:
        break;
    }
  }
  std::string cell;
  Repeat(cell, "&nbsp ", before);
  AppendPrinted(cell, WideToAnsi(Value), FromTable);
  Repeat(cell, " &nbsp", after);
  // The entities are written without a semicolon; the blank keeps the last one apart from whatever
  // text follows the cell.
  if (after > 0) cell += ' ';
  Write(cell);
}

void TKdbPrintFile::WriteFormFeed() { Write("\f"); }

std::unique_ptr<IKdbPrintFile> CreateKdbPrintFile(uint8_t Mode, const std::u16string& FileName) {
  return TKdbPrintFile::Create(Mode, FileName);
}
