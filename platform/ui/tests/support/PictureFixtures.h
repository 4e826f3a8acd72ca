// JPEG and GIF pictures for the picture tests and the fuzz targets' seeds.
#pragma once

#include <string>

class TGraphic;

// 16 x 16 pixels, baseline with 2 x 2 chroma sampling, quality 90: the top
// left quarter red, top right green, bottom left blue, bottom right yellow
// (colours near these after compression).
std::string JpegQuartersFixture();

// 2 x 2 pixels, written by hand: a global colour table of red, green, blue
// and white, a graphic control block making index 3 transparent, and the
// LZW codes clear, 0, 1, 2, 3, end (minimum code size 2).  Red and green on
// top, blue and the transparent pixel below.
std::string GifTransparentFixture();

// The same picture interlaced, 1 x 4 pixels: rows red, green, blue, white,
// stored in the order 0, 2, 1, 3 (passes 1, 3, 4).
std::string GifInterlacedFixture();

// Loads Bytes into Graphic as a stream read would.
void LoadGraphicBytes(TGraphic& Graphic, const std::string& Bytes);
