#include "platform/ui/FieldBinding.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/classlib/CodePages.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Fields.h"
#include "platform/data/tests/support/MemoryDataSet.h"

namespace {

// A binding to a control stand-in that records what it is shown.
class FieldBindingTest : public ::testing::Test {
protected:
  void SetUp() override {
    Data.AddColumn("Name", ftString, 20);
    Data.AddColumn("Preis", ftFloat);
    Data.Open();
    Data.AppendRecord({TVariant(std::string("Anna")), TVariant(3.5)});
    Data.AppendRecord({TVariant(std::string("Bert")), TVariant::Null()});
    Data.First();
    Source.SetDataSet(&Data);
    Binding.ShowText = [this](const std::string& Text) { Shown = Text; };
    Binding.ControlText = [this] { return Typed; };
    Binding.ReadOnlyChanged = [this](bool Value) { ReadOnly = Value; };
  }

  void Bind(const std::string& Field) {
    Binding.SetFieldName(Field);
    Binding.SetDataSource(&Source);
  }

  TMemoryDataSet Data;
  TDataSource Source;
  TFieldBinding Binding;
  std::string Shown = "<none>";
  std::string Typed;
  bool ReadOnly = true;
};

}  // namespace

TEST_F(FieldBindingTest, ShowsTheFieldAndFollowsTheRecord) {
  Bind("Name");
  EXPECT_EQ(Shown, "Anna");
  EXPECT_FALSE(ReadOnly);
  Data.Next();
  EXPECT_EQ(Shown, "Bert");
  Data.Edit();
  Data.FieldByName("Name")->SetAsString("Berta");
  EXPECT_EQ(Shown, "Berta");
  Data.Cancel();
  EXPECT_EQ(Shown, "Bert");
  Data.Close();
  EXPECT_EQ(Binding.Field(), nullptr);
  EXPECT_EQ(Shown, "");
  EXPECT_TRUE(ReadOnly);
}

TEST_F(FieldBindingTest, PostsTheEditedTextOnUpdateRecord) {
  Bind("Name");
  Typed = "Anne";
  // Without a modification nothing is posted.
  Binding.UpdateRecord();
  EXPECT_EQ(Data.FieldByName("Name")->AsString(), "Anna");
  ASSERT_TRUE(Binding.Modify());
  EXPECT_EQ(Data.State(), TDataSetState::dsEdit);
  EXPECT_TRUE(Binding.Modified());
  Data.Post();  // posting asks the links for their values first
  EXPECT_FALSE(Binding.Modified());
  EXPECT_EQ(Data.FieldByName("Name")->AsString(), "Anne");
  EXPECT_EQ(Shown, "Anne");
  // An empty text is an empty string value.
  Typed = "";
  Binding.Modify();
  Binding.UpdateRecord();
  EXPECT_EQ(Data.FieldByName("Name")->AsString(), "");
}

TEST_F(FieldBindingTest, NumbersInGermanText) {
  Bind("Preis");
  EXPECT_EQ(Shown, "3,5");
  // The field's own decimals, while the control sets none.
  dynamic_cast<TFloatField*>(Data.FieldByName("Preis"))->SetDecimals(3);
  Binding.Reset();
  EXPECT_EQ(Shown, "3,500");
  Binding.FloatDecimals = 2;
  Binding.Reset();
  EXPECT_EQ(Shown, "3,50");
  for (const char* text : {"1,25", "1.25"}) {
    Typed = text;
    Binding.Modify();
    Binding.UpdateRecord();
    EXPECT_EQ(Data.FieldByName("Preis")->AsFloat(), 1.25) << text;
  }
  Typed = "abc";
  Binding.Modify();
  EXPECT_THROW(Binding.UpdateRecord(), Exception);
  Data.Cancel();
  Data.Next();
  EXPECT_EQ(Shown, "");  // null
}

TEST_F(FieldBindingTest, FollowsTheReadOnlyStateOfBindingFieldAndDataset) {
  Bind("Name");
  EXPECT_FALSE(ReadOnly);
  Binding.SetReadOnly(true);
  EXPECT_TRUE(ReadOnly);
  EXPECT_FALSE(Binding.Modify());
  Binding.SetReadOnly(false);
  Data.FieldByName("Name")->SetReadOnly(true);
  EXPECT_FALSE(Binding.CanModify());
  Data.FieldByName("Name")->SetReadOnly(false);
  Data.Close();
  Data.SetReadOnly(true);
  Data.Open();
  EXPECT_TRUE(ReadOnly);
  EXPECT_FALSE(Binding.Modify());
  // An unknown field: nothing shown, nothing to change.
  Data.Close();
  Data.SetReadOnly(false);
  Data.Open();
  Binding.SetFieldName("Fehlt");
  EXPECT_EQ(Shown, "");
  EXPECT_TRUE(ReadOnly);
}

// Controls that show a value (a Boolean, a date-time) take the value path:
// they are shown the field's value, Null for a null field, and post a value.
TEST(FieldBindingValueTest, ShowsAndPostsValues) {
  TMemoryDataSet data;
  data.AddColumn("Eilig", ftBoolean);
  data.AddColumn("Erfasst", ftDateTime);
  data.Open();
  const TDateTime stamp = EncodeDate(2025, 2, 10) + EncodeTime(14, 30, 0, 0);
  data.AppendRecord({TVariant(true), TVariant::FromDateTime(stamp)});
  data.AppendRecord({TVariant::Null(), TVariant::Null()});
  data.First();
  TDataSource source;
  source.SetDataSet(&data);

  struct Case {
    const char* Field;
    TVariant First;
    TVariant Posted;
  } cases[] = {
      {"Eilig", TVariant(true), TVariant(false)},
      {"Erfasst", TVariant::FromDateTime(stamp), TVariant::FromDateTime(EncodeDate(2009, 11, 3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    TFieldBinding binding;
    TVariant shown, control;
    std::string text = "<none>";
    binding.ShowValue = [&](const TVariant& Value) { shown = Value; };
    binding.ShowText = [&](const std::string& Text) { text = Text; };
    binding.ControlValue = [&] { return control; };
    binding.SetFieldName(c.Field);
    binding.SetDataSource(&source);
    data.First();
    EXPECT_EQ(VarToStr(shown), VarToStr(c.First));
    // The value path takes the text path's place.
    EXPECT_EQ(text, "<none>");
    data.Next();
    EXPECT_TRUE(shown.IsNull());
    control = c.Posted;
    ASSERT_TRUE(binding.Modify());
    data.Post();
    EXPECT_EQ(VarToStr(data.FieldByName(c.Field)->AsVariant()), VarToStr(c.Posted));
    // Null clears the field.
    control = TVariant::Null();
    ASSERT_TRUE(binding.Modify());
    data.Post();
    EXPECT_TRUE(data.FieldByName(c.Field)->IsNull());
    binding.SetDataSource(nullptr);
  }
}

// A string field would cut a longer text without a word: the binding
// refuses it on every path before anything is written, and the control
// stays modified with its text.
TEST_F(FieldBindingTest, ATextLongerThanTheStringFieldIsRefused) {
  Bind("Name");
  EXPECT_EQ(Binding.MaxTextLength(), 20);
  const std::string fits(20, 'x'), longer(21, 'x');
  const std::string message = "Der Text passt nicht in das Feld \"Name\" (höchstens 20 Zeichen).";
  struct Case {
    const char* Path;
    std::function<void()> Write;
  } cases[] = {
      {"text", [&] { Binding.SetFieldText(longer); }},
      {"value", [&] { Binding.SetFieldValue(TVariant(longer)); }},
      {"post", [&] {
         Typed = longer;
         Binding.Modify();
         Binding.UpdateRecord();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    Data.Edit();
    try {
      c.Write();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(WideToUtf8(e.Message()), message);
    }
    EXPECT_EQ(Data.FieldByName("Name")->AsString(), "Anna");
    EXPECT_EQ(Data.State(), TDataSetState::dsEdit);
    Data.Cancel();
  }
  Typed = longer;
  Binding.Modify();
  EXPECT_THROW(Binding.UpdateRecord(), EDatabaseError);
  EXPECT_TRUE(Binding.Modified());
  Typed = fits;
  Binding.UpdateRecord();
  EXPECT_EQ(Data.FieldByName("Name")->AsString(), fits);
  Data.Cancel();
  // Other fields have no such limit.
  Bind("Preis");
  EXPECT_EQ(Binding.MaxTextLength(), 0);
}
