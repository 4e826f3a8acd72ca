/*
 * Keeps a singly linked list with a tail pointer and a count, so that appending takes constant
 * time and copying needs only clearing and appending.
 */
#include "foundation/KdbIntList.h"

int32_t IntListAdd(TKdbIntList& List, int32_t Value) {
  auto node = new TKdbIntListNode{Value, nullptr};
  if (List.Last != nullptr)
    List.Last->Next = node;
  else
    List.First = node;
  List.Last = node;
  ++List.Count;
  return 0;
}

void IntListClear(TKdbIntList& List) {
  TKdbIntListNode* node = List.First;
  while (node != nullptr) {
    TKdbIntListNode* next = node->Next;
    delete node;
    node = next;
  }
  List = TKdbIntList{0, nullptr, nullptr};
}

void IntListAssign(const TKdbIntList& Source, TKdbIntList& Dest) {
  // Without this test, clearing Dest would free the nodes about to be copied.
  if (&Source == &Dest) return;
  IntListClear(Dest);
  for (const TKdbIntListNode* node = Source.First; node != nullptr; node = node->Next) IntListAdd(Dest, node->Value);
}
