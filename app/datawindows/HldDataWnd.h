// The data window: a form of the project over the table component of the
// form's family.  It owns the form model, the form module through which the
// form's expressions and actions run, and the data controller that moves
// through the records.  The main window creates it, sets its table, rights
// and hooks, loads the form, opens the tables, prepares the dataset, shows
// it and calls AfterOpen, in that order.
//
// Qt layout: the tool bar's place, a scroll area holding the page the form
// controls stand on, and the status bar.
//
// The sources are split by topic: HldDataWnd.cpp the structure, opening and
// closing; HldDataWndForm.cpp the form file and the controls;
// HldDataWndEdit.cpp record editing and the dataset events;
// HldDataWndCommands.cpp the menus, tool bars, user mode, views, pages
// and the window's simple commands.
// HldDataWndModal.cpp the modal modes, the window as a modal dialog and the
// program's Cancel and CloseWnd.
// HldDataWndGrid.cpp the data grids: binding, masters, modes, selection.
// HldDataWndEvents.cpp the events of the controls, the actions they run,
// the entry checks, enable conditions, presets and formulas.
// HldDataWndSearch.cpp searches, marks, the sort order and replacements.
// HldDataWndLanguage.cpp the window as a language object: its class, its
// form class and its member dispatcher.
// HldDataWndLinks.cpp linked records and lookups through nested windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/datawindows/HldDataController.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/HldDataWindowApi.h"
#include "app/forms/HldInspectable.h"
#include "app/forms/HldStandardForm.h"
#include "app/forms/HldWindowConfigurations.h"
#include "platform/data/DataSet.h"

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QScrollArea;
class TAction;
class TActionList;
class TImageList;
class TMainMenu;
class TMenuItem;
class TPopupMenu;
class TToolBar;
class QWidgetAction;
class THldDataGrid;
class THldDataWndStatusBar;
class THldMask;
class THldMaskPage;
class THldPageControl;
class IHldMaskControl;
class THldDBRelationEdit;
class THldLookupTableEdit;
class TDdeServerConv;
class TDdeServerItem;
class TStringList;
namespace KdbDataSet {
class EKestrelDBExpressionError;
}  // namespace KdbDataSet
class THldByConditionDialog;
class THldFulltextSearchDialog;
class THldSearchReplaceDialog;
class TKdbFullTextSearchBlock;
struct TMemberDefinition;
struct TUserStack;

// A one-shot redirection of Tab and Enter set from the program: 1-based
// tab-stop numbers and pages; 0 means not set.
class THldTabTarget {
public:
  int32_t Forward = 0;
  int32_t Backward = 0;
  int32_t PageForward = 0;
  int32_t PageBackward = 0;
  bool IsSet() const { return Forward != 0 || Backward != 0 || PageForward != 0 || PageBackward != 0; }
  void Clear() { Forward = Backward = PageForward = PageBackward = 0; }
};

class THldDataWindow : public THldStandardForm,
                       public IHldFormHost,
                       public IHldDataSourceProvider,
                       public IHldDataWindow,
                       public IHldControllerWindow,
                       public IHldInspectable {
public:
  explicit THldDataWindow(TComponent* AOwner);
  // The window as a child of HostForm (the form editor's), at 10, 10.
  THldDataWindow(TComponent* AOwner, QWidget* HostForm);
  ~THldDataWindow() override;

  // --- IHldDataWindow: setting up ---
  // A closed table gets its persistent fields.
  void SetTable(std::unique_ptr<KdbDataSet::TKdbTable> Table) override;
  KdbDataSet::TKdbDataSet* Table() override;
  void SetRights(uint8_t Value) override;
  void SetScripting(TKdbEasyScripting* Scripting) override;
  void SetFamilyModuleFile(const std::string& FileName) override { FFamilyModuleFile = FileName; }
  const std::string& ClassName() const override { return FClassName; }
  void SetClassName(const std::string& Name) override { FClassName = Name; }
  void SetOpenTables(std::vector<KdbDataSet::TKdbTable*> Tables) override { FOpenTables = std::move(Tables); }
  void SetShowPanel(bool Value) override { FShowPanel = Value; }
  void SetAllowClose(bool Value) override { FAllowClose = Value; }
  void SetFormContext(bool Value) override { FFormContext = Value; }
  void SetKeyKind(uint8_t Value) override { FKeyKind = Value; }
  THldDataWindowHooks& Hooks() override { return FHooks; }

  // --- Opening ---
  void LoadForm(const std::string& FileName) override;
  int32_t RegisterFormFile(const std::string& FileName) override;
  // The primary table, then the grids' tables from the last to the first.
  void OpenTables() override;
  void CloseTables();
  void PrepareDataSet(const std::string& IndexName) override;
  void AfterOpen() override;

  // --- Running ---
  void UpdateStatusBar() override;
  void GotoRecord(int32_t Code) override;
  void SetSortOrder(const std::string& IndexName) override;
  void SetFormView(bool Value) override;
  int32_t ExecModal(const std::string& Prompt, int32_t Mode, THldSelectionList& List, const std::string& Text,
                    bool RecordIds) override;
  int32_t ShowAsDialog() override;
  TComponent* FindControlByName(const std::string& Name) override;
  void SyncModuleTables() override;
  void GetIndexFieldLists(TStringList& List) override;
  void RunAction(const std::string& Action, bool Debug, int32_t Context) override;

  int32_t EasyObject() const override { return FEasyObject; }
  TKdbEasyModule* FormModule() override { return FFormModule; }
  TMenu* UserModeMenu() override;
  TMenu* DesignModeMenu() override;
  uint8_t ModalState() const override { return FModalState; }

  void ActSearchIndexListExecute(TComponent* Sender) override;
  void ActRunMacroListExecute(TComponent* Sender) override;
  void ActPrintJobListExecute(TComponent* Sender) override;

  // --- IHldControllerWindow ---
  void DisableTableControls() override;
  void EnableTableControls() override;
  void RebuildGrids() override;
  void RefreshGrids() override;
  void SyncGridSelection(KdbDataSet::TKdbDataSet* DataSet) override;
  void SyncGridCurrentMark(KdbDataSet::TKdbDataSet* DataSet) override;
  void UpdateMarkAction() override;
  void RefreshFormulas() override;
  void ClearLastSearch() override;
  void ShowSortOrderItem(int32_t Item) override;

  // --- IHldFormHost, IHldDataSourceProvider ---
  int32_t TextFormatCount() override;
  std::string TextFormatName(int32_t Index) override;
  TDataSource* FormDataSource() override { return FDataSource; }
  TDataSource* ProvidedDataSource() override { return FDataSource; }

  // --- THldStandardForm ---
  // The window's stored layout: place, grid formats, sort order, page.
  std::unique_ptr<THldFormConfiguration> CreateConfiguration() override;
  void StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) override;
  void ApplyConfiguration(const THldFormConfiguration* Configuration) override;
  // Grid formats: per data grid, in the order of the controls, its
  // configured columns' title names, captions and widths.
  THldGridFormatList CollectGridFormats();
  // Each grid with a stored format takes the stored order of the columns
  // it still has and their widths; a column the format lacks keeps its
  // place after them and its width.
  void ApplyGridFormats(const THldGridFormatList& List);
  // The first configured column whose title is named Name, letter case
  // ignored; -1 when none.
  static int32_t GridColumnIndexOfName(const std::string& Name, THldDataGrid& Grid);

  QWidget* GetStatusBar() override;
  bool UsesTable(KdbDataSet::TKdbTable* Table) override;
  // 0 design mode: the design menu and bar; 1 and 2 the user modes: the
  // menu, bar and shortcuts built from the form's filters.  Mode 1 also
  // takes the window arrangement commands and the border icons away.
  void SetUserMode(int32_t Mode) override;
  // The tool bar the window shows now (CurrentToolBar), or null.
  QWidget* GetToolBar() override;
  // The parent item of the window arrangement commands in the menu.
  TMenuItem* GetWindowMenu() override;

  // --- Menus, tool bars, views and pages ---
  void BuildUserMenus(int32_t Mode);
  // Tags the actions with their command ids.
  void AssignCommandIds();
  bool GetFormView() const { return FFormView; }
  // Shows the page of Code on Pages: 0 none, -4 first, -3 previous, -2
  // next, -1 last, n page n (enabled pages only); the 1-based page shown
  // afterwards, 0 without page control.
  int32_t ShowPage(int32_t Code, THldPageControl* Pages);
  void SetTablePage(int32_t Value) { FTablePage = Value; }
  // The veto and the views' bookkeeping of a page change by its tab.
  void HldPageControlBeforeChangePage(THldPageControl* Pages, int32_t NewIndex, bool& Allow);
  // The popup menu of the form's background: navigation and marks.
  void FormContextPopup(int32_t X, int32_t Y);
  // A job menu item's job; a macro list item's or user action's procedure.
  void ActRunMacroDirectExecute(TComponent* Sender);
  TMainMenu* NoUserModeMenu() const { return FNoUserModeMenu; }
  TMainMenu* UserModeMenuStandard() const { return FUserModeMenuStandard; }
  TMainMenu* UserModeMainMenu() const { return FUserModeMenu; }
  TToolBar* NoUserModeToolBar() const { return FNoUserModeToolBar; }
  TToolBar* UserModeToolBarStandard() const { return FUserModeToolBarStandard; }
  TToolBar* UserModeToolBar() const { return FUserModeToolBar; }
  TToolBar* CurrentToolBar() const { return FCurrentToolBar; }
  TPopupMenu* PopupMenuNavigation() const { return FPopupMenuNavigation; }
  TImageList* NoUserModeImageList() const { return FNoUserModeImageList; }

  // --- Form file and controls ---
  // Reads the form file into the form model; raises the form file's errors.
  void LoadFormFile();
  // Writes the window's controls as a form file over FileName.
  void SaveFormFile(const std::string& FileName);
  // Rebuilds the form model from the window's controls.  The page keeps the
  // size the model had while the client area has that size in pixels;
  // otherwise it takes the client area's, held to what a form file stores.
  void UpdateFormModel();
  // The client area the page is shown in, in pixels: the window less the
  // bars it shows, known before its layout has run.
  QSize ClientSize() const;
  // The size of the form model's first page in pixels; negative edges as 0.
  QSize FormPageSize() const;
  void CreateFormControls();
  void AddControl(TComponent* Control);
  // Takes the control out of the form; Control is null afterwards when it
  // was freed.
  void DeleteControl(TComponent*& Control);
  void ClearControls();
  void SetPageControl(THldPageControl* Value) { FPageControl = Value; }
  // Names an unnamed control after its data field, element type and the
  // first free number; false when it had a name.
  bool AssignUniqueControlName(TComponent* Control);
  // Step(Control, Continue) for every control, the sheets of page controls
  // after their control; the form control at which the walk stopped.
  using TControlStep = std::function<void(TComponent* Control, bool& Continue)>;
  TComponent* ForEachControl(const TControlStep& Step);
  // The scroll range follows the controls' right and bottom edges.
  void FormResize();

  // --- Modal modes ---
  // Restricts the commands to what Mode lets the user do; Restore gives
  // every command the state it had before.
  void EnableActionsForMode(int32_t Mode, bool Restore);
  // The panel's "&Ok", "Abbre&chen" and "&Neu".
  void ModalOkExecute();
  void ModalCancelExecute();
  void ModalNewExecute();
  // The program's Cancel and CloseWnd: they end a running mode (cancelled,
  // confirmed); otherwise the window closes itself, Cancel discarding a
  // pending record first.
  void Cancel();
  void CloseWnd();

  // --- Search, marks, sort order and replace (HldDataWndSearch.cpp) ---
  // "[Unsortiert]" and the index texts of the primary table.
  void FillSortOrderBox();
  // The sort-order box's item Item was chosen: 0 record-number order, n
  // index n - 1.
  void SortOrderComboBoxChange(int32_t Item);
  // "&Sortierung...": the index dialog over the box's entries; the chosen
  // order is taken as the box would take it.
  void ChooseSortOrder();
  // Goes to the first record at or after KeyText in the index; false when
  // there is none.  Raises the engine's refusal.
  bool SearchKey(const std::string& IndexName, const std::string& KeyText);
  // The next record in the index's order; the window keeps its own order.
  void FindNextInIndex(const std::string& IndexName);
  void CreateConditionDialog();
  // The keyword search; Mode 0 asks whether to show only the hits, 1 shows
  // them, 2 selects them.  The engine's count of hits, or its failure.
  int32_t SearchKeywords(int32_t Mode);
  // Runs the delimited assignment list on every record that meets
  // Condition; the number of records changed.  Raises the engine's refusal.
  int32_t ReplaceWithCondition(const std::string& Condition, const std::string& List);
  // The text of an assignment before its first "=" or blank.
  static std::string AssignmentFieldName(const std::string& Assignment);
  // The names in a buffer of keyword-table names, each ended by a zero
  // byte, the list by an empty one: each name once, in order; a name that
  // the buffer's end cuts off is left out.
  static std::vector<std::string> KeywordTableNames(const char* Buffer, size_t Size);
  // The record of a keyword search over Table through the Relation column
  // Column; the expression is cut to 255 characters.
  static TKdbFullTextSearchBlock KeywordSearchRecord(const std::string& Column, const std::string& Table,
                                                     const std::string& Expression);
  void ImportRecords();
  void ExportRecords();
  const std::string& LastSearchIndex() const { return FLastSearchIndex; }
  // The dialogs, made on first use and kept; null before.
  THldByConditionDialog* ConditionDialog() const { return FConditionDialog; }
  THldFulltextSearchDialog* KeywordDialog() const { return FKeywordDialog; }
  THldSearchReplaceDialog* ReplaceDialog() const { return FReplaceDialog; }

  // --- Editing ---
  bool SetEditMode(bool On);
  bool SetAppendMode(bool On);
  void CloneRecord();
  void UndoRecord(bool Ask);
  void EnterRecord();
  void LeaveRecord();
  void RunAfterExitAction();
  // The active control, or its nearest parent that is a form control.
  IHldMaskControl* CurrentMaskControl();
  void FocusNextByEnter(TComponent* Control);
  TComponent* TabTargetControl(TComponent* Control);

  // --- What tests and the host read ---
  THldMask& FormModel() { return *FFormModel; }
  int16_t FormVersion() const { return FFormVersion; }
  const std::string& FormFileName() const { return FFormFileName; }
  THldPageControl* PageControl() const { return FPageControl; }
  const std::vector<TComponent*>& FormControls() const { return FFormControls; }
  TDataSource* DataSource() const { return FDataSource; }
  THldDataController& Controller() { return FController; }
  THldDataWndStatusBar* StatusBar() const { return FStatusBar; }
  TActionList* ActionList() const { return FActionList; }
  // The action of that name; null when none.
  TAction* ActionByName(const std::string& Name) const;
  // The widget the form controls stand on.
  QWidget* Page() const { return FPage; }
  QComboBox* SortOrderComboBox() const { return FSortOrderComboBox; }
  uint8_t Rights() const { return FRights; }
  bool EditMode() const { return FEditMode; }
  bool AppendMode() const { return FAppendMode; }
  bool AllowClose() const { return FAllowClose; }
  bool ShowPanel() const { return FShowPanel; }
  bool FormContext() const { return FFormContext; }
  bool RecordLeft() const { return FRecordLeft; }
  uint8_t KeyKind() const { return FKeyKind; }
  THldTabTarget& TabTarget() { return FTabTarget; }
  int32_t TablePage() const { return FTablePage; }
  const std::vector<TVariant>& ValueCache() const { return FValueCache; }
  const std::string& FamilyModuleFile() const { return FFamilyModuleFile; }
  // A modal mode runs (1) or ends (2); set by the modal modes.
  void SetModalState(uint8_t Value) { FModalState = Value; }
  uint8_t ModalMode() const { return FModalMode; }
  int32_t ModalResultCode() const { return FModalResultCode; }
  const std::string& NewRecordKey() const { return FNewRecordKey; }
  // The panel at the bottom while a mode runs with ShowPanel; null else.
  QWidget* ModalPanel() const { return FModalBottomPanel; }
  TActionList* ModalActionList() const { return FModalActionList; }
  // The hosting form editor's design state: no data command runs.
  bool InDesignState() const { return FDesignState; }
  void SetDesignState(bool Value) { FDesignState = Value; }

  // --- Data grids (walker steps) ---
  // A grid over another table follows the window's record ("Form") or the
  // grid its MasterName names.
  void LinkGridToMaster(TComponent* Control, bool& Continue);
  // A grid takes the window's append and edit modes.
  void UpdateGridModes(TComponent* Control, bool& Continue);
  // A grid gives its table the index of its Sorting.
  void ApplyGridSorting(TComponent* Control, bool& Continue);
  // A grid over a detail of the window's table loses its marks and its
  // selection: they belonged to the master record left.
  void ClearDetailGridMarks(TComponent* Control, bool& Continue);

  // --- The window's language class (HldDataWndLanguage.cpp) ---
  // 59: the window's 38 methods (1001 to 1038), then the controller's 21.
  static int32_t GetMemberCount();
  // Member Index (1 to 59); raises Exception outside.
  static TMemberDefinition GetMemberDefinition(int32_t Index);
  static std::span<const TMemberDefinition> MemberDefinitions();
  // Registers the form's class under ClassName below "DataWnd", one member
  // per validly named element from 1500 (the others are named in a box);
  // the class id, 0 when it failed (shown).
  int32_t RegisterFormClass();
  // The window's language object and its controls' (not those in grids);
  // registered once, while a scripting host is set.
  virtual void RegisterEasyObjects();
  virtual void UnregisterEasyObjects();
  // The member dispatcher of the window's object: Operation 233 read, 235
  // write; Member a place in the window's class or a member number.
  void DataWindowMethodCall(uint16_t Operation, int32_t Member, int16_t& Status, TUserStack& Call, bool Execute);
  // The control made for the element of form-class member Index (from 0);
  // null when there is none.
  TComponent* FormClassControl(int32_t Index);
  // The program's Refresh: the window follows the table positions and marks
  // the program gave its tables.
  void RefreshFromProgram();
  // The program's Find: 0 when found (the window moves), else the locate
  // result.
  int32_t FindByKey(const std::string& IndexName, const std::string& KeyText);

  // --- Linked records and lookups (HldDataWndLinks.cpp) ---
  void DataSetResolveLink(TObject* Sender, int32_t FieldNo, const std::u16string& LinkInfo, int32_t& RecordId,
                          bool& Cancel);
  // The program's Coupling: the lookup of a link or relation field.
  void Coupling(const std::string& FieldName, const std::string& Comment, const std::string& FormName);
  // Enters records linked to the current one in a nested window (Mode 8
  // one, 9 several); without TableName the user chooses the table.  What
  // the nested window hands back.
  THldSelectionList AppendLinkedRecords(const std::string& TableName, int32_t Mode, const std::string& FormName,
                                        const std::string& Caption, bool Flag);
  void ViewLinkedRecords(const std::string& TableName, bool ViewFlag, const std::string& FormName,
                         const std::string& Caption);
  // The lookups of a lookup edit and a relation edit (only in edit or
  // append mode), and what they run: the nested window chooses the record
  // for a link field or a lookup text, or marks the records of a relation
  // (Text in and out: key texts separated by "/").
  void ControlLookup(THldLookupTableEdit& Edit);
  void LookupLink(KdbDataSet::TKdbDataSet* DataSet, const std::string& FieldName, const std::string& KeyText,
                  const std::string& Columns, const std::string& IndexName, const std::string& Filter,
                  const std::string& TableName, const std::string& Comment, const std::string& FormName);
  void ControlLookupRelation(THldDBRelationEdit& Edit);
  void LookupRelation(std::string& Text, const std::string& IndexName, const std::string& Filter,
                      const std::string& TableName, const std::string& Comment, const std::string& FormName);
  // "K&opplung...": the lookup of the link or relation field that has the
  // focus; otherwise the user is told where the cursor must stand.
  void LookupActiveField();
  // The lookup form and index of the lookup edit entered last.
  const std::string& LookupFormName() const { return FLookupFormName; }
  const std::string& LookupIndexName() const { return FLookupIndexName; }

  // --- Control events and actions ---
  // Connects (or with Connect false disconnects) the window's handlers of
  // the control's double-click, enter, exit and change events.
  void HookControlEvents(TComponent* Control, bool Connect);
  // A reference label's and a macro button's click, a timer's tick.
  void HookControlClicks(TComponent* Control);
  void ControlEnter(TComponent* Control);
  // Checks a changed control, runs its exit action and moves the focus
  // as the key that left it asks; a refused control keeps the focus.
  void ControlExit(TComponent* Control);
  void ControlChange(TComponent* Control);
  void ControlDblClick(TComponent* Control);
  void ControlTimer(TComponent* Timer);
  // A click on a macro button or a reference: the action runs once the
  // click has returned (a posted WM_USER+1).
  void MacroClick(TComponent* Button);
  void ReferenceClick(TComponent* Control);
  // The posted WM_USER+1: the control's click action, with Debug.
  void WMRunMacro(TComponent* Control, bool Debug);
  // False when a changed control fails its checks (the user was told).
  bool ControlCanLeave(TComponent* Control);
  bool ControlValueHasChanged(TComponent* Control);
  // False when an exclusive lookup edit holds a value its table lacks.
  bool ValidateLookupControl(TComponent* Control);
  // What opens a reference's text (a URL or a file); the desktop's opener
  // unless replaced.  Never called with an empty text.
  std::function<void(const std::string& Target)> ReferenceOpener;

  // --- Expressions, conditions and checks (texts Windows-1252) ---
  // The value of Expression; an empty text gives an empty string.
  TVariant Evaluate(const std::string& Expression);
  // An empty condition holds; one that fails to evaluate is shown and
  // counts as fulfilled.
  bool TestCondition(const std::string& Condition, const std::string& ElementName,
                     const std::string& PropertyName);
  // Compile checks for the inspector: false (and shown) when the text
  // does not compile.
  bool CheckValidityCondition(const std::string& Condition);
  bool CheckActionText(const std::string& Text, const std::string& ElementName, const std::string& PropertyName);
  // Either of the two for a condition or an expression, an empty text
  // holding.
  bool CheckFormulaText(bool IsCondition, const std::string& Text, const std::string& ElementName,
                        const std::string& PropertyName);
  void ShowExpressionError(const KdbDataSet::EKestrelDBExpressionError& Error, const std::string& ElementName,
                           const std::string& PropertyName);
  // The control's value written to its field and tested against its
  // constraint and range; false (and shown) when refused.
  bool ValidateControl(TComponent* Control);
  bool CheckRange(const std::string& ValueExpression, const std::string& MinValue, const std::string& ElementName,
                  const std::string& MaxValue);
  // Walker step: the control's enabled state from its auto-entry, its
  // new-records-only flag and its enable condition, in that order.
  void UpdateEnabledState(TComponent* Control, bool& Continue);
  // Presets of the controls into the new record of DataSet.
  void ApplyPresets(TDataSet* DataSet);
  void ApplyPreset(TComponent* Control, TDataSet* DataSet);
  void UpdateFormulaLabel(TComponent* Label);
  void DataSetCalcFields(TDataSet* DataSet);

  // --- Published properties and the inspector (HldDataWndInspector.cpp) ---
  // Registers the window's published properties with the type
  // information; once per process.
  static void RegisterTypeInfo();
  // The form's colour, shown on the page the controls stand on.
  TColor FormColor() const { return FFormColor; }
  void SetFormColor(TColor Value);
  // The setters of the condition and the five actions store a text only
  // when it compiles (an empty one always); otherwise the check has shown
  // the error and the old text stays.
  const std::string& ValidityCondition() const;
  void SetValidityCondition(const std::string& Value);
  const std::string& ValidityErrorMessage() const;
  void SetValidityErrorMessage(const std::string& Value);
  const std::string& EasyOnOpen() const;
  void SetEasyOnOpen(const std::string& Value);
  const std::string& EasyOnClose() const;
  void SetEasyOnClose(const std::string& Value);
  const std::string& EasyOnEnter() const;
  void SetEasyOnEnter(const std::string& Value);
  const std::string& EasyOnExit() const;
  void SetEasyOnExit(const std::string& Value);
  const std::string& EasyAfterExit() const;
  void SetEasyAfterExit(const std::string& Value);
  // IHldInspectable: the window answers for itself.
  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  std::string GetDisplayName(const std::string& PropName) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool IsPropertyReadOnly(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  // Seam for tests: runs while the modal panel is being built.
  std::function<void()> ModalPanelCheck;

  // --- The window as a DDE topic (HldDataWndDde.cpp) ---
  // Runs the lines of a DDE execute as one action text.
  void DDEServerExecuteMacro(TObject* Sender, const TStringList& Lines);
  // Pokes are accepted and ignored.
  void DdeServerItemChange(TObject* Sender);
  void DdeServerItemPokeData(TObject* Sender);
  // The answer to a DDE request: Item evaluated, Name(Arg) as Arg.Name;
  // an error comes back as its text.
  std::string EvaluateDdeItem(const std::string& Item);

protected:
  bool CloseQuery() override;
  void DoClose(TCloseAction& Action) override;
  void DoShow() override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void Dispatch(TMessage& Message) override;

private:
  void Construct();
  // The window's DDE topic and its item.
  void CreateDdeServer();
  void CreateResource();
  // The menus, tool bars and image list of the form resource.
  void CreateMenusAndBars();
  void ConnectCommands();
  void SetCurrentToolBar(TToolBar* Bar);
  // The page control asks the window before its tab changes the page.
  void HookPageControl(THldPageControl* Pages);
  // Runs an action text through the host, asking for one when Ask is set.
  void RunActionText(const std::string& Action, bool Debug, bool Ask, int32_t Context);
  // After a program ran: the window's records are read again, as the
  // program may have written them; a record with changes typed stays.
  void ReadRecordsAgain();
  void ActUpdate();
  void ShowNeighbourPage(int32_t Direction);
  void ConnectActions();
  void ConnectEditActions();
  // The search, mark, sort and table-tool commands.
  void ConnectSearchActions();
  void SearchByCondition();
  void SearchReplace();
  void ToggleMarkOfCurrentGrid();
  // Asks for a text with the shared input dialog; false when cancelled.
  bool AskText(const std::string& Prompt, std::string& Text);
  // Ctrl+K: the current control's field takes its last posted value.
  void PutCachedValue();
  // The focused line editor of the window's controls, or null.
  QLineEdit* FocusedLineEdit() const;
  // Enter moves to the next field (true: the key is consumed); Ctrl+End
  // and Ctrl+Home go to the last and first record.
  bool ControlKeyDown(QKeyEvent* Event);
  // False when the action of that name is disabled; true without one.
  bool CommandEnabled(const char* Name) const;
  void CreatePersistentFields(KdbDataSet::TKdbTable& Table);
  void FormCloseQuery(bool& CanClose);
  void FormClose();
  // Runs the controller's Operation, then refreshes the status bar.
  template <typename TOperation>
  void ControllerAction(const char* ActionName, TOperation Operation);
  // Connects the action of that name to Run, which runs only over a table
  // and outside the design state.
  void OnTableAction(const char* ActionName, std::function<void()> Run);
  void CreateElementControls(const THldMaskPage& Page, QWidget* Parent);
  void ReportMissingField(TComponent* Control, const std::string& ElementName);
  void SetClientSizeWithinHost(int32_t Width, int32_t Height);
  // What the window adds around its client area: the bars it shows.
  QSize BarsSize() const;
  // Editing: the other sources post; after a mode change the grids' modes,
  // the sources' AutoEdit, enabled states and formulas follow; the current
  // control's exit action.
  void PostOtherSources();
  void ModesChanged();
  void RunCurrentExitAction();
  // Runs Change and ModesChanged; false when a check or the database
  // refused (a database error is shown).
  template <typename TChange>
  bool ChangeMode(TChange Change);

  // Data grids: a grid shows the window's table for "#", an empty name or
  // the window's own table, else a table the host opens for it; then its
  // columns are realised.
  void BindGrid(THldDataGrid& Grid);
  // The grids let go of the sources before these are freed.
  void UnbindGrids();
  void DataGridFocusNext(THldDataGrid& Grid, bool Forward);
  void GridSelectionChanged(THldDataGrid& Grid);
  // The grid's selection becomes the marked records, its selection event
  // and the window's scroll events off meanwhile.
  void SelectMarkedRows(THldDataGrid& Grid);
  // Step(grid) for every bound grid, only those showing DataSet unless it
  // is null.
  template <typename TStep>
  void ForEachGrid(KdbDataSet::TKdbDataSet* DataSet, TStep Step);

  // Dataset events.
  void DataSetBeforeScroll(TDataSet* DataSet);
  void DataSetAfterScroll(TDataSet* DataSet);
  void DataSetBeforePost(TDataSet* DataSet);
  void DataSetAfterPost(TDataSet* DataSet);
  void DataSetNewRecord(TDataSet* DataSet);
  void DataSetEditError(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action);
  void DataSetWriteFieldError(KdbDataSet::TKdbDataSet* Sender, TField* Field, Exception& E, TDataAction& Action);
  void DataSourceStateChange(TObject* Sender);

  // Modal modes.
  void CreateModalActions();
  void BuildModalPanel(const std::string& Comment, int32_t Mode);
  // Takes the panel away and frees the mode's actions; the controls stand
  // on the window again in their order.
  void RemoveModalPanel();
  void RunModalLoop();
  // The result list of a confirmed mode; false when the marks could not be
  // read (the engine's message was shown).
  bool FillSelectionList(int32_t Mode, THldSelectionList& List, bool RecordIds);
  // Hides the window and posts it WM_CLOSE; it shows again when that close
  // is refused.
  void CloseItself();
  // A command that the running mode disabled stays so in the update pass.
  bool LockedByMode(const TAction* Action) const;
  // The language object expressions run with: the window's own with
  // FormContext, else none.
  int16_t EvaluationContext() const;
  // Language class: the member number a place or number stands for, one
  // window method, and EditRec's loop.
  int32_t WindowMemberNumber(int32_t Member) const;
  void WindowMember(int32_t Number, TUserStack& Call);
  int32_t EditRecordModally(const std::string& Comment);
  // Linked records: the commands, the form control that has the focus,
  // and the user's choice of a linked table (false when there is none or
  // the user cancelled).
  void ConnectLinkActions();
  TComponent* ActiveControlOf();
  bool ChooseLinkedTable(bool Appending, std::string& TableName, std::string& LinkOfOther, std::string& LinkOfTable);

  // Form resource.
  QWidget* FToolBarPlace = nullptr;
  QScrollArea* FScrollArea = nullptr;
  QWidget* FPage = nullptr;
  THldDataWndStatusBar* FStatusBar = nullptr;
  TActionList* FActionList = nullptr;
  std::vector<TAction*> FActions;
  TDataSource* FDataSource = nullptr;
  QComboBox* FSortOrderComboBox = nullptr;
  QWidgetAction* FSortOrderAction = nullptr;
  TMainMenu* FNoUserModeMenu = nullptr;
  TMainMenu* FUserModeMenuStandard = nullptr;
  TMainMenu* FUserModeMenu = nullptr;
  TToolBar* FNoUserModeToolBar = nullptr;
  TToolBar* FUserModeToolBarStandard = nullptr;
  TToolBar* FUserModeToolBar = nullptr;
  TToolBar* FCurrentToolBar = nullptr;
  TPopupMenu* FPopupMenuNavigation = nullptr;
  TImageList* FNoUserModeImageList = nullptr;

  bool FEmbedded = false;
  TDdeServerConv* FDdeServerConv = nullptr;
  TDdeServerItem* FDdeServerItem = nullptr;
  QWidget* FHostForm = nullptr;
  std::string FFormFileName;
  std::unique_ptr<THldMask> FFormModel;
  int16_t FFormVersion = -1;
  TColor FFormColor = clBtnFace;
  THldPageControl* FPageControl = nullptr;
  TKdbEasyModule* FFormModule = nullptr;  // owned as a component
  std::unique_ptr<KdbDataSet::TKdbTable> FPrimaryTable;
  uint8_t FRights = 0;
  std::string FFamilyModuleFile;
  int32_t FEasyObject = 0;
  std::string FClassName;
  THldDataController FController;
  std::vector<std::unique_ptr<KdbDataSet::TKdbTable>> FOtherTables;
  std::vector<std::unique_ptr<TDataSource>> FOtherSources;
  std::vector<TComponent*> FFormControls;
  std::vector<TComponent*> FFormulaLabels;
  std::vector<KdbDataSet::TKdbTable*> FOpenTables;
  bool FFormView = false;
  int32_t FTablePage = 0;
  int32_t FFormViewPage = 0;
  bool FEditMode = false;
  bool FAppendMode = false;
  bool FAtEnd = false;
  bool FRecordModified = false;
  uint8_t FKeyKind = 0;
  THldTabTarget FTabTarget;
  bool FRecordLeft = true;
  uint8_t FModalState = 0;
  uint8_t FModalMode = 0;
  int32_t FModalResultCode = 0;
  bool FAllowClose = true;
  bool FShowPanel = true;
  bool FFormContext = false;
  std::vector<TVariant> FValueCache;
  std::string FNewRecordKey;
  std::string FLastSearchIndex;
  int32_t FRecordNoBeforeAppend = 0;
  bool FDesignState = false;
  // Deleted controls are named "_Deleted_<n>".
  int32_t FDeletedCount = 0;
  THldDataWindowHooks FHooks;
  // Modal modes: the mode's actions, the panels, the commands the mode
  // disabled with their state before, and whether the window runs as a
  // modal dialog or hid itself to close.
  TActionList* FModalActionList = nullptr;
  QWidget* FModalClientPanel = nullptr;
  QWidget* FModalBottomPanel = nullptr;
  int32_t FModalPanelGrowth = 0;  // the height the window grew by for the panel
  std::vector<std::pair<TAction*, bool>> FModeLocks;
  bool FShownAsDialog = false;
  bool FClosingItself = false;
  // Set while ControlExit moves the focus itself, and while a refused
  // control takes the focus back: the focus events this causes are not
  // the user's.
  bool FExitRunning = false;
  bool FRefocusing = false;
  // The editors' own change handlers, kept while the window's follows them.
  std::vector<std::pair<TComponent*, std::function<void()>>> FChangeEvents;
  // The search dialogs, children of the window.
  THldByConditionDialog* FConditionDialog = nullptr;
  THldFulltextSearchDialog* FKeywordDialog = nullptr;
  THldSearchReplaceDialog* FReplaceDialog = nullptr;
  // The number of the form class's own members, counted when the window's
  // object is registered.
  int32_t FFormClassSize = 0;
  std::string FLookupFormName;
  std::string FLookupIndexName;
};
