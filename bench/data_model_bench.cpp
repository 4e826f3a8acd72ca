// The data model tools against the calls they are made of, offscreen, in
// one process:
// - the index manager filling its list for a table with 30 indexes against
//   KdbFindTable, reading the index definitions and 30 KdbGetIndexInfo
//   calls (ratio at most 1.5);
// - adding an index to a table of 100,000 records through the manager,
//   its dialog answered at once, against the table component's AddIndex
//   (ratio at most 1.05).  Each pass deletes the index again untimed;
// - a data model window's UpdateTables over 250 tables of 10 columns against
//   250 plain QTreeWidgets with the same rows placed in a QScrollArea
//   (ratio at most 2).  The tables are components with their field
//   definitions and no files: the boxes read nothing else.
#include <QApplication>
#include <QScrollArea>
#include <QTreeWidget>
#include <QListWidget>
#include <QLineEdit>
#include <QToolButton>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbDataSetDefs.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbRecords.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "app/designers/HldDataModelFrm.h"
#include "app/designers/KdbIndexManagerFrm.h"
#include "app/designers/KdbNewIndexDlg.h"
#include "bench/support/BenchQtMain.h"
#include "bench/support/BenchRatioReporter.h"
#include "bench/support/BenchComponentDatabase.h"
#include "app/forms/HldTableColumns.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/Fields.h"

namespace {

using KdbDataSet::TKdbTable;

// Coprime to the multiplier 7919 in MakeTables, which makes the order numbers unique; a count
// divisible by 7919 would bring repeats.
constexpr int32_t Records = 100000;
// Sets both the columns and the indexes of "Viele". BM_ManagerFill looks for "Index30" by its
// literal name, so a change here needs one there too.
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
    // Visits each number from 0 to 99,999 exactly once but out of order: r = 1 gives 7919, r = 13
    // gives 102947 % 100000 = 2947. An index over Nr therefore gets unsorted input. The largest
    // product, 99,999 * 7919, is about 792 million and still fits int32_t.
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
    // Values are distinct within a column: Spalte1 holds 0 to 99, Spalte30 the multiples of 30 up
    // to 2970.
    for (int32_t c = 1; c <= IndexCount; ++c) many->FieldByName("Spalte" + std::to_string(c))->SetAsInteger(r * c);
    many->Post();
  }
  // Added after the records are posted, so each index is built over the 100 existing rows; Spalte7
  // gets Index7, and so on.
  for (int32_t c = 1; c <= IndexCount; ++c)
    many->AddIndex("Index" + std::to_string(c), "Spalte" + std::to_string(c), "", 0);
  many->Close();
}

void BM_ManagerFill(benchmark::State& State) {
  auto table = Component("Viele");
  table->Open();
  // Declared after the table and so destroyed before it; the manager is given only a raw pointer.
  TIndexManagerFrm manager;
  for (auto _ : State) manager.SetTable(table.get());
  // Checked once after the timed loop, on the last index MakeTables adds, so a short list fails
  // the run instead of giving a flattering time.
  if (manager.RowOf("Index30") < 0) State.SkipWithError("the list lacks an index");
}

void BM_FillStraight(benchmark::State& State) {
  auto table = Component("Viele");
  table->Open();
  // Converted once outside the loop, so the text conversion does not count towards the engine
  // calls.
  const std::u16string name = Utf8ToWide(table->TableName());
  int64_t keys = 0;
  for (auto _ : State) {
    table->ReadIndexDefs();
    const TKdbResult relation = KdbFindTable(Scratch.Database->SessionHandle(), name.c_str());
    for (int32_t i = 0; i < table->IndexDefs().Count(); ++i) {
      TKdbIndexInfo info;
      KdbGetIndexInfo(TKdbRelationHandle(relation), table->IndexDefs().Items(i)->Name().c_str(), &info);
      // The sum has no meaning of its own; together with DoNotOptimize below it keeps the results
      // in use.
      keys += info.KeyLength();
    }
  }
  benchmark::DoNotOptimize(keys);
}

// Brings "Auftrag" back to the state without NachNr. The definitions are read afresh before the
// search. Find covers the very first pass, when there is no such index yet; later a run may also
// meet the index that the last pass of the other benchmark left behind.
void DropIndex(TKdbTable& Table) {
  Table.ReadIndexDefs();
  if (Table.IndexDefs().Find("NachNr") != nullptr) Table.DeleteIndex("NachNr");
}

void BM_ManagerAddIndex(benchmark::State& State) {
  auto table = Component("Auftrag");
  table->Open();
  TIndexManagerFrm manager;
  manager.SetTable(table.get());
  // Stands in for the user: names the index, picks the column Nr, moves it over with the insert
  // button and accepts. A refused AcceptOK becomes mrCancel.
  manager.RunDialog = [](TIndexDefinition& Dialog) {
    Dialog.NameEdit->setText("NachNr");
    // value(0) yields a null item when nothing matches, where indexing an empty list would be
    // invalid.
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
    // Same name, column and table as the dialog's answer above, so the two timings differ only by
    // the manager and its dialog.
    table->AddIndex("NachNr", "Nr", "", 0);
  }
}

constexpr int32_t ModelTables = 250;
constexpr int32_t ModelColumns = 10;

// 250 closed table components of 10 columns of four kinds each.
std::vector<std::unique_ptr<TKdbTable>> ModelTableList() {
  static const KdbDataSet::TKdbDataType types[] = {KdbDataSet::dtInteger, KdbDataSet::dtString,
                                                   KdbDataSet::dtDate, KdbDataSet::dtFloat};
  std::vector<std::unique_ptr<TKdbTable>> tables;
  for (int32_t t = 0; t < ModelTables; ++t) {
    auto table = std::make_unique<TKdbTable>();
    table->SetTableName("Tabelle" + std::to_string(t));
    for (int32_t c = 0; c < ModelColumns; ++c) {
      // The kinds repeat every four columns: 0, 4 and 8 are integers, 1, 5 and 9 strings, 2 and 6
      // dates, 3 and 7 floats. Only strings get a length.
      const KdbDataSet::TKdbDataType type = types[c % 4];
      table->FieldDefsKdb().AddFieldDef("Spalte" + std::to_string(c), type, type == KdbDataSet::dtString ? 30 : 0,
                                        false);
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

void BM_DataModelUpdate(benchmark::State& State) {
  const auto tables = ModelTableList();
  // Raw pointers into tables, which keeps ownership. Both vectors must outlive each window, since
  // SetTables receives the address of this list.
  std::vector<TKdbTable*> list;
  for (const auto& table : tables) list.push_back(table.get());
  for (auto _ : State) {
    // Built and destroyed in every pass, so the time includes both, as it does for the QScrollArea
    // on the plain side.
    TDataModelFrm window(nullptr);
    window.resize(1000, 600);
    window.SetTables(&list);
    window.UpdateTables();
    if (window.Boxes().size() != size_t(ModelTables)) State.SkipWithError("boxes missing");
  }
}

void BM_PlainTreeWidgets(benchmark::State& State) {
  const auto tables = ModelTableList();
  // The same rows: each column's name and type text.
  std::vector<std::vector<QStringList>> rows;
  // The texts are prepared before the loop, so the plain side times widget work only.
  // ColumnTypeDescription gets column numbers that start at 1.
  for (const auto& table : tables) {
    rows.emplace_back();
    for (int32_t c = 0; c < table->FieldDefsKdb().Count(); ++c) {
      const KdbDataSet::TKdbFieldDef& def = *table->FieldDefsKdb().Items(c);
      rows.back().push_back(QStringList{QString::fromStdString(def.Name()),
                                     QString::fromStdString(ColumnTypeDescription(c + 1, def))});
    }
  }
  for (auto _ : State) {
    QScrollArea area;
    area.resize(1000, 600);
    // Has no parent at first; setWidget below hands it to the area, whose destructor then deletes
    // it with all its trees.
    auto* content = new QWidget;
    int32_t x = 5, y = 5;
    for (const auto& boxRows : rows) {
      auto* tree = new QTreeWidget(content);
      tree->setHeaderLabels({"Name", "Datentyp"});
      QList<QTreeWidgetItem*> items;
      for (const QStringList& row : boxRows) items.append(new QTreeWidgetItem(row));
      tree->addTopLevelItems(items);
      tree->setGeometry(x, y, 250, 220);
      // Neither the area nor its content is shown, so this only marks the tree to appear along
      // with its parent.
      tree->show();
      // Wraps when the next box, 274 wide with its gap, would pass 1000. From x = 5 the boxes
      // stand at 5, 279 and 553; there 553 + 548 = 1101 starts a new row, so a row holds three.
      if (1000 < x + 548) {
        y += 225;
        x = 5;
      } else {
        x += 274;
      }
    }
    // For 250 boxes, 83 full rows leave y at 5 + 83 * 225 = 18680 with one box in the last row,
    // giving a height of 18905.
    content->resize(1000, y + 225);
    area.setWidget(content);
  }
}

BENCHMARK(BM_ManagerFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillStraight)->Unit(benchmark::kMicrosecond);
// The count is fixed because every pass indexes 100,000 records and needs an untimed delete first;
// both sides of the ratio do the same ten.
BENCHMARK(BM_ManagerAddIndex)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddIndex)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DataModelUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTreeWidgets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunQtBenchmarks(
      argc, argv,
      [] {
        // The access layer must be registered before the database opens, and the database must be
        // open before MakeTables creates its tables. The last callback undoes this in reverse: it
        // closes the database, then resets the layer.
        RegisterKdbAccess();
        Scratch.Open("/tmp/kdb_data_model_bench_XXXXXX");
        MakeTables();
      },
      [](const KdbBench::TRatioReporter& Reporter) {
        // The names must match the benchmark functions registered above, with the measured side
        // first and its baseline second.
        Reporter.PrintRatio("manager fill / straight calls", "BM_ManagerFill", "BM_FillStraight");
        Reporter.PrintRatio("manager add index / AddIndex", "BM_ManagerAddIndex", "BM_AddIndex");
        Reporter.PrintRatio("data model UpdateTables / plain tree widgets", "BM_DataModelUpdate",
                            "BM_PlainTreeWidgets");
        Scratch.Close();
        ResetKdbAccess();
      });
}
