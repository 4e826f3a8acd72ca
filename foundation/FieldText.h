// Zero-terminated texts in fixed-size fields of records.
//
// A char[n] field holds an ANSI text of at most n - 1 bytes followed by a
// zero, a wide[n] field the same in UTF-16 code units (2n bytes).  Records
// that come from a caller need not hold that zero, so the readers stop at
// the first zero or after n - 1 units, and never read past the field.  The
// writers zero-fill the whole field first, so a record written here always
// holds its zero and no stale bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text of the char[Field] field at Offset.
std::string ReadFieldText(const void* Buffer, size_t Offset, size_t Field);
// The text of the wide[Field] field at Offset (Field in code units).
std::u16string ReadFieldTextW(const void* Buffer, size_t Offset, size_t Field);
// Zero-fills the field, then writes Text cut to Field - 1 units.
void WriteFieldText(void* Buffer, size_t Offset, size_t Field, std::string_view Text);
void WriteFieldTextW(void* Buffer, size_t Offset, size_t Field, std::u16string_view Text);

// A list in a wide[Field] field: each name followed by a zero unit, the list
// ended by an empty name.  The reader takes the names within the first
// Field - 1 units; a name cut there by the field's end is the last one.
std::vector<std::u16string> ReadFieldTextListW(const void* Buffer, size_t Offset, size_t Field);
// Zero-fills the field and writes the names in order while a name, its zero
// and the closing zero still fit; an empty name ends the list early.  The
// number of names written.
size_t WriteFieldTextListW(void* Buffer, size_t Offset, size_t Field, const std::vector<std::u16string>& Names);
