// Band columns and column footers of a preparation.
//
// A data band with Columns n > 1 prints its records side by side: each
// record is laid out as a cell, the cells of a row n apart by the cell
// width and the gap, and the row goes onto the sheet as one band as tall as
// its tallest cell, once it is full or another band prints.  The cell width
// is the band's ColumnWidth, or with 0 the band's width less the gaps
// shared by the n cells.
//
// The column footer stands at the bottom of every page column, above the
// page footer; its height is kept free on every sheet.  It shows the last
// row printed in its column, as the page footer does on its sheet.

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/report/ReportPrepareRun.h"

namespace {

bool HasCells(const TRpBand& Band) {
  return Band.Columns > 1 &&
         (Band.BandType == btMasterData || Band.BandType == btDetailData || Band.BandType == btSubDetailData);
}

double CellWidth(const TRpBand& Band) {
  if (Band.ColumnWidth > 0) return Band.ColumnWidth;
  return (Band.Width - (Band.Columns - 1) * double(Band.ColumnGap)) / Band.Columns;
}

}  // namespace

void TRpPrepareRun::AppendAcross(TRpBandContent& Into, TRpBandContent& From, double Dx) {
  for (TRpPreparedItem& item : From.Items) {
    item.Rect.Left += Dx;
    item.Rect.Right += Dx;
    item.Clip.Left += Dx;
    item.Clip.Right += Dx;
  }
  Into.Height = std::max(Into.Height, From.Height);
  Into.Items.insert(Into.Items.end(), std::make_move_iterator(From.Items.begin()),
                    std::make_move_iterator(From.Items.end()));
  From.Items.clear();
}

bool TRpPrepareRun::PrintCell(TRpBand* Band) {
  if (FCells.Band != Band) FlushCells();
  if (!HasCells(*Band)) return false;
  // The row's first cell decides where it goes.
  if (FCells.Cells == 0) MakeRoom(*Band);
  TRpBandContent cell = LayoutBand(*Band);
  FCells.Band = Band;
  AppendAcross(FCells.Content, cell, FCells.Cells * (CellWidth(*Band) + Band->ColumnGap));
  if (++FCells.Cells >= Band->Columns) FlushCells();
  return true;
}

void TRpPrepareRun::FlushCells() {
  if (FCells.Cells == 0) return;
  // Taken out first: placing the row may end the column, which flushes.
  TCellRow row = std::exchange(FCells, TCellRow());
  PlaceContent(row.Content, row.Band->Breaked);
  if (TRpBand* child = ChildOf(*row.Band)) {
    ++FChildDepth;
    PrintBand(child);
    --FChildDepth;
  }
}

double TRpPrepareRun::ColumnFooterHeight() const {
  const TRpBand* footer = FirstBand(btColumnFooter);
  return footer ? footer->Height : 0;
}

void TRpPrepareRun::EndColumn() {
  FlushCells();
  TRpBand* footer = FirstBand(btColumnFooter);
  if (!footer || !FSheetOpen) return;
  if (FFooterSheet == FOut.PageCount() && FFooterColumn == FColumn) return;
  FFooterSheet = FOut.PageCount();
  FFooterColumn = FColumn;
  const std::vector<int32_t> steps = RowsBack();
  TRpBandContent content = LayoutBand(*footer);
  Emit(content, FColumn * (FColumnWidth + FPage->ColumnGap), FBottom);
  RowsForward(steps);
}
