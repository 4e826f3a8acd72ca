// The menu designer ("KestrelDB Menü Designer"): a modal dialog that edits
// a form's three filters, the user-mode main menu as a tree, the tool bar
// as a list of buttons and the shortcuts as a list.  Commands are chosen by
// name: the standard menu's commands, named by their menu path
// ("Datei/Drucken..."), and the form module's procedures (user commands).
//
// The caller sets, in this order: the standard menu (which fills
// Commands), the menu filter, the standard tool bar, the tool-bar filter,
// the shortcut filter, the user commands; it shows the dialog and, when
// Accepted, calls StoreFilters.  Until then the filters are only read.
//
// Texts are Windows-1252.
#pragma once

#include <QDialog>
#include <QImage>
#include <QTreeWidgetItem>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldInspectable.h"
#include "app/forms/model/HldPictureData.h"
#include "platform/classlib/Components.h"
#include "platform/ui/Keys.h"

class QCheckBox;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class TAccelFilter;
class TAction;
class TInspector;
class TMainMenu;
class TMenuFilter;
class TMenuItem;
class TToolBar;
class TToolbarFilter;
class THldDataWindow;
class THldMenuEditForm;

// Submenu levels a form file can hold: a node below them takes no child.
constexpr int32_t MaxMenuDepth = 31;

// What the designer's editing objects answer the inspector: each asks its
// dialog, which knows the commands and runs the checks.
class TMenuEditInspectable : public IHldInspectable {
public:
  explicit TMenuEditInspectable(THldMenuEditForm* Form) : FForm(Form) {}
  virtual TObject& Self() = 0;

  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  std::string GetDisplayName(const std::string& PropName) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool IsPropertyReadOnly(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

protected:
  THldMenuEditForm* FForm;
};

// A node of the menu tree.  The root ("Hauptmenü") stands for the menu
// bar; a node with children is a submenu, one captioned "-" a separator.
class TMenuItemTreeNode : public QTreeWidgetItem, public TObject, public TMenuEditInspectable {
public:
  // A new node: "Neuer Menüpunkt", no command.
  explicit TMenuItemTreeNode(THldMenuEditForm* Form);
  TObject& Self() override { return *this; }

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  const std::string& Command() const { return FCommand; }
  // A new command drops the code the node was read with.
  void SetCommand(const std::string& Value);

  TMenuItemTreeNode* ParentNode() const { return static_cast<TMenuItemTreeNode*>(parent()); }
  int32_t NodeCount() const { return childCount(); }
  TMenuItemTreeNode* Nodes(int32_t Index) const { return static_cast<TMenuItemTreeNode*>(child(Index)); }
  // The root's children are at level 1.
  int32_t Level() const;
  bool IsSeparator() const { return FCaption == "-"; }

  // The command id the node was read with, kept while its command stays
  // unchanged, so an entry whose command has no standard item is stored
  // as it was; 0 when none.
  int16_t FilterCode = 0;

private:
  std::string FCaption;
  std::string FCommand;
};

// The selected tree node as a component, so that the inspector can show it.
class TTreeNodeAsComponent : public TComponent, public TMenuEditInspectable {
public:
  TTreeNodeAsComponent(TComponent* AOwner, THldMenuEditForm* Form);
  TObject& Self() override { return *this; }
  // Null when no node is selected.
  TMenuItemTreeNode* Node() const;
  std::string Caption() const;
  void SetCaption(const std::string& Value);
  std::string Command() const;
  void SetCommand(const std::string& Value);
};

enum class TToolButtonStyle : int32_t { tbsButton = 0, tbsSeparator = 1 };

class TToolButtonListEntry : public TObject, public TMenuEditInspectable {
public:
  explicit TToolButtonListEntry(THldMenuEditForm* Form) : TMenuEditInspectable(Form) {}
  TObject& Self() override { return *this; }

  std::string Command;
  // The bitmap file image as read (kept byte for byte), and what it shows;
  // an image without bytes came from the standard bar.
  THldPictureData Bitmap;
  QImage Image;
  TToolButtonStyle Style = TToolButtonStyle::tbsButton;
  int16_t FilterCode = 0;  // as for menu nodes

  // The list text: the command, or "Separator".
  std::string Text() const;
  // Takes a bitmap file image; false (nothing taken) when it does not decode.
  bool LoadBitmap(std::vector<uint8_t> Bytes);
};

class TAccelListEntry : public TObject, public TMenuEditInspectable {
public:
  explicit TAccelListEntry(THldMenuEditForm* Form) : TMenuEditInspectable(Form) {}
  TObject& Self() override { return *this; }

  std::string Command;
  // Key code in the low byte, shift keys as scShift, scCtrl, scAlt.
  TShortCut ShortCut = 0;
  int16_t FilterCode = 0;  // as for menu nodes

  // The key alone ("A", "F5"); "" without key.
  std::string KeyText() const;
  // Set of Shift, Alt, Ctrl as bits 1, 2, 4.
  uint32_t AdditionalKeys() const;
  void SetAdditionalKeys(uint32_t Bits);
  std::string Text() const { return ShortCutToText(ShortCut); }
};

// One entry of Commands: the standard item it stands for, null for a user
// command.
struct TMenuCommand {
  std::string Name;
  TMenuItem* Item = nullptr;
};

class THldMenuEditForm : public QDialog {
public:
  explicit THldMenuEditForm(QWidget* Parent = nullptr);
  ~THldMenuEditForm() override;

  // Registers the editing objects' published properties; once per process.
  static void RegisterTypeInfo();

  // --- What the caller sets, in this order ---
  TMainMenu* StandardMenu() const { return FStandardMenu; }
  // Also fills Commands with the menu's commands.
  void SetStandardMenu(TMainMenu* Menu);
  void SetMenuFilter(TMenuFilter* Filter);
  TToolBar* StandardToolBar() const { return FStandardToolBar; }
  void SetStandardToolBar(TToolBar* Bar) { FStandardToolBar = Bar; }
  void SetToolBarFilter(TToolbarFilter* Filter);
  void SetAccelFilter(TAccelFilter* Filter);
  void AddUserCommand(const std::string& Name);

  const std::vector<TMenuCommand>& Commands() const { return FCommands; }
  const std::vector<std::string>& UserCommands() const { return FUserCommands; }
  // The command name of a standard item: the captions from the top-level
  // menu down, "&" removed, joined by "/".
  static std::string CommandName(const TMenuItem& Item);

  bool MenuIsStandard = true;
  bool ToolBarIsStandard = true;
  bool AccelsAreStandard = true;
  bool Accepted() const { return FAccepted; }

  // Fills the three pages (done when the dialog is first shown).
  void FillPages();
  // Stores the pages into the filters; run after OK.
  void StoreFilters();

  // --- The menu page ---
  TMenuItemTreeNode* RootNode() const { return FRoot; }
  TMenuItemTreeNode* SelectedNode() const;
  void SelectNode(TMenuItemTreeNode* Node);
  void MenuAppend();
  void MenuInsert();
  // "Unterordnen" and "Einschieben": a last child of the selected node.
  void MenuSubordinate();
  void MenuRemove();
  void MenuStandard();

  // --- The tool-bar page ---
  int32_t ToolCount() const { return FToolPage.Count(); }
  TToolButtonListEntry& Tools(int32_t Index) const { return FToolPage.Entry(Index); }
  int32_t ToolIndex() const;
  void SetToolIndex(int32_t Index) { FToolPage.Select(Index); }
  void ToolAppend();
  void ToolInsert();
  void ToolRemove();
  void ToolStandard();

  // --- The shortcut page ---
  int32_t AccelCount() const { return FAccelPage.Count(); }
  TAccelListEntry& Accels(int32_t Index) const { return FAccelPage.Entry(Index); }
  int32_t AccelIndex() const;
  void SetAccelIndex(int32_t Index) { FAccelPage.Select(Index); }
  void AccelAppend();
  void AccelInsert();
  void AccelRemove();
  void AccelStandard();

  // In the order the form editor calls them: the window's standard
  // user-mode menu and tool bar and the three filters of its form model.
  void SetDataWindow(THldDataWindow& Window);

  // Sets a property of an editing object as the inspector does, with the
  // checks; false when refused (after the "Warnung" box).
  bool SetEntryValue(TObject& Entry, const std::string& PropName, const std::string& Value);
  // The tool entry's image from a bitmap file the user picks.
  bool ChooseImage(TToolButtonListEntry& Entry);

  // "OK": false, with the "Fehler" box, when two shortcuts are the same.
  bool CheckAccels();
  // The preview window, not yet shown.
  std::unique_ptr<QDialog> CreatePreview() const;
  void Preview();

  QTabWidget* Pages;
  QTreeWidget* MenuTree;
  QListWidget* ToolList;
  QListWidget* AccelList;
  TInspector* MenuInspector;
  TInspector* ToolInspector;
  TInspector* AccelInspector;
  QPushButton *MenuInsertBtn, *MenuAppendBtn, *MenuRemoveBtn, *MenuStandardBtn, *MenuSubBtn;
  QPushButton *ToolInsertBtn, *ToolAppendBtn, *ToolRemoveBtn, *ToolStandardBtn;
  QPushButton *AccelInsertBtn, *AccelAppendBtn, *AccelRemoveBtn, *AccelStandardBtn;
  QCheckBox* SortOrderListCheck;
  QPushButton* PreviewBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QMenu* TreePopup;

  // Answers of the editing objects (see TMenuEditInspectable).
  std::string PropertyDisplayName(const std::string& PropName) const;
  uint8_t PropertyButtonType(const std::string& PropName) const;
  std::vector<std::string> PropertyValueList(const std::string& PropName) const;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  friend class TTreeNodeAsComponent;

  // A list page: its entries in list order, the list box showing their
  // texts, the inspector showing the selected one and the page's flag.
  template <typename T>
  struct TEntryPage {
    std::vector<std::unique_ptr<T>> Entries;
    QListWidget* List = nullptr;
    TInspector* Inspector = nullptr;
    bool* Standard = nullptr;
    const char* NewText = "";  // UTF-8

    int32_t Count() const { return static_cast<int32_t>(Entries.size()); }
    T& Entry(int32_t Index) const { return *Entries.at(static_cast<size_t>(Index)); }
    void Clear();
    void Refresh();
    void Select(int32_t Index);
    // The inspector follows the list's selection.
    void Selected();
    // A new entry at Index, selected; clears the flag.
    void Insert(std::unique_ptr<T> Entry, int32_t Index);
    // Deletes the selected entry and selects the one before.
    void Remove();
  };
  void BuildLayout();
  void AddCommand(const std::string& Name, TMenuItem* Item);
  // The command name of the first command whose item has Tag; "" when none.
  std::string CommandForCode(int32_t Code) const;
  // The command of a standard item or button: none for tag 0, a user
  // action's command, else the command of the item with the same action.
  std::string CommandFor(int32_t Tag, TAction* Action) const;
  // The code an entry is stored with: the code it was read with while its
  // command is empty, -2 for a user or an empty command, the standard
  // item's tag; false for an unknown command.
  bool StoredCode(const std::string& Command, int16_t FilterCode, int16_t& Code) const;
  const TMenuCommand* FindCommand(const std::string& Name) const;
  bool IsUserCommand(const std::string& Name) const;
  bool IsKnownCommand(const std::string& Name) const { return FindCommand(Name) != nullptr; }

  void FillMenu();
  void FillMenuFromStandard(const TMenuItem& Item, TMenuItemTreeNode& Parent);
  void FillMenuFromFilter(const TMenuFilter& Filter, TMenuItemTreeNode& Parent);
  void FillTools();
  void FillAccels();
  TMenuItemTreeNode* AddNode(TMenuItemTreeNode& Parent, int32_t Index);
  // Adds a fresh node at Index under Parent, selects it and clears the flag.
  void AddNewNode(TMenuItemTreeNode& Parent, int32_t Index);
  void StoreMenu(const TMenuItemTreeNode& Parent, TMenuFilter& Filter) const;
  void StoreTools() const;
  void StoreAccels() const;

  void NodeSelected();

  bool CheckNodeValue(TMenuItemTreeNode& Node, const std::string& PropName, const std::string& Value);
  bool Refuse(const std::string& PropName, const std::string& Value, const char* Reason) const;
  void Accept();

  TMainMenu* FStandardMenu = nullptr;
  TToolBar* FStandardToolBar = nullptr;
  TMenuFilter* FMenuFilter = nullptr;
  TToolbarFilter* FToolBarFilter = nullptr;
  TAccelFilter* FAccelFilter = nullptr;
  std::vector<TMenuCommand> FCommands;
  std::vector<std::string> FUserCommands;
  bool FAccepted = false;
  bool FFilled = false;

  TMenuItemTreeNode* FRoot = nullptr;  // owned by the tree
  std::unique_ptr<TTreeNodeAsComponent> FNodeComponent;
  TEntryPage<TToolButtonListEntry> FToolPage;
  TEntryPage<TAccelListEntry> FAccelPage;
};
