// The state of one preparation pass, shared by the files of ReportPrepare.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/PreparedReport.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportModel.h"

class TRpDBDataSet;

// Thrown once the report's error flag is set: unwinds the run to its end.
struct TRpStopRun {};

// A band laid out: its items relative to the band's top left corner as
// designed (x as on the sheet, y from the band's top) and its height.
struct TRpBandContent {
  double Height = 0;
  std::vector<TRpPreparedItem> Items;
};

// A data run's band and the dataset it moves.
struct TRpRunData {
  TRpBand* Band = nullptr;
  TRpDBDataSet* DataSet = nullptr;
};

// A data run under way: the row current (counted from the run's first, 0)
// and the row that was current when a band last went onto the sheet (-1
// while none did).  Ended holds the runs inside it, outer first, that ended
// on their last row while this run stood on EndedRow: stepping back onto
// that row puts them there again, as moving this run has moved them.
struct TRpRunLevel {
  TRpRunData Data;
  int32_t Row = 0;
  int32_t Placed = -1;
  std::vector<TRpRunData> Ended;
  int32_t EndedRow = -1;
};

// Where a view stands in its band as laid out: x as on the sheet, y from
// the band's top.
struct TRpViewBox {
  double Left = 0, Top = 0, Width = 0, Height = 0;
};

class TRpPrepareRun {
public:
  // A run that only counts pages (KeepItems false) lays them out alike but
  // keeps no drawing items.
  TRpPrepareRun(TRpReport& Report, TRpPreparedReport& Out, TRpTextLayout& Layout, int32_t TotalPages,
                bool KeepItems)
      : FReport(Report), FOut(Out), FLayout(Layout), FTotalPages(TotalPages), FKeepItems(KeepItems) {}

  // Runs every design page; raises TRpStopRun when the error flag is set.
  void Run();

  // --- Texts (ReportPrepareText.cpp) ---
  // Text with every "[...]" replaced by its value in the view's format
  // (the default format without a view).  Object names the error of a
  // value handler that raises.
  std::u16string ExpandText(const std::string& Text, const TRpTextView* View, const TRpView* Object);
  // The value of the text inside one pair of brackets; Empty when the event
  // leaves it unassigned.
  TVariant Value(const std::string& Name, const TRpView* Object);

private:
  // --- Flow (ReportPrepare.cpp) ---
  void RunPage(TRpPage& Page);
  void StartSheet();
  void FinishSheet();
  // Prints the column header at the top of the current column.
  void StartColumn();
  void NextColumnOrSheet();
  void RunDataBand(TRpBand* Band, int32_t Level);
  TRpDBDataSet* DataSetOf(TRpBand& Band, bool& HasDataSet);
  // Prints the headers of the groups whose condition changed with the
  // current row, after the footers of the groups that ended before it.
  void PrintGroupChanges(bool First, size_t Level);
  // Prints the footers of the groups from Group inwards, inner first.
  void CloseGroups(size_t Group);
  TRpBand* FirstBand(int32_t Type) const;
  [[noreturn]] void Fail(const TRpView* Object, const std::string& Message);
  void CheckError();

  // --- Rows (ReportPrepare.cpp) ---
  // Moves the run's dataset with Step (First, Next, Prior or Last); an
  // exception of the dataset ends the run as the band's error.
  void Move(const TRpRunData& Run, void (TRpDBDataSet::*Step)());
  // Steps the run under way at Index one row back, and forth.
  void StepBack(size_t Index);
  void StepForward(size_t Index);
  // Makes the run's last row current again once the run has moved past
  // it, its end no longer set: a source may read nothing past its end.
  void BackOntoLastRow(size_t Index);
  // Puts the runs that ended inside Level on their last row again when
  // Level stands on the row they ended on.
  void RestoreEnded(const TRpRunLevel& Level);
  // Steps every run back to the row it had when a band last went onto the
  // sheet; the steps taken per run, for RowsForward.
  std::vector<int32_t> RowsBack();
  void RowsForward(const std::vector<int32_t>& Steps);
  // A band went onto the sheet with the current rows.
  void MarkPlaced();

  // --- Bands (ReportPrepareBands.cpp) ---
  // Prints Band in the flow, then its child band.  A band whose design
  // height no longer fits goes to the next column or sheet before its texts
  // are asked for (a split band only when a fresh column holds it whole).
  void PrintBand(TRpBand* Band);
  // The band that follows Band every time it prints, or null.
  TRpBand* ChildOf(const TRpBand& Band) const;
  // Prints Band at Y across the page, outside the flow; its height.
  double PrintFixedBand(TRpBand* Band, double Y);
  TRpBandContent LayoutBand(TRpBand& Band);
  // Lays View out in Box, which LayoutBand sets from the view's alignment
  // in its band; the height it took.
  double AddView(TRpBandContent& Content, TRpView& View, const TRpBand& Band, const TRpViewBox& Box);
  double AddTextView(TRpBandContent& Content, TRpTextView& View, const TRpViewBox& Box, bool CanGrow);
  void AddPictureView(TRpBandContent& Content, TRpPictureView& View, const TRpViewBox& Box);
  void PlaceContent(TRpBandContent& Content, bool Breaked);
  // Moves the content's items onto the sheet at (X, Y).
  void Emit(TRpBandContent& Content, double X, double Y);
  const std::vector<TRpView*>& ViewsOf(const TRpBand& Band);

  // --- Band columns, column footers, cross-tabs (ReportPrepareColumns.cpp,
  // ReportPrepareCross.cpp) ---
  // A data band of several columns prints its record as the next cell of
  // a row; true when Band went into the row.  Any other band first places
  // the row gathered so far.
  bool PrintCell(TRpBand* Band);
  // Goes to the next column or sheet when Band's design height no longer
  // fits (ReportPrepareBands.cpp).
  void MakeRoom(const TRpBand& Band);
  // Places the row of cells gathered so far, then the child of its band.
  void FlushCells();
  // Before a column ends: its row of cells, then its column footer.
  void EndColumn();
  double ColumnFooterHeight() const;
  // Moves From's items into Into, Dx to the right; Into's height is the
  // greater of the two.
  static void AppendAcross(TRpBandContent& Into, TRpBandContent& From, double Dx);
  // Band laid out with the cross-tab's columns; false when the page has
  // no cross-tab or Band no view in its spans.
  bool LayoutCross(TRpBand& Band, TRpBandContent& Out);
  struct TCellRow {
    TRpBand* Band = nullptr;
    int32_t Cells = 0;
    TRpBandContent Content;
  };
  TCellRow FCells;
  // The sheet (from 1) and column whose column footer printed last.
  int32_t FFooterSheet = 0;
  int32_t FFooterColumn = -1;
  // While the cross-tab lays a part of Band out: the band and the views
  // that ViewsOf gives for it.
  const TRpBand* FCrossBand = nullptr;
  const std::vector<TRpView*>* FCrossViews = nullptr;

  // --- Subreports (ReportPrepareSubreport.cpp) ---
  // Where a subreport's page is printed from, and what the flow of a page
  // or subreport needs to go on after another one printed.
  struct TFlowState {
    TRpPage* Page = nullptr;
    std::vector<TRpBand*> GroupHeaders, GroupFooters;
    std::vector<std::u16string> GroupValues;
    double Y = 0, DataTop = 0, ColumnTop = 0;
    int32_t Column = 0;
    int32_t Sheet = -1;
    int32_t Depth = 0;
    double SubLeft = 0, SubWidth = 0;
  };
  TFlowState SaveFlow() const;
  void RestoreFlow(const TFlowState& State);
  // Ends the run with the error of the first subreport whose pages lead
  // back to the page that holds it.
  void CheckSubReports();
  // Places Band, laid out in Content, and prints its subreports beside each
  // other from their tops; the flow goes on below the longest.  False, with
  // nothing placed, when the band holds no subreport.
  bool PrintSubReports(TRpBand& Band, TRpBandContent& Content);
  // A subreport's flow goes on at the top of the next sheet, which the
  // page's flow starts when no subreport reached it yet.
  void NextSubSheet();
  // The band's left and width across: as designed, or those of the
  // subreport that prints it.
  TRpViewBox BandFrame(const TRpBand& Band) const;
  int32_t CurrentSheet() const;
  // The groups of the master band of FPage, their values cleared.
  void LoadGroups();

  // --- Rich text (ReportPrepareRichText.cpp) ---
  // Lays the view's rich text out in Box, text items only; the height it
  // took.
  double AddRichTextView(TRpBandContent& Content, TRpRichTextView& View, const TRpViewBox& Box, bool CanGrow);

  TRpReport& FReport;
  TRpPreparedReport& FOut;
  TRpTextLayout& FLayout;
  int32_t FTotalPages;
  bool FKeepItems;
  size_t FBytesPerPage = 0;  // of the last finished sheet, to reserve the next

  // The design page being run and its geometry.
  TRpPage* FPage = nullptr;
  std::map<const TRpBand*, std::vector<TRpView*>> FViews;
  double FSheetTop = 0, FSheetBottom = 0;  // inside the margins
  double FColumnWidth = 0;
  bool FFirstSheet = true;

  // The sheet being filled.
  double FY = 0;            // where the next band goes
  double FBottom = 0;       // above the page footer
  double FColumnTop = 0;    // where every column's bands start
  double FDataTop = 0;      // below the column header: nothing printed yet
  int32_t FColumn = 0;
  bool FSheetOpen = false;

  // The data runs under way, outer first, and whether a band went onto the
  // sheet since it started.
  std::vector<TRpRunLevel> FLevels;
  bool FPlacedOnSheet = false;

  // The master band's groups, outer first, and their last values.
  std::vector<TRpBand*> FGroupHeaders;
  std::vector<TRpBand*> FGroupFooters;
  std::vector<std::u16string> FGroupValues;
  int32_t FChildDepth = 0;
  // One copy of each picture view's bytes for all its prints, with the
  // picture's size in pixels (read once for the same bytes); no picture
  // when the bytes do not read.
  struct TPictureRead {
    std::vector<uint8_t> Bytes;
    std::shared_ptr<const TRpPicture> Picture;
    double Width = 0, Height = 0;
  };
  std::map<const TRpPictureView*, TPictureRead> FPictures;

  // Subreports under way: how deep, the sheet they print on (-1 is the
  // last, the page's own flow), their left and width; the page's own flow
  // while they print and, per sheet, where a subreport's bands start.
  int32_t FSubDepth = 0;
  int32_t FSubSheet = -1;
  double FSubLeft = 0, FSubWidth = 0;
  TFlowState FRootFlow;
  std::vector<double> FSheetDataTop;
};
