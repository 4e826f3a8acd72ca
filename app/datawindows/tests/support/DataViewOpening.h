// Opening a data window over a form of a project, as the main window does:
// the project's database as a database component, a scripting host on it,
// and the window made, set up, loaded, opened, prepared and shown in that
// order.  The dataview tool and the tests share it.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "platform/ui/Forms.h"

class QWidget;
class TKdbEasyScripting;
class THldDataWindow;
class THldFormConfiguration;
class THldTableWindow;

// The start-up a data window needs after the flat interface's: the
// language host, the controls and the data windows' calls.
void StartDataViews();
void StopDataViews();

// The tool's main form: an MDI host that, as the main window does, closes
// all its children on WM_USER+2 and the child named by the first parameter
// on WM_USER+3.
class TDataViewHost : public TMdiHostForm {
public:
  explicit TDataViewHost(TComponent* AOwner) : TMdiHostForm(AOwner) {}
  void Dispatch(TMessage& Message) override;
};

class TDataViewProject {
public:
  // Loads the project file and connects its database, at Location when one
  // is given (a remote "Daten@srv"), else where the project says.  Raises
  // what loading or connecting raises.
  explicit TDataViewProject(const std::string& ProjectFile, const std::string& Location = {});
  ~TDataViewProject();

  THldProject& Project() { return FProject; }
  // The database component's name, which the tables and the host use.
  static constexpr const char* DatabaseName = "Projekt";

  // Opens the form FormName of the family FamilyName (the family's first
  // form when empty) as the main window does.  MdiChild makes it a child
  // of the main form, whose other windows a modal mode of it disables
  // until it ends.  An error of loading the form or opening the tables
  // is shown in the "Fehler" box and the window freed: null then.  An
  // unknown family or form raises.  UserMode: 0 design mode, 1 and 2 the
  // user modes.  The placeholders of the host's lists (tables, indexes,
  // macros, jobs) are hidden, as the host does when it has no entries.
  // FormFile, when given, is loaded instead of the form's own file.
  // EmbedIn makes it in design state as a child of that widget, as the
  // form editor hosts it: loaded and opened, neither shown nor switched
  // to a user mode.
  std::unique_ptr<THldDataWindow> OpenForm(const std::string& FamilyName, const std::string& FormName = {},
                                           bool MdiChild = false, int32_t UserMode = 0,
                                           const std::string& FormFile = {}, QWidget* EmbedIn = nullptr);
  // The family's table in a table window, as the main window opens it: the
  // table set, the tables opened, Configuration (or none) applied, shown and
  // opened.  An error of opening is shown in the "Fehler" box: null then.
  std::unique_ptr<THldTableWindow> OpenTableWindow(const std::string& FamilyName, bool MdiChild = false,
                                                   const THldFormConfiguration* Configuration = nullptr);
  // A new, closed table component on the family's table.
  std::unique_ptr<KdbDataSet::TKdbTable> NewTable(const THldProjectFamily& Family);

private:
  THldProject FProject;
  std::unique_ptr<KdbDataSet::TKdbDatabase> FDatabase;
  std::unique_ptr<TKdbEasyScripting> FScripting;
  // The form classes registered so far.
  std::set<std::string> FFormClasses;
  bool FHostClasses = false;
};
