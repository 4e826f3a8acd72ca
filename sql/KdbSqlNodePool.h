// Recycled memory for the syntax tree's most frequent nodes.  Every
// statement text makes and frees three nodes per expression; they are a few
// hundred bytes each, too many of one size for the heap's small per-thread
// caches, so that each one took the heap's general path both ways.  A class
// whose operators new and delete call Take and Give takes its blocks from a
// list of its own per thread and gives them back there, up to kSqlNodesKept;
// beyond that, for any other size (a derived class) and once the thread's
// list is gone at its end, the heap serves as before.
//
// Blocks on a list are poisoned for the address sanitizer, so that a node
// used after it was freed is still reported.
//
// Blocks go back to the heap by the unsized delete: clang before 19
// declares the sized one only under -fsized-deallocation.
#pragma once

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KDB_SQL_NODE_POISON(Address, Size) ASAN_POISON_MEMORY_REGION(Address, Size)
#define KDB_SQL_NODE_UNPOISON(Address, Size) ASAN_UNPOISON_MEMORY_REGION(Address, Size)
#else
#define KDB_SQL_NODE_POISON(Address, Size) ((void)(Address), (void)(Size))
#define KDB_SQL_NODE_UNPOISON(Address, Size) ((void)(Address), (void)(Size))
#endif

// The most blocks a thread keeps per class.
constexpr size_t kSqlNodesKept = 256;

template <class T>
class TSqlNodePool {
public:
  static void* Take(size_t Size) {
    if (Size == sizeof(T) && FHead) {
      TBlock* block = FHead;
      KDB_SQL_NODE_UNPOISON(block, sizeof(T));
      FHead = block->Next;
      --FCount;
      return block;
    }
    return ::operator new(Size);
  }

  static void Give(void* Address, size_t Size) {
    if (!Address) return;
    if (Size != sizeof(T) || FCount >= kSqlNodesKept || FGone) {
      ::operator delete(Address);
      return;
    }
    // The first block kept makes sure the thread frees the list at its end.
    if (FCount == 0) FDrain.Armed = true;
    auto* block = static_cast<TBlock*>(Address);
    block->Next = FHead;
    FHead = block;
    ++FCount;
    KDB_SQL_NODE_POISON(block, sizeof(T));
  }

  // Blocks kept by the calling thread, for tests.
  static size_t KeptBlocks() { return FCount; }

private:
  struct TBlock {
    TBlock* Next;
  };
  static_assert(sizeof(T) >= sizeof(TBlock));

  // Frees the thread's list at the thread's end; blocks given back after
  // that go to the heap.
  struct TDrain {
    bool Armed = false;
    ~TDrain() {
      FGone = true;
      while (FHead) {
        TBlock* block = FHead;
        KDB_SQL_NODE_UNPOISON(block, sizeof(T));
        FHead = block->Next;
        ::operator delete(block);
      }
      FCount = 0;
    }
  };

  static inline thread_local TBlock* FHead = nullptr;
  static inline thread_local size_t FCount = 0;
  static inline thread_local bool FGone = false;
  static inline thread_local TDrain FDrain;
};
