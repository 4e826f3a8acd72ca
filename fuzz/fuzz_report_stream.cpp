// Fuzz target: the report stream (records, properties, parents).  A stream
// that reads is written, read again and written again, and the two writes
// must be byte for byte the same.
#include "fuzz/FuzzSupport.h"
#include "platform/classlib/SysUtils.h"
#include "platform/report/ReportModel.h"
#include "platform/report/ReportStream.h"
#include "platform/report/tests/support/ReportStreamFixtures.h"

using namespace kdbfuzz;

namespace {

bool Read(TRpReport& Report, std::span<const uint8_t> Bytes) {
  try {
    LoadReportFromBytes(Report, Bytes);
    return true;
  } catch (const EReportStreamError&) {
    return false;
  }
}

std::span<const uint8_t> Span(const std::string& Bytes) {
  return {reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TRpReport First;
  if (!Read(First, std::span(Data, Size))) return 0;
  std::string Written = SaveReportToBytes(First);
  TRpReport Second;
  if (!Read(Second, Span(Written))) Finding("a written report stream does not read");
  if (SaveReportToBytes(Second) != Written) Finding("a report stream changes when it is written again");
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  WriteSeed(Dir, "one-band", OneBandReportBytes());
  TRpReport Every;
  BuildEveryKindReport(Every);
  WriteSeed(Dir, "every-kind", SaveReportToBytes(Every));
}
