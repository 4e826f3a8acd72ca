/*
 * Keeps the pushed blocks in a linked list whose head is FTop. Push links a node in front, and
 * each way of removing one ends in Drop, which unlinks and frees it.
 */
#include "foundation/KdbStack.h"

#include <algorithm>
#include <cstring>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"

TKdbStack::~TKdbStack() { PopTo(nullptr); }

TKdbStackNode* TKdbStack::Push(const void* Buffer, int32_t Count) {
  CheckPrecondition(Count >= 0, "TKdbStack.Push: negative block size");
  auto node = std::make_unique<TKdbStackNode>();
  node->Data.reset(new uint8_t[Count > 0 ? Count : 1]);
  if (Count > 0) std::memcpy(node->Data.get(), Buffer, Count);
  node->Size = Count;
  TKdbStackNode* previous = FTop;
  node->Next = previous;
  FTop = node.release();
  // Null when the stack was empty, and PopTo(nullptr) then empties it again.
  return previous;
}

TKdbStackNode* TKdbStack::PushString(std::string_view S) {
  // Leaves room for the length word, so length + 4 cannot overflow.
  CheckPrecondition(S.size() <= static_cast<size_t>(INT32_MAX - 4), "TKdbStack.PushString: text too long");
  auto length = static_cast<int32_t>(S.size());
  std::string block(4 + S.size(), '\0');
  TcvMemory::WriteInt32(block.data(), 0, length);
  std::memcpy(block.data() + 4, S.data(), S.size());
  return Push(block.data(), length + 4);
}

void TKdbStack::Pop(void* Buffer, int32_t Count) {
  CheckPrecondition(FTop != nullptr, "TKdbStack.Pop: the stack is empty");
  int32_t size = FTop->Size;
  // For a block of 4 bytes, a Count of 6 copies 4 and a Count of -1 copies none.
  int32_t copied = std::clamp(Count, 0, size);
  if (copied > 0) std::memcpy(Buffer, FTop->Data.get(), copied);
  // Dropped before the check, so the block is gone even when the check raises.
  Drop();
  CheckPrecondition(Count == size, "TKdbStack.Pop: the count differs from the size of the top block");
}

void TKdbStack::PopString(std::string& S) {
  CheckPrecondition(FTop != nullptr, "TKdbStack.PopString: the stack is empty");
  if (FTop->Size < 4) {
    Drop();
    CheckPrecondition(false, "TKdbStack.PopString: the top block holds no text");
  }
  // The length comes from the block size; the stored length word is not consulted.
  S.assign(reinterpret_cast<const char*>(FTop->Data.get()) + 4, FTop->Size - 4);
  Drop();
}

void TKdbStack::Drop() {
  CheckPrecondition(FTop != nullptr, "TKdbStack.Drop: the stack is empty");
  TKdbStackNode* node = FTop;
  FTop = node->Next;
  delete node;
}

// A mark that is no longer on the stack empties it.
void TKdbStack::PopTo(const TKdbStackNode* Mark) {
  while (FTop != nullptr && FTop != Mark) Drop();
}
