#include "app/datawindows/HldTableTools.h"

THldTableTools& TableTools() {
  static THldTableTools tools;
  return tools;
}

void ResetTableTools() { TableTools() = THldTableTools(); }
