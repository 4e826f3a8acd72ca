/*
 * Shows one table as a single grid that fills the window, driven by a form model of one page with
 * one connection element. ApplyConfiguration copies a stored model or builds the standard one, has
 * the controls created from it and lets TakeGrid pick out the grid, which the menu commands test
 * for null before they work on it. Two flags carry the state of the layout: FLayoutModified says
 * that there is something to store, FStandardLayout that an empty model is enough.
 * StoreConfiguration reads both, so code that rebuilds or changes columns must leave them right.
 */
#include "app/datawindows/HldTableWnd.h"

#include <QEvent>
#include <QTimer>
#include <QGuiApplication>

#include "access/KdbDataSetErrors.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataGridFormatDlg.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldInputDialog.h"
#include "app/forms/HldWindowConfigurations.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldMask.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiGraphics.h"

namespace {

// The standard layout's page, in pixels.
constexpr int32_t StandardWidth = 640;
// Only a starting size for the model: FitGrid gives the live page and grid the viewport's size as
// soon as the grid is taken.
constexpr int32_t StandardHeight = 400;

// The table's controls stay off while the layout is built.
class TTableControlsOff {
public:
  explicit TTableControlsOff(THldDataWindow& Window) : FWindow(Window) { FWindow.DisableTableControls(); }
  // Runs on an exception too, so a failed build does not leave the controls switched off.
  ~TTableControlsOff() { FWindow.EnableTableControls(); }
  TTableControlsOff(const TTableControlsOff&) = delete;
  TTableControlsOff& operator=(const TTableControlsOff&) = delete;

private:
  THldDataWindow& FWindow;
};

// The view menu ("&Ansicht") of Menu, or null.
TMenuItem* ViewMenu(TMainMenu* Menu) {
  // The search compares the whole caption, ampersand included; a renamed menu is not found and
  // CreateTableActions then adds nothing to it.
  if (Menu == nullptr) return nullptr;
  for (int32_t i = 0; i < Menu->Items()->Count(); ++i)
    if (Menu->Items()->Items(i)->Caption() == "&Ansicht") return Menu->Items()->Items(i);
  return nullptr;
}

}  // namespace

THldTableWindow::THldTableWindow(TComponent* AOwner) : THldDataWindow(AOwner) { CreateTableActions(); }

THldTableWindow::~THldTableWindow() {
  // The handler captures this window and writes its flags, so it is detached before they end; a
  // column change reported during the base class's teardown must not reach them.
  if (FGrid != nullptr) FGrid->OnColumnsChanged = nullptr;
}

void THldTableWindow::CreateTableActions() {
  auto make = [this](const char* Name, const char* Caption, const char* Hint, std::function<void()> Run) {
    auto* action = new TAction(ActionList());
    action->SetName(Name);
    action->SetCaption(Utf8ToAnsi(Caption));
    if (Hint != nullptr) action->SetHint(Hint);
    action->OnExecute = [Run = std::move(Run)](TObject*) { Run(); };
    // The actions are made in the constructor, before there is a grid, so their enabled state has
    // to be worked out anew at each update.
    action->OnUpdate = [this, action](TObject*) { action->SetEnabled(FGrid != nullptr && !InDesignState()); };
    addAction(action->QtAction());
    return action;
  };
  FActViewGridFormat =
      make("ActViewGridFormat", "&Format...", "Format der Tabelle bearbeiten", [this] { EditGridFormat(); });
  FActViewGridStdFormat = make("ActViewGridStdFormat", "S&tandard-Format", nullptr, [this] { StandardGridFormat(); });
  FActViewGridFont = make("ActViewGridFont", "S&chriftart...", nullptr, [this] { ChooseGridFont(); });
  auto add = [](TMenuItem* Menu, std::initializer_list<TAction*> Actions) {
    if (Menu == nullptr) return;
    auto* line = new TMenuItem(nullptr);
    line->SetCaption("-");
    Menu->Add(line);
    for (TAction* action : Actions) {
      auto* item = new TMenuItem(nullptr);
      item->SetAction(action);
      Menu->Add(item);
    }
  };
  add(ViewMenu(NoUserModeMenu()), {FActViewGridFormat, FActViewGridStdFormat, FActViewGridFont});
  add(ViewMenu(UserModeMenuStandard()), {FActViewGridFormat, FActViewGridFont});
}

void THldTableWindow::SetUserMode(int32_t Mode) {
  // Kept for EditGridFormat, which tells the dialog only whether the mode differs from 0.
  FUserMode = Mode;
  THldDataWindow::SetUserMode(Mode);
}

// ---------------------------------------------------------------------------
// Layout

bool THldTableWindow::TakeGrid() {
  if (FGrid != nullptr) FGrid->OnColumnsChanged = nullptr;
  FGrid = nullptr;
  // The loop ends at the first match. Without one, the last failed cast has left FGrid null, and
  // an empty control list leaves the null set above.
  for (TComponent* control : FormControls())
    if ((FGrid = dynamic_cast<THldDataGrid*>(control)) != nullptr) break;
  if (FGrid == nullptr) return false;
  // Every change the grid reports ends the standard layout, whether the user or the program caused
  // it. Code that restores the standard columns therefore sets FStandardLayout after its work on
  // the grid.
  FGrid->OnColumnsChanged = [this](TObject*) {
    FLayoutModified = true;
    FStandardLayout = false;
  };
  // The page's parent decides the visible area. Qt holds a filter object once per watched object,
  // so taking a grid again on the same viewport does not double the resize handling.
  if (QWidget* viewport = Page()->parentWidget()) viewport->installEventFilter(this);
  // The filter sees only later resizes, so the present size is applied here.
  FitGrid();
  return true;
}

void THldTableWindow::FitGrid() {
  QWidget* viewport = Page()->parentWidget();
  if (FGrid == nullptr || viewport == nullptr) return;
  Page()->resize(viewport->size());
  FGrid->setGeometry(0, 0, viewport->width(), viewport->height());
}

bool THldTableWindow::eventFilter(QObject* Watched, QEvent* Event) {
  // The event is passed on, not consumed, so the viewport and the base class still handle the
  // resize themselves.
  if (Event->type() == QEvent::Resize && Watched == Page()->parentWidget()) FitGrid();
  return THldDataWindow::eventFilter(Watched, Event);
}

void THldTableWindow::BuildStandardLayout() {
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(Table());
  if (table == nullptr) throw Exception("Dataset is needed to read the form data from file.");
  const THldColumnDefs columns = GridColumnDefs(*table);
  auto page = std::make_unique<THldMaskPage>();
  page->Width = static_cast<int16_t>(PixelsToFormUnitsX(StandardWidth));
  page->Height = static_cast<int16_t>(PixelsToFormUnitsY(StandardHeight));
  auto grid = std::make_unique<THldConnectionField>();
  grid->Name.assign(1, '#');
  grid->TableName.assign(1, '#');
  grid->Right = page->Width;
  grid->Bottom = page->Height;
  grid->SubForm = std::make_unique<THldMask>();
  // The connection element carries the columns in a nested mask of its own, generated from the
  // table's current definitions.
  CreateTableViewForm(*grid->SubForm, &columns, true);
  page->AddElement(std::move(grid));
  // The new page is complete before the old model is cleared, so an exception up to here leaves
  // the form as it was.
  THldMask& form = FormModel();
  form.Clear();
  form.Formats.clear();
  form.CreateDefaultFormats();
  form.AddPage(std::move(page));
  form.TablePage = 0;
  CreateFormControls();
  TakeGrid();
  // Comes after TakeGrid, since the handler installed there clears this flag.
  FStandardLayout = true;
}

std::unique_ptr<THldFormConfiguration> THldTableWindow::CreateConfiguration() {
  return std::make_unique<THldTableWindowConfiguration>();
}

void THldTableWindow::ApplyConfiguration(const THldFormConfiguration* Configuration) {
  {
    // The guard's block ends before the base call below, so the data window applies its part with
    // the controls switched on again.
    TTableControlsOff off(*this);
    // The cast gives null for a null configuration, as DoShow passes it, and for a record of
    // another kind; both lead to the standard layout.
    auto* stored = dynamic_cast<const THldTableWindowConfiguration*>(Configuration);
    bool built = false;
    // A mask without pages is how StoreConfiguration records the standard layout. It is rebuilt
    // from the table's present columns, so columns added since then appear.
    if (stored != nullptr && stored->Mask != nullptr && stored->Mask->GetPageCount() > 0) {
      FormModel().CopyFrom(*stored->Mask);
      CreateFormControls();
      // A stored form without a grid shows the table as the standard does.
      built = TakeGrid();
    }
    if (!built) {
      BuildStandardLayout();
      // The fitting needs the controls on to measure data. They go off again afterwards so that
      // the guard's closing enable still has its partner.
      EnableTableControls();
      FGrid->BestFitColumns();
      DisableTableControls();
      // The grid holds only the rows it shows: once it is shown, the widths
      // fit them too, unless the record keeps widths of its own.
      FFitPending = stored == nullptr || stored->GridFormats.Find(FGrid->GetHldName()) == nullptr;
    }
  }
  THldDataWindow::ApplyConfiguration(Configuration);
}

void THldTableWindow::FitShownRows() {
  // Cleared before the test, so there is one attempt for each request even if the grid turns out
  // to be hidden.
  FFitPending = false;
  if (FGrid == nullptr || !FGrid->isVisible()) return;
  FGrid->BestFitColumns();
}

void THldTableWindow::DoShow() {
  // A host that applied no configuration (a user mode) still gets the grid.
  if (FGrid == nullptr && Table() != nullptr) ApplyConfiguration(nullptr);
  THldDataWindow::DoShow();
  // The zero timer fires once control is back in the event loop, after the showing is done. With
  // this as its context, Qt drops the call if the window is destroyed first.
  if (FFitPending) QTimer::singleShot(0, this, [this] { FitShownRows(); });
}

void THldTableWindow::StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) {
  auto* table = dynamic_cast<THldTableWindowConfiguration*>(&Configuration);
  // With an unchanged layout the record's Mask is left as it came in.
  if (table != nullptr && FLayoutModified && FGrid != nullptr) {
    // The columns get their names before UpdateFormModel takes the grid's state into the model.
    FGrid->NameColumnControls();
    // Replaced in either case: a standard layout leaves it empty, with 0 pages, and any other
    // layout fills it from the updated form model.
    table->Mask = std::make_unique<THldMask>();
    if (!FStandardLayout) {
      UpdateFormModel();
      table->Mask->CopyFrom(FormModel());
    }
  }
  THldDataWindow::StoreConfiguration(Configuration, OpenFlag);
}

// ---------------------------------------------------------------------------
// Commands

bool THldTableWindow::EditGridFormat() {
  if (FGrid == nullptr) return false;
  const bool confirmed = DataGridFormatDialog().Execute(*FGrid, FUserMode != 0, DesignerCallbacks());
  // A cancelled dialog keeps what was changed before it.
  if (confirmed) {
    FLayoutModified = true;
    FStandardLayout = false;
  }
  return confirmed;
}

void THldTableWindow::StandardGridFormat() {
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(Table());
  if (FGrid == nullptr || table == nullptr) return;
  THourglassGuard hourglass;
  FGrid->ClearColumns();
  std::unique_ptr<THldMaskElement> element = FGrid->CreateElement();
  // The grid's own properties travel through the element and back; only the nested mask with the
  // columns is exchanged in between, so the rest of the grid's settings are kept.
  FGrid->WriteProperties(*element);
  auto* grid = dynamic_cast<THldConnectionField*>(element.get());
  if (grid == nullptr) return;
  const THldColumnDefs columns = GridColumnDefs(*table);
  grid->SubForm = std::make_unique<THldMask>();
  CreateTableViewForm(*grid->SubForm, &columns, true);
  FGrid->ReadProperties(*element);
  FGrid->RealizeColumns();
  FGrid->BestFitColumns();
  // Both flags are set last, because column changes reported during the rebuild would clear this
  // one. Together they make StoreConfiguration write an empty mask over an earlier stored layout.
  FStandardLayout = true;
  FLayoutModified = true;
}

void THldTableWindow::ChooseGridFont() {
  if (FGrid == nullptr) return;
  THldMask& form = FormModel();
  // GetFormat(0) below needs at least one format, and a restored model may have none.
  if (form.GetFormatCount() == 0) form.CreateDefaultFormats();
  THldFormat& format = *form.GetFormat(0);
  TFont font = format.CreateFont();
  if (!FileDialogService().ChooseFont(font)) return;
  format.AssignFont(font);
  // The font is read back from the format, not taken from the dialog, so the grid shows what the
  // model holds.
  FGrid->SetFont(format.CreateFont());
  FLayoutModified = true;
}

// ---------------------------------------------------------------------------
// The grid format dialog's callbacks

THldGridDesignerCallbacks THldTableWindow::DesignerCallbacks() {
  THldGridDesignerCallbacks callbacks;
  callbacks.MacroList = [](TObject*, TStringList*& List) {
    // The list is passed by reference: a null one is created for the caller, an existing one is
    // extended.
    if (List == nullptr) List = new TStringList;
    List->Add("");
    List->Add("<Formel-Assistent>");
  };
  callbacks.EditFormula = [this](TObject*, bool IsCondition, std::u16string& Text) {
    return EditFormula(IsCondition, Text);
  };
  callbacks.EditText = [this](TObject*, std::string& Text) { return EditText(Text); };
  auto check = [this](bool IsCondition) {
    return [this, IsCondition](TObject*, const std::u16string& ElementName, const std::u16string& Expression,
                               const std::u16string& PropertyName) {
      // The order changes here: the dialog passes element, expression, property, while CheckText
      // takes element, property, expression.
      return CheckText(IsCondition, WideToAnsi(ElementName), WideToAnsi(PropertyName), WideToAnsi(Expression));
    };
  };
  callbacks.CheckExpression = check(false);
  callbacks.CheckCondition = check(true);
  return callbacks;
}

bool THldTableWindow::EditFormula(bool IsCondition, std::u16string& Text) {
  SyncModuleTables();
  THldExpressionDialog& dialog = ExpressionDialog();
  dialog.SelectTable(dynamic_cast<KdbDataSet::TKdbTable*>(Table()));
  dialog.Module = FormModule();
  dialog.Context = 0;
  dialog.IsCondition = IsCondition;
  dialog.SetFormula(WideToAnsi(Text));
  if (dialog.Execute()) {
    // Text is replaced only on OK; after a cancel it stays as it was, although the result is true
    // either way.
    Text = AnsiToWide(dialog.GetFormula());
    FLayoutModified = true;
  }
  return true;
}

bool THldTableWindow::EditText(std::string& Text) {
  THldInputDialog dialog(this);
  if (dialog.Execute("Text", "Text", Text, false)) FLayoutModified = true;
  return true;
}

bool THldTableWindow::CheckText(bool IsCondition, const std::string& ElementName, const std::string& PropertyName,
                                const std::string& Text) {
  // The checks report a bad text by throwing, so reaching the return means that it compiled.
  // Expression errors are caught first because they have a display of their own, which also names
  // the element and the property.
  try {
    SyncModuleTables();
    if (IsCondition)
      FormModule()->CheckCondition(0, AnsiToWide(Text));
    else
      FormModule()->CheckExpression(0, AnsiToWide(Text));
    return true;
  } catch (const KdbDataSet::EKestrelDBExpressionError& e) {
    ShowExpressionError(e, ElementName, PropertyName);
  } catch (const Exception& e) {
    MessageBox(e.Message(), u"Fehler", MB_OK | MB_ICONERROR);
  }
  return false;
}
