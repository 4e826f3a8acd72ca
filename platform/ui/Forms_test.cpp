/*
 * Drives forms through their public interface and reads the outcome from Qt's own state: window
 * flags, geometry, the MDI area's frame list and guarded pointers that turn null on deletion.
 * Tests with MDI children call MakeHost before MakeChild, since entering the MDI area depends on
 * the application's main form. Work that Qt queues is pumped by hand before it is checked:
 * processEvents for posted messages and layout, RunDeferredDeletes for forms freed through
 * deleteLater. The later tests cover how the host merges menus by group index and how it arranges
 * its children.
 */
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class FormsTest : public UiFixture {
protected:
  // Needs an MDI host as the main form, otherwise SetFormStyle throws. The child has no owner and
  // comes back hidden, already inside its frame, so bounds, state and hooks can be set before
  // Show.
  TForm* MakeChild(const std::string& Name) {
    auto* form = new TForm(nullptr);
    form->SetName(Name);
    form->SetFormStyle(TFormStyle::fsMDIChild);
    return form;
  }
};

// A control that counts how often it is destroyed.
class TCountedControl : public TWidgetComponent<QWidget> {
public:
  // Owner and Qt parent are passed separately, so a control can be owned by the form yet shown in
  // a panel. Destroyed is kept by reference and must outlive the control.
  TCountedControl(TComponent* AOwner, QWidget* Parent, int& Destroyed)
      : TWidgetComponent<QWidget>(AOwner), FDestroyed(Destroyed) {
    // A null Parent leaves the parent as the base constructor set it.
    if (Parent != nullptr) setParent(Parent);
  }
  // Counts each destructor run, so a control that is never freed shows as a total that is too low.
  ~TCountedControl() override { ++FDestroyed; }

private:
  int& FDestroyed;
};

// One form for each place a form can live: a window of its own, the MDI area, and inside a panel.
TEST_F(FormsTest, NoFormIsVisibleBeforeItsHostShowsIt) {
  TMdiHostForm* host = MakeHost();
  auto* panel = new TPanel(host);
  // QWidget visibility also depends on the ancestors; with the panel shown, the embedded form's
  // hidden state is its own doing.
  panel->show();
  auto* topLevel = new TForm(nullptr);
  TForm* child = MakeChild("Kind");
  auto* embedded = new TForm(panel);
  // Lets any show that was queued during creation happen now, so that it would be caught by the
  // checks below.
  QCoreApplication::processEvents();
  for (TForm* form : {topLevel, child, embedded}) EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(child->MDIFrame()->isVisible());

  for (TForm* form : {topLevel, child, embedded}) form->Show();
  for (TForm* form : {topLevel, child, embedded}) EXPECT_TRUE(form->Visible());
  EXPECT_TRUE(child->MDIFrame()->isVisible());
  // Has no owner, so it is freed by hand; the embedded form goes with its panel.
  delete topLevel;
}

TEST_F(FormsTest, AFormOwnedByAPanelShowsInsideIt) {
  auto* window = new TForm(nullptr);
  window->resize(400, 300);
  auto* panel = new TPanel(window);
  // Deliberately smaller than the 400 x 300 window and away from its origin, so that panel and
  // window coordinates cannot be mistaken for each other.
  panel->setGeometry(50, 40, 200, 150);
  window->Show();
  auto* form = new TForm(panel);
  form->SetName("Eingebettet");
  form->SetBounds(10, 5, 100, 80);
  form->Show();

  EXPECT_TRUE(form->IsEmbedded());
  EXPECT_EQ(form->parentWidget(), panel);
  EXPECT_FALSE(form->isWindow());
  EXPECT_EQ(form->Bounds(), QRect(10, 5, 100, 80));
  // The host area is the owner's client area, 200 x 150, and not that of the surrounding window.
  EXPECT_EQ(form->HostClientRect(), QRect(0, 0, 200, 150));
  // The offsets add up through the panel: 50 + 10 = 60 across and 40 + 5 = 45 down.
  EXPECT_EQ(form->mapTo(window, QPoint(0, 0)), QPoint(60, 45));
  EXPECT_EQ(panel->FindComponent(form->Name()), form);
}

// Takes a child through normal, maximized, minimized and back to normal, reading bounds and state
// from the form each time.
TEST_F(FormsTest, MdiChildBoundsAndStatesAreInTheHostsClientArea) {
  TMdiHostForm* host = MakeHost();
  TForm* child = MakeChild("Kunden");
  child->SetBounds(10, 20, 300, 200);
  child->Show();
  QCoreApplication::processEvents();

  EXPECT_TRUE(child->IsMDIChild());
  EXPECT_EQ(child->MDIFrame()->mdiArea(), host->MDIArea());
  EXPECT_EQ(child->Bounds(), QRect(10, 20, 300, 200));
  // QMdiArea is a scroll area, so its children live in the viewport; the area's own rectangle
  // could include a border.
  EXPECT_EQ(child->HostClientRect(), host->MDIArea()->viewport()->rect());
  EXPECT_EQ(child->WindowState(), TWindowState::wsNormal);

  child->SetWindowState(TWindowState::wsMaximized);
  EXPECT_EQ(child->WindowState(), TWindowState::wsMaximized);
  // Compares sizes alone, because the position of a maximized frame is not part of what is checked
  // here.
  EXPECT_EQ(child->Bounds().size(), child->HostClientRect().size());

  child->SetWindowState(TWindowState::wsMinimized);
  EXPECT_EQ(child->WindowState(), TWindowState::wsMinimized);

  child->SetWindowState(TWindowState::wsNormal);
  EXPECT_EQ(child->WindowState(), TWindowState::wsNormal);
  // The normal bounds have to survive both the maximized and the minimized state.
  EXPECT_EQ(child->Bounds(), QRect(10, 20, 300, 200));
}

TEST_F(FormsTest, AStateSetWhileHiddenTakesEffectOnShow) {
  MakeHost();
  TForm* child = MakeChild("Kunden");
  child->SetWindowState(TWindowState::wsMaximized);
  // Setting the state must not show the form as a side effect, which Qt's showMaximized would do.
  EXPECT_FALSE(child->Visible());
  child->Show();
  EXPECT_EQ(child->WindowState(), TWindowState::wsMaximized);
}

TEST_F(FormsTest, AnMdiChildNeedsAnMdiHost) {
  auto* plain = new TForm(nullptr);
  // Replaces the main form with a plain TForm, which has no MDI area to move a child into.
  SetMainForm(plain);
  TForm form(nullptr);
  EXPECT_THROW(form.SetFormStyle(TFormStyle::fsMDIChild), Exception);
  // The refused style must not stick: after the exception the form still counts as no MDI child.
  EXPECT_FALSE(form.IsMDIChild());
}

TEST_F(FormsTest, AStayOnTopFormStaysAboveAndVisible) {
  TForm form(nullptr);
  form.Show();
  form.SetFormStyle(TFormStyle::fsStayOnTop);
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // Qt hides a widget when its window flags change, so a visible form has to be shown again after
  // the hint is set or cleared.
  EXPECT_TRUE(form.Visible());
  form.SetFormStyle(TFormStyle::fsNormal);
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(form.Visible());
  // Into the MDI area the hint does not go along.
  MakeHost();
  form.SetFormStyle(TFormStyle::fsStayOnTop);
  form.SetFormStyle(TFormStyle::fsMDIChild);
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // The way back out: the form drops its frame, becomes a window again and gets the hint it had
  // lost in the MDI area.
  form.SetFormStyle(TFormStyle::fsStayOnTop);
  EXPECT_FALSE(form.IsMDIChild());
  EXPECT_EQ(form.MDIFrame(), nullptr);
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(FormsTest, TheCloseStepDecidesWhatClosingDoes) {
  // One row per outcome: what the hooks answer, and what must then be left of the form and its
  // frame.
  struct Case {
    const char* Name;
    bool Allow;
    TCloseAction Action;  // what OnClose sets
    bool Freed, Visible;
    TWindowState State;
  };
  // The refused row still names caFree, so a close step that ran in spite of the refusal would
  // show up as a freed form.
  const Case cases[] = {
      {"refused", false, TCloseAction::caFree, false, true, TWindowState::wsNormal},
      {"hide", true, TCloseAction::caHide, false, false, TWindowState::wsNormal},
      {"free", true, TCloseAction::caFree, true, false, TWindowState::wsNormal},
      {"minimise", true, TCloseAction::caMinimize, false, true, TWindowState::wsMinimized},
      {"nothing", true, TCloseAction::caNone, false, true, TWindowState::wsNormal},
  };
  MakeHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Guarded pointers turn null when the object dies, which makes the freeing of form and frame
    // observable without touching dead memory.
    QPointer<TForm> child = MakeChild("Kunden");
    QPointer<QMdiSubWindow> frame = child->MDIFrame();
    child->Show();
    int queries = 0, closes = 0;
    // The hooks capture locals of this loop pass by reference; a surviving child is deleted before
    // the pass ends, so they never outlast them.
    child->OnCloseQuery = [&](TObject*, bool& CanClose) {
      ++queries;
      CanClose = c.Allow;
    };
    child->OnClose = [&](TObject*, TCloseAction& Action) {
      ++closes;
      Action = c.Action;
    };
    child->Close();
    // caFree goes through deleteLater, so the pointers are not null until the deferred deletes
    // have run.
    RunDeferredDeletes();
    EXPECT_EQ(queries, 1);
    // A refused query must end the protocol before OnClose is reached.
    EXPECT_EQ(closes, c.Allow ? 1 : 0);
    EXPECT_EQ(child.isNull(), c.Freed);
    EXPECT_EQ(frame.isNull(), c.Freed);
    if (!c.Freed) {
      EXPECT_EQ(child->Visible(), c.Visible);
      if (c.Visible) {
        EXPECT_EQ(child->WindowState(), c.State);
      }
      // Removes the survivor, so that the next case starts without a leftover child in the area.
      delete child.data();
    }
  }
}

// No close hooks are set, so the default action of each kind of form decides.
TEST_F(FormsTest, AnMdiChildMinimisesAndAWindowHidesByDefault) {
  MakeHost();
  TForm* child = MakeChild("Kunden");
  child->Show();
  child->Close();
  // A minimised child still counts as visible; closing it only changed its state.
  EXPECT_TRUE(child->Visible());
  EXPECT_EQ(child->WindowState(), TWindowState::wsMinimized);

  auto* window = new TForm(nullptr);
  window->Show();
  window->Close();
  EXPECT_FALSE(window->Visible());
}

TEST_F(FormsTest, TheFramesCloseButtonRunsTheCloseProtocol) {
  MakeHost();
  QPointer<TForm> child = MakeChild("Kunden");
  child->Show();
  bool allow = false;
  // Captures allow by reference, so the same hook refuses the first close and permits the second.
  child->OnCloseQuery = [&](TObject*, bool& CanClose) { CanClose = allow; };
  child->OnClose = [](TObject*, TCloseAction& Action) { Action = TCloseAction::caFree; };
  QPointer<QMdiSubWindow> frame = child->MDIFrame();

  // Closes the frame rather than the form, the path a click on the close button takes; the form's
  // hooks must still be asked.
  frame->close();
  RunDeferredDeletes();
  // Stops here on failure, because the lines below use the frame, which would have gone with the
  // form.
  ASSERT_FALSE(child.isNull());
  EXPECT_TRUE(frame->isVisible());

  allow = true;
  frame->close();
  RunDeferredDeletes();
  EXPECT_TRUE(child.isNull());
  EXPECT_TRUE(frame.isNull());
}

TEST_F(FormsTest, ShowModalReturnsTheModalResultAfterTheCloseQueryAllowsIt) {
  auto* form = new TForm(nullptr);
  int queries = 0;
  // Refuses at the first call (1 >= 2 is false) and allows from the second on.
  form->OnCloseQuery = [&](TObject*, bool& CanClose) { CanClose = ++queries >= 2; };
  // The first result is refused by the close query, the second accepted.
  QTimer::singleShot(0, form, [form] {
    // Runs inside the modal loop, since the zero timer fires once ShowModal processes events. The
    // refusal keeps the loop going, so the nested timer can then deliver mrYes.
    form->SetModalResult(mrOk);
    QTimer::singleShot(0, form, [form] { form->SetModalResult(mrYes); });
  });
  EXPECT_EQ(form->ShowModal(), mrYes);
  EXPECT_EQ(queries, 2);
  EXPECT_FALSE(form->Visible());

  // Close on a modal form answers Cancel; a close step that frees the form
  // frees it after the modal loop.
  QPointer<TForm> guard(form);
  form->OnClose = [](TObject*, TCloseAction& Action) { Action = TCloseAction::caFree; };
  // The query hook from above is still set; its counter already stands at 2, so the next call
  // allows the close.
  QTimer::singleShot(0, form, [form] { form->Close(); });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  // The form outlives ShowModal's return and goes with the deferred deletes.
  RunDeferredDeletes();
  EXPECT_TRUE(guard.isNull());
}

TEST_F(FormsTest, MdiActivationTellsTheOldChildAndThenTheNewOne) {
  TMdiHostForm* host = MakeHost();
  std::vector<std::string> log;
  auto hook = [&](TForm* Form) {
    // Sender arrives as a TObject, so it takes a cast to reach the form's name.
    Form->OnActivate = [&log](TObject* Sender) { log.push_back(dynamic_cast<TForm*>(Sender)->Name() + " on"); };
    Form->OnDeactivate = [&log](TObject* Sender) { log.push_back(dynamic_cast<TForm*>(Sender)->Name() + " off"); };
  };
  TForm* a = MakeChild("A");
  TForm* b = MakeChild("B");
  hook(a);
  hook(b);
  a->Show();
  host->MDIArea()->setActiveSubWindow(a->MDIFrame());
  b->Show();
  host->MDIArea()->setActiveSubWindow(b->MDIFrame());
  // Showing and activating the children has already logged entries; only the switch from B to A is
  // of interest.
  log.clear();

  // Focusing a visible child also activates its frame, which sets off the notifications.
  a->FocusWindow();
  EXPECT_EQ(log, (std::vector<std::string>{"B off", "A on"}));
  EXPECT_EQ(host->ActiveMDIChild(), a);
  // The list keeps creation order, whichever child is active.
  EXPECT_EQ(host->MDIChildren(), (std::vector<TForm*>{a, b}));
}

TEST_F(FormsTest, FocusWindowDoesNothingForAHiddenForm) {
  TMdiHostForm* host = MakeHost();
  TForm* a = MakeChild("A");
  TForm* b = MakeChild("B");
  a->Show();
  a->FocusWindow();
  ASSERT_EQ(host->ActiveMDIChild(), a);
  // b was never shown, so the activation must stay with a.
  b->FocusWindow();
  EXPECT_EQ(host->ActiveMDIChild(), a);
}

// Ownership and Qt parenthood are two separate trees that can both reach the same control. The
// destructor count shows that neither frees it a second time and none is left over.
TEST_F(FormsTest, FreeingAWindowWithManyControlsFreesEachOnce) {
  int destroyed = 0;
  auto* form = new TForm(nullptr);
  auto* panel = new TPanel(form);
  panel->SetName("Panel");
  // Owned by the form and shown in it; owned by the form and shown in the
  // panel; owned and shown by the panel.
  for (int i = 0; i < 200; ++i) {
    // The remainder of i picks the combination: 0 is owned by and shown in the form, 1 is owned by
    // the form and shown in the panel, 2 is owned by and shown in the panel.
    TComponent* owner = i % 3 == 2 ? static_cast<TComponent*>(panel) : form;
    QWidget* parent = i % 3 == 0 ? static_cast<QWidget*>(form) : panel;
    new TCountedControl(owner, parent, destroyed);
  }
  // The 200 controls plus the panel, which the form owns: 67 + 67 + 1 = 135 in the form and 66 in
  // the panel.
  ASSERT_EQ(form->ComponentCount() + panel->ComponentCount(), 201);
  delete form;
  EXPECT_EQ(destroyed, 200);
}

TEST_F(FormsTest, AControlFreedFirstLeavesItsOwnerAndItsParent) {
  int destroyed = 0;
  auto form = std::make_unique<TForm>(nullptr);
  auto* panel = new TPanel(form.get());
  auto* control = new TCountedControl(form.get(), panel, destroyed);
  control->SetName("Betrag");

  delete control;  // by its owner's hand
  EXPECT_EQ(form->FindComponent("Betrag"), nullptr);
  // The control must also have left its Qt parent, or the panel would delete it again later.
  EXPECT_TRUE(panel->children().isEmpty());

  auto* other = new TCountedControl(form.get(), panel, destroyed);
  other->SetName("Summe");
  // Qt deletes the panel's children with it, although this one is owned by the form; the form's
  // list must drop it as well.
  delete panel;  // its Qt parent goes first
  EXPECT_EQ(form->FindComponent("Summe"), nullptr);
  // Zero because the panel, itself a component of the form, has gone too.
  EXPECT_EQ(form->ComponentCount(), 0);
  form.reset();
  // One for each control; freeing the form afterwards must add nothing.
  EXPECT_EQ(destroyed, 2);
}

TEST_F(FormsTest, ReleasedFormsAreFreedWithTheirFrameOnce) {
  TMdiHostForm* host = MakeHost();
  QPointer<TForm> child = MakeChild("Kunden");
  child->Show();
  child->Release();
  // A second Release before the event loop runs must not lead to a second deletion.
  child->Release();
  EXPECT_FALSE(child.isNull());  // not before the event is handled
  RunDeferredDeletes();
  EXPECT_TRUE(child.isNull());
  EXPECT_TRUE(host->MDIArea()->subWindowList().isEmpty());

  // Freed directly, a child takes its frame along.
  TForm* other = MakeChild("Artikel");
  other->Show();
  delete other;
  // Also covers a frame that is queued for deletion rather than deleted together with its form.
  RunDeferredDeletes();
  EXPECT_TRUE(host->MDIArea()->subWindowList().isEmpty());
}

TEST_F(FormsTest, TheHostStacksMenuToolBarAreaAndStatusBar) {
  TMdiHostForm* host = MakeHost();
  TMainMenu menu(host);
  auto* file = new TMenuItem(nullptr);
  file->SetCaption("&Datei");
  menu.Items()->Add(file);
  host->SetMainMenu(&menu);
  auto* tools = new TToolBar(host);
  auto* status = new TStatusBar(host);
  status->AddPanel(100);
  host->AddTopBar(tools);
  host->AddBottomBar(status);
  tools->addAction("Neu");
  // The geometries compared below are settled once the layout has run.
  QCoreApplication::processEvents();

  ASSERT_EQ(host->MenuBar()->actions().size(), 1);
  EXPECT_EQ(host->MenuBar()->actions()[0]->text(), QString("&Datei"));
  const QRect bar = host->MenuBar()->geometry(), top = tools->geometry(), area = host->MDIArea()->geometry(),
              bottom = status->geometry();
  // QRect's bottom is top + height - 1, so a bar that ends right above its neighbour has a bottom
  // one less than the neighbour's top.
  EXPECT_LE(bar.bottom(), top.top());
  EXPECT_LE(top.bottom(), area.top());
  EXPECT_LE(area.bottom(), bottom.top());
  EXPECT_EQ(bottom.bottom(), host->rect().bottom());
}

// A main menu of top items "Caption" with their group index, each with one
// entry below it (a top item without entries shows no submenu).
TMainMenu* MakeMenu(TComponent* Owner, std::vector<std::pair<std::string, int32_t>> Items) {
  auto* menu = new TMainMenu(Owner);
  for (auto& [caption, group] : Items) {
    auto* top = new TMenuItem(nullptr);
    top->SetCaption(caption);
    top->SetGroupIndex(group);
    auto* entry = new TMenuItem(nullptr);
    entry->SetCaption("Eintrag");
    top->Add(entry);
    menu->Items()->Add(top);
  }
  return menu;
}

// Reads the captions in the order the bar holds its actions, with the "&" mnemonic markers kept.
QStringList BarTexts(QMenuBar* Bar) {
  QStringList texts;
  for (QAction* action : Bar->actions()) texts << action->text();
  return texts;
}

TEST_F(FormsTest, TheHostMergesTheActiveChildsMenuByGroupIndex) {
  TMdiHostForm* host = MakeHost();
  host->SetMainMenu(MakeMenu(host, {{"&Datei", 0}, {"&Fenster", 50}, {"&Hilfe", 51}}));
  TForm* a = MakeChild("A");
  a->SetMenu(MakeMenu(a, {{"&Bearbeiten", 2}, {"&Suchen", 3}, {"&Kinderfenster", 50}}));
  TForm* b = MakeChild("B");
  a->Show();
  host->MDIArea()->setActiveSubWindow(a->MDIFrame());
  // The host has groups 0, 50 and 51, the child 2, 3 and 50. The child's 2 and 3 go in between,
  // and its "&Kinderfenster" takes the place of the host's "&Fenster", both being group 50.
  const QStringList merged{"&Datei", "&Bearbeiten", "&Suchen", "&Kinderfenster", "&Hilfe"};
  EXPECT_EQ(BarTexts(host->MenuBar()), merged);
  // The child's bar of its own stays hidden.
  EXPECT_TRUE(a->OwnMenuBar() == nullptr || a->OwnMenuBar()->isHidden());

  // Another child without a menu: the child's items go again.
  b->Show();
  host->MDIArea()->setActiveSubWindow(b->MDIFrame());
  EXPECT_EQ(BarTexts(host->MenuBar()), (QStringList{"&Datei", "&Fenster", "&Hilfe"}));
  host->MDIArea()->setActiveSubWindow(a->MDIFrame());
  EXPECT_EQ(BarTexts(host->MenuBar()), merged);

  // A new menu of the active child is merged at once; the host's own as well.
  a->SetMenu(MakeMenu(a, {{"&Tabelle", 1}}));
  // The child no longer has an item of group 50, so the host's "&Fenster" comes back; "&Tabelle"
  // (1) sorts between 0 and 50.
  EXPECT_EQ(BarTexts(host->MenuBar()), (QStringList{"&Datei", "&Tabelle", "&Fenster", "&Hilfe"}));
  TMainMenu* own = MakeMenu(host, {{"&Programm", 1}, {"&Extras", 9}});
  host->SetMainMenu(own);
  // Both menus now have group 1, so the child's "&Tabelle" hides the host's "&Programm".
  EXPECT_EQ(BarTexts(host->MenuBar()), (QStringList{"&Tabelle", "&Extras"}));
  // A freed child menu leaves the bar.
  delete a->Menu();
  EXPECT_EQ(BarTexts(host->MenuBar()), (QStringList{"&Extras"}));
  // Deleting the menu only took its items off the bar; the host's "&Programm", which they had
  // replaced, returns with this new merge.
  host->MergeMenus(a);
  EXPECT_EQ(BarTexts(host->MenuBar()), (QStringList{"&Programm", "&Extras"}));

  // Merged again with the same menus, the bar keeps its entries and shows
  // a caption changed in between.
  const QList<QAction*> shown = host->MenuBar()->actions();
  own->Items()->Items(0)->SetCaption("&Anwendung");
  host->SetMainMenu(own);
  // Compares the action pointers, so a bar refilled with equal captions would fail here.
  EXPECT_EQ(host->MenuBar()->actions(), shown);
  EXPECT_EQ(BarTexts(host->MenuBar()), (QStringList{"&Anwendung", "&Extras"}));
}

// Counts the actions that come to or leave a widget.
class TActionChanges : public QObject {
public:
  int Count = 0;

protected:
  // Counts and passes the event on; the base returns false, so the bar still handles it.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::ActionAdded || Event->type() == QEvent::ActionRemoved) ++Count;
    return QObject::eventFilter(Watched, Event);
  }
};

// A merge that gives the items the bar shows leaves the bar as it is; one
// that gives others fills it again.
TEST_F(FormsTest, TheHostsBarStaysWhenTheMergeGivesItsItems) {
  TMdiHostForm* host = MakeHost();
  TMainMenu* menu = MakeMenu(host, {{"&Datei", 0}, {"&Fenster", 50}});
  host->SetMainMenu(menu);
  TActionChanges changes;
  // Installed after the first fill, so the count starts from a bar that already shows its items.
  host->MenuBar()->installEventFilter(&changes);
  host->SetMainMenu(menu);
  TForm* plain = MakeChild("A");
  plain->Show();
  // Activating a child without a menu merges again, with the same items as the result.
  host->MDIArea()->setActiveSubWindow(plain->MDIFrame());
  EXPECT_EQ(changes.Count, 0);
  EXPECT_EQ(BarTexts(host->MenuBar()), (QStringList{"&Datei", "&Fenster"}));

  auto* help = new TMenuItem(nullptr);
  help->SetCaption("&Hilfe");
  help->SetGroupIndex(51);
  help->Add(new TMenuItem(nullptr));
  // The host is not told of the changed tree here; the SetMainMenu call that follows picks it up.
  menu->Items()->Add(help);
  host->SetMainMenu(menu);
  // The number of events depends on how the bar is refilled, so any change at all is enough.
  EXPECT_GT(changes.Count, 0);
  EXPECT_EQ(BarTexts(host->MenuBar()), (QStringList{"&Datei", "&Fenster", "&Hilfe"}));
  host->MenuBar()->removeEventFilter(&changes);
}

TEST_F(FormsTest, TopLevelAndEmbeddedFormsShowTheirMenuInABarOfTheirOwn) {
  auto* window = new TForm(nullptr);
  window->resize(400, 300);
  window->SetMenu(MakeMenu(window, {{"&Datei", 0}, {"&Hilfe", 51}}));
  auto* panel = new TPanel(window);
  // Starts 60 pixels down to leave room for the window's own menu bar at the top.
  panel->setGeometry(0, 60, 300, 200);
  auto* embedded = new TForm(panel);
  embedded->SetBounds(0, 0, 250, 150);
  embedded->SetMenu(MakeMenu(embedded, {{"&Ansicht", 4}}));
  window->Show();
  embedded->Show();
  QCoreApplication::processEvents();
  for (auto [form, texts] : {std::pair{window, QStringList{"&Datei", "&Hilfe"}},
                             std::pair{embedded, QStringList{"&Ansicht"}}}) {
    ASSERT_NE(form->OwnMenuBar(), nullptr);
    EXPECT_TRUE(form->OwnMenuBar()->isVisible());
    EXPECT_EQ(BarTexts(form->OwnMenuBar()), texts);
    // The bar sits at the form's top edge and spans its full width, for the embedded form as much
    // as for the window.
    EXPECT_EQ(form->OwnMenuBar()->geometry().top(), 0);
    EXPECT_EQ(form->OwnMenuBar()->width(), form->width());
  }
  // Taking the menu away hides the bar but keeps the object, so OwnMenuBar stays non-null.
  window->SetMenu(nullptr);
  EXPECT_TRUE(window->OwnMenuBar()->isHidden());
  delete window;
}

TEST_F(FormsTest, BorderIconsAndTheCloseButtonAreWindowFlagsAlsoOnTheMdiFrame) {
  MakeHost();
  TForm* child = MakeChild("Kind");
  child->SetBounds(10, 20, 300, 200);
  child->Show();
  auto* window = new TForm(nullptr);
  window->Show();
  // The flags sit on the outermost widget: the frame for the MDI child, the form itself for the
  // window.
  for (QWidget* outer : {static_cast<QWidget*>(child->MDIFrame()), static_cast<QWidget*>(window)}) {
    TForm* form = outer == window ? window : child;
    // Clears the close button alone; the system menu and minimize hints must stay.
    form->SetCloseButton(false);
    EXPECT_FALSE(outer->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(outer->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(outer->windowFlags().testFlag(Qt::WindowSystemMenuHint));
    // Without icons the title bar itself remains, so its hint is still expected below.
    form->SetBorderIcons(0);
    for (Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
      EXPECT_FALSE(outer->windowFlags().testFlag(hint)) << hint;
    EXPECT_TRUE(outer->windowFlags().testFlag(Qt::WindowTitleHint));
    form->SetCloseButton(true);
    // The close hint needs both CloseButton and biSystemMenu, so it returns with this call.
    // Minimize is left out to show that icons are switched one by one.
    form->SetBorderIcons(biSystemMenu | biMaximize);
    EXPECT_TRUE(outer->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(outer->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(outer->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    // The window stays shown where it was.
    EXPECT_TRUE(form->Visible());
  }
  // Changing the frame's flags must neither move it nor take the child out of the MDI area.
  EXPECT_EQ(child->Bounds(), QRect(10, 20, 300, 200));
  EXPECT_TRUE(child->IsMDIChild());
  delete window;
}

TEST_F(FormsTest, MdiMessagesTileCascadeAndLineUpMinimisedWindows) {
  TMdiHostForm* host = MakeHost();
  std::vector<TForm*> children;
  for (const char* name : {"A", "B", "C", "D"}) {
    TForm* child = MakeChild(name);
    // The children all start with the same bounds, so any difference later comes from the
    // arranging.
    child->SetBounds(5, 5, 200, 150);
    child->Show();
    children.push_back(child);
  }
  const QRect area = host->MDIArea()->viewport()->rect();
  const int32_t w = area.width(), h = area.height();

  // All four tiled: columns side by side, rows one above the other.
  struct Case {
    intptr_t Mode;
    std::vector<QRect> Expected;
  };
  // Strip edges lie at i * w / 4 and each width is the distance between two edges, so rounding
  // leaves no gap. With w = 403 the edges are 0, 100, 201, 302 and 403, giving widths of 100, 101,
  // 101 and 101.
  const Case cases[] = {
      {MDITILE_VERTICAL,
       {QRect(0, 0, w / 4, h), QRect(w / 4, 0, w / 2 - w / 4, h), QRect(w / 2, 0, 3 * w / 4 - w / 2, h),
        QRect(3 * w / 4, 0, w - 3 * w / 4, h)}},
      {MDITILE_HORIZONTAL,
       {QRect(0, 0, w, h / 4), QRect(0, h / 4, w, h / 2 - h / 4), QRect(0, h / 2, w, 3 * h / 4 - h / 2),
        QRect(0, 3 * h / 4, w, h - 3 * h / 4)}},
  };
  for (const Case& c : cases) {
    // Posted rather than dispatched directly, so the message is handled in the processEvents call
    // that follows.
    PostMessage(host, WM_MDITILE, c.Mode);
    QCoreApplication::processEvents();
    for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->Bounds(), c.Expected[i]) << c.Mode << " " << i;
  }

  // Minimised windows line up along the bottom; tiling leaves their row.
  children[1]->SetWindowState(TWindowState::wsMinimized);
  children[3]->SetWindowState(TWindowState::wsMinimized);
  PostMessage(host, WM_MDIICONARRANGE);
  QCoreApplication::processEvents();
  const QRect first = children[1]->Bounds(), second = children[3]->Bounds();
  EXPECT_EQ(first.topLeft(), QPoint(0, h - first.height()));
  // The second icon starts where the first ends, and both rest on the bottom edge.
  EXPECT_EQ(second.topLeft(), QPoint(first.width(), h - second.height()));
  PostMessage(host, WM_MDITILE, MDITILE_HORIZONTAL);
  QCoreApplication::processEvents();
  // The height above the icon row is shared by the two normal windows, A and C. If rest is 301, A
  // gets 150 and C the remaining 151.
  const int32_t rest = h - first.height();
  EXPECT_EQ(children[0]->Bounds(), QRect(0, 0, w, rest / 2));
  EXPECT_EQ(children[2]->Bounds(), QRect(0, rest / 2, w, rest - rest / 2));
  EXPECT_EQ(children[1]->Bounds(), first);

  // Cascaded: each normal window further right and down than the one before.
  PostMessage(host, WM_MDICASCADE);
  QCoreApplication::processEvents();
  // Checks just the direction of the offset, not its size.
  EXPECT_LT(children[0]->Bounds().left(), children[2]->Bounds().left());
  EXPECT_LT(children[0]->Bounds().top(), children[2]->Bounds().top());
  // Cascading must not restore a minimised window.
  EXPECT_EQ(children[1]->WindowState(), TWindowState::wsMinimized);
}

}  // namespace
