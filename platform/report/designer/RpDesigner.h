// The report designer: the design surface of a report's pages on which a
// user selects, moves and sizes bands and views, inserts new ones from the
// object tool bar or the data-field palette, cuts, copies and pastes them,
// adds and deletes pages, and undoes what was done.
//
// Layout: page tabs ("Seite 1", ...) over the design page in a scroll area
// with a top and a left ruler; the object tool bar at the top (it cannot
// float); the data-field palette as a dock.  The design page shows the
// current page at one screen pixel per report pixel, the sheet's corner at
// the page widget's origin, so widget and report coordinates are the same.
//
// Changes: every operation and every mouse gesture brackets its change
// with BeforeChange and AfterChange; BeforeChange keeps a snapshot (the
// current page as the stream of a one-page report, or the whole report for
// a change of pages), Undo puts the last one back.  At most 50 are kept,
// none with DisableUndo.
//
// Hooks: mouse down, mouse up, double click and drag-drop on the design
// page go to the window's hook when one is set, else to the designer's own
// handler (DefaultMouseDown, ...), which a hook may call to pass the event
// on.  The designer handles no keys: they arrive through the window's
// actions (KeyEsc deselects).
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/ReportModel.h"
#include "platform/report/designer/RpDesignerSettings.h"
#include "platform/ui/Controls.h"

class QAction;
class QDockWidget;
class QListWidget;
class QMimeData;
class QMouseEvent;
class QScrollArea;
class QTabBar;
class QToolBar;
class TRpDesignPage;
class TRpRuler;

// The clipboard's type of report objects: the stream of a one-page report.
constexpr const char* rpClipboardMime = "application/x-kestreldb-report";
constexpr int32_t rpUndoDepth = 50;

// Object tool bar tags; add-in classes sit at rpToolAddIn + their position.
constexpr int32_t rpToolText = 0;
constexpr int32_t rpToolPicture = 1;
constexpr int32_t rpToolBand = 2;
constexpr int32_t rpToolSubReport = 3;
constexpr int32_t rpToolLine = 4;
constexpr int32_t rpToolAddIn = 10;

class TRpDesigner : public TWidgetComponent<QMainWindow> {
public:
  explicit TRpDesigner(TComponent* AOwner);
  ~TRpDesigner() override;

  // The report edited (not owned); null shows nothing.  Selection and
  // snapshots start afresh.
  void SetReport(TRpReport* Report);
  TRpReport* Report() const { return FReport; }

  // --- Settings ---
  const TRpDesignerSettings& Settings() const { return FSettings; }
  // Takes Settings with the grid size made 4, 8 or 18.
  void SetSettings(const TRpDesignerSettings& Settings);
  // Reads the settings stored under the registry key Key.
  void LoadSettings(const std::string& Key);

  // --- Pages ---
  int32_t CurrentPage() const { return FPageIndex; }
  void SetCurrentPage(int32_t Index);
  // The current page; null without report.
  TRpPage* Page() const;
  // Adds a page with the first page's paper, orientation and margins and
  // shows it.  One undo step.
  void AddPage();
  // Deletes the current page unless it is the last one; subreports follow
  // their page's new index, a subreport of the deleted page goes with it.
  // One undo step.  False when nothing was deleted.
  bool DeletePage();

  // --- Selection (an empty selection means the page) ---
  const std::vector<TRpView*>& Selection() const { return FSelection; }
  // The current page's objects in paint order.
  std::vector<TRpView*> PageObjects() const;
  void Select(TRpView* Object, bool Add = false);
  void SelectAll();
  void Deselect();
  void KeyEsc() { Deselect(); }
  // Drops from the selection what is no longer on the page and tells the
  // selection-changed event.
  void RefreshSelection();

  // --- Changes and undo ---
  // Keeps a snapshot of the current page (WholeReport: of every page).
  void BeforeChange(bool WholeReport = false);
  // Marks the report modified, redraws and tells the changed event.
  void AfterChange();
  // Puts the last snapshot back and selects again, by name, what was
  // selected then.  False when there is none.
  bool Undo();
  int32_t UndoCount() const { return static_cast<int32_t>(FUndo.size()); }

  // --- Clipboard ---
  void Cut();
  void Copy();
  // Pastes report objects from the clipboard onto the current page, renamed
  // where their names are taken, and selects them.  False when the
  // clipboard holds no readable report objects: nothing changes then.
  bool Paste();
  void Delete();
  // The clipboard data of the selection.
  std::unique_ptr<QMimeData> SelectionMimeData() const;
  bool PasteMimeData(const QMimeData& Data);

  // --- Inserting ---
  QToolBar* ObjectBar() const { return FObjectBar; }
  QAction* ToolButton(int32_t Tag) const;
  // The pressed tool's tag, -1 for selecting.
  int32_t Tool() const { return FTool; }
  void SetTool(int32_t Tag);
  void RemoveButton(int32_t Tag);
  // Text is Windows-1252.
  void SetHint(int32_t Tag, const std::string& Text);
  // Lays the buttons out again in the order of their tags.
  void Arrange();
  // Inserts an object of tool Tag into Rect (report pixels; an empty size
  // takes the default one) as the tool does, a text view holding Memo.
  // Null when nothing was inserted (no page, an empty tool position, the
  // band dialog cancelled).
  TRpView* InsertObject(int32_t Tag, QRect Rect, const std::string& Memo = {});

  // --- Data-field palette ---
  void SetPaletteCaption(const std::string& Caption);
  std::function<std::vector<std::string>()> OnGetDataSets;
  std::function<std::vector<std::string>(const std::string& DataSet)> OnGetFields;
  // Fills the dataset list and the fields of the chosen dataset.
  void FillPalette();
  void SelectPaletteDataSet(const std::string& DataSet);
  void SetPaletteOpen(bool Open);
  bool PaletteOpen() const;
  QListWidget* PaletteDataSets() const { return FDataSets; }
  QListWidget* PaletteFields() const { return FFields; }
  // What dragging Field of DataSet drops: "[" + DataSet + "." + Field +
  // "]", a field with blanks in double quotes.
  static std::string FieldDragText(const std::string& DataSet, const std::string& Field);

  // --- Hooks of the design page ---
  std::function<void(QMouseEvent& Event)> OnMouseDown;
  std::function<void(QMouseEvent& Event)> OnMouseUp;
  std::function<void(QMouseEvent& Event)> OnDblClick;
  // Text is Windows-1252, Point on the design page.
  std::function<void(const std::string& Text, QPoint Point)> OnDragDrop;
  void DefaultMouseDown(QMouseEvent& Event);
  void DefaultMouseMove(QMouseEvent& Event);
  void DefaultMouseUp(QMouseEvent& Event);
  void DefaultDblClick(QMouseEvent& Event);
  // Drops Text as a new text view at Point.
  void DefaultDragDrop(const std::string& Text, QPoint Point);

  // --- Commands ---
  // Horizontal centres to the first selected object's centre.
  void AlignHorizontalCentres();
  // Vertical centres to the first selected object's centre.
  void AlignVerticalCentres();
  // Each selected view centred across its band, or up and down in it.
  void CentreHorizontallyInBand();
  void CentreVerticallyInBand();
  // Opens a view's own editor (memo, rich text, a band's dataset or
  // condition); false when it has none or the dialog was cancelled.
  bool EditObject(TRpView& Object);
  // "Seiteneinstellungen" on the current page.
  bool PageOptions();
  // "Formatierung" on a text view; the format text is kept only when the
  // dialog's edit was enabled.
  bool FormatText(TRpTextView& View);

  // --- Events ---
  std::function<void()> OnSelectionChanged;
  std::function<void()> OnChanged;

  QWidget* DesignPage() const;
  QScrollArea* ScrollArea() const { return FScroll; }
  TRpRuler* TopRuler() const { return FTopRuler; }
  TRpRuler* LeftRuler() const { return FLeftRuler; }
  QTabBar* PageTabs() const { return FTabs; }

  // The design page's parts, called by the page widget.
  void PaintPage(class QPainter& Painter, const QRect& Clip);
  void HandleMouse(QMouseEvent& Event, int Kind);
  void HandleDrop(const std::string& Text, QPoint Point);

protected:
  // Sizes the design page to the current page's sheet.
  void UpdatePageSize();

private:
  struct TSnapshot {
    int32_t PageIndex = 0;
    bool WholeReport = false;
    std::string Bytes;
    std::vector<std::string> Selected;
  };
  enum class TGesture { None, Pending, Move, Resize, Rubber, Insert };

  void BuildToolBar();
  void BuildPalette();
  void UpdateTabs();
  void Changed();
  void SelectionChanged();
  TRpView* ObjectAt(QPoint Point) const;
  TRpBand* BandAt(int32_t Y, const TRpView* Except = nullptr) const;
  QRect SheetRect() const;
  int32_t SnapStep() const { return FSettings.SnapToGrid ? FSettings.GridSize : 0; }
  uint8_t GrabMask(const TRpView& Object) const;
  void MoveSelection(QPoint Delta);
  void ResizeSelection(QPoint Delta);
  void FinishGesture(QMouseEvent& Event);
  std::string FreeName(const std::string& Base) const;
  bool NameTaken(const std::string& Name) const;
  void Restore(const TSnapshot& Snapshot);
  // Appends a page with the first page's paper, orientation and margins.
  TRpPage* NewPage();

  TRpReport* FReport = nullptr;
  int32_t FPageIndex = 0;
  TRpDesignerSettings FSettings;
  std::vector<TRpView*> FSelection;
  std::deque<TSnapshot> FUndo;
  int32_t FTool = -1;

  // The gesture under way.
  TGesture FGesture = TGesture::None;
  QPoint FStart, FLast;
  TRpView* FHit = nullptr;      // the topmost object under the mouse
  TRpView* FDragged = nullptr;  // what a drag from there moves
  int FGrab = -1;
  bool FShift = false;
  bool FChangeOpen = false;
  std::vector<QRect> FOriginal;  // the selection's rectangles when it started
  std::vector<std::pair<TRpView*, QRect>> FCarried;  // views on moved bands

  QTabBar* FTabs = nullptr;
  QScrollArea* FScroll = nullptr;
  TRpDesignPage* FPage = nullptr;
  TRpRuler* FTopRuler = nullptr;
  TRpRuler* FLeftRuler = nullptr;
  QToolBar* FObjectBar = nullptr;
  QDockWidget* FPalette = nullptr;
  QListWidget* FDataSets = nullptr;
  QListWidget* FFields = nullptr;

  friend class TRpDesignPage;
};

// The designer and the report the report windows work on now, set and
// cleared by the windows; null when there is none.  The current report is
// the report platform's (RpCurrentReport).
TRpDesigner* CurrentDesigner();
void SetCurrentDesigner(TRpDesigner* Designer);
TRpReport* CurrentReport();
// Set while a report runs from the designer's window; a mouse down on the
// design page clears it.
bool RpReportRunning();
void RpSetReportRunning(bool Running);
