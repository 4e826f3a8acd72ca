// The project's classes and objects as KestrelPL sees them.
#include "app/shell/HldFrame.h"

void THldFrame::RegisterObjectModel() {}

void THldFrame::UnregisterObjectModel() { FObjectModelRegistered = false; }
