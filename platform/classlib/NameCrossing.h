// Names at the border to the platform.
//
// Inside the program a file, folder, table or program name is single-byte
// Windows-1252 text like every other text.  The file system, Qt's strings,
// the command line, the environment, started processes and the clipboard's
// file lists use UTF-8 (Qt: UTF-16).  A name is converted by these routines,
// exactly where it crosses, and nowhere else, so it is never converted twice
// nor left unconverted.  A platform name holding a character that
// Windows-1252 cannot hold is refused with a message naming it; it never
// becomes "?", which would name another file.
#pragma once

#include <string>
#include <string_view>

// The platform's (UTF-8) form of the program's name Name; never fails.
std::string NameToPlatform(std::string_view Name);

// The program's form of the platform name PlatformName (UTF-8) into Name.
// False, Name untouched, when PlatformName holds a character Windows-1252
// lacks or is no valid UTF-8.
bool TryNameFromPlatform(std::string_view PlatformName, std::string& Name);

// As TryNameFromPlatform; a name it refuses raises EConvertError whose
// message names the name and the character.
std::string NameFromPlatform(std::string_view PlatformName);
