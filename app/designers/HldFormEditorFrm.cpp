// The form editor window: its actions, menus and bars, hosting the data
// window, the designer's events and the design grid.
#include "app/designers/HldFormEditorFrm.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/designers/HldEditAreaFrm.h"
#include "app/designers/HldElementPalette.h"
#include "app/designers/HldFormEditorCallbacks.h"
#include "app/designers/HldFormEditorProperties.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldMask.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Menus.h"
#include "platform/ui/designer/ControlDesigner.h"
#include "platform/ui/designer/Inspector.h"

namespace {

// Images of the tool bar, drawn in code: which picture each button shows.
enum TGlyph {
  gAlignLeft, gAlignRight, gAlignTop, gAlignBottom, gCentreH, gCentreV,
  gMaxWidth, gMinWidth, gMaxHeight, gMinHeight, gPrior, gNext, gTabOrder, gTest
};

QImage DrawGlyph(TGlyph Glyph) {
  // A new QImage holds undefined pixels, so the transparent fill must come before any drawing.
  QImage image(20, 20, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const QColor ink(0, 0, 128), box(0, 128, 128);
  // Bars are given by position and size, lines by both end points. In gAlignRight the bars start
  // at 4 and 9 with widths of 12 and 7, so both end at pixel 15 and touch the line at 16.
  auto bar = [&](int X, int Y, int W, int H) { p.fillRect(X, Y, W, H, box); };
  auto line = [&](int X1, int Y1, int X2, int Y2) {
    p.setPen(QPen(ink, 1));
    p.drawLine(X1, Y1, X2, Y2);
  };
  switch (Glyph) {
    case gAlignLeft: line(3, 2, 3, 17); bar(4, 4, 12, 4); bar(4, 11, 7, 4); break;
    case gAlignRight: line(16, 2, 16, 17); bar(4, 4, 12, 4); bar(9, 11, 7, 4); break;
    case gAlignTop: line(2, 3, 17, 3); bar(4, 4, 4, 12); bar(11, 4, 4, 7); break;
    case gAlignBottom: line(2, 16, 17, 16); bar(4, 4, 4, 12); bar(11, 9, 4, 7); break;
    case gCentreH: line(10, 2, 10, 17); bar(4, 4, 12, 4); bar(7, 11, 6, 4); break;
    case gCentreV: line(2, 10, 17, 10); bar(4, 4, 4, 12); bar(11, 7, 4, 6); break;
    case gMaxWidth: bar(3, 4, 14, 4); bar(3, 11, 14, 4); line(2, 2, 2, 17); line(17, 2, 17, 17); break;
    case gMinWidth: bar(7, 4, 6, 4); bar(7, 11, 6, 4); line(6, 2, 6, 17); line(13, 2, 13, 17); break;
    case gMaxHeight: bar(4, 3, 4, 14); bar(11, 3, 4, 14); line(2, 2, 17, 2); line(2, 17, 17, 17); break;
    case gMinHeight: bar(4, 7, 4, 6); bar(11, 7, 4, 6); line(2, 6, 17, 6); line(2, 13, 17, 13); break;
    case gPrior: {
      // The triangles are filled with the brush alone; an outline would make them a pixel larger.
      p.setBrush(ink);
      p.setPen(Qt::NoPen);
      const QPoint tri[] = {{13, 4}, {5, 10}, {13, 16}};
      p.drawPolygon(tri, 3);
      break;
    }
    case gNext: {
      p.setBrush(ink);
      p.setPen(Qt::NoPen);
      const QPoint tri[] = {{6, 4}, {14, 10}, {6, 16}};
      p.drawPolygon(tri, 3);
      break;
    }
    case gTabOrder:
      // Three bars at y = 3, 8 and 13 stand for controls in a row, beside an arrow pointing down
      // with its tip at (15, 15).
      for (int i = 0; i < 3; ++i) bar(3, 3 + i * 5, 9, 3);
      line(15, 3, 15, 15); line(13, 13, 15, 15); line(17, 13, 15, 15);
      break;
    case gTest: {
      p.setBrush(QColor(0, 128, 0));
      p.setPen(Qt::NoPen);
      const QPoint tri[] = {{5, 3}, {16, 10}, {5, 17}};
      p.drawPolygon(tri, 3);
      break;
    }
  }
  return image;
}

// Name is the key by which ActionByName, the menus, the tool bar and UpdateActionStates find an
// action, so renaming one means changing all of these. A ShortCut of 0 means that none is set.
struct TEditorAction {
  const char* Name;
  const char* Caption;  // UTF-8
  const char* Hint;
  TShortCut ShortCut;
};

// The editor's actions with their captions, hints and shortcuts.
const TEditorAction EditorActions[] = {
    {"CopyAct", "&Kopieren", "Kopieren", TShortCut(scCtrl | 'C')},
    {"CutAct", "&Ausschneiden", "Ausschneiden", TShortCut(scCtrl | 'X')},
    {"PasteAct", "&Einfügen", "Einfügen", TShortCut(scCtrl | 'V')},
    {"DeleteAct", "Löschen", "Löschen", TShortCut(VK_DELETE)},
    {"UndoAct", "Rückgängig", "Rückgängig", TShortCut(scCtrl | 'Z')},
    {"AlignLeftAct", "Links", "Linksbündig ausrichten", 0},
    {"AlignTopAct", "Oben", "Am oberen Rand ausrichten", 0},
    {"AlignRightAct", "Rechts", "Rechtsbündig ausrichten", 0},
    {"AlignBottomAct", "Unten", "Am unteren Rand ausrichten", 0},
    {"MaxWidthAct", "Maximale Breite", "Breitestes Feld", 0},
    {"MaxHeightAct", "Maximale Höhe", "Höchstes Feld", 0},
    {"MinWidthAct", "Minmale Breite", "Schmalstes Feld", 0},
    {"MinHeightAct", "Minimale Höhe", "Niedrigstes Feld", 0},
    {"CentreHorzAct", "Horizontal zentriert", "Horizontal zentrieren", 0},
    {"CentreVertAct", "Vertikal zentriert", "Vertikal zentrieren", 0},
    {"MenuStructureAct", "&Menüstruktur", "Menüstruktur bearbeiten", 0},
    {"NextPageAct", "&Nächste Seite", "Nächste Seite", 0},
    {"PriorPageAct", "&Vorherige Seite", "Vorherige Seite", 0},
    {"TabOrderAct", "&Reihenfolge...", "Tabulator Reihenfolge", 0},
    {"BringToFrontAct", "Nach &vorne", "In den Vordergrund", 0},
    {"SendToBackAct", "Nach &hinten", "In den Hintergrund", 0},
    {"NewPageAct", "&Neue Seite einfügen", "Dem selektierten Register eine neue Seite hinzufügen", 0},
    {"SelectAllAct", "Alles &auswählen", "Alles auswählen", TShortCut(scCtrl | 'A')},
    {"TestFormAct", "Formular &testen", "Formular testen", TShortCut(VK_F9)},
    {"GridSettingsAct", "R&astereinstellungen...", "Rastereinstellungen", 0},
};

}  // namespace

// 32767 is the largest signed 16-bit number, taken here in form units and converted to pixels.
// Moving, sizing and the designer's drag limit share this one bound, for both directions.
int32_t THldFormEditorForm::MaxEdgePixels() { return FormUnitsToPixelsX(32767); }

THldFormEditorForm::THldFormEditorForm(TComponent* AOwner) : THldStandardForm(AOwner) {
  SetName("HldFormEditorForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The order matters: the menus and bars look up the actions by name, and the layout needs the
  // tool bar and status bar they create.
  CreateActions();
  CreateMenusAndBars();
  FEditArea = new THldEditAreaForm(this);
  layout->addWidget(FToolBar);
  // The stretch of 1 gives the edit area the height that the two bars leave over.
  layout->addWidget(FEditArea, 1);
  layout->addWidget(FStatusBar);
  FEditArea->show();
  // The designer comes from the edit area, so it can be set up and connected only after that
  // exists.
  FDesigner = FEditArea->FormDesigner;
  FDesigner->PopupMenu = FDesignerMenu;
  DraggedPrototype = [] { return THldElementPalette::DraggedComponent(); };
  ConnectDesigner();
  resize(640, 480);
}

THldFormEditorForm::~THldFormEditorForm() {
  // The designer lets go of the inspector and stops before the window is deleted, since it works
  // on that window's controls.
  FDesigner->SetInspector(nullptr);
  FDesigner->SetActive(false);
  if (FDataWindow != nullptr) {
    // Without this, events sent while the window is being destroyed would still reach eventFilter.
    FDataWindow->removeEventFilter(this);
    FDataWindow->CloseTables();
    // The controls leave the design state while they still exist; MaskControls needs the window
    // for this.
    for (QWidget* control : MaskControls())
      if (auto* component = dynamic_cast<TComponent*>(control)) component->SetDesigning(false);
    delete FDataWindow;
    FDataWindow = nullptr;
  }
  // The property editors and callbacks are released only after the window they served is gone.
  FProperties.reset();
  FCallbacks.reset();
}

void THldFormEditorForm::CreateActions() {
  FActions = new TActionList(this);
  for (const TEditorAction& a : EditorActions) {
    auto* action = new TAction(FActions);
    action->SetName(a.Name);
    // The table's texts are UTF-8, while captions and hints are kept in the ANSI code page.
    action->SetCaption(Utf8ToAnsi(a.Caption));
    action->SetHint(Utf8ToAnsi(a.Hint));
    if (a.ShortCut != 0) action->SetShortCut(a.ShortCut);
  }
  // Binds a command to an action of the table. The name must exist there, because the action found
  // is used unchecked.
  auto on = [this](const char* Name, std::function<void()> Run) {
    ActionByName(Name)->OnExecute = [Run = std::move(Run)](TObject*) { Run(); };
  };
  on("DeleteAct", [this] { DeleteSelection(); });
  on("UndoAct", [this] { Undo(); });
  // The first argument is the horizontal direction, the second the vertical one. 1, 2 and 3 run
  // from left or top over the centre to right or bottom, and 0 is passed for the direction not
  // concerned.
  on("AlignLeftAct", [this] { AlignSelection(1, 0); });
  on("CentreHorzAct", [this] { AlignSelection(2, 0); });
  on("AlignRightAct", [this] { AlignSelection(3, 0); });
  on("AlignTopAct", [this] { AlignSelection(0, 1); });
  on("CentreVertAct", [this] { AlignSelection(0, 2); });
  on("AlignBottomAct", [this] { AlignSelection(0, 3); });
  // Here 1 takes the smallest and 2 the largest size, first for the width, then for the height.
  on("MinWidthAct", [this] { SizeSelection(1, 0); });
  on("MaxWidthAct", [this] { SizeSelection(2, 0); });
  on("MinHeightAct", [this] { SizeSelection(0, 1); });
  on("MaxHeightAct", [this] { SizeSelection(0, 2); });
  on("MenuStructureAct", [this] { EditMenuStructure(); });
  on("NextPageAct", [this] { NextPage(); });
  on("PriorPageAct", [this] { PriorPage(); });
  on("TabOrderAct", [this] { EditTabOrder(); });
  on("BringToFrontAct", [this] { BringToFront(); });
  on("SendToBackAct", [this] { SendToBack(); });
  on("NewPageAct", [this] { NewPage(); });
  on("SelectAllAct", [this] { SelectAll(); });
  on("TestFormAct", [this] { TestForm(); });
  on("GridSettingsAct", [this] { EditGridSettings(); });
  on("CopyAct", [this] { CopySelection(); });
  on("CutAct", [this] { CutSelection(); });
  on("PasteAct", [this] { PasteControls(); });
  // A Qt action reacts to its shortcut only when it belongs to a widget. Adding them all to the
  // window makes the keys work apart from the menus and bars.
  for (int32_t i = 0; i < FActions->ActionCount(); ++i) addAction(FActions->Actions(i)->QtAction());
}

// Searches the list from the start and returns null for an unknown name.
TAction* THldFormEditorForm::ActionByName(const std::string& Name) const {
  for (int32_t i = 0; i < FActions->ActionCount(); ++i)
    if (FActions->Actions(i)->Name() == Name) return FActions->Actions(i);
  return nullptr;
}

void THldFormEditorForm::CreateMenusAndBars() {
  FMainMenu = new TMainMenu(this);
  // Builds a menu from action names and hangs it into Parent, which may be the main menu or
  // another item. The new item is returned so that more entries or submenus can follow.
  auto addMenu = [this](TMenuItem& Parent, const char* Caption, std::initializer_list<const char*> Names) {
    auto* top = new TMenuItem(nullptr);
    top->SetCaption(Utf8ToAnsi(Caption));
    top->SetGroupIndex(2);
    for (const char* name : Names) {
      auto* item = new TMenuItem(nullptr);
      // The comparison goes through std::string, because comparing two char pointers would compare
      // addresses, not text.
      if (std::string(name) == "-") {
        item->SetCaption("-");
      } else {
        item->SetAction(ActionByName(name));
      }
      top->Add(item);
    }
    Parent.Add(top);
    return top;
  };
  TMenuItem* edit = addMenu(*FMainMenu->Items(), "&Bearbeiten",
                            {"UndoAct", "-", "CutAct", "CopyAct", "PasteAct", "DeleteAct", "-", "SelectAllAct", "-",
                             "NewPageAct", "PriorPageAct", "NextPageAct", "-", "MenuStructureAct"});
  // The menu item shows the dialog's dots.
  edit->Items(edit->Count() - 1)->SetCaption(Utf8ToAnsi("&Menüstruktur..."));
  TMenuItem* form = addMenu(*FMainMenu->Items(), "&Formular", {"TestFormAct", "-"});
  addMenu(*form, "&Position",
          {"AlignLeftAct", "CentreHorzAct", "AlignRightAct", "AlignTopAct", "CentreVertAct", "AlignBottomAct"});
  addMenu(*form, "&Größe", {"MinWidthAct", "MaxWidthAct", "MinHeightAct", "MaxHeightAct"});
  // These entries follow the two submenus and so cannot be in the list given to addMenu. The menu
  // then reads: test, separator, position, size, separator, tab order, grid.
  for (const char* name : {"-", "TabOrderAct", "GridSettingsAct"}) {
    auto* item = new TMenuItem(nullptr);
    if (std::string(name) == "-")
      item->SetCaption("-");
    else
      item->SetAction(ActionByName(name));
    form->Add(item);
  }
  SetMenu(FMainMenu);

  // The popup menu is a plain Qt menu but uses the same underlying actions. Enabling and disabling
  // in UpdateActionStates therefore shows in it as well.
  FDesignerMenu = new QMenu(this);
  for (const char* name : {"CutAct", "CopyAct", "PasteAct", "DeleteAct", "SelectAllAct", "-", "BringToFrontAct",
                           "SendToBackAct", "-", "NewPageAct", "PriorPageAct", "NextPageAct"}) {
    if (std::string(name) == "-")
      FDesignerMenu->addSeparator();
    else
      FDesignerMenu->addAction(ActionByName(name)->QtAction());
  }

  FToolBar = new TToolBar(this);
  FToolBar->SetName("ToolBarFormEditor");
  FToolBar->SetButtonWidth(27);
  FToolBar->SetButtonHeight(27);
  TImageList* images = FToolBar->CreateOwnImages();
  // An entry without a name makes a separator, and its glyph is not drawn.
  const std::pair<const char*, TGlyph> buttons[] = {
      {"AlignLeftAct", gAlignLeft}, {"AlignRightAct", gAlignRight}, {"AlignTopAct", gAlignTop},
      {"AlignBottomAct", gAlignBottom}, {"CentreHorzAct", gCentreH}, {"CentreVertAct", gCentreV},
      {nullptr, gAlignLeft}, {"MaxWidthAct", gMaxWidth}, {"MinWidthAct", gMinWidth},
      {"MaxHeightAct", gMaxHeight}, {"MinHeightAct", gMinHeight}, {nullptr, gAlignLeft},
      {"PriorPageAct", gPrior}, {"NextPageAct", gNext}, {nullptr, gAlignLeft},
      {"TabOrderAct", gTabOrder}, {"TestFormAct", gTest}};
  for (const auto& [name, glyph] : buttons) {
    if (name == nullptr) {
      FToolBar->AddSeparator();
      continue;
    }
    // The picture is added to the bar's own image list, and the result of Add tells the button
    // which image to show.
    FToolBar->AddButton(ActionByName(name), images->Add(DrawGlyph(glyph)));
  }

  FStatusBar = new TStatusBar(this);
  FStatusBar->SetName("FormEditorStatusBar");
  FStatusBar->AddPanel(200);
}

void THldFormEditorForm::ConnectDesigner() {
  // Only the form and the mask controls can be selected. Helper widgets inside a control are not
  // designed on their own.
  FDesigner->IsDesignable = [this](QWidget* Widget) {
    return Widget == FDataWindow || dynamic_cast<IHldMaskControl*>(Widget) != nullptr;
  };
  // Controls can be placed on the form or on a sheet. A page control is no container itself: what
  // it shows lies on its sheets.
  FDesigner->IsContainer = [this](QWidget* Widget) {
    return Widget == FDataWindow || dynamic_cast<THldTabSheet*>(Widget) != nullptr;
  };
  FDesigner->OnSelectionChange = [this] {
    // A value still being typed in the inspector is stored when the selection changes, so it is
    // not lost.
    if (FInspector) FInspector->StorePendingEdit();
    // Takes the focus back to the form so that the keys reach the designer; DeleteSelection, too,
    // asks where the focus is. The second test is needed because isAncestorOf is false for the
    // window itself, and focus already inside the form is left alone.
    if (FDataWindow != nullptr && !FDataWindow->isAncestorOf(QApplication::focusWidget()) &&
        QApplication::focusWidget() != FDataWindow)
      FDataWindow->setFocus();
    UpdateActionStates();
  };
  FDesigner->OnChange = [this] { MarkModified(true); };
  FDesigner->OnCustomizeGrabs = [this](QWidget* Control, TDesignGrabMask& Enabled) {
    // The form's top left corner is fixed, so it gets grabs at the right, the bottom and the
    // corner between them. A sheet has none, as its page control sets its size.
    if (Control == FDataWindow)
      Enabled = TDesignGrabMask((1 << dgBottom) | (1 << dgRight) | (1 << dgBottomRight));
    else if (dynamic_cast<THldTabSheet*>(Control) != nullptr)
      Enabled = 0;
  };
  FDesigner->OnMoveLimit = [this](QWidget* Control, QRect& Limit) {
    // Nothing may reach beyond what a form file stores.
    const int32_t edge = MaxEdgePixels();
    if (Control == FDataWindow) {
      // The form's size is what counts, so the limit starts at its own position. QRect includes
      // its right column: at x = 10 with an edge of 1000, right is 1009 and the width exactly
      // 1000.
      Limit.setRight(Control->x() + edge - 1);
      Limit.setBottom(Control->y() + edge - 1);
    } else {
      // For a control the limit is only narrowed; a tighter one set by the designer stays in
      // force.
      Limit.setRight(std::min(Limit.right(), edge - 1));
      Limit.setBottom(std::min(Limit.bottom(), edge - 1));
    }
  };
  FDesigner->OnKeyDown = [this](QKeyEvent* Event, bool& Handled) { KeyDown(Event, Handled); };
}

// --- Hosting ---

void THldFormEditorForm::SetDataWindow(THldDataWindow* Window) {
  FDataWindow = Window;
  // A null window only clears the pointer; the steps below need a window.
  if (Window == nullptr) return;
  if (Window->parentWidget() != FEditArea->Canvas()) {
    // With Qt::Widget the window becomes a child of the canvas instead of a window of its own. Qt
    // hides a widget when its parent changes, so the call of show further down is needed.
    Window->setParent(FEditArea->Canvas(), Qt::Widget);
    Window->move(10, 10);
  }
  Window->SetDesignState(true);
  // The window is never dragged, only sized from its grabs.
  FDesigner->SetFixed(Window, true);
  // The window's own bars and menus are not part of the form; the standard
  // user menu and bar stay for the menu designer.
  for (QWidget* bar : {static_cast<QWidget*>(Window->UserModeToolBarStandard()),
                       static_cast<QWidget*>(Window->UserModeToolBar()),
                       static_cast<QWidget*>(Window->NoUserModeToolBar()), Window->GetToolBar(),
                       Window->GetStatusBar()})
    if (bar != nullptr) bar->hide();
  // The window's menu is taken off, so that the editor's own menu is the one in use.
  Window->SetMenu(nullptr);
  // No data command runs while the form is designed, and none of their
  // keys competes with the editor's (the hosted window never runs).
  if (TActionList* actions = Window->ActionList()) {
    actions->SetState(TActionListState::asSuspended);
    for (int32_t i = 0; i < actions->ActionCount(); ++i) actions->Actions(i)->SetShortCut(0);
  }
  // The filter reports later changes of size, by grabs or keys, so that the scroll range can
  // follow.
  Window->installEventFilter(this);
  Window->show();
  // The window's client area is the form's page: the editor scrolls, not
  // the window, and a save stores the page as the file had it.
  Window->resize(Window->size() + Window->FormPageSize() - Window->ClientSize());
  // LoadGridSettings reads the form model without checking for a window, so it may run only once
  // FDataWindow is set.
  LoadGridSettings();
  ConnectPropertyEditors();
  // The 10 pixels match the window's offset on the canvas, so its right and bottom edges can be
  // scrolled into view.
  FEditArea->SetScrollRange(Window->width() + 10, Window->height() + 10);
}

// Collects the widgets that are mask controls, those on sheets included if the window's walk
// reaches them. Without a window the list is empty, so callers need no check of their own.
std::vector<QWidget*> THldFormEditorForm::MaskControls() const {
  std::vector<QWidget*> controls;
  if (FDataWindow == nullptr) return controls;
  FDataWindow->ForEachControl([&](TComponent* Control, bool&) {
    if (auto* widget = dynamic_cast<QWidget*>(Control); widget != nullptr && dynamic_cast<IHldMaskControl*>(Control))
      controls.push_back(widget);
  });
  return controls;
}

void THldFormEditorForm::PrepareControls() {
  for (QWidget* control : MaskControls()) {
    // The cast cannot fail, since MaskControls found each widget through its TComponent.
    dynamic_cast<TComponent*>(control)->SetDesigning(true);
    PrepareControl(control);
  }
  RebuildGrid();
}

void THldFormEditorForm::ActivateDesigner() {
  // Showing the editor again has no effect while the designer is active.
  if (FDataWindow == nullptr || FDesigner->Active()) return;
  // The host is known by now.
  if (FCallbacks != nullptr) {
    FCallbacks->Project = Project;
    FCallbacks->Scripting = Scripting;
  }
  // The controls are prepared before the designer starts. The root is set before it is activated,
  // and the form is selected last, when the designer can handle the selection.
  PrepareControls();
  FDesigner->SetRoot(FDataWindow);
  FDesigner->SetActive(true);
  FDesigner->Select(FDataWindow);
  UpdateActionStates();
  // The report appears once in the life of the editor. The flag is set before the call, so a show
  // triggered by the report itself would not repeat it.
  if (!FOutsideReported) {
    FOutsideReported = true;
    ReportElementsOutside();
  }
}

void THldFormEditorForm::DoShow() {
  THldStandardForm::DoShow();
  ActivateDesigner();
}

bool THldFormEditorForm::eventFilter(QObject* Watched, QEvent* Event) {
  // When Qt delivers the resize event, width and height already hold the new size. The event is
  // not consumed but passed on to the base class.
  if (Watched == FDataWindow && Event->type() == QEvent::Resize)
    FEditArea->SetScrollRange(FDataWindow->width() + 10, FDataWindow->height() + 10);
  return THldStandardForm::eventFilter(Watched, Event);
}

// --- IHldFormEditorWindow ---

THldStandardForm* THldFormEditorForm::NewDataWindow() { return new THldDataWindow(nullptr, FEditArea->Canvas()); }

void THldFormEditorForm::HostDataWindow(THldStandardForm* Window) {
  // A window of another type turns into null in the cast, so the editor is then left without a
  // form.
  SetDataWindow(dynamic_cast<THldDataWindow*>(Window));
}

void THldFormEditorForm::SetFormEditorHooks(std::function<void()> Saved, std::function<void()> Test) {
  // The hook is wrapped to drop the editor argument. An empty function may be passed: it is tested
  // at the time of the call.
  OnSaved = [Saved = std::move(Saved)](THldFormEditorForm&) {
    if (Saved) Saved();
  };
  OnTestForm = [Test = std::move(Test)](THldFormEditorForm&) {
    if (Test) Test();
  };
}

void THldFormEditorForm::SetFormEditorHost(THldProject* AProject, TKdbEasyScripting* AScripting,
                                           std::function<TComponent*(const std::string& TableFile)> GetTable,
                                           std::function<bool(std::string& Name)> NewMacro) {
  Project = AProject;
  Scripting = AScripting;
  OnGetTable = std::move(GetTable);
  OnNewMacro = std::move(NewMacro);
  // If the callbacks do not exist yet, ActivateDesigner hands these values over later.
  if (FCallbacks != nullptr) {
    FCallbacks->Project = Project;
    FCallbacks->Scripting = Scripting;
  }
}

// --- IHldDesignWindow ---

std::string THldFormEditorForm::PaletteTableName() const {
  if (FDataWindow == nullptr) return std::string();
  // A data set that is no table has no file to name and gives an empty string, as does a missing
  // window. Otherwise the table's file name is returned without folder and extension.
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(FDataWindow->Table());
  if (table == nullptr) return std::string();
  return ExtractFileNameNoExt(table->TableName());
}

KdbDataSet::TKdbDataSet* THldFormEditorForm::PaletteTable() {
  return FDataWindow != nullptr ? FDataWindow->Table() : nullptr;
}

void THldFormEditorForm::SetInspector(TInspector* Inspector) {
  SetObjectInspector(Inspector);
}

void THldFormEditorForm::SetObjectInspector(TInspector* Inspector) {
  // The pointer is kept here besides the designer's, because SelectAll and DeleteSelection detach
  // it from the designer for a while and restore it from this field.
  FInspector = Inspector;
  FDesigner->SetInspector(Inspector);
}

void THldFormEditorForm::InspectorCallEditor(const std::string& PropertyName) {
  if (OnInspectorCallEditor) OnInspectorCallEditor(PropertyName);
}

void THldFormEditorForm::InspectorValueChanged(const std::string& PropertyName) {
  if (OnInspectorValueChanged) {
    // With a handler its work runs as one change, and marking is left to RunAsChange. Without one,
    // the form is just marked as modified.
    RunAsChange([&] { OnInspectorValueChanged(PropertyName); });
    return;
  }
  MarkModified(true);
}

bool THldFormEditorForm::InspectorExternalEditorEnabled(const std::string& PropertyName) {
  // Without a handler no property offers an external editor.
  return OnInspectorExternalEditorEnabled ? OnInspectorExternalEditorEnabled(PropertyName) : false;
}

void THldFormEditorForm::FocusEditArea() {
  // The form gets the focus so that keys go to the designer; the edit area is the fallback while
  // no form is hosted.
  if (FDataWindow != nullptr)
    FDataWindow->setFocus();
  else
    FEditArea->setFocus();
}

// --- THldStandardForm ---

QWidget* THldFormEditorForm::GetStatusBar() { return FStatusBar; }
QWidget* THldFormEditorForm::GetToolBar() { return FToolBar; }
// The modified state is held in the designer alone, so there is no second flag here to keep in
// step.
bool THldFormEditorForm::IsModified() { return FDesigner->Modified; }

bool THldFormEditorForm::UsesTable(KdbDataSet::TKdbTable* Table) {
  return FDataWindow != nullptr && FDataWindow->UsesTable(Table);
}

void THldFormEditorForm::StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) {
  THldStandardForm::StoreConfiguration(Configuration, OpenFlag);
  // Set after the base class has filled the record, so that its values cannot overwrite the design
  // mark.
  Configuration.Design = 1;
}

// --- Grid ---

void THldFormEditorForm::LoadGridSettings() {
  THldMask& form = FDataWindow->FormModel();
  // Any value other than 0 counts as on, which covers the -1 that EditGridSettings writes.
  FDesigner->SnapToGrid = form.SnapToGrid != 0;
  // A step of 0 or less in the file counts as 8 units; a step below one
  // pixel as one pixel.  The file keeps its value until the grid dialog.
  const int32_t units = form.GridStep > 0 ? form.GridStep : 8;
  FDesigner->SetGridStep(std::max(1, FormUnitsToPixelsX(units)));
  FDisplayGrid = form.ShowGrid != 0;
  // The step and the display flag must be set before this, as the tile is built from both.
  RebuildGrid();
}

void THldFormEditorForm::SetDisplayGrid(bool Value) {
  FDisplayGrid = Value;
  RebuildGrid();
}

void THldFormEditorForm::ApplyGridBrush(QWidget* Widget) {
  QPalette palette = Widget->palette();
  const QPalette::ColorRole role = Widget->backgroundRole();
  // The plain colour is still held by the brush when a texture is set. It can therefore be read
  // again on the next call, and switching the grid off brings it back.
  const QColor colour = palette.color(role);
  if (FDisplayGrid && !FGridTile.isNull()) {
    QBrush brush(colour);
    brush.setTexture(FGridTile);
    palette.setBrush(role, brush);
  } else {
    palette.setBrush(role, QBrush(colour));
  }
  Widget->setPalette(palette);
  Widget->update();
}

void THldFormEditorForm::RebuildGrid() {
  if (FDataWindow == nullptr) return;
  QWidget* page = FDataWindow->Page();
  // A step of 0 would give a null pixmap, on which nothing can be painted.
  const int32_t step = std::max(1, FDesigner->GridStep());
  const QColor colour = page->palette().color(page->backgroundRole());
  const QColor dot = page->palette().color(page->foregroundRole());
  // The tile is one grid cell with a dot in its corner. Repeated as a texture, a step of 8 puts
  // dots at 0, 8, 16 and so on in both directions.
  FGridTile = QPixmap(step, step);
  FGridTile.fill(colour);
  {
    // The inner block ends the painter before the tile is used as a texture; a pixmap should not
    // be copied while it is being painted on.
    QPainter p(&FGridTile);
    p.setPen(dot);
    p.drawPoint(0, 0);
  }
  // The page and the sheets share one tile, filled with the page's background colour. Calling this
  // again after a new sheet or step repaints them together.
  ApplyGridBrush(page);
  for (QWidget* control : MaskControls())
    if (dynamic_cast<THldTabSheet*>(control) != nullptr) ApplyGridBrush(control);
}
