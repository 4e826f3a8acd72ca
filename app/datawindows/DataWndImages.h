// The images of the data window's standard tool bars: our own 20 x 20
// glyphs, drawn in code so that they look the same on every desktop.
#pragma once

#include <QImage>
#include <cstdint>

// The glyph of the command with that id on a transparent 20 x 20 image;
// a null image for a command without one.
QImage DataWndButtonImage(int32_t CommandId);
