// Fuzz target: the readers of RTF.  The first byte chooses the reader:
// even, the print-out's reader, whose tokens must reach the end token
// within one token per byte of text; odd, the memo's document reader,
// whose document written as RTF and read again must give the same
// document, undamaged.  The rest of the input is the RTF text.  The
// documents live on Qt's offscreen platform.
#include <QFont>
#include <QGuiApplication>
#include <QTextDocument>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "programs/modules/printout/RtfReader.h"
#include "platform/ui/RtfDocument.h"
#include "platform/ui/tests/support/DocumentDigest.h"
#include "platform/ui/tests/support/RtfFixtures.h"

using namespace kdbfuzz;

namespace {

void StartRtfQt() {
  static int argc = 1;
  static char name[] = "fuzz_rtf";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static std::unique_ptr<QGuiApplication> application = std::make_unique<QGuiApplication>(argc, argv);
}

KDB_FUZZ_PREPARATION(StartRtfQt);

void ReadAsPrintOut(std::string_view Text) {
  TcvRTFFormatter reader;
  reader.SetText(std::string(Text));
  reader.Reset();
  for (size_t calls = 0; calls <= Text.size() + 2; ++calls) {
    reader.NextToken();
    if (reader.Kind() == RtfTokenEnd) return;
  }
  Finding("the print-out's reader gives no end token");
}

void ReadAsDocument(std::string_view Text) {
  QTextDocument first;
  first.setDefaultFont(QFont("Default"));
  ReadRtfDocument(Text, first);
  const std::string written = WriteRtfDocument(first);
  QTextDocument second;
  second.setDefaultFont(QFont("Default"));
  if (ReadRtfDocument(written, second).Damaged) Finding("the written RTF reads as damaged");
  if (DocumentDigest(first) != DocumentDigest(second))
    Finding("the written RTF reads as another document:\n" + DocumentDigest(first) + "----\n" +
            DocumentDigest(second));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const bool document = input.TakeByte() % 2 == 1;
  if (document)
    ReadAsDocument(input.Rest());
  else
    ReadAsPrintOut(input.Rest());
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  StartRtfQt();
  std::vector<std::pair<std::string, std::string>> texts = {
      {"print_out", "{\\rtf1{\\fonttbl{\\f0 X;}}\\b Fett\\b0  normal\\par Zeile\\i0 \\b0x{\\*\\x {\\y z} w}v}"}};
  int number = 0;
  for (const TRtfFixture& fixture : RtfFixtures()) texts.emplace_back("fixture" + std::to_string(++number), fixture.Rtf);
  for (const auto& [name, text] : texts) {
    WriteSeed(Dir, name + "_printout", std::string(1, '\0') + text);
    WriteSeed(Dir, name + "_document", std::string(1, '\1') + text);
    QTextDocument document;
    ReadRtfDocument(text, document);
    WriteSeed(Dir, name + "_written", std::string(1, '\1') + WriteRtfDocument(document));
  }
}
