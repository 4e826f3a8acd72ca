// The wait dialog as the libraries below the shell reach it: a small
// window above the main window with a text and a progress bar, shown
// during long work.  The shell installs the process's instance.
#pragma once

#include <cstdint>
#include <string>

class IHldWaitDialog {
public:
  virtual ~IHldWaitDialog() = default;
  // Shows the dialog (made when there is none) with Text (Windows-1252);
  // Percent 0 to 100 shows the bar at that value, below 0 hides it.
  virtual void Show(const std::string& Text, int32_t Percent = -1) = 0;
  // Hides and frees the dialog; nothing when none is shown.
  virtual void Close() = 0;
  virtual bool Visible() const = 0;
};

// The process's instance; null while the shell has installed none.
IHldWaitDialog* WaitDialog();
// Installs Dialog (not owned); returns the one it replaces.
IHldWaitDialog* SetWaitDialog(IHldWaitDialog* Dialog);
