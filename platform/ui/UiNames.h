// File, folder and program names at the boundary to Qt, through the name
// rule (platform/classlib/NameCrossing.h): inside the program a name is
// Windows-1252, Qt holds it in UTF-16.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString NameToQString(std::string_view Name);
// Raises EConvertError, naming the name, for one that Windows-1252 cannot
// hold.
std::string QStringToName(const QString& Name);
