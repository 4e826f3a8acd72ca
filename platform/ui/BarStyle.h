// The application's style as the bars of the main windows need it.
#pragma once

// Every Qt tool bar and menu bar decodes the picture of its extension
// button from image files when it is made, and the style strokes plain
// frames and the menu bar's line pixel by pixel and lays the menu bar's
// texts out afresh at every paint.  Wraps the application's style, once
// per process, in one that decodes each such picture once and hands out
// that copy, and draws plain frames and menu bars' empty areas and items
// from pictures kept for their look (where the painter allows: a raster
// device at one pixel per pixel, moved by whole pixels); every other
// answer is the wrapped style's.  Needs a QApplication; calling it again
// changes nothing.
void KeepBarExtensionIcons();

// How many frame and menu bar pictures the wrapping style has drawn for
// keeping (0 without it).
int KeptStyleDrawings();
