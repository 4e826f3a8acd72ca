// The memo, blob and file routines of group 207: memo fields to and from
// text files and the RAM text, blob fields embedding or linking files, the
// RAM text's replacement and clipboard, and the dBase import.
//
// Blob data starts with a 16-bit type word: media kind x 2 for embedded
// data, media kind x 2 - 1 for a link, whose data is a 16-bit length and
// the file name relative to the table's folder.
#pragma once

#include <cstdint>
#include <string>

// Registers the routines with the built-in routine table.
void RegisterMemoRoutines();

// The blob data of a link to FileName with media kind Kind.
std::string MakeLinkedBlob(uint8_t Kind, const std::string& FileName);
// The file name of a linked blob's data; empty for embedded or short data.
std::string LinkedBlobFileName(const std::string& Data);
