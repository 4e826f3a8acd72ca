// JPEG pictures, decoded with libjpeg(-turbo).
//
// The header is read first and the picture's size checked before anything
// is allocated for its pixels.  libjpeg's own error handler ends the
// program; ours returns to the reader (setjmp/longjmp), which raises
// EInvalidGraphic.  Data that ends before the picture is complete is an
// error too: libjpeg would fill the rest with grey.
#pragma once

#include "platform/ui/Pictures.h"

class TJPEGImage : public TCompressedGraphic {
public:
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TJPEGImage>(*this); }

protected:
  QImage Decode(const QByteArray& Bytes) const override;
};
