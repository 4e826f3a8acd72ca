/*
 * Runs the data-bound date-time picker through its whole path: a form element describes the
 * control, CreateMaskControl builds it on a host form, keys or member calls change it, and the
 * dataset's fields show what was stored. The fixture gives each test one form, one data source and
 * one opened table, so two pickers in a test work on the same current record. The clock is fixed,
 * which lets the shortcut tests compare exact texts. Pickers have to go before the source and the
 * dataset they are bound to.
 */
#include "app/forms/HldDateTimePicker.h"

#include <QCalendarWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "access/tests/support/DataSetFixture.h"
#include "app/forms/HldControls.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/os/Clock.h"

namespace {

// Orders with a date and a time stamp; today is 03.11.2009 on the test
// clock.
class HldDateTimePickerTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    // Set before a picker exists, so the shortcuts read the fixed time and not the real one.
    SetTimeSource(&Clock);
    InitializeHldControls();
    SetScaleFactors(96, 240, 96, 240);
    Form = new TTestFormHost(nullptr);
    Form->resize(400, 300);
    // Record 102 comes first and is the one the pickers show after opening. Record 103 leaves out
    // both date columns, which makes them null for the empty-text check.
    MakeTable("Auftrag",
              {{"Nr", ctLongInt, 0, Nullable}, {"Datum", ctDate, 0, Nullable}, {"Erfasst", ctTimeStamp, 0, Nullable},
               {"Name", ctString, 20, Nullable}},
              {{{"Nr", "102"}, {"Datum", "10.02.2025"}, {"Erfasst", "10.02.2025 14:30:00"}}, {{"Nr", "103"}}});
    Database();
    Data = &Opened("Auftrag");
    Source.SetDataSet(Data);
  }
  void TearDown() override {
    // The form goes while source and dataset still exist, so pickers left on it never outlive what
    // they are bound to.
    delete Form;
    Source.SetDataSet(nullptr);
    SetTimeSource(&FClock);
    DataSetTest::TearDown();
  }
  // Builds the picker from an element, as a form does. The time portion is set by hand here
  // because it comes from the element and not from the column. The check is an EXPECT because a
  // fatal ASSERT cannot be used in a function that returns a value.
  THldDBDateTimePicker* Bound(const std::string& Field) {
    THldDateTimePickerField element;
    element.DataField = Field;
    element.TimePortion = Field == "Erfasst" ? 1 : 0;
    element.Right = 700;
    auto* picker = dynamic_cast<THldDBDateTimePicker*>(CreateMaskControl(element, Form, Form, &Source));
    EXPECT_NE(picker, nullptr);
    return picker;
  }
  void Type(THldDateTimePicker* Picker, const char* Keys) {
    // With everything selected, the first key replaces the old text instead of being inserted into
    // it.
    Picker->LineEdit()->selectAll();
    QTest::keyClicks(Picker->InnerEdit(), Keys);
  }

  // Static: a background thread of the engine may still be inside it when
  // the test ends.
  struct TFixedNow : TManualTimeSource {
    // A date-time is whole days plus a fraction of a day; 12:34:56 is 45296 of 86400 seconds,
    // about 0.524.
    double Now() override { return EncodeDate(2009, 11, 3) + EncodeTime(12, 34, 56, 0); }
  };
  static inline TFixedNow Clock;
  TFixedFontMetrics Metrics{13};
  TTestFormHost* Form = nullptr;
  TTestDataSet* Data = nullptr;
  TDataSource Source;
};

}  // namespace

TEST_F(HldDateTimePickerTest, ShowsTheColumnInItsKindAndPostsWhatTheUserChose) {
  THldDBDateTimePicker* date = Bound("Datum");
  THldDBDateTimePicker* stamp = Bound("Erfasst");
  EXPECT_FALSE(date->GetTimePortion());
  EXPECT_TRUE(stamp->GetTimePortion());
  EXPECT_EQ(date->Text(), "10.02.2025");
  EXPECT_EQ(stamp->Text(), "10.02.2025 14:30:00");
  // One line high.
  EXPECT_EQ(date->height(), 21);

  // A day chosen in the calendar; the time stamp keeps its time of day.
  stamp->DropDown();
  ASSERT_TRUE(stamp->DroppedDown());
  // Qt's calendar handles the arrow keys in an inner view, so the keys go to that widget.
  QWidget* view = stamp->Calendar()->focusWidget();
  ASSERT_NE(view, nullptr);
  // Right moves from the 10th to the 11th, and Return takes that day.
  QTest::keyClick(view, Qt::Key_Right);
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(stamp->Text(), "11.02.2025 14:30:00");
  EXPECT_TRUE(stamp->Modified());
  Type(date, "3.3.2025");
  // Return commits the typed text, which is then rewritten in the full form: "3.3.2025" becomes
  // "03.03.2025".
  QTest::keyClick(date->InnerEdit(), Qt::Key_Return);
  EXPECT_EQ(date->Text(), "03.03.2025");
  // One Post stores both changes, since both pickers edit the same record.
  Data->Post();
  EXPECT_EQ(Data->FieldByName("Datum")->AsDateTime(), EncodeDate(2025, 3, 3));
  EXPECT_EQ(Data->FieldByName("Erfasst")->AsDateTime(), EncodeDate(2025, 2, 11) + EncodeTime(14, 30, 0, 0));
  // A null value shows an empty text.
  Data->Next();
  EXPECT_EQ(date->Text(), "");
  EXPECT_EQ(ReadMember(*date, 8, true).Text, u"");
}

TEST_F(HldDateTimePickerTest, TypedTextThatNamesNoDateIsRefusedOnPostAndStays) {
  THldDBDateTimePicker* date = Bound("Datum");
  Type(date, "31.02.2009");
  EXPECT_TRUE(date->Modified());
  ASSERT_EQ(Data->State(), TDataSetState::dsEdit);
  // UpdateRecord is called directly, so the failed conversion is seen without the rest of a post.
  std::string message = Raised([&] { date->UpdateRecord(); });
  EXPECT_EQ(message, "\"31.02.2009\" ist kein gültiger Zeitstempel");
  EXPECT_EQ(date->Text(), "31.02.2009");
  EXPECT_TRUE(date->Modified());
  EXPECT_EQ(Data->State(), TDataSetState::dsEdit);
  // The refused text never reached the field, which still holds the date of the table.
  EXPECT_EQ(Data->FieldByName("Datum")->AsDateTime(), EncodeDate(2025, 2, 10));
  Data->Cancel();
}

TEST_F(HldDateTimePickerTest, MemberTextConvertsItselfAndFailsWithTheGermanMessage) {
  THldDBDateTimePicker* date = Bound("Datum");
  struct Case {
    const char16_t* Written;
    int16_t Status;
    const char* Stored;  // nullptr: NULL
    const char* Error;
  } cases[] = {
      {u"03.11.2009", 0, "03.11.2009", ""},
      {u"31.02.2009", EasyMemberFailed, "10.02.2025", "\"31.02.2009\" ist kein gültiger Zeitstempel"},
      {u"", 0, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Written));
    // Drops what the case before wrote, so each one starts from 10.02.2025. That is why the
    // refused text expects this date as the stored one.
    Data->Cancel();
    // Cleared first, so the later check proves that this very write set the flag.
    date->SetModified(false);
    TMemberResult result = WriteMember(*date, 8, std::u16string(c.Written));
    EXPECT_EQ(result.Status, c.Status);
    // Member 0 gives the error text of the last call, empty after a success.
    EXPECT_EQ(WideToUtf8(ReadMember(*date, 0, true).Text), c.Error);
    // Modified whether the text reads or not.
    EXPECT_TRUE(date->Modified());
    if (c.Stored == nullptr)
      EXPECT_TRUE(Data->FieldByName("Datum")->IsNull());
    else
      EXPECT_EQ(Data->FieldByName("Datum")->AsString(), c.Stored);
  }
  Data->Cancel();
}

// "n" is a shortcut only in the time stamp column. In the date column it is an ordinary letter and
// replaces the selected text.
TEST_F(HldDateTimePickerTest, ShortcutsPutTodayOrNowByColumnType) {
  struct Case {
    const char* Field;
    const char* Key;
    const char* Shown;
  } cases[] = {
      {"Datum", "t", "03.11.2009"},
      {"Datum", "H", "03.11.2009"},
      {"Datum", "n", "n"},
      {"Erfasst", "n", "03.11.2009 12:34:56"},
      {"Erfasst", "t", "03.11.2009 12:34:56"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " " + c.Key);
    THldDBDateTimePicker* picker = Bound(c.Field);
    picker->LineEdit()->selectAll();
    QTest::keyClicks(picker->InnerEdit(), c.Key);
    EXPECT_EQ(picker->Text(), c.Shown);
    // The lone "n" names no date and is not stored, so the field is compared only for real date
    // texts.
    if (std::string(c.Shown).size() > 1) {
      EXPECT_EQ(Data->FieldByName(c.Field)->AsString(), c.Shown);
    }
    Data->Cancel();
    delete picker;
  }
}

TEST_F(HldDateTimePickerTest, ElementRoundTripAndBounds) {
  THldDateTimePickerField element;
  element.DataField = "Datum";
  element.ShowClearButton = 1;
  element.ShowNowButton = 0;
  element.TimePortion = 1;
  element.MinDate = EncodeDate(2025, 1, 1);
  element.MaxDate = -3;
  element.Constraint = "Datum > 0";
  element.ErrorMessage = "zu alt";
  element.Color = clNone;
  auto* picker = dynamic_cast<THldDBDateTimePicker*>(CreateMaskControl(element, Form, Form, &Source));
  ASSERT_NE(picker, nullptr);
  // The element's flag wins over the column.
  EXPECT_TRUE(picker->GetTimePortion());
  EXPECT_EQ(picker->GetMinValue(), "01.01.2025");
  // A bound of 0 or less reads back empty and is still written back.
  EXPECT_EQ(picker->GetMaxValue(), "");
  THldDateTimePickerField written;
  picker->WriteProperties(written);
  EXPECT_EQ(written.ShowClearButton, 1);
  EXPECT_EQ(written.ShowNowButton, 0);
  EXPECT_EQ(written.TimePortion, 1);
  EXPECT_EQ(written.MinDate, EncodeDate(2025, 1, 1));
  // The raw -3 survives the round trip although the text form is empty, so saving a form does not
  // alter such a bound.
  EXPECT_EQ(written.MaxDate, -3);
  // The minimum date does not count as an entry check; the condition alone decides the kind.
  EXPECT_EQ(written.CheckKind, ckCondition);
  EXPECT_EQ(written.Constraint, "Datum > 0");
  EXPECT_EQ(written.DataField, "Datum");
  // A bound text that names no date raises and keeps the old bound.
  EXPECT_THROW(picker->SetMinValue("morgen"), EConvertError);
  EXPECT_EQ(picker->GetMinValue(), "01.01.2025");
  picker->SetMinValue("");
  EXPECT_EQ(picker->MinDate(), 0);
  // Clone copies through an element.
  auto* copy = dynamic_cast<THldDBDateTimePicker*>(picker->Clone(Form));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDataField(), "Datum");
  EXPECT_TRUE(copy->ShowClearButton());
  EXPECT_EQ(copy->GetConstraint(), "Datum > 0");
}

TEST_F(HldDateTimePickerTest, InspectorAnswers) {
  THldDBDateTimePicker* picker = Bound("Datum");
  std::unique_ptr<TStringList> fields = picker->GetValueList("DataField");
  // Of the four columns only the date and the time stamp are offered; the number and the string
  // are left out.
  ASSERT_EQ(fields->Count(), 2);
  EXPECT_EQ(fields->Get(0), "Datum");
  EXPECT_EQ(fields->Get(1), "Erfasst");
  EXPECT_EQ(picker->GetButtonType("DataField"), 1);
  EXPECT_EQ(picker->GetButtonType("ErrorMessage"), 3);
  bool has = false;
  EXPECT_TRUE(picker->HasExternalEditor("ErrorMessage", has));
  EXPECT_TRUE(has);
  for (const char* name : {"ShowClearButton", "ShowNowButton", "TimePortion", "MinValue", "MaxValue", "Preset"})
    EXPECT_TRUE(picker->IsPropertyVisible(name)) << name;
  EXPECT_EQ(picker->GetElementType(), "DateTimePicker");
  EXPECT_EQ(picker->GetQualifiedFieldName(), "Auftrag.Datum");
  // A plain picker has no column list.
  THldDateTimePicker plain(Form);
  // The plain picker is a local object, so it is gone before TearDown deletes the form that owns
  // it. The list itself is never null here, only empty.
  EXPECT_EQ(plain.GetValueList("DataField")->Count(), 0);
}
