// The memo against Qt's HTML: a 1 MB RTF memo (25,000 runs of 40 characters
// switching bold and italic, a paragraph every 10 runs, umlauts as \'hh,
// some \u) read from a memo column into a shown THldDBMemo until laid out,
// against QTextEdit::setHtml of the same runs into a shown QTextEdit; the
// memo's stored value (its document written as RTF) against
// QTextDocument::toHtml of that document.  Reads at most 1.5 times the HTML
// side, writing at most 1.5 times toHtml.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldMemo.h"
#include "bench/support/BenchRatioReporter.h"
#include "bench/support/BenchScratchDatabase.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "language/core/KdbLanguageCore.h"
#include "platform/data/DataLinks.h"

namespace {

struct TMemoTexts {
  std::string Rtf;
  QString Html;
};

const TMemoTexts& Texts() {
  static const TMemoTexts texts = [] {
    TMemoTexts t;
    t.Rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\r\n\\pard\\f0\\fs20 ";
    t.Html = "<html><body style=\"font-family:Arial; font-size:10pt\"><p>";
    for (int run = 0; run < 25000; ++run) {
      const bool bold = run % 2 == 0;
      const bool italic = run % 4 >= 2;
      // 40 characters: umlauts as \'hh, every 16th run a Cyrillic letter
      // as \u.
      const bool unicode = run % 16 == 0;
      t.Rtf += bold ? "\\b" : "\\b0";
      t.Rtf += italic ? "\\i " : "\\i0 ";
      t.Rtf += "Kunde Gr\\'f6\\'dfe Stra\\'dfe M\\'fcller Nr ";
      t.Rtf += unicode ? "\\u1046?" : "x";
      t.Rtf += " 1234567890 ";
      QString text = QString::fromUtf8("Kunde Größe Straße Müller Nr ") + (unicode ? QString(QChar(0x416)) : "x") +
                     " 1234567890 ";
      t.Html += (bold ? "<b>" : "") + QString(italic ? "<i>" : "") + text + (italic ? "</i>" : "") +
                (bold ? "</b>" : "");
      if (run % 10 == 9) {
        t.Rtf += "\\par\r\n";
        t.Html += "</p><p>";
      }
    }
    t.Rtf += "}";
    t.Html += "</p></body></html>";
    return t;
  }();
  return texts;
}

void WaitForLayout(QTextEdit& Edit) {
  Edit.document()->documentLayout()->documentSize();
  QApplication::processEvents();
}

std::string Folder;

// The table Kunde: record 1 without a note, record 2 with the RTF memo.
void MakeNoteTable() {
  const int16_t handle = KdbBench::OpenScratchDatabase("/tmp/kdb_memobench_XXXXXX", Folder);
  TKdbLocalSession* session = KdbLocalSessionOf(handle);
  const TKdbFieldSpecList fields = {MakeFieldSpec(0, "Id", ctRecordId, 1), MakeFieldSpec(0, "Notiz", ctMemo, 0)};
  if (session->CreateTable("Kunde", "", nullptr, true, nullptr, nullptr, nullptr, fields, 0, 5, u"", 0) < 0)
    std::abort();
  const int32_t table = session->OpenTable("Kunde", u"", KdbOpenEverything, false, false, false);
  TKdbAccessor& accessor = *session->GetAccessor(table);
  accessor.NewRecord();
  if (accessor.Post() < 0) std::abort();
  accessor.NewRecord();
  accessor.SetFieldAsString(2, Texts().Rtf, false);
  if (accessor.Post() < 0) std::abort();
  session->CloseRelation(table, false, true);
  KdbCloseSession(handle);
}

// A shown rich memo bound to Kunde.Notiz.
struct TShownMemo {
  TShownMemo() {
    Table.SetDatabaseName("Bench");
    Table.SetTableName("Kunde");
    Table.Open();
    Source.SetDataSet(&Table);
    Memo = new THldDBMemo(nullptr);
    Memo->SetFormatting(true);
    Memo->SetDataSource(&Source);
    Memo->SetDataField("Notiz");
    Memo->resize(600, 400);
    Memo->show();
  }
  ~TShownMemo() {
    delete Memo;
    Source.SetDataSet(nullptr);
    Table.Close();
  }
  KdbDataSet::TKdbTable Table;
  TDataSource Source;
  THldDBMemo* Memo;
};

void BM_ReadMemoFieldIntoShownMemo(benchmark::State& State) {
  TShownMemo shown;
  for (auto _ : State) {
    State.PauseTiming();
    shown.Table.First();
    QApplication::processEvents();
    State.ResumeTiming();
    shown.Table.Next();
    WaitForLayout(*shown.Memo->RichEdit());
  }
  if (shown.Memo->RichEdit()->document()->characterCount() < 1000000) State.SkipWithError("the memo is not shown");
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Texts().Rtf.size()));
}

void BM_SetHtmlIntoShownEdit(benchmark::State& State) {
  QTextEdit edit;
  edit.resize(600, 400);
  edit.show();
  for (auto _ : State) {
    edit.setHtml(Texts().Html);
    WaitForLayout(edit);
  }
}

void BM_WriteMemoValue(benchmark::State& State) {
  TShownMemo shown;
  shown.Table.Last();
  for (auto _ : State) benchmark::DoNotOptimize(shown.Memo->StoredValue());
}

void BM_ToHtml(benchmark::State& State) {
  TShownMemo shown;
  shown.Table.Last();
  const QTextDocument& document = *shown.Memo->RichEdit()->document();
  for (auto _ : State) benchmark::DoNotOptimize(document.toHtml());
}

BENCHMARK(BM_ReadMemoFieldIntoShownMemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetHtmlIntoShownEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMemoValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHtml)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  RegisterKdbLanguageCore();
  RegisterKdbAccess();
  InitializeHldControls();
  MakeNoteTable();
  KdbDataSet::TKdbDatabase database;
  database.SetDatabaseName("Bench");
  database.SetLocation(Folder);
  database.Open();
  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Real time and CPU time: on a busy machine the CPU time is the steadier.
  for (auto* times : {&reporter.RealTimes, &reporter.CpuTimes}) {
    auto ratio = [&](const char* A, const char* B) {
      return times->count(A) && times->count(B) ? times->at(A) / times->at(B) : 0.0;
    };
    std::printf("%s: read RTF / setHtml = %.2f (at most 1.5); write RTF / toHtml = %.2f (at most 1.5)\n",
                times == &reporter.RealTimes ? "Real time" : "CPU time",
                ratio("BM_ReadMemoFieldIntoShownMemo", "BM_SetHtmlIntoShownEdit"),
                ratio("BM_WriteMemoValue", "BM_ToHtml"));
  }
  database.Close();
  FinalizeHldControls();
  ResetKdbAccess();
  std::system(("rm -rf '" + Folder + "'").c_str());
  return 0;
}
