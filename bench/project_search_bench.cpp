// The project search over 2,000 module and job files of about 1.2 KB,
// the pattern only in the last one: the dialog's search from the first
// family to the match, against reading the same files and scanning each
// with std::string::find, as grep would.  The scan of the texts already in
// memory is printed beside them.  Run in one process and compare: the
// dialog should stay at or below twice the plain reading.
#include <QCheckBox>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldProjectSearchDlg.h"
#include "bench/support/BenchQtMain.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/editor/SourceSearch.h"

namespace {

// 200 families of 10 files give the 2,000 files; the sole match sits in the very last of them, so
// a search in list order has to go through all the others first.
constexpr int FamilyCount = 200;
constexpr int FilesPerFamily = 10;

// Owns the files on disk, the project whose elements name them, and the same paths as a flat list.
// Both are filled in one pass, so Files has the order in which families and elements were added.
struct TSearchData {
  std::filesystem::path Folder;
  THldProject Project;
  std::vector<std::string> Files;
  TSearchData() {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    Folder = std::filesystem::temp_directory_path() / ("kdb_search_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(Folder);
    // The line is 55 bytes with its line end, so the body stops at 22 lines or 1,210 bytes, the
    // first multiple not below 1200. As it ends in a line break, the text to be found starts a
    // line of its own.
    std::string line = "  sub Kunde.Nr > 0 s := Kunde.Name + Kunde.Ort endsub\r\n";
    std::string body;
    while (body.size() < 1200) body += line;
    for (int f = 0; f < FamilyCount; ++f) {
      auto family = std::make_unique<THldProjectFamily>(&Project);
      family->SetName("Tabelle" + std::to_string(f));
      for (int e = 0; e < FilesPerFamily; ++e) {
        const bool job = e % 2 == 1;
        const std::string name = family->Name() + "_" + std::to_string(e);
        const std::string file = (Folder / (name + (job ? ".job" : ".mod"))).string();
        const bool last = f == FamilyCount - 1 && e == FilesPerFamily - 1;
        // The stream is a temporary: it is closed at the end of this statement, so the file is
        // complete before anything reads it. Binary mode keeps the line ends as written.
        std::ofstream(file, std::ios::binary) << body << (last ? "Gesuchter Text\r\n" : "");
        std::unique_ptr<THldProjectElement> element;
        if (job)
          element = std::make_unique<THldProjectJob>(family.get());
        else
          element = std::make_unique<THldProjectModule>(family.get());
        // Name and file must be set before the move below, which leaves element null.
        element->SetName(name);
        element->SetFileName(file);
        family->AddElement(std::move(element));
        Files.push_back(file);
      }
      Project.AddFamily(std::move(family));
    }
  }
  ~TSearchData() { std::filesystem::remove_all(Folder); }
};

// Built on the first call and shared by the three benchmarks; its destructor removes the folder at
// program exit.
TSearchData& Data() {
  static TSearchData data;
  return data;
}

void BM_ProjectSearchDialog(benchmark::State& State) {
  THldProjectSearchDialog dialog;
  dialog.Project = &Data().Project;
  dialog.SearchTextEdit->setText("Gesuchter Text");
  for (auto _ : State) {
    // Checked again in each round, so that no search depends on where the one before it stopped.
    dialog.FromTheBeginningCheckBox->setChecked(true);
    if (!dialog.SearchButtonClick()) State.SkipWithError("not found");
  }
}

void BM_ReadAndFind(benchmark::State& State) {
  for (auto _ : State) {
    bool found = false;
    // Stops at the match as the dialog's search does; with the match at the end, a round still
    // opens and reads all 2,000 files.
    for (const std::string& file : Data().Files) {
      std::ifstream in(file, std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (text.find("Gesuchter Text") != std::string::npos) {
        found = true;
        break;
      }
    }
    if (!found) State.SkipWithError("not found");
  }
}

void BM_ScanInMemory(benchmark::State& State) {
  // Reading and conversion to UTF-16 are done before the timed loop, which leaves only the scan to
  // be measured.
  std::vector<std::u16string> texts;
  for (const std::string& file : Data().Files) {
    std::ifstream in(file, std::ios::binary);
    texts.push_back(AnsiToWide(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}));
  }
  const std::u16string pattern = u"Gesuchter Text";
  for (auto _ : State) {
    size_t found = std::u16string::npos;
    for (const std::u16string& text : texts)
      if ((found = SourceFindText(text, pattern, {}, 0)) != std::u16string::npos) break;
    // Keeps the compiler from dropping a scan whose result is not otherwise used.
    benchmark::DoNotOptimize(found);
  }
}

}  // namespace

BENCHMARK(BM_ProjectSearchDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanInMemory)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
