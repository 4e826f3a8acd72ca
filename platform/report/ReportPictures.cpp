/*
 * Decodes picture bytes through one replaceable reader shared by the whole process, or through
 * QImage while none is set.
 */
#include "platform/report/ReportPictures.h"

#include <climits>
#include <utility>

namespace {

TRpPictureReader& Reader() {
  static TRpPictureReader reader;
  return reader;
}

}  // namespace

void RpSetPictureReader(TRpPictureReader Value) { Reader() = std::move(Value); }

QImage RpReadPicture(std::string_view Bytes) {
  if (Bytes.empty()) return {};
  if (Reader()) return Reader()(Bytes);
  QImage image;
  // loadFromData takes an int length, so larger sizes are refused before the cast.
  if (Bytes.size() > size_t(INT_MAX) ||
      !image.loadFromData(reinterpret_cast<const uchar*>(Bytes.data()), static_cast<int>(Bytes.size())))
    return {};
  return image;
}
