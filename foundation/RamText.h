// The RAM text: one process-wide UTF-16 text that the language writes to
// and reads from like a text file, copies to and from the clipboard, loads
// from and saves to files (as Windows-1252 text) and turns into and out of
// line lists (LineList.h).  CR LF is its line break.
//
// It reports the end of the text through its status word: 0, or 2 when a
// read found nothing left.  The text, the status and the slot table belong
// to the thread that runs the language and are not guarded.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/LineList.h"

constexpr uint16_t RamTextStatusEnd = 2;

// The state of the RAM text; at start-up as after RamTextRewrite.
struct TRamText {
  std::u16string Text;  // the buffer; its length is the capacity
  uint8_t Mode = 1;     // 0 after reset, 1 after rewrite, 2 after close or a paste
  int32_t Length = 0;   // characters in use
  int32_t ReadPos = 1;  // 1-based position of the next character to read
};

const TRamText& RamText();
uint16_t RamTextStatus();

// Empties the text for writing.
void RamTextRewrite();
// Reads again from the start.
void RamTextReset();
void RamTextClose();
// Appends S; the buffer grows by 255 characters more than needed.
void RamTextWrite(const std::u16string& S);
// S followed by CR LF.
void RamTextWriteLn(const std::u16string& S);
// S := the next Count characters or what is left; status 2, S unchanged,
// when nothing is left.
void RamTextRead(std::u16string& S, int32_t Count);
// Reads a line of at most MaxLen characters: 0 when it ended at CR LF (the
// pair skipped), 2 when it ended at MaxLen or the end of the text; a CR
// without LF belongs to the line together with the character after it.
// When nothing is left: status 2, S empty, result 2.
int32_t RamTextReadLn(std::u16string& S, int32_t MaxLen);
bool RamTextEof();
int32_t RamTextLength();
// Replaces the first occurrence of Old by New (HTML-encoded first when
// Mode is 1): 0, or 1 when Old does not occur.
int32_t RamTextReplace(const std::u16string& Old, const std::u16string& New, int32_t Mode);
// Writes the text to standard output (as UTF-8) and flushes it.
void RamTextToConsole();
void RamTextToClipboard();
// Takes the clipboard's Unicode text when it holds one.
void RamTextFromClipboard();
// Reads file Name as the whole text (Windows-1252).  0, or the system's
// error when the file cannot be read (the text unchanged).
int32_t RamTextLoadFromFile(const std::string& Name);
// Writes the text to file Name as Windows-1252 text, or to the console
// when Name is "CON" (any case).  0, or the system's error.
int32_t RamTextSaveToFile(const std::string& Name);
// The text as lines: CR a hard break (a LF after it skipped), a lone LF a
// soft break, 255 characters or the end a cut; the character 0 or 26 ends
// the text.  0.  Flag is not used.
int32_t RamTextToLines(TLineList& List, int32_t Flag);
// The lines as the text: a hard-break line without its trailing blanks and
// with CR LF, a soft-break line with a blank, a cut line alone; then
// closed.  The status.
uint16_t RamTextFromLines(const TLineList& List);

// The table of up to 20 named slots (name, two numbers) kept beside the
// RAM files; nothing fills it.  Empties every slot and sets the count to 0.
void ClearRamFileSlots();
