// The pictures of the sample's customers: one picture of 160 x 120 pixels
// in four coloured quarters (top left red, top right green, bottom left
// blue, bottom right yellow), written in each format the picture control
// reads.  The writers serve the picture benchmark too.
#pragma once

#include <QImage>
#include <string>

namespace SamplePictures {

constexpr int Width = 160;
constexpr int Height = 120;

// The four quarters as an image with a colour table of red, green, blue,
// yellow (indexes 0 to 3).
QImage Quarters();

// Image in Qt's writer of Format ("BMP", "JPEG"); Quality -1 for the
// writer's default.  Raises std::runtime_error when Qt cannot write it.
std::string Encoded(const QImage& Image, const char* Format, int Quality = -1);
// Image, reduced to at most 256 colours, as a GIF89a written by giflib;
// Transparent names the colour index shown transparent (-1: none).
std::string Gif(const QImage& Image, int Transparent = -1);
// A picture of at most 16 colours as a 16-colour PCX (four planes of one
// bit, the palette in the header).
std::string Pcx16(const QImage& Image);

// The sample's pictures: Qt's 24-bit BMP, a JPEG of quality 90, a GIF whose
// yellow quarter is transparent, a 16-colour PCX.
inline std::string Bmp() { return Encoded(Quarters().convertToFormat(QImage::Format_RGB888), "BMP"); }
inline std::string Jpeg() { return Encoded(Quarters().convertToFormat(QImage::Format_RGB32), "JPEG", 90); }
inline std::string Gif() { return Gif(Quarters(), 3); }
inline std::string Pcx() { return Pcx16(Quarters()); }

}  // namespace SamplePictures
