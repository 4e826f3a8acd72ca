// Copying of the right-leaning chains of the SQL trees by iteration, so
// that a chain of any length costs no stack.
#pragma once

#include <memory>

// A copy of the chain from First along Link; CopyNode makes the copy of one
// node without its link.
template <class T, class TCopyNode>
std::unique_ptr<T> CloneSqlChain(const T* First, std::unique_ptr<T> T::*Link, TCopyNode CopyNode) {
  std::unique_ptr<T> first;
  T* last = nullptr;
  for (const T* node = First; node; node = (node->*Link).get()) {
    std::unique_ptr<T> copy = CopyNode(*node);
    T* raw = copy.get();
    (last ? last->*Link : first) = std::move(copy);
    last = raw;
  }
  return first;
}
