// The engine stack: a last-in, first-out stack of byte blocks on which a
// session saves the state of nested operations (sorts, accessor positions,
// declarations) and takes it back in reverse order.
//
// Every block is a heap copy of the pushed bytes.  A node address serves as
// a mark: PopTo comes back to it, for instance when an exception passes an
// evaluation.  Popping from an empty stack, or with a count that is not the
// size of the top block, is a broken internal rule (EcvPreconditionFailed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/classlib/SysUtils.h"

struct TKdbStackNode {
  std::unique_ptr<uint8_t[]> Data;
  int32_t Size = 0;
  TKdbStackNode* Next = nullptr;
};

class TKdbStack : public TObject {
public:
  TKdbStack() = default;
  ~TKdbStack() override;
  TKdbStack(const TKdbStack&) = delete;
  TKdbStack& operator=(const TKdbStack&) = delete;

  // Pushes a copy of Count bytes; returns the previous top, the mark to come
  // back to.  A negative Count is refused.
  TKdbStackNode* Push(const void* Buffer, int32_t Count);
  // Pushes a 32-bit length followed by the characters.
  TKdbStackNode* PushString(std::string_view S);
  // Copies the top block into Buffer and discards it.  Count must be the
  // block's size; the block is discarded also when it is not, after the
  // smaller of the two sizes was copied.
  void Pop(void* Buffer, int32_t Count);
  // The characters of a block pushed by PushString; the block is discarded.
  void PopString(std::string& S);
  // Discards the top block.
  void Drop();

  // The top node, nullptr for an empty stack.
  TKdbStackNode* Mark() const { return FTop; }
  // The byte count of the top block, 0 for an empty stack.
  int32_t TopSize() const { return FTop ? FTop->Size : 0; }
  // Discards blocks until Mark is on top or the stack is empty.
  void PopTo(const TKdbStackNode* Mark);
  bool IsEmpty() const { return FTop == nullptr; }

private:
  TKdbStackNode* FTop = nullptr;
};
