// GIF pictures; see GIFImage.h.
#include "platform/ui/GIFImage.h"

#include <gif_lib.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The bytes to decode, not owned. ReadGifBytes moves Position, which never passes Size, and
// ReadImage takes from it how much data is left.
struct TGifSource {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Position = 0;
};

// giflib calls this for its input. With 8 of 10 bytes read, a request for 5 copies 2 and returns
// 2; giflib takes the short count as a read error, so cut data is refused.
int ReadGifBytes(GifFileType* Gif, GifByteType* Buffer, int Count) {
  auto* Source = static_cast<TGifSource*>(Gif->UserData);
  const size_t Taken = std::min<size_t>(Count > 0 ? static_cast<size_t>(Count) : 0, Source->Size - Source->Position);
  std::memcpy(Buffer, Source->Data + Source->Position, Taken);
  Source->Position += Taken;
  return static_cast<int>(Taken);
}

// Closes the file on every way out of Decode, exceptions included; an error in closing is dropped.
struct TGifCloser {
  void operator()(GifFileType* Gif) const {
    int Error = 0;
    DGifCloseFile(Gif, &Error);
  }
};
using TGifFile = std::unique_ptr<GifFileType, TGifCloser>;

[[noreturn]] void RaiseGifError(int Error) {
  const char* Text = GifErrorString(Error);
  // GifErrorString gives null for a code it does not know.
  throw EInvalidGraphic(std::string("GIF image is not valid: ") + (Text ? Text : "unknown error"));
}

// The colours of Count palette indices.
void LookUpColours(const GifPixelType* Indices, QRgb* Row, int64_t Count, const QRgb* Palette) {
  for (int64_t X = 0; X < Count; ++X) Row[X] = Palette[Indices[X]];
}

#if defined(__x86_64__)
// The same, sixteen pixels a gather.
__attribute__((target("avx512f"))) void LookUpColoursAvx512(const GifPixelType* Indices, QRgb* Row, int64_t Count,
                                                             const QRgb* Palette) {
  int64_t X = 0;
  // Sixteen are taken only while sixteen remain, so no load or store passes Count: a row of 37
  // takes two gathers and leaves 5 pixels to LookUpColours.
  for (; X + 16 <= Count; X += 16) {
    // The masked forms: the plain ones start from an undefined register,
    // which the compiler warns of.
    const __m512i Zero = _mm512_setzero_si512();
    const __m512i Index =
        _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(Indices + X)));
    _mm512_storeu_si512(Row + X, _mm512_mask_i32gather_epi32(Zero, 0xFFFF, Index, Palette, 4));
  }
  LookUpColours(Indices + X, Row + X, Count - X, Palette);
}
#endif

using TLookUpColours = void (*)(const GifPixelType*, QRgb*, int64_t, const QRgb*);

TLookUpColours ColourLookUp() {
#if defined(__x86_64__)
  // Asked once, at the first call; without AVX-512F the wide form would be an illegal instruction.
  static const TLookUpColours LookUp = __builtin_cpu_supports("avx512f") ? LookUpColoursAvx512 : LookUpColours;
  return LookUp;
#else
  return LookUpColours;
#endif
}

// Reads the image whose descriptor comes next and draws it on the screen.
QImage ReadImage(GifFileType* Gif, int TransparentIndex, const TGifSource& Source) {
  if (DGifGetImageDesc(Gif) == GIF_ERROR) RaiseGifError(Gif->Error);
  const GifImageDesc& Desc = Gif->Image;
  const int64_t Left = Desc.Left, Top = Desc.Top, Width = Desc.Width, Height = Desc.Height;
  if (Width < 1 || Height < 1) throw EInvalidGraphic(std::string("GIF image is not valid: empty image"));
  // The screen grows to hold an image that reaches past it, so the rows written below stay inside
  // the picture: 10 wide with an image 8 wide at 4 becomes 12.
  const int64_t ScreenWidth = std::max<int64_t>(Gif->SWidth, Left + Width);
  const int64_t ScreenHeight = std::max<int64_t>(Gif->SHeight, Top + Height);
  CheckGraphicSize(ScreenWidth, ScreenHeight);
  // 4,096 pixels from a code of 1.5 bytes are about 2,731 a byte. With 10 bytes left the limit is
  // (10 + 4096) * 2731 = 11,213,486 pixels, so 9000 x 9000 is refused.
  const int64_t BytesLeft = static_cast<int64_t>(Source.Size - Source.Position) + 4096;
  if (Width * Height > BytesLeft * 2731) throw EInvalidGraphic(std::string("GIF image is not valid: data too short"));
  const ColorMapObject* Colors = Desc.ColorMap ? Desc.ColorMap : Gif->SColorMap;
  if (!Colors || !Colors->Colors) RaiseGifError(D_GIF_ERR_NO_COLOR_MAP);

  // A picture without transparent pixels is opaque, which is drawn and
  // scaled without blending; else its colours are opaque or fully clear, so
  // the premultiplied form holds the same values and is drawn as it is.
  const bool Opaque = TransparentIndex == NO_TRANSPARENT_COLOR && Left == 0 && Top == 0 && Width == ScreenWidth &&
                      Height == ScreenHeight;
  QImage Image(static_cast<int>(ScreenWidth), static_cast<int>(ScreenHeight),
               Opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  if (Image.isNull()) throw EInvalidGraphic(std::string("Out of memory for the picture"));
  // The opaque form needs no fill, as its rows cover every pixel before the picture is returned.
  if (!Opaque) Image.fill(Qt::transparent);
  // All 256 entries are set, whatever ColorCount is, so any index byte finds a colour in the
  // table.
  QRgb Palette[256];
  for (int I = 0; I < 256; ++I) {
    if (I == TransparentIndex) Palette[I] = qRgba(0, 0, 0, 0);
    else if (I < Colors->ColorCount) Palette[I] = qRgb(Colors->Colors[I].Red, Colors->Colors[I].Green, Colors->Colors[I].Blue);
    else Palette[I] = qRgb(0, 0, 0);
  }
  // Interlaced rows come in four passes: every 8th from 0, every 8th from
  // 4, every 4th from 2, every 2nd from 1.
  static constexpr int PassStart[] = {0, 4, 2, 1};
  // With a height of 4 the second pass has no row, and the lines read go to rows 0, 2, 1 and 3.
  static constexpr int PassStep[] = {8, 8, 4, 2};
  std::vector<GifPixelType> Line(static_cast<size_t>(Width));
  const TLookUpColours LookUp = ColourLookUp();
  const int Passes = Desc.Interlace ? 4 : 1;
  for (int Pass = 0; Pass < Passes; ++Pass) {
    const int Start = Desc.Interlace ? PassStart[Pass] : 0, Step = Desc.Interlace ? PassStep[Pass] : 1;
    for (int64_t Y = Start; Y < Height; Y += Step) {
      if (DGifGetLine(Gif, Line.data(), static_cast<int>(Width)) == GIF_ERROR) RaiseGifError(Gif->Error);
      LookUp(Line.data(), reinterpret_cast<QRgb*>(Image.scanLine(static_cast<int>(Top + Y))) + Left, Width, Palette);
    }
  }
  return Image;
}

}  // namespace

QImage TGIFImage::Decode(const QByteArray& Bytes) const {
  // Source is declared before Gif because giflib keeps its address: Gif is closed first when the
  // method leaves.
  TGifSource Source{reinterpret_cast<const uint8_t*>(Bytes.constData()), static_cast<size_t>(Bytes.size()), 0};
  int Error = 0;
  TGifFile Gif(DGifOpen(&Source, ReadGifBytes, &Error));
  if (!Gif) RaiseGifError(Error);
  // The transparent colour of the graphic control block before the image.
  int TransparentIndex = NO_TRANSPARENT_COLOR;
  // Records are taken in turn until the first image, which ends the loop; a graphic control block
  // on the way sets TransparentIndex, and a later one replaces it.
  for (;;) {
    GifRecordType Type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(Gif.get(), &Type) == GIF_ERROR) RaiseGifError(Gif->Error);
    switch (Type) {
      case IMAGE_DESC_RECORD_TYPE:
        return ReadImage(Gif.get(), TransparentIndex, Source);
      case EXTENSION_RECORD_TYPE: {
        int Code = 0;
        GifByteType* Block = nullptr;
        if (DGifGetExtension(Gif.get(), &Code, &Block) == GIF_ERROR) RaiseGifError(Gif->Error);
        if (Code == GRAPHICS_EXT_FUNC_CODE && Block && Block[0] == 4) {
          GraphicsControlBlock Control;
          if (DGifExtensionToGCB(Block[0], Block + 1, &Control) == GIF_OK) TransparentIndex = Control.TransparentColor;
        }
        // The other sub-blocks are read to the end, or the next record would be looked for in the
        // middle of the extension.
        while (Block)
          if (DGifGetExtensionNext(Gif.get(), &Block) == GIF_ERROR) RaiseGifError(Gif->Error);
        break;
      }
      case TERMINATE_RECORD_TYPE:
        throw EInvalidGraphic(std::string("GIF image is not valid: no image"));
      default:
        RaiseGifError(D_GIF_ERR_WRONG_RECORD);
    }
  }
}
