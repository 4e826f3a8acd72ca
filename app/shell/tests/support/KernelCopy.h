// Making a kernel for one application, as the tests need it: the start
// block's bytes from its fields, and those bytes written into a copy of
// kestreldb-runtime where the ELF file keeps the section ".kdbstart".
#pragma once

#include <cstdint>
#include <string>

#include "app/shell/HldRuntimeFrame.h"

// The block for Name, Mode, Password (Windows-1252) and Key: the name
// zero-ended, the password scrambled, the key masked.  False, Block left
// as it was, for a name over 255 bytes or a password over 40 characters
// or holding "ÿ" (byte FFh, which scrambles to the ending zero).
bool MakeStartBlock(const std::string& Name, int16_t Mode, const std::string& Password, uint32_t Key,
                    THldStartBlockBytes& Block);

// Writes the block for ProjectFile (named relative to the copy's folder),
// Mode, Password and Key into the section ".kdbstart" of the kernel copy
// KernelFile.  False, the file unchanged, when the block is refused (see
// MakeStartBlock) or the copy is no 64-bit little-endian ELF file with a
// section of that name and the block's size.
bool FillKernelStartBlock(const std::string& KernelFile, const std::string& ProjectFile, int16_t Mode,
                          const std::string& Password, uint32_t Key);
