// Ruled tables: horizontal rules, recorded column positions and the
// vertical rules drawn through them.  Lines go to the host only; files
// get none.
//
// W is the character width and H the line height of ruled tables (the
// geometry's character width and twice its half line height).
#include <algorithm>
#include <cstdlib>

#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/printout/PrintSlots.h"

namespace {

// Below this a rule draws nothing and only opens the ruled row.
constexpr int32_t RuleOpenOnly = -32766;

int16_t ToInt16(int64_t Value) { return static_cast<int16_t>(std::clamp<int64_t>(Value, -32768, 32767)); }

// The recorded column less than W away from X, else X itself.
int32_t SnapToColumn(const std::vector<TKdbColumnPosition>& Columns, int32_t X, int32_t W) {
  for (const TKdbColumnPosition& column : Columns)
    if (std::abs(column.X - X) < W) return column.X;
  return X;
}

}  // namespace

void TKdbPrintOut::AddColumnPosition() {
  int32_t w = std::max<int32_t>(FGeometry.CharWidth, 1);
  int32_t half = std::max<int32_t>(FGeometry.HalfLineHeight, 1);
  int32_t x = FGeometry.X == 0 ? FGeometry.LeftMargin : FGeometry.X;
  int16_t columnX = ToInt16(x + w / 2);
  int16_t startY = std::abs(FGeometry.Y - FLastRuleY) < half ? FLastRuleY : FGeometry.Y;
  bool known = std::any_of(FColumns.begin(), FColumns.end(),
                           [columnX](const TKdbColumnPosition& Column) { return Column.X == columnX; });
  if (!known && static_cast<int32_t>(FColumns.size()) < KdbMaxColumnPositions)
    FColumns.push_back({columnX, startY});
  FGeometry.X = ToInt16(x + w);
}

void TKdbPrintOut::DrawRule(int32_t To) {
  int32_t w = std::max<int32_t>(FGeometry.CharWidth, 1);
  int32_t half = std::max<int32_t>(FGeometry.HalfLineHeight, 1);
  int32_t quarter = half / 2;
  int32_t y = FGeometry.Y;
  int32_t ruleY = y + quarter;
  bool opened = true;
  if (std::abs(FLastRuleY - y) <= quarter + 1) {
    ruleY = FLastRuleY;
    opened = false;
  }
  int32_t rightEdge = int32_t{FGeometry.PageWidth} - FGeometry.RightMargin + w / 2;

  if (To >= RuleOpenOnly) {
    int32_t start = FGeometry.X == 0 ? FGeometry.LeftMargin + w / 2 : FGeometry.X;
    start = SnapToColumn(FColumns, start, w);
    int32_t end = 0;
    if (To == 0) {
      end = rightEdge;
      for (const TKdbColumnPosition& column : FColumns)
        if (column.X > start && column.X < end) end = column.X;
      FGeometry.X = ToInt16(end + w / 2);
    } else if (To > 0) {
      end = SnapToColumn(FColumns, start + ToDeviceX(To), w);
    } else {
      end = FLastColumn != 0 ? FLastColumn - w / 2 : rightEdge;
    }
    if (!FFile && FOutputDepth > 0) {
      int32_t offset = FGeometry.ColumnOffset;
      PrintSlots()->MoveTo(start + offset, ruleY);
      PrintSlots()->LineTo(end + offset, ruleY);
    }
  }
  FLastRuleY = ToInt16(ruleY);
  FRowStart = FLastRuleY;
  if (opened) FGeometry.Y = ToInt16(int64_t{FGeometry.Y} + half);
  if (To == -2) FLastColumn = FGeometry.X;
}

void TKdbPrintOut::DrawColumnRules() {
  int32_t endY = FRowStart != 0 ? FRowStart + 2 : FGeometry.Y;
  if (!FFile && FOutputDepth > 0) {
    int32_t offset = FGeometry.ColumnOffset;
    for (const TKdbColumnPosition& column : FColumns) {
      PrintSlots()->MoveTo(column.X + offset, column.Y);
      PrintSlots()->LineTo(column.X + offset, endY);
    }
  }
  FColumns.clear();
  FRowStart = 0;
  FLastColumn = 0;
}
