#include "app/forms/model/HldElementStorage.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KDB_POISON(Address, Size) ASAN_POISON_MEMORY_REGION(Address, Size)
#define KDB_UNPOISON(Address, Size) ASAN_UNPOISON_MEMORY_REGION(Address, Size)
#else
#define KDB_POISON(Address, Size) ((void)(Address), (void)(Size))
#define KDB_UNPOISON(Address, Size) ((void)(Address), (void)(Size))
#endif

namespace HldElementStorage {

namespace {

constexpr size_t Alignment = 16;

struct alignas(Alignment) TChunk {
  // Live blocks, plus one while a thread fills the chunk.
  std::atomic<int32_t> Live{0};
};

struct alignas(Alignment) THeader {
  TChunk* Chunk;  // nullptr: a heap block of its own
  size_t Size;    // the bytes after the header
};

constexpr size_t RoundUp(size_t Size) { return (Size + Alignment - 1) & ~(Alignment - 1); }

// The shelf has no destructor, so that a thread ending after the program's
// statics are gone can still put its chunk there.
struct TShelf {
  std::mutex Lock;
  TChunk* Chunks[MaxShelvedChunks];
  size_t Count;
};
TShelf& Shelf() {
  static TShelf* shelf = new TShelf{};
  return *shelf;
}

void Shelve(TChunk* Chunk) noexcept {
  TShelf& shelf = Shelf();
  {
    std::lock_guard<std::mutex> guard(shelf.Lock);
    if (shelf.Count < MaxShelvedChunks) {
      shelf.Chunks[shelf.Count++] = Chunk;
      return;
    }
  }
  KDB_UNPOISON(Chunk, ChunkSize);
  Chunk->~TChunk();
  ::operator delete(static_cast<void*>(Chunk));
}

// A chunk from the shelf or the heap, held by the thread that fills it.
TChunk* TakeChunk() {
  TChunk* chunk = nullptr;
  {
    TShelf& shelf = Shelf();
    std::lock_guard<std::mutex> guard(shelf.Lock);
    if (shelf.Count > 0) chunk = shelf.Chunks[--shelf.Count];
  }
  if (chunk == nullptr) {
    chunk = new (::operator new(ChunkSize)) TChunk;
    KDB_POISON(reinterpret_cast<char*>(chunk) + sizeof(TChunk), ChunkSize - sizeof(TChunk));
  }
  chunk->Live.store(1, std::memory_order_relaxed);
  return chunk;
}

// Drops one count of Chunk; the last one shelves it.
void Release(TChunk* Chunk) noexcept {
  if (Chunk->Live.fetch_sub(1, std::memory_order_acq_rel) == 1) Shelve(Chunk);
}

// The chunk the thread fills, and the bytes used of it.
struct TFilling {
  TChunk* Chunk = nullptr;
  size_t Used = 0;
  ~TFilling() {
    if (Chunk != nullptr) Release(Chunk);
  }
};
thread_local TFilling Filling;

}  // namespace

void* Allocate(size_t Size) {
  const size_t size = RoundUp(Size == 0 ? 1 : Size);
  const size_t need = sizeof(THeader) + size;
  if (size > MaxPooledSize) {
    auto* header = static_cast<THeader*>(::operator new(need));
    *header = {nullptr, size};
    return header + 1;
  }
  TFilling& filling = Filling;
  // No block of the thread's chunk lives any more: fill it from the start.
  if (filling.Chunk != nullptr && filling.Chunk->Live.load(std::memory_order_acquire) == 1)
    filling.Used = sizeof(TChunk);
  if (filling.Chunk == nullptr || filling.Used + need > ChunkSize) {
    TChunk* next = TakeChunk();
    if (filling.Chunk != nullptr) Release(filling.Chunk);
    filling.Chunk = next;
    filling.Used = sizeof(TChunk);
  }
  char* at = reinterpret_cast<char*>(filling.Chunk) + filling.Used;
  filling.Used += need;
  filling.Chunk->Live.fetch_add(1, std::memory_order_relaxed);
  KDB_UNPOISON(at, need);
  auto* header = reinterpret_cast<THeader*>(at);
  *header = {filling.Chunk, size};
  return header + 1;
}

void Free(void* Block) noexcept {
  if (Block == nullptr) return;
  THeader* header = static_cast<THeader*>(Block) - 1;
  TChunk* chunk = header->Chunk;
  if (chunk == nullptr) {
    ::operator delete(static_cast<void*>(header));
    return;
  }
  KDB_POISON(header, sizeof(THeader) + header->Size);
  Release(chunk);
}

size_t ShelvedChunkCount() {
  TShelf& shelf = Shelf();
  std::lock_guard<std::mutex> guard(shelf.Lock);
  return shelf.Count;
}

}  // namespace HldElementStorage
