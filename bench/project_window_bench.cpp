// Showing a project of 250 families with 8 elements each (2 forms with
// their modules, 2 modules, 2 jobs, 2 reports) in the project window,
// until the tree is shown with the root expanded one level and the
// inspector filled for the root, against a plain QTreeView over a
// QStandardItemModel with the same 3,002 items, shown and expanded the
// same way.  Run both in one process and compare: the ratio should stay
// at or below 2.
#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldProjectWindow.h"
#include "bench/support/BenchQtMain.h"
#include "platform/ui/designer/Inspector.h"

namespace {

constexpr int FamilyCount = 250;
constexpr char Kinds[] = "ffmmjjrr";

std::unique_ptr<THldProject> MakeProject() {
  auto project = std::make_unique<THldProject>();
  project->FileName = "/bench/Projekt.kdb";
  project->Name = "Projekt";
  for (int f = 0; f < FamilyCount; ++f) {
    auto family = std::make_unique<THldProjectFamily>();
    const std::string name = "Tabelle" + std::to_string(f);
    family->SetName(name);
    family->SetFileName("/bench/" + name + ".dat");
    for (int e = 0; e < 8; ++e) {
      std::unique_ptr<THldProjectElement> element;
      switch (Kinds[e]) {
        case 'f': {
          auto form = std::make_unique<THldProjectForm>(family.get());
          form->GetFormModule()->SetName("Modul_" + std::to_string(e));
          element = std::move(form);
          break;
        }
        case 'm':
          element = std::make_unique<THldProjectModule>(family.get());
          break;
        case 'j':
          element = std::make_unique<THldProjectJob>(family.get());
          break;
        default:
          element = std::make_unique<THldProjectReport>(family.get());
          break;
      }
      element->SetName("Element" + std::to_string(e));
      family->AddElement(std::move(element));
    }
    project->AddFamily(std::move(family));
  }
  return project;
}

void BM_ProjectWindowSetProject(benchmark::State& State) {
  std::unique_ptr<THldProject> project = MakeProject();
  THldProjectWindow window;
  window.resize(320, 900);
  window.show();
  for (auto _ : State) {
    window.SetProject(project.get());
    QApplication::processEvents();
    benchmark::DoNotOptimize(window.ObjectInspector()->RowCount());
  }
  if (window.ProjectTree()->topLevelItem(0)->childCount() != FamilyCount + 1)
    State.SkipWithError("the tree does not show every family");
}

void BM_PlainTreeView(benchmark::State& State) {
  QStandardItemModel model;
  QTreeView view;
  view.setModel(&model);
  view.setHeaderHidden(true);
  view.resize(320, 900);
  view.show();
  for (auto _ : State) {
    model.clear();
    auto* root = new QStandardItem("Projekt");
    root->appendRow(new QStandardItem("Datenmodell"));
    for (int f = 0; f < FamilyCount; ++f) {
      const QString name = QString("Tabelle%1").arg(f);
      auto* family = new QStandardItem(name);
      family->appendRow(new QStandardItem(name));
      for (int e = 0; e < 8; ++e) {
        auto* element = new QStandardItem(QString("Element%1").arg(e));
        if (Kinds[e] == 'f') element->appendRow(new QStandardItem(QString("Modul_%1").arg(e)));
        family->appendRow(element);
      }
      root->appendRow(family);
    }
    model.appendRow(root);
    view.expand(model.index(0, 0));
    view.setCurrentIndex(model.index(0, 0));
    QApplication::processEvents();
    benchmark::DoNotOptimize(model.rowCount());
  }
}

BENCHMARK(BM_ProjectWindowSetProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTreeView)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
