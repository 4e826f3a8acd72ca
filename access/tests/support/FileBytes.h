// Whole files as bytes, for the tests that compare what a file format wrote
// or hand it a file written by hand.
#pragma once

#include <string>
#include <string_view>

// The bytes of the file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& Path);
// Replaces the file by Bytes.
void WriteFileBytes(const std::string& Path, std::string_view Bytes);
