// The integer list: a singly linked list of 32-bit values, the payload of
// an engine variant of type 9.
//
// The record is plain data so that a variant can hold it; whoever holds a
// list frees its nodes with IntListClear.
#pragma once

#include <cstdint>

struct TKdbIntListNode {
  int32_t Value = 0;
  TKdbIntListNode* Next = nullptr;
};

struct TKdbIntList {
  int32_t Count = 0;
  TKdbIntListNode* First = nullptr;
  TKdbIntListNode* Last = nullptr;
};

// Appends Value; returns 0.
int32_t IntListAdd(TKdbIntList& List, int32_t Value);
// Frees every node; Count, First and Last become 0.
void IntListClear(TKdbIntList& List);
// Dest := a copy of every value of Source in order (nothing when both are
// the same list).
void IntListAssign(const TKdbIntList& Source, TKdbIntList& Dest);
