#include "app/shell/HldStudioProgram.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "access/KdbEngineInterface.h"
#include "app/shell/HldFrame.h"
#include "app/shell/StudioParts.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/modules/KdbLanguageModules.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Messages.h"

namespace {
bool IsSet(const char* Name) {
  const char* value = std::getenv(Name);
  return value != nullptr && value[0] != '\0';
}
}  // namespace

bool HasDisplay(int Argc, char** Argv) {
  if (IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return true;
  for (int i = 1; i < Argc; ++i)
    if (std::strcmp(Argv[i], "-platform") == 0 || std::strncmp(Argv[i], "-platform=", 10) == 0) return true;
  return false;
}

int RunStudio(int& Argc, char** Argv, const std::function<void(THldFrame&)>& Started) {
  if (!HasDisplay(Argc, Argv)) {
    // Qt alone would abort here.
    std::fputs("kestreldb-studio: Keine grafische Anzeige gefunden (DISPLAY ist nicht gesetzt).\n", stderr);
    std::fputs("kestreldb-studio: Ohne Bildschirm l\xC3\xA4uft das Programm mit QT_QPA_PLATFORM=offscreen; "
               "Bildschirmfotos macht tools/ui-look.sh.\n",
               stderr);
    return 1;
  }
  TGuardedApplication application(Argc, Argv);
  // Qt has taken its own options out of the arguments by now.
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (arguments[i].startsWith('-')) {
      std::fprintf(stderr, "kestreldb-studio: unbekannte Option '%s'\n", arguments[i].toUtf8().constData());
      std::fputs("Aufruf: kestreldb-studio [PROJEKTDATEI [/p | /P]]\n", stderr);
      return 2;
    }
  SetApplicationTitle(StudioTitle);
  // The engine, the language and its host first: the windows use them.
  RegisterKdbAccess();
  RegisterKdbLanguageModules();
  RegisterKdbLanguageHost();
  RegisterStudioParts();
  // A name the program cannot hold (its own folder's, say) ends it here,
  // named in a box.
  std::unique_ptr<THldFrame> frame;
  if (!Guarded([&] { frame = std::make_unique<THldFrame>(nullptr); })) return 1;
  SetMainForm(frame.get());
  PostMessage(frame.get(), WM_USER + 1);
  if (Started) Started(*frame);
  const int code = application.exec();
  SetMainForm(nullptr);
  frame.reset();
  return code;
}
