// The opcodes as language/code/ByteCode.h declares them, read from the
// header's text, so that tests can hold every user of the byte code to its
// one numbering without a copy of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

struct TOpcodeDeclaration {
  std::string Name;
  int32_t Line = 0;
  // The byte; for an alias, the byte of the name it is written as.
  int32_t Value = -1;
  // The other opcode's name when the declaration is written as one.
  std::string AliasOf;
};

// The top folder of the source tree.
std::filesystem::path SourceRoot();
// Every "constexpr uint8_t oc... = ...;" of ByteCode.h in header order.
std::vector<TOpcodeDeclaration> ReadOpcodeDeclarations();
// The bytes that have a declared opcode.
std::set<uint8_t> DeclaredOpcodes();
