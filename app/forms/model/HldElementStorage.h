// Storage for form elements.  A form of hundreds of elements is read into
// a few chunks of 64 KB instead of as many heap blocks, and the chunks of
// forms freed are kept for the next form: reading forms one after another
// neither grows and trims the heap nor touches fresh pages each time.
//
// Each block starts with a header that names its chunk and its size; a
// block above MaxPooledSize is a heap block of its own (no chunk).  A chunk
// is filled by one thread from its start, block after block.  It counts
// its live blocks, plus one while a thread fills it; any thread may free a
// block, and the chunk whose count drops to zero goes to the shelf (or
// back to the heap when the shelf is full).  A thread that finds its chunk
// empty of blocks fills it again from the start.
#pragma once

#include <cstddef>

namespace HldElementStorage {

inline constexpr size_t ChunkSize = 64 * 1024;
inline constexpr size_t MaxPooledSize = 4096;
// The most chunks kept for reuse (1 MB).
inline constexpr size_t MaxShelvedChunks = 16;

// A block of at least Size bytes, aligned for any element; raises
// std::bad_alloc when there is no memory.
void* Allocate(size_t Size);
// Frees a block of Allocate; nullptr does nothing.
void Free(void* Block) noexcept;
// The chunks on the shelf now.
size_t ShelvedChunkCount();

}  // namespace HldElementStorage
