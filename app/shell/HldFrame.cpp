#include "app/shell/HldFrame.h"

#include <QCoreApplication>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QLayout>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QPainter>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "access/KdbDatabase.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDataWindowApi.h"
#include "app/forms/HldElementPaletteApi.h"
#include "app/forms/HldSourceWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "app/project/HldHistory.h"
#include "app/project/HldProject.h"
#include "app/shell/HldFramePages.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldWaitDialog.h"
#include "foundation/Paths.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileUpdate.h"
#include "platform/os/Files.h"
#include "platform/os/IniDocument.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/MediaPlayer.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiNames.h"
#include "platform/ui/UiStrings.h"

const char* const StudioTitle = "KestrelDB Studio 4";

namespace {

constexpr int32_t HintsPage = 0;
constexpr int32_t LocalVariablesPage = 1;
constexpr int32_t StandardElementsTab = 2;
constexpr int32_t TableElementsTab = 3;

std::string FileDirectory(const std::string& Path) {
  std::string folder, name;
  SplitFilePath(Path, folder, name);
  return folder;
}

// Makes Folder with the folders above it; true when it exists afterwards.
bool ForceFolder(const std::string& Folder) {
  std::string path = Folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || SysDirectoryExists(path)) return !path.empty();
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForceFolder(path.substr(0, slash))) return false;
  return SysCreateDirectory(path) || SysDirectoryExists(path);
}

// $XDG_DATA_HOME, or $HOME/.local/share when that is unset or relative; a
// name of the environment, taken in as every name is.
std::string DataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return NameFromPlatform(data);
  const char* home = std::getenv("HOME");
  return NameFromPlatform(std::string(home != nullptr ? home : "") + "/.local/share");
}

// Holds the MDI area in the splitter.  The area's size hint asks each of
// its windows for theirs, and the splitters ask for it whenever a window
// changes its state: with many windows open that made every activation
// slow.  The holder answers at once, as the area does without windows
// (two thirds of the screen), and gives the area all its room.
class TMdiAreaHolder : public QWidget {
public:
  explicit TMdiAreaHolder(QWidget* Parent) : QWidget(Parent) {}
  QSize sizeHint() const override {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualSize() * 2 / 3 : QSize(400, 300);
  }
  QSize minimumSizeHint() const override { return {0, 0}; }

protected:
  void resizeEvent(QResizeEvent* Event) override {
    for (QObject* child : children())
      if (auto* widget = qobject_cast<QWidget*>(child)) widget->setGeometry(rect());
    QWidget::resizeEvent(Event);
  }
};

// The control bar places its tool bars by hand; a change of its width
// places them again.
class TControlBar : public QWidget {
public:
  TControlBar(QWidget* Parent, std::function<void()> Resized) : QWidget(Parent), FResized(std::move(Resized)) {}

protected:
  void resizeEvent(QResizeEvent* Event) override {
    QWidget::resizeEvent(Event);
    if (Event->size().width() != Event->oldSize().width()) FResized();
  }

private:
  std::function<void()> FResized;
};

// Qt lays out a window only when it is first shown: until then its MDI
// area keeps a first small size, and the places of the element windows a
// project opens with would be fitted into that.  Lays the hidden window
// out as showing does, parents before their children, and only what
// showing it would show: hidden parts and windows of their own (its menus)
// get their sizes when they show.
void LayOutHidden(QWidget& Window) {
  if (Window.isVisible()) return;
  Window.ensurePolished();
  if (QLayout* layout = Window.layout()) layout->activate();
  for (QWidget* widget : Window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&Window)) continue;
    if (QLayout* layout = widget->layout()) layout->activate();
    if (!widget->testAttribute(Qt::WA_PendingResizeEvent)) continue;
    widget->setAttribute(Qt::WA_PendingResizeEvent, false);
    QResizeEvent event(widget->size(), QSize());
    QCoreApplication::sendEvent(widget, &event);
  }
}

// Reaches the close query of another form (it is protected in the base).
struct TCloseQueryAccess : TForm {
  static bool Ask(TForm& Form) {
    bool (TForm::*query)() = &TCloseQueryAccess::CloseQuery;
    return (Form.*query)();
  }
};

// The message list stays on its last line while the window is laid out
// and resized: lines come in before the frame takes its size.
class TMessageList : public QPlainTextEdit {
public:
  TMessageList() {
    // A line's layout keeps its shaped glyphs: painting draws them instead
    // of shaping the line again at every paint.  Set as lines come in,
    // before the list lays them out.
    QTextDocument* lines = document();
    QObject::connect(lines, &QTextDocument::contentsChange, this, [lines](int From, int, int Added) {
      const QTextBlock last = lines->findBlock(From + Added);
      for (QTextBlock block = lines->findBlock(From); block.isValid(); block = block.next()) {
        block.layout()->setCacheEnabled(true);
        if (block == last) break;
      }
    });
  }

  // While the main window shows, its layouts give the list several widths
  // in a row, and each new width lays out every line again.  Held, a resize
  // leaves the lines as they are; the release lays them out once, for the
  // size then reached, as the resizes in a row would have left them.
  void HoldLayout() { FHeld = true; }
  void ReleaseLayout() {
    FHeld = false;
    // A first show held brings the cursor into view: with the cursor at the
    // end (where appended lines leave it) that keeps the list on its last
    // line, as the resizes then do; the show's own layout at the size
    // before the resizes is saved.
    const bool shown = std::exchange(FHeldShow, false);
    const bool toEnd = shown && textCursor().atEnd();
    if (FHeldResize) {
      FHeldResize = false;
      QResizeEvent event(size(), FHeldOldSize);
      Resized(event, toEnd);
    }
    if (shown) {
      QShowEvent event;
      QPlainTextEdit::showEvent(&event);
    }
  }

protected:
  void resizeEvent(QResizeEvent* Event) override {
    if (!FHeld) return Resized(*Event);
    if (!FHeldResize) FHeldOldSize = Event->oldSize();
    FHeldResize = true;
  }
  void showEvent(QShowEvent* Event) override {
    if (!FHeld) return QPlainTextEdit::showEvent(Event);
    FHeldShow = true;
  }

private:
  void Resized(QResizeEvent& Event, bool ToEnd = false) {
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = ToEnd || bar->value() == bar->maximum();
    QPlainTextEdit::resizeEvent(&Event);
    if (atEnd) bar->setValue(bar->maximum());
  }
  bool FHeld = false;
  bool FHeldResize = false;
  bool FHeldShow = false;
  QSize FHeldOldSize;
};

// Holds the message list's layout for its scope.
class TMessageLayoutHold {
public:
  explicit TMessageLayoutHold(TMessageList& List) : FList(List) { FList.HoldLayout(); }
  ~TMessageLayoutHold() { FList.ReleaseLayout(); }
  TMessageLayoutHold(const TMessageLayoutHold&) = delete;
  TMessageLayoutHold& operator=(const TMessageLayoutHold&) = delete;

private:
  TMessageList& FList;
};

// What a tab widget frame's drawing depends on, and its picture.
struct TKeptPagesFrame {
  struct TKey {
    const QStyle* Style = nullptr;
    qreal Ratio = 0;
    qint64 Palette = 0;
    QStyle::State State;
    Qt::LayoutDirection Direction = Qt::LeftToRight;
    QTabBar::Shape Shape = QTabBar::RoundedNorth;
    QRect Rect, TabBarRect, SelectedTabRect;
    QSize TabBarSize, LeftCornerWidgetSize, RightCornerWidgetSize;
    int LineWidth = 0, MidLineWidth = 0;
    bool operator==(const TKey&) const = default;
  };
  TKey Key;
  QImage Picture;
  int Drawings = 0;
};

TKeptPagesFrame& KeptPagesFrame() {
  static TKeptPagesFrame kept;
  return kept;
}

}  // namespace

int TPageControl::PictureDrawings() { return KeptPagesFrame().Drawings; }

void TPageControl::paintEvent(QPaintEvent* Event) {
  if (documentMode()) return QTabWidget::paintEvent(Event);
  // As the tab widget draws its frame: where it lays out its pane.
  QStyleOptionTabWidgetFrame option;
  initStyleOption(&option);
  option.rect = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
  if (option.rect.isEmpty()) return;
  const TKeptPagesFrame::TKey key{style(),
                                  devicePixelRatio(),
                                  option.palette.cacheKey(),
                                  option.state,
                                  option.direction,
                                  option.shape,
                                  option.rect,
                                  option.tabBarRect,
                                  option.selectedTabRect,
                                  option.tabBarSize,
                                  option.leftCornerWidgetSize,
                                  option.rightCornerWidgetSize,
                                  option.lineWidth,
                                  option.midLineWidth};
  TKeptPagesFrame& kept = KeptPagesFrame();
  if (!(kept.Key == key) || kept.Picture.isNull()) {
    kept.Key = key;
    ++kept.Drawings;
    QImage picture(option.rect.size() * key.Ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(key.Ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // As a painter on the widget starts.
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.setLayoutDirection(layoutDirection());
    painter.translate(-option.rect.topLeft());
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
    painter.end();
    kept.Picture = std::move(picture);
  }
  // Drawn over what lies below as the style's strokes are.
  QPainter painter(this);
  painter.drawImage(option.rect.topLeft(), kept.Picture);
}

std::string ApplicationTitle() { return QStringToAnsi(QGuiApplication::applicationDisplayName()); }

void SetApplicationTitle(const std::string& Title) {
  QGuiApplication::setApplicationDisplayName(AnsiToQString(Title));
}

THldFrame::THldFrame(TComponent* AOwner) : TMdiHostForm(AOwner) {
  SetName("HldFrame");
  const QStringList arguments = QCoreApplication::arguments();
  try {
    for (qsizetype i = 1; i < arguments.size(); ++i) CommandLine.push_back(QStringToName(arguments[i]));
  } catch (const EConvertError& E) {
    CommandLine.clear();
    FCommandLineRefusal = u"Projekt kann nicht ge\u00F6ffnet werden:  " + E.Message();
  }
  CreateParts();
  CreateMenus();
  CreateDebugActions();
  // The control bar takes the height of its filled tool bar.
  PlaceDebugToolBar();
  FormCreate();
}

THldFrame::~THldFrame() {
  FDestroying = true;
  // The element windows go with the MDI area, after this part of the
  // main window: they must not call it any more.
  for (TForm* form : MDIChildren())
    if (auto* window = dynamic_cast<THldStandardForm*>(form)) {
      window->OnHostMDIActivate = nullptr;
      window->OnHostClose = nullptr;
      window->OnHostCloseQuery = nullptr;
      window->OnHostMDIDeactivate = nullptr;
      window->OnHostDestroy = nullptr;
      window->OnHostShow = nullptr;
    }
  UnhookApplicationEvents();
  Guarded([&] { SaveSettings(); });
  // The session's compiler outlives the session: it goes with the project,
  // before the database closes, or the next session of that number would
  // load its program into a compiler of freed services.
  Guarded([&] { UnloadProject(); });
}

void THldFrame::CreateParts() {
  // The bars go into the host's layout first: they find their place by
  // the MDI area, which then moves into the splitters.
  FrameControlBar = new TControlBar(this, [this] { PlaceDebugToolBar(); });
  FrameControlBar->setObjectName("FrameControlBar");
  FrameToolBar = new TToolBar(this);
  FrameToolBar->SetName("FrameToolBar");
  FrameToolBar->setParent(FrameControlBar);
  FrameToolBar->move(0, 2);
  // The bars are placed by hand: the control bar has no layout to size it.
  // Its height comes when the tool bar has its buttons (PlaceDebugToolBar).
  AddTopBar(FrameControlBar);

  FrameStatusPanel = new QWidget(this);
  FrameStatusPanel->setObjectName("FrameStatusPanel");
  auto* statusLayout = new QVBoxLayout(FrameStatusPanel);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  FrameStatusBar = new TStatusBar(this);
  FrameStatusBar->SetName("FrameStatusBar");
  statusLayout->addWidget(FrameStatusBar);
  AddBottomBar(FrameStatusPanel);

  FrameProjectSplitter = new QSplitter(Qt::Horizontal, this);
  FrameProjectSplitter->setObjectName("FrameProjectSplitter");
  delete layout()->replaceWidget(MDIArea(), FrameProjectSplitter);
  ProjectTreePanel = new QWidget(FrameProjectSplitter);
  ProjectTreePanel->setObjectName("ProjectTreePanel");
  auto* panelLayout = new QVBoxLayout(ProjectTreePanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  FrameBottomSplitter = new QSplitter(Qt::Vertical, FrameProjectSplitter);
  FrameBottomSplitter->setObjectName("FrameBottomSplitter");
  auto* areaHolder = new TMdiAreaHolder(FrameBottomSplitter);
  MDIArea()->setParent(areaHolder);
  MDIArea()->show();
  FrameBottomSplitter->addWidget(areaHolder);
  FrameBottomPanel = new QWidget(FrameBottomSplitter);
  FrameBottomPanel->setObjectName("FrameBottomPanel");
  auto* bottomLayout = new QVBoxLayout(FrameBottomPanel);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  bottomLayout->setSpacing(0);
  FrameTabControl = new QTabBar(FrameBottomPanel);
  FrameTabControl->setObjectName("FrameTabControl");
  FrameTabControl->setExpanding(false);
  bottomLayout->addWidget(FrameTabControl);
  DebuggerPageControl = new TPageControl(FrameBottomPanel);
  DebuggerPageControl->setObjectName("DebuggerPageControl");
  bottomLayout->addWidget(DebuggerPageControl);
  HintsEdit = new TMessageList;
  HintsEdit->setObjectName("HintsEdit");
  HintsEdit->setReadOnly(true);
  // A list of messages has nothing to undo.
  HintsEdit->setUndoRedoEnabled(false);
  DebuggerPageControl->addTab(HintsEdit, "Hinweise");
  // The pages after it come at their first use.
  LocalVariablesPanel = StandardElementsPage = TableElementsPage = nullptr;
  FrameBottomSplitter->setStretchFactor(0, 1);
  FrameBottomSplitter->setStretchFactor(1, 0);
  FrameProjectSplitter->setStretchFactor(0, 0);
  FrameProjectSplitter->setStretchFactor(1, 1);
  FrameBottomSplitter->setSizes({400, 120});

  QObject::connect(FrameTabControl, &QTabBar::currentChanged, FrameTabControl,
                   [this](int Index) { Guarded([&] { TabChanged(Index); }); });
}

void MakeDebuggerPages(THldFrame& Frame) {
  if (Frame.LocalVariablesPanel != nullptr) return;
  QTabWidget& pages = *Frame.DebuggerPageControl;
  Frame.LocalVariablesPanel = new QWidget;
  Frame.LocalVariablesPanel->setLayout(new QVBoxLayout);
  Frame.LocalVariablesPanel->layout()->setContentsMargins(0, 0, 0, 0);
  pages.addTab(Frame.LocalVariablesPanel, "Lokale Variablen");
  Frame.StandardElementsPage = new QWidget;
  Frame.StandardElementsPage->setLayout(new QVBoxLayout);
  Frame.StandardElementsPage->layout()->setContentsMargins(0, 0, 0, 0);
  pages.addTab(Frame.StandardElementsPage, "Standard-Elemente");
  Frame.TableElementsPage = new QWidget;
  pages.addTab(Frame.TableElementsPage, "Tabellen-Element");
  for (const int32_t page : {LocalVariablesPage, StandardElementsTab, TableElementsTab}) pages.setTabVisible(page, false);
}

QTreeWidget* THldFrame::LocalVariablesListView() {
  if (FLocalVariablesListView == nullptr) {
    MakeDebuggerPages(*this);
    FLocalVariablesListView = new QTreeWidget(LocalVariablesPanel);
    FLocalVariablesListView->setObjectName("LocalVariablesListView");
    FLocalVariablesListView->setHeaderLabels({"Name", "Wert"});
    FLocalVariablesListView->setColumnWidth(0, 200);
    FLocalVariablesListView->setColumnWidth(1, 400);
    // One line per variable: rows need no measuring one by one.
    FLocalVariablesListView->setUniformRowHeights(true);
    LocalVariablesPanel->layout()->addWidget(FLocalVariablesListView);
  }
  return FLocalVariablesListView;
}

void THldFrame::FormCreate() {
  TForm::SetCaption(ApplicationTitle());
  HookApplicationEvents();

  // The help: the HTML page beside the program, copied into the user
  // folder when the copy is missing or older.
  const std::string program = SysProgramFileName();
  const std::string help = MakeFileName(FileDirectory(program), program, ".html");
  FHelpFile = help;
  if (SysFileExists(help)) {
    const std::string copy = GetUserFileName(program, ".html");
    FHelpFile = copy;
    const QFileInfo source(QString::fromStdString(help)), target(QString::fromStdString(copy));
    if (!target.exists() || target.lastModified() < source.lastModified()) {
      std::string bytes;
      if (SysReadRegularFile(help, bytes)) SysReplaceFileContents(copy, bytes);
    }
  }

  FProjectDb = new KdbDataSet::TKdbDatabase(this);
  FProjectDb->SetName("ProjectDb");
  FProjectDb->SetDatabaseName("ProjectDb");
  FProjectDb->OnPassword = [this](TObject*, const std::string& TableName, std::u16string& Key, bool& Retry) {
    QueryTablePassword(TableName, Key, Retry);
  };

  FUserMode = umDesign;
  FFixedUserMode = false;
  ShowProjectPanel(false);

  if (auto& make = THldShellRegistry::Instance().ProjectWindow) {
    FProjectWindow = make(this);
    if (FProjectWindow) {
      ProjectTreePanel->layout()->addWidget(FProjectWindow->Widget());
      FProjectWindow->SetProject(nullptr);
      FProjectWindow->SetHooks(ProjectWindowHooks());
    }
  }
  FHistory = std::make_unique<THldHistory>(GetRegistryBase());

  FScripting = new TKdbEasyScripting(this);
  FScripting->SetName("KdbEasyScripting");
  FScripting->SetDatabaseName("ProjectDb");
  FScripting->SetDefaultFunctions(true);
  SetScriptingEvents();
  // The wait dialog of the language's ShowWait and of long work below.
  SetWaitDialog(&WaitDialogWindow());

  FBottomPanelHeight = -1;
  FModalOpen = false;
  SetMainMenu(NoUserModeMenu);
  LoadSettings();
}

// --- Folders and settings ---

std::string THldFrame::GetUserFolder() const {
  const std::string folder = DataHome() + "/Corvane/KestrelDB Studio/";
  if (ForceFolder(folder)) return folder;
  if (!FProjectFileName.empty()) return FileDirectory(SysExpandFileName(FProjectFileName));
  return FileDirectory(SysProgramFileName());
}

std::string THldFrame::GetUserFileName(const std::string& FileName, const std::string& Extension) const {
  return GetUserFolder() + ExtractFileNameNoExt(FileName) + Extension;
}

std::string THldFrame::SettingsFileName() const { return GetUserFileName(SysProgramFileName(), ".ini"); }

std::string THldFrame::GetRegistryBase() const { return "Software\\Corvane\\KestrelDB Studio 4"; }

std::string THldFrame::GetSamplesFolder() const {
  const std::string folder = DataHome() + "/Corvane/KestrelDB Studio 4/Beispiele/";
  if (SysDirectoryExists(folder)) return folder;
  std::string programFolder = FileDirectory(SysProgramFileName());
  if (!programFolder.empty()) programFolder.pop_back();
  return FileDirectory(programFolder) + "Beispiele/";
}

void THldFrame::LoadSettings() {
  TIniDocument ini;
  std::string text;
  if (SysReadRegularFile(SettingsFileName(), text)) ini.LoadFromText(text);
  FSettings.Read(ini);
  const QRect area = HostClientRect();
  // A damaged file must not make a window or a panel beyond the screen.
  if (!area.isEmpty()) {
    FSettings.PanelWidth = std::clamp(FSettings.PanelWidth, 0, area.width());
    FSettings.InspectorHeight = std::clamp(FSettings.InspectorHeight, 0, area.height());
  }
  ApplyMainBounds();
  SetWindowState(FSettings.Maximized ? TWindowState::wsMaximized : TWindowState::wsNormal);
  SetProjectPanelAlign(FSettings.PanelRight);
  // The panel keeps its width; the other side takes what the window gives
  // (its stretch factor).
  QList<int> sizes{FSettings.PanelWidth, 1000};
  if (FSettings.PanelRight) std::swap(sizes[0], sizes[1]);
  FrameProjectSplitter->setSizes(sizes);
  if (FProjectWindow) FProjectWindow->SetInspectorHeight(FSettings.InspectorHeight);
  MemoFont().Name = FSettings.MemoFont.Name;
  MemoFont().Size = FSettings.MemoFont.Size;
  FProjectDb->SetPrivateDir(FSettings.PrivateDir);
  FProjectDb->SetConnectionName(FSettings.ConnectionName);
  FProjectDb->SetLockingTimeout(FSettings.LockingTimeout);
}

void THldFrame::ApplyMainBounds() {
  const QRect area = HostClientRect();
  if (!FSettings.HasPosition || FSettings.Width <= 0 || FSettings.Height <= 0) {
    // A first start: room for the project panel and a form or two beside
    // it, centred on the screen.
    if (area.isEmpty()) return SetBounds(0, 0, 1024, 768);
    const int32_t width = area.width() * 3 / 4, height = area.height() * 3 / 4;
    SetBounds(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width, height);
    return;
  }
  int32_t width = FSettings.Width, height = FSettings.Height;
  int32_t left = FSettings.Left, top = FSettings.Top;
  if (!area.isEmpty()) {
    width = std::min(width, area.width());
    height = std::min(height, area.height());
    left = std::clamp<int64_t>(left, area.left(), int64_t(area.left()) + area.width() - width);
    top = std::clamp<int64_t>(top, area.top(), int64_t(area.top()) + area.height() - height);
  }
  SetBounds(left, top, width, height);
}

void THldFrame::SaveSettings() {
  const std::string name = SettingsFileName();
  TIniDocument ini;
  std::string text;
  if (SysReadRegularFile(name, text)) ini.LoadFromText(text);
  FSettings.Maximized = WindowState() == TWindowState::wsMaximized;
  const bool normal = WindowState() == TWindowState::wsNormal;
  if (normal) {
    const QRect r = Bounds();
    FSettings.HasPosition = true;
    FSettings.Left = r.left();
    FSettings.Top = r.top();
    FSettings.Width = r.width();
    FSettings.Height = r.height();
  }
  if (FPanelVisible && ProjectTreePanel->isVisible()) FSettings.PanelWidth = ProjectTreePanel->width();
  if (FProjectWindow) FSettings.InspectorHeight = FProjectWindow->InspectorHeight();
  FSettings.MemoFont = {MemoFont().Name.empty() ? FSettings.MemoFont.Name : MemoFont().Name, MemoFont().Size};
  FSettings.Write(ini, normal);
  ForceFolder(FileDirectory(name));
  SysUpdateFileContents(name, ini.SaveToText());
}

// --- Start, modes, captions ---

void THldFrame::SetProject(std::unique_ptr<THldProject> Project) {
  FProject = std::move(Project);
  FProjectFileName = FProject ? FProject->FileName : std::string();
  FProjectFolder = FProject ? FProject->ProjectFolder() : std::string();
  FProjectModified = false;
  if (FProjectSearch) FProjectSearch->ForgetProject();
  if (FProjectWindow) FProjectWindow->SetProject(FProject.get());
  UpdateCaption();
}

bool THldFrame::ProjectModified() const { return FProjectWindow ? FProjectWindow->Modified() : FProjectModified; }

void THldFrame::SetProjectModified(bool Value) {
  FProjectModified = Value;
  if (FProjectWindow) FProjectWindow->SetModified(Value);
}

void THldFrame::StartUp() {
  // Boxes of the opening come before the main window shows: the last of
  // them closing must not end the program as Qt ends it after its last
  // window.
  const QEventLoopLocker keepRunning;
  // Laid out below at the size it shows with, not once more when a
  // maximized window gets its size.
  TakeShownSize();
  if (!FCommandLineRefusal.empty()) ShowErrorBox(FCommandLineRefusal);
  if (!FProject && !CommandLine.empty()) {
    std::string file = SysExpandFileName(NormalizeDelimiters(CommandLine[0]));
    // The name in the case found on disk.
    TResolvedName resolved;
    if (ResolveFileName(file, resolved) && resolved.Exists) TryNameFromPlatform(resolved.Path, file);
    if (CommandLine.size() > 1) {
      const std::string& mode = CommandLine[1];
      FUserMode = mode == "/P" ? umStored : mode == "/p" ? umMaximized : umDesign;
      FFixedUserMode = FUserMode != umDesign;
    }
    LayOutHidden(*this);
    OpenProject(file, "", 0);
  }
  if (!FProject) {
    FUserMode = umDesign;
    FFixedUserMode = false;
  }
  // A project that could not run ended the program while it opened.
  if (FClosedAtOpening) return;
  if (FUserMode == umDesign) {
    FillHistoryMenu();
    ShowProjectPanel(true);
  }
  {
    // Showing lays the message list out once, at the size it then has.
    const TMessageLayoutHold hold(static_cast<TMessageList&>(*HintsEdit));
    Show();
  }
  // A window the command line put in a user mode starts its application.
  if (FProject && FUserMode != umDesign) RunProcedureByName("OnOpenProject");
}

void THldFrame::FillHistoryMenu() {
  HistoryMenu->Clear();
  const std::vector<std::string>& files = FHistory->Files();
  for (size_t i = 0; i < files.size(); ++i) {
    auto* menuItem = new TMenuItem(HistoryMenu);
    menuItem->SetCaption(HistoryMenuCaption(int32_t(i + 1), files[i]));
    menuItem->OnClick = [this, menuItem](TObject*) { OpenHistoryItem(menuItem->Caption()); };
    HistoryMenu->Add(menuItem);
  }
}

void THldFrame::SwitchUserMode(int32_t Mode) {
  AllowCloseAll();
  if (FUserMode == umDesign && FProject) SaveConfiguration();
  if (!CloseAllWindows()) return;
  FUserMode = Mode;
  LockMainWindowUpdate();
  try {
    ArrangeForMode(Mode);
    if (FProject) LoadConfiguration();
  } catch (...) {
    UnlockMainWindowUpdate();
    throw;
  }
  UnlockMainWindowUpdate();
}

void THldFrame::ArrangeForMode(int32_t Mode) {
  FrameStatusPanel->hide();
  FrameBottomPanel->hide();
  if (Mode != umDesign) {
    ShowProjectPanel(false);
    FrameToolBar->hide();
    if (DebugToolBar != nullptr) DebugToolBar->hide();
    DebuggerPageControl->hide();
    FrameTabControl->hide();
    FrameStatusPanel->show();
    QList<int> sizes = FrameBottomSplitter->sizes();
    FBottomPanelHeight = sizes.value(1, -1);
    FrameBottomPanel->show();
    // Its pages and tabs are hidden: the panel shrinks to nothing.
    if (sizes.size() > 1) {
      sizes[0] += sizes[1];
      sizes[1] = 0;
      FrameBottomSplitter->setSizes(sizes);
    }
    BuildTableMenu(Mode);
    const std::vector<THldStandardForm*> windows = ElementWindows();
    SetTableMenuVisible(windows.empty() || (windows.size() == 1 && windows[0]->WindowKind == wkStartPage));
    SetMainMenu(UserModeMenu);
  } else {
    ShowProjectPanel(true);
    FrameControlBar->show();
    FrameToolBar->show();
    FrameStatusPanel->show();
    FrameBottomPanel->show();
    if (FBottomPanelHeight >= 0) {
      QList<int> sizes = FrameBottomSplitter->sizes();
      if (sizes.size() > 1) {
        sizes[0] = std::max(0, sizes[0] + sizes[1] - FBottomPanelHeight);
        sizes[1] = FBottomPanelHeight;
        FrameBottomSplitter->setSizes(sizes);
      }
    }
    DebuggerPageControl->show();
    FrameTabControl->show();
    SetMainMenu(NoUserModeMenu);
  }
  UpdateCaption();
}

void THldFrame::SetTableMenuVisible(bool Value) {
  TMenuItem* items = UserModeMenu->Items();
  for (int32_t i = 0; i < 2 && i < items->Count(); ++i) items->Items(i)->SetVisible(Value);
  if (Value && items->Count() > 0) items->Items(0)->SetCaption("&Tabelle");
  if (FUserMode != umDesign) SetMainMenu(UserModeMenu);
}

void THldFrame::SetCaption(const std::string& Name) {
  std::string caption;
  if (Name.empty())
    caption = StudioTitle;
  else if (FUserMode == umDesign)
    caption = std::string(StudioTitle) + " - " + Name;
  else if (FFixedUserMode)
    caption = Name;
  else
    caption = Name + " - " + StudioTitle + " (User-Modus)";
  TForm::SetCaption(caption);
  SetApplicationTitle(caption);
}

void THldFrame::UpdateCaption() { SetCaption(FProject ? FProject->Name : std::string()); }

// --- Message list, running, panel ---

int32_t THldFrame::HintsLength() const {
  // As the memo counts: every line break takes two characters.
  const QTextDocument* document = HintsEdit->document();
  return int32_t(document->characterCount() - 1) + std::max(0, document->blockCount() - 1);
}

void THldFrame::AddMessage(const std::string& Text) {
  if (Text.empty()) return;
  // Alone, a line is a batch of one.
  FPendingMessages.push_back(Text);
  if (FMessageBatch == 0) FlushMessages();
}

THldFrame::TMessageBatch::TMessageBatch(THldFrame& Frame) : FFrame(Frame) { ++Frame.FMessageBatch; }

THldFrame::TMessageBatch::~TMessageBatch() {
  if (--FFrame.FMessageBatch == 0) FFrame.FlushMessages();
}

void THldFrame::FlushMessages() {
  if (FPendingMessages.empty()) return;
  std::vector<std::string> lines;
  lines.swap(FPendingMessages);
  // The lines as if they came one by one: when one does not fit, the list
  // is full and starts again with that line.
  bool empty = HintsEdit->document()->isEmpty(), restart = false;
  int32_t length = HintsLength();
  size_t first = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int32_t grown = (empty ? 0 : length + 2) + int32_t(lines[i].size());
    if (grown <= HintsCapacity) {
      length = grown;
    } else {
      restart = true;
      first = i;
      lines[i].resize(std::min<size_t>(lines[i].size(), HintsCapacity));
      length = int32_t(lines[i].size());
    }
    empty = false;
  }
  QString text;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) text += QLatin1Char('\n');
    text += AnsiToQString(lines[i]);
  }
  // One edit of the document: one layout, not one per line.
  if (restart) HintsEdit->clear();
  HintsEdit->appendPlainText(text);
}

void THldFrame::SetRunning(bool Value) {
  FRunning = Value;
  if (Value) MakeDebuggerPages(*this);
  if (LocalVariablesPanel != nullptr) DebuggerPageControl->setTabVisible(LocalVariablesPage, Value);
  DebuggerPageControl->setCurrentIndex(Value ? LocalVariablesPage : HintsPage);
}

void THldFrame::SetProjectPanelAlign(bool Right) {
  FSettings.PanelRight = Right;
  FrameProjectSplitter->insertWidget(Right ? 1 : 0, ProjectTreePanel);
  FrameProjectSplitter->setStretchFactor(Right ? 1 : 0, 0);
  FrameProjectSplitter->setStretchFactor(Right ? 0 : 1, 1);
  ActWindowProjectNavigatorAlign->SetCaption(Right ? "Projektfenster links &anordnen"
                                                   : "Projektfenster rechts &anordnen");
}

void THldFrame::ShowProjectPanel(bool Value) {
  FPanelVisible = Value;
  ProjectTreePanel->setVisible(Value);
  if (FProjectWindow) FProjectWindow->Widget()->setVisible(Value);
  // Before the window shows, the splitter gives the panel its width now:
  // otherwise the panel shows at none and is laid out again.
  if (Value && !isVisible()) FrameProjectSplitter->refresh();
}

// --- Dialogs ---

void THldFrame::EditUserSettings() {
  THldNetworkSettings values{FSettings.ConnectionName, FSettings.PrivateDir, FSettings.SetupFolder,
                             FSettings.AdlInquiry, FSettings.LogLevel};
  if (!HldShellDialogs::Settings(values)) return;
  FSettings.ConnectionName = values.ConnectionName;
  FSettings.PrivateDir = values.PrivateDir;
  FSettings.SetupFolder = values.SetupFolder;
  FSettings.AdlInquiry = values.AdlInquiry;
  FSettings.LogLevel = values.LogLevel;
  SetProjectModified(true);
  MessageBox(AnsiToWide("Die \xC4" "nderung wird erst beim n\xE4" "chsten \xD6" "ffnen des Projekts wirksam."),
             u"Information", MB_OK | MB_ICONINFORMATION);
}

void THldFrame::ShowApplicationInfo() {
  if (!FProject) return;
  THldInfoBoxTexts texts;
  texts.Caption = "\xDC" "ber " + FProject->Name;
  texts.Title = FProject->Name + " " + std::to_string(FProject->Version / 100) + "." +
                std::to_string(FProject->Version % 100) + " Revision " + std::to_string(FProject->Revision);
  texts.Edition = FProject->Edition;
  texts.Copyright = FProject->Copyright;
  texts.Description = FProject->Description;
  texts.Info = "Autor(en): " + FProject->Authors;
  texts.ShowLink = false;
  HldShellDialogs::InfoBox(texts);
}

void THldFrame::EditorOptionsChanged(THldStandardForm* Editor) {
  auto* source = dynamic_cast<IHldSourceWindow*>(Editor);
  if (source == nullptr) return;
  FSettings.EditorFont = {source->EditorFontName(), source->EditorFontSize()};
  FSettings.TabWidth = source->EditorTabWidth();
  for (THldStandardForm* window : ElementWindows())
    if (auto* other = dynamic_cast<IHldSourceWindow*>(window))
      other->SetEditorOptions(FSettings.EditorFont.Name, FSettings.EditorFont.Size, FSettings.TabWidth);
}

// --- Closing and messages ---

bool THldFrame::DebuggerPaused() const {
  return FScripting != nullptr && FScripting->DebugState() == TEasyDebugState::edsPaused;
}

bool THldFrame::CloseQuery() {
  AllowCloseAll();
  FMainClosing = true;
  bool canClose = true;
  for (THldStandardForm* window : ElementWindows())
    if (!TCloseQueryAccess::Ask(*window)) {
      canClose = false;
      break;
    }
  FMainClosing = canClose && TMdiHostForm::CloseQuery();
  if (!FMainClosing) return false;
  if (FFixedUserMode) return CloseProjectForExit();
  FMainClosing = false;
  if (FUserMode != umDesign) {
    SwitchUserMode(umDesign);
    return false;
  }
  if (DebuggerPaused()) {
    // The program runs to its end; the window closes when the run is over.
    FScripting->DebugStop();
    FCloseRequested = true;
    return false;
  }
  FMainClosing = true;
  return CloseProjectForExit();
}

bool THldFrame::CloseProjectForExit() {
  // Decided here, not in the close step: a project that refuses to close
  // (the user's "Abbrechen") keeps the window, its project and changes.
  bool closed = false;
  try {
    closed = CloseProject();
  } catch (...) {
    FMainClosing = false;
    throw;
  }
  if (!closed) FMainClosing = false;
  return closed;
}

void THldFrame::DoClose(TCloseAction& Action) {
  TMdiHostForm::DoClose(Action);
  try {
    CloseProject();
  } catch (...) {
    FMainClosing = false;
    throw;
  }
  FMainClosing = false;
  // Closing the main window ends the program.
  if (MainForm() == this && Action == TCloseAction::caHide) QCoreApplication::quit();
}

void THldFrame::HandleCloseMessage() {
  FCloseRequested = true;
  try {
    if (CloseProject()) Close();
  } catch (...) {
    // Closing failed half-way: what is open cannot be trusted any more.
    // The user sees why, the database lets go of its files, and the
    // program ends with a failure.
    ShowException(std::current_exception());
    Guarded([&] { FProjectDb->Close(); });
    FCloseRequested = false;
    QCoreApplication::exit(1);
    return;
  }
  FCloseRequested = false;
}

void THldFrame::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_USER + 1:
      StartUp();
      break;
    case WM_USER + 2:
      CloseAllWindows();
      break;
    case WM_USER + 3: {
      // Only a window that is still open: the message may come late.
      for (THldStandardForm* window : ElementWindows())
        if (reinterpret_cast<intptr_t>(window) == Message.WParam && Message.WParam != 0) {
          CloseWindow(window);
          break;
        }
      break;
    }
    case WM_USER + 4:
      if (auto* source = dynamic_cast<IHldSourceWindow*>(GetActiveElementWindow())) source->FocusEditor();
      break;
    case WM_CLOSE:
      HandleCloseMessage();
      break;
    case WM_HELP:
      break;
    default:
      TMdiHostForm::Dispatch(Message);
  }
}
