// The one text search of the source editor and of the project search:
// Windows-1252 rules for case and for what counts as a word.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct TSourceFindOptions {
  // No Windows-1252 letter, digit or "_" directly before or after a match.
  bool WholeWord = false;
  // Otherwise characters compare by their Windows-1252 upper case.
  bool MatchCase = false;
  // Forward from From; backward finds the last match that starts before
  // From.
  bool Down = true;
};

// The position of the first match of Pattern in Text in the direction of
// Options, or npos (also for an empty pattern).  From is clamped to the
// text.
size_t SourceFindText(std::u16string_view Text, std::u16string_view Pattern, const TSourceFindOptions& Options,
                      size_t From);

// Windows-1252 letters, digits and "_": the characters of a word.
bool IsSourceWordChar(char16_t Ch);
// The Windows-1252 upper case of Ch; other characters as they are.
char16_t SourceUpperChar(char16_t Ch);
