// The pages a report prepares, ready to be drawn at any resolution: per
// page the sheet's size and its drawing items in paint order.  Every
// position is in report pixels of 5/18 mm (3.6 pixels per millimetre), from
// the sheet's top left corner.  Nothing here draws; ReportDraw does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/Graphics.h"

// A rectangle in report pixels, right and bottom exclusive.
struct TRpRectF {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
  bool operator==(const TRpRectF&) const = default;
};

// The bytes of a picture and its view's picture kind (kept); drawing reads
// the bytes by their own signature (bitmap, JPEG, GIF, PNG), and bytes it
// cannot read draw nothing.
struct TRpPicture {
  std::string Bytes;
  int32_t Kind = 0;
};

enum class TRpItemKind : uint8_t {
  ikFill,     // Rect filled with Color
  ikText,     // one laid-out line of Text in Rect, its baseline Baseline below Rect.Top
  ikLine,     // from (Rect.Left, Rect.Top) to (Rect.Right, Rect.Bottom)
  ikPicture,  // Picture stretched into Rect, drawn inside Clip only
};

// Pen styles of lines: solid, dash, dot, dash-dot, dash-dot-dot.  A double
// frame is prepared as two solid lines.
constexpr uint8_t rpLineSolid = 0;

struct TRpPreparedItem {
  TRpItemKind Kind = TRpItemKind::ikFill;
  TRpRectF Rect;
  TRpRectF Clip;            // pictures only
  TColor Color = clBlack;   // fill, line; texts take their font's colour
  double PenWidth = 1;      // lines
  uint8_t PenStyle = rpLineSolid;
  int32_t Font = -1;        // texts: index into the report's fonts
  double Baseline = 0;      // texts
  std::u16string Text;
  std::shared_ptr<const TRpPicture> Picture;
};

struct TRpPreparedPage {
  int32_t Width = 0;   // the sheet, report pixels
  int32_t Height = 0;
  std::vector<TRpPreparedItem> Items;
};

class TRpPreparedReport {
public:
  std::vector<TRpPreparedPage> Pages;

  void Clear() {
    Pages.clear();
    FFonts.clear();
  }
  int32_t PageCount() const { return static_cast<int32_t>(Pages.size()); }
  // The index of Font among the fonts of the items, added when new.
  int32_t AddFont(const TFont& Font);
  const std::vector<TFont>& Fonts() const { return FFonts; }
  // The texts of a page's text items in paint order; for tests and text
  // exports.
  std::vector<std::u16string> PageTexts(int32_t Page) const;

private:
  std::vector<TFont> FFonts;
};
