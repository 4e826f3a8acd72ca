// The widgets of the report designer's surface: the design page, which
// hands its painting, mouse and drops to the designer, and the rulers
// beside it.
#pragma once

#include <QWidget>

#include <cstdint>

class TRpDesigner;

class TRpDesignPage : public QWidget {
public:
  TRpDesignPage(TRpDesigner& Designer, QWidget* Parent);

  // Mouse event kinds handed to the designer.
  enum { mkDown, mkMove, mkUp, mkDblClick };

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

private:
  TRpDesigner& FDesigner;
};

// A ruler along the top (horizontal) or the left side of the design page:
// ticks and labels in the designer's unit, shifted by the page's scroll
// offset.  Millimetres: a tick every 3.6 pixels, a label every 10 mm;
// inches: a tick every tenth, a label every inch; pixels: a tick every 10,
// a label every 100.
class TRpRuler : public QWidget {
public:
  TRpRuler(Qt::Orientation Orientation, QWidget* Parent);
  void SetUnits(int32_t Units);
  void SetOffset(int32_t Offset);
  int32_t Units() const { return FUnits; }
  // Report pixels between two ticks, and between two labels.
  double TickStep() const;
  double LabelStep() const;

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  Qt::Orientation FOrientation;
  int32_t FUnits = 0;
  int32_t FOffset = 0;
};
