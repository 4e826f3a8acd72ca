/*
 * Builds a small report in memory and, when a test needs a file, saves it through TcvReport.
 * WriteReportFile relies on AddMasterBand for the content and adds the sort order.
 */
#include "app/reports/tests/support/ReportBands.h"

#include "app/reports/HldReport.h"
#include "platform/report/ReportModel.h"

void AddMasterBand(TRpReport& Report, const std::vector<std::string>& Texts) {
  TRpPage& page = *Report.AddPage();
  auto* band = page.Add<TRpBand>();
  band->Name = "Band1";
  band->BandType = btMasterData;
  band->Top = 36;
  band->Width = 600;
  band->Height = 20;
  for (size_t i = 0; i < Texts.size(); ++i) {
    auto* text = page.Add<TRpTextView>();
    text->Name = "Memo" + std::to_string(i + 1);
    text->Parent = band;
    // Views sit 100 apart and are 90 wide, so the third starts at 236 and ends at 326.
    text->Left = 36 + 100 * int32_t(i);
    text->Top = 36;
    text->Width = 90;
    text->Height = 18;
    text->Memo = {Texts[i]};
  }
}

void WriteReportFile(const std::string& Path, const std::vector<std::string>& Texts, const std::string& SortOrder) {
  TRpReport report;
  AddMasterBand(report, Texts);
  TcvReport file;
  file.SetReport(&report);
  file.SortOrder = SortOrder;
  file.SaveToFile(Path);
  // Detaches the file object from the local report before either goes out of scope.
  file.SetReport(nullptr);
}
