/*
 * Builds the start block of an application and writes it over the section ".kdbstart" of a kernel
 * file. FillKernelStartBlock first has MakeStartBlock check and encode the values, then has
 * StartSectionOffset find the section through the ELF section table, and writes last. A refusal at
 * any step before the write therefore leaves the file as it was. The file keeps its length,
 * because the section must already have the block's size.
 */
#include "app/shell/tests/support/KernelCopy.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "access/KdbStatementCalls.h"
#include "foundation/Memory.h"

namespace {

// A name of 255 bytes and its ending zero fill bytes 0 to 255, just up to the mode at 256. The
// mode's two bytes end where the password starts, at 258.
constexpr size_t NameLimit = 255;
constexpr size_t PasswordLimit = 40;
constexpr size_t ModeOffset = 256;
constexpr size_t PasswordOffset = 258;
constexpr size_t KeyOffset = 519;

// The 64-bit ELF header and section header fields read here.
constexpr size_t ElfHeaderSize = 64;
constexpr size_t ShOffField = 0x28;
constexpr size_t ShEntSizeField = 0x3A;
constexpr size_t ShNumField = 0x3C;
constexpr size_t ShStrNdxField = 0x3E;
constexpr size_t SectionHeaderSize = 64;
constexpr size_t ShNameField = 0;
constexpr size_t ShOffsetField = 24;
constexpr size_t ShSizeField = 32;

// False also for a short read, since reading past the end sets the stream's fail state. That state
// stays until it is cleared.
bool ReadAt(std::fstream& File, uint64_t Offset, void* Buffer, size_t Size) {
  File.seekg(std::streamoff(Offset));
  File.read(static_cast<char*>(Buffer), std::streamsize(Size));
  return bool(File);
}

uint64_t U64(const void* Buffer, size_t Offset) { return uint64_t(TcvMemory::ReadInt64(Buffer, Offset)); }
uint32_t U32(const void* Buffer, size_t Offset) { return uint32_t(TcvMemory::ReadInt32(Buffer, Offset)); }
uint16_t U16(const void* Buffer, size_t Offset) { return uint16_t(TcvMemory::ReadInt16(Buffer, Offset)); }

// The file offset of the section ".kdbstart" of the block's size; 0 for
// none.  Every offset read is checked against the file's size.
uint64_t StartSectionOffset(std::fstream& File, uint64_t FileSize) {
  uint8_t header[ElfHeaderSize];
  if (!ReadAt(File, 0, header, sizeof header)) return 0;
  // "\x7F" "ELF", 64-bit, little-endian.
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F' || header[4] != 2 ||
      header[5] != 1)
    return 0;
  const uint64_t tableOffset = U64(header, ShOffField);
  const uint16_t entrySize = U16(header, ShEntSizeField);
  const uint16_t count = U16(header, ShNumField);
  const uint16_t namesIndex = U16(header, ShStrNdxField);
  // An index below count also rules out an empty table. The table's length is compared with what
  // is left behind tableOffset, not added to it, so a huge offset can't overflow the sum.
  if (entrySize < SectionHeaderSize || namesIndex >= count || tableOffset > FileSize ||
      uint64_t(count) * entrySize > FileSize - tableOffset)
    return 0;
  std::vector<uint8_t> table(size_t(count) * entrySize);
  if (!ReadAt(File, tableOffset, table.data(), table.size())) return 0;
  // The section names lie in a section of their own; this is its header.
  const uint8_t* names = table.data() + size_t(namesIndex) * entrySize;
  const uint64_t namesOffset = U64(names, ShOffsetField), namesSize = U64(names, ShSizeField);
  if (namesOffset > FileSize || namesSize > FileSize - namesOffset) return 0;
  std::vector<char> nameBytes(namesSize);
  if (!ReadAt(File, namesOffset, nameBytes.data(), nameBytes.size())) return 0;
  const std::string wanted = ".kdbstart";
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* section = table.data() + size_t(i) * entrySize;
    const uint32_t name = U32(section, ShNameField);
    // The name has 9 characters, so at least 10 bytes must be left for it and its zero. Comparing
    // the zero too keeps out longer names that begin the same way.
    if (name >= namesSize || namesSize - name <= wanted.size()) continue;
    // The name with its ending zero.
    if (std::memcmp(nameBytes.data() + name, wanted.c_str(), wanted.size() + 1) != 0) continue;
    const uint64_t offset = U64(section, ShOffsetField), size = U64(section, ShSizeField);
    // A section of the right name but the wrong size or place ends the search; no later one is
    // tried.
    if (size != StartBlockSize || offset > FileSize || size > FileSize - offset) return 0;
    return offset;
  }
  return 0;
}

}  // namespace

bool MakeStartBlock(const std::string& Name, int16_t Mode, const std::string& Password, uint32_t Key,
                    THldStartBlockBytes& Block) {
  if (Name.size() > NameLimit || Password.size() > PasswordLimit || Password.find('\xFF') != std::string::npos)
    return false;
  // The block starts zeroed, so bytes no field covers are 0. Block is assigned at the end, after
  // the checks have passed.
  THldStartBlockBytes block{};
  TcvMemory::WriteZStr(block.data(), 0, -1, Name);
  TcvMemory::WriteInt16(block.data(), ModeOffset, Mode);
  std::string scrambled = Password;
  KdbScrambleText(scrambled.data());
  TcvMemory::WriteZStr(block.data(), PasswordOffset, -1, scrambled);
  // The key is stored XORed with the mask, so key 0 is stored as the mask itself.
  TcvMemory::WriteInt32(block.data(), KeyOffset, int32_t(Key ^ StartKeyMask));
  Block = block;
  return true;
}

bool FillKernelStartBlock(const std::string& KernelFile, const std::string& ProjectFile, int16_t Mode,
                          const std::string& Password, uint32_t Key) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::absolute(KernelFile).parent_path();
  // For a kernel in /a and the project /a/b/c.kdb this gives "b/c.kdb". The result is empty when
  // no relative path exists, and is then refused.
  const std::string name = fs::absolute(ProjectFile).lexically_relative(folder).string();
  THldStartBlockBytes block;
  if (name.empty() || !MakeStartBlock(name, Mode, Password, Key, block)) return false;
  std::error_code error;
  const uint64_t size = fs::file_size(KernelFile, error);
  if (error) return false;
  // Opening for both reading and writing neither creates the file nor empties it.
  std::fstream file(KernelFile, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) return false;
  const uint64_t offset = StartSectionOffset(file, size);
  // 0 can stand for "not found", because the ELF header occupies the start of the file.
  if (offset == 0) return false;
  file.clear();
  file.seekp(std::streamoff(offset));
  file.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  // Flushing here brings a failed write into the stream's state before it is returned.
  file.flush();
  return bool(file);
}
