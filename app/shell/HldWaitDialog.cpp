#include "app/shell/HldWaitDialog.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/ui/UiStrings.h"

THldWaitDialog::THldWaitDialog(QWidget* Owner) : FOwner(Owner) {}

THldWaitDialog::~THldWaitDialog() {
  if (WaitDialog() == this) SetWaitDialog(nullptr);
  delete FWindow.data();
}

void THldWaitDialog::Show(const std::string& Text, int32_t Percent) {
  if (!FWindow) {
    // A tool window of the owner stays above it and has no task bar entry.
    // Its own raised frame sets it off from the window below, also where
    // the window manager draws none.
    auto* frame = new QFrame(FOwner, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    FWindow = frame;
    FWindow->setObjectName("HldWaitDialog");
    FWindow->setWindowTitle("Bitte warten");
    FLabel = new QLabel(FWindow.data());
    FLabel->setObjectName("WaitLabel");
    FLabel->setWordWrap(true);
    FLabel->setAlignment(Qt::AlignCenter);
    FBar = new QProgressBar(FWindow.data());
    FBar->setObjectName("WaitBar");
    FBar->setRange(0, 100);
    auto* layout = new QVBoxLayout(FWindow.data());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(FLabel);
    layout->addWidget(FBar);
    FWindow->setMinimumWidth(320);
    if (FOwner) FOwner->update();
  }
  FLabel->setText(AnsiToQString(Text));
  // A message of one line stays on one line; a longer one wraps at the
  // widest width.
  const int widest = 480;
  FLabel->setMinimumWidth(std::min(FLabel->fontMetrics().horizontalAdvance(FLabel->text()) + 4, widest));
  FBar->setVisible(Percent >= 0);
  if (Percent >= 0) FBar->setValue(std::min(Percent, 100));
  FWindow->adjustSize();
  if (FOwner) {
    const QRect owner = FOwner->frameGeometry();
    FWindow->move(owner.center() - QPoint(FWindow->width() / 2, FWindow->height() / 2));
  }
  FWindow->show();
  FWindow->raise();
  FWindow->repaint();
}

void THldWaitDialog::Close() {
  if (!FWindow) return;
  FWindow->hide();
  delete FWindow.data();
  FLabel = nullptr;
  FBar = nullptr;
  if (FOwner) FOwner->update();
}

bool THldWaitDialog::Visible() const { return FWindow && FWindow->isVisible(); }
