/*
 * Converts names between Windows-1252 and UTF-8, refusing on the way in what the program's form
 * cannot hold. The throwing form runs the trying form first and searches the name again only to
 * word its message.
 */
#include "platform/classlib/NameCrossing.h"

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

// The first UTF-16 unit of Wide that Windows-1252 lacks; npos when none.
size_t FirstUnheld(std::u16string_view Wide) {
  // A real "?" is skipped, since the conversion also answers "?" for a unit it cannot hold.
  for (size_t i = 0; i < Wide.size(); ++i)
    if (Wide[i] != u'?' && WideCharToAnsi(Wide[i]) == '?') return i;
  return std::u16string_view::npos;
}

}  // namespace

std::string NameToPlatform(std::string_view Name) { return AnsiToUtf8(Name); }

bool TryNameFromPlatform(std::string_view PlatformName, std::string& Name) {
  if (IsAscii(PlatformName)) {
    Name.assign(PlatformName);
    return true;
  }
  const std::u16string wide = Utf8ToWide(PlatformName);
  if (FirstUnheld(wide) != std::u16string::npos) return false;
  Name = WideToAnsi(wide);
  return true;
}

std::string NameFromPlatform(std::string_view PlatformName) {
  std::string name;
  if (TryNameFromPlatform(PlatformName, name)) return name;
  const std::u16string wide = Utf8ToWide(PlatformName);
  // Never npos here: the refusal above came from this same search over the same text.
  const size_t at = FirstUnheld(wide);
  // A surrogate pair is one character.
  const size_t length = at + 1 < wide.size() && wide[at] >= 0xD800 && wide[at] < 0xDC00 ? 2 : 1;
  throw EConvertError(u"Der Name \"" + wide + u"\" enth\u00E4lt das Zeichen \"" + wide.substr(at, length) +
                      u"\", das der Zeichensatz Windows-1252 nicht darstellen kann");
}
