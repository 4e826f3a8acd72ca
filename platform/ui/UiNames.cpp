/*
 * Carries names across the Qt boundary as UTF-8, the form fromStdString reads and toStdString
 * writes.
 */
#include "platform/ui/UiNames.h"

#include "platform/classlib/NameCrossing.h"

QString NameToQString(std::string_view Name) { return QString::fromStdString(NameToPlatform(Name)); }

std::string QStringToName(const QString& Name) { return NameFromPlatform(Name.toStdString()); }
