/*
 * Checks that the packed item list gives back what was put into it, with doubles compared by their
 * bits. TItemMaker turns a seed into a stream of single items and frames. The random test feeds
 * every batch both to the list under test and to a plain vector, then compares the two by
 * iteration and at one index. The second test holds the packing to a size: a frame appended in one
 * go must take under half the bytes of its lines added singly.
 */
#include "platform/report/PreparedItems.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <vector>

namespace {

// With == a NaN would differ from itself and 0 would equal -0.0. Comparing the bits accepts the
// first and tells the second pair apart.
bool SameBits(double A, double B) { return std::bit_cast<uint64_t>(A) == std::bit_cast<uint64_t>(B); }

bool SameRect(const TRpRectF& A, const TRpRectF& B) {
  return SameBits(A.Left, B.Left) && SameBits(A.Top, B.Top) && SameBits(A.Right, B.Right) &&
         SameBits(A.Bottom, B.Bottom);
}

// Every field, numbers to the bit.
bool SameItem(const TRpPreparedItem& A, const TRpPreparedItem& B) {
  return A.Kind == B.Kind && SameRect(A.Rect, B.Rect) && SameRect(A.Clip, B.Clip) && A.Color == B.Color &&
         SameBits(A.PenWidth, B.PenWidth) && A.PenStyle == B.PenStyle && A.Font == B.Font &&
         SameBits(A.Baseline, B.Baseline) && A.Text == B.Text && A.Picture == B.Picture;
}

class TItemMaker {
public:
  explicit TItemMaker(uint32_t Seed) : FRandom(Seed) {}

  // One call in three repeats the last number, 0 at the start. Otherwise a quarter of the draws
  // come from the range -100 to 1200 and the rest from the table, so equal neighbours, fractions,
  // huge values, NaN and infinity all turn up.
  double Number() {
    static const double kNumbers[] = {0, -0.0, 1, 36, 720.5, 1003.0625, -12.25, 2047.9375, 2048, 40000, 1.0 / 3,
                                      0.1f, 1e300, -1e-300, std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity()};
    if (Pick(3) == 0) return FLast;  // values repeat, as on a page
    const size_t n = sizeof kNumbers / sizeof kNumbers[0];
    FLast = Pick(4) == 0 ? std::uniform_real_distribution<double>(-100, 1200)(FRandom) : kNumbers[Pick(n)];
    return FLast;
  }
  // Braced initializers are evaluated from left to right, so the four draws come in a fixed order.
  TRpRectF Rect() { return {Number(), Number(), Number(), Number()}; }

  TRpPreparedItem Item() {
    // The texts include the empty one, one whose highest character is U+00FF, and U+0100 just
    // above it.
    static const char16_t* const kTexts[] = {u"", u"Zeile 12", u"Stück äöü ÿ", u"Preis 10 €", u"\u0100",
                                             u"eine lange Zeile, die weit über jede Kleinigkeit hinausgeht"};
    // Static, so the same picture objects recur in many items, beside the null entry.
    static const auto kPictures = std::vector<std::shared_ptr<const TRpPicture>>{
        nullptr, std::make_shared<TRpPicture>(TRpPicture{"BM..", 1}), std::make_shared<TRpPicture>()};
    TRpPreparedItem item;
    item.Kind = static_cast<TRpItemKind>(Pick(4));
    item.Rect = Rect();
    if (Pick(3) == 0) item.Clip = Rect();
    if (Pick(2) == 0) item.Color = Pick(2) ? TColor(0x00FF8000) : TColor(0xFF00000F);
    if (Pick(3) == 0) item.PenWidth = Number();
    if (Pick(3) == 0) item.PenStyle = static_cast<uint8_t>(Pick(256));
    // Half the items keep the default font. The others take an index from 0 to 4 or, as often, one
    // of the outliers -7 and 100000.
    if (Pick(2) == 0) item.Font = Pick(2) ? int32_t(Pick(5)) : Pick(2) ? -7 : 100000;
    if (Pick(2) == 0) item.Baseline = Number();
    item.Text = kTexts[Pick(6)];
    item.Picture = kPictures[Pick(3)];
    return item;
  }

  // The four sides of a frame, as a framed view prepares them; now and
  // then one of them differs a little, and they are no frame.
  void Frame(std::vector<TRpPreparedItem>& Out) {
    const double l = Number(), t = Number(), r = Number(), b = Number();
    TRpPreparedItem side;
    side.Kind = TRpItemKind::ikLine;
    if (Pick(2) == 0) side.Color = TColor(0x000000FF);
    if (Pick(2) == 0) side.PenWidth = 2;
    if (Pick(3) == 0) side.PenStyle = 1;
    // Top, right, bottom, left; the horizontal sides run left to right and the vertical ones
    // downwards.
    const TRpRectF sides[4] = {{l, t, r, t}, {r, t, r, b}, {l, b, r, b}, {l, t, l, b}};
    // 4 matches no side, so two frames in three stay whole.
    const size_t odd = Pick(3) == 0 ? Pick(4) : 4;
    for (size_t i = 0; i < 4; ++i) {
      TRpPreparedItem& line = Out.emplace_back(side);
      line.Rect = sides[i];
      if (i != odd) continue;
      switch (Pick(4)) {
        // This can leave the side as it was: NaN and infinity do not change, and 1e300 + 1 rounds
        // back to 1e300.
        case 0: line.Rect.Bottom += 1; break;
        case 1: line.PenWidth = 3; break;
        // Minus zero equals zero under ==, so only a comparison of bits can notice this change.
        case 2: line.Clip.Top = -0.0; break;
        default: line.Text = u"x"; break;
      }
    }
  }

  // Both bounds are inclusive: Pick(4) gives 0 to 3. Count must be at least 1, as 0 - 1 wraps
  // around in size_t.
  size_t Pick(size_t Count) { return std::uniform_int_distribution<size_t>(0, Count - 1)(FRandom); }

private:
  std::mt19937 FRandom;
  double FLast = 0;
};

// Items added every way a page is filled, in runs, with the list copied
// and trimmed between runs, read back equal to the bit, in order.
TEST(PreparedItemsTest, ItemsReadBackExactlyAsTheyWereAdded) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TItemMaker maker(seed);
    std::vector<TRpPreparedItem> model;
    TRpPreparedItems items;
    for (int run = 0; run < 30; ++run) {
      std::vector<TRpPreparedItem> added;
      // Up to seven steps, each adding one item or the four lines of a frame; none at all is a
      // valid run too.
      for (size_t n = maker.Pick(8); n > 0; --n) {
        if (maker.Pick(2) == 0) {
          maker.Frame(added);
        } else {
          added.push_back(maker.Item());
        }
      }
      switch (maker.Pick(3)) {
        case 0: items.Append(added); break;
        case 1:
          for (const TRpPreparedItem& item : added) items.push_back(item);
          break;
        default:
          for (const TRpPreparedItem& item : added) items.emplace_back() = item;
          break;
      }
      model.insert(model.end(), added.begin(), added.end());
      // Done between runs, so that later additions also go onto a list that has been trimmed or
      // replaced by its copy.
      if (maker.Pick(4) == 0) items.ShrinkToFit();
      if (maker.Pick(4) == 0) items = TRpPreparedItems(items);
    }
    // Must stop the test on a mismatch, since the loop below indexes the model by the list's
    // iteration.
    ASSERT_EQ(items.size(), model.size());
    size_t i = 0;
    for (const TRpPreparedItem& item : items) {
      ASSERT_TRUE(SameItem(item, model[i])) << "item " << i;
      ++i;
    }
    EXPECT_EQ(i, model.size());
    // Reads from the middle by index, without walking there; an empty list has no element to read.
    if (!model.empty()) {
      EXPECT_TRUE(SameItem(items[model.size() / 2], model[model.size() / 2]));
    }
  }
}

TEST(PreparedItemsTest, AFrameAddedAsFourLinesIsPackedAsOne) {
  std::vector<TRpPreparedItem> frame;
  for (const TRpRectF& r : {TRpRectF{36, 93, 172, 93}, {172, 93, 172, 111}, {36, 111, 172, 111}, {36, 93, 36, 111}}) {
    TRpPreparedItem& line = frame.emplace_back();
    line.Kind = TRpItemKind::ikLine;
    line.Rect = r;
  }
  TRpPreparedItems packed, separate;
  // Append sees the four lines together, while push_back gets them one at a time.
  packed.Append(frame);
  for (const TRpPreparedItem& line : frame) separate.push_back(line);
  EXPECT_EQ(packed.size(), 4u);
  EXPECT_LT(packed.PackedBytes() * 2, separate.PackedBytes());
  size_t i = 0;
  for (const TRpPreparedItem& line : packed) {
    EXPECT_TRUE(SameItem(line, frame[i++]));
  }
}

}  // namespace
