/*
 * Turns a help command into a fragment and opens the help file's URL with it. The Show functions
 * go through Open, which reads the two values kept for the whole program, the help file name and
 * the opener. SetHelpFile has to come first; until then Open shows a message box and opens
 * nothing.
 */
#include "platform/ui/HelpRouter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "platform/classlib/CodePages.h"
#include "platform/ui/MessageBoxes.h"

namespace HelpRouter {
namespace {

// Built at the first call, so it is ready even for code that runs before main.
std::string& HelpFileName() {
  static std::string name;
  return name;
}

TUrlOpener& Opener() {
  static TUrlOpener opener;
  return opener;
}

// The help file's URL with Fragment; a box when there is no help file.
void Open(const QString& Fragment) {
  if (HelpFileName().empty()) {
    MessageBox(Utf8ToWide("Keine Hilfe verfügbar"), u"Information", MB_OK | MB_ICONINFORMATION);
    return;
  }
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(HelpFileName()));
  if (!Fragment.isEmpty()) url.setFragment(Fragment);
  if (Opener())
    Opener()(url);
  else
    QDesktopServices::openUrl(url);
}

}  // namespace

void SetHelpFile(const std::string& FileName) { HelpFileName() = FileName; }
const std::string& HelpFile() { return HelpFileName(); }

std::string ProgramHelpFile() {
  const QFileInfo program(QCoreApplication::applicationFilePath());
  // completeBaseName drops the last suffix only: "a.b.exe" looks for "a.b.html".
  const QFileInfo help(program.dir(), program.completeBaseName() + QStringLiteral(".html"));
  return help.isFile() ? help.absoluteFilePath().toStdString() : std::string();
}

void ShowContents() { Open(QString()); }
void ShowHelpOnHelp() { Open(QStringLiteral("hilfe")); }
void ShowContext(int32_t Context) { Open(QString::number(Context)); }
void ShowTopic(const std::string& Topic) { Open(QString::fromStdString(Topic)); }

TUrlOpener SetUrlOpener(TUrlOpener Opener) {
  // The parameter hides the function of the same name, hence the full name.
  TUrlOpener previous = std::move(HelpRouter::Opener());
  HelpRouter::Opener() = std::move(Opener);
  return previous;
}

}  // namespace HelpRouter
