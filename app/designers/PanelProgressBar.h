// A progress bar laid over a panel of a status bar, the panel's rectangle
// enlarged by one pixel on each side, that follows the panel as the bar is
// laid out anew.  The designer windows show their progress in one.
#pragma once

#include <cstdint>

class QProgressBar;
class TStatusBar;

// A new bar (0 to 100, no text, object name "ProgressBar") owned by Bar
// over its panel Panel.
QProgressBar* MakePanelProgressBar(TStatusBar* Bar, int32_t Panel);
