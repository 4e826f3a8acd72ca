// The pattern matcher of SQL LIKE.
//
// It keeps the rules of SQL, which differ from the wildcard routine of the
// language: an empty pattern matches only the empty text, and a run
// wildcard matches the empty run wherever it stands, so that "a%%" matches
// "a".
#pragma once

#include <string_view>

// The characters that a LIKE pattern gives a meaning to; 0 for none.
struct TSqlLikeWildcards {
  char16_t AnyRun = u'%';
  char16_t AnyChar = u'_';
  // Makes the next pattern character literal; a pattern that ends in it
  // matches nothing.
  char16_t Escape = 0;
};

// True when Text matches Pattern.  Without CaseSensitive both sides are
// compared after UpCaseLatin1W.  Takes time in proportion to text times
// pattern at most.
bool SqlLikeMatch(std::u16string_view Text, std::u16string_view Pattern, bool CaseSensitive,
                  const TSqlLikeWildcards& Wildcards);
