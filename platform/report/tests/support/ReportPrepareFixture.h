// A report over in-memory tables for the tests and the benchmark of
// preparing: one A4 portrait page (756 x 1069 report pixels) with margins of
// 36 pixels in use, bands stacked in design order, text views in DejaVu
// Sans 10.  The value event answers "Seite" with the page number and any
// other name with the field of that name in the first table that has it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataLinks.h"
#include "platform/data/tests/support/MemoryDataSet.h"
#include "platform/report/ReportModel.h"

class TRpTestReport {
public:
  TRpTestReport();

  // A table of Nr (integer), Ort and Text (strings) with its report dataset
  // "FR_" + Name; the first one made is the report's DataSet.
  struct TTable {
    TMemoryDataSet Data;
    TDataSource Source;
    TRpDBDataSet* DataSet = nullptr;
  };
  TTable& AddTable(const std::string& Name);
  // Appends rows Nr 1..Count with Ort and Text empty.
  static void FillRows(TTable& Table, int32_t Count);

  // A band below the last one and, when Text is not empty, one text view
  // across it (x 36, 300 wide, the band's height) holding Text.
  TRpBand* AddBand(int32_t Type, const std::string& Name, int32_t Height, const std::string& Text = {});
  TRpTextView* AddText(TRpBand* Band, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                       const std::string& Text);
  // A picture view on Band, Top below the band's top, without a picture.
  TRpPictureView* AddPicture(TRpBand* Band, int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  // A view at (100, 10) on Band, 200 x 40, framed all round by a double
  // frame of width 2.
  TRpTextView* AddDoubleFrame(TRpBand* Band);
  // A rich-text view on Band holding Rtf, growing with its text.
  TRpRichTextView* AddRichText(TRpBand* Band, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                               const std::string& Rtf);
  // A subreport view on Band showing the page of index SubPage.
  TRpSubReportView* AddSubReport(TRpBand* Band, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                                 int32_t SubPage);
  // A page with the first one's sheet and margins; the bands added from
  // now on go onto it.
  TRpPage* AddPage();
  // The bytes of a black picture in Format ("BMP", "PNG", ...).
  static std::vector<uint8_t> BlackPicture(int32_t Width, int32_t Height, const char* Format);

  TRpReport Report;
  TRpPage* Page = nullptr;
  std::vector<std::unique_ptr<TTable>> Tables;

private:
  // Puts View on Band at (Left, band top + Top), named after the band.
  void Place(TRpView* View, TRpBand* Band, int32_t Left, int32_t Top, int32_t Width, int32_t Height);

  int32_t FNextTop = 36;
};

// The list report: page header "Kopf" 40, report title "Titel" 50, master
// band "Zeile [Nr]" 30 over a table of Rows rows, page footer "Fuss" 30 and
// summary "Summe" 40 (bands Band1 to Band5).
class TRpListReport : public TRpTestReport {
public:
  explicit TRpListReport(int32_t Rows);
  TTable& Table;
  TRpBand *Header, *Title, *Master, *Footer, *Summary;
};

// Sets the report's rich-text reader to one that reads "{\rtf1 " + HTML +
// "}" as that HTML, so that a test writes its fonts, colours and paragraphs
// in HTML; any other text reads as plain text.  An empty reader again at
// the end of the test.
void RpSetHtmlRichTextReader();

// Customers Nr 1 to Customers in Kunden and their items Nr 1, 2, ... in
// Posten, the Text of each naming its customer (ItemCustomers in order).
// The items follow their customer through the data-access layer's link.
// The value event answers "Kunde" with the customer's Nr, any other name
// with the item's, and nothing for a customer without items.
struct TRpCustomerItems : TRpTestReport {
  TRpCustomerItems(int32_t Customers, const std::vector<int32_t>& ItemCustomers);
  TTable& Masters;
  TTable& Details;
  TMasterDataLink Link;
};
