// The data model tools against the calls they are made of, offscreen, in
// one process:
// - the index manager filling its list for a table with 30 indexes against
//   KdbFindTable, reading the index definitions and 30 KdbGetIndexInfo
//   calls (ratio at most 1.5);
// - adding an index to a table of 100,000 records through the manager,
//   its dialog answered at once, against the table component's AddIndex
//   (ratio at most 1.05).  Each pass deletes the index again untimed.
#include <QApplication>
#include <QListWidget>
#include <QLineEdit>
#include <QToolButton>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbDataSetDefs.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbRecords.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "app/designers/KdbIndexManagerFrm.h"
#include "app/designers/KdbNewIndexDlg.h"
#include "bench/support/BenchQtMain.h"
#include "bench/support/BenchRatioReporter.h"
#include "bench/support/BenchComponentDatabase.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/Fields.h"

namespace {

using KdbDataSet::TKdbTable;

constexpr int32_t Records = 100000;
constexpr int32_t IndexCount = 30;

// Opened in main once the access layer is registered.
KdbBench::TComponentDatabase Scratch;

std::unique_ptr<TKdbTable> Component(const std::string& Name) { return KdbBench::TComponentDatabase::Component(Name); }

// "Auftrag" with 100,000 orders; "Viele" with 30 columns, 100 records and
// an index over each column.
void MakeTables() {
  auto orders = Component("Auftrag");
  orders->SetTableLevel(5);
  orders->FieldDefsKdb().AddFieldDef("Nr", KdbDataSet::dtInteger, 0, false);
  orders->FieldDefsKdb().AddFieldDef("Kunde", KdbDataSet::dtString, 30, false);
  orders->CreateTable();
  orders->Open();
  for (int32_t r = 0; r < Records; ++r) {
    orders->Append();
    orders->FieldByName("Nr")->SetAsInteger((r * 7919) % Records);
    orders->FieldByName("Kunde")->SetAsString("Kunde " + std::to_string(r % 997));
    orders->Post();
  }
  orders->Close();
  auto many = Component("Viele");
  many->SetTableLevel(5);
  for (int32_t c = 1; c <= IndexCount; ++c)
    many->FieldDefsKdb().AddFieldDef("Spalte" + std::to_string(c), KdbDataSet::dtInteger, 0, false);
  many->CreateTable();
  many->Open();
  for (int32_t r = 0; r < 100; ++r) {
    many->Append();
    for (int32_t c = 1; c <= IndexCount; ++c) many->FieldByName("Spalte" + std::to_string(c))->SetAsInteger(r * c);
    many->Post();
  }
  for (int32_t c = 1; c <= IndexCount; ++c)
    many->AddIndex("Index" + std::to_string(c), "Spalte" + std::to_string(c), "", 0);
  many->Close();
}

void BM_ManagerFill(benchmark::State& State) {
  auto table = Component("Viele");
  table->Open();
  TIndexManagerFrm manager;
  for (auto _ : State) manager.SetTable(table.get());
  if (manager.RowOf("Index30") < 0) State.SkipWithError("the list lacks an index");
}

void BM_FillStraight(benchmark::State& State) {
  auto table = Component("Viele");
  table->Open();
  const std::u16string name = Utf8ToWide(table->TableName());
  int64_t keys = 0;
  for (auto _ : State) {
    table->ReadIndexDefs();
    const TKdbResult relation = KdbFindTable(Scratch.Database->SessionHandle(), name.c_str());
    for (int32_t i = 0; i < table->IndexDefs().Count(); ++i) {
      TKdbIndexInfo info;
      KdbGetIndexInfo(TKdbRelationHandle(relation), table->IndexDefs().Items(i)->Name().c_str(), &info);
      keys += info.KeyLength();
    }
  }
  benchmark::DoNotOptimize(keys);
}

void DropIndex(TKdbTable& Table) {
  Table.ReadIndexDefs();
  if (Table.IndexDefs().Find("NachNr") != nullptr) Table.DeleteIndex("NachNr");
}

void BM_ManagerAddIndex(benchmark::State& State) {
  auto table = Component("Auftrag");
  table->Open();
  TIndexManagerFrm manager;
  manager.SetTable(table.get());
  manager.RunDialog = [](TIndexDefinition& Dialog) {
    Dialog.NameEdit->setText("NachNr");
    Dialog.AvailableList->setCurrentItem(Dialog.AvailableList->findItems("Nr", Qt::MatchExactly).value(0));
    Dialog.InsertBtn->click();
    return Dialog.AcceptOK() ? mrOk : mrCancel;
  };
  for (auto _ : State) {
    State.PauseTiming();
    DropIndex(*table);
    State.ResumeTiming();
    manager.NewIndex();
  }
  if (manager.RowOf("NachNr") < 0) State.SkipWithError("the manager did not add the index");
}

void BM_AddIndex(benchmark::State& State) {
  auto table = Component("Auftrag");
  table->Open();
  for (auto _ : State) {
    State.PauseTiming();
    DropIndex(*table);
    State.ResumeTiming();
    table->AddIndex("NachNr", "Nr", "", 0);
  }
}

BENCHMARK(BM_ManagerFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManagerAddIndex)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddIndex)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  return RunQtBenchmarks(
      argc, argv,
      [] {
        RegisterKdbAccess();
        Scratch.Open("/tmp/kdb_data_model_bench_XXXXXX");
        MakeTables();
      },
      [](const KdbBench::TRatioReporter& Reporter) {
        Reporter.PrintRatio("manager fill / straight calls", "BM_ManagerFill", "BM_FillStraight");
        Reporter.PrintRatio("manager add index / AddIndex", "BM_ManagerAddIndex", "BM_AddIndex");
        Scratch.Close();
        ResetKdbAccess();
      });
}
