#include "platform/report/tests/support/ReportPrepareFixture.h"

#include "platform/data/Fields.h"

TRpTestReport::TRpTestReport() {
  Page = Report.AddPage();
  Page->PaperWidth = 2100;
  Page->PaperHeight = 2970;
  Page->MarginLeft = Page->MarginTop = Page->MarginRight = Page->MarginBottom = 36;
  Page->UseMargins = true;
  Report.OnGetValue = [this](const std::string& Name, TVariant& Value, bool& Assigned) {
    if (Name == "Seite") {
      Value = TVariant(Report.CurrentPage);
      Assigned = true;
      return;
    }
    for (const auto& table : Tables) {
      if (TField* field = table->Data.Active() ? table->Data.FindField(Name) : nullptr) {
        Value = field->AsVariant();
        Assigned = true;
        return;
      }
    }
  };
}

TRpTestReport::TTable& TRpTestReport::AddTable(const std::string& Name) {
  auto table = std::make_unique<TTable>();
  table->Data.AddColumn("Nr", ftInteger);
  table->Data.AddColumn("Ort", ftString, 20);
  table->Data.AddColumn("Text", ftMemo);
  table->Source.SetDataSet(&table->Data);
  table->Data.Open();
  table->DataSet = Report.AddDataSet("FR_" + Name, &table->Source);
  if (!Report.DataSet()) Report.SetDataSet(table->DataSet);
  Tables.push_back(std::move(table));
  return *Tables.back();
}

void TRpTestReport::FillRows(TTable& Table, int32_t Count) {
  for (int32_t i = 1; i <= Count; ++i) Table.Data.AppendRecord({TVariant(i), TVariant(""), TVariant("")});
  Table.Data.First();
}

TRpBand* TRpTestReport::AddBand(int32_t Type, const std::string& Name, int32_t Height, const std::string& Text) {
  auto* band = Page->Add<TRpBand>();
  band->Name = Name;
  band->BandType = Type;
  band->Left = 36;
  band->Top = FNextTop;
  band->Width = 684;
  band->Height = Height;
  FNextTop += Height + 1;
  if (!Text.empty()) AddText(band, 36, 0, 300, Height, Text);
  return band;
}

TRpTextView* TRpTestReport::AddText(TRpBand* Band, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                                    const std::string& Text) {
  auto* view = Page->Add<TRpTextView>();
  view->Name = Band->Name + "Text" + std::to_string(Page->ObjectCount());
  view->Parent = Band;
  view->Left = Left;
  view->Top = Band->Top + Top;
  view->Width = Width;
  view->Height = Height;
  view->Stretched = false;
  view->Font.Name = "DejaVu Sans";
  view->Font.Size = 10;
  view->SetMemoText(Text);
  return view;
}

TRpListReport::TRpListReport(int32_t Rows) : Table(AddTable("Daten")) {
  FillRows(Table, Rows);
  Header = AddBand(btPageHeader, "Band1", 40, "Kopf");
  Title = AddBand(btReportTitle, "Band2", 50, "Titel");
  Master = AddBand(btMasterData, "Band3", 30, "Zeile [Nr]");
  Footer = AddBand(btPageFooter, "Band4", 30, "Fuss");
  Summary = AddBand(btReportSummary, "Band5", 40, "Summe");
}
