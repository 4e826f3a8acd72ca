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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldPictureData.h"
#include "platform/classlib/Components.h"
#include "platform/report/ReportModel.h"

class TStream;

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

  // The engine's report this component works on; not owned.
  TRpReport* Report() const { return FReport; }
  void SetReport(TRpReport* Value);

  // The primary table's base name.
  const std::string& PrimaryTableName() const { return FPrimaryTableName; }
  void SetPrimaryTable(const std::string& Name);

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

  TRpReport* FReport = nullptr;
  std::string FPrimaryTableName;
  std::string FFileName;
};
