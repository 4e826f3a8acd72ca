// The object tool bar and inserting, the data-field palette, the alignment
// commands and the designer's dialogs.
#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/classlib/CodePages.h"
#include "platform/report/ReportAddIns.h"
#include "platform/report/designer/RpDesignPage.h"
#include "platform/report/designer/RpDesigner.h"
#include "platform/report/designer/RpDesignerDialogs.h"
#include "platform/ui/Printers.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/designer/DesignGestures.h"

namespace {

// The field list drags the text a field drops on the design page.
class TFieldList : public QListWidget {
public:
  // The data set list is kept by reference and read when a drag starts, so the text names the data
  // set current at that moment. That list must live as long as this one.
  explicit TFieldList(QListWidget& DataSets) : FDataSets(DataSets) { setDragEnabled(true); }

protected:
  // Takes the first dragged item only. Without a current data set the result carries no text.
  QMimeData* mimeData(const QList<QListWidgetItem*>& Items) const override {
    auto* data = new QMimeData;
    const QListWidgetItem* set = FDataSets.currentItem();
    if (!Items.isEmpty() && set)
      data->setText(AnsiToQString(
          TRpDesigner::FieldDragText(QStringToAnsi(set->text()), QStringToAnsi(Items.front()->text()))));
    return data;
  }

private:
  QListWidget& FDataSets;
};

// A 16 x 16 button picture of the engine's own tools.
QIcon ToolIcon(int32_t Tag) {
  QPixmap pixmap(16, 16);
  // A new QPixmap has undefined contents, so it must be cleared before drawing.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  switch (Tag) {
    case rpToolText:
      p.drawRect(1, 3, 13, 9);
      p.drawText(QRect(1, 3, 14, 10), Qt::AlignCenter, QStringLiteral("A"));
      break;
    case rpToolPicture:
      p.drawRect(1, 2, 13, 11);
      p.drawLine(2, 12, 7, 6);
      p.drawLine(7, 6, 13, 12);
      break;
    case rpToolBand:
      p.fillRect(1, 5, 14, 6, QColor(0xC0, 0xC0, 0xC0));
      p.drawRect(1, 5, 13, 5);
      break;
    case rpToolSubReport:
      p.drawRect(1, 1, 10, 12);
      p.drawRect(4, 4, 10, 11);
      break;
    default:
      p.drawLine(1, 14, 14, 1);
      break;
  }
  return QIcon(pixmap);
}

// Indexed by tool tag, so the order must follow the tags from rpToolText to rpToolLine. The texts
// are UTF-8 and are converted to ANSI when the buttons are built.
const char* const kToolHints[] = {"Text einfügen", "Bild einfügen", "Band einfügen", "Unterbericht einfügen",
                                  "Linie einfügen"};

// For these types FormatText names a data set, and the insert and edit code asks for one.
bool IsDataBand(int32_t Type) {
  return Type == btMasterData || Type == btDetailData || Type == btSubDetailData || Type == btCrossData;
}

// The report's datasets without their "FR_", as a data band names them.
std::vector<std::string> DataSetNames(const TRpReport& Report) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < Report.DataSetCount(); ++i) {
    const std::string& name = Report.DataSetAt(i)->Name;
    // Cuts the first three characters without comparing them: "FR_Kunden" gives "Kunden". A name
    // of three characters or fewer stays whole.
    names.push_back(name.size() > 3 ? name.substr(3) : name);
  }
  return names;
}

}  // namespace

// --- Tool bar ---

void TRpDesigner::BuildToolBar() {
  FObjectBar = new QToolBar(this);
  FObjectBar->setObjectName(QStringLiteral("ObjectBar"));
  FObjectBar->setMovable(false);
  FObjectBar->setFloatable(false);
  FObjectBar->setIconSize(QSize(16, 16));
  addToolBar(Qt::TopToolBarArea, FObjectBar);
  auto* group = new QActionGroup(FObjectBar);
  // At most one button is down, and clicking the pressed one releases it, which leaves no tool
  // chosen.
  group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  auto add = [&](int32_t Tag, const QIcon& Icon, const std::string& Hint) {
    QAction* action = FObjectBar->addAction(Icon, QString());
    // The tag stored here is how ToolButton finds the action and how Arrange sorts it.
    action->setData(Tag);
    action->setCheckable(true);
    action->setToolTip(AnsiToQString(Hint));
    group->addAction(action);
    // Pressing another button also switches the old one off. The test for FTool == Tag keeps that
    // signal from wiping out the new tool, whichever of the two signals comes first.
    QObject::connect(action, &QAction::toggled, FObjectBar, [this, Tag](bool On) {
      if (On)
        FTool = Tag;
      else if (FTool == Tag)
        FTool = -1;
    });
  };
  for (int32_t tag = rpToolText; tag <= rpToolLine; ++tag) add(tag, ToolIcon(tag), Utf8ToAnsi(kToolHints[tag]));
  for (int32_t position = 0; position < RpAddInCount(); ++position) {
    const TRpAddInClass* addIn = RpAddInAt(position);
    if (!addIn) continue;
    QPixmap pixmap;
    pixmap.loadFromData(reinterpret_cast<const uchar*>(addIn->ButtonPicture.data()),
                        static_cast<uint>(addIn->ButtonPicture.size()));
    // The tag is built from the add-in's position, and InsertObject subtracts rpToolAddIn to find
    // it again. Skipped positions therefore leave gaps instead of shifting the later tags. A
    // picture that cannot be loaded is replaced by the text icon.
    add(rpToolAddIn + position, pixmap.isNull() ? ToolIcon(rpToolText) : QIcon(pixmap), addIn->Hint);
  }
}

QAction* TRpDesigner::ToolButton(int32_t Tag) const {
  for (QAction* action : FObjectBar->actions())
    if (action->data().toInt() == Tag) return action;
  return nullptr;
}

// A negative tag, or one without a button, releases the current tool. Checking a button runs its
// toggled handler, which sets FTool as well; the assignments here also cover a button already in
// the wanted state.
void TRpDesigner::SetTool(int32_t Tag) {
  if (QAction* action = Tag >= 0 ? ToolButton(Tag) : nullptr) {
    action->setChecked(true);
    FTool = Tag;
    return;
  }
  if (QAction* pressed = FTool >= 0 ? ToolButton(FTool) : nullptr) pressed->setChecked(false);
  FTool = -1;
}

void TRpDesigner::RemoveButton(int32_t Tag) {
  // The tool is released first, so FTool never names a button that is gone.
  if (FTool == Tag) SetTool(-1);
  if (QAction* action = ToolButton(Tag)) {
    FObjectBar->removeAction(action);
    delete action;
  }
}

void TRpDesigner::SetHint(int32_t Tag, const std::string& Text) {
  if (QAction* action = ToolButton(Tag)) action->setToolTip(AnsiToQString(Text));
}

void TRpDesigner::Arrange() {
  QList<QAction*> actions = FObjectBar->actions();
  std::stable_sort(actions.begin(), actions.end(),
                   [](QAction* A, QAction* B) { return A->data().toInt() < B->data().toInt(); });
  // removeAction takes the actions off the bar without deleting them, so the same ones can be
  // added back in tag order.
  for (QAction* action : actions) FObjectBar->removeAction(action);
  FObjectBar->addActions(actions);
}

// --- Inserting ---

TRpView* TRpDesigner::InsertObject(int32_t Tag, QRect Rect, const std::string& Memo) {
  // Dialogs and the creation of the view come before BeforeChange, so a cancelled band type or an
  // unknown tool returns null with the page untouched.
  TRpPage* page = Page();
  if (!page || !FReport) return nullptr;
  const QRect sheet = SheetRect();
  // One extent above 0 is enough to count as drawn by hand; an empty rectangle from a click or
  // drop gets the tool's default size.
  const bool sized = Rect.width() > 0 || Rect.height() > 0;
  const int left = DesignSnap(Rect.x(), SnapStep()), top = DesignSnap(Rect.y(), SnapStep());

  if (Tag == rpToolBand) {
    int32_t type = btMasterData;
    if (!RpDesignerDialogs().BandType(type) || type < 0 || type > btChild) return nullptr;
    std::string format;
    if (IsDataBand(type)) {
      std::string choice;
      // Cancelling this dialog, or the group condition below, does not stop the insertion: the
      // band is added with an empty format.
      if (RpDesignerDialogs().ChooseDataSet(DataSetNames(*FReport), choice) && !choice.empty()) format = "FR_" + choice;
    } else if (type == btGroupHeader) {
      RpDesignerDialogs().GroupCondition(format);
    }
    BeforeChange();
    // Searched before the new band joins the page, so the result is a band that was already there.
    const TRpBand* above = BandAt(Rect.y());
    auto* band = page->Add<TRpBand>();
    band->Name = FreeName("Band");
    band->BandType = type;
    band->FormatText = format;
    band->Left = page->MarginLeft;
    band->Width = std::max(1, sheet.width() - page->MarginLeft - page->MarginRight);
    band->Height = 36;
    // The new band goes directly under the one that was hit: with that at 40 and 36 high it starts
    // at 76. Without a hit it takes the snapped position. The inner max keeps the upper limit from
    // falling below 0, which std::clamp requires.
    band->Top = std::clamp(above ? above->Top + above->Height : top, 0, std::max(0, sheet.height() - band->Height));
    FSelection = {band};
    AfterChange();
    SelectionChanged();
    return band;
  }

  std::unique_ptr<TRpView> view;
  std::string base;
  // This size stays for sub reports and for add-ins that are not pictures.
  QSize size(180, 36);
  switch (Tag) {
    case rpToolText: view = std::make_unique<TRpTextView>(), base = "Text", size = {90, 18}; break;
    case rpToolPicture: view = std::make_unique<TRpPictureView>(), base = "Bild", size = {72, 72}; break;
    case rpToolLine: view = std::make_unique<TRpLineView>(), base = "Linie", size = {90, 0}; break;
    case rpToolSubReport: view = std::make_unique<TRpSubReportView>(), base = "Unterbericht"; break;
    default: {
      const TRpAddInClass* addIn = Tag >= rpToolAddIn ? RpAddInAt(Tag - rpToolAddIn) : nullptr;
      if (!addIn) return nullptr;
      view = addIn->Create();
      if (!view) return nullptr;
      if (view->Kind() == TRpObjectKind::Picture)
        base = "Bild", size = {72, 72};
      else
        base = view->Kind() == TRpObjectKind::RichText ? "FormatText" : addIn->ClassName;
      break;
    }
  }
  QRect r(left, top, size.width(), size.height());
  // The far edges are snapped as well and the size is taken from the difference, so both sides lie
  // on the grid: edges at 8 and 56 give 48. At least 1 remains when both snap to the same place.
  if (sized) {
    const QRect far(DesignSnap(Rect.x() + Rect.width(), SnapStep()), DesignSnap(Rect.y() + Rect.height(), SnapStep()),
                    0, 0);
    r.setWidth(std::max(1, far.x() - left));
    // A line keeps its height of 0, so the drag sets its length alone.
    if (Tag != rpToolLine) r.setHeight(std::max(1, far.y() - top));
  }
  // No distance and no snap step are passed, so the sheet is the one thing left that can shift the
  // rectangle.
  r = DesignMoveRect(r, QPoint(0, 0), 0, sheet);
  // The flag is set for a sub report, the one tool that also adds a page to the report.
  BeforeChange(Tag == rpToolSubReport);
  // The page takes ownership here and view is empty afterwards; the code below uses the returned
  // pointer.
  TRpView* object = page->AddObject(std::move(view));
  object->Name = FreeName(base);
  object->Left = r.x();
  object->Top = r.y();
  object->Width = r.width();
  object->Height = r.height();
  // Taken from the final top, after snapping and the sheet's limits, so the view stands on the
  // band where it really lies.
  object->Parent = BandAt(object->Top);
  if (!Memo.empty()) object->SetMemoText(Memo);
  if (Tag == rpToolSubReport) {
    NewPage();
    // The link is the index of the last page, so it must be set after NewPage and before any other
    // page is added.
    static_cast<TRpSubReportView*>(object)->SubPage = FReport->PageCount() - 1;
    UpdateTabs();
  }
  FSelection = {object};
  AfterChange();
  SelectionChanged();
  // Runs after AfterChange, so the edit is a change of its own, and cancelling it leaves the new
  // object in place.
  if (FSettings.EditAfterInsert) EditObject(*object);
  return object;
}

// --- Palette ---

void TRpDesigner::BuildPalette() {
  FPalette = new QDockWidget(this);
  FPalette->setObjectName(QStringLiteral("DataFieldPalette"));
  auto* body = new QWidget(FPalette);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(2, 2, 2, 2);
  FDataSets = new QListWidget(body);
  FDataSets->setMaximumHeight(100);
  // The data set list must exist first, because the field list is built with a reference to it.
  FFields = new TFieldList(*FDataSets);
  FFields->setParent(body);
  layout->addWidget(FDataSets);
  layout->addWidget(FFields, 1);
  FPalette->setWidget(body);
  addDockWidget(Qt::LeftDockWidgetArea, FPalette);
  FPalette->hide();
  // Each change of the current data set refills the fields. FPalette is the context object, so Qt
  // drops the connection when the palette is destroyed.
  QObject::connect(FDataSets, &QListWidget::currentTextChanged, FPalette, [this](const QString& Text) {
    FFields->clear();
    if (OnGetFields && !Text.isEmpty())
      for (const std::string& field : OnGetFields(QStringToAnsi(Text))) FFields->addItem(AnsiToQString(field));
  });
}

void TRpDesigner::SetPaletteCaption(const std::string& Caption) { FPalette->setWindowTitle(AnsiToQString(Caption)); }

void TRpDesigner::FillPalette() {
  FDataSets->clear();
  FFields->clear();
  if (!OnGetDataSets) return;
  for (const std::string& name : OnGetDataSets()) FDataSets->addItem(AnsiToQString(name));
  // Selecting the first row fires currentTextChanged, and that handler fills the field list.
  if (FDataSets->count() > 0) FDataSets->setCurrentRow(0);
}

void TRpDesigner::SelectPaletteDataSet(const std::string& DataSet) {
  // MatchFixedString ignores case. If no entry matches, the current one stays selected.
  const auto found = FDataSets->findItems(AnsiToQString(DataSet), Qt::MatchFixedString);
  if (!found.isEmpty()) FDataSets->setCurrentItem(found.front());
}

void TRpDesigner::SetPaletteOpen(bool Open) { FPalette->setVisible(Open); }

// Asks for the hidden state rather than isVisible(), which would also be false while the designer
// window itself is not shown.
bool TRpDesigner::PaletteOpen() const { return !FPalette->isHidden(); }

std::string TRpDesigner::FieldDragText(const std::string& DataSet, const std::string& Field) {
  // A field with a blank is quoted: Name gives [Kunden.Name], and Vor Name gives [Kunden."Vor
  // Name"].
  const bool blank = Field.find(' ') != std::string::npos;
  return "[" + DataSet + "." + (blank ? "\"" + Field + "\"" : Field) + "]";
}

// --- Commands ---

void TRpDesigner::AlignHorizontalCentres() {
  if (FSelection.size() < 2) return;
  BeforeChange();
  const TRpView& first = *FSelection.front();
  // The first selected object is the reference, even if it is a band. With Left 10 and Width 90
  // the centre is 55, so a view 40 wide goes to 35. The centre is computed before the loop and the
  // reference itself stays at 10.
  const int centre = first.Left + first.Width / 2;
  for (TRpView* object : FSelection)
    if (object->Kind() != TRpObjectKind::Band) object->Left = centre - object->Width / 2;
  AfterChange();
}

void TRpDesigner::AlignVerticalCentres() {
  if (FSelection.size() < 2) return;
  BeforeChange();
  const TRpView& first = *FSelection.front();
  // With Top 20 and Height 18 the centre is 29, so a view 36 high goes to 11.
  const int centre = first.Top + first.Height / 2;
  for (TRpView* object : FSelection)
    if (object->Kind() != TRpObjectKind::Band) object->Top = centre - object->Height / 2;
  AfterChange();
}

void TRpDesigner::CentreHorizontallyInBand() {
  if (FSelection.empty()) return;
  BeforeChange();
  // Views without a parent band stay where they are. In a band at 20 that is 660 wide, a view 90
  // wide goes to 20 + 570 / 2 = 305.
  for (TRpView* object : FSelection)
    if (const TRpBand* band = object->Parent) object->Left = band->Left + (band->Width - object->Width) / 2;
  AfterChange();
}

void TRpDesigner::CentreVerticallyInBand() {
  if (FSelection.empty()) return;
  BeforeChange();
  // In a band at 40 that is 36 high, a view 18 high goes to 49. A view taller than its band sticks
  // out above and below.
  for (TRpView* object : FSelection)
    if (const TRpBand* band = object->Parent) object->Top = band->Top + (band->Height - object->Height) / 2;
  AfterChange();
}

// Each case edits a copy in a dialog and returns false on cancel, before BeforeChange. Only a
// confirmed edit is written back, and the AfterChange behind the switch closes it. Kinds without a
// case, such as lines and pictures, give false.
bool TRpDesigner::EditObject(TRpView& Object) {
  IRpDesignerDialogs& dialogs = RpDesignerDialogs();
  switch (Object.Kind()) {
    case TRpObjectKind::Text: {
      std::string text = Object.MemoText();
      if (!dialogs.EditMemo(text)) return false;
      BeforeChange();
      Object.SetMemoText(text);
      break;
    }
    case TRpObjectKind::RichText: {
      auto& rich = static_cast<TRpRichTextView&>(Object);
      std::string rtf(rich.RichText.begin(), rich.RichText.end());
      if (!dialogs.EditRichText(rtf)) return false;
      BeforeChange();
      rich.RichText.assign(rtf.begin(), rtf.end());
      break;
    }
    case TRpObjectKind::Band: {
      auto& band = static_cast<TRpBand&>(Object);
      std::string format = band.FormatText;
      if (IsDataBand(band.BandType) && FReport) {
        // The dialog works with names without the prefix, so three characters are cut here and
        // "FR_" is put back afterwards. An empty choice clears the format. A data band without a
        // report reaches the last branch and is not edited.
        std::string choice = format.size() > 3 ? format.substr(3) : "";
        if (!dialogs.ChooseDataSet(DataSetNames(*FReport), choice)) return false;
        format = choice.empty() ? "" : "FR_" + choice;
      } else if (band.BandType == btGroupHeader) {
        if (!dialogs.GroupCondition(format)) return false;
      } else {
        return false;
      }
      BeforeChange();
      band.FormatText = format;
      break;
    }
    default: return false;
  }
  AfterChange();
  return true;
}

bool TRpDesigner::PageOptions() {
  TRpPage* page = Page();
  if (!page) return false;
  TRpPageOptions o;
  // The dialog gives back an index into this list, so the same copy has to serve for filling the
  // names and for reading the choice.
  const std::vector<int32_t> codes = Printer().PaperCodes();
  for (int32_t code : codes) {
    const TPaperInfo* paper = PaperOfCode(code);
    o.PaperNames.push_back(paper ? WideToAnsi(paper->Name) : std::to_string(code));
  }
  const auto at = std::find(codes.begin(), codes.end(), page->PaperSize);
  // -1 tells the dialog that the page's paper is not among those of the printer.
  o.PaperIndex = at == codes.end() ? -1 : static_cast<int32_t>(at - codes.begin());
  // The dialog shows a tenth of the stored size, 2100 as 210, and a size entered by hand is
  // multiplied by 10 again below.
  o.PaperWidth = page->PaperWidth / 10;
  o.PaperHeight = page->PaperHeight / 10;
  o.Landscape = page->Orientation == TRpOrientation::Landscape;
  o.Units = FSettings.Units;
  o.MarginLeft = RpPixelsToUnits(page->MarginLeft, o.Units);
  o.MarginTop = RpPixelsToUnits(page->MarginTop, o.Units);
  o.MarginRight = RpPixelsToUnits(page->MarginRight, o.Units);
  o.MarginBottom = RpPixelsToUnits(page->MarginBottom, o.Units);
  o.UseMargins = page->UseMargins;
  o.Columns = page->Columns;
  o.ColumnGap = RpPixelsToUnits(page->ColumnGap, o.Units);
  if (!RpDesignerDialogs().PageOptions(o)) return false;
  // Whatever the dialog left in Units, the values are converted back with the units they were
  // converted to before it opened.
  o.Units = FSettings.Units;
  BeforeChange();
  const TPaperInfo* paper =
      o.PaperIndex >= 0 && o.PaperIndex < static_cast<int32_t>(codes.size()) ? PaperOfCode(codes[o.PaperIndex]) : nullptr;
  // A listed paper overrides typed sizes. Otherwise a width and height above 0 make a user-defined
  // paper, and if either is missing the page keeps its old one.
  if (paper) {
    page->PaperSize = paper->Code;
    page->PaperWidth = paper->Width;
    page->PaperHeight = paper->Height;
  } else if (o.PaperWidth > 0 && o.PaperHeight > 0) {
    page->PaperSize = DMPAPER_USER;
    page->PaperWidth = o.PaperWidth * 10;
    page->PaperHeight = o.PaperHeight * 10;
  }
  page->Orientation = o.Landscape ? TRpOrientation::Landscape : TRpOrientation::Portrait;
  page->MarginLeft = RpUnitsToPixels(o.MarginLeft, o.Units);
  page->MarginTop = RpUnitsToPixels(o.MarginTop, o.Units);
  page->MarginRight = RpUnitsToPixels(o.MarginRight, o.Units);
  page->MarginBottom = RpUnitsToPixels(o.MarginBottom, o.Units);
  page->UseMargins = o.UseMargins;
  // A page has at least one column, even if 0 was entered.
  page->Columns = std::max(1, o.Columns);
  page->ColumnGap = RpUnitsToPixels(o.ColumnGap, o.Units);
  // Must follow the new paper, orientation and margins, since it works from the page as it now is.
  UpdatePageSize();
  AfterChange();
  return true;
}

bool TRpDesigner::FormatText(TRpTextView& View) {
  TRpFormatChoice choice;
  choice.Kind = View.FormatKind;
  choice.Text = View.FormatText;
  // The format text starts out editable unless the view has the default format.
  choice.EditEnabled = View.FormatKind != dfDefault;
  if (!RpDesignerDialogs().Format(choice)) return false;
  BeforeChange();
  // The dialog's kind is forced into the range from dfDefault to dfBoolean. The text is dropped if
  // editing ended up switched off, so no unused format stays behind.
  View.FormatKind = std::clamp(choice.Kind, dfDefault, dfBoolean);
  View.FormatText = choice.EditEnabled ? choice.Text : std::string();
  AfterChange();
  return true;
}
