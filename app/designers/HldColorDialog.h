// The colour choice of the form editor ("Farbauswahl"): Qt's colour dialog
// inside the window, with the current colour and the new one side by side
// and the 16 custom colours of the form.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "platform/classlib/Graphics.h"

class QColorDialog;
class QFrame;
class QPushButton;

class THldColorDialog : public QDialog {
public:
  static constexpr int32_t CustomColorCount = 16;
  using TCustomColors = std::array<TColor, CustomColorCount>;

  explicit THldColorDialog(QWidget* Parent = nullptr);

  // The colour the choice starts from; the new colour starts as it.
  TColor CurrentColor() const { return FCurrentColor; }
  void SetCurrentColor(TColor Color);
  // The colour chosen.
  TColor Color() const;
  // The custom colours of the colour dialog (Qt keeps one set per
  // program, so the form's set is given before each run).
  TCustomColors CustomColors() const;
  void SetCustomColors(const TCustomColors& Colors);

  QColorDialog* ColorDialog;
  QFrame* CurrentColorPanel;
  QFrame* NewColorPanel;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

private:
  static void ShowColor(QFrame* Panel, const QColor& Color);

  TColor FCurrentColor = clBlack;
};
