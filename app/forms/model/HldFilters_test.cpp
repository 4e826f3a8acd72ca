/*
 * Feeds hand-written hex records to the filters and compares what they write back, so the tests
 * fix the format byte by byte and not just the round trip. Records that come back unchanged are
 * compared with their own input, normalised ones with a second record. The last tests feed cut,
 * damaged and deeply nested records and expect an exception.
 */
#include "app/forms/model/HldFilters.h"

#include <gtest/gtest.h>

#include "app/forms/model/HldMaskElement.h"
#include "app/forms/model/HldRecordStrings.h"
#include "app/forms/model/tests/support/FormStreams.h"

namespace {

// A bitmap file image of 58 bytes: file header with size 3A, the rest zero.
TBytes SmallBitmap() {
  TBytes Bmp(58, 0);
  Bmp[0] = 'B';
  Bmp[1] = 'M';
  // Low byte of the little-endian size field at offset 2; the three bytes above it stay 0.
  Bmp[2] = 58;
  return Bmp;
}

TBytes Join(std::initializer_list<TBytes> Parts) {
  TBytes All;
  for (const TBytes& Part : Parts) All.insert(All.end(), Part.begin(), Part.end());
  return All;
}

template <typename TFilter>
TBytes Written(const TFilter& Filter) {
  TcvMemoryStream Out;
  Filter.SaveToStream(Out);
  return BytesOf(Out);
}

// Separator, command 5 "Neu", user command "X" -> "Proc", submenu "Sub"
// holding an own, empty filter.
const char* const MenuFixture =
    "04 00  05 00 03 00 4E 65 75  00 00 00 00  FE FF 01 00 58 04 00 50 72 6F 63  FF FF 03 00 53 75 62 00 00";

TEST(Filters, StandardAndEmptyFiltersAreDistinct) {
  TMenuFilter Menu;
  Menu.LoadFromStream(*StreamOf(Hex("FF FF")), HldFormVersion);
  EXPECT_TRUE(Menu.UseStandard);
  EXPECT_EQ(ToHex(Written(Menu).data(), 2), "FF FF");

  Menu.LoadFromStream(*StreamOf(Hex("00 00")), HldFormVersion);
  EXPECT_FALSE(Menu.UseStandard);
  EXPECT_TRUE(Menu.Items.empty());
  EXPECT_EQ(Written(Menu), Hex("00 00"));

  // Another negative count is an own, empty filter too.
  TAccelFilter Accel;
  Accel.LoadFromStream(*StreamOf(Hex("FE FF")), HldFormVersion);
  EXPECT_FALSE(Accel.UseStandard);
  // Reading turned -2 into no entries, so the count is written as 0 and the value read is not
  // kept.
  EXPECT_EQ(Written(Accel), Hex("00 00"));
  Accel.Clear();
  EXPECT_TRUE(Accel.UseStandard);
}

TEST(Filters, MenuItemsBySubmenuAndUserCommand) {
  TMenuFilter Menu;
  Menu.LoadFromStream(*StreamOf(Hex(MenuFixture)), HldFormVersion);
  ASSERT_EQ(Menu.Items.size(), 4u);
  EXPECT_EQ(Menu.Items[0]->Code, 5);
  EXPECT_EQ(Menu.Items[0]->Caption, "Neu");
  EXPECT_EQ(Menu.Items[1]->Code, 0);
  // The code -2 must have picked this class; a plain entry would leave "Proc" unread and shift the
  // entries after it.
  auto* User = dynamic_cast<TAdditionalFilterItem*>(Menu.Items[2].get());
  ASSERT_NE(User, nullptr);
  EXPECT_EQ(User->Caption, "X");
  EXPECT_EQ(User->Command, "Proc");
  auto* Sub = dynamic_cast<TSubFilterItem*>(Menu.Items[3].get());
  ASSERT_NE(Sub, nullptr);
  EXPECT_EQ(Sub->Code, -1);
  EXPECT_FALSE(Sub->SubFilter->UseStandard);
  EXPECT_TRUE(Sub->SubFilter->Items.empty());
  EXPECT_EQ(Written(Menu), Hex(MenuFixture));
}

TEST(Filters, ToolBitmapsAreKeptByteForByte) {
  // Three tools: code 10 without a bitmap, code -2 with the marker 63 hex (99) and 58 bytes of
  // bitmap, then code 0 with the marker 7.
  const TBytes Fixture =
      Join({Hex("03 00  0A 00 00 00 00 00  FE FF 63 00"), SmallBitmap(), Hex("01 00 50  00 00 07 00 00 00")});
  TToolbarFilter Tools;
  Tools.LoadFromStream(*StreamOf(Fixture), HldFormVersion);
  ASSERT_EQ(Tools.Items.size(), 3u);
  EXPECT_EQ(Tools.Items[0]->Code, 10);
  EXPECT_TRUE(Tools.Items[0]->Bitmap.Empty());
  EXPECT_EQ(Tools.Items[1]->Code, -2);
  EXPECT_EQ(Tools.Items[1]->Bitmap.Data, SmallBitmap());
  EXPECT_EQ(Tools.Items[1]->Command, "P");
  EXPECT_TRUE(Tools.Items[2]->Bitmap.Empty());  // marker 7: no bitmap
  // The marker 7 is written back as 0.
  EXPECT_EQ(Written(Tools),
            Join({Hex("03 00  0A 00 00 00 00 00  FE FF 63 00"), SmallBitmap(), Hex("01 00 50  00 00 00 00 00 00")}));
}

TEST(Filters, ShortcutRecord) {
  TAccelFilter Accel;
  Accel.UseStandard = false;
  auto Def = std::make_unique<TAccelDef>();
  Def->Code = 10510;
  Def->Key = 'N';
  Def->ShiftFlags = ShiftStateToAccelFlags({TShiftStateItem::ssCtrl});
  Accel.Items.push_back(std::move(Def));
  // 10510 is 290E hex, stored low byte first. After the count the record has exactly 7 bytes, the
  // least a shortcut can take, so reading it back also tests that limit.
  EXPECT_EQ(Written(Accel), Hex("01 00  0E 29 4E 00 08 00 00"));

  TAccelFilter Back;
  Back.LoadFromStream(*StreamOf(Written(Accel)), HldFormVersion);
  ASSERT_EQ(Back.Items.size(), 1u);
  EXPECT_EQ(Back.Items[0]->Code, 10510);
  EXPECT_EQ(Back.Items[0]->Key, 'N');
  EXPECT_EQ(Back.Items[0]->ShiftFlags, 8);
}

TEST(Filters, ShiftStateConversions) {
  EXPECT_EQ(AccelFlagsToShiftState(28),
            (TShiftState{TShiftStateItem::ssShift, TShiftStateItem::ssCtrl, TShiftStateItem::ssAlt}));
  // None of these bits is 4, 8 or 16.
  EXPECT_EQ(AccelFlagsToShiftState(1 | 2 | 32 | 128), TShiftState());
  EXPECT_EQ(ShiftStateToAccelFlags({TShiftStateItem::ssCtrl, TShiftStateItem::ssAlt}), 24);
  EXPECT_EQ(ShiftStateToAccelFlags({TShiftStateItem::ssShift}), 4);
}

TEST(Filters, DamagedRecordsAreRefused) {
  const TBytes Menu = Hex(MenuFixture);
  for (size_t Cut = 0; Cut < Menu.size(); ++Cut) {
    TMenuFilter Filter;
    // The cut after two bytes leaves a count of 4 with nothing behind it, refused as
    // EHldFormDamaged like the counts below; EXPECT_THROW also accepts types derived from
    // EReadError.
    EXPECT_THROW(Filter.LoadFromStream(*StreamOf(TBytes(Menu.begin(), Menu.begin() + Cut)), HldFormVersion),
                 EReadError)
        << Cut;
  }
  // Counts with nothing behind them.
  for (const char* Count : {"FF 7F", "01 00"}) {
    TToolbarFilter Tools;
    EXPECT_THROW(Tools.LoadFromStream(*StreamOf(Hex(Count)), HldFormVersion), EHldFormDamaged) << Count;
  }
  // Bitmaps of size 0, 53 and beyond the end.
  for (uint8_t Size : {0, 53, 59}) {
    TBytes Bmp = SmallBitmap();
    Bmp[2] = Size;
    TToolbarFilter Tools;
    EXPECT_THROW(Tools.LoadFromStream(*StreamOf(Join({Hex("01 00 01 00 63 00"), Bmp, Hex("00 00")})), HldFormVersion),
                 EHldFormDamaged)
        << int(Size);
  }
}

TEST(Filters, SubmenusNestedTooDeepAreRefused) {
  auto Nested = [](int Depth) {
    TBytes Bytes;
    // One level is 6 bytes: a count of 1, the code -1 and an empty caption. The next level stands
    // where the submenu's filter is read, and the 00 00 at the end is the innermost, empty filter.
    for (int i = 0; i < Depth; ++i) Put(Bytes, Bytes.size(), Hex("01 00 FF FF 00 00"));
    Put(Bytes, Bytes.size(), Hex("00 00"));
    return Bytes;
  };
  TMenuFilter Menu;
  EXPECT_NO_THROW(Menu.LoadFromStream(*StreamOf(Nested(MaxFormNesting)), HldFormVersion));
  EXPECT_EQ(Written(Menu), Nested(MaxFormNesting));
  // 40 has to stay above MaxFormNesting; raising the limit that far calls for a deeper record
  // here.
  EXPECT_THROW(Menu.LoadFromStream(*StreamOf(Nested(40)), HldFormVersion), EHldFormDamaged);
}

}  // namespace
