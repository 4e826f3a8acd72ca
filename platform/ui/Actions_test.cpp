/*
 * Checks actions and their lists by counting handler runs and by reading back the QAction. Most
 * tests run the idle pass by calling RunIdleActions themselves; one lets a real event loop reach
 * it through the dispatcher hook. Most actions are made with new and owned by their list, while a
 * few live on the stack and leave the list in their own destructor.
 */
#include "platform/ui/Actions.h"

#include <QAction>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/tests/support/UiFixture.h"

namespace {

class ActionsTest : public UiFixture {};

TEST_F(ActionsTest, TheIdlePassRunsEachUpdateHandlerOnceAndSkipsSuspendedLists) {
  TActionList active(nullptr), suspended(nullptr);
  suspended.SetState(TActionListState::asSuspended);
  // One counter per action: a single sum could hide one handler that ran twice and another that
  // was missed.
  std::vector<int> activeCalls(5), suspendedCalls(3);
  for (int i = 0; i < 5; ++i) {
    auto* action = new TAction(&active);
    action->OnUpdate = [&activeCalls, i](TObject*) { ++activeCalls[static_cast<size_t>(i)]; };
  }
  new TAction(&active);  // without a handler
  for (int i = 0; i < 3; ++i) {
    auto* action = new TAction(&suspended);
    action->OnUpdate = [&suspendedCalls, i](TObject*) { ++suspendedCalls[static_cast<size_t>(i)]; };
  }
  RunIdleActions();
  EXPECT_EQ(activeCalls, std::vector<int>(5, 1));
  EXPECT_EQ(suspendedCalls, std::vector<int>(3, 0));
}

// A handler that frees its own list ends that list's pass; the other lists
// still update.
TEST_F(ActionsTest, AnUpdateHandlerMayFreeItsOwnList) {
  // On the heap, because the handler below deletes it.
  auto* doomed = new TActionList(nullptr);
  TActionList other(nullptr);
  int doomedCalls = 0, otherCalls = 0;
  auto* first = new TAction(doomed);
  // The count rises before the delete. Update runs a copy of this handler, so the closure outlives
  // the action that held it.
  first->OnUpdate = [&doomedCalls, doomed](TObject*) {
    ++doomedCalls;
    delete doomed;
  };
  (new TAction(doomed))->OnUpdate = [&doomedCalls](TObject*) { ++doomedCalls; };
  (new TAction(&other))->OnUpdate = [&otherCalls](TObject*) { ++otherCalls; };
  RunIdleActions();
  // Freeing doomed moves other from index 1 to 0 while the loop goes on to 1, so other may get its
  // turn only in this second pass. A count of 1 for doomed shows that its second action never ran.
  RunIdleActions();
  EXPECT_EQ(doomedCalls, 1);
  EXPECT_GE(otherCalls, 1);
}

TEST_F(ActionsTest, TheEventLoopRunsTheIdlePassWhenItsQueueEmpties) {
  TActionList list(nullptr);
  auto* action = new TAction(&list);
  int updates = 0;
  action->OnUpdate = [&](TObject* Sender) {
    ++updates;
    static_cast<TAction*>(Sender)->SetEnabled(false);
  };
  QEventLoop loop;
  // Until the timer fires the loop has nothing to do and blocks, which triggers the pass. How
  // often it wakes is not fixed, hence the lower bound on updates.
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_GE(updates, 1);
  EXPECT_FALSE(action->QtAction()->isEnabled());
}

TEST_F(ActionsTest, AnUpdateThatChangesNothingEmitsNoSignal) {
  TActionList list(nullptr);
  auto* action = new TAction(&list);
  action->SetCaption("&Speichern");
  action->SetShortCut(scCtrl | 'S');
  int changed = 0;
  // Connected after QtAction has made and filled the QAction, so the signals of that first sync
  // are not counted.
  QObject::connect(action->QtAction(), &QAction::changed, [&] { ++changed; });
  action->OnUpdate = [](TObject* Sender) {
    auto* a = static_cast<TAction*>(Sender);
    a->SetEnabled(true);
    a->SetChecked(false);
    a->SetVisible(true);
    a->SetCaption("&Speichern");
  };
  RunIdleActions();
  EXPECT_EQ(changed, 0);
  // A real change gives exactly one signal, which also proves that the counter was connected
  // during the silent pass.
  action->SetEnabled(false);
  EXPECT_EQ(changed, 1);
}

TEST_F(ActionsTest, TheQtActionShowsTheActionsStates) {
  TActionList list(nullptr);
  TAction action(&list);
  action.SetCaption("&Drucken");
  action.SetShortCut(scCtrl | 'P');
  // The 0 means no shortcut and must not reach Qt: of three entries, the main one included, two
  // remain.
  action.SetSecondaryShortCuts({scCtrl | scShift | 'P', 0});
  action.SetHint("Druckt den Datensatz");
  action.SetVisible(false);
  QAction* a = action.QtAction();
  EXPECT_EQ(a->text(), QString("&Drucken"));
  ASSERT_EQ(a->shortcuts().size(), 2);
  EXPECT_EQ(a->shortcuts()[0], QKeySequence(Qt::CTRL | Qt::Key_P));
  EXPECT_EQ(a->shortcuts()[1], QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
  EXPECT_EQ(a->toolTip(), QString("Druckt den Datensatz"));
  EXPECT_FALSE(a->isVisible());
  // This action has no group, so its QAction becomes checkable only through this call.
  action.SetChecked(true);
  EXPECT_TRUE(a->isChecked());
}

TEST_F(ActionsTest, ExecuteRunsOnlyEnabledActionsAndTriggeringKeepsTheCheckedState) {
  TActionList list(nullptr);
  TAction action(&list);
  int runs = 0;
  action.OnExecute = [&](TObject*) { ++runs; };
  EXPECT_TRUE(action.Execute());
  action.SetEnabled(false);
  EXPECT_FALSE(action.Execute());
  action.SetEnabled(true);
  action.SetGroupIndex(1);
  action.QtAction()->trigger();  // Qt would flip a checkable action
  // The first Execute makes 1, the disabled one adds nothing, and the trigger makes 2.
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(action.Checked());
  EXPECT_FALSE(action.QtAction()->isChecked());
}

TEST_F(ActionsTest, CheckingAnActionOfAGroupUnchecksTheOthers) {
  TActionList list(nullptr);
  auto* a = new TAction(&list);
  auto* b = new TAction(&list);
  auto* c = new TAction(&list);
  auto* other = new TAction(&list);
  for (TAction* x : {a, b, c}) x->SetGroupIndex(3);
  other->SetGroupIndex(4);
  other->SetChecked(true);
  a->SetChecked(true);
  // Walks the list: a is unchecked, c is unchecked already and returns early, and other stays
  // checked because its group is 4, not 3.
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_FALSE(c->Checked());
  EXPECT_TRUE(other->Checked());
}

TEST_F(ActionsTest, ListsFindTheFirstActionOfATagAndForgetFreedActions) {
  auto list = std::make_unique<TActionList>(nullptr);
  auto* first = new TAction(list.get());
  auto* second = new TAction(list.get());
  first->SetTag(7);
  second->SetTag(7);
  EXPECT_EQ(list->FindByTag(7), first);
  EXPECT_EQ(list->FindByTag(8), nullptr);
  // The destructor takes the action out of the list, so the count falls from 2 to 1 and tag 7 now
  // finds second.
  delete first;
  EXPECT_EQ(list->ActionCount(), 1);
  EXPECT_EQ(list->FindByTag(7), second);

  // An action owned elsewhere outlives its list.
  TAction loose(nullptr);
  loose.SetActionList(list.get());
  // The list's destructor detaches loose, whose own destructor then has no list to leave.
  list.reset();
  EXPECT_EQ(loose.ActionList(), nullptr);
}

}  // namespace
