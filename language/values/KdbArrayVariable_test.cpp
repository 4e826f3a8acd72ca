/*
 * Checks arrays at two levels: directly through TKdbArrayVariable, and by variable number through
 * the TKdbVariables table. Small helpers turn literal lists into bounds, indexes and variants, and
 * MakeArray passes them through MakeArrayDescriptor before it constructs an array. Most
 * expectations are worked out from the storage layout, so they fix element order, byte positions
 * and result codes together. Results of TKdbArrayVariable calls on elements are negative on
 * failure, while descriptor, resize and many table calls give the same codes as positive numbers.
 */
#include "language/values/KdbArrayVariable.h"

#include <gtest/gtest.h>

#include "foundation/KdbStack.h"
#include "foundation/Precondition.h"
#include "language/values/KdbVars.h"

namespace {

// Entries beyond the given values stay 0, which CheckArrayDescriptor requires of unused
// dimensions. Values may hold at most ten entries, because the copy runs to the end of the list
// whatever its length.
TKdbArrayBounds Bounds(std::initializer_list<int32_t> Values) {
  TKdbArrayBounds bounds{};
  std::copy(Values.begin(), Values.end(), bounds.begin());
  return bounds;
}

// Indexes and bounds are the same array type, so one helper fills both; the second name only tells
// the reader which is meant.
TKdbArrayIndexes At(std::initializer_list<int32_t> Values) { return Bounds(Values); }

// The numbers are upper bounds, not sizes: {2, 3} makes 3 x 4 = 12 elements. The dimension count
// is the length of the list. The check uses EXPECT because ASSERT needs a function returning void.
TKdbArrayVariable MakeArray(uint16_t Type, std::initializer_list<int32_t> UpperBounds, uint8_t Flags = 2) {
  TKdbArrayDescriptor descriptor;
  EXPECT_EQ(MakeArrayDescriptor(Type, static_cast<int32_t>(UpperBounds.size()), Bounds(UpperBounds), descriptor), 0);
  return TKdbArrayVariable("A", descriptor, Flags, 1, Type);
}

TKdbVariant Integer(int64_t N) {
  TKdbVariant v;
  KdbVarSetInt(v, false, N);
  return v;
}

TKdbVariant Real(double X) {
  TKdbVariant v;
  KdbVarSetReal(v, false, X);
  return v;
}

TKdbVariant Text(std::u16string S) {
  TKdbVariant v;
  KdbVarSetString(v, std::move(S), false);
  return v;
}

// Also checks that the element reads as a String, so an empty result means an empty text and not a
// value of some other type.
std::u16string TextAt(const TKdbArrayVariable& Array, int32_t Index) {
  TKdbVariant v;
  EXPECT_EQ(Array.GetElementAt(Index, v), 0);
  EXPECT_EQ(v.VType, KdbVtString);
  return v.Text;
}

TEST(KdbArrayVariableTest, DescriptorsFollowTheElementSizesAndThe16MBLimit) {
  struct Case {
    const char* Name;
    uint16_t Type;
    // A vector and not TKdbArrayBounds, since its length supplies the dimension count; an empty
    // one tests a count of 0.
    std::vector<int32_t> Bounds;
    int32_t Error;
    int32_t ElementSize;
    int32_t DataSize;
  };
  // Sizes follow from bound + 1 elements per dimension: 3 x 4 x 8 = 96 bytes for the Integer
  // array, and 100 x 10 = 1000 bits = 125 bytes for the bit set. 4194304 String elements count 4
  // bytes each and reach 16777216 exactly, which is still allowed; one more element is refused.
  // Ten bounds of 2147483647 give 2^310 elements, where a plain 64-bit product would wrap and
  // could look small.
  const Case cases[] = {
      {"Integer 2 x 3", KdbVtInteger, {2, 3}, 0, 8, 96},
      {"Date", KdbVtDate, {9}, 0, 4, 40},
      {"object class", 1003, {9}, 0, 4, 40},
      {"Bit 99 x 9", KdbVtBitSet, {99, 9}, 0, 1, 125},
      {"String at 16 MB", KdbVtString, {4194303}, 0, 4, 16777216},
      {"String beyond 16 MB", KdbVtString, {4194304}, 127, 0, 0},
      {"ten large bounds",
       KdbVtInteger,
       {2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647,
        2147483647},
       127,
       0,
       0},
      {"negative bound", KdbVtInteger, {3, -1}, 81, 0, 0},
      {"no dimension", KdbVtInteger, {}, 81, 0, 0},
      {"OleObject", KdbVtOleObject, {3}, 44, 0, 0},
      {"integer list", 9, {3}, 44, 0, 0},
      {"type 11", 11, {3}, 44, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKdbArrayBounds bounds{};
    std::copy(c.Bounds.begin(), c.Bounds.end(), bounds.begin());
    TKdbArrayDescriptor descriptor;
    ASSERT_EQ(MakeArrayDescriptor(c.Type, static_cast<int32_t>(c.Bounds.size()), bounds, descriptor), c.Error);
    if (c.Error != 0) continue;
    EXPECT_EQ(descriptor.ElementSize, c.ElementSize);
    EXPECT_EQ(descriptor.DataSize, c.DataSize);
    EXPECT_EQ(CheckArrayDescriptor(c.Type, descriptor), 0);
    // A storage size one byte off no longer equals what the bounds produce, so the check must
    // refuse it even though all the bounds are valid.
    descriptor.DataSize += 1;
    EXPECT_NE(CheckArrayDescriptor(c.Type, descriptor), 0);
  }
  TKdbArrayDescriptor descriptor;
  // With a dimension count of 1 the 7 is ignored. Putting it back by hand below makes a descriptor
  // that MakeArrayDescriptor could not have made, and the constructor throws before it makes
  // storage.
  ASSERT_EQ(MakeArrayDescriptor(KdbVtInteger, 1, Bounds({3, 7}), descriptor), 0);
  EXPECT_EQ(descriptor.Bounds[1], 0);  // unused dimensions stay 0
  TKdbArrayDescriptor damaged = descriptor;
  damaged.Bounds[1] = 7;
  EXPECT_NE(CheckArrayDescriptor(KdbVtInteger, damaged), 0);
  EXPECT_THROW(TKdbArrayVariable("A", damaged, 2, 0, KdbVtInteger), EcvPreconditionFailed);
}

TEST(KdbArrayVariableTest, ElementsLieInRowMajorOrderWithinTheirBounds) {
  TKdbArrayVariable array = MakeArray(KdbVtInteger, {2, 3});
  EXPECT_EQ(array.GetItemCount(), 12);
  EXPECT_EQ(array.GetBound(1), 2);
  EXPECT_EQ(array.GetBound(2), 3);
  EXPECT_EQ(array.GetBound(3), 0);
  EXPECT_EQ(array.GetBound(11), 0);
  int32_t index = -1;
  // A row has 4 elements, so (1, 2) is 1 x 4 + 2 = 6, and its bytes start at 6 x 8 = 48.
  ASSERT_EQ(array.LinearIndex(At({1, 2}), index), 0);
  EXPECT_EQ(index, 6);
  uint8_t* address = nullptr;
  ASSERT_EQ(array.ElementAddress(At({1, 2}), address), 0);
  EXPECT_EQ(address, array.Value()->Data().data() + 48);

  struct Case {
    TKdbArrayIndexes Indexes;
    int32_t Result;
  };
  // The first two cases are the outermost valid corners; each of the others leaves the range in
  // one dimension only. (0, 4) would be position 4, inside the storage, so checking just the
  // linear index would let it through as (1, 0).
  const Case cases[] = {
      {At({0, 0}), 0}, {At({2, 3}), 0}, {At({-1, 0}), -81}, {At({3, 0}), -81}, {At({0, 4}), -81}, {At({0, -1}), -81},
  };
  // The check, the read and the write must agree on each case, so no access path can skip the
  // bounds.
  for (const Case& c : cases) {
    EXPECT_EQ(array.CheckIndexes(c.Indexes), c.Result);
    TKdbVariant value;
    EXPECT_EQ(array.GetElement(c.Indexes, value), c.Result);
    EXPECT_EQ(array.SetElement(c.Indexes, Integer(1)), c.Result);
  }
  // The last element, (2, 3), is position 2 x 4 + 3 = 11; position 12 is the first one outside.
  ASSERT_EQ(array.SetElement(At({2, 3}), Integer(77)), 0);
  TKdbVariant value;
  ASSERT_EQ(array.GetElementAt(11, value), 0);
  EXPECT_EQ(value.VInteger, 77);
  EXPECT_EQ(array.GetElementAt(12, value), -81);
}

TEST(KdbArrayVariableTest, StoredValuesAreConvertedToTheElementType) {
  TKdbArrayVariable integers = MakeArray(KdbVtInteger, {4});
  TKdbArrayVariable reals = MakeArray(KdbVtReal, {4});
  TKdbArrayVariable dates = MakeArray(KdbVtDate, {4});
  struct Case {
    const char* Name;
    // A pointer, because several cases work on the same array.
    TKdbArrayVariable* Array;
    TKdbVariant Value;
    int32_t Result;
    double Stored;
  };
  TKdbVariant date;
  KdbVarSetDate(date, 738000);
  TKdbVariant null;
  KdbVarSetNull(null);
  // 2.5 giving 2 and 3.5 giving 4 shows ties going to the even neighbour; truncation would give 3
  // for the second and rounding half up 3 for the first. 1e300 has a permitted type but exceeds 64
  // bits, hence a range error instead of a type mismatch.
  Case cases[] = {
      {"2.5 into Integer", &integers, Real(2.5), 0, 2},
      {"3.5 into Integer", &integers, Real(3.5), 0, 4},
      {"-2.5 into Integer", &integers, Real(-2.5), 0, -2},
      {"1e300 into Integer", &integers, Real(1e300), -43, 0},
      {"String into Integer", &integers, Text(u"5"), -44, 0},
      {"Date into Integer", &integers, std::move(date), -44, 0},
      {"null into Integer", &integers, std::move(null), -44, 0},
      {"Integer into Real", &reals, Integer(7), 0, 7},
      {"Real into Real", &reals, Real(0.25), 0, 0.25},
      {"Integer into Date", &dates, Integer(3), -44, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Empties the array first so that a value stored by an earlier case cannot satisfy this one.
    c.Array->Clear();
    EXPECT_EQ(c.Array->SetElementAt(1, c.Value), c.Result);
    if (c.Result != 0) continue;
    TKdbVariant stored;
    ASSERT_EQ(c.Array->GetElementAt(1, stored), 0);
    if (stored.VType == KdbVtInteger)
      EXPECT_EQ(stored.VInteger, static_cast<int64_t>(c.Stored));
    else
      EXPECT_EQ(stored.VReal, c.Stored);
  }
  // The variant was moved into the table above, so it is filled again before use.
  KdbVarSetDate(date, 738000);
  ASSERT_EQ(dates.SetElementAt(4, date), 0);
  TKdbVariant stored;
  ASSERT_EQ(dates.GetElementAt(4, stored), 0);
  EXPECT_EQ(stored.VType, KdbVtDate);
  EXPECT_EQ(stored.VDayNo, 738000);
  // Element 4 of a Date array starts at byte 4 x 4 = 16 and is the last one. 738000 is 0x000B42D0,
  // stored with the low byte first.
  EXPECT_EQ(std::vector<uint8_t>(dates.Value()->Data().begin() + 16, dates.Value()->Data().end()),
            (std::vector<uint8_t>{0xD0, 0x42, 0x0B, 0x00}));
}

TEST(KdbArrayVariableTest, ObjectElementsKeepTheirHandles) {
  TKdbArrayVariable objects = MakeArray(1001, {2});
  TKdbVariant object;
  // The value has the general object type while the elements are of type 1001. Both are object
  // types, so it is accepted, but only the handle is stored and the element reads back with the
  // array's own type.
  KdbVarSetObject(object, KdbVtObject, 9, false);
  ASSERT_EQ(objects.SetElementAt(2, object), 0);
  TKdbVariant stored;
  ASSERT_EQ(objects.GetElementAt(2, stored), 0);
  EXPECT_EQ(stored.VType, 1001);
  EXPECT_EQ(stored.VObject, 9);
  EXPECT_EQ(objects.SetElementAt(0, Integer(9)), -44);
}

TEST(KdbArrayVariableTest, StringElementsAreShortTextsThatClearingFrees) {
  TKdbArrayVariable texts = MakeArray(KdbVtString, {3});
  // 300 characters go in and 255 remain: a long text is cut without an error.
  ASSERT_EQ(texts.SetElementAt(0, Text(std::u16string(300, u'x'))), 0);
  ASSERT_EQ(texts.SetElementAt(1, Text(u"Gr\u00fc\u00dfe")), 0);
  EXPECT_EQ(TextAt(texts, 0), std::u16string(255, u'x'));
  EXPECT_EQ(TextAt(texts, 1), u"Gr\u00fc\u00dfe");
  EXPECT_EQ(TextAt(texts, 2), u"");
  EXPECT_EQ(texts.SetElementAt(2, Integer(1)), -44);
  uint8_t* address = nullptr;
  EXPECT_EQ(texts.ElementAddress(At({1}), address), -81);  // no bytes to hand out

  texts.Clear();
  // Cleared entries are null pointers, not allocated empty strings; both would read as the empty
  // text.
  for (const auto& text : texts.Value()->Texts()) EXPECT_EQ(text, nullptr);
  EXPECT_EQ(TextAt(texts, 1), u"");
}

TEST(KdbArrayVariableTest, SortStringsIgnoresCaseAndPutsEmptyElementsFirst) {
  TKdbStack stack;
  TKdbSorter sorter(stack);
  TKdbArrayVariable texts = MakeArray(KdbVtString, {3});
  texts.SetElementAt(0, Text(u"b"));
  texts.SetElementAt(2, Text(u"A"));
  // This text would sort ahead of the letters if it took part, so finding it still in place shows
  // that the sort stops at LastIndex.
  texts.SetElementAt(3, Text(u"0-last"));
  ASSERT_EQ(texts.SortStrings(sorter, 2), 0);
  EXPECT_EQ(TextAt(texts, 0), u"");
  EXPECT_EQ(TextAt(texts, 1), u"A");
  EXPECT_EQ(TextAt(texts, 2), u"b");
  EXPECT_EQ(TextAt(texts, 3), u"0-last");  // beyond the last index
  // The unset element moves to the front and stays null, so sorting does not allocate a string for
  // it.
  EXPECT_EQ(texts.Value()->Texts()[0], nullptr);
  // The sorter was built on this stack and must leave nothing on it.
  EXPECT_TRUE(stack.IsEmpty());
}

TEST(KdbArrayVariableTest, BitSetsKeepOneBitPerElementOfEveryDimension) {
  TKdbArrayVariable bits = MakeArray(KdbVtBitSet, {99, 9});
  EXPECT_EQ(bits.Value()->Data().size(), 125u);
  // The second dimension has 10 elements, so (i, j) is bit i x 10 + j. (1, 0) is bit 10, which is
  // bit 2 of byte 1, or 0x04; (0, 1) is bit 1 of byte 0, or 0x02.
  ASSERT_EQ(bits.SetElement(At({1, 0}), Integer(1)), 0);
  // Any Integer other than 0 sets the bit, and 5 reads back as 1. A Real is refused, even 1.0.
  ASSERT_EQ(bits.SetElement(At({0, 1}), Integer(5)), 0);
  EXPECT_EQ(bits.SetElement(At({0, 2}), Real(1)), -44);
  TKdbVariant bit;
  ASSERT_EQ(bits.GetElement(At({1, 0}), bit), 0);
  EXPECT_EQ(bit.VInteger, 1);
  ASSERT_EQ(bits.GetElement(At({0, 1}), bit), 0);
  EXPECT_EQ(bit.VInteger, 1);
  ASSERT_EQ(bits.GetElement(At({1, 1}), bit), 0);
  EXPECT_EQ(bit.VInteger, 0);
  EXPECT_EQ(bits.Value()->Data()[0], 0x02);  // element (0, 1) is bit 1
  EXPECT_EQ(bits.Value()->Data()[1], 0x04);  // element (1, 0) is bit 10
  ASSERT_EQ(bits.SetElement(At({1, 0}), Integer(0)), 0);
  EXPECT_EQ(bits.Value()->Data()[1], 0x00);
}

TEST(KdbArrayVariableTest, ResizeKeepsTheLeadingStorageAndRefusesWhatItCannotHold) {
  TKdbArrayVariable texts = MakeArray(KdbVtString, {3});
  for (int32_t i = 0; i <= 3; ++i) texts.SetElementAt(i, Text(std::u16string(1, u'a' + i)));
  ASSERT_EQ(texts.Resize(Bounds({1, 99})), 0);  // a second bound of a 1-dimensional array is not used
  EXPECT_EQ(texts.GetItemCount(), 2);
  EXPECT_EQ(texts.GetBound(2), 0);
  // Growing again brings back two zeroed places, not the "c" that element 2 held before the array
  // shrank.
  ASSERT_EQ(texts.Resize(Bounds({4})), 0);
  EXPECT_EQ(TextAt(texts, 1), u"b");
  EXPECT_EQ(TextAt(texts, 2), u"");
  // 4194305 elements of 4 bytes pass the limit. Both refused calls must leave the five elements as
  // they are.
  EXPECT_EQ(texts.Resize(Bounds({4194304})), 127);
  EXPECT_EQ(texts.Resize(Bounds({-1})), 81);
  EXPECT_EQ(texts.GetItemCount(), 5);

  TKdbArrayVariable bits = MakeArray(KdbVtBitSet, {15});
  for (int32_t i = 0; i <= 15; ++i) bits.SetElementAt(i, Integer(1));
  // Bits 5 to 7 share a byte with the kept bits 0 to 4, so cutting the storage to whole bytes is
  // not enough; they must be cleared as well.
  ASSERT_EQ(bits.Resize(Bounds({4})), 0);
  ASSERT_EQ(bits.Resize(Bounds({15})), 0);
  TKdbVariant bit;
  bits.GetElementAt(4, bit);
  EXPECT_EQ(bit.VInteger, 1);
  bits.GetElementAt(5, bit);
  EXPECT_EQ(bit.VInteger, 0);  // dropped bits do not come back
}

TEST(KdbArrayVariableTest, BookmarkListsGoInAndOut) {
  TKdbArrayVariable numbers = MakeArray(KdbVtInteger, {1});
  TKdbBookmarkList list(10);
  for (int32_t record : {5, 9, 2}) list.Add(record);
  // The 9 goes, and the copy closes up over its place: 5 lands in element 0 and 2 in element 1.
  list.Delete(1);  // a hole
  numbers.FromBookmarkList(list);
  EXPECT_EQ(numbers.GetItemCount(), 2);
  TKdbVariant value;
  numbers.GetElementAt(0, value);
  EXPECT_EQ(value.VInteger, 5);
  numbers.GetElementAt(1, value);
  EXPECT_EQ(value.VInteger, 2);

  TKdbArrayVariable reals = MakeArray(KdbVtReal, {3});
  // 2.5 rounds to the even 2 and 7.2 to 7. The -1 and the untouched element 2 are left out, since
  // only values above 0 are record numbers.
  reals.SetElementAt(0, Real(2.5));
  reals.SetElementAt(1, Real(-1));
  reals.SetElementAt(3, Real(7.2));
  TKdbBookmarkList out(10);
  reals.ToBookmarkList(out);
  ASSERT_EQ(out.Count(), 2);
  EXPECT_EQ(out.GetItem(0), 2);
  EXPECT_EQ(out.GetItem(1), 7);

  TKdbArrayVariable bits = MakeArray(KdbVtBitSet, {15});
  // The list holds 5 before 2, but the marks come out as 2, 5: a bit set keeps membership, not
  // order.
  bits.FromBookmarkList(list);
  TKdbBookmarkList marks(10);
  bits.ToBookmarkList(marks);
  ASSERT_EQ(marks.Count(), 2);
  EXPECT_EQ(marks.GetItem(0), 2);
  EXPECT_EQ(marks.GetItem(1), 5);
}

TEST(KdbArrayVariableTest, AReferenceSeesTheValueItIsBoundTo) {
  TKdbArrayVariable owner = MakeArray(KdbVtInteger, {4});
  // The reference bit leaves the array without storage, so element access fails with -81 until
  // ShareValue gives it the owner's. From then on both use one TKdbArrayValue.
  TKdbArrayVariable alias = MakeArray(KdbVtInteger, {4}, KdbVarFlagArray | KdbVarFlagReference);
  EXPECT_EQ(alias.Value(), nullptr);
  EXPECT_EQ(alias.SetElementAt(0, Integer(1)), -81);
  alias.ShareValue(owner);
  ASSERT_EQ(alias.SetElementAt(3, Integer(12)), 0);
  TKdbVariant value;
  owner.GetElementAt(3, value);
  EXPECT_EQ(value.VInteger, 12);

  // Scalars the same way: a change through either name is seen through the other.
  TKdbSingleVariable caller("x", 0, 1, KdbVtInteger);
  TKdbSingleVariable parameter("p", KdbVarFlagReference, 1, KdbVtInteger);
  parameter.ShareValue(caller);
  parameter.SetValue(Integer(3));
  caller.GetValue(value);
  EXPECT_EQ(value.VInteger, 3);
  caller.SetValue(Integer(4));
  parameter.GetValue(value);
  EXPECT_EQ(value.VInteger, 4);
}

// ---------------------------------------------------------------------------
// Array operations of the variable table

class KdbVarsArrayTest : public ::testing::Test {
protected:
  // Returns the variable number, which is the handle for the table's calls. Calling it twice in a
  // test gives two separate arrays although both are named "A".
  int32_t Declare(uint16_t Type, std::initializer_list<int32_t> UpperBounds) {
    TKdbArrayDescriptor descriptor;
    EXPECT_EQ(MakeArrayDescriptor(Type, static_cast<int32_t>(UpperBounds.size()), Bounds(UpperBounds), descriptor), 0);
    return Vars.DeclareArrayVariable("A", false, descriptor, Type);
  }

  // Members are constructed in this order and destroyed in reverse; Sorter uses Stack and Vars
  // uses both, so the order must stay.
  TKdbStack Stack;
  TKdbSorter Sorter{Stack};
  TKdbVariables Vars{Stack, Sorter};
};

TEST_F(KdbVarsArrayTest, ArraysAreReachedByTheirVariableNumbers) {
  int32_t numbers = Declare(KdbVtInteger, {2, 3});
  int32_t scalar = Vars.DeclareVariable("n", false, KdbVtInteger);
  EXPECT_TRUE(Vars.IsArrayVariable(numbers));
  EXPECT_FALSE(Vars.IsArrayVariable(scalar));
  EXPECT_EQ(Vars.GetArrayItemCount(numbers), 12);
  EXPECT_EQ(Vars.GetArrayDimCount(numbers), 2);
  EXPECT_EQ(Vars.GetArrayBound(2, numbers), 3);
  EXPECT_EQ(Vars.GetArrayDataSize(numbers), 96);
  EXPECT_EQ(Vars.GetArrayItemCount(scalar), 0);
  EXPECT_EQ(Vars.GetArrayData(scalar), nullptr);
  // 51 answers for a scalar as well as for a number that no variable has.
  EXPECT_EQ(Vars.ResizeArray(scalar, Bounds({1})), 51);
  EXPECT_EQ(Vars.ClearArray(9000), 51);

  uint8_t bytes[100];
  for (int32_t i = 0; i < 100; ++i) bytes[i] = static_cast<uint8_t>(i);
  // The array holds 96 bytes: the first 96 are stored and -4 reports the 4 that did not fit. The
  // later read of byte 95 relies on this call, because the next one writes only 8 bytes.
  EXPECT_EQ(Vars.WriteArrayBytes(numbers, bytes, 100), -4);
  EXPECT_EQ(Vars.WriteArrayBytes(numbers, bytes, 8), 0);
  uint8_t back[100] = {};
  EXPECT_EQ(Vars.ReadArrayBytes(numbers, back, 100), 96);
  EXPECT_EQ(back[95], 95);
  EXPECT_EQ(Vars.ReadArrayBytes(numbers, back, -5), 0);
  // Element 1 covers bytes 8 to 15, which hold 8 to 15; read with the low byte first they form
  // this number.
  EXPECT_EQ(Vars.FindIntInArray(numbers, 0x0F0E0D0C0B0A0908), 1);
  EXPECT_EQ(Vars.FindIntInArray(numbers, 5), -1);
  EXPECT_EQ(Vars.FindRealInArray(numbers, 0), -1);  // not a Real array
  EXPECT_EQ(Vars.ClearArray(numbers), 0);
  EXPECT_EQ(Vars.FindIntInArray(numbers, 0), 0);
}

TEST_F(KdbVarsArrayTest, StringArraysAreSortedSearchedAndListed) {
  int32_t texts = Declare(KdbVtString, {3});
  int32_t numbers = Declare(KdbVtInteger, {3});
  auto* array = Vars.GetArrayVariable(texts);
  array->SetElementAt(0, Text(u"b"));
  array->SetElementAt(2, Text(u"A"));
  array->SetElementAt(3, Text(u"c"));
  EXPECT_EQ(Vars.GetArrayData(texts), nullptr);
  EXPECT_EQ(Vars.GetArrayDataSize(texts), 0);
  // An array of the wrong element type gives 44, but a scalar gives 51 even when it is a String.
  EXPECT_EQ(Vars.SortStringArray(true, numbers, 3), 44);
  EXPECT_EQ(Vars.SortStringArray(true, Vars.DeclareVariable("s", false, KdbVtString), 3), 51);
  EXPECT_EQ(Vars.SortStringArray(false, texts, 3), 0);
  EXPECT_EQ(Vars.SortStringArray(true, texts, 0x8002), 0);  // bit 15: nothing
  EXPECT_EQ(TextAt(*array, 0), u"b");
  ASSERT_EQ(Vars.SortStringArray(true, texts, 400), 0);  // cut to the bound
  std::vector<std::string> lines;
  ASSERT_TRUE(Vars.GetStringArrayList(texts, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"", "A", "b", "c"}));
  EXPECT_FALSE(Vars.GetStringArrayList(numbers, lines));
  EXPECT_EQ(Vars.FindStringInArray(texts, "b"), 2);
  EXPECT_EQ(Vars.FindStringInArray(texts, "B"), -1);  // byte for byte
  EXPECT_EQ(Vars.FindStringInArray(texts, ""), -1);   // empty elements are not present
}

}  // namespace
