/*
 * Packs drawing items into one run of bytes and unpacks them through an iterator. Numbers are
 * stored relative to the last ones of their sort, held in a TRpPackedState; Pack and PackFrame on
 * one side and Load on the other must treat the groups in the same order and update that state
 * alike, or later records are misread. A record thus makes sense only after those before it, and
 * reading starts at the front. An item from emplace_back stays outside the bytes until the next
 * one is added.
 */
#include "platform/report/PreparedItems.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// A record starts with one byte: the kind in the low three bits (the item
// kinds, or a frame), then which of the groups that differ from an item's
// defaults follow the rectangle.
constexpr uint8_t kFrameRecord = 4;
// Values 0 to 3 are the item kinds and 4 is a frame; they also pick the row in
// TRpPackedState::Rects. A text with a font and no other group set starts with 1 + 64 + 128 = 193.
constexpr uint8_t kKindMask = 7;
constexpr uint8_t kHasClip = 1 << 3;  // clip and picture
constexpr uint8_t kHasColor = 1 << 4;
constexpr uint8_t kHasPen = 1 << 5;
constexpr uint8_t kHasFont = 1 << 6;  // font and baseline
constexpr uint8_t kHasText = 1 << 7;

// How a number is held, two bits of a tag byte each: as the one before,
// as a whole number of sixteenths in two bytes, as a float, as a double.
enum : uint8_t { kSame, kSixteenths, kFloat, kDouble };

// Compares bits, not values: 0.0 and -0.0 differ and a NaN equals itself, so numbers come back
// exactly as they went in.
bool SameBits(double A, double B) { return std::bit_cast<uint64_t>(A) == std::bit_cast<uint64_t>(B); }

bool IsDefault(const TRpRectF& R) { return SameBits(R.Left, 0) && SameBits(R.Top, 0) && SameBits(R.Right, 0) && SameBits(R.Bottom, 0); }

bool SameRect(const TRpRectF& A, const TRpRectF& B) {
  return SameBits(A.Left, B.Left) && SameBits(A.Top, B.Top) && SameBits(A.Right, B.Right) &&
         SameBits(A.Bottom, B.Bottom);
}

// Appends the value in the machine's own byte order, at whatever offset comes next. Reading
// therefore has to copy too, since the place may not be aligned for T.
template <class T>
void PutRaw(std::vector<uint8_t>& Out, T Value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &Value, sizeof(T));
  Out.insert(Out.end(), bytes, bytes + sizeof(T));
}

template <class T>
T GetRaw(const uint8_t* Bytes, size_t& At) {
  T value;
  std::memcpy(&value, Bytes + At, sizeof(T));
  At += sizeof(T);
  return value;
}

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC 0x02.
void PutCount(std::vector<uint8_t>& Out, uint64_t Value) {
  while (Value >= 0x80) {
    Out.push_back(static_cast<uint8_t>(Value | 0x80));
    Value >>= 7;
  }
  Out.push_back(static_cast<uint8_t>(Value));
}

uint64_t GetCount(const uint8_t* Bytes, size_t& At) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = Bytes[At++];
    value |= uint64_t(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

// Picks the shortest form that gives the same bits back and returns its code for the tag. 12.5 is
// stored as 200 sixteenths, 3000.5 as a float since 48008 is too large for two bytes, and 0.1 as a
// double.
uint8_t PutNumber(std::vector<uint8_t>& Out, double Value, double Before) {
  if (SameBits(Value, Before)) return kSame;
  const double sixteenths = Value * 16;
  // The range is checked before the conversion, which is undefined for values that do not fit. A
  // NaN fails both comparisons and moves on.
  if (sixteenths >= -32768 && sixteenths <= 32767) {
    const auto whole = static_cast<int16_t>(sixteenths);
    // Also turns away -0.0, which would come back as 0.0; it is kept as a float.
    if (SameBits(whole / 16.0, Value)) {
      PutRaw(Out, whole);
      return kSixteenths;
    }
  }
  // Infinities, NaN and values beyond a float's range skip the conversion and are kept as doubles.
  if (std::isfinite(Value) && std::fabs(Value) <= FLT_MAX) {
    const auto single = static_cast<float>(Value);
    if (SameBits(single, Value)) {
      PutRaw(Out, single);
      return kFloat;
    }
  }
  PutRaw(Out, Value);
  return kDouble;
}

double GetNumber(const uint8_t* Bytes, size_t& At, uint8_t How, double Before) {
  switch (How) {
    case kSame: return Before;
    case kSixteenths: return GetRaw<int16_t>(Bytes, At) / 16.0;
    case kFloat: return GetRaw<float>(Bytes, At);
    default: return GetRaw<double>(Bytes, At);
  }
}

// Up to four numbers behind one tag byte, each told apart from the one
// before in Before, which then holds the new values.
void PutNumbers(std::vector<uint8_t>& Out, const double* Values, double* Before, int Count) {
  // The tag's place is taken first and filled in last, as the codes are known only after the
  // numbers are written. With {10, 20, 110, 20} before, {10, 40, 110, 40} gives codes 0, 1, 0, 1:
  // tag 0x44 and two numbers, five bytes in all.
  const size_t tagAt = Out.size();
  Out.push_back(0);
  uint8_t tag = 0;
  for (int i = 0; i < Count; ++i) {
    tag |= static_cast<uint8_t>(PutNumber(Out, Values[i], Before[i]) << (2 * i));
    Before[i] = Values[i];
  }
  Out[tagAt] = tag;
}

void GetNumbers(const uint8_t* Bytes, size_t& At, double* Values, double* Before, int Count) {
  const uint8_t tag = Bytes[At++];
  for (int i = 0; i < Count; ++i) Values[i] = Before[i] = GetNumber(Bytes, At, (tag >> (2 * i)) & 3, Before[i]);
}

void PutRect(std::vector<uint8_t>& Out, const TRpRectF& Rect, double* Before) {
  const double values[4] = {Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
  PutNumbers(Out, values, Before, 4);
}

TRpRectF GetRect(const uint8_t* Bytes, size_t& At, double* Before) {
  double values[4];
  GetNumbers(Bytes, At, values, Before, 4);
  return {values[0], values[1], values[2], values[3]};
}

// A line with nothing but its pen set, as frames prepare them.
bool IsPlainLine(const TRpPreparedItem& Item, const TRpPreparedItem& Pen) {
  // A frame record holds only the rectangle, colour and pen, so a line with anything else set must
  // not join a frame; that value would be lost.
  return Item.Kind == TRpItemKind::ikLine && IsDefault(Item.Clip) && Item.Color == Pen.Color &&
         SameBits(Item.PenWidth, Pen.PenWidth) && Item.PenStyle == Pen.PenStyle && Item.Font == -1 &&
         SameBits(Item.Baseline, 0) && Item.Text.empty() && !Item.Picture;
}

// The four sides of Frame as lines: top, right, bottom, left.
TRpRectF FrameSide(const TRpRectF& Frame, int32_t Side) {
  // Direction counts: horizontal sides run left to right and vertical ones top to bottom. A line
  // drawn the other way does not match and is packed singly.
  switch (Side) {
    case 0: return {Frame.Left, Frame.Top, Frame.Right, Frame.Top};
    case 1: return {Frame.Right, Frame.Top, Frame.Right, Frame.Bottom};
    case 2: return {Frame.Left, Frame.Bottom, Frame.Right, Frame.Bottom};
    default: return {Frame.Left, Frame.Top, Frame.Left, Frame.Bottom};
  }
}

// True when Items from At on start with the four sides of one frame.
bool FrameAt(std::span<const TRpPreparedItem> Items, size_t At, TRpRectF& Frame) {
  if (At + 4 > Items.size()) return false;
  const TRpPreparedItem& top = Items[At];
  // Guesses the frame from the first line and the second one's bottom, then checks the four lines
  // against it. From {10, 20, 110, 20} and {110, 20, 110, 70} comes {10, 20, 110, 70}. The first
  // line is checked as well, since it may be neither plain nor horizontal.
  Frame = {top.Rect.Left, top.Rect.Top, top.Rect.Right, Items[At + 1].Rect.Bottom};
  for (int32_t side = 0; side < 4; ++side) {
    const TRpPreparedItem& line = Items[At + size_t(side)];
    if (!IsPlainLine(line, top) || !SameRect(line.Rect, FrameSide(Frame, side))) return false;
  }
  return true;
}

// Tells which groups must be written. The defaults tested here have to match those Load puts in
// for a missing group.
uint8_t Groups(const TRpPreparedItem& Item) {
  uint8_t groups = 0;
  if (!IsDefault(Item.Clip) || Item.Picture) groups |= kHasClip;
  if (Item.Color != clBlack) groups |= kHasColor;
  if (!SameBits(Item.PenWidth, 1) || Item.PenStyle != rpLineSolid) groups |= kHasPen;
  if (Item.Font != -1 || !SameBits(Item.Baseline, 0)) groups |= kHasFont;
  if (!Item.Text.empty()) groups |= kHasText;
  return groups;
}

void PutPen(std::vector<uint8_t>& Out, const TRpPreparedItem& Item, TRpPackedState& State) {
  Out.push_back(Item.PenStyle);
  PutNumbers(Out, &Item.PenWidth, &State.PenWidth, 1);
}

bool IsLatin1(const std::u16string& Text) {
  for (char16_t ch : Text) {
    if (ch > 0xFF) return false;
  }
  return true;
}

}  // namespace

// The writer's state is not copied; WriteState makes it again when the copy is added to. The
// pictures are shared, not duplicated.
TRpPreparedItems::TRpPreparedItems(const TRpPreparedItems& Other)
    : FBytes(Other.FBytes),
      FPictures(Other.FPictures),
      FCount(Other.FCount),
      FPending(Other.FPending ? std::make_unique<TRpPreparedItem>(*Other.FPending) : nullptr) {}

TRpPreparedItems& TRpPreparedItems::operator=(const TRpPreparedItems& Other) {
  // The copy is made in full before it is moved in, so a failed allocation leaves this list
  // unchanged.
  if (this != &Other) *this = TRpPreparedItems(Other);
  return *this;
}

TRpPreparedItems::~TRpPreparedItems() = default;

TRpPreparedItem TRpPreparedItems::operator[](size_t Index) const {
  // Records differ in length, so there is no jump to Index; the cost grows with it. An index past
  // the end gives a default item.
  const_iterator it = begin();
  for (size_t i = 0; i < Index && it != end(); ++i) ++it;
  return Index < FCount ? *it : TRpPreparedItem();
}

TRpPreparedItem& TRpPreparedItems::emplace_back() {
  PackPending();
  FPending = std::make_unique<TRpPreparedItem>();
  // The item counts at once though it is not packed yet. The reference returned is good only until
  // the next item is added or the list is cleared.
  ++FCount;
  return *FPending;
}

void TRpPreparedItems::push_back(const TRpPreparedItem& Item) {
  // The pending item goes first to keep the paint order. Item must not be that pending one,
  // because packing frees it.
  PackPending();
  Pack(Item);
}

void TRpPreparedItems::Append(std::span<const TRpPreparedItem> Items) {
  PackPending();
  TRpRectF frame;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (FrameAt(Items, i, frame)) {
      PackFrame(Items[i], frame);
      // With the loop's own step this passes the four lines of the frame.
      i += 3;
    } else {
      Pack(Items[i]);
    }
  }
}

void TRpPreparedItems::clear() {
  FBytes.clear();
  FPictures.clear();
  FCount = 0;
  FPending.reset();
  // Must go together with the bytes: new records would otherwise refer to values a reader no
  // longer meets.
  FWriteState.reset();
}

void TRpPreparedItems::ShrinkToFit() {
  FBytes.shrink_to_fit();
  FPictures.shrink_to_fit();
  // Can be dropped because WriteState works it out again, at the price of reading the whole list
  // on the next addition.
  FWriteState.reset();
}

size_t TRpPreparedItems::HeapBytes() const {
  // Counts the pointers to the pictures but not the pictures, which other lists may share.
  size_t bytes = FBytes.capacity() + FPictures.capacity() * sizeof(FPictures[0]);
  if (FPending) bytes += sizeof(TRpPreparedItem) + FPending->Text.capacity() * sizeof(char16_t);
  if (FWriteState) bytes += sizeof(TRpPackedState);
  return bytes;
}

void TRpPreparedItems::PackPending() {
  if (!FPending) return;
  // The item is taken out and uncounted before Pack runs. WriteState may read the list up to
  // FCount, and a count that still included it would send Load to an empty FPending. Pack then
  // counts it again.
  const std::unique_ptr<TRpPreparedItem> item = std::move(FPending);
  --FCount;
  Pack(*item);
}

TRpPackedState& TRpPreparedItems::WriteState() {
  if (!FWriteState) {
    // Reading every record leaves the reader where the writer stopped.
    const_iterator it = begin();
    while (it != end()) ++it;
    FWriteState = std::make_unique<TRpPackedState>(it.FState);
  }
  return *FWriteState;
}

// Gives a position from 1, leaving 0 for no picture. Pictures are matched by object, not content,
// so equal bytes in two objects take two places.
uint32_t TRpPreparedItems::PictureIndex(const std::shared_ptr<const TRpPicture>& Picture) {
  if (!Picture) return 0;
  for (size_t i = FPictures.size(); i > 0; --i) {
    if (FPictures[i - 1] == Picture) return static_cast<uint32_t>(i);
  }
  FPictures.push_back(Picture);
  return static_cast<uint32_t>(FPictures.size());
}

void TRpPreparedItems::Pack(const TRpPreparedItem& Item) {
  TRpPackedState& state = WriteState();
  const uint8_t kind = static_cast<uint8_t>(Item.Kind) & kKindMask;
  const uint8_t groups = Groups(Item);
  FBytes.push_back(kind | groups);
  // Compared with the last rectangle of the same kind, so texts and fills in turn do not spoil
  // each other's repeated edges.
  PutRect(FBytes, Item.Rect, state.Rects[kind]);
  if (groups & kHasClip) {
    PutRect(FBytes, Item.Clip, state.Clip);
    PutCount(FBytes, PictureIndex(Item.Picture));
  }
  if (groups & kHasColor) PutRaw(FBytes, Item.Color);
  if (groups & kHasPen) PutPen(FBytes, Item, state);
  if (groups & kHasFont) {
    // Through uint32_t, a font of -1 takes five bytes instead of the ten a widened negative would
    // need; Load casts back the same way.
    PutCount(FBytes, static_cast<uint32_t>(Item.Font));
    PutNumbers(FBytes, &Item.Baseline, &state.Baseline, 1);
  }
  if (groups & kHasText) {
    const bool latin1 = IsLatin1(Item.Text);
    // The lowest bit marks two-byte characters: "Beta" is written as 8 and four bytes, four
    // characters with one above 0xFF as 9 and eight bytes.
    PutCount(FBytes, (uint64_t(Item.Text.size()) << 1) | (latin1 ? 0 : 1));
    for (char16_t ch : Item.Text) {
      if (latin1) {
        FBytes.push_back(static_cast<uint8_t>(ch));
      } else {
        PutRaw(FBytes, ch);
      }
    }
  }
  ++FCount;
}

void TRpPreparedItems::PackFrame(const TRpPreparedItem& Top, const TRpRectF& Frame) {
  TRpPackedState& state = WriteState();
  const uint8_t groups = Groups(Top) & (kHasColor | kHasPen);
  FBytes.push_back(kFrameRecord | groups);
  PutRect(FBytes, Frame, state.Rects[kFrameRecord]);
  if (groups & kHasColor) PutRaw(FBytes, Top.Color);
  if (groups & kHasPen) PutPen(FBytes, Top, state);
  // One record stands for four items, so the count is of items, not records.
  FCount += 4;
}

TRpPreparedItems::const_iterator::const_iterator(const TRpPreparedItems& Owner, size_t Index)
    : FOwner(&Owner), FIndex(Index) {
  // Only a beginning reads an item; the end iterator just carries the count. In an empty list both
  // have index 0, and Load returns at once.
  if (Index == 0) Load();
}

void TRpPreparedItems::const_iterator::LoadFrameSide() {
  FItem.Rect = FrameSide(FFrame, FSide);
  ++FSide;
}

void TRpPreparedItems::const_iterator::Load() {
  if (FOwner == nullptr || FIndex >= FOwner->FCount) return;
  // Further sides of a frame take no bytes; they change only the rectangle and keep the colour and
  // pen read with the first side.
  if (FSide < 4) {
    LoadFrameSide();
    return;
  }
  const std::vector<uint8_t>& bytes = FOwner->FBytes;
  // Bytes used up while the index is still below the count mean that only the pending item is
  // left.
  if (FAt >= bytes.size()) {
    // The item still being filled in.
    FItem = *FOwner->FPending;
    return;
  }
  const uint8_t* data = bytes.data();
  const uint8_t head = data[FAt++];
  const uint8_t kind = head & kKindMask;
  FItem.Kind = kind == kFrameRecord ? TRpItemKind::ikLine : static_cast<TRpItemKind>(kind);
  FItem.Rect = GetRect(data, FAt, FState.Rects[kind]);
  // FItem still holds the item before, so each field whose group may be missing is set back to its
  // default first.
  FItem.Clip = {};
  FItem.Picture.reset();
  if (head & kHasClip) {
    FItem.Clip = GetRect(data, FAt, FState.Clip);
    const uint64_t picture = GetCount(data, FAt);
    if (picture > 0) FItem.Picture = FOwner->FPictures[size_t(picture - 1)];
  }
  FItem.Color = (head & kHasColor) ? GetRaw<TColor>(data, FAt) : clBlack;
  FItem.PenWidth = 1;
  FItem.PenStyle = rpLineSolid;
  if (head & kHasPen) {
    FItem.PenStyle = data[FAt++];
    GetNumbers(data, FAt, &FItem.PenWidth, &FState.PenWidth, 1);
  }
  FItem.Font = -1;
  FItem.Baseline = 0;
  if (head & kHasFont) {
    FItem.Font = static_cast<int32_t>(static_cast<uint32_t>(GetCount(data, FAt)));
    GetNumbers(data, FAt, &FItem.Baseline, &FState.Baseline, 1);
  }
  FItem.Text.clear();
  if (head & kHasText) {
    const uint64_t head2 = GetCount(data, FAt);
    const size_t length = size_t(head2 >> 1);
    FItem.Text.resize(length);
    if (head2 & 1) {
      // Copied as bytes because the characters may start at an odd offset.
      std::memcpy(FItem.Text.data(), data + FAt, length * sizeof(char16_t));
      FAt += length * sizeof(char16_t);
    } else {
      for (size_t i = 0; i < length; ++i) FItem.Text[i] = data[FAt + i];
      FAt += length;
    }
  }
  if (kind == kFrameRecord) {
    // The rectangle just read is the whole frame. It is put aside, and the item becomes the top
    // side, with three more to come.
    FFrame = FItem.Rect;
    FSide = 0;
    LoadFrameSide();
  }
}
