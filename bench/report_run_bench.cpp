// A list report of 50,000 rows on 1,000 A4 sheets (margins 36, page header
// 57 px, footer 30, a master band of 18 px with five framed text views, 50
// rows a sheet), prepared and written to PDF, each side by side with the
// same texts and frames drawn straight onto QPdfWriter, in one run:
//   (a) over the in-memory dataset of the report tests, values from the
//       value event of the test report;
//   (b) through the report component over a stored table, every value
//       through KestrelPL.
// Then the memory the prepared pages hold per sheet, and the time the
// preview takes to show a sheet at zoom 100.
//
//   report_run_bench [ROWS]   (50000; medians of three runs)
#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/reports/HldReport.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/NamedDefs.h"
#include "foundation/SessionList.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/report/ReportDraw.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/tests/support/ReportPrepareFixture.h"
#include "platform/report/ui/ReportPreview.h"

namespace {

// One list layout is run through two data sources and timed against a hand-painted copy. LayOut
// places the same views in TMemoryList and TStoredList, and DrawDirect repeats their positions in
// plain numbers, so a change to a band height or column must be made in all of them. main builds
// both lists before any timing, then alternates prepared and direct runs and hands the times to
// Report. The pages left from the last in-memory run then serve the memory figure and the preview.
constexpr int32_t kRowsPerSheet = 50;
constexpr int32_t kColumns = 5;
constexpr int32_t kColumnWidth = 136;
const char* const kTexts[kColumns] = {"[Nr]", "Nr [Nr]", "[Nr] Stück", "Ort [Nr]", "Zeile [Nr]"};

// Runs Work to its end on the calling thread and gives the elapsed time in seconds; callers
// multiply by 1000 for milliseconds.
double Seconds(const std::function<void()>& Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's list keeps the order of the runs. Three values give the one
// at index 1; an even count gives the upper of the middle two. The list must not be empty.
double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// The bands and views of the list on Page: Add makes a text view.
template <class TAdd>
void LayOut(TRpBand& Header, TRpBand& Master, TRpBand& Footer, TAdd&& Add) {
  // Add has to return a reference to the view it made, because size and frame are set on it
  // afterwards. Y is counted from the top of the band, not of the page.
  Add(Header, 36, 0, 400, 30, "Liste").Font.Size = 14;
  for (int32_t c = 0; c < kColumns; ++c) {
    TRpTextView& view = Add(Master, 36 + c * kColumnWidth, 0, kColumnWidth, 18, kTexts[c]);
    view.FrameTyp = frbAll;
  }
  Add(Footer, 36, 0, 400, 30, "Seite [Seite]");
}

// The same sheets drawn straight onto a PDF writer.
void DrawDirect(int32_t Rows, const std::string& File) {
  TFont font;
  font.Name = "DejaVu Sans";
  TRpTextLayout layout;
  const TRpFontMetrics metrics = layout.Metrics(font);
  // Only the size differs from the row font; the title alone uses it.
  TFont big = font;
  big.Size = 14;
  QPdfWriter writer(QString::fromStdString(File));
  writer.setResolution(600);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  QPainter painter(&writer);
  const double s = 600 / rpPixelsPerInch;
  painter.setPen(QPen(Qt::black, s));
  // Rounds up, so a partly filled last sheet counts: 50,000 rows give 1,000 sheets and 50,001 give
  // 1,001.
  const int32_t sheets = (Rows + kRowsPerSheet - 1) / kRowsPerSheet;
  int32_t nr = 0;
  for (int32_t sheet = 0; sheet < sheets; ++sheet) {
    if (sheet > 0) writer.newPage();
    painter.setFont(RpQFont(big));
    painter.drawText(QPointF(38 * s, 40 * s + metrics.Ascent * s), QStringLiteral("Liste"));
    painter.setFont(RpQFont(font));
    // The row number runs on across sheets, and the second condition ends the last sheet early
    // when the rows do not fill it.
    for (int32_t row = 0; row < kRowsPerSheet && nr < Rows; ++row) {
      ++nr;
      // Top margin plus page header put the first row at 93. The fiftieth starts at 975 and ends
      // at 993, 10 px above the footer at 1003, too little for another row of 18.
      const double y = 36 + 57 + row * 18;
      const QString texts[kColumns] = {QString::number(nr), QString("Nr %1").arg(nr), QString("%1 Stück").arg(nr),
                                       QString("Ort %1").arg(nr), QString("Zeile %1").arg(nr)};
      for (int32_t c = 0; c < kColumns; ++c) {
        const double x = 36 + c * kColumnWidth;
        painter.drawText(QPointF((x + 2) * s, (y + 1 + metrics.Ascent) * s), texts[c]);
        painter.drawRect(QRectF(x * s, y * s, kColumnWidth * s, 18 * s));
      }
    }
    // 1069 less the bottom margin of 36 and the footer height of 30 is 1003, the top that
    // TStoredList gives its footer band.
    painter.drawText(QPointF(38 * s, (1069 - 36 - 30 + 1 + metrics.Ascent) * s), QString("Seite %1").arg(sheet + 1));
  }
}

// (a): the test report's in-memory table.
struct TMemoryList {
  explicit TMemoryList(int32_t Rows) {
    TRpTestReport::TTable& table = Report.AddTable("Daten");
    TRpTestReport::FillRows(table, Rows);
    TRpBand* header = Report.AddBand(btPageHeader, "Kopf", 57);
    TRpBand* master = Report.AddBand(btMasterData, "Zeilen", 18);
    TRpBand* footer = Report.AddBand(btPageFooter, "Fuss", 30);
    LayOut(*header, *master, *footer,
           [&](TRpBand& Band, int32_t X, int32_t Y, int32_t W, int32_t H, const char* Text) -> TRpTextView& {
             // The texts are UTF-8 literals and one holds an umlaut, so they are converted to the
             // ANSI form before they become memo text.
             return *Report.AddText(&Band, X, Y, W, H, Utf8ToAnsi(Text));
           });
  }
  TRpTestReport Report;
};

// (b): a stored table Zeile (Nr) of Rows rows in a folder database, and the
// report component over it as the main window runs reports.
class TStoredList {
public:
  // The order matters: the table is written and its session given up first, then database, host
  // and table are opened by name, and last the report is built and tied to them.
  TStoredList(const std::string& Folder, int32_t Rows) {
    MakeTable(Folder, Rows);
    FDatabase.SetDatabaseName("Bank");
    FDatabase.SetLocation(Folder);
    FDatabase.Open();
    FHost.SetDatabaseName("Bank");
    FHost.SetSearchPaths(Folder);
    FHost.Open();
    FHost.RegisterClass("Report", "", {});
    FTable.SetDatabaseName("Bank");
    FTable.SetTableName("Zeile");
    FTable.Open();
    TRpPage& page = *FReport.AddPage();
    page.MarginLeft = page.MarginTop = page.MarginRight = page.MarginBottom = 36;
    TRpBand& header = Band(page, btPageHeader, "Kopf", 36, 57);
    TRpBand& master = Band(page, btMasterData, "Zeilen", 93, 18);
    // The three tops match the sheet DrawDirect paints: 36 for the margin, 93 = 36 + 57 below the
    // header, and 1003 for the footer.
    TRpBand& footer = Band(page, btPageFooter, "Fuss", 1003, 30);
    LayOut(header, master, footer,
           [&](TRpBand& On, int32_t X, int32_t Y, int32_t W, int32_t H, const char* Text) -> TRpTextView& {
             auto& view = *page.Add<TRpTextView>();
             // The count includes the bands on the page and this view itself, so the names are
             // distinct but do not start at Text1.
             view.Name = "Text" + std::to_string(page.ObjectCount());
             view.Parent = &On;
             view.Left = X;
             // A view's Top is held in page coordinates, so the band's own top is added to the
             // offset within it.
             view.Top = On.Top + Y;
             view.Width = W;
             view.Height = H;
             view.Memo = {Utf8ToAnsi(Text)};
             // The same family as in DrawDirect, so both sides work with the same glyphs.
             view.Font.Name = "DejaVu Sans";
             if (H == 30 && W == 400 && std::string(Text) == "Liste") view.Font.Size = 14;
             return view;
           });
    FFile.SetReport(&FReport);
    FFile.SetTables({&FTable});
    FModule.SetScripting(&FHost);
    FFile.SetModule(&FModule);
    FFile.SetPrimaryTable("Zeile");
    // Comes after SetPrimaryTable, since the cursor is fetched through the primary table, and
    // after FTable.Open.
    FModule.AddTableHandle(FFile.GetPrimaryTable()->Cursor());
  }
  // Detaches the report while both objects still exist, so FFile is destroyed without a report
  // set.
  ~TStoredList() { FFile.SetReport(nullptr); }

  TcvReport& File() { return FFile; }

private:
  static TRpBand& Band(TRpPage& Page, int32_t Type, const char* Name, int32_t Top, int32_t Height) {
    auto& band = *Page.Add<TRpBand>();
    band.Name = Name;
    band.BandType = Type;
    band.Top = Top;
    band.Width = 756;
    band.Height = Height;
    return band;
  }
  static void MakeTable(const std::string& Folder, int32_t Rows) {
    std::unique_ptr<TKdbSession> owned = std::make_unique<TKdbLocalSession>();
    // The reference is taken before Add is handed the owning pointer, so the code below does not
    // depend on owned still holding the session.
    auto& session = static_cast<TKdbLocalSession&>(*owned);
    const int32_t number = SessionList().Add(owned);
    session.Open(int16_t(number));
    session.CreateDatabase(KdbFolderDatabase, Folder, u"", 0, false);
    session.SetLocation(Folder);
    session.OpenDatabase();
    TKdbNamedDefs keys;
    keys.Add(std::make_unique<TKdbCandidateKeyDef>("Nr", true, "Nr"));
    session.CreateTable("Zeile", "", nullptr, true, &keys, nullptr, nullptr, {MakeFieldSpec(0, "Nr", ctLongInt, 0)}, 0,
                        5, u"", 0);
    const int32_t handle = session.OpenTable("Zeile", u"", KdbOpenEverything, false, false, false);
    TKdbAccessor& accessor = *session.GetAccessor(handle);
    // Numbering starts at 1 and has no gaps, matching the counter DrawDirect raises before each
    // row.
    for (int32_t nr = 1; nr <= Rows; ++nr) {
      accessor.NewRecord();
      accessor.SetFieldAsString(1, std::to_string(nr), false);
      accessor.Post();
    }
    // The table handle belongs to this session, so it is closed before the session leaves the
    // list.
    session.CloseRelation(handle, false, true);
    SessionList().Remove(number);
  }

  // Members are destroyed from the last to the first: FFile and FReport go before the module,
  // table, host and database they work with. Keep this order when adding members.
  KdbDataSet::TKdbDatabase FDatabase;
  TKdbEasyScripting FHost;
  KdbDataSet::TKdbTable FTable;
  TKdbEasyModule FModule;
  TRpReport FReport;
  TcvReport FFile;
};

// What the prepared pages hold per sheet: the page and its packed items
// with their texts (pictures are shared and not counted).
double BytesPerSheet(const TRpPreparedReport& Pages) {
  double bytes = 0;
  // Counts the page structure itself plus the heap its items report; without pages the result is 0
  // rather than a division by zero.
  for (const TRpPreparedPage& page : Pages.Pages) bytes += double(sizeof(TRpPreparedPage) + page.Items.HeapBytes());
  return Pages.PageCount() > 0 ? bytes / Pages.PageCount() : 0;
}

size_t ItemsPerSheet(const TRpPreparedReport& Pages) { return Pages.PageCount() > 0 ? Pages.Pages[0].Items.size() : 0; }

// A ratio above 1 means preparing and exporting took longer than direct drawing. Both figures are
// medians taken separately, so they need not come from the same run. Sheets must be at least 1.
void Report(const char* What, const std::vector<double>& Prepared, const std::vector<double>& Direct, int32_t Sheets) {
  const double prepared = Median(Prepared), direct = Median(Direct);
  std::printf("%-44s prepared+PDF %8.1f ms  direct %8.1f ms  ratio %.2f  (%.2f ms a sheet)\n", What, prepared * 1000,
              direct * 1000, prepared / direct, prepared * 1000 / Sheets);
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin while it is constructed; a value
  // already set by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // atoi gives 0 for text that is no number, which max raises to 1, so there is at least one row
  // and one sheet to divide by.
  const int32_t rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
  const int32_t sheets = (rows + kRowsPerSheet - 1) / kRowsPerSheet;
  // Both registrations come before TStoredList, whose constructor opens the database and the
  // scripting host.
  RegisterKdbAccess();
  RegisterKdbLanguageHost();
  TTempDir folder;
  const std::string pdf = folder / "liste.pdf", direct = folder / "direkt.pdf";

  TMemoryList memory(rows);
  TStoredList stored(folder.Path(), rows);
  std::vector<double> aPrepared, aDirect, bPrepared, bDirect;
  TRpPreparedReport pages;
  for (int run = 0; run < 3; ++run) {
    // The time covers preparing and export together. A wrong sheet count ends the program, since
    // the direct side would then have drawn a different amount.
    aPrepared.push_back(Seconds([&] {
      if (!PrepareReport(memory.Report.Report, pages) || pages.PageCount() != sheets || !ExportToPdf(pages, pdf)) {
        std::fprintf(stderr, "(a) failed: %d sheets\n", pages.PageCount());
        std::exit(1);
      }
    }));
    // Each prepared run is followed at once by its own direct run, so a change in the machine's
    // load tends to touch both sides.
    aDirect.push_back(Seconds([&] { DrawDirect(rows, direct); }));
    bPrepared.push_back(Seconds([&] {
      stored.File().PrepareReport();
      if (stored.File().PreparedPages().PageCount() != sheets || !ExportToPdf(stored.File().PreparedPages(), pdf)) {
        std::fprintf(stderr, "(b) failed: %d sheets\n", stored.File().PreparedPages().PageCount());
        std::exit(1);
      }
    }));
    bDirect.push_back(Seconds([&] { DrawDirect(rows, direct); }));
  }
  std::printf("%d rows, %d sheets\n", rows, sheets);
  Report("(a) in-memory dataset", aPrepared, aDirect, sheets);
  Report("(b) report component, stored table, KestrelPL", bPrepared, bDirect, sheets);
  std::printf("prepared pages: %.1f KB a sheet (%zu items on the first)\n", BytesPerSheet(pages) / 1024,
              ItemsPerSheet(pages));

  TRpPreview preview;
  preview.resize(900, 1200);
  // The preview is given the address of pages, which is declared earlier and so outlives it.
  preview.SetReport(&pages);
  preview.SetZoom(100);
  preview.show();
  QPixmap canvas(preview.viewport()->size());
  const int32_t shown = std::min(sheets, 50);
  const double paging = Seconds([&] {
    for (int32_t page = 1; page <= shown; ++page) {
      preview.SetPage(page);
      // Rendering into the pixmap paints the sheet right here; without it, the loop could end
      // before a sheet was painted, as no event loop runs.
      preview.viewport()->render(&canvas);
    }
  });
  std::printf("preview at zoom 100: %.1f ms a sheet\n", paging * 1000 / shown);
  return 0;
}
