// The print-out's file targets: a plain text file or an HTML file.
//
// A run may send its print-out to a file instead of the host's page
// renderer.  Output mode 4 writes HTML, any other mode plain text.  Both
// hold single-byte (Windows-1252) text, end their lines with CR LF and give
// every write to the file at once, so a file read while the run goes on
// holds all that was printed.
//
// Plain text carries the printed characters only: emphasis, fonts and
// rules have no counterpart there.  HTML knows bold, italic and font size.
//
// What is written into an HTML file stays as the program made it: programs
// build markup in their expressions and encode texts themselves.  Only text
// the print-out reads from tables on its own (field values, column lists,
// memo texts) is escaped, so table data never becomes markup: "&", "<", ">"
// and '"' become entities, every other character stays its byte.  The
// escape is applied where the text is written, after wrapping and padding
// have counted the value's own characters, so no entity is ever split.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/KdbError.h"
#include "platform/os/Files.h"

// The output mode that writes HTML.
constexpr uint8_t KdbPrintModeHtml = 4;

// Alignments of a cell of the format interpreter.
constexpr int32_t KdbCellAlignLeft = 1;
constexpr int32_t KdbCellAlignTwo = 2;    // plain text: right; HTML: centred
constexpr int32_t KdbCellAlignThree = 3;  // plain text: centred; HTML: right

// The characters of table text that must not reach HTML as they stand,
// replaced by their entities ("&amp;", "&lt;", "&gt;", "&quot;"); plain text
// passes unchanged.
std::string EscapeHtmlText(std::string_view Text);

// How many characters of CharWidth device units fit into DeviceUnits.  A
// measured width of 0 or less counts as 1, so a renderer that answers 0
// never divides by zero.
int32_t CharactersInUnits(int32_t DeviceUnits, int32_t CharWidth);

// A plain-text cell: Value padded with Fill to Width characters; alignment
// 1 pads on the right, 2 on the left, 3 on both sides (one at the end, then
// one at the start, until the width is reached).  A value as long as the
// width or longer, or another alignment, is returned unchanged.
std::string PadTextCell(std::string_view Value, int32_t Width, int32_t Alignment, char Fill);

class TKdbPrintFile {
public:
  TKdbPrintFile() = default;
  // Closes an open file without writing the HTML end.
  ~TKdbPrintFile();
  TKdbPrintFile(const TKdbPrintFile&) = delete;
  TKdbPrintFile& operator=(const TKdbPrintFile&) = delete;

  // Creates (or empties) FileName for output mode Mode and, in HTML mode,
  // writes the page head.  0; -KdbErrorWriteFile when the file cannot be
  // created or written, with that error and the file name recorded on the
  // local session SessionNo (when it exists).  A file open before is closed
  // first as Close does.
  TKdbResult Open(int16_t SessionNo, uint8_t Mode, const std::string& FileName);
  // In HTML mode the page end, then the file is closed.  Nothing when no
  // file is open.  The writes below raise EKdbEngine KdbErrorWriteFile with
  // the file name when the file refuses bytes; Close closes the file also
  // then.
  void Close();

  bool IsOpen() const { return FHandle != InvalidFileHandle; }
  bool IsHtml() const { return IsOpen() && FMode == KdbPrintModeHtml; }
  uint8_t Mode() const { return FMode; }
  const std::string& FileName() const { return FFileName; }

  // Writes one printed piece: "^" as a blank, characters below code 32
  // left out.  TableText marks a text the print-out read from a table: HTML
  // gets it escaped; anything else is written as it stands.
  void WritePiece(std::string_view Text, bool TableText = false);
  // The end of a printed line: "<br>" in HTML, then CR LF.
  void WriteLineEnd();
  // The start of a line: one blank per character width in the left margin.
  void WriteLineStart(int32_t LeftMargin, int32_t CharWidth);

  // Emphasis tags, HTML only.
  void WriteBold(bool On);
  void WriteItalic(bool On);
  // The font tag of a newly selected style, HTML only: size "+n" or "-n"
  // for (Size - 12) / 3, the face escaped as an attribute value; then
  // "<i>" when italic and "<b>" when bold.  No closing tag is ever written.
  void WriteFontTag(std::string_view Face, int32_t Size, bool Italic, bool Bold);
  // An aligned HTML cell of CellChars characters, written at once: with n
  // the cell's characters less the value's own, alignment 1 appends n times
  // " &nbsp", 2 puts n / 2 times "&nbsp " before and the rest as " &nbsp"
  // after, 3 puts n times "&nbsp " before; padding after the value is
  // followed by one blank.  The value is escaped when TableText is set.
  // Plain text gets the value padded with blanks (PadTextCell).
  void WriteHtmlCell(std::string_view Value, int32_t CellChars, int32_t Alignment, bool TableText);

private:
  // Gives Bytes to the file; raises EKdbEngine KdbErrorWriteFile when the
  // file takes fewer.
  void Write(std::string_view Bytes);
  void WriteLine(std::string_view Line);
  void CloseHandle();

  TFileHandle FHandle = InvalidFileHandle;
  int64_t FPosition = 0;
  uint8_t FMode = 0;
  std::string FFileName;
};
