// Texts on streams with a length or count in front.  These are file layouts:
// what one part of the system writes another reads.
//
//   Str16      16-bit length N, then N bytes
//   Str32      32-bit length N, then N bytes
//   Str16W     16-bit count N, then N UTF-16 units (2N bytes)
//   Str32W     32-bit count N, then N units
//   FixedStrW  Str16W of a text of at most F units, then F - N zero units:
//              2 + 2F bytes in all
//   FixedString  a field of S bytes: a text of at most S - 1 bytes, then
//              zero bytes up to S; the text ends at the first zero byte
//
// Integers are little-endian; single-byte texts are Windows-1252.  A short
// stream, or a length or count that the stream or the field cannot hold,
// raises EReadError; a text too long for its prefix or field raises
// EWriteError instead of writing a layout that reads back wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TStream;

std::string ReadStr16(TStream& Stream);
void WriteStr16(TStream& Stream, std::string_view Text);
void WriteStr32(TStream& Stream, std::string_view Text);
std::u16string ReadStr16W(TStream& Stream);
void WriteStr16W(TStream& Stream, std::u16string_view Text);
// A count of 0 or less gives the empty text.
std::u16string ReadStr32W(TStream& Stream);
void WriteStr32W(TStream& Stream, std::u16string_view Text);
// Reads Str16W and skips the padding up to 2 + 2F bytes.
std::u16string ReadFixedStrW(TStream& Stream, int32_t F);
void WriteFixedStrW(TStream& Stream, std::u16string_view Text, int32_t F);
// Reads a field of Size bytes: the text up to its first zero byte, at most
// Size - 1 bytes when the field holds none.
std::string ReadFixedString(TStream& Stream, int32_t Size);
// Writes Text and zero bytes up to Size.  Text must leave room for one zero
// byte: a longer text (or one holding a zero byte) raises EWriteError.
void WriteFixedString(TStream& Stream, std::string_view Text, int32_t Size);
