// The designer's frame, pages, selection, snapshots and clipboard.
#include "platform/report/designer/RpDesigner.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <span>

#include "platform/classlib/SysUtils.h"
#include "platform/report/ReportStream.h"
#include "platform/report/designer/RpDesignPage.h"

namespace {

// A plain pointer that owns nothing; the designer's destructor clears it.
TRpDesigner* TheDesigner = nullptr;
bool ReportRunning = false;

// Copies the page's settings and clones of Objects (in their order) onto
// To, whose objects are replaced; a Parent among Objects is mapped to its
// clone, any other Parent cleared.
void CopyPage(const TRpPage& From, const std::vector<TRpView*>& Objects, TRpPage& To) {
  // The target is emptied first, so Objects must not belong to To.
  To.ClearObjects();
  To.PaperSize = From.PaperSize;
  To.PaperWidth = From.PaperWidth;
  To.PaperHeight = From.PaperHeight;
  To.Orientation = From.Orientation;
  To.MarginLeft = From.MarginLeft;
  To.MarginTop = From.MarginTop;
  To.MarginRight = From.MarginRight;
  To.MarginBottom = From.MarginBottom;
  To.UseMargins = From.UseMargins;
  To.Columns = From.Columns;
  To.ColumnGap = From.ColumnGap;
  // Clones are made in a first pass and parents mapped in a second, because a view may stand
  // before its band. Entry i of clones matches entry i of Objects.
  std::vector<TRpView*> clones;
  for (TRpView* object : Objects) clones.push_back(To.AddObject(object->Clone()));
  for (TRpView* clone : clones) {
    // A fresh clone still points at its source's parent, which is what the search looks for. With
    // Objects {text, band}, the text's parent is found at 1 and becomes clones[1].
    auto it = std::find(Objects.begin(), Objects.end(), static_cast<TRpView*>(clone->Parent));
    clone->Parent = it == Objects.end() ? nullptr : static_cast<TRpBand*>(clones[it - Objects.begin()]);
  }
}

std::vector<TRpView*> ObjectsOf(const TRpPage& Page) {
  std::vector<TRpView*> objects;
  for (int32_t i = 0; i < Page.ObjectCount(); ++i) objects.push_back(Page.Object(i));
  return objects;
}

// The stream of a one-page report holding Page's settings and Objects.
std::string OnePageBytes(const TRpPage& Page, const std::vector<TRpView*>& Objects) {
  TRpReport one;
  CopyPage(Page, Objects, *one.AddPage());
  return SaveReportToBytes(one);
}

// Name without its trailing digits.
std::string NameBase(const std::string& Name) {
  // "Memo12" gives "Memo", and a name of digits alone gives an empty base. The cast to unsigned
  // char is needed because isdigit is undefined for negative values, which umlauts in an ANSI text
  // can be.
  size_t end = Name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(Name[end - 1]))) --end;
  return Name.substr(0, end);
}

}  // namespace

TRpDesigner* CurrentDesigner() { return TheDesigner; }
void SetCurrentDesigner(TRpDesigner* Designer) { TheDesigner = Designer; }
TRpReport* CurrentReport() { return RpCurrentReport(); }
bool RpReportRunning() { return ReportRunning; }
void RpSetReportRunning(bool Running) { ReportRunning = Running; }

TRpDesigner::TRpDesigner(TComponent* AOwner) : TWidgetComponent<QMainWindow>(AOwner) {
  // A main window is a top-level window by default; this flag lets it sit inside another widget.
  setWindowFlags(Qt::Widget);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FTabs = new QTabBar(central);
  FTabs->setDrawBase(true);
  FTabs->setExpanding(false);
  layout->addWidget(FTabs);
  auto* grid = new QGridLayout;
  grid->setSpacing(0);
  FTopRuler = new TRpRuler(Qt::Horizontal, central);
  FLeftRuler = new TRpRuler(Qt::Vertical, central);
  FScroll = new QScrollArea(central);
  FScroll->setBackgroundRole(QPalette::Dark);
  FPage = new TRpDesignPage(*this, FScroll);
  FScroll->setWidget(FPage);
  // The page keeps the size that UpdatePageSize gives it, so the scroll area shows scroll bars
  // rather than stretching the sheet.
  FScroll->setWidgetResizable(false);
  auto* corner = new QWidget(central);
  corner->setFixedSize(20, 20);
  grid->addWidget(corner, 0, 0);
  grid->addWidget(FTopRuler, 0, 1);
  grid->addWidget(FLeftRuler, 1, 0);
  grid->addWidget(FScroll, 1, 1);
  layout->addLayout(grid, 1);
  setCentralWidget(central);
  // The rulers' zero stands over the sheet's corner, inside the scroll
  // area's frame.
  const int frame = FScroll->frameWidth();
  // With a frame of 1 the offset is -1, which puts tick 0 at pixel 1. After scrolling by 50 it is
  // 49.
  FTopRuler->SetOffset(-frame);
  FLeftRuler->SetOffset(-frame);
  QObject::connect(FScroll->horizontalScrollBar(), &QScrollBar::valueChanged, central,
                   [this, frame](int Value) { FTopRuler->SetOffset(Value - frame); });
  QObject::connect(FScroll->verticalScrollBar(), &QScrollBar::valueChanged, central,
                   [this, frame](int Value) { FLeftRuler->SetOffset(Value - frame); });
  // The signal also comes with -1 when the bar runs empty, and for changes made by code. Both
  // tests keep it from selecting a page that is missing or already current.
  QObject::connect(FTabs, &QTabBar::currentChanged, central, [this](int Index) {
    if (Index >= 0 && Index != FPageIndex) SetCurrentPage(Index);
  });
  BuildToolBar();
  BuildPalette();
  UpdatePageSize();
}

TRpDesigner::~TRpDesigner() {
  // Another designer may have become current since, and its entry must stay.
  if (TheDesigner == this) TheDesigner = nullptr;
}

QWidget* TRpDesigner::DesignPage() const { return FPage; }

void TRpDesigner::SetReport(TRpReport* Report) {
  FReport = Report;
  FPageIndex = 0;
  // Selection and undo steps belong to the former report: the selection holds pointers to its
  // objects, the steps its contents.
  FSelection.clear();
  FUndo.clear();
  UpdateTabs();
  UpdatePageSize();
  SelectionChanged();
}

void TRpDesigner::SetSettings(const TRpDesignerSettings& Settings) {
  FSettings = Settings;
  FSettings.GridSize = RpNormalGridSize(Settings.GridSize);
  // No snapshots are taken while undo is off. Old ones kept until it is on again would roll back
  // over changes they know nothing of.
  if (FSettings.DisableUndo) FUndo.clear();
  FTopRuler->SetUnits(FSettings.Units);
  FLeftRuler->SetUnits(FSettings.Units);
  FPage->update();
}

void TRpDesigner::LoadSettings(const std::string& Key) { SetSettings(RpLoadDesignerSettings(Key)); }

TRpPage* TRpDesigner::Page() const {
  // Null without a report or when the index lies past the last page, so callers must test the
  // result.
  return FReport && FPageIndex < FReport->PageCount() ? FReport->Page(FPageIndex) : nullptr;
}

void TRpDesigner::SetCurrentPage(int32_t Index) {
  if (!FReport || Index < 0 || Index >= FReport->PageCount()) return;
  FPageIndex = Index;
  // The selection holds objects of the current page only, so it cannot survive a change of page.
  FSelection.clear();
  UpdateTabs();
  UpdatePageSize();
  SelectionChanged();
}

void TRpDesigner::UpdateTabs() {
  // Adding, removing or choosing tabs emits currentChanged, which would lead back into
  // SetCurrentPage in the middle of the update.
  const QSignalBlocker block(FTabs);
  const int32_t count = FReport ? FReport->PageCount() : 0;
  while (FTabs->count() > count) FTabs->removeTab(FTabs->count() - 1);
  for (int32_t i = FTabs->count(); i < count; ++i) FTabs->addTab(QString());
  for (int32_t i = 0; i < count; ++i) FTabs->setTabText(i, QStringLiteral("Seite %1").arg(i + 1));
  if (count > 0) FTabs->setCurrentIndex(FPageIndex);
}

QRect TRpDesigner::SheetRect() const {
  const TRpPage* page = Page();
  return page ? QRect(0, 0, page->SheetWidth(), page->SheetHeight()) : QRect(0, 0, 0, 0);
}

void TRpDesigner::UpdatePageSize() {
  const QRect sheet = SheetRect();
  // Without a page the sheet is empty and the widget shrinks to 1 by 1.
  FPage->resize(std::max(1, sheet.width() + 1), std::max(1, sheet.height() + 1));
  FPage->update();
}

std::vector<TRpView*> TRpDesigner::PageObjects() const {
  const TRpPage* page = Page();
  return page ? ObjectsOf(*page) : std::vector<TRpView*>();
}

// --- Selection ---

void TRpDesigner::SelectionChanged() {
  FPage->update();
  if (OnSelectionChanged) OnSelectionChanged();
}

void TRpDesigner::Select(TRpView* Object, bool Add) {
  // Without Add the object becomes the whole selection, and null empties it. With Add the call
  // toggles: an object already selected is taken out, and null changes nothing.
  if (!Add) FSelection.clear();
  if (Object) {
    auto it = std::find(FSelection.begin(), FSelection.end(), Object);
    if (it != FSelection.end() && Add)
      FSelection.erase(it);
    else if (it == FSelection.end())
      FSelection.push_back(Object);
  }
  SelectionChanged();
}

void TRpDesigner::SelectAll() {
  FSelection.clear();
  for (TRpView* object : PageObjects())
    if (object->Kind() != TRpObjectKind::Band) FSelection.push_back(object);
  SelectionChanged();
}

void TRpDesigner::Deselect() {
  FSelection.clear();
  SelectionChanged();
}

void TRpDesigner::RefreshSelection() {
  const TRpPage* page = Page();
  // For use after objects may have left the page: drops every entry the page no longer holds.
  std::erase_if(FSelection, [page](TRpView* Object) { return !page || page->IndexOf(Object) < 0; });
  SelectionChanged();
}

// --- Changes and undo ---

void TRpDesigner::BeforeChange(bool WholeReport) {
  // Must run before the change, as it stores the state to return to. With undo switched off it
  // stores nothing.
  if (!FReport || FSettings.DisableUndo) return;
  TSnapshot snapshot;
  snapshot.PageIndex = FPageIndex;
  snapshot.WholeReport = WholeReport || !Page();
  // A change within one page needs only that page's bytes. Adding or deleting pages needs the
  // whole report, and so does a report with no current page.
  snapshot.Bytes = snapshot.WholeReport ? SaveReportToBytes(*FReport) : OnePageBytes(*Page(), PageObjects());
  // Names, not pointers: restoring replaces the page's objects with clones, so old pointers would
  // be invalid.
  for (TRpView* object : FSelection) snapshot.Selected.push_back(object->Name);
  // The newest step stands at the back; beyond rpUndoDepth the oldest are dropped from the front.
  FUndo.push_back(std::move(snapshot));
  while (FUndo.size() > static_cast<size_t>(rpUndoDepth)) FUndo.pop_front();
}

void TRpDesigner::AfterChange() { Changed(); }

void TRpDesigner::Changed() {
  if (FReport) FReport->Modified = true;
  FPage->update();
  if (OnChanged) OnChanged();
}

void TRpDesigner::Restore(const TSnapshot& Snapshot) {
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(Snapshot.Bytes.data()), Snapshot.Bytes.size());
  TRpReport saved;
  // Reads into a separate report first, so an exception here leaves the edited one untouched.
  LoadReportFromBytes(saved, bytes);
  if (Snapshot.WholeReport) {
    // Page by page, so the pages that stay keep their identity for those
    // who hold them.
    FReport->DoublePass = saved.DoublePass;
    while (FReport->PageCount() > saved.PageCount()) FReport->RemovePage(FReport->PageCount() - 1);
    while (FReport->PageCount() < saved.PageCount()) FReport->AddPage();
    // The page count is already right, so contents are simply written over by index. After page 0
    // of 3 was deleted, a page was added at the end, and this copy brings page 0's contents back
    // to the front.
    for (int32_t p = 0; p < saved.PageCount(); ++p)
      CopyPage(*saved.Page(p), ObjectsOf(*saved.Page(p)), *FReport->Page(p));
  } else if (Snapshot.PageIndex < FReport->PageCount() && saved.PageCount() == 1) {
    CopyPage(*saved.Page(0), ObjectsOf(*saved.Page(0)), *FReport->Page(Snapshot.PageIndex));
  }
  // The inner limit keeps the index at 0 when the report has no pages.
  FPageIndex = std::min(Snapshot.PageIndex, std::max(0, FReport->PageCount() - 1));
}

bool TRpDesigner::Undo() {
  if (!FReport || FUndo.empty()) return false;
  // Taken off the stack before restoring, so the step is used up. The state being undone is not
  // stored, so there is no way forward again.
  const TSnapshot snapshot = std::move(FUndo.back());
  FUndo.pop_back();
  Restore(snapshot);
  FSelection.clear();
  // Finds the selected objects again by name among the new clones; names that are not found are
  // passed over.
  if (const TRpPage* page = Page())
    for (const std::string& name : snapshot.Selected)
      if (TRpView* object = page->FindObject(name)) FSelection.push_back(object);
  UpdateTabs();
  UpdatePageSize();
  // An undo counts as a change too and sets the modified flag, even when it returns to the saved
  // state.
  Changed();
  SelectionChanged();
  return true;
}

// --- Clipboard ---

std::unique_ptr<QMimeData> TRpDesigner::SelectionMimeData() const {
  auto data = std::make_unique<QMimeData>();
  const TRpPage* page = Page();
  // The result then lacks the designer's format, and PasteMimeData refuses it.
  if (!page) return data;
  // In paint order, so pasted views lie over pasted bands as before.
  std::vector<TRpView*> objects;
  for (TRpView* object : PageObjects())
    if (std::find(FSelection.begin(), FSelection.end(), object) != FSelection.end()) objects.push_back(object);
  // A view copied without its band loses its parent here; pasting then looks for a band at its
  // position.
  const std::string bytes = OnePageBytes(*page, objects);
  data->setData(rpClipboardMime, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return data;
}

void TRpDesigner::Copy() {
  if (FSelection.empty()) return;
  // The clipboard takes ownership of the data, hence the release.
  QApplication::clipboard()->setMimeData(SelectionMimeData().release());
}

void TRpDesigner::Cut() {
  if (FSelection.empty()) return;
  // Copy comes first because Delete empties the selection.
  Copy();
  Delete();
}

void TRpDesigner::Delete() {
  TRpPage* page = Page();
  if (!page || FSelection.empty()) return;
  BeforeChange();
  // The index is looked up anew for each object, since every removal shifts those behind it.
  for (TRpView* object : FSelection) page->RemoveObject(page->IndexOf(object));
  FSelection.clear();
  Changed();
  SelectionChanged();
}

bool TRpDesigner::Paste() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  return data && PasteMimeData(*data);
}

bool TRpDesigner::NameTaken(const std::string& Name) const {
  // Searches all pages, so names stay unique across the report. Needs a report; PasteMimeData
  // makes sure of one through Page().
  for (int32_t p = 0; p < FReport->PageCount(); ++p)
    if (FReport->Page(p)->FindObject(Name)) return true;
  return false;
}

std::string TRpDesigner::FreeName(const std::string& Base) const {
  // Takes the lowest free number: with Memo1 and Memo2 in use, the base "Memo" gives Memo3. It
  // ends because a report holds finitely many names.
  for (int32_t n = 1;; ++n) {
    std::string name = Base + std::to_string(n);
    if (!NameTaken(name)) return name;
  }
}

bool TRpDesigner::PasteMimeData(const QMimeData& Data) {
  TRpPage* page = Page();
  if (!page || !Data.hasFormat(rpClipboardMime)) return false;
  const QByteArray bytes = Data.data(rpClipboardMime);
  TRpReport pasted;
  try {
    // The clipboard may hold damaged data. Every refusal happens before BeforeChange, so a failed
    // paste leaves no undo step.
    LoadReportFromBytes(pasted, std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()));
  } catch (const EReportStreamError&) {
    return false;
  }
  if (pasted.PageCount() != 1 || pasted.Page(0)->ObjectCount() == 0) return false;
  const TRpPage& from = *pasted.Page(0);
  BeforeChange();
  std::vector<TRpView*> added;
  std::vector<std::pair<std::string, std::string>> renamed;  // old name, new name
  for (int32_t i = 0; i < from.ObjectCount(); ++i) {
    // Asked before the clone joins the page; afterwards the clone would find its own name and
    // always count as taken.
    const bool taken = NameTaken(from.Object(i)->Name);
    TRpView* object = page->AddObject(from.Object(i)->Clone());
    if (taken) {
      const std::string old = object->Name;
      // Earlier clones are already on the page, so two objects that need new names from one base
      // get different numbers.
      object->Name = FreeName(NameBase(old));
      renamed.emplace_back(old, object->Name);
    }
    added.push_back(object);
  }
  // A second pass, because a parent may stand after its view. Objects went in without gaps, so
  // index i means the same object in added and in the pasted page.
  for (size_t i = 0; i < added.size(); ++i) {
    TRpView* object = added[i];
    const TRpView* source = from.Object(static_cast<int32_t>(i));
    // The pasted report ends with this method, so a clone's parent must be moved over to the
    // band's clone. A view that came without a band is given the one at its top edge.
    if (source->Parent)
      object->Parent = static_cast<TRpBand*>(added[from.IndexOf(source->Parent)]);
    else if (object->Kind() != TRpObjectKind::Band)
      object->Parent = BandAt(object->Top, nullptr);
    if (object->Kind() == TRpObjectKind::Band) {
      auto* band = static_cast<TRpBand*>(object);
      // Child bands are linked by name. Without this, a band pasted together with its child would
      // refer to the existing band of the old name.
      for (const auto& [old, now] : renamed)
        if (SameText(band->ChildBand, old)) band->ChildBand = now;
    }
  }
  FSelection = added;
  Changed();
  SelectionChanged();
  return true;
}

// --- Pages ---

void TRpDesigner::AddPage() {
  if (!FReport) return;
  // A snapshot of one page could not take the added page away again, so the whole report is
  // stored.
  BeforeChange(true);
  NewPage();
  FPageIndex = FReport->PageCount() - 1;
  FSelection.clear();
  UpdateTabs();
  UpdatePageSize();
  Changed();
  SelectionChanged();
}

TRpPage* TRpDesigner::NewPage() {
  TRpPage* first = FReport->PageCount() > 0 ? FReport->Page(0) : nullptr;
  TRpPage* page = FReport->AddPage();
  // An empty object list copies only the paper, margins and columns of the first page.
  if (first) CopyPage(*first, {}, *page);
  return page;
}

bool TRpDesigner::DeletePage() {
  // A report keeps at least one page.
  if (!FReport || FReport->PageCount() <= 1) return false;
  BeforeChange(true);
  const int32_t gone = FPageIndex;
  FReport->RemovePage(gone);
  for (int32_t p = 0; p < FReport->PageCount(); ++p) {
    TRpPage* page = FReport->Page(p);
    // Runs backwards, so removing an object does not shift those still to be visited.
    for (int32_t i = page->ObjectCount() - 1; i >= 0; --i) {
      if (page->Object(i)->Kind() != TRpObjectKind::SubReport) continue;
      auto* sub = static_cast<TRpSubReportView*>(page->Object(i));
      // Subreports refer to pages by index. When page 1 goes, a view on page 1 is removed, one on
      // page 2 now points to 1, and one on page 0 stays.
      if (sub->SubPage == gone)
        page->RemoveObject(i);
      else if (sub->SubPage > gone)
        --sub->SubPage;
    }
  }
  // The next page moves into the gap and becomes current. After deleting the last of three, index
  // 2 drops to 1.
  FPageIndex = std::min(gone, FReport->PageCount() - 1);
  FSelection.clear();
  UpdateTabs();
  UpdatePageSize();
  Changed();
  SelectionChanged();
  return true;
}
