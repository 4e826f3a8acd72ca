// The rule a column name must follow, and the conversion of any text into
// a valid column name.  Names are single-byte (Windows-1252) text: a name
// has 1 to 39 characters, starts with a letter (A-Z, a-z, Ä, Ö, Ü, ä, ö, ü)
// and goes on with letters, digits, "-", "_" and ß.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True for a character that cannot start a name.
bool IsInvalidNameStart(char C);
// True for a character that a name cannot hold.
bool IsInvalidNameChar(char C);
// 0 for a valid name; 1 when it is empty or has 40 or more characters; 2
// when it holds a character that is not allowed where it stands.
int32_t CheckColumnName(std::string_view Name);
// Text turned into a valid column name: "A" in place of a first character
// that cannot start a name, blanks to "_", other characters a name cannot
// hold dropped.  The length is not limited; an empty text stays empty.
std::string MakeValidColumnName(std::string_view Text);
