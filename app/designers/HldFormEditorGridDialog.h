// The form editor's grid settings ("Rastereinstellungen"): whether the
// grid shows, whether elements snap to it, and the distance of its points.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QDoubleSpinBox;
class QPushButton;

class THldFormEditorGridDialog : public QDialog {
public:
  // The form editor divides by the distance, so it is at least 1.
  static constexpr int32_t MinGridSize = 1;
  static constexpr int32_t MaxGridSize = 100;

  explicit THldFormEditorGridDialog(QWidget* Parent = nullptr);

  bool DisplayGrid() const;
  void SetDisplayGrid(bool Value);
  bool SnapToGrid() const;
  void SetSnapToGrid(bool Value);
  // The spin value rounded to a whole number; a value out of range is
  // taken as the nearest limit.
  int32_t GridSize() const;
  void SetGridSize(int32_t Value);

  QCheckBox* DisplayGridCheckBox;
  QCheckBox* SnapToGridCheckBox;
  QDoubleSpinBox* GridSizeEdit;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
