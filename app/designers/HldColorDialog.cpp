/*
 * Embeds Qt's colour dialog in a window with two colour panels and moves colours between TColor
 * and QColor at the edge. The start colour is kept in a field and changes through SetCurrentColor
 * alone, while the chosen colour is not stored but read from the embedded dialog on request. A
 * signal from that dialog repaints the new-colour panel as the user picks. The custom colours live
 * in Qt's program-wide set, so two instances share them.
 */
#include "app/designers/HldColorDialog.h"

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/DialogButtons.h"

#include "platform/ui/UiGraphics.h"

THldColorDialog::THldColorDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldColorDialog");
  setWindowTitle("Farbauswahl");
  // Qt's dialog as a plain widget of this window, without buttons of its own.
  ColorDialog = new QColorDialog(this);
  ColorDialog->setObjectName("ColorDialog");
  ColorDialog->setWindowFlags(Qt::Widget);
  ColorDialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
  auto* currentLabel = new QLabel("Aktuelle Farbe:", this);
  currentLabel->setObjectName("CurrentColorLabel");
  CurrentColorPanel = new QFrame(this);
  CurrentColorPanel->setObjectName("CurrentColorPanel");
  auto* newLabel = new QLabel("Neue Farbe:", this);
  newLabel->setObjectName("NewColorLabel");
  NewColorPanel = new QFrame(this);
  NewColorPanel->setObjectName("NewColorPanel");
  for (QFrame* panel : {CurrentColorPanel, NewColorPanel}) {
    panel->setFrameShape(QFrame::Box);
    panel->setMinimumSize(60, 24);
    // ShowColor sets the palette's Window colour, which a plain frame paints only with this flag
    // on.
    panel->setAutoFillBackground(true);
  }
  const TDialogButtons closing = MakeDialogButtons(this, "OK", "Abbrechen");
  OKBtn = closing.OK;
  CancelBtn = closing.Cancel;
  connect(ColorDialog, &QColorDialog::currentColorChanged, this,
          [this](const QColor& Color) { ShowColor(NewColorPanel, Color); });

  auto* colors = new QGridLayout;
  colors->addWidget(currentLabel, 0, 0);
  colors->addWidget(CurrentColorPanel, 0, 1);
  colors->addWidget(newLabel, 1, 0);
  colors->addWidget(NewColorPanel, 1, 1);
  colors->setColumnStretch(2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ColorDialog, 1);
  layout->addLayout(colors);
  layout->addLayout(closing.Row);
  // Comes last because it needs both panels and the embedded dialog.
  SetCurrentColor(clBlack);
}

// Restarts the choice: both panels and the embedded dialog take Color. The new panel is painted
// directly as well, since currentColorChanged is not emitted when the dialog already holds that
// colour.
void THldColorDialog::SetCurrentColor(TColor Color) {
  FCurrentColor = Color;
  const QColor color = ColorToQColor(Color);
  ShowColor(CurrentColorPanel, color);
  ColorDialog->setCurrentColor(color);
  ShowColor(NewColorPanel, color);
}

TColor THldColorDialog::Color() const { return QColorToColor(ColorDialog->currentColor()); }

THldColorDialog::TCustomColors THldColorDialog::CustomColors() const {
  TCustomColors colors{};
  for (int32_t i = 0; i < CustomColorCount; ++i) colors[static_cast<size_t>(i)] = QColorToColor(QColorDialog::customColor(i));
  return colors;
}

void THldColorDialog::SetCustomColors(const TCustomColors& Colors) {
  for (int32_t i = 0; i < CustomColorCount; ++i) QColorDialog::setCustomColor(i, ColorToQColor(Colors[static_cast<size_t>(i)]));
  // The dialog's wells show the set it read when it was made: make it read
  // them again.
  ColorDialog->update();
}

// Changes a copy of the panel's palette and sets it back, so its other colour roles stay as they
// were.
void THldColorDialog::ShowColor(QFrame* Panel, const QColor& Color) {
  QPalette palette = Panel->palette();
  palette.setColor(QPalette::Window, Color);
  Panel->setPalette(palette);
}
