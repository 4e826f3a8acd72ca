// A page renderer for tests: while it lives its procedures fill the output
// slots, and each slot call is logged as one line with its arguments,
// texts in UTF-8 between quotes:
//   BeginDocument | EndDocument | BeginPage | EndPage 1 |
//   SetFont "Arial" 12 1 0 0 (size, italic, bold, underline) |
//   SetBold 1 | SetItalic 0 | GetPageSize | GetResolution |
//   TextOut 10 20 "Hallo" | GetTextExtent "Hallo" | MoveTo 1 2 |
//   LineTo 3 4 | DrawPicture 5 1 0 0 10 10 (count, kind, x, y, width,
//   height) | DebugPaused 1
// A character measures CharWidth by CharHeight (10 by 20) unless a test
// sets them or Extent.  The slots in force before come back at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "programs/modules/printout/PrintSlots.h"

class TRecordingRenderer {
public:
  // With Debugger the DebugPaused slot is logged too (answering 0); else it
  // stays as it was.
  explicit TRecordingRenderer(bool Debugger = false);
  ~TRecordingRenderer();
  TRecordingRenderer(const TRecordingRenderer&) = delete;
  TRecordingRenderer& operator=(const TRecordingRenderer&) = delete;

  // Every call in order.
  const std::vector<std::string>& Calls() const { return FCalls; }
  // The calls without the queries (GetTextExtent, GetPageSize,
  // GetResolution): what reached the page.
  std::vector<std::string> Output() const;
  // The calls whose line starts with Name (e.g. "TextOut").
  std::vector<std::string> CallsOf(const std::string& Name) const;
  void Clear();

  // Answers of the renderer.
  int32_t CharWidth = 10;
  int32_t CharHeight = 20;
  // When set, measures texts in place of CharWidth and CharHeight.
  std::function<void(const std::u16string& Text, int32_t& Width, int32_t& Height)> Extent;
  int32_t PageWidth = 10000;
  int32_t PageHeight = 10000;
  int32_t ResolutionX = 300;
  int32_t ResolutionY = 300;
  int32_t BeginDocumentAnswer = 0;
  int32_t EndPageAnswer = 0;
  // The bytes of every picture drawn, in order.
  std::vector<std::string> Pictures;

private:
  void Log(std::string Line);

  std::vector<std::string> FCalls;
  TKdbPrintSlots FPrevious;
};
