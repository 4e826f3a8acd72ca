// File routines of the engine's string and file unit: copy, erase, the
// read-only attribute, existence, full names, and the program's own file.
#pragma once

#include <cstdint>
#include <string>

// Copies Src over Dst (an existing Dst is replaced); 0, or 101 when the copy
// fails (Src missing or open for writing elsewhere, Dst in use, disk full).
// A failed copy leaves no partial Dst behind.
int32_t CopyDiskFile(const std::string& Src, const std::string& Dst);
// Clears the file's attributes and erases it; 0, or the operating system's
// error (2 missing, 32 open elsewhere, ...).
int32_t EraseShortFile(const std::string& Name);
// Sets the attributes of the named file (only read-only has a meaning
// here); 0, or -3 when they cannot be set.
int32_t SetShortFileAttr(const std::string& Name, int32_t Attr);
// True when a file of that name exists and is not a directory.
bool IsPlainFile(const std::string& Name);
// The full path of Name against the current directory.
std::string ExpandShortFileName(const std::string& Name);

// The running program's expanded path, taken once at start-up, split into
// its folder (with the trailing delimiter), base name and extension (with
// its point).
const std::string& ProgramFileDir();
const std::string& ProgramFileBase();
const std::string& ProgramFileExt();
