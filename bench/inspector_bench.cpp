// Selecting an object with 40 published properties in the object inspector
// (type information, the host's answers through IHldInspectable, the grid
// filled) against filling a plain QTableWidget with the same 40 names and
// values.  Run both in one process and compare: the ratio should stay
// at or below 3.
#include <QTableWidget>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldInspectable.h"
#include "app/forms/HldInspectorHost.h"
#include "bench/support/BenchQtMain.h"
#include "platform/classlib/TypeInfo.h"
#include "platform/ui/designer/Inspector.h"

namespace {

constexpr int PropertyCount = 40;

std::string PropertyName(int I) { return "Property" + std::to_string(I); }

// An object that answers the inspector as a control does: every row
// visible, its own German name, no list.
class TBenchObject : public TObject, public IHldInspectable {
public:
  std::vector<std::string> Values =
      std::vector<std::string>(PropertyCount, "Wert");
  bool EditProperty(const std::string &, bool &PassOn) override {
    return !(PassOn = true);
  }
  bool HasExternalEditor(const std::string &, bool &Has) override {
    return Has = false;
  }
  std::string GetDisplayName(const std::string &PropName) override {
    return PropertyDisplayName(PropName);
  }
  uint8_t GetButtonType(const std::string &) override { return 0; }
  void GetDisplayValue(const std::string &, std::string &) override {}
  std::unique_ptr<TStringList> GetValueList(const std::string &) override {
    return std::make_unique<TStringList>();
  }
  bool IsPropertyVisible(const std::string &) override { return true; }
  bool IsPropertyReadOnly(const std::string &) override { return false; }
  bool SetPropertyValue(const std::string &, const std::string &) override {
    return false;
  }
};

void RegisterBenchObject() {
  static const bool Registered = [] {
    TTypeInfo &info = TTypeRegistry::Instance().Register<TBenchObject>(
        "TBenchObject", nullptr);
    for (int i = 0; i < PropertyCount; ++i)
      info.AddText<TBenchObject>(
          PropertyName(i), [i](TBenchObject &o) { return o.Values[i]; },
          [i](TBenchObject &o, const std::string &v) { o.Values[i] = v; });
    return true;
  }();
  (void)Registered;
}

void BM_InspectorSelect40(benchmark::State &State) {
  RegisterBenchObject();
  TBenchObject object;
  TInspector inspector;
  ConnectInspectorHost(inspector);
  inspector.resize(320, 900);
  inspector.show();
  for (auto _ : State) {
    inspector.ClearInstances();
    inspector.AddInstance(&object);
    benchmark::DoNotOptimize(inspector.RowCount());
  }
  if (inspector.RowCount() != PropertyCount)
    State.SkipWithError("not every property became a row");
}

void BM_PlainTable40(benchmark::State &State) {
  QTableWidget table;
  table.setColumnCount(2);
  table.resize(320, 900);
  table.show();
  std::vector<std::string> names, values(PropertyCount, "Wert");
  for (int i = 0; i < PropertyCount; ++i)
    names.push_back(PropertyName(i));
  for (auto _ : State) {
    table.clearContents();
    table.setRowCount(0);
    table.setRowCount(PropertyCount);
    for (int r = 0; r < PropertyCount; ++r) {
      table.setItem(r, 0,
                    new QTableWidgetItem(QString::fromStdString(names[r])));
      table.setItem(r, 1,
                    new QTableWidgetItem(QString::fromStdString(values[r])));
    }
    benchmark::DoNotOptimize(table.rowCount());
  }
}

BENCHMARK(BM_InspectorSelect40);
BENCHMARK(BM_PlainTable40);

} // namespace

int main(int argc, char **argv) { return RunQtBenchmarks(argc, argv); }
