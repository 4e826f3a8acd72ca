#include "platform/ui/FieldBinding.h"

#include <gtest/gtest.h>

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
