// The report designer: the selection's wrappers, the design page's events
// and the editors the wrappers call.
#include "app/designers/HldReportDesigner.h"

#include <QDialog>
#include <QMouseEvent>

#include <algorithm>

#include "access/KdbTableComponent.h"
#include "app/designers/HldColorDialog.h"
#include "app/designers/HldReportWrappers.h"
#include "app/reports/HldReport.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/report/designer/RpDesignerDialogs.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/GraphicFiles.h"
#include "platform/ui/MessageBoxes.h"

namespace {

constexpr char16_t PictureFilter[] = u"All (*.gif;*.bmp;*.wmf;*.jpg;*.jpeg)|*.gif;*.bmp;*.wmf;*.jpg;*.jpeg";

// The picture kind of a file the report can hold, by its extension; raises
// the picture classes' error for any other.
int32_t PictureKindOfFile(const std::string& FileName) {
  // Only the part after the last dot counts, in lower case: "Logo.JPG" gives "jpg" and so
  // rpPictureJpeg. A name without a dot gives an empty extension and ends in the exception.
  const size_t dot = FileName.find_last_of('.');
  const std::string extension = dot == std::string::npos ? "" : LowerCase(FileName.substr(dot + 1));
  if (extension == "bmp") return rpPictureBitmap;
  if (extension == "gif") return rpPictureGif;
  if (extension == "jpg" || extension == "jpeg") return rpPictureJpeg;
  throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", {extension}));
}

// Color is both the starting value and the result. It is written only when the dialog is accepted,
// so cancelling leaves the caller's colour alone.
bool ChooseColorInDialog(TColor& Color) {
  THldColorDialog dialog;
  dialog.SetCurrentColor(Color);
  if (dialog.exec() != QDialog::Accepted) return false;
  Color = dialog.Color();
  return true;
}

}  // namespace

TcvReportDesigner::TcvReportDesigner(TComponent* AOwner) : TRpDesigner(AOwner) {
  RegisterReportWrapperTypeInfo();
  // EditExpression is not set here. The data field and group condition editors return false while
  // it is empty.
  Editors.ChooseColor = &ChooseColorInDialog;
  // Every change of the selection makes the wrappers anew, so none
  // outlives the object it wraps.
  OnSelectionChanged = [this] {
    // The wrappers are built before the notification, so a listener already finds those of the new
    // selection.
    BuildInspectables();
    if (OnSelectionShown) OnSelectionShown();
  };
  // The page handlers below call the matching Default methods themselves, which lets them decide
  // when, or whether, the standard handling runs.
  OnMouseDown = [this](QMouseEvent& Event) { DesignPageMouseDown(Event); };
  OnMouseUp = [this](QMouseEvent& Event) { DesignPageMouseUp(Event); };
  OnDblClick = [this](QMouseEvent& Event) { DesignPageDblClick(Event); };
  OnDragDrop = [this](const std::string& Text, QPoint Point) { DesignPageDragDrop(Text, Point); };
}

TcvReportDesigner::~TcvReportDesigner() {
  // The base class is destroyed after this body. With the hook cleared, a selection change during
  // that time cannot call into members that are already gone. The wrappers are freed while the
  // base designer they refer to still exists.
  OnSelectionChanged = nullptr;
  FInspectables.clear();
}

// The component is stored first, so whatever SetReport sets off already sees the new one. Null
// detaches both the component and its report.
void TcvReportDesigner::SetReportComponent(TcvReport* Report) {
  FReportComponent = Report;
  SetReport(Report ? Report->Report() : nullptr);
}

std::vector<std::string> TcvReportDesigner::TableBaseNames() const {
  std::vector<std::string> names;
  if (!FReportComponent) return names;
  for (int32_t i = 0; i < FReportComponent->TableCount(); ++i)
    names.push_back(FReportComponent->Table(i)->GetBaseName());
  return names;
}

void TcvReportDesigner::MarkModified() {
  if (Report()) Report()->Modified = true;
}

void TcvReportDesigner::ClearInspector() {
  if (OnClearInspector) OnClearInspector();
}

// --- The selection's wrappers ---

void TcvReportDesigner::RefreshSelection() { TRpDesigner::RefreshSelection(); }

// Wrappers refer to report objects without owning them, so they must go before those objects are
// freed. The notification follows the clearing, so the listener finds an empty list and can let go
// of the old wrappers.
void TcvReportDesigner::ReleaseInspectables() {
  FInspectables.clear();
  if (OnSelectionShown) OnSelectionShown();
}

// Kind decides both the wrapper class and the static_cast to the object's class, so a kind must
// match the real type. The type-specific editors are attached before the pointer moves into the
// common wrapper variable, which no longer offers those setters.
std::unique_ptr<TComponent> TcvReportDesigner::MakeInspectable(TRpView& Object) {
  const int32_t units = Settings().Units;
  std::unique_ptr<TfrViewAsInspectable> wrapper;
  switch (Object.Kind()) {
    case TRpObjectKind::Text: {
      auto text = std::make_unique<TfrMemoViewAsInspectable>(*this, static_cast<TRpTextView&>(Object), units);
      text->SetDisplayFormatEditor([this](TfrViewAsInspectable& S) { return EditDisplayFormat(S); });
      wrapper = std::move(text);
      break;
    }
    case TRpObjectKind::RichText:
      wrapper = std::make_unique<TfrRichViewAsInspectable>(*this, Object, units);
      break;
    case TRpObjectKind::Picture: {
      // The engine's picture and the project's picture view alike.
      auto picture =
          std::make_unique<TfrPictureViewAsInspectable>(*this, static_cast<TRpPictureView&>(Object), units);
      picture->SetPictureEditor([this](TfrViewAsInspectable& S) { return EditPicture(S); });
      wrapper = std::move(picture);
      break;
    }
    case TRpObjectKind::Line:
      wrapper = std::make_unique<TfrLineViewAsInspectable>(*this, Object, units);
      break;
    case TRpObjectKind::Band: {
      auto band = std::make_unique<TfrBandViewAsInspectable>(*this, static_cast<TRpBand&>(Object), units);
      band->SetGroupConditionEditor([this](TfrViewAsInspectable& S) { return EditGroupCondition(S); });
      // Selecting a band also moves an open palette to the band's dataset. This has to happen
      // before the move below, which leaves band empty.
      if (PaletteOpen()) SelectPaletteDataSet(band->DataSet());
      wrapper = std::move(band);
      break;
    }
    case TRpObjectKind::SubReport:
      wrapper = std::make_unique<TfrSubReportViewAsInspectable>(*this, Object, units);
      break;
  }
  // A kind without a case ends here as null, and BuildInspectables leaves it out.
  if (!wrapper) return nullptr;
  wrapper->SetEditors([this](TfrViewAsInspectable& S) { return EditDataField(S); },
                      [this](TfrViewAsInspectable& S) { return EditFillColor(S); },
                      [this](TfrViewAsInspectable& S) { return EditFrameColor(S); });
  return wrapper;
}

// Wrappers come in reverse page order, whatever the order of selection: with A, B and C on the
// page and A and C selected, the list is C, A. FirstPublishing depends on this order when it picks
// the object whose value an editor starts with.
void TcvReportDesigner::BuildInspectables() {
  FInspectables.clear();
  const std::vector<TRpView*> objects = PageObjects();
  const std::vector<TRpView*>& selected = Selection();
  for (auto it = objects.rbegin(); it != objects.rend(); ++it)
    if (std::find(selected.begin(), selected.end(), *it) != selected.end())
      if (std::unique_ptr<TComponent> wrapper = MakeInspectable(**it)) FInspectables.push_back(std::move(wrapper));
  // With nothing selected the page itself is offered. Without a page the list stays empty.
  if (selected.empty() && Page())
    FInspectables.push_back(std::make_unique<TfrPageAsInspectable>(*this, *Page(), Settings().Units));
}

// --- Changes that free report objects ---

bool TcvReportDesigner::Undo() {
  // Tested before the release, so an undo with nothing to take back does not empty the inspector.
  // Cut, Delete and DeletePage follow the same order: check, release the wrappers, then let the
  // base class work.
  if (UndoCount() == 0) return false;
  ReleaseInspectables();
  return TRpDesigner::Undo();
}

void TcvReportDesigner::Cut() {
  if (Selection().empty()) return;
  ReleaseInspectables();
  TRpDesigner::Cut();
}

void TcvReportDesigner::Delete() {
  if (Selection().empty()) return;
  ReleaseInspectables();
  TRpDesigner::Delete();
}

bool TcvReportDesigner::DeletePage() {
  // The last page cannot be deleted, so a report that has pages keeps at least one.
  if (!Report() || Report()->PageCount() <= 1) return false;
  ReleaseInspectables();
  return TRpDesigner::DeletePage();
}

// --- Design page ---

void TcvReportDesigner::DesignPageMouseDown(QMouseEvent& Event) {
  setFocus();
  RpSetReportRunning(false);
  // Only a plain left press reaches the standard handling; other buttons and a press with Ctrl
  // held stop here.
  if (Event.button() == Qt::LeftButton && !(Event.modifiers() & Qt::ControlModifier)) DefaultMouseDown(Event);
}

// Qt reports the double click before the second release. The editor is therefore left to the
// mouse-up handler, so that the standard handling of that release is finished before a dialog
// opens.
void TcvReportDesigner::DesignPageDblClick(QMouseEvent&) { FDoubleClickPending = true; }

void TcvReportDesigner::DesignPageMouseUp(QMouseEvent& Event) {
  if (FDoubleClickPending) {
    // Cleared before the editor runs, so a later release counts as an ordinary one again.
    FDoubleClickPending = false;
    DefaultMouseUp(Event);
    // The count of one wrapper ensures that front() belongs to the selected text object, which the
    // cast below relies on.
    if (Selection().size() == 1 && Selection().front()->Kind() == TRpObjectKind::Text && InspectableCount() == 1)
      EditDataField(static_cast<TfrViewAsInspectable&>(*FInspectables.front()));
    return;
  }
  DefaultMouseUp(Event);
  RefreshSelection();
}

void TcvReportDesigner::DesignPageDragDrop(const std::string& Text, QPoint Point) {
  std::string text = Text;
  // Removes every quotation mark, not just an outer pair: "Orders"."Name" is dropped as
  // Orders.Name.
  std::erase(text, '"');
  DefaultDragDrop(text, Point);
  RefreshSelection();
}

// --- Editors ---

TfrViewAsInspectable& TcvReportDesigner::FirstPublishing(const std::string& PropName,
                                                          TfrViewAsInspectable& Sender) const {
  // The cast skips the page's wrapper, which is no view. If no wrapper publishes the property, the
  // sender supplies the starting value.
  for (const auto& component : FInspectables)
    if (auto* view = dynamic_cast<TfrViewAsInspectable*>(component.get()))
      if (view->Publishes(PropName)) return *view;
  return Sender;
}

void TcvReportDesigner::ForEachPublishing(const std::string& PropName,
                                          const std::function<void(TfrViewAsInspectable&)>& Apply) {
  // One BeforeChange and AfterChange pair encloses the whole loop, so a change to several objects
  // counts as one.
  BeforeChange();
  for (const auto& component : FInspectables)
    if (auto* view = dynamic_cast<TfrViewAsInspectable*>(component.get()))
      if (view->Publishes(PropName) && view->IsPropertyVisible(PropName)) Apply(*view);
  AfterChange();
}

// The dialog starts with the trimmed text of the first publishing wrapper, which need not be the
// sender's. The accepted text then replaces that of every selected object showing the property.
// Cancelling returns before BeforeChange, so the report stays untouched.
bool TcvReportDesigner::EditDataField(TfrViewAsInspectable& Sender) {
  if (!Editors.EditExpression) return false;
  std::string text = Trim(FirstPublishing("DataField", Sender).DataField());
  if (!Editors.EditExpression(text, true)) return false;
  ForEachPublishing("DataField", [&](TfrViewAsInspectable& View) { View.View().SetMemoText(text); });
  return true;
}

bool TcvReportDesigner::EditGroupCondition(TfrViewAsInspectable& Sender) {
  if (!Editors.EditExpression) return false;
  // FirstPublishing may fall back to a sender that is no band wrapper. The checked cast then gives
  // null and the method ends before a dialog opens.
  auto* first = dynamic_cast<TfrBandViewAsInspectable*>(&FirstPublishing("GroupCondition", Sender));
  if (!first) return false;
  std::string text = Trim(first->GroupCondition());
  if (!Editors.EditExpression(text, false)) return false;
  // Only group headers hold a condition; a data band's format text names
  // its dataset and stays.
  ForEachPublishing("GroupCondition", [&](TfrViewAsInspectable& View) {
    static_cast<TfrBandViewAsInspectable&>(View).Band().FormatText = text;
  });
  return true;
}

// Groups the KeepSnapshot calls made during Operation, so that three changes inside it keep one
// snapshot. Calls may be nested: only the outermost finds the depth at 0 and resets the flag, so
// inner ones share its snapshot.
void TcvReportDesigner::RunAsChange(const std::function<void()>& Operation) {
  if (FChangeDepth++ == 0) FChangeSnapshotKept = false;
  try {
    Operation();
  } catch (...) {
    // The depth must also fall when Operation throws. Otherwise KeepSnapshot would believe an
    // operation was still running and skip later snapshots.
    --FChangeDepth;
    throw;
  }
  --FChangeDepth;
}

// Must be called before the change it is to cover. Inside RunAsChange only the first call reaches
// BeforeChange; outside, where the depth is 0, each call does.
void TcvReportDesigner::KeepSnapshot() {
  if (FChangeDepth > 0) {
    if (FChangeSnapshotKept) return;
    FChangeSnapshotKept = true;
  }
  BeforeChange();
}

// PropName selects the wrappers and Field the member that is read and written, so the two must
// name the same colour. The dialog works on a copy, and nothing is written if it is cancelled.
bool TcvReportDesigner::EditColor(TfrViewAsInspectable& Sender, const std::string& PropName,
                                  TColor TRpView::* Field) {
  if (!Editors.ChooseColor) return false;
  TColor color = FirstPublishing(PropName, Sender).View().*Field;
  if (!Editors.ChooseColor(color)) return false;
  ForEachPublishing(PropName, [&](TfrViewAsInspectable& View) { View.View().*Field = color; });
  return true;
}

bool TcvReportDesigner::EditFillColor(TfrViewAsInspectable& Sender) {
  return EditColor(Sender, "FillColor", &TRpView::FillColor);
}

bool TcvReportDesigner::EditFrameColor(TfrViewAsInspectable& Sender) {
  return EditColor(Sender, "FrameColor", &TRpView::FrameColor);
}

bool TcvReportDesigner::EditDisplayFormat(TfrViewAsInspectable& Sender) {
  auto* edited = dynamic_cast<TfrMemoViewAsInspectable*>(&Sender);
  if (!edited) return false;
  // Unlike the colour and text editors, this one starts from the sender's own format. The dialog
  // changes the choice in place, and the result goes to all selected texts that show the property.
  TRpFormatChoice choice;
  choice.Kind = edited->Text().FormatKind;
  choice.Text = edited->Text().FormatText;
  choice.EditEnabled = RpFormatEditEnabled(choice.Kind);
  if (!RpDesignerDialogs().Format(choice)) return false;
  // A kind outside the range is brought to its nearer end: below dfDefault becomes dfDefault,
  // above dfBoolean becomes dfBoolean.
  const int32_t kind = std::clamp(choice.Kind, dfDefault, dfBoolean);
  // EditEnabled is read again after the dialog. If the chosen kind has no editable text, the old
  // format text is cleared and does not linger beside the new kind.
  const std::string text = choice.EditEnabled ? choice.Text : std::string();
  ForEachPublishing("DisplayFormat", [&](TfrViewAsInspectable& View) {
    TRpTextView& textView = static_cast<TfrMemoViewAsInspectable&>(View).Text();
    textView.FormatKind = kind;
    textView.FormatText = text;
  });
  return true;
}

// Changes only the sender's picture, even when several are selected. Choosing, checking and
// reading the file all come before BeforeChange, so a cancelled or failed load leaves the report
// as it was.
bool TcvReportDesigner::EditPicture(TfrViewAsInspectable& Sender) {
  auto* edited = dynamic_cast<TfrPictureViewAsInspectable*>(&Sender);
  if (!edited) return false;
  TFileDialogRequest request;
  request.Filter = PictureFilter;
  std::string fileName;
  if (!ExecuteOpenDialog(request, fileName)) return false;
  int32_t kind = rpPictureNone;
  std::string bytes;
  try {
    // Read as a picture first, so a damaged file is refused here and not
    // when the report prints.
    TPicture check;
    LoadPictureFromFile(check, fileName);
    kind = PictureKindOfFile(fileName);
    // A failed read is turned into an exception so that it ends in the same message as a damaged
    // or unsupported file.
    if (!SysReadRegularFile(fileName, bytes)) throw EStreamError(Format("Cannot open file \"%s\"", {fileName}));
  } catch (const Exception& E) {
    MessageBox(u"Fehler beim Laden des Bildes.\n" + E.Message(), u"Fehler",
               MB_OK | MB_ICONERROR);
    return false;
  }
  BeforeChange();
  // The file's own bytes are stored, not the decoded picture used for the check. PictureKind tells
  // their format, so the two must change together.
  edited->Picture().Picture.assign(bytes.begin(), bytes.end());
  edited->Picture().PictureKind = kind;
  AfterChange();
  return true;
}
