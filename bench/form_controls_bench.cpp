// Building and drawing a page of form controls against plain Qt widgets,
// on the offscreen platform.
//
// The page is read from a form file: 250 labels, 250 edits and a page
// control of two pages on a 1600 x 4000 pixel page, four columns of label
// and edit.  Our side builds every control through the factory and
// ReadProperties; the plain side creates as many QLabels and QLineEdits
// (and a QTabWidget of two pages) with the same geometry and texts.  The
// building may take at most 3 times, the drawing 1.5 times as long as the
// plain side's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/forms/HldControls.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "platform/ui/Controls.h"

namespace {

constexpr int32_t Rows = 125;
constexpr int32_t RowHeight = 32;  // pixels: 125 rows fill 4000
constexpr int32_t PageWidth = 1600, PageHeight = 4000;

// Form units are 1/240 inch; the benchmark runs at 96 pixels per inch.
int16_t Units(int32_t Pixels) { return static_cast<int16_t>(Pixels * 240 / 96); }

struct TCell {
  int32_t X, Y, W, H;
};
TCell LabelCell(int32_t I) { return {10 + (I / Rows) * 800, (I % Rows) * RowHeight + 4, 180, 16}; }
TCell EditCell(int32_t I) { return {200 + (I / Rows) * 800, (I % Rows) * RowHeight + 2, 300, 21}; }
const TCell PageControlCell{520, 20, 260, 200};

std::string Caption(int32_t I) { return "Beschriftung " + std::to_string(I); }

// The form file of the page.
std::string PageFormFile() {
  THldMask form;
  auto page = std::make_unique<THldMaskPage>();
  page->Width = Units(PageWidth);
  page->Height = Units(PageHeight);
  auto place = [](THldMaskElement& E, const TCell& C) {
    E.Left = Units(C.X), E.Top = Units(C.Y), E.Right = Units(C.X + C.W), E.Bottom = Units(C.Y + C.H);
  };
  for (int32_t i = 0; i < 250; ++i) {
    auto label = std::make_unique<THldLabelElement>();
    label->Name = "L" + std::to_string(i);
    label->Caption = Caption(i);
    label->FrameType = 0;
    place(*label, LabelCell(i));
    page->AddElement(std::move(label));
    auto edit = std::make_unique<THldInputField>();
    edit->Name = "E" + std::to_string(i);
    place(*edit, EditCell(i));
    page->AddElement(std::move(edit));
  }
  auto pages = std::make_unique<THldPageControlElement>();
  pages->Name = "Reiter";
  place(*pages, PageControlCell);
  for (const char* caption : {"Erste", "Zweite"}) {
    auto inner = std::make_unique<THldMaskPage>();
    inner->Caption = caption;
    pages->Pages.push_back(std::move(inner));
  }
  page->AddElement(std::move(pages));
  form.AddPage(std::move(page));
  return SaveFormToBytes(form, "/b/");
}

const std::string& FormFile() {
  static const std::string File = PageFormFile();
  return File;
}

// Our page: the form file read, every element made by the factory into a
// panel.  Elements whose class is not registered are left out.
std::unique_ptr<TPanel> BuildOurs() {
  THldMask form;
  const std::string& file = FormFile();
  LoadFormFromBytes(form, {reinterpret_cast<const uint8_t*>(file.data()), file.size()}, "/b/Form.frm", "/b/");
  auto panel = std::make_unique<TPanel>(nullptr);
  panel->resize(PageWidth, PageHeight);
  THldMaskPage* page = form.GetPage(0);
  for (int32_t i = 0; i < page->GetElementCount(); ++i) {
    THldMaskElement* element = page->GetElement(i);
    if (element->ElementType == -3 && !IsMaskControlClassRegistered("THldLabel")) continue;
    if (element->ElementType == -16 && !IsMaskControlClassRegistered("THldPageControl")) continue;
    CreateMaskControl(*element, panel.get(), panel.get(), nullptr);
  }
  return panel;
}

std::unique_ptr<QWidget> BuildPlain() {
  auto page = std::make_unique<QWidget>();
  page->resize(PageWidth, PageHeight);
  for (int32_t i = 0; i < 250; ++i) {
    TCell l = LabelCell(i), e = EditCell(i);
    auto* label = new QLabel(QString::fromStdString(Caption(i)), page.get());
    label->setGeometry(l.X, l.Y, l.W, l.H);
    auto* edit = new QLineEdit(page.get());
    edit->setGeometry(e.X, e.Y, e.W, e.H);
  }
  auto* tabs = new QTabWidget(page.get());
  tabs->addTab(new QWidget, "Erste");
  tabs->addTab(new QWidget, "Zweite");
  tabs->setGeometry(PageControlCell.X, PageControlCell.Y, PageControlCell.W, PageControlCell.H);
  return page;
}

// Times Build; the page is freed outside the timing.
template <typename TBuild>
void TimeBuild(benchmark::State& State, TBuild Build) {
  for (auto _ : State) {
    auto page = Build();
    benchmark::DoNotOptimize(page.get());
    State.PauseTiming();
    page.reset();
    State.ResumeTiming();
  }
}

// Times drawing the page Build makes, shown, into a page-sized image.
template <typename TBuild>
void TimeRender(benchmark::State& State, TBuild Build) {
  auto page = Build();
  page->show();
  QImage image(PageWidth, PageHeight, QImage::Format_ARGB32_Premultiplied);
  // Once untimed: the image's memory is touched and the widgets laid out.
  page->render(&image);
  for (auto _ : State) {
    page->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_BuildOurs(benchmark::State& State) { TimeBuild(State, BuildOurs); }
BENCHMARK(BM_BuildOurs)->Unit(benchmark::kMillisecond);

void BM_BuildPlain(benchmark::State& State) { TimeBuild(State, BuildPlain); }
BENCHMARK(BM_BuildPlain)->Unit(benchmark::kMillisecond);

void BM_RenderOurs(benchmark::State& State) { TimeRender(State, BuildOurs); }
BENCHMARK(BM_RenderOurs)->Unit(benchmark::kMillisecond);

void BM_RenderPlain(benchmark::State& State) { TimeRender(State, BuildPlain); }
BENCHMARK(BM_RenderPlain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  InitializeHldControls();
  SetScaleFactors(96, 240, 96, 240);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FinalizeHldControls();
  return 0;
}
