// The data grid of a form; see HldDataGrid.h.
#include "app/datawindows/HldDataGrid.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "access/KdbDataSet.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "access/KdbCursorCalls.h"
#include "app/forms/HldDataRoutines.h"
#include "app/forms/HldCheckBox.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldInspectorHost.h"
#include "app/forms/HldRadioGroup.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/HldPublishedProperties.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldRecordStrings.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataSet.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"
#include "platform/ui/UiGraphics.h"
#include "platform/ui/UiStrings.h"

namespace {

// Each grid switch takes one bit of the stored option word, which GridOptions packs and
// SetGridOptions unpacks. Header, scroll bars and editing together give 0x01 | 0x02 | 0x20 = 0x23.
// Stored forms carry these bits, so a changed value would alter how they load.
constexpr uint16_t goHeader = 0x01, goScrollBars = 0x02, goIndicator = 0x04, goFormat = 0x08, goAppend = 0x10,
                   goEdit = 0x20, goDelete = 0x40;

// Edit elements whose controls cannot edit a cell: grids, frames, lines,
// timers and page controls.
bool EditsNoCell(int16_t ElementType) {
  // ReadProperties asks this before it makes any controls: a pair whose edit element has one of
  // these types is kept as stored elements instead.
  return ElementType == -1 || ElementType == -2 || ElementType == -9 || ElementType == -13 || ElementType == -16;
}

// The element types of the memo and picture buttons of grid cells.
const char* const MemoGridButtonType = "MemoGridButton";
const char* const ImageGridButtonType = "ImageGridButton";

// A component that is no mask control yields an empty name, the same answer as a control without a
// field. RealizeColumn treats both alike.
std::string EditDataField(TComponent* Control) {
  IHldMaskControl* mask = MaskControlOf(Control);
  return mask ? mask->GetDataField() : std::string();
}

}  // namespace

// ---------------------------------------------------------------------------
// Columns

THldDataGridColumn::THldDataGridColumn(THldLabel* FormatControl, TComponent* EditControl)
    : FFormatControl(FormatControl), FEditControl(EditControl) {}

// A kept column holds copies of the stored elements in place of live controls. WriteProperties
// clones them back, so a pair that could not be built survives loading and saving.
THldDataGridColumn::THldDataGridColumn(std::unique_ptr<THldMaskElement> Title, std::unique_ptr<THldMaskElement> Edit)
    : FKeptTitle(std::move(Title)), FKeptEdit(std::move(Edit)) {}

// The column owns both controls and deletes them here. View columns point to the edit control
// through their Tag and display functions, so they have to be gone before the column is.
THldDataGridColumn::~THldDataGridColumn() {
  delete FEditControl;
  delete FFormatControl;
}

// The live label answers first, then the stored title element; with neither the name is empty.
std::string THldDataGridColumn::TitleName() const {
  if (FFormatControl != nullptr) return FFormatControl->GetHldName();
  return FKeptTitle != nullptr ? FKeptTitle->Name : std::string();
}

std::string THldDataGridColumn::TitleCaption() const {
  if (FFormatControl != nullptr) return FFormatControl->Caption();
  // The title element of a kept pair can be of another type than a label. The cast then gives null
  // and the caption is empty.
  auto* label = dynamic_cast<const THldLabelElement*>(FKeptTitle.get());
  return label != nullptr ? label->Caption : std::string();
}

// The column takes ownership of both controls. The returned pointer stays valid when the list
// grows or is reordered, because the vector holds unique_ptrs, and ends when the column is
// deleted.
THldDataGridColumn* THldDataGridColumns::AddColumn(THldLabel* Title, TComponent* EditControl) {
  FItems.push_back(std::make_unique<THldDataGridColumn>(Title, EditControl));
  return FItems.back().get();
}

THldDataGridColumn* THldDataGridColumns::AddKeptColumn(std::unique_ptr<THldMaskElement> Title,
                                                       std::unique_ptr<THldMaskElement> Edit) {
  FItems.push_back(std::make_unique<THldDataGridColumn>(std::move(Title), std::move(Edit)));
  return FItems.back().get();
}

// Columns go one at a time from the last to the first, so the list holds whole columns at each
// step while controls are being destroyed.
void THldDataGridColumns::ClearColumns() {
  while (!FItems.empty()) FItems.pop_back();
}

void THldDataGridColumns::DeleteColumn(int32_t Index) {
  // An index out of range is ignored. The columns behind the deleted one move down by one, which
  // the loop in RealizeColumns relies on.
  if (Index >= 0 && Index < Count()) FItems.erase(FItems.begin() + Index);
}

// Compares by pointer identity. A null control finds nothing, even if a column has no edit control
// to compare with.
int32_t THldDataGridColumns::IndexOfEditControl(const TComponent* Control) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Control != nullptr && FItems[static_cast<size_t>(i)]->EditControl() == Control) return i;
  return -1;
}

// To is the index the column has afterwards, not a gap between columns. With A, B, C, D, moving 0
// to 2 first leaves B, C, D and then gives B, C, A, D. Because To is below the old count, the
// insert position is still valid after the erase.
void THldDataGridColumns::MoveColumn(int32_t From, int32_t To) {
  if (From == To || From < 0 || To < 0 || From >= Count() || To >= Count()) return;
  auto item = std::move(FItems[static_cast<size_t>(From)]);
  FItems.erase(FItems.begin() + From);
  FItems.insert(FItems.begin() + To, std::move(item));
}

// ---------------------------------------------------------------------------
// View

void THldGridDBTableView::ClickSelection(int32_t Row, Qt::KeyboardModifiers Modifiers) {
  // The controller decides from the modifier keys whether a click changes the selection; otherwise
  // the click stops here and the base class does not see it.
  if (FController.ClickSelects(Modifiers)) TDataGrid::ClickSelection(Row, Modifiers);
}

// ---------------------------------------------------------------------------
// Grid

THldDataGrid::THldDataGrid(TComponent* AOwner)
    : THldControl<QWidget>(AOwner), FView(new THldGridDBTableView(this)), FPopup(new TPopupMenu(this)) {
  // The constructor makes the view and popup menu in its initialiser list, because the menu setup
  // and the callbacks below use both.
  BuildPopupMenu();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FView);
  FController.SetControl(this);
  FView->OnColumnPositionChanged = [this](int32_t From, int32_t To) { ColumnMoved(From, To); };
  FView->OnColumnSizeChanged = [this](int32_t Index) { ColumnResized(Index); };
  FView->OnSelectionChanged = [this] {
    if (OnSelectionChanged) OnSelectionChanged(this);
  };
  // Returning true tells the view that the key is dealt with. Tab moves inside the grid until the
  // last column and Shift+Tab until the first; from there OnFocusNext hands the focus on, with
  // true for forward and false for back.
  FView->OnEditKeyDown = [this](int Key, Qt::KeyboardModifiers Modifiers) {
    if (Key != Qt::Key_Tab && Key != Qt::Key_Backtab) return false;
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with the shift modifier, so both count as
    // going back.
    const bool back = Key == Qt::Key_Backtab || (Modifiers & Qt::ShiftModifier);
    const int32_t column = FView->FocusedColumn();
    if (back && column == 0) {
      if (OnFocusNext) OnFocusNext(this, false);
      return true;
    }
    if (!back && column == FView->ColumnCount() - 1) {
      if (OnFocusNext) OnFocusNext(this, true);
      return true;
    }
    return false;
  };
  FView->EditorFactory = [this](QWidget* Parent, int32_t Column) { return MakeCellEditor(Parent, Column); };
  // A TKdbDataSet gives its own record number; other datasets fall back to RecNo.
  // SelectMarkedRecords fills the selection with engine record numbers, so the view has to number
  // its rows the same way.
  FView->RecordNumber = [this]() -> int64_t {
    if (auto* data = dynamic_cast<KdbDataSet::TKdbDataSet*>(FView->DataSet())) return data->GetRecordNumber();
    return FView->DataSet()->RecNo();
  };
}

THldDataGrid::~THldDataGrid() {
  // The order matters: the view lets go of the data first, then drops its columns, whose tags and
  // display functions point to the edit controls, and after that the controls are deleted.
  FView->SetDataSource(nullptr);
  FView->ClearColumns();
  FColumns.ClearColumns();
}

uint16_t THldDataGrid::GridOptions() const {
  uint16_t options = 0;
  if (ShowHeader()) options |= goHeader;
  if (AllowScrolling()) options |= goScrollBars;
  if (ShowIndicator()) options |= goIndicator;
  // One bit stands for both moving and sizing, and either of them sets it. SetGridOptions switches
  // both on from that bit, so a grid that allows just one of them comes back from storage allowing
  // both.
  if (FView->ColumnMoving() || FView->ColumnSizing()) options |= goFormat;
  // Taken from the grid's own flag and not from the view, whose append setting UpdateAppendOption
  // also makes depend on the window's mode.
  if (FAllowAppend) options |= goAppend;
  if (AllowEdit()) options |= goEdit;
  if (AllowDelete()) options |= goDelete;
  return options;
}

void THldDataGrid::SetGridOptions(uint16_t Options) {
  SetShowHeader(Options & goHeader);
  SetAllowScrolling(Options & goScrollBars);
  SetShowIndicator(Options & goIndicator);
  FView->SetColumnMoving(Options & goFormat);
  FView->SetColumnSizing(Options & goFormat);
  // This stores the wish alone; the view follows at the next call of UpdateAppendOption.
  FAllowAppend = (Options & goAppend) != 0;
  SetAllowEdit(Options & goEdit);
  SetAllowDelete(Options & goDelete);
}

// --- Element ---

TComponent* THldDataGrid::Clone(TComponent* Owner) {
  auto* copy = new THldDataGrid(Owner);
  // The copy is made by way of an element, so it receives what WriteProperties stores and
  // ReadProperties restores. State outside the element does not come along by this path.
  return CopyControlThroughElement(*this, this, *copy, copy);
}

std::unique_ptr<THldMaskElement> THldDataGrid::CreateElement() { return std::make_unique<THldConnectionField>(); }

void THldDataGrid::ReadProperties(const THldMaskElement& Element) {
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  bool parentColor = false;
  const TColor color = ColorCodeToColor(Element.Color, parentColor);
  // A colour code that means the parent's colour leaves the grid's present colour as it is.
  if (!parentColor) SetColor(color);
  auto* grid = dynamic_cast<const THldConnectionField*>(&Element);
  if (grid == nullptr) return;
  FTableName = grid->TableName;
  FSorting = grid->Sorting;
  FMasterName = grid->MasterName;
  SetGridOptions(grid->GridOptions);
  THldMask* sub = grid->SubForm.get();
  // The sub form holds the columns as two pages of equal length: page 0 has the titles, page 1 the
  // edit elements, and equal positions make a pair. The check comes before ClearColumns, so a bad
  // structure throws while the old columns still stand.
  if (sub == nullptr || sub->GetPageCount() < 2 ||
      sub->GetPage(0)->GetElementCount() != sub->GetPage(1)->GetElementCount())
    throw Exception("Illegeal mask structure for data grid.");
  ClearColumns();
  const THldMaskPage& titles = *sub->GetPage(0);
  const THldMaskPage& edits = *sub->GetPage(1);
  for (int32_t i = 0; i < titles.GetElementCount(); ++i) {
    const THldMaskElement& title = *titles.GetElement(i);
    const THldMaskElement& edit = *edits.GetElement(i);
    THldLabel* label = nullptr;
    TComponent* control = nullptr;
    // Live controls are made just for a title of type -3 with an edit element that can edit a
    // cell. For other pairs both pointers stay null and the pair is kept below.
    if (title.ElementType == -3 && !EditsNoCell(edit.ElementType)) {
      label = dynamic_cast<THldLabel*>(CreateMaskControl(title, this, this, nullptr));
      // A control the factory cannot make (its class is missing) keeps the
      // pair as it was stored.
      try {
        if (label != nullptr) control = CreateMaskControl(edit, this, this, nullptr);
      } catch (const Exception&) {
        control = nullptr;
      }
    }
    // A pair is live as a whole or not at all. If the label was made but the edit control was not,
    // the label is deleted and both elements are stored as clones, at the same position in the
    // column order.
    if (label == nullptr || control == nullptr) {
      delete label;
      FColumns.AddKeptColumn(title.Clone(), edit.Clone());
      continue;
    }
    // These controls hold the column's configuration and are not shown themselves: cells are drawn
    // by the view and edited through copies from MakeCellEditor.
    label->hide();
    if (QWidget* widget = WidgetOf(control)) widget->hide();
    AddColumn(label, control);
  }
  FOnDblClickAction = grid->DblClickAction.Text;
}

void THldDataGrid::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  Element.Color = ColorToColorCode(GetColor(), false);
  auto* grid = dynamic_cast<THldConnectionField*>(&Element);
  if (grid == nullptr) return;
  grid->TableName = FTableName;
  grid->Sorting = FSorting;
  grid->MasterName = FMasterName;
  grid->GridOptions = GridOptions();
  if (!grid->SubForm) grid->SubForm = std::make_unique<THldMask>();
  // Writes the layout ReadProperties expects, titles on the first new page and edits on the next.
  // Each column adds one element to both pages, so their counts stay equal and the pairs line up.
  const int32_t first = grid->SubForm->AddPage(std::make_unique<THldMaskPage>());
  grid->SubForm->AddPage(std::make_unique<THldMaskPage>());
  THldMaskPage& titles = *grid->SubForm->GetPage(first);
  THldMaskPage& edits = *grid->SubForm->GetPage(first + 1);
  for (int32_t i = 0; i < FColumns.Count(); ++i) {
    THldDataGridColumn& column = *FColumns.GetColumn(i);
    // A kept pair goes back as clones of its stored elements, since there are no controls to write
    // from. The column keeps its own elements and can be written again.
    if (column.Kept()) {
      titles.AddElement(column.KeptTitle()->Clone());
      edits.AddElement(column.KeptEdit()->Clone());
      continue;
    }
    std::unique_ptr<THldMaskElement> title = column.FormatControl()->CreateElement();
    column.FormatControl()->WriteProperties(*title);
    titles.AddElement(std::move(title));
    IHldMaskControl* mask = MaskControlOf(column.EditControl());
    std::unique_ptr<THldMaskElement> edit = mask->CreateElement();
    mask->WriteProperties(*edit);
    edits.AddElement(std::move(edit));
  }
  grid->DblClickAction.Kind = 1;
  grid->DblClickAction.Text = FOnDblClickAction;
}

// --- Looks ---

THldFrameType THldDataGrid::GetFrameType() {
  switch (FView->Look()) {
    case TDataGridLook::glFlat: return THldFrameType::ftFlat;
    case TDataGridLook::glUltraFlat: return THldFrameType::ftUltraFlat;
    default: return THldFrameType::ftStandard;
  }
}

void THldDataGrid::SetFrameType(THldFrameType Value) {
  // Frame types other than flat and ultra flat become the standard look, which GetFrameType then
  // reports as ftStandard.
  FView->SetLook(Value == THldFrameType::ftFlat        ? TDataGridLook::glFlat
                 : Value == THldFrameType::ftUltraFlat ? TDataGridLook::glUltraFlat
                                                       : TDataGridLook::glStandard);
}

void THldDataGrid::SetFont(const TFont& Value) {
  // The base class keeps the font, and the view's content and header styles get their own copies.
  // ApplyStyles comes last, when both styles are set.
  THldControl::SetFont(Value);
  const QFont font = FontToQFont(Value);
  FView->ContentStyle().Font = font;
  FView->ContentStyle().TextColor = ColorToQColor(Value.Color);
  FView->HeaderStyle().Font = font;
  FView->HeaderStyle().TextColor = ColorToQColor(Value.Color);
  FView->ApplyStyles();
}

void THldDataGrid::SetColor(TColor Value) {
  // The colour is kept apart from the styles because GetColor must return the TColor that was set,
  // while the styles hold a converted QColor.
  FColor = Value;
  FView->ContentStyle().Color = ColorToQColor(Value);
  FView->BackgroundStyle().Color = ColorToQColor(Value);
  FView->ApplyStyles();
}

TColor THldDataGrid::GetColor() { return FColor; }

// --- Data source ---

void THldDataGrid::SetDataSource(TDataSource* Source) {
  FView->SetDataSource(Source);
  // The controller works with a TKdbDataSet and gets null for other datasets. It is read from the
  // source at this moment, so a source that is later given another dataset needs a new call of
  // SetDataSource.
  FController.DataSet = Source ? dynamic_cast<KdbDataSet::TKdbDataSet*>(Source->DataSet()) : nullptr;
}

// --- Columns ---

THldDataGridColumn* THldDataGrid::AddColumn(THldLabel* Title, TComponent* EditControl) {
  return FColumns.AddColumn(Title, EditControl);
}

void THldDataGrid::ClearColumns() {
  // The view columns go first, because their tags and display functions still point to the
  // controls that the second line deletes.
  FView->ClearColumns();
  FColumns.ClearColumns();
}

// Names are built from the grid's name, the control's element type and the column index. Kept
// columns are skipped but still counted: with column 1 kept, the live ones get the numbers 0 and
// 2. RealizeColumns calls this first, since formula fields are named after their controls.
void THldDataGrid::NameColumnControls() {
  const std::string name = GetHldName();
  for (int32_t i = 0; i < FColumns.Count(); ++i) {
    THldDataGridColumn& column = *FColumns.GetColumn(i);
    if (column.Kept()) continue;
    const std::string number = std::to_string(i);
    column.FormatControl()->SetHldName(name + column.FormatControl()->GetElementType() + number);
    if (IHldMaskControl* mask = MaskControlOf(column.EditControl()))
      mask->SetHldName(name + mask->GetElementType() + number);
  }
}

// Rebuilds all view columns from the configured ones and needs a data source with a dataset, else
// it throws. Columns that fail are dropped from the configuration, while kept columns and columns
// without a field stay there without a view column.
void THldDataGrid::RealizeColumns() {
  TDataSource* source = GetDataSource();
  TDataSet* data = source ? source->DataSet() : nullptr;
  if (data == nullptr) throw Exception("Cannot realize column cofiguration before being connected to a datasource.");
  const bool active = data->Active();
  // A formula column closes and reopens the dataset: a pending change is
  // posted first (a refused post stops here), and the record stays current.
  if (active) data->CheckBrowseMode();
  // The value -1 means there is no record to return to, as the dataset is closed or empty. It has
  // to be read before a formula column closes the dataset.
  const int32_t recNo = active && !data->IsEmpty() ? data->RecNo() : -1;
  NameColumnControls();
  FView->BeginUpdate();
  bool reopen = false;
  try {
    FView->ClearColumns();
    for (int32_t i = 0; i < FColumns.Count();) {
      THldDataGridColumn& column = *FColumns.GetColumn(i);
      try {
        if (!column.Kept()) RealizeColumn(column, *data, reopen);
        // The index advances after success alone. When a column fails, its deletion moves the next
        // one to the same index, so stepping on would skip that one.
        ++i;
      } catch (const Exception&) {
        // The view column is added last, so a failed column has none: it
        // goes with its controls.
        FColumns.DeleteColumn(i);
      }
    }
    // The dataset is opened once, after all columns, however many formula fields were added. The
    // old record number is used only if it still lies within the new record count.
    if (reopen) {
      data->Open();
      if (recNo > 0 && recNo <= data->RecordCount()) data->SetRecNo(recNo);
    }
  } catch (...) {
    // BeginUpdate needs its EndUpdate on the error path too, or the view would stay in its update
    // state after the exception.
    FView->EndUpdate();
    throw;
  }
  FView->EndUpdate();
}

// Turns one live column into a view column. Reopen is set to true when the dataset had to be
// closed for a formula field and is otherwise left alone, so it gathers the answer over all
// columns.
void THldDataGrid::RealizeColumn(THldDataGridColumn& Column, TDataSet& Data, bool& Reopen) {
  THldLabel& title = *Column.FormatControl();
  std::string fieldName = EditDataField(Column.EditControl());
  if (fieldName.empty()) {
    if (!dynamic_cast<THldFormulaLabel*>(Column.EditControl())) return;  // stays configured, without view column
    // A formula has no data field, so it gets a calculated field of its own for the view column to
    // name.
    fieldName = MakeFormulaField(Column, Data, Reopen);
  }
  TDataGridColumn view;
  view.FieldName = fieldName;
  view.Caption = title.Caption();
  view.Width = title.width();
  view.Alignment = title.GetAlignment();
  // The edit control's address ties the view column to its configured column. ViewIndex,
  // ConfiguredIndex and MakeCellEditor all find their way by this tag, so it must be the same
  // pointer the column holds.
  view.Tag = Column.EditControl();
  TComponent* control = Column.EditControl();
  view.OnGetDisplayText = CellDisplayText(control);
  view.CheckBox = dynamic_cast<THldCheckBox*>(control) != nullptr;
  // The other controls are bound to the grid's data source here; formula labels are left out.
  if (IHldMaskControl* mask = MaskControlOf(control); mask && !dynamic_cast<THldFormulaLabel*>(control))
    mask->SetDataSource(GetDataSource());
  if (TField* field = Data.FindField(fieldName)) {
    // The number of decimals comes from the edit control: with 2 the format is "0.00". It is set
    // on the field itself, so it also reaches other users of that field's display text.
    if (auto* number = dynamic_cast<TFloatField*>(field))
      if (auto* edit = dynamic_cast<THldEdit*>(control))
        number->SetDisplayFormat("0." + std::string(edit->GetDecNum(), '0'));
    field->SetAlignment(title.GetAlignment());
  }
  FView->AddColumn(std::move(view));
}

// The text a cell shows for its field's display text, as the column's
// control would show it; unset where it shows the text as it is.
std::function<std::string(const std::string&)> THldDataGrid::CellDisplayText(TComponent* Control) {
  // The functions returned here hold a bare pointer to the control. They may not outlive it, which
  // is why view columns are cleared before configured ones.
  if (auto* edit = dynamic_cast<THldEdit*>(Control))
    return [edit](const std::string& Text) { return edit->FormatValue(Text); };
  if (auto* formula = dynamic_cast<THldFormulaLabel*>(Control))
    return [formula](const std::string& Text) {
      std::string shown = Text;
      formula->FormatValue(TVariant(Text), shown);
      return shown;
    };
  if (auto* combo = dynamic_cast<THldComboBox*>(Control))
    return [combo](const std::string& Text) {
      if (!combo->ColumnList()) return combo->DisplayTextOf(Text);
      // A list from the column: an entry's text, nothing for a value it lacks.
      for (const std::string& entry : combo->ValueList()) {
        const size_t equals = entry.find('=');
        // An entry may have the form value=text. "1=Ja" shows "Ja" for the value 1, while an entry
        // "Rot" without an equals sign stands for itself: find gives npos, and substr(0, npos) is
        // the whole entry.
        if (entry.substr(0, equals) == Text) return equals == std::string::npos ? entry : entry.substr(equals + 1);
      }
      return std::string();
    };
  // A memo column: "(Memo)" over an empty memo, "(MEMO)" over a filled one.
  if (IHldMaskControl* mask = MaskControlOf(Control); mask && mask->GetElementType() == MemoGridButtonType)
    return [](const std::string& Text) -> std::string {
      if (!SameText(Text, "(BLOB)")) return Text;
      return Text == "(Blob)" ? "(Memo)" : "(MEMO)";
    };
  if (auto* group = dynamic_cast<THldRadioGroup*>(Control))
    return [group](const std::string& Text) {
      for (const TRadioGroupBase::TItem& item : group->Items())
        if (item.Value == Text) return item.Caption;
      // A value that matches no item is shown as it is, unlike in the combo box list above, where
      // it shows as nothing.
      return Text;
    };
  return nullptr;
}

std::string THldDataGrid::MakeFormulaField(THldDataGridColumn& Column, TDataSet& Data, bool& Reopen) {
  IHldMaskControl* mask = MaskControlOf(Column.EditControl());
  const std::string base = "Field_" + MakeValidIdentifier(mask ? mask->GetHldName() : std::string());
  std::string name = base;
  // The fields made below belong to the grid as components, so a name in use is found here. If
  // "Field_Sum" is taken, "Field_Sum1" is tried next, then "Field_Sum2".
  for (int32_t n = 1; FindComponent(name) != nullptr; ++n) name = base + std::to_string(n);
  // A field of that name already in the dataset is used as it is, without closing anything.
  if (Data.FindField(name) != nullptr) return name;
  // Fields are added while the dataset is closed. A second formula column finds it closed already,
  // and Reopen keeps the true set by the first.
  if (Data.Active()) {
    Data.Close();
    Reopen = true;
  }
  // Fields made by the dataset itself go when a field of our own joins: the
  // columns become fields of the dataset first.
  if (Data.FieldCount() == 0) {
    Data.FieldDefs().Update();
    for (int32_t i = 0; i < Data.FieldDefs().Count(); ++i) Data.FieldDefs()[i]->CreateField(&Data);
  }
  auto* field = new TStringField(this);
  field->SetSize(1000);
  // The values are calculated and not stored, so the field is read-only as well. It joins the
  // dataset last, once its size, kind and name are set.
  field->SetFieldKind(fkCalculated);
  field->SetReadOnly(true);
  field->SetFieldName(name);
  field->SetName(name);
  field->SetDataSet(&Data);
  return name;
}

// The window's callers count configured columns; a column kept without a
// view column has none of its own, so the two indices differ after it.
int32_t THldDataGrid::ViewIndex(int32_t Configured) const {
  // Returns -1 for an index out of range and for a column without a view column. Callers must
  // check this before they use the result on the view.
  if (Configured < 0 || Configured >= FColumns.Count()) return -1;
  const TComponent* control = FColumns.GetColumn(Configured)->EditControl();
  for (int32_t i = 0; control != nullptr && i < FView->ColumnCount(); ++i)
    if (FView->Column(i).Tag == control) return i;
  return -1;
}

int32_t THldDataGrid::GetColumnWidth(int32_t Index) const {
  const int32_t view = ViewIndex(Index);
  // The view's width comes first, then the width of the title label for a column not in the view.
  // A kept column or an index out of range gives 120.
  if (view >= 0) return FView->ColumnWidth(view);
  if (Index >= 0 && Index < FColumns.Count())
    if (THldLabel* title = FColumns.GetColumn(Index)->FormatControl()) return title->width();
  return 120;
}

void THldDataGrid::SetColumnWidth(int32_t Index, int32_t Width) {
  const int32_t view = ViewIndex(Index);
  // Widths outside 0 to 32767 and columns without a view column are ignored without an error.
  if (view < 0 || Width < 0 || Width > 32767) return;
  FView->SetColumnWidth(view, Width);
}

void THldDataGrid::MoveColumn(int32_t From, int32_t To) {
  if (From < 0 || To < 0 || From >= FColumns.Count() || To >= FColumns.Count() || From == To) return;
  // The view index must be taken before the configured columns move, because afterwards From names
  // another column.
  const int32_t viewFrom = ViewIndex(From);
  FColumns.MoveColumn(From, To);
  if (viewFrom < 0) return;
  // The view column goes behind the view columns of the configured ones
  // now before it.
  int32_t viewTo = 0;
  // Counts the configured columns before the new place that have a view column. Take A, K, B, C
  // with K kept: moving C from 3 to 1 gives A, C, K, B. Only A stands before it, so the view
  // column goes from 2 to 1.
  for (int32_t i = 0; i < To; ++i)
    if (ViewIndex(i) >= 0) ++viewTo;
  FView->MoveColumn(viewFrom, viewTo);
}

void THldDataGrid::ApplySorting() {
  TDataSource* source = GetDataSource();
  auto* table = source ? dynamic_cast<KdbDataSet::TKdbTable*>(source->DataSet()) : nullptr;
  if (table == nullptr || FSorting.empty()) return;
  // The index name is cleared first, so a sorting that matches no description leaves the table
  // without a named index.
  table->SetIndexName("");
  const std::unique_ptr<TStringList> descriptions = GetIndexDescriptions(*table);
  const std::vector<std::string>& texts = descriptions->Strings();
  const auto found = std::find_if(texts.begin(), texts.end(), [&](const std::string& Text) { return SameText(Text, FSorting); });
  const auto index = static_cast<int32_t>(found - texts.begin());
  // Description and index definition are matched by position. The bound check covers a description
  // list longer than the definitions.
  if (found != texts.end() && index < table->IndexDefs().Count()) table->SetIndexName(table->IndexDefs()[index]->Name());
}

void THldDataGrid::UpdateAppendOption() {
  TDataSource* source = GetDataSource();
  if (source == nullptr) return;
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(source->DataSet());
  const bool detail = table != nullptr && table->MasterSource() != nullptr;
  // Appending needs the grid's own permission and a fitting window mode: append mode in general,
  // or edit mode if the grid shows a detail table, meaning one with a master source.
  FView->SetAllowAppend(FAllowAppend && (WindowAppendMode || (detail && WindowEditMode)));
}

void THldDataGrid::BestFitColumns() { FView->BestFit(); }

// Changes sizing alone. Columns can still be moved if that was allowed, and GridOptions then still
// reports the format bit.
void THldDataGrid::SetFixedColumnWidths(bool Fixed) { FView->SetColumnSizing(!Fixed); }

int32_t THldDataGrid::ConfiguredIndex(int32_t View) const {
  if (View < 0 || View >= FView->ColumnCount()) return -1;
  // The reverse of ViewIndex. The tag is cast back to TComponent*, the type it was stored from,
  // and then looked up by identity.
  return FColumns.IndexOfEditControl(static_cast<TComponent*>(FView->Column(View).Tag));
}

// The user dragged a view column: its configured column moves next to the
// configured column of its new neighbour in the view, so that columns kept
// without a view column stay where they are.
void THldDataGrid::ColumnMoved(int32_t, int32_t To) {
  // The view has already moved the column, so it is found at To. The neighbour on the right is
  // preferred and the one on the left serves when the column is now last. Where the column itself
  // stood before the neighbour, its removal shifts that neighbour down by one. Take A, K, B, C
  // with K kept: A dragged between B and C has from 0 and after 3, so it goes to 2 and gives K, B,
  // A, C.
  const int32_t from = ConfiguredIndex(To);
  const int32_t after = ConfiguredIndex(To + 1);
  const int32_t before = ConfiguredIndex(To - 1);
  if (from >= 0 && after >= 0)
    FColumns.MoveColumn(from, after - (from < after ? 1 : 0));
  else if (from >= 0 && before >= 0)
    FColumns.MoveColumn(from, before - (from < before ? 1 : 0) + 1);
  if (OnColumnsChanged) OnColumnsChanged(this);
}

void THldDataGrid::ColumnResized(int32_t Index) {
  if (Index >= FColumns.Count()) return;
  const int32_t configured = ConfiguredIndex(Index);
  if (configured >= 0) {
    THldLabel* title = FColumns.GetColumn(configured)->FormatControl();
    // The new width is copied to the title label, as RealizeColumn and GetColumnWidth take the
    // width from there. Without this, the next RealizeColumns would bring back the old width.
    title->resize(FView->ColumnWidth(Index), title->height());
  }
  if (OnColumnsChanged) OnColumnsChanged(this);
}

// The cell editor: a control of the class of the column's configured
// control, made through the class registry and given its properties
// through an element.
QWidget* THldDataGrid::MakeCellEditor(QWidget* Parent, int32_t ViewColumn) {
  auto* configured = static_cast<TComponent*>(FView->Column(ViewColumn).Tag);
  IHldMaskControl* mask = MaskControlOf(configured);
  // Formula columns get no editor, since their field is calculated.
  if (mask == nullptr || dynamic_cast<THldFormulaLabel*>(configured)) return nullptr;
  std::unique_ptr<THldMaskElement> element = mask->CreateElement();
  mask->WriteProperties(*element);
  // Made inside the grid, so that the factory makes the grid's kind of a
  // memo or picture control (its button), then handed to the cell.
  TComponent* editor = CreateMaskControl(*element, nullptr, this, GetDataSource());
  QWidget* widget = WidgetOf(editor);
  // Without a widget there is nothing to place in the cell, so the component is deleted here and
  // the caller gets null.
  if (widget == nullptr) {
    delete editor;
    return nullptr;
  }
  widget->setParent(Parent);
  if (IHldMaskControl* copy = MaskControlOf(editor)) {
    // The cell's editor is a separate object, so the handlers set on the configured control are
    // passed on to it one by one.
    copy->SetOnEnter(mask->GetOnEnter());
    copy->SetOnExit(mask->GetOnExit());
    copy->SetOnDblClick(mask->GetOnDblClick());
    // A lookup goes through the column's handler with the cell's editor.
    auto* lookup = dynamic_cast<THldLookupTableEdit*>(editor);
    if (auto* own = dynamic_cast<THldLookupTableEdit*>(configured); lookup != nullptr && own != nullptr)
      lookup->OnLookup = own->OnLookup;
    // A memo or picture button shows the cell's text beside its button.
    const std::string type = copy->GetElementType();
    if (type == MemoGridButtonType || type == ImageGridButtonType)
      if (auto* line = widget->findChild<QLineEdit*>())
        line->setText(AnsiToQString(FView->CellText(FView->FocusedRow(), ViewColumn)));
  }
  return widget;
}

// ---------------------------------------------------------------------------
// Interaction

void THldDataGrid::BuildPopupMenu() {
  struct TItem {
    const char* Caption;  // UTF-8
    std::function<void()> Command;
  };
  // Builds a command that sends the controller to a record. The codes -1 to -6 follow the order of
  // the entries below: start, previous, next, end, previous mark, next mark.
  auto go = [this](int32_t Code) { return [this, Code] { FController.GotoRecord(Code); }; };
  const TItem items[] = {
      {"Rückgängig: Datensatz",
       [this] {
         if (TDataSet* data = FView->DataSet()) data->Cancel();
       }},
      {"Datensatz löschen", [this] { FController.DeleteRecord(true); }},
      {"-", {}},
      {"Anfang der Tabelle", go(-1)},
      {"Vorheriger Datensatz", go(-2)},
      {"Nächster Datensatz", go(-3)},
      {"Ende der Tabelle", go(-4)},
      {"Vorherige Markierung", go(-5)},
      {"Nächste Markierung", go(-6)},
      {"-", {}},
      {"Markierung umschalten", [this] { FController.ToggleMark(); }},
      {"Alle Markierungen entfernen", [this] { FController.RemoveAllMarks(true); }},
  };
  for (const TItem& item : items) {
    auto* entry = new TMenuItem(FPopup);
    entry->SetCaption(Utf8ToAnsi(item.Caption));
    // Separators have no command and get no click handler. The command is copied into the handler
    // because the items array ends with this method.
    if (item.Command) entry->OnClick = [Command = item.Command](TObject*) { Command(); };
    FPopup->Items()->Add(entry);
  }
  // Item 1 is the delete entry, by its place in the array above; an entry inserted before it would
  // need another index here. The state is set each time the menu opens, so a changed AllowDelete
  // shows at once.
  FPopup->OnPopup = [this](TObject*) { FPopup->Items()->Items(1)->SetEnabled(AllowDelete()); };
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  // FView is also the context object of the connection, so Qt drops the connection when the view
  // is destroyed.
  QObject::connect(FView, &QWidget::customContextMenuRequested, FView, [this](const QPoint& At) {
    const QPoint global = FView->viewport()->mapToGlobal(At);
    FPopup->Popup(global.x(), global.y());
  });
}

// Carries the engine's marks over into the view's selection. It does nothing unless the view has
// an open TKdbDataSet.
void THldDataGrid::SelectMarkedRecords() {
  auto* data = dynamic_cast<KdbDataSet::TKdbDataSet*>(FView->DataSet());
  if (data == nullptr || !data->Active()) return;
  // Zero means there is no current record. The number is read before the walk over the marks,
  // which moves the cursor.
  const int32_t current = data->IsEmpty() ? 0 : data->GetRecordNumber();
  std::set<int64_t> marked;
  const TKdbCursorHandle cursor = data->Cursor();
  // The first call passes 1 as its last argument and the later ones 0, so the walk starts once and
  // then goes on. Any result other than 1 ends it, as does a record number that is not positive.
  for (TKdbResult found = KdbNextMarked(cursor, 1, 1); found == 1; found = KdbNextMarked(cursor, 1, 0)) {
    const TKdbResult number = KdbGetRecordNumber(cursor);
    if (number <= 0) break;
    marked.insert(number);
  }
  // The walk moved the engine cursor; the dataset goes back to its record.
  data->CursorPosChanged();
  FView->SetSelectedRecords(std::move(marked));
  // With a current record the dataset returns to it; without one it goes to the first record.
  if (current > 0) data->SetRecordNumber(current);
  else if (data->Active()) data->First();
}

// Combines the language class registered under this control's element type name with the members
// of the data controller. If no class has that name, the result holds the controller's members
// alone.
THldControlLanguageClass THldDataGrid::LanguageClass() {
  THldControlLanguageClass result;
  for (const THldControlLanguageClass& Class : ControlLanguageClasses())
    if (Class.Name == ElementTypeName()) result = Class;
  const std::span<const TMemberDefinition> own = THldDataController::MemberDefinitions();
  result.Members.insert(result.Members.end(), own.begin(), own.end());
  return result;
}

void THldDataGrid::EasyMemberCall(uint16_t Op, uint16_t Member, int16_t& Status, TUserStack& Call, uint8_t Flags) {
  // Members up to 7 are the ones shared by controls. Those of the controller form one unbroken
  // range from FirstMember: with a count of 3 it ends at FirstMember + 2. Numbers in neither range
  // leave Status and the call stack untouched.
  if (Member <= 7) {
    CommonEasyMemberCall(*this, Op, Member, Status, Call, Flags);
    return;
  }
  const int32_t last = THldDataController::FirstMember + THldDataController::GetMemberCount() - 1;
  if (Member >= THldDataController::FirstMember && Member <= last) FController.EasyMemberCall(Member, Status, Call, true);
}

// ---------------------------------------------------------------------------
// Inspector

namespace {

// GetDisplayValue, GetValueList and SetPropertyValue all use these names by position, so the order
// standard, flat, ultra flat must stay.
const char* const FrameTypeNames[] = {"Standard", "Flach", "UltraFlach"};

bool IsOneOfNames(const std::string& Name, std::initializer_list<const char*> Names) {
  for (const char* n : Names)
    if (Name == n) return true;
  return false;
}

}  // namespace

bool THldDataGrid::HasExternalEditor(const std::string& PropName, bool& Has) {
  if (PropName != "DataGridColumns") return THldControl::HasExternalEditor(PropName, Has);
  Has = true;
  return true;
}

uint8_t THldDataGrid::GetButtonType(const std::string& PropName) {
  if (PropName == "TableName" || PropName == "MasterName") return 1;
  if (PropName == "DataGridColumns") return 3;
  if (PropName == "Sorting") {
    // The sorting gets button type 1 if the grid has no form host or its data source is not the
    // form's own. A grid on the form's data source takes the base class's answer.
    IHldFormHost* host = FormHostOf(this);
    if (host == nullptr || host->FormDataSource() != GetDataSource()) return 1;
  }
  return THldControl::GetButtonType(PropName);
}

void THldDataGrid::GetDisplayValue(const std::string& PropName, std::string& Text) {
  if (PropName == "FrameType") {
    const THldFrameType type = GetFrameType();
    Text = type == THldFrameType::ftStandard    ? FrameTypeNames[0]
           : type == THldFrameType::ftFlat      ? FrameTypeNames[1]
           : type == THldFrameType::ftUltraFlat ? FrameTypeNames[2]
                                                : "";
  } else if (PropName == "DataGridColumns") {
    // The columns are an object and have no text value, so the inspector shows a fixed word.
    Text = "Spalten";
  } else if (PropName == "MasterName" && FMasterName == "Form") {
    // The master name is stored as "Form" and shown as "Formular". SetPropertyValue translates the
    // other way, so both places must agree.
    Text = "Formular";
  } else {
    THldControl::GetDisplayValue(PropName, Text);
  }
}

std::unique_ptr<TStringList> THldDataGrid::GetValueList(const std::string& PropName) {
  if (PropName == "TableName" && OnGetTableList) {
    auto list = std::make_unique<TStringList>();
    OnGetTableList(this, *list);
    return list;
  }
  if (PropName == "MasterName") {
    auto list = std::make_unique<TStringList>();
    // The empty entry stands for no master. After the form come the other grids of the same owner
    // by name; this grid is left out, so it cannot be picked as its own master.
    list->Add("");
    list->Add("Formular");
    if (TComponent* owner = Owner())
      for (int32_t i = 0; i < owner->ComponentCount(); ++i)
        if (auto* other = dynamic_cast<THldDataGrid*>(owner->Components(i)); other && other != this)
          list->Add(other->GetHldName());
    return list;
  }
  if (PropName == "FrameType") {
    auto list = std::make_unique<TStringList>();
    for (const char* name : FrameTypeNames) list->Add(name);
    return list;
  }
  if (PropName == "Sorting") {
    auto list = std::make_unique<TStringList>();
    TDataSource* source = GetDataSource();
    auto* table = source ? dynamic_cast<KdbDataSet::TKdbTable*>(source->DataSet()) : nullptr;
    // Without a table behind the data source the list is empty, lacking even the blank entry that
    // otherwise allows no sorting.
    if (table == nullptr) return list;
    list->Add("");
    // These are the same descriptions ApplySorting compares FSorting with, so a picked entry finds
    // its index again.
    std::unique_ptr<TStringList> indexes = GetIndexDescriptions(*table);
    for (const std::string& index : indexes->Strings()) list->Add(index);
    return list;
  }
  return THldControl::GetValueList(PropName);
}

bool THldDataGrid::IsPropertyVisible(const std::string& PropName) {
  return IsOneOfNames(PropName, {"DataGridColumns", "TableName", "MasterName", "Sorting", "ShowIndicator", "ShowHeader",
                                 "AllowScrolling", "AllowFormat", "AllowAppend", "AllowEdit", "AllowDelete"}) ||
         THldControl::IsPropertyVisible(PropName);
}

bool THldDataGrid::IsPropertyReadOnly(const std::string& PropName) {
  return IsOneOfNames(PropName, {"Sorting", "DataGridColumns", "MasterName"}) ||
         THldControl::IsPropertyReadOnly(PropName);
}

bool THldDataGrid::SetPropertyValue(const std::string& PropName, const std::string& Value) {
  if (PropName == "TableName") {
    // Letter case does not make another table, umlauts included.
    if (AnsiToQString(Value).compare(AnsiToQString(FTableName), Qt::CaseInsensitive) != 0) {
      // Columns and sorting refer to the old table and are dropped with it. The handler runs
      // before the dataset is read from the view, so a dataset it connects is the one opened.
      FTableName = Value;
      ClearColumns();
      FSorting.clear();
      if (OnTableNameChanged) OnTableNameChanged(this);
      if (TDataSet* data = FView->DataSet()) data->Open();
    }
    return true;
  }
  if (PropName == "FrameType") {
    // A value that is neither of the two flat names gives the standard frame.
    SetFrameType(Value == FrameTypeNames[1]   ? THldFrameType::ftFlat
                 : Value == FrameTypeNames[2] ? THldFrameType::ftUltraFlat
                                              : THldFrameType::ftStandard);
    return true;
  }
  if (PropName == "MasterName" && Value == "Formular") {
    FMasterName = "Form";
    return true;
  }
  return THldControl::SetPropertyValue(PropName, Value);
}

// ---------------------------------------------------------------------------
// Type information

void THldDataGrid::RegisterTypeInfo() {
  // The static initialiser runs once per program, so repeated calls do not register the properties
  // again.
  static const bool Registered = [] {
    using HldPublished::Publish;
    RegisterControlTypeInfo();
    const TTypeInfo* control = TTypeRegistry::Instance().Find("TControl");
    // Publish gives the class registered before: the columns stand between.
#define P HLD_PUBLISHED
    Publish<THldDataGrid>("THldDataGrid", control, P(AllowAppend), P(AllowDelete), P(AllowEdit), P(AllowFormat),
                          P(AllowScrolling), P(Color));
    TTypeRegistry::Instance()
        .Register<THldDataGrid>("THldDataGrid", control)
        .AddObject<THldDataGrid>("DataGridColumns", TPropertyKind::Object, "THldDataGridColumns");
    Publish<THldDataGrid>("THldDataGrid", control, P(ElementType), P(FontNo), P(FrameType), P(MasterName),
                          P(OnDblClickAction), P(ShowHeader), P(ShowIndicator), P(Sorting), P(TableName),
                          P(HldName));
#undef P
    return true;
  }();
  (void)Registered;
}
