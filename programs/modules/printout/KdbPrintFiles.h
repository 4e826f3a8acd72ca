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
// Callers mark such text with the FromTable flag of the print-out's
// PrintText, OutputPiece and PrintWrapped and of the file's WriteText and
// WriteCell; everything else passes with the flag off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "programs/modules/printout/KdbPrintOut.h"
#include "platform/os/Files.h"

// Alignments of a cell of the format interpreter.
constexpr uint8_t KdbCellAlignLeft = 1;
constexpr uint8_t KdbCellAlignTwo = 2;    // plain text: right; HTML: centred
constexpr uint8_t KdbCellAlignThree = 3;  // plain text: centred; HTML: right

// The characters of table text that must not reach HTML as they stand,
// replaced by their entities ("&amp;", "&lt;", "&gt;", "&quot;"); every
// other byte passes unchanged.
std::string EscapeHtmlText(std::string_view Text);

// How many characters of CharWidth device units fit into DeviceUnits.  A
// measured width of 0 or less counts as 1, so a renderer that answers 0
// never divides by zero.
int32_t CharactersInUnits(int32_t DeviceUnits, int32_t CharWidth);

// A plain-text cell: Value padded with Fill to Width characters; alignment
// 1 pads on the right, 2 on the left, 3 on both sides (one at the end, then
// one at the start, until the width is reached).  A value as long as the
// width or longer, or another alignment, is returned unchanged.
std::u16string PadTextCell(std::u16string_view Value, int32_t Width, uint8_t Alignment, char16_t Fill);

// A print file of either mode.  The writes raise EKdbEngine
// KdbErrorWriteFile with the file name when the file refuses bytes.
class TKdbPrintFile : public IKdbPrintFile {
public:
  // Creates (or empties) FileName for output mode Mode; nullptr when it
  // cannot be created.
  static std::unique_ptr<TKdbPrintFile> Create(uint8_t Mode, const std::u16string& FileName);
  // Closes the file; no HTML end is written here.
  ~TKdbPrintFile() override;
  TKdbPrintFile(const TKdbPrintFile&) = delete;
  TKdbPrintFile& operator=(const TKdbPrintFile&) = delete;

  bool IsHtml() const { return FMode == KdbPrintModeHtml; }
  bool IsOpen() const { return FHandle != InvalidFileHandle; }

  // HTML: the five lines of the page head.
  void WriteHead() override;
  // HTML: "</body>" and "</html>"; then the file is closed (also when the
  // end could not be written).  Writes after it are ignored.
  void WriteEnd() override;
  // "^" as a blank, characters below code 32 left out; FromTable text is
  // escaped in HTML.
  void WriteText(std::u16string_view Text, bool FromTable) override;
  // "<br>" in HTML, then CR LF.
  void WriteLineEnd() override;
  // "<b>" / "</b>" and "<i>" / "</i>", HTML only.
  void WriteBold(bool On) override;
  void WriteItalic(bool On) override;
  // HTML only: the font tag with size "+n" or "-n" for (size - 12) / 3 and
  // the face escaped as an attribute value; then "<i>" when italic and
  // "<b>" when bold.  No closing tag is ever written.
  void WriteStyle(const TKdbPrintStyle& Style) override;
  // Plain text: the value padded with Fill (PadTextCell).  HTML, with n the
  // cell's characters less the value's own: alignment 1 appends n times
  // " &nbsp", 2 puts n / 2 times "&nbsp " before and the rest as " &nbsp"
  // after, 3 puts n times "&nbsp " before; padding after the value is
  // followed by one blank.  The cell is written at once.
  void WriteCell(std::u16string_view Value, int32_t Chars, uint8_t Alignment, char16_t Fill,
                 bool FromTable) override;
  // The byte 12.
  void WriteFormFeed() override;

private:
  TKdbPrintFile(TFileHandle Handle, uint8_t Mode, std::u16string FileName);
  // Gives Bytes to the file at once.
  void Write(std::string_view Bytes);
  void WriteLine(std::string_view Line);
  void CloseHandle();

  TFileHandle FHandle;
  uint8_t FMode;
  std::u16string FFileName;
  int64_t FPosition = 0;
};

// The print-out's file creator (TKdbPrintFileCreator).
std::unique_ptr<IKdbPrintFile> CreateKdbPrintFile(uint8_t Mode, const std::u16string& FileName);
