// The data model window ("Datenmodell"): every table of the project's
// database as a box listing its columns with their types.  On the
// selected box's table the user opens the table designer, the index
// manager, the full-text index, renames or repairs the table, and edits
// the static links between the tables.  Structure, rename and full-text
// work is the host's (through the hooks); indexes, repair and links are
// done here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldDataModelWindowApi.h"
#include "app/forms/HldStandardForm.h"

class QFrame;
class QScrollArea;
class TAction;
class TActionList;
class TIndexManagerFrm;
class THldTableLinkDialog;
class TMainMenu;
class TPopupMenu;
class TStatusBar;
class TTableElementsFrm;
class TToolBar;

class TDataModelFrm : public THldStandardForm, public IHldDataModelWindow {
public:
  explicit TDataModelFrm(TComponent* AOwner);
  ~TDataModelFrm() override;

  // --- IHldDataModelWindow ---
  void SetDatabase(KdbDataSet::TKdbDatabase* Database) override { FDatabase = Database; }
  void SetTables(const std::vector<KdbDataSet::TKdbTable*>* Tables) override { FTables = Tables; }
  void SetHooks(const THldDataModelHooks& Hooks) override { FHooks = Hooks; }
  // Frees the boxes of tables no longer listed, refills or makes the
  // others, arranges them and, without a selection, selects the last.
  void UpdateTables() override;
  void RefreshTable(const std::string& BaseName) override;

  // --- THldStandardForm ---
  QWidget* GetStatusBar() override;
  QWidget* GetToolBar() override;

  // The boxes in their order.
  const std::vector<TTableElementsFrm*>& Boxes() const { return FBoxes; }
  // The box of that base name (case ignored); null for none.
  TTableElementsFrm* FindBox(const std::string& BaseName) const;
  TTableElementsFrm* Selected() const { return FSelected; }
  // Draws the previous box inactive and Box active; null deselects.
  void SelectBox(TTableElementsFrm* Box);
  // "Im Fenster anordnen": rows of boxes from 5,5 as wide as the window.
  void ArrangeBoxes();
  QScrollArea* ScrollBox() const { return FScrollBox; }

  // --- The table actions on the selected box ---
  void ViewStructure();
  void EditStructure();
  void ManageIndexes();
  void FulltextIndex();
  void RenameTable();
  // Asks, then restructures the table unchanged with the wait dialog's
  // progress.
  void RepairTable();
  void EditLinks();

  // The action of that name ("ActIndexes", ...); null for none.
  TAction* ActionByName(const std::string& Name) const;
  TMainMenu& MainMenu() const { return *FMainMenu; }
  TPopupMenu& PopupMenu() const { return *FPopupMenu; }

  // Shows the index manager and the links dialog modally; tests answer
  // them here.
  std::function<TModalResult(TForm& Dialog)> RunModal;

  // The size of a new window, also as the MDI frame asks for it.
  QSize sizeHint() const override;

protected:
  void DoShow() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void CreateActions();
  void CreateMenus();
  void UpdateActions();
  TTableElementsFrm* MakeBox(KdbDataSet::TKdbTable* Table);
  void FreeBox(TTableElementsFrm* Box);
  // The selected box's table's base name; empty without a selection.
  std::string SelectedName() const;

  KdbDataSet::TKdbDatabase* FDatabase = nullptr;
  const std::vector<KdbDataSet::TKdbTable*>* FTables = nullptr;
  THldDataModelHooks FHooks;
  std::vector<TTableElementsFrm*> FBoxes;
  TTableElementsFrm* FSelected = nullptr;
  TActionList* FActions;
  TMainMenu* FMainMenu = nullptr;
  TPopupMenu* FPopupMenu = nullptr;
  TToolBar* FToolBar;
  TStatusBar* FStatusBar;
  QFrame* FBevel;
  QScrollArea* FScrollBox;
  QWidget* FBoxArea;
  std::unique_ptr<TIndexManagerFrm> FIndexManager;
  std::unique_ptr<THldTableLinkDialog> FLinkDialog;
};
