// A dialog of which the program keeps one instance: made on first use,
// freed before the application object goes (a widget must not outlive
// it), and freed by Reset for tests that want a fresh one.
#pragma once

#include <QCoreApplication>
#include <memory>

template <class TDialog>
class THldSharedDialog {
public:
  static TDialog& Get() {
    if (!Slot()) {
      static const bool cleanup = (qAddPostRoutine(&Reset), true);
      (void)cleanup;
      Slot() = std::make_unique<TDialog>();
    }
    return *Slot();
  }
  static void Reset() { Slot().reset(); }
  // The instance when one was made; null otherwise.
  static TDialog* Existing() { return Slot().get(); }

private:
  static std::unique_ptr<TDialog>& Slot() {
    static std::unique_ptr<TDialog> dialog;
    return dialog;
  }
};
