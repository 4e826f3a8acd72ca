/*
 * Keeps the chain, the current node and its position in step through moves, inserts, deletes and
 * sorting. The rule between them is that FCurrent is null exactly when FPosition equals FCount,
 * which for an empty list means position 0. Insert allocates the nodes, and DeleteCurrent frees
 * them, also on behalf of Clear and the destructor. Sort only relinks nodes, so the item bytes
 * stay where they are.
 */
#include "foundation/DoubleLinkedList.h"

#include <cstring>

#include "foundation/Precondition.h"

namespace {

// Hangs Node behind Tail of the chain from Head to Tail.
void AppendNode(TDoubleLinkedNode*& Head, TDoubleLinkedNode*& Tail, TDoubleLinkedNode* Node) {
  Node->Prev = Tail;
  if (Tail != nullptr)
    Tail->Next = Node;
  else
    Head = Node;
  Tail = Node;
}

}  // namespace

TDoubleLinkedList::TDoubleLinkedList(int32_t ItemSize) : FItemSize(ItemSize) {
  CheckPrecondition(ItemSize >= 1, "TDoubleLinkedList.Create: item size below 1");
}

TDoubleLinkedList::~TDoubleLinkedList() { Clear(); }

void TDoubleLinkedList::First() {
  FCurrent = FFirst;
  FPosition = 0;
}

void TDoubleLinkedList::Last() {
  FCurrent = FLast;
  FPosition = FCount > 0 ? FCount - 1 : 0;
}

void TDoubleLinkedList::Next() {
  // Also covers the empty list, where 0 >= 0 holds, so the null FCurrent is not dereferenced
  // below.
  if (FPosition >= FCount) {
    First();
    return;
  }
  FCurrent = FCurrent->Next;
  ++FPosition;
}

void TDoubleLinkedList::Prior() {
  if (FPosition >= FCount) {
    Last();
    return;
  }
  FCurrent = FCurrent->Prev;
  // Stepping back from the first node leaves no current node, so the position becomes FCount, past
  // the end, and not -1.
  FPosition = FCurrent != nullptr ? FPosition - 1 : FCount;
}

void TDoubleLinkedList::MoveTo(int32_t N) {
  CheckPrecondition(N >= 0 && N <= FCount, "TDoubleLinkedList.MoveTo: position outside the list");
  if (N == FPosition) return;
  if (N == 0) {
    First();
  } else if (N == FCount - 1) {
    // A shortcut for the last node; other targets are reached step by step from the present
    // position.
    Last();
  } else {
    while (FPosition < N) Next();
    while (FPosition > N) Prior();
  }
}

void* TDoubleLinkedList::GetCurrent() const { return FCurrent != nullptr ? FCurrent->Data.get() : nullptr; }

void TDoubleLinkedList::Insert(const void* Item) {
  // The unique_ptr holds the node until its data is filled in, so a failed allocation frees it and
  // leaves the list unchanged.
  auto owned = std::make_unique<TDoubleLinkedNode>();
  owned->Data.reset(new uint8_t[FItemSize]);
  std::memcpy(owned->Data.get(), Item, FItemSize);
  TDoubleLinkedNode* node = owned.release();
  if (FCurrent == nullptr) {
    AppendNode(FFirst, FLast, node);
    ++FCount;
    // Still past the end after the append, so repeated inserts build the list in calling order.
    FPosition = FCount;
    return;
  }
  node->Next = FCurrent;
  node->Prev = FCurrent->Prev;
  if (FCurrent->Prev != nullptr)
    FCurrent->Prev->Next = node;
  else
    FFirst = node;
  FCurrent->Prev = node;
  ++FCount;
  // The current node has moved up one place: inserting before position 1 leaves the same node
  // current at position 2.
  ++FPosition;
}

void TDoubleLinkedList::DeleteCurrent() {
  TDoubleLinkedNode* node = FCurrent;
  if (node == nullptr) return;
  if (node->Prev != nullptr)
    node->Prev->Next = node->Next;
  else
    FFirst = node->Next;
  if (node->Next != nullptr)
    node->Next->Prev = node->Prev;
  else
    FLast = node->Prev;
  // FPosition needs no change. After deleting the last of 3 nodes, FCurrent is null and the
  // position 2 equals the new count.
  FCurrent = node->Next;
  --FCount;
  delete node;
}

void TDoubleLinkedList::Clear() {
  First();
  while (FFirst != nullptr) DeleteCurrent();
  FPosition = 0;
}

void TDoubleLinkedList::Sort(TDoubleLinkedListGreater Greater, void* Data) {
  if (FFirst == nullptr) return;
  FFirst = MergeSortChain(FFirst, FCount, Greater, Data);
  FFirst->Prev = nullptr;
  FLast = FFirst;
  // The merge returns only the head, so the tail is found by walking FCount - 1 links.
  for (int32_t i = 1; i < FCount; ++i) FLast = FLast->Next;
  First();
}

// Recursion depth is the logarithm of N.
TDoubleLinkedNode* TDoubleLinkedList::MergeSortChain(TDoubleLinkedNode* Chain, int32_t N,
                                                     TDoubleLinkedListGreater Greater, void* Data) {
  if (N < 2) {
    if (Chain != nullptr) Chain->Next = nullptr;
    return Chain;
  }
  int32_t half = N / 2;
  TDoubleLinkedNode* cut = Chain;
  // Stops at the last node of the first half: for N = 5, half is 2, cut moves one link, and the
  // second chain gets 3 nodes.
  for (int32_t i = 1; i < half; ++i) cut = cut->Next;
  TDoubleLinkedNode* second = cut->Next;
  cut->Next = nullptr;
  TDoubleLinkedNode* a = MergeSortChain(Chain, half, Greater, Data);
  TDoubleLinkedNode* b = MergeSortChain(second, N - half, Greater, Data);
  return MergeChains(a, b, Greater, Data);
}

TDoubleLinkedNode* TDoubleLinkedList::MergeChains(TDoubleLinkedNode* A, TDoubleLinkedNode* B,
                                                  TDoubleLinkedListGreater Greater, void* Data) {
  TDoubleLinkedNode* head = nullptr;
  TDoubleLinkedNode* tail = nullptr;
  // Advances the source chain before the node is appended, because the next append overwrites this
  // node's Next. On a tie Greater is false and A's node goes first; A is the earlier half, which
  // keeps the sort stable.
  auto take = [&](TDoubleLinkedNode*& From) {
    TDoubleLinkedNode* node = From;
    From = From->Next;
    AppendNode(head, tail, node);
  };
  while (A != nullptr && B != nullptr) take(Greater(Data, A->Data.get(), B->Data.get()) ? B : A);
  while (A != nullptr) take(A);
  while (B != nullptr) take(B);
  tail->Next = nullptr;
  return head;
}
