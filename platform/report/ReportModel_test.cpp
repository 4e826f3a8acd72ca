/*
 * Checks the report model without preparing or drawing a report. The cases cover unit rounding,
 * sheet orientation, object defaults, memo splitting, and the plain pointers that must be cleared
 * when a band or the main dataset is removed. The dataset case runs over a real in-memory table,
 * so the moves of the report dataset are seen through the table's own current row.
 */
#include "platform/report/ReportModel.h"

#include <gtest/gtest.h>

#include "platform/data/DataLinks.h"
#include "platform/data/Fields.h"
#include "platform/data/tests/support/MemoryDataSet.h"

namespace {

TEST(ReportModelTest, TenthMillimetresBecomeReportPixels) {
  struct Case {
    int32_t TenthMm, Pixels;
  } Cases[] = {{25, 9}, {1, 0}, {2970, 1069}, {2100, 756}, {-100, -36}, {100, 36}, {0, 0}};
  for (const Case& C : Cases) EXPECT_EQ(RpTenthMmToPixels(C.TenthMm), C.Pixels) << C.TenthMm;
}

TEST(ReportModelTest, TheSheetLiesAcrossInLandscape) {
  TRpPage Page;
  // The default paper is 2100 by 2970 tenths of a millimetre, upright.
  EXPECT_EQ(Page.SheetWidth(), 756);
  EXPECT_EQ(Page.SheetHeight(), 1069);
  Page.Orientation = TRpOrientation::Landscape;
  EXPECT_EQ(Page.SheetWidth(), 1069);
  EXPECT_EQ(Page.SheetHeight(), 756);
  // A paper given across already stays across.
  Page.PaperWidth = 2970;
  Page.PaperHeight = 2100;
  EXPECT_EQ(Page.SheetWidth(), 1069);
  Page.Orientation = TRpOrientation::Portrait;
  EXPECT_EQ(Page.SheetWidth(), 756);
  EXPECT_EQ(Page.SheetHeight(), 1069);
}

TEST(ReportModelTest, NewObjectsCarryTheirDefaults) {
  TRpBand Band;
  EXPECT_TRUE(Band.OnFirstPage);
  EXPECT_FALSE(Band.Stretched || Band.Breaked || Band.FormNewPage);
  EXPECT_EQ(Band.FillColor, rpNoColor);
  TRpTextView Text;
  // The view's constructor turns Stretched on, while a band keeps the base class default of false.
  EXPECT_TRUE(Text.Stretched);
  EXPECT_EQ(Text.Font.Name, "Arial");
  TRpLineView Line;
  EXPECT_EQ(Line.FrameTyp, frbTop);
  TRpPictureView Picture;
  EXPECT_TRUE(Picture.KeepAspect);
  EXPECT_EQ(Picture.ObjectType, rpObjectPicture);
}

TEST(ReportModelTest, RemovingABandLeavesNoViewPointingAtIt) {
  TRpPage Page;
  auto* Band = Page.Add<TRpBand>();
  Band->Name = "Band1";
  auto* Text = Page.Add<TRpTextView>();
  Text->Parent = Band;
  EXPECT_EQ(Page.FindBand("BAND1"), Band);
  EXPECT_EQ(Page.FindBand("Memo1"), nullptr);
  // Frees Band, so the pointer must not be read from here on. Text stays valid and moves from
  // index 1 to 0.
  Page.RemoveObject(0);
  EXPECT_EQ(Page.ObjectCount(), 1);
  EXPECT_EQ(Text->Parent, nullptr);
  EXPECT_EQ(Page.IndexOf(Text), 0);
  Page.RemoveObject(5);  // nothing there
  EXPECT_EQ(Page.Object(5), nullptr);
}

TEST(ReportModelTest, MemoTextJoinsAndSplitsLines) {
  TRpTextView Text;
  Text.SetMemoText("eins\r\nzwei\ndrei\r\r\n");
  // The first CR after "drei" ends that line, and the CR LF behind it ends an empty one, which
  // makes four lines.
  EXPECT_EQ(Text.Memo, (std::vector<std::string>{"eins", "zwei", "drei", ""}));
  EXPECT_EQ(Text.MemoText(), "eins\r\nzwei\r\ndrei\r\n");
  Text.SetMemoText("");
  EXPECT_TRUE(Text.Memo.empty());
}

TEST(ReportModelTest, ReportDatasetsAreFoundByNameAndIterateTheirSource) {
  // Declared before the source and the report, so it outlives both; the report owns neither of
  // them.
  TMemoryDataSet Data;
  Data.AddColumn("Nr", ftInteger);
  Data.Open();
  for (int32_t I = 1; I <= 3; ++I) Data.AppendRecord({TVariant(I)});
  TDataSource Source;
  Source.SetDataSet(&Data);

  TRpReport Report;
  TRpDBDataSet* Kunden = Report.AddDataSet("FR_Kunden", &Source);
  TRpDBDataSet* Empty = Report.AddDataSet("FR_Leer", nullptr);
  EXPECT_EQ(Report.FindDataSet("fr_kunden"), Kunden);
  EXPECT_EQ(Report.FindDataSet("FR_Fehlt"), nullptr);

  std::vector<int32_t> Seen;
  // Kunden moves Data itself, so reading the field from Data gives the row just reached.
  for (Kunden->First(); !Kunden->Eof(); Kunden->Next()) Seen.push_back(Data.FieldByName("Nr")->AsInteger());
  EXPECT_EQ(Seen, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(Empty->Eof());  // no source: nothing to print

  Report.SetDataSet(Kunden);
  EXPECT_EQ(Report.DataSet(), Kunden);
  TRpReport Other;
  TRpDBDataSet* Foreign = Other.AddDataSet("FR_X", nullptr);
  EXPECT_THROW(Report.SetDataSet(Foreign), Exception);
  // The refused dataset has not displaced the earlier choice.
  EXPECT_EQ(Report.DataSet(), Kunden);
  Report.RemoveDataSet(Kunden);
  EXPECT_EQ(Report.DataSet(), nullptr);
  EXPECT_EQ(Report.DataSetCount(), 1);
}

}  // namespace
