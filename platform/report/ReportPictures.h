// Reading the pictures of reports.  The report platform knows no picture
// classes of its own: the application sets the reader of its picture
// classes at start-up, and preparing and drawing read every picture
// through it.  Until one is set, Qt's image readers serve.
#pragma once

#include <QImage>
#include <functional>
#include <string_view>

// The picture in Bytes; a null image when they hold none that reads.
using TRpPictureReader = std::function<QImage(std::string_view Bytes)>;

// Sets the reader; an empty one goes back to Qt's readers.
void RpSetPictureReader(TRpPictureReader Reader);
// The picture in Bytes through the reader set; null when it does not read.
QImage RpReadPicture(std::string_view Bytes);
