/*
 * Drives streams through their public calls and checks size, position, capacity and the bytes of
 * the block. Within a test the steps build on each other, so an expected value often depends on
 * where the previous call left the stream. The cases sit at the edges: multiples of 4096, gaps
 * beyond the end, positions outside the data and the handover of a block.
 */
#include "foundation/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads the block directly, so the stream's position stays put. The range must lie within the
// capacity; zero bytes are kept because Count is explicit.
std::string Bytes(const TcvMemoryStream& Stream, int32_t From, int32_t Count) {
  return std::string(reinterpret_cast<const char*>(Stream.Memory()) + From, Count);
}

}  // namespace

TEST(MemoryStreamTest, GrowsInStepsOf4096AndNeverShrinks) {
  TcvMemoryStream s;
  EXPECT_EQ(s.Memory(), nullptr);
  EXPECT_EQ(s.Write("0123456789", 10), 10);
  EXPECT_EQ(s.GetSize(), 10);
  EXPECT_EQ(s.GetPosition(), 10);
  EXPECT_EQ(s.Capacity(), 4096);
  s.SetSize(0);
  EXPECT_EQ(s.Capacity(), 4096);
  EXPECT_EQ(s.GetPosition(), 0);

  struct Case {
    int32_t Needed;
    int32_t Capacity;
  };
  for (Case c : {Case{1, 4096}, Case{4096, 4096}, Case{4097, 8192}, Case{0, 0}}) {
    TcvMemoryStream t;
    t.SetCapacity(c.Needed);
    EXPECT_EQ(t.Capacity(), c.Capacity) << c.Needed;
    // One less than before must change nothing: after 4097, asking for 4096 stays at 8192. For the
    // case 0 this asks for -1, which is ignored as well.
    t.SetCapacity(c.Needed - 1);
    EXPECT_EQ(t.Capacity(), c.Capacity) << c.Needed;
  }
  TcvMemoryStream big;
  std::string block(4097, 'b');
  big.WriteBuffer(block.data(), 4097);
  EXPECT_EQ(big.Capacity(), 8192);
}

TEST(MemoryStreamTest, WriteBeyondTheEndGrowsAndZeroesTheGap) {
  TcvMemoryStream s;
  s.WriteBuffer("xxxxxxxxxx", 10);
  s.SetSize(0);  // the old bytes stay in the block
  EXPECT_EQ(s.Seek(100, 0), 100);
  EXPECT_EQ(s.Write("y", 1), 1);
  EXPECT_EQ(s.GetSize(), 101);
  EXPECT_EQ(s.GetPosition(), 101);
  // The ten old x bytes lie inside the gap and would show here if it were not zeroed.
  EXPECT_EQ(Bytes(s, 0, 101), std::string(100, '\0') + "y");

  s.Seek(5000, 0);
  s.WriteBuffer("z", 1);
  EXPECT_EQ(s.GetSize(), 5001);
  EXPECT_EQ(s.Capacity(), 8192);
  // From offset 100: the y, zeros at 101 to 4999, which is 4899 bytes, and the z at 5000.
  EXPECT_EQ(Bytes(s, 100, 4901), "y" + std::string(4899, '\0') + "z");

  // 6000 still fits the capacity of 8192, so this checks the zeroing without a new block.
  s.SetSize(6000);
  EXPECT_EQ(Bytes(s, 5000, 1000), "z" + std::string(999, '\0'));
}

TEST(MemoryStreamTest, SeekReadAndPositionsOutsideTheData) {
  TcvMemoryStream s;
  std::string data;
  for (int i = 0; i < 50; ++i) data.push_back(static_cast<char>('A' + i % 26));
  s.WriteBuffer(data.data(), 50);

  struct Case {
    int32_t Offset;
    int32_t Origin;
    int32_t Position;
  };
  // Each seek starts where the last one ended: 10, then 10 + 5 = 15, then 50 - 5 = 45. Origin 7 is
  // unknown and leaves 45, and 45 - 3 = 42.
  const Case seeks[] = {{10, 0, 10}, {5, 1, 15}, {-5, 2, 45}, {3, 7, 45}, {-3, 1, 42}};
  for (const Case& c : seeks) EXPECT_EQ(s.Seek(c.Offset, c.Origin), c.Position) << c.Offset << "/" << c.Origin;

  char buf[16] = {};
  s.Seek(45, 0);
  EXPECT_EQ(s.Read(buf, 10), 5);
  EXPECT_EQ(std::string(buf, 5), data.substr(45));
  EXPECT_EQ(s.Read(buf, 10), 0);
  EXPECT_EQ(s.GetPosition(), 50);
  EXPECT_EQ(s.Seek(100, 2), 150);
  EXPECT_EQ(s.Read(buf, 1), 0);
  EXPECT_EQ(s.GetPosition(), 150);

  // Positions before the start or beyond 32 bits move nothing.
  EXPECT_EQ(s.Seek(-1, 0), -1);
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Write("q", 1), 0);
  // WriteBuffer turns the short write into an exception, where Write only returns 0.
  EXPECT_THROW(s.WriteBuffer("q", 1), EWriteError);
  TStream& base = s;
  // 2^40 is no 32-bit value, so the -1 of the earlier seek remains.
  EXPECT_EQ(base.Seek(int64_t{1} << 40, TSeekOrigin::soBeginning), -1);
  // The 32-bit maximum is itself a valid position, but one more is refused, and a write there
  // would end beyond MaxSize.
  s.Seek(INT32_MAX, 0);
  EXPECT_EQ(s.Seek(1, 1), INT32_MAX);
  EXPECT_EQ(s.Write("q", 1), 0);
  EXPECT_EQ(s.GetSize(), 50);
  EXPECT_EQ(s.Capacity(), 4096);
  EXPECT_THROW(s.SetSize(-1), EStreamError);
  EXPECT_THROW(base.SetSize(int64_t{1} << 33), EStreamError);
  EXPECT_EQ(s.GetSize(), 50);
}

TEST(MemoryStreamTest, BlockOfTheCallerIsTakenOverUnlessDetached) {
  // Taken from malloc because the stream would release it with free.
  auto* block = static_cast<char*>(std::malloc(100));
  std::memset(block, 'm', 100);
  auto s = TcvMemoryStream::CreateOnMemory(block, 100);
  EXPECT_EQ(s->GetSize(), 100);
  EXPECT_EQ(s->Capacity(), 100);
  EXPECT_EQ(s->GetPosition(), 0);
  char buf[4];
  EXPECT_EQ(s->Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "mmmm");
  s->DetachMemory();
  EXPECT_EQ(s->Memory(), nullptr);
  EXPECT_EQ(s->GetSize(), 0);
  EXPECT_EQ(s->Capacity(), 0);
  EXPECT_EQ(s->GetPosition(), 0);
  s.reset();
  EXPECT_EQ(block[99], 'm');  // still the caller's
  std::free(block);

  // Not detached: the stream grows the block and frees it.
  auto* lent = static_cast<char*>(std::malloc(10));
  std::memset(lent, 'l', 10);
  auto t = TcvMemoryStream::CreateOnMemory(lent, 10);
  t->Seek(0, 2);
  // 10 + 1 bytes exceed the capacity of 10, so the block grows to 4096 and may move. From here on
  // lent must not be used, and t frees the memory.
  t->WriteBuffer("!", 1);
  EXPECT_EQ(t->Capacity(), 4096);
  EXPECT_EQ(Bytes(*t, 0, 11), "llllllllll!");
}
