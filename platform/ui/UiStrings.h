// Text at the boundary to Qt.  Controls hold Windows-1252 texts and the
// exception classes wide texts; Qt holds UTF-16.  A character that
// Windows-1252 lacks becomes "?" on the way back.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString AnsiToQString(std::string_view Text);
std::string QStringToAnsi(const QString& Text);
QString WideToQString(std::u16string_view Text);
std::u16string QStringToWide(const QString& Text);
