/*
 * Tests the list's cursor, its links and its sort. Most checks go through Walk, which reads the
 * list in both directions and leaves it past the end, so a test that needs a particular current
 * node has to move there afterwards.
 */
#include "foundation/DoubleLinkedList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"

namespace {

// Items of 8 bytes: a sort key and the order of insertion.
void Append(TDoubleLinkedList& L, int32_t Key, int32_t Seq) {
  uint8_t item[8];
  TcvMemory::WriteInt32(item, 0, Key);
  TcvMemory::WriteInt32(item, 4, Seq);
  L.Insert(item);
}

// The -1 for past the end is unambiguous only because the keys used here are not negative.
int32_t CurrentKey(const TDoubleLinkedList& L) {
  return L.GetCurrent() ? TcvMemory::ReadInt32(L.GetCurrent(), 0) : -1;
}

// Walks forward and backward, so that broken Prev links show.
std::vector<int32_t> Walk(TDoubleLinkedList& L, int32_t Offset) {
  // Both loops stop when a step leaves no current node: Next beyond the last node, Prior before
  // the first.
  std::vector<int32_t> forward, backward;
  for (L.First(); L.GetCurrent(); L.Next()) forward.push_back(TcvMemory::ReadInt32(L.GetCurrent(), Offset));
  for (L.Last(); L.GetCurrent(); L.Prior()) backward.push_back(TcvMemory::ReadInt32(L.GetCurrent(), Offset));
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);
  return forward;
}

// Counts its calls through Data, which also shows that Sort hands the caller's pointer on.
bool GreaterKey(void* Data, const void* A, const void* B) {
  ++*static_cast<int*>(Data);
  return TcvMemory::ReadInt32(A, 0) > TcvMemory::ReadInt32(B, 0);
}

}  // namespace

TEST(DoubleLinkedListTest, MovesWrapThroughPastTheEnd) {
  TDoubleLinkedList l(8);
  EXPECT_TRUE(l.IsEmpty());
  l.Last();
  EXPECT_EQ(l.Position(), 0);
  for (int32_t k : {10, 20, 30}) Append(l, k, 0);
  EXPECT_EQ(l.Position(), 3);  // inserting past the end stays there

  struct Step {
    void (TDoubleLinkedList::*Move)();
    int32_t Position, Key;  // key -1: past the end
  };
  // The steps run one after another, each from where the previous one stopped. The first starts
  // past the end at position 3, so Next wraps to the first node.
  const Step steps[] = {
      {&TDoubleLinkedList::Next, 0, 10},  {&TDoubleLinkedList::Last, 2, 30},  {&TDoubleLinkedList::Next, 3, -1},
      {&TDoubleLinkedList::Next, 0, 10},  {&TDoubleLinkedList::Prior, 3, -1}, {&TDoubleLinkedList::Prior, 2, 30},
      {&TDoubleLinkedList::Prior, 1, 20}, {&TDoubleLinkedList::First, 0, 10},
  };
  for (const Step& s : steps) {
    (l.*s.Move)();
    EXPECT_EQ(l.Position(), s.Position);
    EXPECT_EQ(CurrentKey(l), s.Key);
  }

  struct Case {
    int32_t From, To, Key;
  };
  // The pairs reach the different paths of MoveTo: the jumps to the last and first node, single
  // steps back, the way back from past the end (3 to 1 passes 2), steps forward to past the end,
  // and no move at all.
  for (Case c : {Case{0, 2, 30}, Case{2, 1, 20}, Case{3, 1, 20}, Case{0, 3, -1}, Case{1, 0, 10}, Case{3, 3, -1}}) {
    l.MoveTo(c.From);
    l.MoveTo(c.To);
    EXPECT_EQ(l.Position(), c.To) << c.From << "->" << c.To;
    EXPECT_EQ(CurrentKey(l), c.Key) << c.From << "->" << c.To;
  }
  EXPECT_THROW(l.MoveTo(4), EcvPreconditionFailed);
  EXPECT_THROW(l.MoveTo(-1), EcvPreconditionFailed);
}

TEST(DoubleLinkedListTest, InsertGoesBeforeTheCurrentNodeAndDeleteMovesOn) {
  TDoubleLinkedList l(8);
  for (int32_t k : {10, 30}) Append(l, k, 0);
  l.MoveTo(1);
  Append(l, 20, 0);  // before 30, which stays current
  EXPECT_EQ(l.Position(), 2);
  EXPECT_EQ(CurrentKey(l), 30);
  l.First();
  Append(l, 5, 0);
  EXPECT_EQ(l.Position(), 1);
  EXPECT_EQ(Walk(l, 0), (std::vector<int32_t>{5, 10, 20, 30}));

  // Position 1 of 5, 10, 20, 30 holds 10; once it is gone, 20 takes over the same position.
  l.MoveTo(1);
  l.DeleteCurrent();
  EXPECT_EQ(l.Position(), 1);
  EXPECT_EQ(CurrentKey(l), 20);
  l.Last();
  l.DeleteCurrent();  // the last node: now past the end
  EXPECT_EQ(l.Position(), 2);
  EXPECT_EQ(l.GetCurrent(), nullptr);
  l.DeleteCurrent();  // past the end: nothing
  EXPECT_EQ(l.Count(), 2);
  l.First();
  l.DeleteCurrent();
  // Of 5 and 20 the first was deleted, so the head link has to lead to 20 and its Prev has to be
  // null.
  EXPECT_EQ(Walk(l, 0), (std::vector<int32_t>{20}));
  l.Clear();
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.Position(), 0);
  Append(l, 1, 0);  // left for the destructor
}

TEST(DoubleLinkedListTest, SortIsStableAndRelinksBothWays) {
  // The fixed seed makes every run sort the same keys.
  std::mt19937 random(4242);
  for (int n : {0, 1, 2, 5, 300}) {
    SCOPED_TRACE(n);
    TDoubleLinkedList l(8);
    std::vector<std::pair<int32_t, int32_t>> model;
    for (int32_t i = 0; i < n; ++i) {
      // Only ten different keys, so 300 items must contain many ties, without which stability
      // would not be tested.
      auto key = static_cast<int32_t>(random() % 10);
      Append(l, key, i);
      model.emplace_back(key, i);
    }
    int calls = 0;
    l.Sort(GreaterKey, &calls);
    std::stable_sort(model.begin(), model.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<int32_t> seqs;
    for (auto& m : model) seqs.push_back(m.second);
    // Offset 4 reads the insertion numbers; equal keys must show them in rising order, as
    // std::stable_sort leaves them.
    EXPECT_EQ(Walk(l, 4), seqs);
    EXPECT_EQ(l.Count(), n);
    // A list of no or one node is returned without a comparison.
    EXPECT_EQ(calls > 0, n > 1);
    // After sorting the first node is current, and Last is the real last.
    l.Sort(GreaterKey, &calls);
    EXPECT_EQ(l.Position(), 0);
    if (n > 0) {
      l.Last();
      EXPECT_EQ(TcvMemory::ReadInt32(l.GetCurrent(), 4), seqs.back());
    }
  }
}
