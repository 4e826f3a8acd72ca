// A drag under the control designer against moving plain Qt widgets, on
// the offscreen platform.
//
// Ours: 500 controls made by the form controls' factory (250 labels, 250
// edits) in a 1600 x 1400 root held by an active designer, all selected;
// the mouse drags one of them in 20 steps of (+3, +2), snap off, and the
// root is drawn into an image after each step.  Plain: 500 QLabels and
// QLineEdits of the same geometry moved by the same offsets and drawn the
// same way.  The drags run back and forth so that the controls stay where
// they are over the iterations.  Ours may take at most twice as long.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldControls.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "bench/support/BenchQtMain.h"
#include "bench/support/BenchRatioReporter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/designer/ControlDesigner.h"

namespace {

constexpr int RootWidth = 1600, RootHeight = 1400;
constexpr int Pairs = 250, Rows = 50, Steps = 20;
const QPoint Step(3, 2);

struct TCell {
  int X, Y, W, H;
};
TCell LabelCell(int I) { return {10 + (I / Rows) * 300, (I % Rows) * 26 + 4, 100, 16}; }
TCell EditCell(int I) { return {115 + (I / Rows) * 300, (I % Rows) * 26 + 2, 180, 21}; }

// Form units are 1/240 inch; the benchmark runs at 96 pixels per inch.
int16_t Units(int Pixels) { return static_cast<int16_t>(Pixels * 240 / 96); }

template <typename E>
void Place(E& Element, const TCell& C) {
  Element.Left = Units(C.X), Element.Top = Units(C.Y);
  Element.Right = Units(C.X + C.W), Element.Bottom = Units(C.Y + C.H);
}

std::unique_ptr<TPanel> BuildOurs() {
  auto root = std::make_unique<TPanel>(nullptr);
  root->resize(RootWidth, RootHeight);
  for (int i = 0; i < Pairs; ++i) {
    THldLabelElement label;
    label.Name = "L" + std::to_string(i);
    label.Caption = "Beschriftung " + std::to_string(i);
    label.FrameType = 0;
    Place(label, LabelCell(i));
    CreateMaskControl(label, root.get(), root.get(), nullptr);
    THldInputField edit;
    edit.Name = "E" + std::to_string(i);
    Place(edit, EditCell(i));
    CreateMaskControl(edit, root.get(), root.get(), nullptr);
  }
  return root;
}

std::unique_ptr<QWidget> BuildPlain() {
  auto root = std::make_unique<QWidget>();
  root->resize(RootWidth, RootHeight);
  for (int i = 0; i < Pairs; ++i) {
    const TCell l = LabelCell(i), e = EditCell(i);
    auto* label = new QLabel(QString::fromStdString("Beschriftung " + std::to_string(i)), root.get());
    label->setGeometry(l.X, l.Y, l.W, l.H);
    auto* edit = new QLineEdit(root.get());
    edit->setGeometry(e.X, e.Y, e.W, e.H);
  }
  return root;
}

void SendMouse(QWidget* Widget, QEvent::Type Type, QPoint Global) {
  const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(Type, Widget->mapFromGlobal(QPointF(Global)), QPointF(Global), button, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(Widget, &event);
}

void BM_DesignerDragOurs(benchmark::State& State) {
  auto root = BuildOurs();
  root->show();
  TControlDesigner designer;
  designer.IsDesignable = [](QWidget* W) { return ComponentOf(W) != nullptr; };
  designer.SetRoot(root.get());
  designer.SetFixed(root.get(), true);
  designer.SetActive(true);
  std::vector<QWidget*> controls;
  for (QObject* child : root->children())
    if (ComponentOf(child)) controls.push_back(static_cast<QWidget*>(child));
  for (QWidget* control : controls) designer.AddToSelection(control);
  if (designer.SelectionCount() != 2 * Pairs) {
    State.SkipWithError("the factory did not make every control");
    return;
  }
  QWidget* handle = controls[1];
  QImage image(RootWidth, RootHeight, QImage::Format_ARGB32_Premultiplied);
  root->render(&image);
  const auto drag = [&](int Direction) {
    const QPoint start = handle->mapToGlobal(QPoint(10, 10));
    SendMouse(handle, QEvent::MouseButtonPress, start);
    for (int s = 1; s <= Steps; ++s) {
      SendMouse(handle, QEvent::MouseMove, start + Step * s * Direction);
      root->render(&image);
    }
    SendMouse(handle, QEvent::MouseButtonRelease, start + Step * Steps * Direction);
  };
  // Once untimed, to see that the drag moves every control.
  const QPoint first = controls.front()->pos(), last = controls.back()->pos();
  drag(1);
  if (controls.front()->pos() != first + Step * Steps || controls.back()->pos() != last + Step * Steps) {
    State.SkipWithError("the drag did not move the controls");
    return;
  }
  drag(-1);
  int direction = 1;
  for (auto _ : State) {
    drag(direction);
    benchmark::DoNotOptimize(image.constBits());
    direction = -direction;
  }
}
BENCHMARK(BM_DesignerDragOurs)->Unit(benchmark::kMillisecond);

void BM_DesignerDragPlain(benchmark::State& State) {
  auto root = BuildPlain();
  root->show();
  std::vector<QWidget*> controls;
  for (QObject* child : root->children()) controls.push_back(static_cast<QWidget*>(child));
  std::vector<QPoint> starts(controls.size());
  QImage image(RootWidth, RootHeight, QImage::Format_ARGB32_Premultiplied);
  root->render(&image);
  int direction = 1;
  for (auto _ : State) {
    for (size_t i = 0; i < controls.size(); ++i) starts[i] = controls[i]->pos();
    for (int s = 1; s <= Steps; ++s) {
      for (size_t i = 0; i < controls.size(); ++i) controls[i]->move(starts[i] + Step * s * direction);
      root->render(&image);
    }
    benchmark::DoNotOptimize(image.constBits());
    direction = -direction;
  }
}
BENCHMARK(BM_DesignerDragPlain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunQtBenchmarks(
      argc, argv,
      [] {
        InitializeHldControls();
        SetScaleFactors(96, 240, 96, 240);
      },
      [](const KdbBench::TRatioReporter& Reporter) {
        Reporter.PrintRatio("drag under the designer / plain widgets (at most 2)", "BM_DesignerDragOurs",
                            "BM_DesignerDragPlain");
        FinalizeHldControls();
      });
}
