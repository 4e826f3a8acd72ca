// GIF pictures, decoded with giflib from memory.
//
// The first image of the file is shown (an animated GIF shows its first
// frame) on the logical screen; a pixel of the transparent colour of its
// graphic control block, and the screen around the image, are transparent,
// so that the background shows through.  Sizes are checked before the
// picture is allocated, and against the data left: LZW makes at most 4,096
// pixels of one 12-bit code, so few bytes never make a large picture.
// Data that ends before the last row is complete is refused.
#pragma once

#include "platform/ui/Pictures.h"

class TGIFImage : public TCompressedGraphic {
public:
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TGIFImage>(*this); }

protected:
  QImage Decode(const QByteArray& Bytes) const override;
};
