// The print-out's text and HTML files.
#include "language/modules/printout/KdbPrintFiles.h"

#include "engine/KdbLocalSession.h"
#include "foundation/KdbServices.h"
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

void RecordWriteError(int16_t SessionNo, const std::string& FileName) {
  // Without a session the error is not recorded, but Open still reports it through its result.
  if (TKdbLocalSession* session = GetLocalSession(SessionNo)) session->Services().SetError(KdbErrorWriteFile, FileName);
}

// Appends a printed text: "^" as a blank, control characters left out,
// markup characters as entities when Escape is set.
void AppendPrinted(std::string& Out, std::string_view Text, bool Escape) {
  for (char ch : Text) {
    // The cast keeps characters from 128 up: as signed char they would be negative and be dropped
    // as control characters.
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

// Replaces markup characters only; unlike AppendPrinted it keeps "^" and control characters.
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

// Whole characters only, so 100 units at width 8 give 12. A width of 0 or less counts as 1, which
// avoids a division by zero.
int32_t CharactersInUnits(int32_t DeviceUnits, int32_t CharWidth) {
  return DeviceUnits / (CharWidth > 0 ? CharWidth : 1);
}

// Pads to Width but never shortens: a value that is already as wide comes back whole, as does one
// with an unknown alignment.
std::string PadTextCell(std::string_view Value, int32_t Width, int32_t Alignment, char Fill) {
  std::string out(Value);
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
      // Fills right and left in turn, starting at the right: "ab" at width 5 gets two fill
      // characters behind and one in front.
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

TKdbPrintFile::~TKdbPrintFile() { CloseHandle(); }

TKdbResult TKdbPrintFile::Open(int16_t SessionNo, uint8_t Mode, const std::string& FileName) {
  if (IsOpen()) {
    try {
      Close();
    } catch (const EKdbEngine&) {
      // The earlier file is closed; its failure does not stop the new one.
    }
  }
  FFileName = FileName;
  FMode = Mode;
  // Write addresses the file by this offset, so it must start again at 0 for each file.
  FPosition = 0;
  FHandle = SysOpenFile(FileName, TFileAccess::Write, TFileShare::DenyWrite, TFileDisposition::CreateAlways);
  if (FHandle == InvalidFileHandle) {
    RecordWriteError(SessionNo, FileName);
    return -KdbErrorWriteFile;
  }
  if (Mode == KdbPrintModeHtml) {
    try {
      for (std::string_view line : kHtmlHead) WriteLine(line);
    } catch (const EKdbEngine&) {
      // A file whose head could not be written is not left open, so later writes do nothing.
      CloseHandle();
      RecordWriteError(SessionNo, FileName);
      return -KdbErrorWriteFile;
    }
  }
  return 0;
}

void TKdbPrintFile::Close() {
  if (!IsOpen()) return;
  // The guard closes the handle on leaving the function, also when writing the HTML end throws.
  struct TCloser {
    TKdbPrintFile& File;
    ~TCloser() { File.CloseHandle(); }
  } closer{*this};
  if (FMode == KdbPrintModeHtml)
    for (std::string_view line : kHtmlEnd) WriteLine(line);
}

void TKdbPrintFile::CloseHandle() {
  if (FHandle == InvalidFileHandle) return;
  SysCloseFile(FHandle);
  FHandle = InvalidFileHandle;
}

void TKdbPrintFile::Write(std::string_view Bytes) {
  if (!IsOpen() || Bytes.empty()) return;
  const int32_t count = static_cast<int32_t>(Bytes.size());
  // A short write counts as a failure, and the position moves on only after a full one.
  if (SysWriteAt(FHandle, Bytes.data(), count, FPosition) != count)
    RaiseKdbEngineError(KdbErrorWriteFile, AnsiToWide(FFileName));
  FPosition += count;
}

void TKdbPrintFile::WriteLine(std::string_view Line) {
  std::string bytes(Line);
  bytes += kLineEnd;
  Write(bytes);
}

void TKdbPrintFile::WritePiece(std::string_view Text, bool TableText) {
  std::string out;
  // Entities are used only for table text in an HTML file; other text passes with its markup
  // characters intact.
  AppendPrinted(out, Text, TableText && IsHtml());
  Write(out);
}

void TKdbPrintFile::WriteLineEnd() { WriteLine(IsHtml() ? "<br>" : ""); }

void TKdbPrintFile::WriteLineStart(int32_t LeftMargin, int32_t CharWidth) {
  // A margin narrower than one character gives 0 blanks and writes nothing.
  const int32_t blanks = CharactersInUnits(LeftMargin, CharWidth);
  if (blanks > 0) Write(std::string(static_cast<size_t>(blanks), ' '));
}

void TKdbPrintFile::WriteBold(bool On) {
  if (IsHtml()) Write(On ? "<b>" : "</b>");
}

void TKdbPrintFile::WriteItalic(bool On) {
  if (IsHtml()) Write(On ? "<i>" : "</i>");
}

void TKdbPrintFile::WriteFontTag(std::string_view Face, int32_t Size, bool Italic, bool Bold) {
  if (!IsHtml()) return;
  // Turns a size into a relative HTML step with 12 as zero: 18 gives "+2", 9 gives "-1". The
  // division cuts toward zero, so 11 still gives "+0". The minus sign comes from to_string, the
  // plus is added by hand.
  const int32_t step = (Size - 12) / 3;
  std::string tag = "<font face=\"" + EscapeHtmlText(Face) + "\" size=\"" + (step < 0 ? "" : "+") +
                    std::to_string(step) + "\">";
  if (Italic) tag += "<i>";
  if (Bold) tag += "<b>";
  Write(tag);
}

void TKdbPrintFile::WriteHtmlCell(std::string_view Value, int32_t CellChars, int32_t Alignment, bool TableText) {
  if (!IsHtml()) {
    WritePiece(PadTextCell(Value, CellChars, Alignment, ' '));
    return;
  }
  // Counted on the raw value, so an entity such as the one for "&" still takes one character of
  // the cell. A value that is too long gives a negative count and no padding.
  const int32_t n = CellChars - static_cast<int32_t>(Value.size());
  int32_t before = 0;
  int32_t after = 0;
  if (n > 0) {
    switch (Alignment) {
      case KdbCellAlignLeft:
        after = n;
        break;
      case KdbCellAlignTwo:
        before = n / 2;
        // An odd blank goes behind the value: 5 missing characters become 2 before and 3 after.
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
  AppendPrinted(cell, Value, TableText);
  Repeat(cell, " &nbsp", after);
  // The pieces behind the value end without a blank, so one is added to part them from the next
  // cell.
  if (after > 0) cell += ' ';
  Write(cell);
}
