// A doubly linked list of fixed-size items with a current position and a
// stable merge sort.
//
// Position is the 0-based place of the current node; when there is no
// current node the list is "past the end" and Position equals Count.  Next
// past the end starts again at the first node, Prior past the end goes to
// the last.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classlib/SysUtils.h"

// True when Item2 must come before Item1.
using TDoubleLinkedListGreater = bool (*)(void* Data, const void* Item1, const void* Item2);

struct TDoubleLinkedNode {
  TDoubleLinkedNode* Prev = nullptr;
  TDoubleLinkedNode* Next = nullptr;
  std::unique_ptr<uint8_t[]> Data;
};

class TDoubleLinkedList : public TObject {
public:
  // ItemSize at least 1.
  explicit TDoubleLinkedList(int32_t ItemSize);
  ~TDoubleLinkedList() override;
  TDoubleLinkedList(const TDoubleLinkedList&) = delete;
  TDoubleLinkedList& operator=(const TDoubleLinkedList&) = delete;

  int32_t ItemSize() const { return FItemSize; }
  int32_t Count() const { return FCount; }
  int32_t Position() const { return FPosition; }

  void First();
  // Position Count - 1, 0 for an empty list.
  void Last();
  void Next();
  void Prior();
  // N from 0 to Count (Count is past the end).
  void MoveTo(int32_t N);
  // The current item's bytes; nullptr past the end.
  void* GetCurrent() const;
  bool IsEmpty() const { return FFirst == nullptr; }

  // A copy of ItemSize bytes before the current node (which stays
  // current), or at the end when past the end.
  void Insert(const void* Item);
  // Frees the current node; its successor becomes current at the same
  // position.  Nothing past the end.
  void DeleteCurrent();
  void Clear();
  // Stable merge sort, then the first node becomes current.
  void Sort(TDoubleLinkedListGreater Greater, void* Data);

private:
  TDoubleLinkedNode* MergeSortChain(TDoubleLinkedNode* Chain, int32_t N, TDoubleLinkedListGreater Greater,
                                    void* Data);
  static TDoubleLinkedNode* MergeChains(TDoubleLinkedNode* A, TDoubleLinkedNode* B,
                                        TDoubleLinkedListGreater Greater, void* Data);

  int32_t FItemSize;
  TDoubleLinkedNode* FFirst = nullptr;
  TDoubleLinkedNode* FLast = nullptr;
  TDoubleLinkedNode* FCurrent = nullptr;
  int32_t FCount = 0;
  int32_t FPosition = 0;
};
