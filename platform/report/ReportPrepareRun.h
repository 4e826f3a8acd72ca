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

// A band laid out ahead of its placing, with the child bands that follow it.
struct TRpPendingBand {
  TRpBand* Band = nullptr;
  TRpBandContent Content;
};
using TRpPendingBands = std::vector<TRpPendingBand>;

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
  // current row, after placing the footers of the groups that ended there.
  void PrintGroupChanges(bool First, std::vector<TRpPendingBands>& Footers);
  // Lays out the group footers, inner first, while the row is current.
  void LayoutGroupFooters(std::vector<TRpPendingBands>& Footers);
  // Places the pending footers of the groups from Level inwards, inner first.
  void CloseGroups(size_t Level, std::vector<TRpPendingBands>& Footers);
  TRpBand* FirstBand(int32_t Type) const;
  [[noreturn]] void Fail(const TRpView* Object, const std::string& Message);
  void CheckError();

  // --- Bands (ReportPrepareBands.cpp) ---
  // Prints Band in the flow, then its child band.
  void PrintBand(TRpBand* Band);
  // Lays out Band and its child bands into Pending, to be placed later.
  void LayoutPending(TRpBand* Band, TRpPendingBands& Pending);
  void PlacePending(TRpPendingBands& Pending);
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

  TRpReport& FReport;
  TRpPreparedReport& FOut;
  TRpTextLayout& FLayout;
  int32_t FTotalPages;
  bool FKeepItems;
  size_t FItemsPerPage = 0;  // of the last finished sheet, to reserve the next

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

  // The master band's groups, outer first, and their last values.
  std::vector<TRpBand*> FGroupHeaders;
  std::vector<TRpBand*> FGroupFooters;
  std::vector<std::u16string> FGroupValues;
  int32_t FChildDepth = 0;
  // One copy of each picture view's bytes for all its prints.
  std::map<const TRpPictureView*, std::shared_ptr<const TRpPicture>> FPictures;
};
