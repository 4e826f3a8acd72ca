// Items of a separated list, with quoting.
//
// From the 1-based position Pos, blanks (tab, line feed, carriage return,
// space) are skipped.  An item that starts with QuoteChar runs inside quotes
// up to the closing character: ")" for "(", "]" for "[", "}" for "{", else
// QuoteChar itself.  Every closing character toggles the inside-quotes state
// (nesting is not counted); a Separator outside quotes ends the item.  The
// item loses trailing blanks and, when it was opened by the quote, one
// closing character at its end.  A QuoteChar of 0 means no quoting.
//
// ‹a, 'b,c' ,d› with "," and "'" gives a, b,c and d; ‹a,,b› gives a, an
// empty item and b; ‹a,› gives only a.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// True and Token := the next item, Pos past its separator; False (Token
// empty) when no item is left.
bool NextTokenW(std::u16string_view S, char16_t Separator, char16_t QuoteChar, std::u16string& Token, int32_t& Pos);
bool NextToken(std::string_view S, char Separator, char QuoteChar, std::string& Token, int32_t& Pos);
// The same with Token cut to MaxLen characters (at most 255).
bool NextTokenShort(std::string_view S, char Separator, char QuoteChar, std::string& Token, int32_t& Pos,
                    int32_t MaxLen = 255);
// Appends every item of S, converted to single-byte, to List.
void SplitTokensW(std::u16string_view S, char16_t Separator, char16_t QuoteChar, std::vector<std::string>& List);
// The items in order with Separator between them (none when 0), each
// enclosed in QuoteChar when that is not 0.
std::u16string JoinTokensW(const std::vector<std::string>& List, char16_t Separator, char16_t QuoteChar);

// The number (from 1) of the value of Values that a stored value whose
// text was Text keeps when a selection's values change: the first value
// equal to Text, else the first equal ignoring the case of ASCII letters; 0
// when none is.
int32_t EnumValueByText(const std::vector<std::string>& Values, std::string_view Text);
