// The data window: its form file, building its controls from the form
// model, walking and naming them, and writing them back into the model.
#include <QLayout>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <algorithm>
#include <cstdint>

#include "access/KdbTableComponent.h"
#include "app/datawindows/DataWndStatusBar.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldFormPages.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldFrames.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataLinks.h"
#include "platform/os/Files.h"
#include "platform/ui/EditBase.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiGraphics.h"

namespace {

// Text arrives in the ANSI code page, as the rest of the window's strings do, and is widened here
// for the box.
void ShowInformation(const std::string& Text) {
  MessageBox(AnsiToWide(Text), u"Information", MB_OK | MB_ICONINFORMATION);
}

// Reason must come without a full stop, because one is added here. The literal is UTF-8 in the
// source and is converted first, so that it joins ElementName and Reason in one code page.
std::string CannotInsert(const std::string& ElementName, const std::string& Reason) {
  return Format(Utf8ToAnsi("Element %s kann nicht eingefügt werden.\r\n"), {ElementName}) + Reason + ".";
}

}  // namespace

// ---------------------------------------------------------------------------
// The form file

void THldDataWindow::LoadForm(const std::string& FileName) {
  FFormFileName = FileName;
  LoadFormFile();
  CreateFormControls();
}

// Loads the model but builds no controls, so unlike LoadForm it needs no table to be set
// beforehand.
int32_t THldDataWindow::RegisterFormFile(const std::string& FileName) {
  FFormFileName = FileName;
  LoadFormFile();
  return RegisterFormClass();
}

void THldDataWindow::LoadFormFile() {
  // Reset before anything that can throw: when the file is missing or its version is refused, the
  // window reports -1 and not the version of the form loaded before.
  FFormVersion = -1;
  FFormModel->Clear();
  ::LoadFormFile(*FFormModel, FFormFileName);
  // The head was checked while loading; its version decides how controls
  // are layered.
  TFileHandleOwner file(
      SysOpenFile(FFormFileName, TFileAccess::Read, TFileShare::DenyWrite, TFileDisposition::OpenExisting));
  char head[8] = {};
  // A file that cannot be opened counts as zero bytes read. The stream then stays empty, and
  // ReadFormFileHead has to deal with that as with any short head.
  const int32_t got = file.IsValid() ? SysReadAt(file.Get(), head, sizeof head, 0) : 0;
  TcvMemoryStream stream;
  if (got > 0) stream.WriteBuffer(head, got);
  // Writing left the position at the end; the head must be read from the start.
  stream.SetPosition(0);
  FFormVersion = ReadFormFileHead(stream, FFormFileName);
}

void THldDataWindow::SaveFormFile(const std::string& FileName) {
  // The model is rebuilt from the live controls first, so what is saved is the form as it stands
  // in the window and not as it was loaded.
  UpdateFormModel();
  FFormFileName = FileName;
  ::SaveFormFile(*FFormModel, FileName);
}

namespace {

// An edge of the page in form units: Stored while Pixels is what it shows
// as, so that a form whose edges were not moved keeps its sizes exactly;
// else Pixels converted, held to the 16-bit range of the file.
int16_t PageEdge(int16_t Stored, int32_t Pixels, int32_t (*ToPixels)(int32_t), int32_t (*ToUnits)(int32_t)) {
  // Several unit values can round to the same pixel, so converting back could alter an edge nobody
  // moved. If Stored is 1003 and shows as 200 pixels, an edge still at 200 gives back 1003,
  // whatever 200 would convert to. A negative Stored is compared as 0 but returned as it is.
  if (ToPixels(std::max<int32_t>(Stored, 0)) == Pixels) return Stored;
  return static_cast<int16_t>(std::clamp<int32_t>(ToUnits(Pixels), 0, INT16_MAX));
}

}  // namespace

// Replaces the model's pages with one page filled from the controls on FPage. A form read with
// several pages therefore leaves here with a single page in the model.
void THldDataWindow::UpdateFormModel() {
  const QSize client = ClientSize();
  int16_t width = 0, height = 0;
  // The old edges must be copied before Clear, which discards the page they belong to. With no
  // page they stay 0.
  if (FFormModel->GetPageCount() > 0) {
    width = FFormModel->GetPage(0)->Width;
    height = FFormModel->GetPage(0)->Height;
  }
  FFormModel->Clear();
  // FTablePage counts from 1 with 0 for none, the file from 0 with a negative for none. So 3 is
  // written as 2 and 0 as -1, the reverse of what CreateFormControls does.
  FFormModel->TablePage = static_cast<int16_t>(FTablePage - 1);
  auto page = std::make_unique<THldMaskPage>();
  FillPageFromControls(*page, FPage);
  page->Color = FFormColor;
  page->Width = PageEdge(width, client.width(), FormUnitsToPixelsX, PixelsToFormUnitsX);
  page->Height = PageEdge(height, client.height(), FormUnitsToPixelsY, PixelsToFormUnitsY);
  FFormModel->AddPage(std::move(page));
}

QSize THldDataWindow::BarsSize() const {
  // The bars the layout gives room: those not hidden, at their own heights.
  const QWidget* menuBar = layout() != nullptr ? layout()->menuBar() : nullptr;
  int32_t height = 0;
  // isHidden tells whether a bar was hidden itself, while isVisible would also be false for each
  // bar of a window not yet shown. This keeps the sum right while the form is still being built.
  for (const QWidget* bar : {static_cast<const QWidget*>(FToolBarPlace), static_cast<const QWidget*>(FStatusBar), menuBar})
    if (bar != nullptr && !bar->isHidden()) height += bar->sizeHint().height();
  return QSize(0, height);
}

// The bars can be higher than a very small window; the result is then held at 0 and does not go
// negative.
QSize THldDataWindow::ClientSize() const { return (size() - BarsSize()).expandedTo(QSize(0, 0)); }

// Only the first page decides the size, also when the form has several. An empty model gives 0 x
// 0, and negative edges count as 0.
QSize THldDataWindow::FormPageSize() const {
  if (FFormModel->GetPageCount() == 0) return QSize(0, 0);
  const THldMaskPage& first = *FFormModel->GetPage(0);
  return QSize(FormUnitsToPixelsX(std::max<int32_t>(first.Width, 0)),
               FormUnitsToPixelsY(std::max<int32_t>(first.Height, 0)));
}

// ---------------------------------------------------------------------------
// Building the controls

void THldDataWindow::SetClientSizeWithinHost(int32_t Width, int32_t Height) {
  // The page keeps the form's size and scrolls; the window stays within
  // the area it lives in, whatever size the file asks for.  What the window
  // adds around the page comes from the parts' own sizes: before the window
  // is shown its layout has not placed them yet.
  int32_t width = Width;
  // For a page of 600 x 400, bars of 25 and a frame of 4 at the left, right and bottom and 30 at
  // the top, the window wants 608 x 459. An area of 500 x 900 cuts that to 500 x 459.
  int32_t height = Height + BarsSize().height();
  if (QMdiSubWindow* frame = MDIFrame()) {
    const QMargins decoration = frame->contentsMargins();
    width += decoration.left() + decoration.right();
    height += decoration.top() + decoration.bottom();
  }
  const QRect area = HostClientRect();
  // An empty area means no limit is known; taking the minimum with it would shrink the window to
  // nothing.
  if (!area.isEmpty()) {
    width = std::min(width, area.width());
    height = std::min(height, area.height());
  }
  SetBounds(Left(), Top(), width, height);
}

void THldDataWindow::CreateFormControls() {
  // Checked before ClearControls, so that a window without a table keeps the controls it has.
  if (FPrimaryTable == nullptr) throw Exception("Dataset is needed to read the form data from file.");
  ClearControls();
  if (FFormModel->GetPageCount() == 0) return;
  const THldMaskPage& first = *FFormModel->GetPage(0);
  const int32_t width = FormPageSize().width();
  const int32_t height = FormPageSize().height();
  FPage->resize(width, height);
  FPage->setAutoFillBackground(true);
  QPalette palette = FPage->palette();
  palette.setColor(QPalette::Window, ColorToQColor(first.Color));
  FPage->setPalette(palette);
  FFormColor = first.Color;
  SetClientSizeWithinHost(width, height);
  // Must be empty before the build: CreateElementControls and AddControl take up a page control
  // only while none is set, so an old one would keep the new form's from being used.
  SetPageControl(nullptr);
  FTablePage = FFormModel->TablePage >= 0 ? FFormModel->TablePage + 1 : 0;
  FFormViewPage = 1;
  if (FFormModel->GetPageCount() == 1) {
    CreateElementControls(first, FPage);
  } else {
    // The window owns the page control as a component, but it is shown inside FPage, so it scrolls
    // along with the page.
    auto* pages = new THldPageControl(this);
    pages->setParent(FPage);
    SetPageControl(pages);
    pages->SetAlignClient(true);
    pages->SetColor(first.Color);
    pages->SetShowTabs(FFormModel->ShowTabs != 0);
    pages->SetFrameType(FFormModel->ShowTabs != 0 ? THldFrameType::ftStandard : THldFrameType::ftFlat);
    pages->SetFontNo(FFormModel->TabFormat >= 0 ? FFormModel->TabFormat : 0);
    for (const auto& page : FFormModel->Pages) {
      THldTabSheet* sheet = pages->AddPage();
      sheet->SetCaption(page->Caption);
      sheet->SetColor(page->Color);
      sheet->SetEnableCondition(page->EnableCondition);
      CreateElementControls(*page, sheet);
    }
    // Comes after the sheets are filled, so in FFormControls the page control stands behind the
    // controls on its sheets. The sheets have no entry of their own; ForEachControl reaches them
    // through the page control.
    AddControl(pages);
    // Qt hides a widget when its parent changes, so it has to be shown again after the setParent
    // above.
    pages->show();
    pages->ShowFirstPage();
  }
  // Without pages the form is the only view.
  FFormView = FPageControl == nullptr;
  if (FPageControl != nullptr) HookPageControl(FPageControl);
  SetFormView(true);
  FormResize();
}

// Builds one page's elements in their stored order and calls itself for the inner pages of a page
// control. Each element has its own try block: one that fails is reported by name, and the loop
// goes on with the next.
void THldDataWindow::CreateElementControls(const THldMaskPage& Page, QWidget* Parent) {
  for (const auto& element : Page.Elements) {
    try {
      TComponent* control = CreateMaskControl(*element, this, Parent, FDataSource);
      if (control == nullptr) {
        ShowInformation(Format(Utf8ToAnsi("Unbekannter Element-Typ im Fomular %d."), {element->ElementType}));
        continue;
      }
      AddControl(control);
      auto* widget = dynamic_cast<QWidget*>(control);
      // Reparenting hides the widget, so it is done only when the parent differs and before the
      // visibility is set below. In the design state hidden elements are shown too, so that they
      // can be worked on.
      if (widget != nullptr && widget->parentWidget() != Parent) widget->setParent(Parent);
      if (widget != nullptr) widget->setVisible(element->Visible != 0 || InDesignState());
      // AddControl has just lowered the bevel beneath its siblings. From version 59 on it is
      // raised again, above what was built before it, while later elements still land on top. For
      // the order A, bevel, B the stack is A, bevel, B; in older files it is bevel, A, B. So this
      // must stay after AddControl.
      if (FFormVersion >= 59 && dynamic_cast<THldLabeledBevel*>(control) != nullptr && widget != nullptr)
        widget->raise();
      if (auto* pages = dynamic_cast<THldPageControl*>(control)) {
        if (FPageControl == nullptr) SetPageControl(pages);
        HookPageControl(pages);
        // Stops at the smaller of the two counts, so neither a sheet nor an inner page is asked
        // for that does not exist.
        for (int32_t j = 0; j < pages->PageCount() && j < element->GetInnerPageCount(); ++j)
          CreateElementControls(*element->GetInnerPage(j), pages->Page(j));
      }
    } catch (const Exception& e) {
      ShowInformation(CannotInsert(element->Name, WideToAnsi(e.Message())));
    }
  }
}

// Control must implement IHldMaskControl; the cast is used without a check, and AddControl calls
// this only after it has made sure. The data field name is left on the control, which is how a
// later save still writes the column.
void THldDataWindow::ReportMissingField(TComponent* Control, const std::string& ElementName) {
  auto* control = dynamic_cast<IHldMaskControl*>(Control);
  const std::string field = control->GetDataField();
  // The control stays (saving keeps it) but shows nothing and takes nothing.
  control->SetDataSource(nullptr);
  // An edit is made read-only, so its text can still be selected; other widgets have no such state
  // here and are disabled.
  if (auto* edit = dynamic_cast<TEditBase*>(Control)) {
    edit->SetText({});
    edit->SetReadOnly(true);
  } else if (auto* widget = dynamic_cast<QWidget*>(Control)) {
    widget->setEnabled(false);
  }
  const std::string reason = Format(GetEngineMessageText(KdbErrorColumnNotFound), {field});
  ShowInformation(CannotInsert(ElementName, reason));
}

// Takes a control into the window: binds grids, hooks clicks, checks the column, applies the font
// and enters it in FFormControls. The order matters at the end, since the font can change the size
// that KeepShownBounds then records.
void THldDataWindow::AddControl(TComponent* Control) {
  if (Control == nullptr) return;
  auto* control = dynamic_cast<IHldMaskControl*>(Control);
  if (auto* grid = dynamic_cast<THldDataGrid*>(Control)) BindGrid(*grid);
  if (auto* label = dynamic_cast<THldFormulaLabel*>(Control)) FFormulaLabels.push_back(label);
  HookControlClicks(Control);
  if (auto* bevel = dynamic_cast<THldLabeledBevel*>(Control)) bevel->lower();
  if (auto* pages = dynamic_cast<THldPageControl*>(Control)) SetPageControl(FPageControl ? FPageControl : pages);
  // A column the table does not have: the fields exist from SetTable on.
  if (control != nullptr && FPrimaryTable != nullptr) {
    const std::string field = control->GetDataField();
    // Only controls on the window's own data source are checked. One bound to another source has
    // columns that FPrimaryTable need not know.
    if (!field.empty() && FindControlDataSource(Control) == FDataSource &&
        FPrimaryTable->Fields().FindField(field) == nullptr)
      ReportMissingField(Control, control->GetHldName());
  }
  // A negative font number leaves the control its own font. One beyond the list falls back to
  // format 0: with three formats, number 5 becomes 0, and the control keeps that new number.
  if (control != nullptr && FFormModel->GetFormatCount() > 0 && control->GetFontNo() >= 0) {
    if (control->GetFontNo() >= FFormModel->GetFormatCount()) control->SetFontNo(0);
    control->SetFont(FFormModel->GetFormat(control->GetFontNo())->CreateFont());
  }
  // The control has sized itself to its font: that is how its element shows.
  if (auto* props = dynamic_cast<THldControlProps*>(Control); props != nullptr && props->ReadRect.Valid)
    KeepShownBounds(*props);
  if (std::find(FFormControls.begin(), FFormControls.end(), Control) == FFormControls.end())
    FFormControls.push_back(Control);
}

// Only a tab sheet is really destroyed and the caller's pointer set to null. Other mask controls
// stay alive, parked out of sight under a new name, so the pointer remains valid. A component that
// is no mask control merely leaves the lists.
void THldDataWindow::DeleteControl(TComponent*& Control) {
  if (Control == nullptr) return;
  auto* widget = dynamic_cast<QWidget*>(Control);
  // A grid's column controls go with the grid.
  if (widget != nullptr && dynamic_cast<THldDataGrid*>(Control) == nullptr) {
    // Works on a copy of the child list, because deleting a sheet or reparenting a child changes
    // the widget's own list during the loop.
    const QObjectList children = widget->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      auto* child = dynamic_cast<TComponent*>(*it);
      if (child != nullptr && dynamic_cast<IHldMaskControl*>(child) != nullptr) DeleteControl(child);
    }
  }
  // The lists and FPageControl let go of the control before a sheet can be deleted below, so none
  // of them is left with a dangling pointer.
  std::erase(FFormControls, Control);
  std::erase(FFormulaLabels, Control);
  if (Control == FPageControl) FPageControl = nullptr;
  if (dynamic_cast<IHldMaskControl*>(Control) == nullptr) return;
  if (dynamic_cast<THldTabSheet*>(Control) != nullptr) {
    delete Control;
    Control = nullptr;
    return;
  }
  if (widget != nullptr) {
    // FormResize passes over whatever stands at -9999 or higher up, so a parked control no longer
    // adds to the size of the page.
    widget->move(widget->x(), -10000);
    widget->hide();
    widget->setEnabled(false);
  }
  // Each needs a name of its own: the component base refuses a second one.
  Control->SetName("_Deleted_" + std::to_string(++FDeletedCount));
}

void THldDataWindow::ClearControls() {
  while (!FFormControls.empty()) {
    TComponent* control = FFormControls.back();
    DeleteControl(control);
    // DeleteControl normally removes the entry itself. Should it still be last, it is dropped
    // here, so that the loop comes to an end.
    if (!FFormControls.empty() && FFormControls.back() == control) FFormControls.pop_back();
  }
  FFormulaLabels.clear();
}

// ---------------------------------------------------------------------------
// Walking and naming

TComponent* THldDataWindow::ForEachControl(const TControlStep& Step) {
  bool go = true;
  // Uses an index and reads the size anew each time, so a Step that appends to FFormControls does
  // not invalidate the loop.
  for (size_t i = 0; i < FFormControls.size(); ++i) {
    TComponent* control = FFormControls[i];
    Step(control, go);
    if (go) {
      if (auto* pages = dynamic_cast<THldPageControl*>(control))
        for (int32_t j = 0; j < pages->PageCount() && go; ++j) Step(pages->Page(j), go);
      if (auto* grid = dynamic_cast<THldDataGrid*>(control))
        for (int32_t j = 0; j < grid->DataGridColumns().Count() && go; ++j)
          if (TComponent* edit = grid->DataGridColumns().GetColumn(j)->EditControl()) Step(edit, go);
    }
    if (!go) return control;
  }
  return nullptr;
}

// Takes the hit from inside the step, because ForEachControl would return the grid or page control
// around it. The comparison is exact, including case; the first match wins, and null means no such
// name.
TComponent* THldDataWindow::FindControlByName(const std::string& Name) {
  TComponent* found = nullptr;
  ForEachControl([&](TComponent* Control, bool& Continue) {
    auto* control = dynamic_cast<IHldMaskControl*>(Control);
    if (control != nullptr && control->GetHldName() == Name) {
      found = Control;
      Continue = false;
    }
  });
  return found;
}

bool THldDataWindow::AssignUniqueControlName(TComponent* Control) {
  auto* control = dynamic_cast<IHldMaskControl*>(Control);
  if (control == nullptr || !control->GetHldName().empty()) return false;
  // Field Kundennummer and type Edit give KundennummerEdit1, and if that is taken
  // KundennummerEdit2. The search covers sheets and grid columns too, and it ends because only
  // finitely many names are in use.
  const std::string stem = control->GetDataField() + control->GetElementType();
  for (int32_t n = 1;; ++n) {
    std::string name = stem + std::to_string(n);
    if (FindControlByName(name) == nullptr) {
      control->SetHldName(name);
      return true;
    }
  }
}

// Only ever enlarges the page, and looks only at controls directly on it. On a page 600 wide, a
// control at x 550 with width 100 widens it to 650; moving that control back does not make it
// narrower.
void THldDataWindow::FormResize() {
  if (FPage == nullptr) return;
  int32_t right = 0;
  int32_t bottom = 0;
  for (QObject* child : FPage->children()) {
    auto* widget = dynamic_cast<QWidget*>(child);
    if (widget == nullptr || dynamic_cast<IHldMaskControl*>(child) == nullptr || widget->y() <= -9999) continue;
    right = std::max(right, widget->x() + widget->width());
    bottom = std::max(bottom, widget->y() + widget->height());
  }
  // The page is as large as the form and at least as large as its controls;
  // the scroll area scrolls what the window cannot show.
  FPage->resize(std::max(FPage->width(), right), std::max(FPage->height(), bottom));
}
