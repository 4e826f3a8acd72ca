// The shell's wait dialog: a tool window above the main window with a
// label and a progress bar, made on first show and freed on close.
#pragma once

#include <QPointer>

#include "app/forms/HldWaitDialogApi.h"

class QLabel;
class QProgressBar;
class QWidget;

class THldWaitDialog : public IHldWaitDialog {
public:
  // Owner is the window the dialog stands above (the main window).
  explicit THldWaitDialog(QWidget* Owner);
  ~THldWaitDialog() override;

  void Show(const std::string& Text, int32_t Percent = -1) override;
  void Close() override;
  bool Visible() const override;

  // The dialog window; null while none is shown.
  QWidget* Window() const { return FWindow.data(); }
  QLabel* Label() const { return FLabel; }
  QProgressBar* Bar() const { return FBar; }

private:
  QPointer<QWidget> FOwner;
  // A child of the owner: gone with it.
  QPointer<QWidget> FWindow;
  QLabel* FLabel = nullptr;
  QProgressBar* FBar = nullptr;
};
