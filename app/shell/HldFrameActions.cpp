// The main window's actions with their enabling rules, the menus of design
// and user mode, the main tool bar and the tab bar's pop-up; the open
// dialogs, the new project, "Entwerfen", help and the home page; and the
// keys the current element window takes over from the main window.
#include <QAction>
#include <QDesktopServices>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTabBar>
#include <QUrl>
#include <cstdlib>
#include <set>
#include <vector>

#include "app/forms/HldSourceWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "app/project/HldProject.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldProjectWindow.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/SourceEditorFrame.h"
#include "access/KdbDatabase.h"
#include "app/project/HldProjectFamily.h"
#include "foundation/Paths.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/HelpRouter.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Printers.h"

// Builds the main window's commands from one table and puts the same action objects into the
// menus, the tool bar and the tab pop-up, so a command's enabling rule and key are kept in one
// place. CreateMenus runs CreateActions first, because menu items and buttons find their actions
// by name. From then on control comes back through the actions' handlers, which open or create
// projects, show help or pass the command to the project window. YieldShortCuts works on the same
// list and recomputes the Qt keys from the keys stored in the actions.
const char* const CorvaneHomepageUrl = "https://www.corvane.example/";

namespace {

// The place of the user mode's table list.
constexpr int32_t TableMenuPlaceholderTag = 10504;

// The main tool bar's pictures (in the order of its buttons) on 20 x 20:
// the project window's where it has one, the others drawn alike.
QImage FrameButtonImage(int32_t Index) {
  // One entry per tool bar button; -1 marks a button drawn by the branches below. Index is not
  // checked and must stay within 0 to 6. Index 1 takes picture 5 of the project window, while
  // index 2 goes on to the disk. A further button needs an entry here, a name in CreateMenus and a
  // higher loop bound there.
  static constexpr int32_t ProjectImages[] = {18, 5, -1, -1, 16, -1, -1};
  if (ProjectImages[Index] >= 0) return DrawProjectImage(ProjectImages[Index], 20).toImage();
  QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes below are given on a 16 x 16 grid. The factor 1.25 spreads them over the 20 pixels,
  // so the 12 units of the save disk become 15 pixels.
  p.scale(20 / 16.0, 20 / 16.0);
  p.setPen(QPen(QColor(60, 60, 60), 1));
  // The inner rectangles are shares of Size, so the same lambda draws the large single disk and
  // the two small ones.
  auto disk = [&](double X, double Y, double Size) {
    p.setBrush(QColor(60, 90, 170));
    p.drawRect(QRectF(X + 0.5, Y + 0.5, Size, Size));
    p.fillRect(QRectF(X + Size * 0.25, Y + 1, Size * 0.55, Size * 0.35), Qt::white);
    p.fillRect(QRectF(X + Size * 0.25, Y + Size * 0.65, Size * 0.5, Size * 0.35), QColor(200, 200, 200));
  };
  if (Index == 2) {  // save: a disk
    disk(1.5, 1.5, 12);
  } else if (Index == 3) {  // save all: two disks
    disk(0.5, 0.5, 9.5);
    // Painted second, so it covers the corner of the first disk: that one reaches from 1 to 10.5,
    // this one starts at 6.
    disk(5.5, 5.5, 9.5);
  } else if (Index == 5) {  // help: a blue circle with a question mark
    p.setBrush(QColor(40, 110, 200));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(11);
    p.setFont(font);
    // The pen turns white only after the circle is drawn, which keeps the dark outline and makes
    // just the question mark white.
    p.setPen(Qt::white);
    p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, QStringLiteral("?"));
  } else if (Index == 6) {  // the project panel: a window with a pane on the left
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.fillRect(QRectF(2, 3, 12, 2), QColor(40, 90, 170));
    p.fillRect(QRectF(2, 5, 4.5, 8.5), QColor(240, 200, 90));
    p.drawLine(QPointF(6.5, 5), QPointF(6.5, 13.5));
  }
  return image;
}

// The folder of Path with its trailing "/".
std::string ProjectFileFolder(const std::string& Path) {
  std::string folder, base, extension;
  SplitShortFileName(Path, folder, base, extension);
  return folder;
}

// The folder of Path without its trailing "/" (the root stays "/").
std::string ProjectFileFolderLocation(const std::string& Path) {
  std::string folder = ProjectFileFolder(Path);
  // "/d/db/" becomes "/d/db". The size test comes first, so an empty folder never reaches back()
  // and "/" is kept.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

// Without a scripting object nothing can be debugged, which counts as idle. Opening a project
// depends on this, so it is disabled while a debug session is in any state but edsNone.
bool THldFrame::DebugIdle() const {
  return FScripting == nullptr || FScripting->DebugState() == TEasyDebugState::edsNone;
}

// Walks the table once and makes an action of each row, then adds the second help key, the
// toggle's check mark and the align action, which do not fit the table. The names are the keys by
// which FrameAction, the menus and the tool bar find the actions, so renaming a row means renaming
// it there too.
void THldFrame::CreateActions() {
  FrameActions = new TActionList(this);
  // One row of the table: Run becomes the action's execute handler and Enabled its update handler.
  // A ShortCut of 0 means no key.
  struct TEntry {
    const char* Name;
    const char* Caption;  // UTF-8
    const char* Hint;
    TShortCut ShortCut;
    std::function<void()> Run;
    // Null: always enabled.
    std::function<bool()> Enabled;
  };
  // The conditions and factories below are copied into the rows, and from there into the handlers.
  // They capture this or plain values and no reference to a local, because they are called long
  // after CreateActions has returned.
  const auto project = [this] { return FProject != nullptr; };
  const auto design = [this] { return FUserMode == umDesign; };
  // Gives a condition bound to one kind of element. The project window decides; while there is
  // none, the commands for new elements are disabled.
  const auto canNew = [this](int32_t Kind) {
    return [this, Kind] { return FProjectWindow && FProjectWindow->CanNew(Kind); };
  };
  const auto newElement = [this](int32_t Kind, bool Empty) {
    return [this, Kind, Empty] {
      if (FProjectWindow) FProjectWindow->NewElement(Kind, Empty);
    };
  };
  // Adding and removing elements works on the project tree, so an open project is not enough: the
  // panel must be visible as well.
  const auto panelCommand = [this] { return FProject != nullptr && FPanelVisible; };
  const auto active = [this] { return GetActiveElementWindow() != nullptr; };
  const auto windows = [this] { return !MDIChildren().empty(); };
  const auto never = [] { return false; };
  const TEntry entries[] = {
      {"ActFileNewProject", "&Projekt ...", "Neues Projekt erstellen", 0, [this] { ActFileNewProjectExecute(); }, {}},
      {"ActFileOpenProject", "&Öffnen ...", "Projekt öffnen", TShortCut(scCtrl | 'O'),
       [this] { OpenProjectDialog(false); }, [this] { return FUserMode == umDesign && DebugIdle(); }},
      {"ActFileOpenSampleProject", "&Beispielprojekt öffnen ...", "Beispielprojekt öffnen", 0,
       [this] { OpenProjectDialog(true); }, {}},
      {"ActFileSave", "&Speichern", "Änderungen speichern", TShortCut(scCtrl | 'S'), [this] { SaveActive(); },
       [this] {
         // Two things can need saving, the active window or the project itself, and both count
         // only in design mode. A changed window whose DesignFlag is 0 does not enable the command
         // by itself.
         THldStandardForm* window = GetActiveElementWindow();
         return FUserMode == umDesign &&
                ((window && window->DesignFlag != 0 && window->IsModified()) || ProjectModified());
       }},
      {"ActFileSaveAll", "&Alles Speichern", "Projekt speichern", TShortCut(scCtrl | scShift | 'S'),
       [this] { SaveAll(); }, design},
      {"ActFileClose", "S&chließen", "", 0, [this] { CloseProject(); }, {}},
      {"ActFileExit", "Be&enden", "Beenden", 0, [this] { Close(); }, {}},
      {"ActFileNewTable", "&Tabelle...", "Neue Datenbank-Tabelle anlegen", 0, newElement(wkTable, false),
       canNew(wkTable)},
      {"ActFileNewForm", "&Formular mit Feldern", "Neues Formular erstellen", 0, newElement(wkForm, false),
       canNew(wkForm)},
      {"ActFileNewFormEmpty", "&Leeres Formular", "", 0, newElement(wkForm, true), canNew(wkForm)},
      {"ActFileNewModule", "&Modul...", "Neues Modul anlegen", 0, newElement(wkModule, false), canNew(wkModule)},
      {"ActFileNewJob", "&Datenbankjob...", "Neuen Datenbankjob erzeugen", 0, newElement(wkJob, false),
       canNew(wkJob)},
      {"ActFileNewReport", "&Bericht ...", "Neuen Bericht erzeugen", 0, newElement(wkReport, false),
       canNew(wkReport)},
      {"ActFileAddToProject", "Projektelement hinzufügen ...", "Projektelement zum Projekt hinzufügen", 0,
       [this] { FProjectWindow->AddExistingElement(); }, [=, this] { return panelCommand() && FProjectWindow; }},
      {"ActFileRemoveFromProject", "Projektelement &entfernen", "Projektelement aus dem Projekt entfernen", 0,
       [this] { FProjectWindow->RemoveSelected(); }, [=, this] { return panelCommand() && FProjectWindow; }},
      {"ActFileRenameElement", "Projektelement umbenennen ...", "Projektelement umbenennen", 0, [] {}, never},
      {"ActFileApplicationCompile", "Anwendung übersetzen", "Alle Module der Anwendung übersetzten",
       TShortCut(scCtrl | VK_F9), [this] { ActFileApplicationCompileExecute(); },
       [=] { return project() && design(); }},
      {"ActFileApplicationTest", "Anwendung testen", "Anwendung im Usermodus ausführen", 0,
       [this] { ActFileApplicationTestExecute(); }, project},
      {"ActFileApplicationCreateExecutable", "Anwendung erzeugen", "", 0,
       [this] { ActFileApplicationCreateExecutableExecute(); }, project},
      {"ActFileSettings", "Einstellungen...", "", 0, [this] { EditUserSettings(); }, {}},
      {"ActFileSetupPrinter", "&Drucker einrichten...", "", 0, [] { Printer().ExecuteSetup(); }, {}},
      {"ActEditEdit", "&Entwerfen", "", 0, [this] { ActEditEditExecute(); }, {}},
      {"ActWindowTileVertical", "&Nebeneinander", "Fenster vertikal anordnen", 0,
       [this] { Tile(TTileMode::tbVertical); }, windows},
      {"ActWindowTileHorizontal", "&Übereinander", "Fenster horizontal anordnen", 0,
       [this] { Tile(TTileMode::tbHorizontal); }, windows},
      {"ActWindowCascade", "&Überlappend", "Fenster kaskadieren", 0, [this] { Cascade(); }, windows},
      {"ActWindowMinimizeAll", "&Minimieren", "Fenster minimieren", 0,
       [this] {
         for (TForm* form : MDIChildren()) form->SetWindowState(TWindowState::wsMinimized);
       },
       windows},
      {"ActWindowArrange", "Symbole &anordnen", "", 0, [this] { ArrangeIcons(); }, never},
      {"ActWindowClose", "&Schließen", "Fenster schließen", 0,
       [this] {
         // The active window is asked for again at the time of execution, and a null result makes
         // the command do nothing.
         if (THldStandardForm* window = GetActiveElementWindow()) CloseWindow(window);
       },
       active},
      {"ActWindowCloseAll", "A&lle schließen", "", 0, [this] { CloseAllWindows(); }, active},
      {"ActWindowProjectNavigatorToggle", "P&rojektfenster ein- und ausblenden",
       "Projektnavigator anzeigen/ausblenden", 0, [this] { ShowProjectPanel(!FPanelVisible); }, project},
      {"ActHelpContents", "&Inhalt", "Inhaltsverzeichnis der Online Hilfe anzeigen", VK_F1,
       [this] { ActHelpContentsExecute(); }, {}},
      {"ActHelpCorvaneHomepage", "Corvane &Hompage", "", 0,
       [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(CorvaneHomepageUrl))); }, {}},
      {"ActHelpInfo", "&Über KestrelDB Studio...", "", 0, [this] { ActHelpInfoExecute(); }, {}},
  };
  for (const TEntry& entry : entries) {
    // Created with the list as its owner, through which FrameAction and YieldShortCuts later reach
    // it.
    auto* action = new TAction(FrameActions);
    action->SetName(entry.Name);
    // The table's texts are UTF-8, while the action takes the ANSI code page, as the literals with
    // \xF6 and \xDC further down do.
    action->SetCaption(Utf8ToAnsi(entry.Caption));
    action->SetHint(Utf8ToAnsi(entry.Hint));
    action->SetShortCut(entry.ShortCut);
    // The function is copied into the handler, since the table is a local array and is gone when
    // the method returns.
    action->OnExecute = [run = entry.Run](TObject*) { run(); };
    // Rows without a condition get no update handler and so keep the enabled state they start
    // with.
    if (entry.Enabled)
      action->OnUpdate = [action, enabled = entry.Enabled](TObject*) { action->SetEnabled(enabled()); };
    // Qt fires an action's key only through a widget the action was added to. Adding it to the
    // main window makes the key work without a menu item, as for ActFileSave, which no menu here
    // lists.
    addAction(action->QtAction());
  }
  // YieldShortCuts looks at F1 and Ctrl+F1 separately, so a window that binds one of them leaves
  // the other with the main window.
  FrameAction("ActHelpContents")->SetSecondaryShortCuts({TShortCut(scCtrl | VK_F1)});
  // The toggle shows whether the panel is visible.
  TAction* toggle = FrameAction("ActWindowProjectNavigatorToggle");
  // This replaces the handler set in the loop, so the condition on the project has to be repeated
  // here.
  toggle->OnUpdate = [this, toggle](TObject*) {
    toggle->SetEnabled(FProject != nullptr);
    toggle->SetChecked(FPanelVisible);
  };

  // Kept in a member because its caption changes with the side the panel is on. It has no key and
  // therefore needs no addAction; being in the list, it is still updated with the others.
  ActWindowProjectNavigatorAlign = new TAction(FrameActions);
  ActWindowProjectNavigatorAlign->SetName("ActWindowProjectNavigatorAlign");
  ActWindowProjectNavigatorAlign->SetCaption("&Projektfenster links anordnen");
  ActWindowProjectNavigatorAlign->SetHint("Projektnavigator im Fenster ausrichten");
  // Asks for the side opposite to the stored one, so the one command moves the panel back and
  // forth.
  ActWindowProjectNavigatorAlign->OnExecute = [this](TObject*) { SetProjectPanelAlign(!FSettings.PanelRight); };
  ActWindowProjectNavigatorAlign->OnUpdate = [this](TObject*) {
    ActWindowProjectNavigatorAlign->SetEnabled(FPanelVisible);
  };
  // Runs the update handlers once, so that the first menu or tool bar shown already has the right
  // states.
  FrameActions->UpdateActions();
}

// Searches the list for the exact name and gives null when there is none. The menus, the tool bar
// and the handlers here use the result directly, so the names they pass must be in the list.
TAction* THldFrame::FrameAction(const std::string& Name) const {
  for (int32_t i = 0; i < FrameActions->ActionCount(); ++i)
    if (FrameActions->Actions(i)->Name() == Name) return FrameActions->Actions(i);
  return nullptr;
}

// Needs FrameToolBar and FrameTabControl to exist already. The actions are made first, then the
// design menu, the user menu, the tool bar and the pop-up, which share them.
void THldFrame::CreateMenus() {
  CreateActions();
  auto item = [](TMenuItem* Parent, const std::string& Caption, int32_t Tag = 0) {
    auto* menuItem = new TMenuItem(Parent);
    menuItem->SetCaption(Caption);
    menuItem->SetTag(Tag);
    Parent->Add(menuItem);
    return menuItem;
  };
  // Names of actions, "-" for a separator.
  auto items = [this, &item](TMenuItem* Parent, std::initializer_list<const char*> Names) {
    // A "-" gives a separator, the align action comes from its member, and any other name is
    // looked up. Items with an action start with an empty caption, as the action supplies it.
    for (const char* name : Names) {
      if (std::string(name) == "-")
        item(Parent, "-");
      else if (std::string(name) == "ActWindowProjectNavigatorAlign")
        item(Parent, "")->SetAction(ActWindowProjectNavigatorAlign);
      else
        item(Parent, "")->SetAction(FrameAction(name));
    }
  };
  NoUserModeMenu = new TMainMenu(this);
  NoUserModeMenu->SetName("NoUserModeMenu");
  // The group indexes place an element window's own menus between
  // "&Datei" and "&Fenster" (the module window's are 1 to 3).
  TMenuItem* file = item(NoUserModeMenu->Items(), "&Datei");
  TMenuItem* fileNew = item(file, "&Neu ...");
  items(fileNew, {"ActFileNewProject", "-", "ActFileNewTable"});
  items(item(fileNew, "Formular"), {"ActFileNewForm", "ActFileNewFormEmpty"});
  items(fileNew, {"ActFileNewModule", "ActFileNewReport", "ActFileNewJob"});
  items(file, {"ActFileOpenProject", "ActFileOpenSampleProject"});
  // The literal is split because "f" is a hexadecimal digit: unsplit, the escape \xF6 would
  // swallow the letters after it.
  HistoryMenu = item(file, "Zuletzt ge\xF6" "ffnete Projekte");
  items(file, {"ActFileSaveAll", "ActFileClose", "-", "ActFileSettings", "ActFileSetupPrinter", "-",
               "ActFileAddToProject", "ActFileRenameElement", "ActFileRemoveFromProject", "-",
               "ActFileApplicationCompile", "ActFileApplicationTest", "ActFileApplicationCreateExecutable", "-",
               "ActFileExit"});
  TMenuItem* window = item(NoUserModeMenu->Items(), "&Fenster");
  // With 8 here and 9 for the help menu, the indexes 1 to 7 are free for the menus of an element
  // window.
  window->SetGroupIndex(8);
  items(window, {"ActWindowTileVertical", "ActWindowTileHorizontal", "ActWindowCascade", "ActWindowMinimizeAll",
                 "ActWindowArrange", "-", "ActWindowClose", "ActWindowCloseAll", "-",
                 "ActWindowProjectNavigatorAlign", "ActWindowProjectNavigatorToggle"});
  TMenuItem* help = item(NoUserModeMenu->Items(), "&Hilfe");
  help->SetGroupIndex(9);
  items(help, {"ActHelpContents", "ActHelpCorvaneHomepage", "-", "ActHelpInfo"});

  UserModeMenu = new TMainMenu(this);
  UserModeMenu->SetName("UserModeMenu");
  TMenuItem* table = item(UserModeMenu->Items(), "&Tabelle");
  // The tag is what tells this separator from the one added right after it, whose tag is 0.
  item(table, "-", TableMenuPlaceholderTag);
  items(table, {"-", "ActFileExit"});
  items(item(UserModeMenu->Items(), "&Hilfe"), {"ActHelpContents", "ActHelpCorvaneHomepage", "-", "ActHelpInfo"});
  item(UserModeMenu->Items(), "&Fenster");

  // Drawn once, for every main window of the process; kept past the
  // application object.
  static const std::vector<QImage>* pictures = [] {
    auto* drawn = new std::vector<QImage>;
    // The count 7 must agree with the entries of ProjectImages and with the list of button names
    // below.
    for (int32_t i = 0; i < 7; ++i) drawn->push_back(FrameButtonImage(i));
    return drawn;
  }();
  TImageList* images = FrameToolBar->CreateOwnImages();
  // Count() is read before the picture is added, so it equals the number of buttons made so far:
  // the first name takes picture 0, the second picture 1. The names must therefore stay in the
  // order of the pictures.
  for (const char* name : {"ActFileNewProject", "ActFileOpenProject", "ActFileSave", "ActFileSaveAll",
                           "ActFileApplicationTest", "ActHelpContents", "ActWindowProjectNavigatorToggle"})
    FrameToolBar->AddButton(FrameAction(name), images->Add((*pictures)[size_t(images->Count())]));

  TabPopupMenu = new TPopupMenu(this);
  TabPopupMenu->SetName("TabPopupMenu");
  items(TabPopupMenu->Items(), {"ActWindowClose"});
  FrameTabControl->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FrameTabControl, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    const int32_t index = FrameTabControl->tabAt(At);
    // The pop-up's close command acts on the active element window, so the tab under the mouse has
    // to become current first. Beside the tabs tabAt gives -1 and the current window stays.
    if (index >= 0) SetCurrentWindow(TabWindow(index));
    const QPoint global = FrameTabControl->mapToGlobal(At);
    TabPopupMenu->Popup(global.x(), global.y());
  });
}

// Takes the window that is now current, or null when there is none. Every call starts from the
// keys stored in the TAction objects and not from those Qt holds at the moment, so keys given away
// earlier come back without being remembered. With a window that binds Ctrl+F9 the compile action
// ends up with no key; the next call with null gives it back.
void THldFrame::YieldShortCuts(THldStandardForm* Window) {
  // Qt fires neither of two actions sharing a key: the window's keys go
  // to the window while it is current.
  if (FDestroying || FrameActions == nullptr) return;
  std::set<int> taken;
  if (Window) {
    // The window is put in by hand, because findChildren returns descendants without the widget
    // itself.
    std::vector<QWidget*> widgets{Window};
    for (QWidget* child : Window->findChildren<QWidget*>()) widgets.push_back(child);
    for (QWidget* widget : widgets)
      for (QAction* action : widget->actions())
        for (const QKeySequence& key : action->shortcuts())
          if (!key.isEmpty()) taken.insert(key[0].toCombined());
  }
  for (int32_t i = 0; i < FrameActions->ActionCount(); ++i) {
    TAction* action = FrameActions->Actions(i);
    QList<QKeySequence> keys;
    std::vector<TShortCut> all{action->ShortCut()};
    all.insert(all.end(), action->SecondaryShortCuts().begin(), action->SecondaryShortCuts().end());
    for (TShortCut shortCut : all) {
      // An action without a key stores 0, for which there is no key[0] to compare below.
      if (shortCut == 0) continue;
      const QKeySequence key = ShortCutToKeySequence(shortCut);
      if (!taken.contains(key[0].toCombined())) keys.push_back(key);
    }
    // The list is set even when it is empty, since that is how a key is taken away from the main
    // window.
    action->QtAction()->setShortcuts(keys);
  }
}

// --- Open dialogs and the new project ---

void THldFrame::OpenProjectDialog(bool Sample) {
  // The file is chosen before anything is closed, so cancelling leaves the open project alone. If
  // CloseProject refuses, the chosen file is not opened.
  TFileDialogRequest request;
  request.Title = Sample ? u"KestrelDB Studio Beispiel Projekt \u00F6ffnen" : u"Projekt \u00F6ffnen";
  request.Filter = u"KestrelDB Studio Projekt (*.kdb)|*.kdb";
  if (Sample) {
    // The samples folder, else the home folder.
    request.InitialDir = GetSamplesFolder();
    const char* home = std::getenv("HOME");
    // getenv may give null, in which case the samples folder stays set even if it does not exist.
    if (!SysDirectoryExists(request.InitialDir) && home != nullptr) request.InitialDir = NameFromPlatform(home);
  }
  std::string fileName;
  if (!ExecuteOpenDialog(request, fileName)) return;
  if (CloseProject()) OpenProject(fileName, "", 0);
}

// Both dialogs come before the open project is closed, so cancelling either changes nothing. Only
// after a successful close are the database location derived, the files written and the new
// project opened.
void THldFrame::ActFileNewProjectExecute() {
  THldNewProjectChoice choice;
  if (!HldShellDialogs::NewProject(choice)) return;
  TFileDialogRequest request;
  request.Title = u"Neues Projekt anlegen";
  request.Filter = u"KestrelDB Studio Project (*.kdb)|*.kdb";
  request.DefaultExt = "kdb";
  request.OverwritePrompt = true;
  std::string fileName;
  if (!ExecuteSaveDialog(request, fileName)) return;
  if (FProject) {
    // Copied while the project is certain to exist, as the message below needs the name after the
    // attempt to close it.
    const std::string name = FProject->Name;
    if (!CloseProject()) {
      MessageBox(AnsiToWide("Projekt  '" + name + "' kann nicht geschlossen werden."), u"Information",
                 MB_OK | MB_ICONINFORMATION);
      return;
    }
  }
  std::string location;
  // For the file "/d/neu/Eins" separate files give the folder "/d/neu" and one file gives
  // "/d/neu/Eins.kdbd". An existing database keeps its own place, whatever folder the project file
  // goes to.
  switch (choice.Kind) {
    case THldNewProjectChoice::SeparateFiles:
      location = ProjectFileFolderLocation(fileName);
      break;
    case THldNewProjectChoice::OneFile:
      location = MakeFileName(ProjectFileFolder(fileName), fileName, ".kdbd");
      break;
    case THldNewProjectChoice::Existing:
      location = NewProjectDatabaseLocation(choice.Database);
      break;
  }
  // Builds the name just as CreateProjectFiles does, so that "Eins" typed without an extension is
  // written and opened as "Eins.kdb". Tables are imported only from an existing database. On
  // failure the user sees two messages: the reason from CreateProjectFiles, then the one below.
  if (CreateProjectFiles(fileName, location, choice.Kind == THldNewProjectChoice::Existing))
    OpenProject(MakeFileName(ProjectFileFolder(fileName), fileName, ".kdb"), "", 0);
  else
    MessageBox(AnsiToWide("Projekt '" + fileName + "' kann nicht erzeugt werden."), u"Information",
               MB_OK | MB_ICONINFORMATION);
}

// The extension is compared without regard to case: "/d/db/Kunde.DAT" gives "/d/db", while
// "/d/Alles.kdbd" comes back unchanged.
std::string THldFrame::NewProjectDatabaseLocation(const std::string& Chosen) {
  // A chosen table file stands for the folder of its database.
  return LowerCase(Chosen).ends_with(".dat") ? ProjectFileFolderLocation(Chosen) : Chosen;
}

// Fills a temporary project, writes it and lets it go; the caller opens the written file afresh.
// True means that SaveToFile came through. An exception from the database or from saving is shown
// here and turned into false.
bool THldFrame::CreateProjectFiles(const std::string& FileName, const std::string& Location, bool Import) {
  auto project = std::make_unique<THldProject>();
  project->FileName = MakeFileName(ProjectFileFolder(FileName), FileName, ".kdb");
  project->Name = ExtractShortFileBase(FileName);
  try {
    auto database = std::make_unique<KdbDataSet::TKdbDatabase>(nullptr);
    database->SetDatabaseName("NewProjectDb");
    database->SetLocation(Location);
    // The extension alone selects the single-file type; any other location keeps the type the
    // database object starts with.
    if (LowerCase(Location).ends_with(".kdbd")) {
      database->SetDatabaseType(KdbDataSet::TKdbDatabaseType::dbtSingleFile);
      // A file that is already there is used as it is, which keeps the contents of an existing
      // database.
      if (!SysFileExists(Location)) database->CreateDatabase();
    }
    // Read back from the database object instead of using Location, so the project stores the
    // place in the form the database gives it.
    project->SetDatabaseLocation(database->Location());
    if (Import && !Location.empty()) {
      const bool singleFile = database->DatabaseType() == KdbDataSet::TKdbDatabaseType::dbtSingleFile;
      TStringList names;
      database->GetTableNames(names);
      for (int32_t i = 0; i < names.Count(); ++i) {
        const std::string table = names.Get(i);
        std::string folder, base, extension;
        SplitShortFileName(table, folder, base, extension);
        // Files ending in .rel are among the names but get no family of their own.
        if (UpperCase(extension) == ".REL") continue;
        auto family = std::make_unique<THldProjectFamily>(project.get());
        // In a folder the path is joined with exactly one "/": "/d/db" and "Kunde.dat" give
        // "/d/db/Kunde.dat". In a single file the table has no path of its own, and its name is
        // marked by a leading backslash.
        family->SetFileName(singleFile ? "\\" + table
                                       : Location + (Location.ends_with("/") ? "" : "/") + table);
        family->SetName(ExtractShortFileBase(table));
        family->SetRights(TTableRights::FromValue(15));
        // The project takes over the family, and the local pointer is empty afterwards, so
        // everything has to be set before this line.
        project->AddFamily(std::move(family));
      }
    }
    project->SaveToFile();
  } catch (...) {
    MessageBox(AnsiToWide("Die Projektdatei kann nicht gespeichert werden.\r\n") +
                   ExceptionMessage(std::current_exception()),
               u"Fehler", MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

// --- Entwerfen, help, info ---

void THldFrame::CheckForTable(TAction* Action) {
  // A missing project window is treated like a selection that is no table.
  Action->SetEnabled(FProjectWindow && FProjectWindow->SelectedKind() == wkTable);
}

// Acts on the selection in the project tree. A table goes to the structure editor, any other
// element opens in its window with the design argument set to true.
void THldFrame::ActEditEditExecute() {
  if (!FProjectWindow) return;
  const int32_t kind = FProjectWindow->SelectedKind();
  // Kinds below wkTable stand for no element, such as a selection of -1.
  if (kind < wkTable) return;
  const std::string name = FProjectWindow->SelectedName();
  if (kind == wkTable)
    DataModelEditStructure(name);
  else
    ShowProjectElement(name, kind, true);
}

// In user mode the project's help level decides, and hlNone makes the key do nothing. In design
// mode the word at the cursor of a source window is the topic; without a word, or in another
// window, the contents are shown.
void THldFrame::ActHelpContentsExecute() {
  THldStandardForm* window = GetActiveElementWindow();
  if (FUserMode != umDesign) {
    const THelpLevel level = FProject ? FProject->HelpLevel() : THelpLevel::hlNone;
    // The topic is built from the element name, so the form "Kunde.Kunde" gives
    // "ctxFrmKunde.Kunde". At the context level a window that shows no data falls through to the
    // contents.
    if (level == THelpLevel::hlContext && window && dynamic_cast<IHldDataWindow*>(window))
      HelpRouter::ShowTopic("ctxFrm" + window->ElementName);
    else if (level == THelpLevel::hlContext || level == THelpLevel::hlStandard)
      HelpRouter::ShowContents();
    return;
  }
  if (window && dynamic_cast<IHldSourceWindow*>(window))
    for (QWidget* child : window->findChildren<QWidget*>())
      if (auto* editor = dynamic_cast<TSourceEditorFrm*>(child)) {
        const std::u16string word = editor->GetWordAtCursor();
        if (!word.empty()) {
          HelpRouter::ShowTopic(WideToAnsi(word));
          return;
        }
        // The first editor found settles the matter: with no word at its cursor the search ends
        // and the contents follow.
        break;
      }
  HelpRouter::ShowContents();
}

void THldFrame::ActHelpInfoExecute() {
  if (FUserMode != umDesign) {
    ShowApplicationInfo();
    return;
  }
  THldInfoBoxTexts texts;
  // Split for the same reason as the history menu's caption: "b" is a hexadecimal digit and would
  // become part of the escape.
  texts.Caption = "\xDC" "ber KestrelDB Studio";
  texts.Title = StudioTitle;
  texts.Edition = "Version 4.0";
  texts.ShowLink = true;
  HldShellDialogs::InfoBox(texts);
}
