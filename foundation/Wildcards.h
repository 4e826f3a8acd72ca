// Wildcard matching of texts: a run of any characters, any one character and
// an escape that makes the next pattern character literal.
#pragma once

#include <string_view>

// True when Text matches Pattern.  An empty pattern matches every text.  An
// Escape of 0 means none.  Without CaseSensitive both sides are compared
// after UpCaseLatin1W.  A text used up matches a rest of the pattern only when
// that rest is empty or one AnyRun.
bool MatchWildcard(std::u16string_view Text, std::u16string_view Pattern, bool CaseSensitive, char16_t Escape,
                   char16_t AnyRun, char16_t AnyChar);
// Single-byte texts, "*" and "?", no escape, ignoring case.
bool MatchWildcardStr(std::string_view Text, std::string_view Pattern);
