// Fuzz target: the report file (head, legacy header and form body with
// their conversion into report pages, the sort order, the selection and
// the report stream).  A file that reads is written, read again and
// written again, and the two writes must be byte for byte the same.
#include <QGuiApplication>

#include <cstdlib>

#include "app/reports/HldReport.h"
#include "app/reports/tests/support/ReportFileBytes.h"
#include "fuzz/FuzzSupport.h"
#include "platform/classlib/SysUtils.h"
#include "platform/report/ReportStream.h"
#include "platform/report/tests/support/ReportStreamFixtures.h"
#include "platform/ui/Printers.h"

using namespace kdbfuzz;

namespace {

// No printers but the PDF one: the paper codes of the conversion ask the
// printer, and the target asks no print system.
class TNoPrinters : public IPrinterListService {
public:
  std::vector<TPrinterEntry> Printers() override { return {}; }
};

// The printer needs Qt's application object, made once.
void StartQt() {
  static bool started = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fuzz_report_file";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    static TNoPrinters printers;
    SetPrinterListService(&printers);
    return true;
  }();
  (void)started;
}

bool Read(TcvReport& File, std::string_view Bytes) {
  try {
    File.LoadFromBytes(Bytes, "/fuzz/p/Liste.ber");
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  StartQt();
  TRpReport firstReport;
  TcvReport first;
  first.SetReport(&firstReport);
  first.SetPrimaryTable("Kunde");
  if (!Read(first, std::string_view(reinterpret_cast<const char*>(Data), Size))) return 0;
  std::string written;
  try {
    written = first.SaveToBytes();
  } catch (const Exception&) {
    // A text too long for the file.
    return 0;
  }
  TRpReport secondReport;
  TcvReport second;
  second.SetReport(&secondReport);
  if (!Read(second, written)) Finding("a written report file does not read");
  if (second.SaveToBytes() != written) Finding("a report file changes when it is written again");
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  WriteSeed(Dir, "legacy-v43", LegacyReportFile());
  WriteSeed(Dir, "new-v59", ReportFileHead(59));
  WriteSeed(Dir, "one-band-v59", StreamReportFile(59, "Nr", "Betrag > 100", OneBandReportBytes()));
  WriteSeed(Dir, "one-band-v50", StreamReportFile(50, "", "", OneBandReportBytes()));
}
