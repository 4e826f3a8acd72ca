// Identifiers of KestrelPL: the names of members, parameters and variables.
//
// An identifier has 1 to 40 characters; the first is a letter, the others
// letters, digits, "-" or "_".  Letters are "A" to "Z", Ä, Ö, Ü and ß in
// either case (Latin-1 upper-casing first), so é is no letter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t EasyMaxIdentifier = 40;

bool IsEasyLetter(char Ch);
// A letter, a digit, "-" or "_".
bool IsEasyIdentifierChar(char Ch);
bool IsValidEasyIdentifier(std::string_view Name);
// Name with a first character that is no letter, and every later character
// that is not allowed, replaced by "_".  The length is kept.
std::string MakeEasyIdentifier(std::string_view Name);
