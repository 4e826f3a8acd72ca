/*
 * Checks the stored record byte for byte, the way bounds are stored and applied, and the moments
 * at which the host's hooks run. The window tests make a real form, drive it through showing,
 * activating and closing, and compare a log or the message boxes with what is expected. Where a
 * form may free itself, a QPointer tells whether it still exists, and it is read only after
 * RunDeferredDeletes.
 */
#include "app/forms/HldStandardForm.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/MemoryStream.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class StandardFormTest : public UiFixture {
protected:
  // The form has no owner. Each caller runs MakeHost first, so that there is a host for the MDI
  // child style.
  THldStandardForm* MakeChild(const std::string& Name) {
    auto* form = new THldStandardForm(nullptr);
    form->SetName(Name);
    form->SetFormStyle(TFormStyle::fsMDIChild);
    return form;
  }
  // Expects exactly one "Fehler" box since the last call.
  void ExpectOneErrorBox(const std::string& Message) {
    // A failed ASSERT leaves only this helper, not the calling test; it keeps the next line from
    // indexing an empty list.
    ASSERT_EQ(Boxes.Boxes().size(), 1u) << testing::PrintToString(Boxes.Shown());
    EXPECT_EQ(Boxes.Shown()[0], "Fehler: " + Message);
    Boxes.Clear();
  }
};

std::vector<uint8_t> Save(const THldFormConfiguration& Config) {
  TcvMemoryStream stream;
  Config.SaveToStream(stream);
  // Copies the bytes out, since the stream and its memory end with this function.
  return {stream.Memory(), stream.Memory() + stream.GetSize()};
}

TEST(FormConfigurationTest, TheRecordIsThirtyBytesAndReadsBackEqual) {
  THldFormConfiguration config;
  config.Name = "Kunden";
  config.Kind = 4;
  config.Open = 1;
  config.Design = 0;
  config.Left = 10;
  config.Top = 20;
  config.Width = 300;
  config.Height = 200;
  std::vector<uint8_t> bytes = Save(config);
  // The name takes 2 length bytes and 6 characters, Kind 4, the two flags 1 each and the bounds
  // 16, which makes 30. Width 300 is 0x012C and so appears as 2C 01.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x06, 0x00, 0x4B, 0x75, 0x6E, 0x64, 0x65, 0x6E, 0x04, 0x00,
                                         0x00, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x14, 0x00,
                                         0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00}));

  TcvMemoryStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing leaves the position at the end, so without the step back the load would find nothing
  // to read.
  stream.Seek(int64_t(0), TSeekOrigin::soBeginning);
  THldFormConfiguration back;
  back.LoadFromStream(stream);
  EXPECT_EQ(Save(back), bytes);
  EXPECT_EQ(back.Name, "Kunden");
  EXPECT_EQ(back.Height, 200);
}

TEST(FormConfigurationTest, ACutRecordRaises) {
  THldFormConfiguration config;
  config.Name = "Kunden";
  std::vector<uint8_t> bytes = Save(config);
  TcvMemoryStream stream;
  // Name, Kind, flags and Left fill the first 18 bytes, so the cut at 20 falls in the middle of
  // Top.
  stream.Write(bytes.data(), 20);
  stream.Seek(int64_t(0), TSeekOrigin::soBeginning);
  THldFormConfiguration back;
  EXPECT_THROW(back.LoadFromStream(stream), Exception);
}

TEST_F(StandardFormTest, StoringKeepsTheBoundsOfAMaximisedWindow) {
  MakeHost();
  THldStandardForm* form = MakeChild("F");
  form->ElementName = "Kunden";
  form->WindowKind = 4;
  form->SetBounds(30, 40, 320, 240);
  form->Show();

  THldFormConfiguration normal;
  form->StoreConfiguration(normal, 1);
  EXPECT_EQ(normal.Name, "Kunden");
  EXPECT_EQ(normal.Kind, 4);
  EXPECT_EQ(normal.Open, 1);
  EXPECT_EQ(QRect(normal.Left, normal.Top, normal.Width, normal.Height), QRect(30, 40, 320, 240));

  THldFormConfiguration stored;
  // Values no window here has: bounds that are still 1, 2, 3, 4 afterwards were not touched, while
  // Design must change from 1 to 0.
  stored.Left = 1, stored.Top = 2, stored.Width = 3, stored.Height = 4, stored.Design = 1;
  form->SetWindowState(TWindowState::wsMaximized);
  form->StoreConfiguration(stored, 1);
  EXPECT_EQ(stored.Name, "Kunden");
  EXPECT_EQ(stored.Kind, 4);
  EXPECT_EQ(stored.Design, 0);
  EXPECT_EQ(QRect(stored.Left, stored.Top, stored.Width, stored.Height), QRect(1, 2, 3, 4));

  // Applying does nothing to a maximised window.
  form->ApplyConfiguration(&normal);
  EXPECT_EQ(form->WindowState(), TWindowState::wsMaximized);
}

TEST_F(StandardFormTest, AnEmptyRecordOrAZeroWidthLeavesTheWindowWhereItWas) {
  MakeHost();
  THldStandardForm* form = MakeChild("F");
  form->SetBounds(30, 40, 320, 240);
  QRect placed = form->Bounds();
  auto fresh = form->CreateConfiguration();
  // The zero width of a new record is what makes ApplyConfiguration return early, so a window
  // without stored bounds keeps its place.
  EXPECT_EQ(fresh->Width, 0);
  form->ApplyConfiguration(fresh.get());
  EXPECT_EQ(form->Bounds(), placed);
  THldFormConfiguration zeroWidth;
  // Height is positive here, so the width alone must stop the bounds from being applied.
  zeroWidth.Left = 5, zeroWidth.Top = 5, zeroWidth.Width = 0, zeroWidth.Height = 100;
  form->ApplyConfiguration(&zeroWidth);
  EXPECT_EQ(form->Bounds(), placed);
  form->ApplyConfiguration(nullptr);
  EXPECT_EQ(form->Bounds(), placed);

  // Shows that the same window does move for a usable record, so the unchanged bounds above come
  // from the checks.
  THldFormConfiguration good;
  good.Left = 10, good.Top = 20, good.Width = 300, good.Height = 200;
  form->ApplyConfiguration(&good);
  EXPECT_EQ(form->Bounds(), QRect(10, 20, 300, 200));
}

TEST_F(StandardFormTest, AppliedBoundsStayWithinTheHostsClientArea) {
  TMdiHostForm* host = MakeHost();
  THldStandardForm* form = MakeChild("F");
  QRect area = form->HostClientRect();
  ASSERT_FALSE(area.isEmpty());
  ASSERT_EQ(area, host->MDIArea()->viewport()->rect());

  THldFormConfiguration huge;
  huge.Left = 10, huge.Top = 20, huge.Width = 2000000000, huge.Height = 2000000000;
  form->ApplyConfiguration(&huge);
  // Only the size is cut. The corner 10, 20 lies inside the area, so the position stays although
  // the window now reaches past the right and bottom edges.
  EXPECT_EQ(form->Bounds(), QRect(10, 20, area.width(), area.height()));

  THldFormConfiguration faraway;
  // Shares no point with the area, so both coordinates are clamped: the window ends at the right
  // edge and at the top.
  faraway.Left = 5000, faraway.Top = -3000, faraway.Width = 200, faraway.Height = 100;
  form->ApplyConfiguration(&faraway);
  QRect r = form->Bounds();
  EXPECT_EQ(r.size(), QSize(200, 100));
  EXPECT_TRUE(area.contains(r)) << r.x() << "," << r.y();

  // Partly outside is the user's choice and stays.
  THldFormConfiguration partly;
  // 50 of the 200 pixels still overlap the area, which is enough for the position to be kept.
  partly.Left = area.width() - 50, partly.Top = 0, partly.Width = 200, partly.Height = 100;
  form->ApplyConfiguration(&partly);
  EXPECT_EQ(form->Bounds(), QRect(area.width() - 50, 0, 200, 100));
}

TEST_F(StandardFormTest, ClosingFreesTheFormEvenWhenItsHandlerHidesIt) {
  auto* form = new THldStandardForm(nullptr);
  QPointer<THldStandardForm> guard(form);
  std::vector<std::string> log;
  // The form's own handler asks for hiding; DoClose overwrites that answer after the inherited
  // step.
  form->OnClose = [](TObject*, TCloseAction& Action) { Action = TCloseAction::caHide; };
  form->OnHostClose = [&](TObject*) { log.push_back("close"); };
  form->OnHostDestroy = [&](TObject*) { log.push_back("destroy"); };
  form->Show();
  form->Close();
  RunDeferredDeletes();
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(log, (std::vector<std::string>{"close", "destroy"}));
}

TEST_F(StandardFormTest, TheCloseQueryHookHasTheLastWord) {
  // The first case has the hook veto a close the form allows, the second has it allow one the form
  // refuses.
  struct TCase {
    bool Own, Hook, Closed;
  } cases[] = {{true, false, false}, {false, true, true}, {true, true, true}};
  for (const TCase& c : cases) {
    auto* form = new THldStandardForm(nullptr);
    QPointer<THldStandardForm> guard(form);
    // Starts as the opposite of the expected value, so the check below also fails when the hook
    // never runs.
    bool seen = !c.Own;
    form->OnCloseQuery = [&](TObject*, bool& CanClose) { CanClose = c.Own; };
    form->OnHostCloseQuery = [&](TObject*, bool& CanClose) {
      seen = CanClose;
      CanClose = c.Hook;
    };
    form->Show();
    form->Close();
    RunDeferredDeletes();
    EXPECT_EQ(seen, c.Own);
    EXPECT_EQ(guard.isNull(), c.Closed) << c.Own << c.Hook;
    // The pointer is null once the form has been freed, and deleting null does nothing; a form
    // that refused to close is freed here.
    delete guard.data();
  }
}

TEST_F(StandardFormTest, HooksFireInOrder) {
  TMdiHostForm* host = MakeHost();
  std::vector<std::string> log;
  auto hook = [&](THldStandardForm* Form) {
    std::string name = Form->Name();
    // The name is captured by value because the local variable is gone when the hook runs; the log
    // outlives the forms and is captured by reference.
    Form->OnHostShow = [&log, name, Form](TObject*) {
      log.push_back(name + (Form->Visible() ? " show" : " show while hidden"));
    };
    Form->OnHostMDIActivate = [&log, name](TObject*) { log.push_back(name + " on"); };
    Form->OnHostMDIDeactivate = [&log, name](TObject*) { log.push_back(name + " off"); };
    Form->OnHostDestroy = [&log, name](TObject* Sender) {
      // First: the form and its controls are still whole.
      log.push_back(name + " destroy " + std::to_string(dynamic_cast<TComponent*>(Sender)->ComponentCount()));
    };
  };
  THldStandardForm* a = MakeChild("A");
  THldStandardForm* b = MakeChild("B");
  hook(a);
  hook(b);
  // The one component A owns. Counting it in the destroy hook shows that the hook runs before
  // owned components are freed.
  new TPanel(a);
  a->Show();
  EXPECT_NE(std::find(log.begin(), log.end(), "A show"), log.end()) << testing::PrintToString(log);
  b->Show();
  host->MDIArea()->setActiveSubWindow(b->MDIFrame());
  // Drops the entries from showing, so that only the switch from B to A is compared: the old
  // window is told before the new one.
  log.clear();
  a->FocusWindow();
  EXPECT_EQ(log, (std::vector<std::string>{"B off", "A on"}));
  log.clear();
  delete b;
  delete a;
  ASSERT_GE(log.size(), 2u);
  // Only the last entry is fixed, since deleting the windows may log activation changes before it.
  EXPECT_EQ(log.back(), "A destroy 1");
}

TEST_F(StandardFormTest, AFormOwnedByAPanelShowsInsideItAndOnlyWhenShown) {
  auto* host = new THldStandardForm(nullptr);
  auto* panel = new TPanel(host);
  auto* form = new THldStandardForm(panel);
  EXPECT_TRUE(form->IsEmbedded());
  EXPECT_EQ(form->parentWidget(), panel);
  host->Show();
  // The constructor hid the form explicitly, and Qt does not show such a child along with its
  // parent.
  EXPECT_FALSE(form->Visible());
  form->Show();
  EXPECT_TRUE(form->Visible());
  EXPECT_FALSE(form->isWindow());
}

TEST_F(StandardFormTest, AThrowingHookShowsOneErrorBoxAndTheProgramGoesOn) {
  TMdiHostForm* host = MakeHost();
  // Makes a hook that raises Text. The pointer is kept, not a copy, so Text must outlive the hook;
  // the literals passed here do.
  auto raise = [](const char* Text) { return [Text](TObject*) { throw Exception(std::string(Text)); }; };

  THldStandardForm* a = MakeChild("A");
  a->OnHostShow = raise("show");
  // The answer is set beforehand because the box comes up inside the call that follows.
  Boxes.Answer(IDOK);
  a->Show();
  ExpectOneErrorBox("show");
  // The hook runs after the inherited show step, so its exception does not undo the showing.
  EXPECT_TRUE(a->Visible());

  THldStandardForm* b = MakeChild("B");
  b->Show();
  host->MDIArea()->setActiveSubWindow(b->MDIFrame());
  a->OnHostMDIActivate = raise("activate");
  Boxes.Answer(IDOK);
  a->FocusWindow();
  ExpectOneErrorBox("activate");
  EXPECT_EQ(host->ActiveMDIChild(), a);

  // Closing from the window system: the close query, then the close step.
  auto* top = new THldStandardForm(nullptr);
  QPointer<THldStandardForm> guard(top);
  top->Show();
  top->OnHostCloseQuery = [](TObject*, bool&) { throw Exception(std::string("query")); };
  Boxes.Answer(IDOK);
  top->close();
  ExpectOneErrorBox("query");
  RunDeferredDeletes();
  // The exception left CloseQuery before it gave an answer, and the window stays open.
  EXPECT_FALSE(guard.isNull());

  // Removed so that the next close gets past the query and reaches the close step.
  top->OnHostCloseQuery = nullptr;
  top->OnHostClose = raise("close");
  Boxes.Answer(IDOK);
  top->close();
  ExpectOneErrorBox("close");
  RunDeferredDeletes();
  // DoClose had already set caFree when the hook raised, yet the form lives on: it is freed only
  // when the close step ends normally.
  EXPECT_FALSE(guard.isNull());

  // EAbort shows nothing.
  top->OnHostClose = [](TObject*) { Abort(); };
  top->close();
  // ExpectOneErrorBox emptied the list after the last box, so any entry here would come from the
  // abort.
  EXPECT_TRUE(Boxes.Boxes().empty());
}

}  // namespace
