// PCX pictures converted into BMP files; see Pcxctrl.h.
#include "platform/ui/Pcxctrl.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int32_t HeaderBytesRead = 70;
constexpr int32_t PixelDataStart = 128;
constexpr int32_t FileHeaderSize = 14;
constexpr int32_t InfoHeaderSize = 40;
constexpr int32_t MaxSide = 32767;
constexpr int64_t MaxPixels = 100000000;
// A run's count byte with both top bits set holds up to 63 repeats.
constexpr int32_t RunFlag = 192;
// Room a decoded row has beyond its end: a run that starts on the row's
// last byte is stored as 64 bytes.
constexpr int32_t RowSlack = 64;
constexpr int32_t PaletteTrailer = 769;
constexpr uint8_t PaletteMarker = 12;

int16_t GetI16(const uint8_t* P) { return static_cast<int16_t>(P[0] | (P[1] << 8)); }

void PutU16(uint8_t* P, uint32_t Value) {
  P[0] = static_cast<uint8_t>(Value);
  P[1] = static_cast<uint8_t>(Value >> 8);
}

void PutU32(uint8_t* P, uint32_t Value) {
  PutU16(P, Value & 0xFFFF);
  PutU16(P + 2, Value >> 16);
}

// The header's fields from the first 70 bytes; missing bytes read as 0.
TPCXHeader ReadHeader(const QByteArray& Bytes) {
  uint8_t Raw[HeaderBytesRead] = {};
  std::memcpy(Raw, Bytes.constData(), static_cast<size_t>(std::min<qsizetype>(Bytes.size(), HeaderBytesRead)));
  TPCXHeader Header;
  Header.Manufacturer = Raw[0];
  Header.Version = Raw[1];
  Header.Encoding = Raw[2];
  Header.BitsPerPixel = Raw[3];
  Header.Xmin = GetI16(Raw + 4);
  Header.Ymin = GetI16(Raw + 6);
  Header.Xmax = GetI16(Raw + 8);
  Header.Ymax = GetI16(Raw + 10);
  std::memcpy(Header.ColorMap, Raw + 16, sizeof(Header.ColorMap));
  Header.NPlanes = Raw[65];
  Header.BytesPerLine = GetI16(Raw + 66);
  return Header;
}

// Palette entries from red, green, blue triples.
void FillPalette(uint8_t* Palette, const uint8_t* Triples, int32_t Entries) {
  for (int32_t I = 0; I < Entries; ++I) {
    Palette[4 * I] = Triples[3 * I + 2];
    Palette[4 * I + 1] = Triples[3 * I + 1];
    Palette[4 * I + 2] = Triples[3 * I];
    Palette[4 * I + 3] = 0;
  }
}

// Count bytes of Value, written as 16 or 64 bytes at once (the row has room
// beyond its end).
inline void PutRun(uint8_t* Target, uint8_t Value, int32_t Count) {
  const uint64_t Pattern = Value * 0x0101010101010101ULL;
  std::memcpy(Target, &Pattern, 8);
  std::memcpy(Target + 8, &Pattern, 8);
  if (Count <= 16) return;
  for (int32_t I = 16; I < 64; I += 8) std::memcpy(Target + I, &Pattern, 8);
}

// The run whose count byte is at Pos, its bytes stored by Put; the input
// and the row move past it.
template <typename TPut>
inline void TakeRun(const uint8_t* Data, int64_t& Pos, uint8_t* Row, int32_t& Produced, TPut&& Put) {
  const int32_t Count = Data[Pos] - RunFlag;
  Put(Row + Produced, Data[Pos + 1], Count);
  Pos += 2;
  Produced += Count;
}

#if defined(__x86_64__) || defined(__i386__)

// For each mask of eight bytes, the indices of the bytes kept, in order.
struct TCompactTable {
  uint64_t Shuffle[256];
  constexpr TCompactTable() : Shuffle() {
    for (uint32_t Mask = 0; Mask < 256; ++Mask) {
      uint64_t Indices = 0;
      int Taken = 0;
      for (uint32_t Bit = 0; Bit < 8; ++Bit)
        if (Mask & (1u << Bit)) Indices |= static_cast<uint64_t>(Bit) << (8 * Taken++);
      // The unused places take byte 0; what they store is written over.
      Shuffle[Mask] = Indices;
    }
  }
};
constexpr TCompactTable CompactTable;

// The count bytes among 16 bytes whose first is a code (High: the bytes
// with both top bits set): the first byte of each stretch of such bytes and
// every second byte after it; the others are their values.
template <typename TMask>
inline TMask CountBytes(TMask High) {
  constexpr auto Even = static_cast<TMask>(0x5555555555555555ULL);
  const TMask Starts = High & ~static_cast<TMask>(High << 1);
  const TMask EvenStretches = High & ~static_cast<TMask>(High + (Starts & Even));
  return (EvenStretches & Even) | (High & ~EvenStretches & static_cast<TMask>(~Even));
}

// Sixteen code bytes at a time.  While every count among them is 1, the
// pixels are the bytes without their count bytes, moved together with one
// shuffle; a last count byte leaves its value as the first byte of the next
// sixteen.  A longer run ends the codes taken and is written whole.  The
// input moves on by a fixed step wherever it can, so that the next bytes
// are read before this step's are decoded.  Stops where the row could be
// passed or the data's last 17 bytes begin; the caller decodes the rest.
__attribute__((target("ssse3,popcnt"))) void DecodeCodesSsse3(const uint8_t* Data, int64_t End, int64_t& PosRef,
                                                              uint8_t* Row, int32_t N, int32_t& ProducedRef) {
  int64_t Pos = PosRef;
  int32_t Produced = ProducedRef;
  // Whether the byte at Pos is the value of a count byte before it.
  uint32_t Carry = 0;
  const __m128i TopBits = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i RunOfOne = _mm_set1_epi8(static_cast<char>(RunFlag + 1));
  while (Produced + 16 <= N && Pos + 17 <= End) {
    const uint8_t First = Data[Pos];
    if (Carry == 0 && First >= RunFlag && First != RunFlag + 1) {
      // A run at a code.
      TakeRun(Data, Pos, Row, Produced, PutRun);
      continue;
    }
    const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + Pos));
    const auto High = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(Bytes, TopBits), TopBits)));
    const uint32_t Counts = Carry != 0 ? CountBytes(High & ~1u) : CountBytes(High);
    const auto Ones = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, RunOfOne)));
    const uint32_t Longer = Counts & ~Ones;
    // The bytes taken: up to the first longer run, or all sixteen.
    const int32_t Taken = Longer != 0 ? std::countr_zero(Longer) : 16;
    const uint32_t Keep = ~Counts & ((1u << Taken) - 1);
    const uint32_t Low = Keep & 0xFF, Upper = Keep >> 8;
    const __m128i Shuffle = _mm_set_epi64x(static_cast<int64_t>(CompactTable.Shuffle[Upper] + 0x0808080808080808ULL),
                                           static_cast<int64_t>(CompactTable.Shuffle[Low]));
    const __m128i Packed = _mm_shuffle_epi8(Bytes, Shuffle);
    const int32_t LowCount = std::popcount(Low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Row + Produced), Packed);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Row + Produced + LowCount), _mm_unpackhi_epi64(Packed, Packed));
    Produced += LowCount + std::popcount(Upper);
    if (Longer == 0) {
      Pos += 16;
      Carry = Counts >> 15;
      continue;
    }
    // The longer run; the codes before it gave at most 15 bytes, so the
    // row is not full yet.
    Pos += Taken;
    TakeRun(Data, Pos, Row, Produced, PutRun);
    Carry = 0;
  }
  // A count of one whose value is the next byte: the value.  The sixteen
  // bytes before gave at most 15, and the data holds the byte.
  if (Carry != 0) Row[Produced++] = Data[Pos++];
  PosRef = Pos;
  ProducedRef = Produced;
}

// A run written as 64 bytes in one store.
__attribute__((target("avx512f"))) inline void PutRun64(uint8_t* Target, uint8_t Value, int32_t) {
  _mm512_storeu_si512(Target, _mm512_set1_epi8(static_cast<char>(Value)));
}

// The same for 64 code bytes at a time, the count bytes dropped by one
// compress, up to the row's end: the codes that fill the row are found
// among the bytes kept.  Stops where the data's last 65 bytes begin.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"))) void DecodeCodesAvx512(
    const uint8_t* Data, int64_t End, int64_t& PosRef, uint8_t* Row, int32_t N, int32_t& ProducedRef) {
  int64_t Pos = PosRef;
  int32_t Produced = ProducedRef;
  uint64_t Carry = 0;
  const __m512i TopBits = _mm512_set1_epi8(static_cast<char>(RunFlag));
  const __m512i RunOfOne = _mm512_set1_epi8(static_cast<char>(RunFlag + 1));
  while (Produced < N && Pos + 65 <= End) {
    const uint8_t First = Data[Pos];
    if (Carry == 0 && First >= RunFlag && First != RunFlag + 1) {
      // A run at a code; what passes the row's end is dropped.
      TakeRun(Data, Pos, Row, Produced, PutRun64);
      continue;
    }
    const __m512i Bytes = _mm512_loadu_si512(Data + Pos);
    const uint64_t High = _mm512_cmpge_epu8_mask(Bytes, TopBits);
    // Both readings are made before the carry is known, so that the next
    // 64 bytes need not wait for this step's counts.
    const uint64_t WithFirst = CountBytes(High), WithoutFirst = CountBytes(High & ~1ULL);
    const uint64_t Counts = Carry != 0 ? WithoutFirst : WithFirst;
    const uint64_t Longer = Counts & ~_mm512_cmpeq_epi8_mask(Bytes, RunOfOne);
    int32_t Taken = Longer != 0 ? std::countr_zero(Longer) : 64;
    uint64_t Keep = ~Counts & (Taken == 64 ? ~0ULL : (1ULL << Taken) - 1);
    const int32_t Left = N - Produced;
    if (std::popcount(Keep) >= Left) {
      // The row ends at the Left-th byte kept; the codes after it belong to
      // the next row.
      const int32_t Last = std::countr_zero(_pdep_u64(1ULL << (Left - 1), Keep));
      Keep &= Last == 63 ? ~0ULL : (2ULL << Last) - 1;
      _mm512_storeu_si512(Row + Produced, _mm512_maskz_compress_epi8(Keep, Bytes));
      Pos += Last + 1;
      Produced = N;
      Carry = 0;
      break;
    }
    // Fewer than Left bytes: the store ends within the row's room.
    _mm512_storeu_si512(Row + Produced, _mm512_maskz_compress_epi8(Keep, Bytes));
    Produced += std::popcount(Keep);
    if (Longer == 0) {
      Pos += 64;
      Carry = Counts >> 63;
      continue;
    }
    Pos += Taken;
    TakeRun(Data, Pos, Row, Produced, PutRun64);
    Carry = 0;
  }
  // A count of one whose value is the next byte: the value.  The row was
  // not full, and the data holds the byte.
  if (Carry != 0) Row[Produced++] = Data[Pos++];
  PosRef = Pos;
  ProducedRef = Produced;
}

// The widest of the vector paths that the processor has, or the one a test
// chose.
int32_t& PathLimit() {
  static int32_t Limit = 2;
  return Limit;
}

bool HasSsse3() {
  static const bool Has = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  return Has && PathLimit() >= 1;
}

bool HasAvx512() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") &&
                          __builtin_cpu_supports("popcnt");
  return Has && PathLimit() >= 2;
}

#endif

}  // namespace

void PcxLimitVectorPath(int32_t Widest) {
#if defined(__x86_64__) || defined(__i386__)
  PathLimit() = Widest;
#else
  (void)Widest;
#endif
}

TDecoder::TDecoder(const QByteArray& Source, const TPCXHeader& Header) : FSource(Source), FHeader(Header) {}

bool TDecoder::SizesAccepted() const {
  if (Width < 1 || Width > MaxSide || Height < 1 || Height > MaxSide) return false;
  if (static_cast<int64_t>(Width) * Height > MaxPixels) return false;
  if (FHeader.BytesPerLine < 1 || !LineHoldsWidth()) return false;
  // Every row needs this many compressed bytes at least.
  const int64_t RowMinimum = (2 * static_cast<int64_t>(DecodedRowSize()) + 62) / 63;
  return FSource.size() - PixelDataStart >= RowMinimum * Height;
}

bool TDecoder::PrepareLayout() {
  Height = FHeader.Ymax - FHeader.Ymin + 1;
  Width = FHeader.Xmax - FHeader.Xmin + 1;
  if (!SizesAccepted()) return false;
  RowStride = static_cast<int32_t>((static_cast<int64_t>(Width) * BitCount() + 31) / 32 * 4);
  InfoSize = InfoHeaderSize + GetPaletteSize();
  PixelOffset = FileHeaderSize + InfoSize;
  return true;
}

template <typename TTake>
bool TDecoder::DecodeRows(TTake&& Take) {
  const int32_t RowSize = DecodedRowSize();
  QByteArray RowBuffer(RowSize + RowSlack, '\0');
  auto* Row = reinterpret_cast<uint8_t*>(RowBuffer.data());
  BufferPos = PixelDataStart;
  for (int32_t Y = 0; Y < Height; ++Y) {
    if (!DecodeRow(RowSize, Row)) return false;
    Take(Y, PackRow(Row));
  }
  return true;
}

std::optional<QByteArray> TDecoder::Decode() {
  if (!PrepareLayout()) return std::nullopt;
  QByteArray Bmp(PixelOffset + static_cast<qsizetype>(RowStride) * Height, Qt::Uninitialized);
  auto* Out = reinterpret_cast<uint8_t*>(Bmp.data());
  FillFileHeader(Out);
  FillInfoHeader(Out + FileHeaderSize);
  ReadPalette(Out + FileHeaderSize + InfoHeaderSize);

  // Bytes of a BMP row beyond a line's length are padding: they are 0.
  const int32_t Copied = std::min(RowStride, DecodedRowSize());
  // The first row of the PCX data is the top row, the last one of the BMP.
  const bool Done = DecodeRows([&](int32_t Y, const uint8_t* Packed) {
    uint8_t* Target = Out + PixelOffset + static_cast<qsizetype>(RowStride) * (Height - 1 - Y);
    std::memcpy(Target, Packed, static_cast<size_t>(Copied));
    std::memset(Target + Copied, 0, static_cast<size_t>(RowStride - Copied));
  });
  if (!Done) return std::nullopt;
  return Bmp;
}

std::optional<QImage> TDecoder::DecodeImage() {
  if (!PrepareLayout()) return std::nullopt;
  const int32_t Colours = GetPaletteSize() / 4;
  uint8_t Palette[1024];
  ReadPalette(Palette);
  QList<QRgb> Table(Colours);
  for (int32_t I = 0; I < Colours; ++I) Table[I] = qRgb(Palette[4 * I + 2], Palette[4 * I + 1], Palette[4 * I]);
  std::optional<QImage> Image = BitCount() == 8 ? DecodeIndexedRows() : DecodePlanarRows();
  if (!Image) return std::nullopt;
  Image->setColorTable(Table);
  return Image;
}

namespace {

void FreeRows(void* Rows) { std::free(Rows); }

}  // namespace

std::optional<QImage> TDecoder::DecodeIndexedRows() {
  // One byte a pixel: each row is decoded straight into its place in the
  // image.  A row may write past its end into the next one, which that row
  // then writes again; the block has room for the last row's surplus.
  const int32_t RowSize = DecodedRowSize();
  const qsizetype Line = (static_cast<qsizetype>(Width) + 3) / 4 * 4;
  const qsizetype Size = Line * (Height - 1) + std::max<qsizetype>(Line, RowSize + RowSlack);
  auto* Rows = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(Size)));
  if (Rows == nullptr) return std::nullopt;
  BufferPos = PixelDataStart;
  for (int32_t Y = 0; Y < Height; ++Y) {
    if (!DecodeRow(RowSize, Rows + Line * Y)) {
      std::free(Rows);
      return std::nullopt;
    }
  }
  QImage Image(Rows, Width, Height, Line, QImage::Format_Indexed8, FreeRows, Rows);
  if (Image.isNull()) {
    std::free(Rows);
    return std::nullopt;
  }
  return Image;
}

std::optional<QImage> TDecoder::DecodePlanarRows() {
  QImage Image(Width, Height, QImage::Format_Indexed8);
  if (Image.isNull()) return std::nullopt;
  const bool Done = DecodeRows([&](int32_t Y, const uint8_t* Packed) {
    uchar* Target = Image.scanLine(Y);
    const int32_t Pairs = Width / 2;
    for (int32_t J = 0; J < Pairs; ++J) {
      Target[2 * J] = Packed[J] >> 4;
      Target[2 * J + 1] = Packed[J] & 0x0F;
    }
    if (Width % 2 != 0) Target[Width - 1] = Packed[Pairs] >> 4;
  });
  if (!Done) return std::nullopt;
  return Image;
}

bool TDecoder::DecodeRow(int32_t N, uint8_t* Row) {
  const auto* Data = reinterpret_cast<const uint8_t*>(FSource.constData());
  const int64_t End = FSource.size();
  int64_t Pos = BufferPos;
  int32_t Produced = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (HasAvx512()) DecodeCodesAvx512(Data, End, Pos, Row, N, Produced);
  if (HasSsse3()) DecodeCodesSsse3(Data, End, Pos, Row, N, Produced);
#endif
  // Eight bytes at a time while they and a run's value byte are surely
  // there and the row has room for eight: the bytes before the first count
  // byte (both top bits set) are pixels as they are, stored at once; then
  // that run.  The row has room for 64 bytes beyond its end.
  static_assert(std::endian::native == std::endian::little, "the first byte read is the lowest");
  while (Produced + 8 <= N && Pos + 9 <= End) {
    uint64_t Word;
    std::memcpy(&Word, Data + Pos, 8);
    std::memcpy(Row + Produced, &Word, 8);
    const uint64_t Counts = Word & (Word << 1) & 0x8080808080808080ULL;
    if (Counts == 0) {
      Pos += 8;
      Produced += 8;
      continue;
    }
    const int32_t Literals = std::countr_zero(Counts) / 8;
    Pos += Literals;
    Produced += Literals;
    const int32_t Count = Data[Pos] - RunFlag;
    const uint8_t Value = Data[Pos + 1];
    Pos += 2;
    PutRun(Row + Produced, Value, Count);
    Produced += Count;
  }
  // The rest of the row one code at a time; while a run's value byte is
  // surely there, a literal is a run of one, chosen without a branch.
  while (Produced < N && Pos + 1 < End) {
    const uint8_t C = Data[Pos];
    const bool Run = C >= RunFlag;
    const uint8_t Value = Run ? Data[Pos + 1] : C;
    const int32_t Count = Run ? C - RunFlag : 1;
    Pos += Run ? 2 : 1;
    PutRun(Row + Produced, Value, Count);
    Produced += Count;
  }
  while (Produced < N) {
    if (Pos >= End) return false;
    const uint8_t C = Data[Pos++];
    if (C < RunFlag) {
      Row[Produced++] = C;
      continue;
    }
    if (Pos >= End) return false;
    const int32_t Count = C - RunFlag;
    std::memset(Row + Produced, Data[Pos++], static_cast<size_t>(Count));
    Produced += Count;
  }
  BufferPos = Pos;
  return true;
}

void TDecoder::FillFileHeader(uint8_t* FileHeader) const {
  FileHeader[0] = 'B';
  FileHeader[1] = 'M';
  PutU32(FileHeader + 2, static_cast<uint32_t>(RowStride) * static_cast<uint32_t>(Height) + InfoSize + FileHeaderSize);
  PutU32(FileHeader + 6, 0);
  PutU32(FileHeader + 10, static_cast<uint32_t>(PixelOffset));
}

void TDecoder::FillInfoHeader(uint8_t* InfoHeader) const {
  PutU32(InfoHeader, InfoHeaderSize);
  PutU32(InfoHeader + 4, static_cast<uint32_t>(Width));
  PutU32(InfoHeader + 8, static_cast<uint32_t>(Height));
  PutU16(InfoHeader + 12, 1);
  PutU16(InfoHeader + 14, static_cast<uint32_t>(BitCount()));
  PutU32(InfoHeader + 16, 0);
  PutU32(InfoHeader + 20, static_cast<uint32_t>(RowStride) * static_cast<uint32_t>(Height));
  PutU32(InfoHeader + 24, 0);
  PutU32(InfoHeader + 28, 0);
  PutU32(InfoHeader + 32, BitCount() == 8 ? 256 : 0);
  PutU32(InfoHeader + 36, 0);
}

void TDecoder256::ReadPalette(uint8_t* Palette) const {
  const qsizetype MarkerAt = FSource.size() - PaletteTrailer;
  if (MarkerAt >= PixelDataStart && static_cast<uint8_t>(FSource[MarkerAt]) == PaletteMarker) {
    FillPalette(Palette, reinterpret_cast<const uint8_t*>(FSource.constData()) + MarkerAt + 1, 256);
    return;
  }
  // The data defines no colours: a grey ramp.
  for (int32_t I = 0; I < 256; ++I) {
    Palette[4 * I] = Palette[4 * I + 1] = Palette[4 * I + 2] = static_cast<uint8_t>(I);
    Palette[4 * I + 3] = 0;
  }
}

const uint8_t* TDecoder256::PackRow(const uint8_t* Decoded) { return Decoded; }

void TDecoder16::ReadPalette(uint8_t* Palette) const { FillPalette(Palette, FHeader.ColorMap, 16); }

const uint8_t* TDecoder16::PackRow(const uint8_t* Decoded) {
  if (FPacked.isEmpty()) FPacked = QByteArray(DecodedRowSize(), '\0');
  auto* Packed = reinterpret_cast<uint8_t*>(FPacked.data());
  MergePlanes(Decoded, Packed);
  return Packed;
}

void TDecoder16::MergePlanes(const uint8_t* Planar, uint8_t* Packed) const {
  const int32_t Line = FHeader.BytesPerLine;
  for (int32_t J = 0; J < Line; ++J) {
    const uint32_t B0 = Planar[J], B1 = Planar[Line + J], B2 = Planar[2 * Line + J], B3 = Planar[3 * Line + J];
    const auto Pixel = [&](int32_t Bit) {
      return ((B0 >> Bit) & 1) | (((B1 >> Bit) & 1) << 1) | (((B2 >> Bit) & 1) << 2) | (((B3 >> Bit) & 1) << 3);
    };
    for (int32_t K = 0; K < 4; ++K)
      Packed[4 * J + K] = static_cast<uint8_t>((Pixel(7 - 2 * K) << 4) | Pixel(6 - 2 * K));
  }
}

std::optional<QByteArray> TPCXBitmap::ConvertToBmpStream(TStream& Stream) {
  return ConvertToBmpStream(ReadGraphicBytes(Stream));
}

namespace {

// The decoder of the picture's kind; null for bytes that are no PCX picture
// of the two kinds.
std::unique_ptr<TDecoder> MakeDecoder(const QByteArray& Bytes, const TPCXHeader& Header) {
  if (Header.Manufacturer != 10) return nullptr;
  if (Header.BitsPerPixel == 8 && Header.NPlanes == 1) return std::make_unique<TDecoder256>(Bytes, Header);
  if (Header.BitsPerPixel == 1 && Header.NPlanes == 4) return std::make_unique<TDecoder16>(Bytes, Header);
  return nullptr;
}

}  // namespace

std::optional<QByteArray> TPCXBitmap::ConvertToBmpStream(const QByteArray& Bytes) {
  const TPCXHeader Header = ReadHeader(Bytes);
  const std::unique_ptr<TDecoder> Decoder = MakeDecoder(Bytes, Header);
  if (!Decoder) return std::nullopt;
  return Decoder->Decode();
}

void TPCXBitmap::LoadFromStream(TStream& Stream) {
  const QByteArray Bytes = ReadGraphicBytes(Stream);
  const TPCXHeader Header = ReadHeader(Bytes);
  const std::unique_ptr<TDecoder> Decoder = MakeDecoder(Bytes, Header);
  std::optional<QImage> Image = Decoder ? Decoder->DecodeImage() : std::nullopt;
  // Bytes that are no PCX picture are read as a BMP file.
  if (Image)
    SetDecodedImage(std::move(*Image));
  else
    LoadFromBmpBytes(Bytes);
  KeepSourceBytes(Bytes);
}

std::unique_ptr<TGraphic> TPCXBitmap::Clone() const { return std::make_unique<TPCXBitmap>(*this); }
