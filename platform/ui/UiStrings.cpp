/*
 * Converts text between Windows-1252 and QString with UTF-16 as the step between; the wide
 * functions copy the code units unchanged, surrogate pairs and embedded zeros included.
 */
#include "platform/ui/UiStrings.h"

#include "platform/classlib/CodePages.h"

QString AnsiToQString(std::string_view Text) { return WideToQString(AnsiToWide(Text)); }

std::string QStringToAnsi(const QString& Text) { return WideToAnsi(QStringToWide(Text)); }

QString WideToQString(std::u16string_view Text) {
  return QString(reinterpret_cast<const QChar*>(Text.data()), static_cast<qsizetype>(Text.size()));
}

std::u16string QStringToWide(const QString& Text) {
  return std::u16string(reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<size_t>(Text.size()));
}
