// Benchmarks of the studio: its settings kept in a scratch folder, never
// the user's, and the sample project made there.
#pragma once

#include <QProcess>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "access/KdbEngineInterface.h"
#include "app/shell/StudioParts.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/modules/KdbLanguageModules.h"

namespace KdbBench {

// Before the application: settings under Folder, the offscreen platform
// unless the caller chose another.
inline void KeepStudioSettingsIn(const std::string& Folder) {
  setenv("XDG_DATA_HOME", (Folder + "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Folder + "config").c_str(), 1);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The studio's parts registered and the sample made in Folder + "Kunden";
// false, with the maker's error printed, when it failed.
inline bool MakeStudioSample(const std::string& Folder, const char* Program) {
  RegisterKdbAccess();
  RegisterKdbLanguageModules();
  RegisterKdbLanguageHost();
  RegisterStudioParts();
  QProcess make;
  make.start(KDB_MAKE_SAMPLE, {QString::fromStdString(Folder + "Kunden")});
  if (make.waitForFinished(120000) && make.exitCode() == 0) return true;
  std::fprintf(stderr, "%s: the sample maker failed: %s\n", Program, make.readAllStandardError().toStdString().c_str());
  return false;
}

}  // namespace KdbBench
