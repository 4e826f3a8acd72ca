// The report component: one report of the report engine bound to the
// project's tables and to KestrelPL, and its report file.
//
// The report file ".ber": the magic "WKDBRP" and a signed 16-bit version,
// then by version
//   43        the legacy body of the older product: a header (page, margins,
//             columns, sort order, selection, background, variables) and a
//             form body whose pages become bands and whose elements become
//             views when the file is opened;
//   44 to 55  the engine's report stream (ReportStream.h);
//   56 to 59  the sort order and the selection (str16 each), then the
//             report stream.
// A file that ends after its version, or after its two strings, is a new
// report: one empty page.  This system writes version 59.  Older versions
// and newer ones are refused, and so is every file that ends early or
// holds counts or sizes its bytes cannot; the report is then left cleared
// (one empty page for a version below 43).  Saving writes the file as a
// whole beside the target and renames it, so a failure keeps the old one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldPictureData.h"
#include "platform/classlib/Components.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportModel.h"

class TDataSource;
class TKdbEasyModule;
class TRpPreview;
class TStream;
namespace KdbDataSet {
class TKdbTable;
}

KDB_DECLARE_EXCEPTION(EHldReportError, Exception);

constexpr int16_t HldReportVersion = 59;
constexpr int16_t HldLegacyReportVersion = 43;

// A variable of a legacy report: kept, not used.
struct TcvReportVariable {
  std::string Name;
  uint8_t Flag = 0;
};

// A rectangle in legacy units (1/10 mm) or pixels.
struct TcvRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TcvRect&) const = default;
};

class TcvReport : public TComponent {
public:
  explicit TcvReport(TComponent* AOwner = nullptr);
  ~TcvReport() override;

  // The engine's report this component works on; not owned.  Its value,
  // page and document events come to this component.
  TRpReport* Report() const { return FReport; }
  void SetReport(TRpReport* Value);

  // --- Tables ---
  // One table component (not opened), data source and report dataset
  // "FR_" + the component's name per table component of List; other
  // objects are passed over.  The name is the table file's name made a
  // valid identifier; where two files give one name, the later one gets
  // the first free number after it ("FR_A_B1").
  void SetTables(const std::vector<TComponent*>& List);
  int32_t TableCount() const { return static_cast<int32_t>(FTables.size()); }
  KdbDataSet::TKdbTable* Table(int32_t Index) const;
  // The table whose base name is Name, ignoring case; null when none.
  KdbDataSet::TKdbTable* FindTable(std::string_view Name) const;
  TDataSource* FindDataSource(const KdbDataSet::TKdbTable* Table) const;
  // Makes Name the primary table: the module's and the report's main
  // dataset, the link model's primary table; the other tables follow it
  // as details where the link model gives them a master.  Then every
  // table is opened.  A missing relation or a table that does not open
  // shows its error box; the rest goes on.
  void SetPrimaryTable(const std::string& Name);
  const std::string& PrimaryTableName() const { return FPrimaryTableName; }
  KdbDataSet::TKdbTable* GetPrimaryTable() const { return FindTable(FPrimaryTableName); }

  // --- Running ---
  // The module that evaluates the bracketed texts; not owned.
  TcvReport& SetModule(TKdbEasyModule* Module);
  TKdbEasyModule* Module() const { return FModule; }
  // Orders and selects the primary table's records and prepares the
  // pages.  Raises EHldReportError without primary table or module, and
  // with the engine's error when the run ends on one.
  void PrepareReport();
  const TRpPreparedReport& PreparedPages() const { return FPages; }
  // The texts that could not be evaluated in the last run, each once, as
  // "Band: [Text]: message"; they printed as written.
  const std::vector<std::string>& RunMessages() const { return FRunMessages; }
  // Prints the prepared pages on the global printer.
  bool PrintPreparedReport(const std::string& PageNumbers, int32_t Copies, bool Collate);
  // Shows the prepared pages in the preview set with SetPreview, else in
  // a preview window of their own.
  void ShowPreparedReport();
  void SetPreview(TRpPreview* Preview) { FPreview = Preview; }
  // Told when the prepared pages went into the preview set with
  // SetPreview, so its window can show the run's messages.
  std::function<void()> OnShowPrepared;
  // Writes the prepared pages to FileName: Format 1 DOS text, 3 HTML,
  // any other Windows text.
  void ExportPreparedReport(const std::string& FileName, int32_t Format);
  // The position of the picture view among the designer's add-in classes.
  static int32_t PictureAddInIndex() { return 2; }

  // The report's events.
  void DoBeginDoc();
  void DoEndDoc();
  void DoBeginPage(int32_t PageIndex);
  // Each distinct text is compiled once a run.  In a run of two passes the
  // measuring pass evaluates, and the pass that prints takes its values in
  // the order they were asked for, so that what a text's program does
  // (a counter it raises) happens once per value printed; where the two
  // passes part, the rest is evaluated again.  Texts that fail are
  // reported by the pass that prints.
  void DoGetValue(const std::string& Name, TVariant& Value, bool& Assigned);
  // Fills a picture view of the add-in type from the field its text names,
  // "[Tabelle.Feld]" or "[Feld]" of the primary table, on the current
  // record; a name that finds no field leaves the view empty.
  void DoLoadAddIn(TRpPictureView& View);
  // The message of an error text the engine recorded: its last line, and
  // before it a line naming the element ("Object" becomes "Element").
  static std::string RunErrorMessage(const std::string& ErrorText);

  // --- The report file ---
  // Reads FileName into the report (see the top).  Raises EHldReportError
  // with the message the user sees; EInOutError when the file cannot be
  // opened.
  void LoadFromFile(const std::string& FileName);
  // Reads the bytes of a report file; FileName names it in messages.
  void LoadFromBytes(std::string_view Bytes, const std::string& FileName);
  // Writes magic, version 59, sort order, selection and the report stream
  // (nothing after the strings without a report).  Raises EInOutError when
  // the file cannot be written; the old file then stays.
  void SaveToFile(const std::string& FileName);
  std::string SaveToBytes() const;
  const std::string& FileName() const { return FFileName; }

  // The steps of loading, on a stream at the body.
  void ReadLegacyBody(TStream& Stream, int32_t Version);
  void ReadReportStream(TStream& Stream, int32_t Version);
  void WriteReportStream(TStream& Stream) const;
  // Turns the legacy header and form into Report's pages.
  void ConvertLegacyReport(TRpReport& Report);

  // Legacy units (1/10 mm) to report pixels: round(x / 10 / 5 * 18),
  // halves to even.
  static int32_t LegacyUnitsToPixels(int32_t X);
  static TcvRect LegacyRectToPixels(const TcvRect& Rect);
  // 0 left, 1 centre, 2 right to the engine's alignment bits; others left.
  static int32_t ConvertAlignment(int32_t Code);
  // 2 landscape, everything else portrait.
  static TRpOrientation ConvertOrientation(int32_t Code);
  // The paper code of a sheet of Width by Height (1/10 mm, either way
  // round) when the printer offers it, else 256; Index its position in
  // the printer's list of papers (-1 for 256).
  static int32_t PaperSizeCode(int32_t Width, int32_t Height, int32_t& Index);

  // --- Settings and the legacy header ---
  // "" keeps the order, "Markierung" the marked records, "Nummer" the
  // record numbers, anything else names an index of the primary table.
  std::string SortOrder;
  // A KestrelPL condition; the records that satisfy it are printed.
  std::string Selection;

  THldMask LegacyForm;
  std::string LegacyText;
  int16_t LegacyValue1 = 0;
  int32_t PageWidth = 0;  // 1/10 mm
  int32_t PageHeight = 0;
  int16_t Orientation = 1;
  int32_t MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  int16_t ColumnCount = 1;
  int32_t ColumnSpacingX = 0;
  int32_t ColumnSpacingY = 0;
  int16_t LegacyValue2 = 0;
  uint8_t BackgroundFlag = 0;
  int32_t BackgroundKind = 0;
  THldPictureData BackgroundPicture;
  TColor BackgroundColor = 0xFFFFFF;
  std::vector<TcvReportVariable> Variables;

private:
  [[noreturn]] void RaiseDamaged() const;
  void AddEmptyPage();

  void OrderAndSelect(KdbDataSet::TKdbTable& Primary);

  TRpReport* FReport = nullptr;
  std::string FPrimaryTableName;
  std::string FFileName;
  std::vector<std::unique_ptr<KdbDataSet::TKdbTable>> FTables;
  std::vector<std::unique_ptr<TDataSource>> FDataSources;
  TKdbEasyModule* FModule = nullptr;
  int16_t FReportObjectHandle = -1;
  TRpPreparedReport FPages;
  std::vector<std::string> FRunMessages;
  std::vector<std::string> FFailedTexts;
  // A text of this run: its code, or why it does not compile.
  struct TCompiledText {
    std::vector<uint8_t> Code;
    std::string Error;
  };
  std::map<std::string, TCompiledText> FCompiled;
  // A value the measuring pass evaluated: its text, view, and the value or
  // the message of its failure.
  struct TMeasuredValue {
    const std::string* Text;
    const TRpView* View;
    TVariant Value;
    std::string Error;
  };
  std::vector<TMeasuredValue> FMeasured;
  size_t FReplayed = 0;
  void EvaluateText(const std::string& Name, TVariant& Value, std::string& Error, const std::string*& Text);
  void ClearRunValues();
  TRpPreview* FPreview = nullptr;
};
