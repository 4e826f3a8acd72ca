// Index keys: an int32 record number followed by the fields of an index
// definition (KdbIndexDef.h), each in exactly its size, and the order of
// keys that the index file's B-tree and the engine sorter use.
//
// Field values in a key are the column's storage form (KdbFieldCodec.h) cut
// or padded to the field size.  From table level 4 a field of a column with
// a null byte ends with that byte (0 = NULL), so NULL sorts before every
// value; below level 4 that last byte is not written (it stays 0) and
// decides only between equal values.  A String field is a short string (a
// length byte) below level 4 and, from level 4, a short string while its
// data (size without the null byte) is at most 256 bytes, else an int16
// length and the characters; a WideString field an int16 count and UTF-16
// units.  Reading a field never goes beyond it, whatever its bytes say.
//
// The relation builds and compares keys (TKdbRelation in KdbRelation.h:
// BuildKey, CompareKeys, ...); KdbKeyLayout.h hands that order to the
// B-tree and to the sorter.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "storage/KdbIndexDef.h"

using TKdbIndexKey = std::vector<uint8_t>;

// The record number of a key; EcvPreconditionFailed for a key shorter than
// 4 bytes.
int32_t KeyRecNo(std::span<const uint8_t> Key);
void SetKeyRecNo(std::span<uint8_t> Key, int32_t RecNo);
// Zeroes the key after its record number.
void ClearKeyData(std::span<uint8_t> Key);
// Copies the first Length bytes of Source into Dest; EcvPreconditionFailed
// when either is shorter.
void CopyKey(std::span<uint8_t> Dest, std::span<const uint8_t> Source, int32_t Length);
// A key of Definition's length, all zero but the record number.
void ResetKey(TKdbIndexKey& Key, const TKdbIndexDef& Definition, int32_t RecNo);
