// The help router: the windows' help commands (contents, help on help, a
// context topic) open a topic of the program's help file in the desktop's
// browser.  The main window sets the help file; without one the router
// says that no help is there.
#pragma once

#include <QUrl>
#include <cstdint>
#include <functional>
#include <string>

namespace HelpRouter {

// The HTML help file, a path in the file system's encoding; empty for none.
void SetHelpFile(const std::string& FileName);
const std::string& HelpFile();
// The program's own help file: the HTML file named like the program,
// beside it; empty when there is none.
std::string ProgramHelpFile();

void ShowContents();
void ShowHelpOnHelp();
// The topic with that context number.
void ShowContext(int32_t Context);
// The topic of that name ("ctxErr061").
void ShowTopic(const std::string& Topic);

// Opens a URL in the desktop's browser; tests replace it.  Returns the
// one it replaces; an empty function restores the desktop's.
using TUrlOpener = std::function<bool(const QUrl& Url)>;
TUrlOpener SetUrlOpener(TUrlOpener Opener);

}  // namespace HelpRouter
