// The form file: a 6-byte magic "WKDBMS", a signed 16-bit version and one
// form body.  Files of versions 43 to 59 are read (older bodies are
// converted while they load); 59 is written.
//
// Every damage (a file cut short, a count or size that the remaining bytes
// cannot hold, nesting deeper than the model allows) is refused with
// "Die Formulardatei %s ist beschädigt." naming the file without its folder.
// A file is written as a whole into a temporary file beside it, synced and
// renamed over the old one, so a failure leaves the old form in place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class TStream;
class THldMask;

// Larger files are refused as damaged before they are loaded.
constexpr int64_t HldFormFileMaxSize = int64_t(256) * 1024 * 1024;

// Raises the damaged-file error for FileName (its folder dropped).
[[noreturn]] void RaiseFormFileDamaged(std::string_view FileName);

// Reads and checks the magic and the version.  Raises "Wrong form file
// type.", the old- or new-version message, or the damaged-file error for a
// head cut short.  Returns the version.
int16_t ReadFormFileHead(TStream& Stream, std::string_view FileName);
void WriteFormFileHead(TStream& Stream);

// Reads a whole form file held in Bytes into Form (its pages are appended;
// callers reusing a form clear it first), then resolves linked file names
// against Directory (with a trailing delimiter).  Errors name FileName.
void LoadFormFromBytes(THldMask& Form, std::span<const uint8_t> Bytes, std::string_view FileName,
                       std::string_view Directory);
// Reads the whole file FileName into Bytes; false (nothing read) when it
// is larger than MaxSize.  A file that cannot be opened or read raises
// EInOutError.  Report files are read the same way.  What saves of
// FileName killed in other processes left beside it is removed first.
bool ReadWholeFile(const std::string& FileName, int64_t MaxSize, std::string& Bytes);
// Loads the file from disk: the size is checked, then LoadFormFromBytes
// with the file's own folder.  A file that cannot be opened raises
// EInOutError.
void LoadFormFile(THldMask& Form, const std::string& FileName);
// The two halves of LoadFormFile: the file's bytes, the size checked (the
// same errors), and the form of bytes read from FileName.
std::string ReadFormFileBytes(const std::string& FileName);
void LoadFormFileBytes(THldMask& Form, const std::string& FileName, const std::string& Bytes);

// The bytes of a form file of Form, linked names written relative to
// Directory; Form keeps its absolute names.  A text too long for the file
// raises the element's message and nothing is written.
std::string SaveFormToBytes(THldMask& Form, std::string_view Directory);
// Writes the form file in one piece over FileName (see the top).  A failure
// raises EInOutError and leaves the old file as it was.
void SaveFormFile(THldMask& Form, const std::string& FileName);

// How SaveFormFile puts the bytes on disk; SysReplaceFileContents unless a
// test installs a double.  Returns false with the last error set.
using THldFormFileWriter = bool (*)(const std::string& Name, std::string_view Data);
// Installs Writer (nullptr: the default) and returns the one before.
THldFormFileWriter SetFormFileWriter(THldFormFileWriter Writer);
