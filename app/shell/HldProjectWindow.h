// The project window: the project as a tree (project, data model, each
// family with its table and elements, form modules under their forms),
// the object inspector for the selected node, a tool bar, a status line
// and a context menu.  Its commands change the project model and tell the
// main window of every change through the events.
//
// Texts of the model are Windows-1252.
#pragma once

#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/HldShellRegistry.h"

class QAction;
class QPixmap;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class TInspector;
class TObject;
class THldProject;
class THldProjectElement;
class THldProjectFamily;
class THldProjectForm;

// The pictures of the project tree and the window's actions, drawn at Size
// pixels (the kinds' images, 12 design, 13 and 14 expand and collapse, 15
// remove, 16 run, 17 add, 18 new, 19 database explorer, 20 delete).
QPixmap DrawProjectImage(int32_t Index, int32_t Size);

class THldProjectWindow;
struct TFileDialogRequest;

namespace KdbDataSet {
class TKdbDatabase;
class TKdbTable;
}  // namespace KdbDataSet

// The kinds of the tree's nodes; 3 to 7 and 9 are also the element kinds
// of the events.
enum TProjectNodeKind : uint8_t {
  pnkDataModel = 0,
  pnkProject = 1,
  pnkFamily = 2,
  pnkTable = 3,
  pnkForm = 4,
  pnkModule = 5,
  pnkJob = 6,
  pnkReport = 7,
  pnkText = 8,
  pnkFormModule = 9,
  pnkStartPage = 10,
};

// Every node of the project tree.
class TProjectTreeNode : public QTreeWidgetItem {
public:
  static constexpr int NodeType = QTreeWidgetItem::UserType + 88;
  explicit TProjectTreeNode(uint8_t Kind = pnkText, TObject* Item = nullptr);

  uint8_t Kind;
  TObject* Item;
  bool Available = true;

  std::string Text() const;
  void SetText(const std::string& Text);
  // False appends " (nicht verfügbar)" once; true takes it off again.
  void SetAvailable(bool Value);
};

// The texts of a node kind: the status line's and the hint.
const char* NodeStatusText(int32_t Kind);
const char* NodeHintText(int32_t Kind);

// The tree: F2 and in-place editing decided by the window, Enter and
// double clicks, and drops answered by MoveNode.
class THldProjectTree : public QTreeWidget {
public:
  explicit THldProjectTree(THldProjectWindow& Window);

protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  bool event(QEvent* Event) override;

private:
  THldProjectWindow& FWindow;
};

class THldProjectWindow : public QWidget, public IHldProjectWindow {
public:
  explicit THldProjectWindow(QWidget* Parent = nullptr);
  ~THldProjectWindow() override;

  // --- IHldProjectWindow ---
  QWidget* Widget() override { return this; }
  void SetProject(THldProject* Project) override;
  void SetDatabase(KdbDataSet::TKdbDatabase* Database) override;
  bool Modified() const override { return FModified; }
  void SetModified(bool Value) override { FModified = Value; }
  bool HasNode(const std::string& CompleteName, int32_t Kind) override {
    return FindNode(CompleteName, Kind) != nullptr;
  }
  void SetInspectorHeight(int32_t Height) override;
  int32_t InspectorHeight() const override;
  QIcon Image(int32_t Index) const override;
  TInspector* Inspector() override { return FInspector; }
  // The designer in front takes the inspector and its events; the one that
  // had them lets go first.  Null gives the tree's object back.
  void SetInspectorEvents(IHldDesignWindow* Designer) override;
  void SetDebugLock(bool Value) override { DebugLock = Value; }
  // The main window's commands on the tree.
  void NewElement(int32_t Kind, bool Empty) override;
  void RemoveSelected() override { RemoveSelected(false); }
  int32_t SelectedKind() override;
  std::string SelectedName() override;
  // The hooks become the window's events.
  void SetHooks(const THldProjectWindowHooks& Hooks) override;
  bool SelectNode(const std::string& CompleteName, int32_t Kind) override;
  void SetNodeAvailable(const std::string& CompleteName, int32_t Kind, bool Value) override;
  void AddTableFamily(const std::string& TableFile) override { AddTable(TableFile, false); }

  // --- Fields ---
  THldProject* Project() const { return FProject; }
  KdbDataSet::TKdbDatabase* DatabaseComponent() const { return FDatabase; }
  bool DebugLock = false;
  // Set when a module editor takes the focus; the inspector reports once
  // when the focus has left it (WM_USER+4 to the main window).
  QWidget* FocusHandle = nullptr;
  // The window that gets WM_USER+4; the top-level window when null.
  QObject* MessageTarget = nullptr;

  // --- Events ---
  std::function<void(THldProjectWindow* Sender, const std::string& Name, int32_t Kind)> OnProjectChanging;
  std::function<void(THldProjectWindow* Sender, const std::string& Name, int32_t Kind)> OnProjectChanged;
  std::function<void(THldProjectWindow* Sender, const std::string& Name, bool& Allowed, int32_t Kind)>
      OnCanRemoveElement;
  std::function<void(THldProjectWindow* Sender, const std::string& Name, int32_t Kind)> OnRemoveElement;
  std::function<void(THldProjectWindow* Sender, const std::string& OldName, const std::string& NewName,
                     int32_t Kind)>
      OnElementRenamed;
  std::function<void(THldProjectWindow* Sender, const std::string& Name, bool& Allowed, const std::string& NewFile,
                     int32_t Kind)>
      OnChangeFileName;
  std::function<void(THldProjectWindow* Sender, THldProjectFamily& Family, bool& Accepted, bool Create)> OnAddTable;
  // The window frees the table it is given.
  std::function<void(THldProjectWindow* Sender, const std::string& TableFile,
                     std::unique_ptr<KdbDataSet::TKdbTable>& Table)>
      OnGetTable;
  std::function<void(THldProjectWindow* Sender)> OnOpen;
  std::function<void(THldProjectWindow* Sender)> OnDesign;

  // --- Operations ---
  bool CheckFormModules(THldProject* Project);
  void EnsureFormModule(THldProjectForm& Form);
  void AddTable(const std::string& TableFile, bool Create);
  void AddExistingElement() override;
  void NewForm(bool Empty);
  void NewJob();
  void NewModule();
  void NewReport();
  void NewTable();
  void AddTableFile();
  void AddRelationTable();
  void AddFormFile();
  void AddJobFile();
  void AddModuleFile();
  void AddReportFile();
  void AddElementFile(const std::string& Path);
  bool CanNew(int32_t Kind) const override;
  TProjectTreeNode* FindNode(const std::string& CompleteName, int32_t Kind) const;
  TProjectTreeNode* GetSelectedNode() const;
  static uint8_t NodeKind(QTreeWidgetItem* Node);
  static std::string GetNodeCompleteName(QTreeWidgetItem* Node);
  static TProjectTreeNode* FamilyNodeOf(TProjectTreeNode* Node);
  static uint8_t ElementKindOf(TObject* Element);
  // The position of Node's family node among the root's family nodes; -1
  // without one.
  int32_t FamilyIndexOf(TProjectTreeNode* Node) const;
  THldProjectFamily* SelectedFamily() const;
  void SelectionChanged();
  // The hint of the node at Pos (viewport coordinates) and its rectangle;
  // false over no node.
  bool ShowTreeHint(const QPoint& Pos, std::string& Hint, QRect& Area) const;
  void ActDeleteExecute();
  void ActFileDeleteExecute();
  bool RemoveNode(const std::string& Name, int32_t Kind);
  bool CanEditNode(TProjectTreeNode* Node) const;
  bool RenameNode(TProjectTreeNode* Node, const std::string& NewText);
  bool MoveNode(TProjectTreeNode* Dragged, TProjectTreeNode* Target, bool CheckOnly);
  void EditProjectPasswords();
  void ViewDatabaseExplorer();
  // Enables the actions as the project, the lock and the selection allow.
  void UpdateActions();
  // The open and save dialogs; true on a choice, after which the dialog
  // starts in the chosen file's folder.
  bool ExecuteFileDialog(bool Saving, TFileDialogRequest& Request, std::string& FileName);
  bool ExecuteSaveDialog(TFileDialogRequest& Request, std::string& FileName);
  std::string OpenDialogFolder() const { return FOpenFolder; }
  std::string SaveDialogFolder() const { return FSaveFolder; }

  // --- Inspector ---
  TInspector* ObjectInspector() const { return FInspector; }
  // The object the inspector shows, or null.
  TObject* ShownObject() const { return FShown; }
  // The node showing Object; null when none does.
  TProjectTreeNode* NodeOfObject(TObject* Object) const;
  // The inspector's events as the window answers them.
  void InspectorCallEditor(const std::string& PropName);
  // A value typed into the inspector: true when the window or the object
  // took it (the inspector's setter is then not used).
  bool InspectorSetValue(TObject& Object, const std::string& PropName, std::string& Text);
  // Through the object's answer; any other button number counts as none.
  static uint8_t InspectorButtonType(TObject& Object, const std::string& PropName);
  // Reports once to the message target when FocusHandle is set and the
  // focus is elsewhere.
  void CheckFocusHandle();

  // --- Controls ---
  THldProjectTree* ProjectTree() const { return FTree; }
  QToolBar* ToolBar() const { return FToolBar; }
  QLabel* StatusBar() const { return FStatus; }
  // The context menu, made when it is first asked for.
  QMenu* PopupMenu();
  QAction* ActOpen = nullptr;
  QAction* ActDesign = nullptr;
  QAction* ActDelete = nullptr;
  QAction* ActFileDelete = nullptr;
  QAction* ActNewTable = nullptr;
  QAction* ActNewForm = nullptr;
  QAction* ActNewFormEmtpy = nullptr;
  QAction* ActNewModule = nullptr;
  QAction* ActNewJob = nullptr;
  QAction* ActNewReport = nullptr;
  QAction* ActAddTable = nullptr;
  QAction* ActAddForm = nullptr;
  QAction* ActAddModule = nullptr;
  QAction* ActAddJob = nullptr;
  QAction* ActAddReport = nullptr;
  QAction* ActAddRelationTable = nullptr;
  QAction* ActProjectPasswords = nullptr;
  QAction* ActViewDBExplorer = nullptr;
  QAction* ActTreeFullExpand = nullptr;
  QAction* ActTreeFullCollapse = nullptr;
  std::vector<QAction*> Actions() const;

  // The tree's events, also reached by tests.
  void TreeDoubleClick(bool Ctrl);
  void TreeEnter();

private:
  friend class THldProjectTree;
  void CreateActions();
  // Draws the picture Action is still waiting for.
  void DrawActionImage(QAction* Action);
  void BuildTree();
  TProjectTreeNode* AddFamilyNode(THldProjectFamily& Family, int32_t Index = -1);
  TProjectTreeNode* AddElementNode(TProjectTreeNode& Parent, THldProjectElement& Element, int32_t Index = -1);
  TProjectTreeNode* Root() const;
  void Changing(const std::string& Name, int32_t Kind);
  void Changed(const std::string& Name, int32_t Kind);
  void ShowInInspector(TObject* Object);
  void NewElement(int32_t Kind);
  void AddElementOfKind(int32_t Kind);
  bool ChooseTableFile(bool Relations, std::string& TableFile);
  void FileNameEditor(TObject& Object);
  void IconFileEditor();
  void RemoveSelected(bool DeleteFile);

  THldProject* FProject = nullptr;
  KdbDataSet::TKdbDatabase* FDatabase = nullptr;
  TObject* FShown = nullptr;
  // The designer holding the inspector, watched so that one gone unasked
  // is not called.
  IHldDesignWindow* FInspectorDesigner = nullptr;
  QPointer<QObject> FInspectorHolder;
  bool FModified = false;
  bool FFocusReported = false;
  std::string FOpenFolder, FSaveFolder;
  std::string FNewTableName;
  THldProjectTree* FTree;
  TInspector* FInspector;
  QSplitter* FSplitter;
  QToolBar* FToolBar;
  QLabel* FStatus;
  QMenu* FPopup = nullptr;
  // The actions whose pictures are not drawn yet, with their image numbers.
  std::vector<std::pair<QAction*, int32_t>> FActionImages;
};

// Registers the project window as the main window's.
void RegisterProjectWindow();

// The master password and key entered in the passwords dialog: when they
// differ from the project's, the project's tables take them and the user
// is told; true then.
bool TakeMasterPassword(THldProject& Project, const THldProjectPasswords& Passwords);
