// The input controls as a user meets them: the sample made by
// kdb_make_sample, its table Auftrag opened through the database and table
// components, the input fixture's controls made by the factory with the
// table's data source, driven by key presses and clicks.
#include <QCalendarWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/AccessFixture.h"
#include "app/forms/HldCheckBox.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldDateTimePicker.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/HldRadioGroup.h"
#include "app/forms/HldRelationEdit.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/tests/support/ControlEvents.h"
#include "app/forms/tests/support/ControlsFixtureForm.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/os/Clock.h"

namespace {

class HldInputControlsUserTest : public AccessTest {
protected:
  void SetUp() override {
    AccessTest::SetUp();
    const std::string sample = FDir / "Muster";
    const std::string command = std::string(KDB_MAKE_SAMPLE) + " '" + sample + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    SetTimeSource(&Clock);
    // The stand-ins first: the library's own classes replace them.
    RegisterTestControlClasses();
    InitializeHldControls();
    SetScaleFactors(96, 240, 96, 240);
    Database.SetDatabaseName("Muster");
    Database.SetLocation(sample + "/Daten");
    Database.Open();
    Table.SetDatabaseName("Muster");
    Table.SetTableName("Auftrag");
    Table.Open();
    Source.SetDataSet(&Table);
    Form = new TTestFormHost(nullptr);
    Form->resize(700, 400);
    THldMask mask;
    BuildInputControlsFixtureForm(mask);
    for (const auto& element : mask.GetPage(0)->Elements)
      if (TComponent* control = CreateMaskControl(*element, Form, Form, &Source)) Controls[element->Name] = control;
    // Shown, as a user has it: the drop-down and ellipsis buttons take clicks.
    Form->show();
  }
  void TearDown() override {
    delete Form;
    UnregisterTestControlClasses();
    Source.SetDataSet(nullptr);
    Table.Close();
    Database.Close();
    SetTimeSource(&FClock);
    AccessTest::TearDown();
  }
  template <class T>
  T* Control(const std::string& Name) {
    auto* control = dynamic_cast<T*>(Controls[Name]);
    EXPECT_NE(control, nullptr) << Name;
    return control;
  }
  // Order 102, the second record.
  void MoveToOrder102() {
    Table.First();
    Table.MoveBy(1);
    ASSERT_EQ(Table.FieldByName("Nr")->AsInteger(), 102);
  }
  // Posts order 102, closes and reopens the table and goes back to it.
  void PostAndReopenOrder102() {
    Table.Post();
    Table.Close();
    Table.Open();
    MoveToOrder102();
  }

  struct TFixedNow : TManualTimeSource {
    double Now() override { return EncodeDate(2009, 11, 3) + EncodeTime(12, 34, 56, 0); }
  };
  // Static: a background thread of the engine may still be inside it when
  // the test ends.
  static inline TFixedNow Clock;
  TFixedFontMetrics Metrics{13};
  KdbDataSet::TKdbDatabase Database;
  KdbDataSet::TKdbTable Table;
  TDataSource Source;
  TTestFormHost* Form = nullptr;
  std::map<std::string, TComponent*> Controls;
};

}  // namespace

TEST_F(HldInputControlsUserTest, PickersAndCheckBoxShowTheOrderAndKeepWhatTheUserChanged) {
  MoveToOrder102();
  auto* date = Control<THldDBDateTimePicker>("Datum");
  auto* stamp = Control<THldDBDateTimePicker>("Erfasst");
  auto* rush = Control<THldDBCheckBox>("Eilig");
  ASSERT_TRUE(date && stamp && rush);
  EXPECT_EQ(date->Text(), "10.02.2025");
  EXPECT_EQ(stamp->Text(), "10.02.2025 14:30:00");
  EXPECT_TRUE(rush->Checked());

  // "t" puts today and goes no further than the picker.
  date->LineEdit()->selectAll();
  QTest::keyClicks(date->InnerEdit(), "t");
  EXPECT_EQ(date->Text(), "03.11.2009");
  EXPECT_EQ(date->LineEdit()->text(), "03.11.2009");
  QTest::mouseClick(rush, Qt::LeftButton, {}, rush->BoxRect().center());
  EXPECT_FALSE(rush->Checked());
  // The next day chosen in the calendar; the time of day stays.
  stamp->DropDown();
  ASSERT_TRUE(stamp->DroppedDown());
  QWidget* days = stamp->Calendar()->focusWidget();
  ASSERT_NE(days, nullptr);
  QTest::keyClick(days, Qt::Key_Right);
  QTest::keyClick(days, Qt::Key_Return);
  EXPECT_EQ(stamp->Text(), "11.02.2025 14:30:00");
  Table.Post();

  Table.Close();
  Table.Open();
  MoveToOrder102();
  EXPECT_EQ(Table.FieldByName("Datum")->AsString(), "03.11.2009");
  EXPECT_FALSE(Table.FieldByName("Eilig")->AsBoolean());
  EXPECT_EQ(Table.FieldByName("Erfasst")->AsString(), "11.02.2025 14:30:00");
  EXPECT_EQ(date->Text(), "03.11.2009");
  EXPECT_EQ(stamp->Text(), "11.02.2025 14:30:00");
  EXPECT_FALSE(rush->Checked());
}

TEST_F(HldInputControlsUserTest, MembersOfPickerAndCheckBox) {
  MoveToOrder102();
  auto* date = Control<THldDBDateTimePicker>("Datum");
  auto* rush = Control<THldDBCheckBox>("Eilig");
  ASSERT_TRUE(date && rush);
  EXPECT_EQ(WriteMember(*date, 8, u"31.02.2009").Status, EasyMemberFailed);
  EXPECT_EQ(ReadMember(*date, 0, true).Text, u"\"31.02.2009\" ist kein gültiger Zeitstempel");
  EXPECT_TRUE(date->Modified());
  EXPECT_EQ(Table.FieldByName("Datum")->AsString(), "10.02.2025");

  struct Case {
    int64_t Written;
    bool Checked;
  };
  for (const Case& c : {Case{0, false}, Case{2, true}, Case{256, false}}) {
    SCOPED_TRACE(c.Written);
    EXPECT_EQ(WriteMember(*rush, 11, c.Written).Status, 0);
    EXPECT_EQ(rush->Checked(), c.Checked);
    EXPECT_EQ(Table.FieldByName("Eilig")->AsBoolean(), c.Checked);
  }
  Table.Cancel();
}

namespace {

// The entries of a relation value (separated by Separator) in sorted
// order: the links are a set, the order of their texts is not kept.
std::vector<std::string> Entries(const std::string& Value, char Separator) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= Value.size()) {
    const size_t end = std::min(Value.find(Separator, start), Value.size());
    entries.push_back(Value.substr(start, end - start));
    start = end + 1;
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The status values in the column's order, as the drop-down lists them and
// the radio group shows them as buttons.
const char* const StatusValues[] = {"offen", "geliefert", "bezahlt"};

// The status a status control shows: the combo box's text, the caption of
// the radio group's chosen button ("" for none).
std::string ShownStatus(TComponent* Control) {
  if (auto* combo = dynamic_cast<THldComboBox*>(Control)) return combo->Text();
  auto* group = dynamic_cast<THldRadioGroup*>(Control);
  if (group == nullptr || group->ItemIndex() < 0) return "";
  return group->Button(group->ItemIndex())->text().toStdString();
}

}  // namespace

TEST_F(HldInputControlsUserTest, ComboBoxAndRadioGroupShowTheStatusAndKeepTheOneChosen) {
  MoveToOrder102();
  auto* combo = Control<THldDBComboBox>("Status");
  auto* group = Control<THldDBRadioGroup>("StatusWahl");
  ASSERT_TRUE(combo && group);
  ASSERT_EQ(group->Items().size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(group->Button(i)->text().toStdString(), StatusValues[i]);
  EXPECT_EQ(ShownStatus(combo), "geliefert");
  EXPECT_EQ(ShownStatus(group), "geliefert");

  // One control chooses by the user's click; after the reopen both show it.
  struct Case {
    const char* Chooser;
    int Row;
  };
  for (const Case& c : {Case{"Status", 2}, Case{"StatusWahl", 0}}) {
    SCOPED_TRACE(c.Chooser);
    const std::string chosen = StatusValues[c.Row];
    if (std::string(c.Chooser) == "Status")
      ChooseFromDropDown(*combo, c.Row);
    else
      // On the round button itself: the rest of a wide button's cell takes
      // no click.
      QTest::mouseClick(group->Button(c.Row), Qt::LeftButton, {}, QPoint(8, group->Button(c.Row)->height() / 2));
    EXPECT_EQ(ShownStatus(Controls[c.Chooser]), chosen);
    PostAndReopenOrder102();
    EXPECT_EQ(Table.FieldByName("Status")->AsString(), chosen);
    EXPECT_EQ(ShownStatus(combo), chosen);
    EXPECT_EQ(ShownStatus(group), chosen);
  }
}

TEST_F(HldInputControlsUserTest, LookupEditShowsTheCustomerAndStoresTheOneLookedUp) {
  MoveToOrder102();
  auto* edit = Control<THldDBLookupTableEdit>("Kunde");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->Text(), Utf8ToAnsi("Schmidt & Söhne"));
  EXPECT_TRUE(edit->EllipsisButton()->isVisible());
  // The data window's look-up stands in: it puts the chosen customer's
  // link text into the edit.
  int lookups = 0;
  edit->OnLookup = [&](THldLookupTableEdit& Edit) {
    ++lookups;
    EXPECT_EQ(WriteMember(Edit, 8, u"Weber GmbH").Status, 0);
  };
  QTest::mouseClick(edit->EllipsisButton(), Qt::LeftButton);
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(edit->Text(), "Weber GmbH");
  PostAndReopenOrder102();
  EXPECT_EQ(Table.FieldByName("Kunde")->AsString(), "Weber GmbH");
  EXPECT_EQ(edit->Text(), "Weber GmbH");
}

TEST_F(HldInputControlsUserTest, RelationEditShowsAReceiverALineAndKeepsThoseLookedUp) {
  MoveToOrder102();
  auto* edit = Control<THldDBRelationEdit>("Empfaenger");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->Text(), Utf8ToAnsi("Schmidt & Söhne\nWeber GmbH"));
  EXPECT_FALSE(edit->ScrollBarShown());

  // The data window's picker stands in: it leaves the receivers chosen as
  // the edit's lines.
  struct Case {
    const char* Lines;
    const char* Stored;
  };
  const Case cases[] = {
      {"Schmidt & Söhne\nWeber GmbH\nMüller KG", "Schmidt & Söhne/Weber GmbH/Müller KG"},
      {"Weber GmbH\nMüller KG", "Weber GmbH/Müller KG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored);
    edit->OnLookup = [&](THldDBRelationEdit& Edit) { Edit.SetText(Utf8ToAnsi(c.Lines)); };
    edit->Lookup();
    PostAndReopenOrder102();
    EXPECT_EQ(Entries(Table.FieldByName("Empfaenger")->AsString(), '/'), Entries(Utf8ToAnsi(c.Stored), '/'));
    EXPECT_EQ(Entries(edit->Text(), '\n'), Entries(Utf8ToAnsi(c.Lines), '\n'));
  }
}
