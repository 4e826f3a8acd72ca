/*
 * Builds a modest settings form in code and exposes its values through getters and setters. The
 * child widgets hold the state themselves: a setter writes straight into its widget and a getter
 * reads it back, so edits are visible through the getters at once. The distance is edited with up
 * to two decimals but leaves the dialog as a whole number.
 */
#include "app/designers/HldFormEditorGridDialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/ui/DialogButtons.h"

namespace {

// A distance shows as a whole number unless it has decimals ("2", not
// "2.00").
class TGridSizeEdit : public QDoubleSpinBox {
public:
  using QDoubleSpinBox::QDoubleSpinBox;
  QString textFromValue(double Value) const override {
    // Uses the widget's locale, so 2.5 reads "2,5" under a German one.
    return locale().toString(Value, 'g', QLocale::FloatingPointShortest);
  }
};

}  // namespace

THldFormEditorGridDialog::THldFormEditorGridDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldFormEditorGridDialog");
  setWindowTitle("Rastereinstellungen");
  DisplayGridCheckBox = new QCheckBox("Rasterpunkte anzeigen", this);
  DisplayGridCheckBox->setObjectName("DisplayGridCheckBox");
  SnapToGridCheckBox = new QCheckBox("An Rasterpunkten einrasten", this);
  SnapToGridCheckBox->setObjectName("SnapToGridCheckBox");
  auto* label = new QLabel("Abstand  der Rasterpunkte", this);
  label->setObjectName("GridSizeLabel");
  // A spin edit that takes decimals too; the dialog answers whole numbers.
  GridSizeEdit = new TGridSizeEdit(this);
  GridSizeEdit->setObjectName("GridSizeEdit");
  GridSizeEdit->setDecimals(2);
  // Set before the value, because setValue clamps to the range in force.
  GridSizeEdit->setRange(MinGridSize, MaxGridSize);
  GridSizeEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  GridSizeEdit->setValue(2);
  label->setBuddy(GridSizeEdit);
  const TDialogButtons closing = MakeDialogButtons(this, "OK", "Abbrechen");
  OKBtn = closing.OK;
  CancelBtn = closing.Cancel;

  // Created without a parent; addLayout below hands it to the dialog's main layout.
  auto* size = new QHBoxLayout;
  size->addWidget(label);
  size->addWidget(GridSizeEdit);
  size->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(DisplayGridCheckBox);
  layout->addWidget(SnapToGridCheckBox);
  layout->addLayout(size);
  layout->addStretch();
  layout->addLayout(closing.Row);
}

bool THldFormEditorGridDialog::DisplayGrid() const { return DisplayGridCheckBox->isChecked(); }
void THldFormEditorGridDialog::SetDisplayGrid(bool Value) { DisplayGridCheckBox->setChecked(Value); }
bool THldFormEditorGridDialog::SnapToGrid() const { return SnapToGridCheckBox->isChecked(); }
void THldFormEditorGridDialog::SetSnapToGrid(bool Value) { SnapToGridCheckBox->setChecked(Value); }

int32_t THldFormEditorGridDialog::GridSize() const {
  // Halves round away from zero: 2.5 gives 3, 2.49 gives 2. The range limits are whole, so
  // rounding cannot leave them.
  return static_cast<int32_t>(std::lround(GridSizeEdit->value()));
}

// The spin box clamps, so 0 becomes 1 and 500 becomes 100.
void THldFormEditorGridDialog::SetGridSize(int32_t Value) { GridSizeEdit->setValue(Value); }
