// PCX pictures written by hand from the file layout, with the BMP files
// they convert to, for the picture tests and the fuzz target's seeds.
#pragma once

#include <string>
#include <string_view>

// 3 x 2 pixels, 256 colours: the top row 1, 2, 3, the bottom row a run of
// three 5s; the palette at the end makes 1 red, 2 green, 3 blue and 5
// (0x10, 0x20, 0x30).
std::string Pcx256Fixture();
std::string Pcx256FixtureAsBmp();
// 8 x 1 pixels, 16 colours from the header: 0, 1, 2, 3, 4, 9, 14, 15.
std::string Pcx16Fixture();
std::string Pcx16FixtureAsBmp();

// The shape of a picture made by PcxPicture.
struct TPcxShape {
  int BitsPerPixel = 8;
  int Planes = 1;
  int Xmin = 0;
  int Ymin = 0;
  int Xmax = 0;
  int Ymax = 0;
  int BytesPerLine = 0;
};
// A 128-byte header of Shape followed by the compressed Data as given and,
// when Palette is not empty, the marker 12 and Palette (768 bytes).
std::string PcxPicture(const TPcxShape& Shape, std::string_view Data, std::string_view Palette = {});
