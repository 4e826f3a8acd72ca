// The drawing items of a prepared page and the packed list that holds them.
// A page of a long report holds hundreds of items; they are kept as bytes
// (values that repeat cost nothing, small whole numbers two bytes, texts of
// Latin-1 characters one byte a character, a whole frame one record) and
// read back item by item, each exactly as it was added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/classlib/Graphics.h"

// A rectangle in report pixels, right and bottom exclusive.
struct TRpRectF {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
  bool operator==(const TRpRectF&) const = default;
};

// The bytes of a picture and its view's picture kind (kept); drawing reads
// the bytes through the report's picture reader (ReportPictures.h), and
// bytes it cannot read draw nothing.
struct TRpPicture {
  std::string Bytes;
  int32_t Kind = 0;
};

enum class TRpItemKind : uint8_t {
  ikFill,     // Rect filled with Color
  ikText,     // one laid-out line of Text in Rect, its baseline Baseline below Rect.Top
  ikLine,     // from (Rect.Left, Rect.Top) to (Rect.Right, Rect.Bottom)
  ikPicture,  // Picture stretched into Rect, drawn inside Clip only
};

// Pen styles of lines: solid, dash, dot, dash-dot, dash-dot-dot.  A double
// frame is prepared as two solid lines.
constexpr uint8_t rpLineSolid = 0;

struct TRpPreparedItem {
  TRpItemKind Kind = TRpItemKind::ikFill;
  TRpRectF Rect;
  TRpRectF Clip;            // pictures only
  TColor Color = clBlack;   // fill, line; texts take their font's colour
  double PenWidth = 1;      // lines
  uint8_t PenStyle = rpLineSolid;
  int32_t Font = -1;        // texts: index into the report's fonts
  double Baseline = 0;      // texts
  std::u16string Text;
  std::shared_ptr<const TRpPicture> Picture;
};

// The values the next record is told apart from: the last rectangle of each
// record kind and the last clip, pen width and baseline.
struct TRpPackedState {
  double Rects[5][4] = {};
  double Clip[4] = {};
  double PenWidth = 0;
  double Baseline = 0;
};

// A page's items in paint order, packed.  Reading yields the items one by
// one; a frame's four sides, added as four lines, read back as four lines.
class TRpPreparedItems {
public:
  class const_iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TRpPreparedItem;
    using difference_type = std::ptrdiff_t;
    using pointer = const TRpPreparedItem*;
    using reference = const TRpPreparedItem&;

    const_iterator() = default;
    // The item stays valid until the iterator moves on.
    const TRpPreparedItem& operator*() const { return FItem; }
    const TRpPreparedItem* operator->() const { return &FItem; }
    const_iterator& operator++() {
      ++FIndex;
      Load();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& Other) const { return FIndex == Other.FIndex; }

  private:
    friend class TRpPreparedItems;
    const_iterator(const TRpPreparedItems& Owner, size_t Index);
    void Load();
    void LoadFrameSide();

    const TRpPreparedItems* FOwner = nullptr;
    size_t FIndex = 0;
    size_t FAt = 0;     // the next record's byte
    int32_t FSide = 4;  // the frame side to read next; 4 when not in a frame
    TRpRectF FFrame;
    TRpPackedState FState;
    TRpPreparedItem FItem;
  };

  TRpPreparedItems() = default;
  TRpPreparedItems(const TRpPreparedItems& Other);
  TRpPreparedItems& operator=(const TRpPreparedItems& Other);
  TRpPreparedItems(TRpPreparedItems&&) noexcept = default;
  TRpPreparedItems& operator=(TRpPreparedItems&&) noexcept = default;
  ~TRpPreparedItems();

  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  const_iterator begin() const { return const_iterator(*this, 0); }
  const_iterator end() const { return const_iterator(*this, FCount); }
  // The item at Index, read from the start: for tests and single looks.
  TRpPreparedItem operator[](size_t Index) const;

  // A new item to fill in; it is packed when the next one is added.
  TRpPreparedItem& emplace_back();
  void push_back(const TRpPreparedItem& Item);
  // Adds Items in order; four lines that make a frame's top, right, bottom
  // and left side are packed as one frame.
  void Append(std::span<const TRpPreparedItem> Items);
  void clear();

  void ReserveBytes(size_t Bytes) { FBytes.reserve(Bytes); }
  size_t PackedBytes() const { return FBytes.size(); }
  // Gives back spare room once the page is complete.
  void ShrinkToFit();
  // The bytes this list holds beyond its own size.
  size_t HeapBytes() const;

private:
  void PackPending();
  void Pack(const TRpPreparedItem& Item);
  void PackFrame(const TRpPreparedItem& Top, const TRpRectF& Frame);
  TRpPackedState& WriteState();
  uint32_t PictureIndex(const std::shared_ptr<const TRpPicture>& Picture);

  std::vector<uint8_t> FBytes;
  std::vector<std::shared_ptr<const TRpPicture>> FPictures;
  size_t FCount = 0;
  std::unique_ptr<TRpPreparedItem> FPending;
  // The writer's state after the last record; made again from the bytes
  // when dropped.
  std::unique_ptr<TRpPackedState> FWriteState;
};
