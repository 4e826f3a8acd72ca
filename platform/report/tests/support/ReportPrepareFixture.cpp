/*
 * Builds small reports in code: a page, in-memory tables with their report datasets, and bands
 * with views on them. The constructor adds the first page and sets the value event; after that,
 * Page is the page that new bands and views go to, and FNextTop is where the next band starts.
 * Views are added to Page first and then positioned by Place relative to their band. The two
 * derived fixtures fill this in for a plain list and for a master-detail pair.
 */
#include "platform/report/tests/support/ReportPrepareFixture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QTextDocument>

#include "platform/data/Fields.h"
#include "platform/report/ReportRichText.h"

TRpTestReport::TRpTestReport() {
  AddPage();
  // The handler captures this, so the fixture must stay at its address while the report is in use.
  // Tables are asked in the order they were added, and closed ones are passed over. Assigned is
  // left alone when no field has the name.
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

TRpPage* TRpTestReport::AddPage() {
  Page = Report.AddPage();
  // Paper sizes are in tenths of a millimetre, margins in report pixels.
  Page->PaperWidth = 2100;
  Page->PaperHeight = 2970;
  Page->MarginLeft = Page->MarginTop = Page->MarginRight = Page->MarginBottom = 36;
  Page->UseMargins = true;
  return Page;
}

TRpRichTextView* TRpTestReport::AddRichText(TRpBand* Band, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                                            const std::string& Rtf) {
  auto* view = Page->Add<TRpRichTextView>();
  Place(view, Band, Left, Top, Width, Height);
  view->Stretched = true;
  view->RichText.assign(Rtf.begin(), Rtf.end());
  return view;
}

void RpSetHtmlRichTextReader() {
  RpSetRichTextReader([](std::string_view Rtf, QTextDocument& Document) {
    const std::string_view head = "{\\rtf1 ";
    // Latin-1 maps each byte to one character, so the byte length of the head also serves as a
    // character offset. For "{\rtf1 <b>A</b>}", 16 bytes with a head of 7, mid(7, 8) yields
    // "<b>A</b>".
    const QString text = QString::fromLatin1(Rtf.data(), static_cast<qsizetype>(Rtf.size()));
    if (Rtf.substr(0, head.size()) == head && Rtf.size() > head.size() && Rtf.back() == '}') {
      Document.setHtml(text.mid(static_cast<qsizetype>(head.size()), text.size() - static_cast<qsizetype>(head.size()) - 1));
    } else {
      Document.setPlainText(text);
    }
  });
}

TRpSubReportView* TRpTestReport::AddSubReport(TRpBand* Band, int32_t Left, int32_t Top, int32_t Width,
                                              int32_t Height, int32_t SubPage) {
  auto* view = Page->Add<TRpSubReportView>();
  Place(view, Band, Left, Top, Width, Height);
  view->SubPage = SubPage;
  return view;
}

TRpTestReport::TTable& TRpTestReport::AddTable(const std::string& Name) {
  // Each table has its own heap block because the data source, the report dataset and callers keep
  // its address; growing Tables moves only the pointers.
  auto table = std::make_unique<TTable>();
  table->Data.AddColumn("Nr", ftInteger);
  table->Data.AddColumn("Ort", ftString, 20);
  table->Data.AddColumn("Text", ftMemo);
  table->Source.SetDataSet(&table->Data);
  table->Data.Open();
  table->DataSet = Report.AddDataSet("FR_" + Name, &table->Source);
  // Only the first table becomes the report's dataset; later ones find it set.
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
  // One pixel is left between bands, so the list report's bands start at 36, 77, 128, 159 and 190.
  // AddPage does not reset this, so bands on a further page carry on from the last position.
  FNextTop += Height + 1;
  if (!Text.empty()) AddText(band, 36, 0, 300, Height, Text);
  return band;
}

void TRpTestReport::Place(TRpView* View, TRpBand* Band, int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  // The view is already on the page and counts itself, which keeps the names on a page distinct:
  // the text of the first band is "Band1Text2".
  View->Name = Band->Name + "Text" + std::to_string(Page->ObjectCount());
  View->Parent = Band;
  View->Left = Left;
  // A view's Top is measured on the page, not from its band, so the band must have its final Top
  // before views are placed.
  View->Top = Band->Top + Top;
  View->Width = Width;
  View->Height = Height;
}

TRpTextView* TRpTestReport::AddText(TRpBand* Band, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                                    const std::string& Text) {
  auto* view = Page->Add<TRpTextView>();
  Place(view, Band, Left, Top, Width, Height);
  view->Stretched = false;
  view->Font.Name = "DejaVu Sans";
  view->Font.Size = 10;
  view->SetMemoText(Text);
  return view;
}

TRpTextView* TRpTestReport::AddDoubleFrame(TRpBand* Band) {
  TRpTextView* view = AddText(Band, 100, 10, 200, 40, "");
  view->FrameTyp = frbAll;
  view->FrameWidth = 2;
  view->FrameStyle = fsDouble;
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

TRpPictureView* TRpTestReport::AddPicture(TRpBand* Band, int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  auto* view = Page->Add<TRpPictureView>();
  Place(view, Band, Left, Top, Width, Height);
  return view;
}

std::vector<uint8_t> TRpTestReport::BlackPicture(int32_t Width, int32_t Height, const char* Format) {
  QImage image(Width, Height, QImage::Format_RGB32);
  image.fill(Qt::black);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, Format);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TRpCustomerItems::TRpCustomerItems(int32_t Customers, const std::vector<int32_t>& ItemCustomers)
    : Masters(AddTable("Kunden")), Details(AddTable("Posten")), Link(&Details.Data) {
  FillRows(Masters, Customers);
  int32_t nr = 0;
  // With {1, 1, 3}, items 1 and 2 go to customer 1, item 3 to customer 3, and customer 2 has none.
  // The customer number is stored as text, which is why the filter below compares strings.
  for (int32_t master : ItemCustomers) {
    Details.Data.AppendRecord({TVariant(++nr), TVariant(""), TVariant(std::to_string(master))});
  }
  Details.Data.SetOnFilterRecord([this](TDataSet* Data, bool& Accept) {
    Accept = Data->FieldByName("Text")->AsString() == Masters.Data.FieldByName("Nr")->AsString();
  });
  Details.Data.SetFiltered(true);
  // The filter reads the current customer, so its result changes when the master moves; First puts
  // the items back on the first row that now passes.
  Link.OnMasterChange = [this](TObject*) { Details.Data.First(); };
  Link.SetDataSource(&Masters.Source);
  // Replaces the handler of the base constructor, so "Seite" no longer gives the page number here
  // but, like other names, the item's Nr.
  Report.OnGetValue = [this](const std::string& Name, TVariant& Value, bool& Assigned) {
    TMemoryDataSet& data = (Name == "Kunde" ? Masters : Details).Data;
    if (data.IsEmpty()) return;
    Value = data.FieldByName("Nr")->AsVariant();
    Assigned = true;
  };
}
