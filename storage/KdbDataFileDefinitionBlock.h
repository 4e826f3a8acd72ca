// The level-5 header of a table data file: a fixed part up to offset 4529
// and the definition block after it, which holds the whole table definition
// and is encrypted as one buffer.  The block is padded so that the records
// begin on a multiple of 8192 bytes with room to spare.
#pragma once

#include <cstdint>
#include <string>

#include "storage/KdbDataFileHeader.h"

// D, the size of the block whose items take ContentSize bytes.
int32_t DefinitionBlockSize(int32_t ContentSize);

// Offsets 0 to 4528: signature, level, method, record count, next RecordId,
// the index area zeroed and D.
void WriteFixedPartLevel5(TKdbHeaderWriter& Writer, const TKdbDataFileHeader& Header, int32_t DefinitionSize);
// Reads the fixed part after the level word into Header (method, record
// count, next RecordId) and returns D; the index area is skipped.
int32_t ReadFixedPartLevel5(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header);

// The items of the definition block, neither padded nor encrypted.  The
// check text and the protection password (single-byte, unscrambled) come
// from Header.
std::string BuildDefinitionBlock(const TKdbDataFileHeader& Header, const TKdbNamedDefs* CandidateKeys,
                                 const TKdbNamedDefs* ForeignKeys);
// Reads a decrypted definition block.  A check text without its fixed
// letters, or for the protection method a stored password other than
// Password, raises KdbErrorInvalidCredentials; damage raises
// KdbErrorBadTableHeader.
void ReadDefinitionBlock(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header, const std::string& Password);

// A new check text: 40 random lower-case letters carrying the fixed ones.
std::u16string NewLevel5CheckText();
bool IsLevel5CheckText(std::u16string_view Text);
