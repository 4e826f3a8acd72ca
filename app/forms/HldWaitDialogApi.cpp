/*
 * Keeps the installed dialog in one global pointer; the returned predecessor can be reinstalled
 * later.
 */
#include "app/forms/HldWaitDialogApi.h"

namespace {
IHldWaitDialog* gWaitDialog = nullptr;
}

IHldWaitDialog* WaitDialog() { return gWaitDialog; }

IHldWaitDialog* SetWaitDialog(IHldWaitDialog* Dialog) {
  IHldWaitDialog* previous = gWaitDialog;
  gWaitDialog = Dialog;
  return previous;
}
