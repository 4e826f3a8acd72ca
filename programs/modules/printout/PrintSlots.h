// The host's output procedures: the fifteen slots through which the
// print-out reaches the page renderer of the host (document and page
// brackets, fonts and emphasis, page size and resolution, text and its
// extent, lines and pictures) and the debugger reaches its pause
// callback.  The table is process-wide.
//
// Every slot but DebugPaused always holds a procedure: the defaults answer
// as a page of 10000 by 10000 units at 300 dots per inch where a character
// is 1 by 1 and drawing does nothing, so a run without a host goes through
// to its end.  Installing an empty procedure puts the slot's default back.
// DebugPaused has no default; the debugger skips the pause without it.
//
// Callers take the table with PrintSlots() and call through the returned
// pointer; a table installed meanwhile does not change the one in hand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct TKdbPrintSlots {
  // Start of a run whose output goes to the host: 0 or less to go on; a
  // positive value skips the run and becomes the session's last error.
  std::function<int32_t()> BeginDocument;
  // End of the output to the host.
  std::function<void()> EndDocument;
  // A new page; the answer is ignored.
  std::function<int32_t()> BeginPage;
  // End of a page.  State: -1 when the user aborted, else the negated
  // pending error number, else 1 for the run's last page, else 0.  A
  // negative answer sets the session's cancel flag, any other clears it.
  std::function<int32_t(int32_t State)> EndPage;
  // A style is chosen; the flags are 0 or 1.  Answers a status.
  std::function<int32_t(const std::u16string& FontName, int32_t Size, int32_t Italic, int32_t Bold,
                        int32_t Underline)>
      SetFont;
  // Emphasis on (1) or off (0).  Answers a status.
  std::function<int32_t(int32_t On)> SetBold;
  std::function<int32_t(int32_t On)> SetItalic;
  // The page in device units.
  std::function<void(int32_t& Width, int32_t& Height)> GetPageSize;
  // Dots per inch.
  std::function<void(int32_t& Horizontal, int32_t& Vertical)> GetResolution;
  // Writes Text with its top left corner at X, Y.
  std::function<void(int32_t X, int32_t Y, const std::u16string& Text)> TextOut;
  // The width and height of Text, all of its characters, in device units.
  std::function<void(const std::u16string& Text, int32_t& Width, int32_t& Height)> GetTextExtent;
  // Pen moves and lines.  Answer a status.
  std::function<int32_t(int32_t X, int32_t Y)> MoveTo;
  std::function<int32_t(int32_t X, int32_t Y)> LineTo;
  // Draws Count picture bytes of Kind into the rectangle.  Answers a status.
  std::function<int32_t(const uint8_t* Bytes, int32_t Count, int32_t Kind, int32_t X, int32_t Y, int32_t Width,
                        int32_t Height)>
      DrawPicture;
  // The debugger paused (1) or goes on (0).  Answers a status.
  std::function<int32_t(int32_t Paused)> DebugPaused;
};

// A table holding every default; DebugPaused is empty.
TKdbPrintSlots DefaultPrintSlots();

// The table in force: never null, every slot but DebugPaused callable.
std::shared_ptr<const TKdbPrintSlots> PrintSlots();

// Puts Slots in force; each empty slot but DebugPaused gets its default.
// To replace some slots only, take a copy of *PrintSlots(), change those
// and install the copy.
void InstallPrintSlots(TKdbPrintSlots Slots);

// Takes back every installed procedure: the defaults answer again and
// DebugPaused is empty.
void ClearPrintSlots();
