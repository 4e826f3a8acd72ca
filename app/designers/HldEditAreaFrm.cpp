#include "app/designers/HldEditAreaFrm.h"

#include <QPalette>

#include "platform/ui/designer/ControlDesigner.h"

THldEditAreaForm::THldEditAreaForm(QWidget* Parent) : QScrollArea(Parent) {
  setObjectName("EditArea");
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(false);
  FCanvas = new QWidget;
  FCanvas->setObjectName("EditAreaCanvas");
  FCanvas->setAutoFillBackground(true);
  QPalette palette = FCanvas->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Base));
  FCanvas->setPalette(palette);
  setBackgroundRole(QPalette::Base);
  setWidget(FCanvas);
  FormDesigner = new TControlDesigner(this);
  FormDesigner->SetFrameWidget(FCanvas);
}

THldEditAreaForm::~THldEditAreaForm() {
  // The designer lets go of the hosted window before the canvas goes.
  FormDesigner->SetActive(false);
}

void THldEditAreaForm::SetScrollRange(int32_t Width, int32_t Height) {
  FCanvas->resize(std::max(Width + 20, viewport()->width()), std::max(Height + 20, viewport()->height()));
}
