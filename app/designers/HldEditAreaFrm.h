// The form editor's edit area: a borderless scroll area in the window
// colour on whose canvas the hosted data window stands at (10, 10), and the
// control designer that designs it.
#pragma once

#include <QScrollArea>
#include <cstdint>

class TControlDesigner;

class THldEditAreaForm : public QScrollArea {
public:
  explicit THldEditAreaForm(QWidget* Parent = nullptr);
  ~THldEditAreaForm() override;

  // The widget the hosted window stands on; a click on it is a click on the
  // window's frame.
  QWidget* Canvas() const { return FCanvas; }
  // The range scrolled: the hosted window's size and 20 pixels each way.
  void SetScrollRange(int32_t Width, int32_t Height);

  TControlDesigner* FormDesigner;

private:
  QWidget* FCanvas;
};
