/*
 * Checks the sorter against a std::sort model, then its end-of-data signals, nesting, failed
 * allocations and wide string layout. The helpers store 4-byte integers through AddInt, order them
 * with CompareInts and collect them with ReadAll. CompareInts writes through Data, so each Sort
 * call must pass the address of an int counter.
 */
#include "foundation/KdbSorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"

namespace {

// Records are 32-bit numbers; Data counts the calls, Context flips the order.
bool CompareInts(void* Data, const void* First, const void* Second, bool& Flag, void* Context) {
  ++*static_cast<int*>(Data);
  Flag = true;  // the sorter must not care
  int32_t a = TcvMemory::ReadInt32(First, 0);
  int32_t b = TcvMemory::ReadInt32(Second, 0);
  // Any non-null Context means descending; what it points to is not read.
  return Context != nullptr ? a > b : a < b;
}

void AddInt(TKdbSorter& Sorter, int32_t Value) {
  uint8_t record[4];
  TcvMemory::WriteInt32(record, 0, Value);
  Sorter.AddRecord(record, 4);
}

// Expects 4-byte records, since ReadNext copies a record's own size. Testing AtEnd first means the
// end flag is never set here, and Max can leave the cursor midway through the list.
std::vector<int32_t> ReadAll(TKdbSorter& Sorter, size_t Max = SIZE_MAX) {
  std::vector<int32_t> values;
  while (!Sorter.AtEnd() && values.size() < Max) {
    uint8_t record[4];
    Sorter.ReadNext(record);
    values.push_back(TcvMemory::ReadInt32(record, 0));
  }
  return values;
}

}  // namespace

TEST(KdbSorterTest, SortsLikeAModelForManySizes) {
  // The fixed seed makes every run sort the same values.
  std::mt19937 random(20240611);
  for (int n : {0, 1, 2, 3, 7, 64, 1000}) {
    SCOPED_TRACE(n);
    TKdbStack stack;
    TKdbSorter sorter(stack);
    std::vector<int32_t> model;
    for (int i = 0; i < n; ++i) {
      // Maps 0 to 49 onto -25 to 24, so 1000 records must repeat keys. Equal integers look alike,
      // so their undefined order cannot upset the comparison with the model.
      int32_t v = static_cast<int32_t>(random() % 50) - 25;  // many equal keys
      model.push_back(v);
      AddInt(sorter, v);
    }
    int calls = 0;
    sorter.Sort(CompareInts, &calls);
    std::sort(model.begin(), model.end());
    EXPECT_EQ(ReadAll(sorter), model);
    // Lists of 0 or 1 records return before any comparison.
    EXPECT_EQ(calls > 0, n > 1);

    // The context reaches the compare function.
    sorter.SetContext(&calls);
    // Sorts again from the ascending chain the first Sort left, now with a non-null context.
    sorter.Sort(CompareInts, &calls);
    std::reverse(model.begin(), model.end());
    EXPECT_EQ(ReadAll(sorter), model);
  }
}

TEST(KdbSorterTest, ReadsInInsertionOrderBeforeSortAndFlagsTheEnd) {
  TKdbStack stack;
  TKdbSorter sorter(stack);
  EXPECT_TRUE(sorter.AtEnd());
  AddInt(sorter, 3);
  AddInt(sorter, 1);
  sorter.AddRecord("xyz", 3);  // sizes are kept per record
  uint8_t buffer[4] = {0, 0, 0, 0};
  sorter.ReadNext(buffer);
  EXPECT_EQ(TcvMemory::ReadInt32(buffer, 0), 3);
  sorter.ReadNext(buffer);
  // The dots show how far the next read writes: a 3-byte record leaves the fourth dot standing.
  std::memset(buffer, '.', 4);
  sorter.ReadNext(buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "xyz.");
  EXPECT_TRUE(sorter.AtEnd());
  EXPECT_FALSE(sorter.AtEndFlag());
  sorter.ReadNext(buffer);  // nothing left: only the flag changes
  EXPECT_TRUE(sorter.AtEndFlag());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "xyz.");

  sorter.Rewind();
  EXPECT_FALSE(sorter.AtEndFlag());
  // Stops after two values, as the third record is only 3 bytes long.
  EXPECT_EQ(ReadAll(sorter, 2), (std::vector<int32_t>{3, 1}));
  sorter.Clear();
  EXPECT_TRUE(sorter.AtEnd());
  AddInt(sorter, 9);
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{9}));
  // The size check raises before the buffer is touched, and AddRecord does not turn it into false.
  EXPECT_THROW(sorter.AddRecord("", -1), EcvPreconditionFailed);
}

TEST(KdbSorterTest, NestedSortResumesTheOuterOne) {
  TKdbStack stack;
  TKdbSorter sorter(stack);
  int calls = 0;
  int outerContext = 0;
  sorter.BeginSort();
  sorter.SetContext(&outerContext);  // descending
  for (int32_t v : {4, 1, 3, 2}) AddInt(sorter, v);
  sorter.Sort(CompareInts, &calls);
  // Leaves the outer cursor on 2, the position EndSort has to bring back.
  EXPECT_EQ(ReadAll(sorter, 2), (std::vector<int32_t>{4, 3}));

  sorter.BeginSort();
  EXPECT_TRUE(sorter.AtEnd());
  sorter.SetContext(nullptr);  // ascending
  for (int32_t v : {20, 10, 30}) AddInt(sorter, v);
  sorter.Sort(CompareInts, &calls);
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{10, 20, 30}));
  // A null buffer is fine here because the read returns before copying when no record is left.
  sorter.ReadNext(nullptr);
  EXPECT_TRUE(sorter.AtEndFlag());
  sorter.EndSort();

  EXPECT_FALSE(sorter.AtEndFlag());
  // Reading goes on after 4 and 3, without a Rewind.
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{2, 1}));
  sorter.Rewind();
  // Only the restored outer context gives descending order; the inner null one would give 1 2 3 4.
  sorter.Sort(CompareInts, &calls);  // the context came back too
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{4, 3, 2, 1}));
  sorter.EndSort();
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_TRUE(sorter.AtEnd());
  EXPECT_THROW(sorter.EndSort(), EcvPreconditionFailed);  // nothing saved
}

TEST(KdbSorterTest, ARecordWithoutMemoryIsRefusedAndTheRecordsBeforeItStay) {
  TKdbStack stack;
  TKdbSorter sorter(stack);
  int32_t allowed = 2;
  // Grants the calls that see 2 and 1, then refuses those that see 0 and -1.
  sorter.OnAllocate = [&] { return allowed-- > 0; };
  int calls = 0;
  uint8_t record[4];
  for (int32_t v : {5, 3}) {
    TcvMemory::WriteInt32(record, 0, v);
    EXPECT_TRUE(sorter.AddRecord(record, 4));
  }
  TcvMemory::WriteInt32(record, 0, 1);
  EXPECT_FALSE(sorter.AddRecord(record, 4));
  // The same refusal reaches a direct caller as an exception, where AddRecord returned false.
  EXPECT_THROW(sorter.NewRecord(4), std::bad_alloc);
  sorter.Sort(CompareInts, &calls);
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{3, 5}));
}

TEST(KdbSorterTest, WideStringRecordsAreCountThenUnits) {
  TKdbStack stack;
  TKdbSorter sorter(stack);
  sorter.AddWideStr(u"a\u00DF");
  sorter.AddWideStr(u"");
  // Two count bytes and two units of 2 bytes make 6, low byte first.
  uint8_t raw[6];
  sorter.ReadNext(raw);
  const uint8_t expected[6] = {0x02, 0x00, 'a', 0x00, 0xDF, 0x00};
  EXPECT_EQ(std::memcmp(raw, expected, 6), 0);

  sorter.Rewind();
  std::u16string s;
  sorter.ReadNextWideStr(s);
  EXPECT_EQ(s, u"a\u00DF");
  sorter.ReadNextWideStr(s);
  EXPECT_EQ(s, u"");
  // Tells an untouched string from an emptied one: the read past the end must leave it alone.
  s = u"kept";
  sorter.ReadNextWideStr(s);
  EXPECT_EQ(s, u"kept");
  EXPECT_TRUE(sorter.AtEndFlag());

  // A record must hold its size in 16 bits.
  sorter.AddWideStr(std::u16string(16382, u'x'));
  // One unit more would need 2 + 2 * 16383 = 32768 bytes, just above the int16_t limit of 32767.
  EXPECT_THROW(sorter.AddWideStr(std::u16string(16383, u'x')), EcvPreconditionFailed);
}
