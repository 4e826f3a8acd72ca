#include "app/forms/HldRelationEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/tests/support/LinkTablesFixture.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"

namespace {

class HldRelationEditTest : public LinkTablesFixture {
protected:
  THldDBRelationEdit* Bound(const std::string& Field = "Empfaenger") {
    auto* edit = new THldDBRelationEdit(Form);
    edit->setParent(Form);
    edit->SetDataSource(&Source);
    edit->SetDataField(Field);
    return edit;
  }
  // Stores Value as the order's receivers.
  void StoreReceivers(const std::string& Value) {
    Orders->Edit();
    Orders->FieldByName("Empfaenger")->SetAsString(Value);
    Orders->Post();
  }
  // Lines typed as the user types them, Ctrl+Enter between lines.
  static void TypeLines(THldDBRelationEdit& Edit, const std::string& Text) {
    QWidget* inner = Edit.InnerEdit();
    for (char c : Text) {
      if (c == '\n')
        QTest::keyClick(inner, Qt::Key_Return, Qt::ControlModifier);
      else
        QTest::keyClick(inner, c);
    }
  }
};

}  // namespace

// The shown lines as the stored value: one empty line disappears, two in a
// row leave one empty entry.
TEST_F(HldRelationEditTest, TheTakingRuleJoinsTheLines) {
  struct Case {
    const char* Lines;
    const char* Value;
  } cases[] = {{"A\nB", "A/B"},     {"A\n\nB", "A/B"},      {"A\n\n\nB", "A//B"},
               {"A\r\nB", "A/B"},   {"A\r\n\r\nB", "A/B"},  {"", ""},
               {"A", "A"},          {"A\n", "A/"},          {"A\n\n\n\nB", "A//B"}};
  for (const Case& c : cases) EXPECT_EQ(THldDBRelationEdit::TakenValue(c.Lines), c.Value) << c.Lines;
}

// A stored value shows one line per entry; the scroll bar shows when there
// are more lines than LineCount; a NULL value shows nothing.
TEST_F(HldRelationEditTest, TheValueShowsOneLinePerEntry) {
  struct Case {
    const char* Stored;
    uint8_t LineCount;
    const char* Shown;
    bool ScrollBar;
  } cases[] = {{"Meier/Schulz", 1, "Meier\nSchulz", true},
               {"Meier/Schulz", 2, "Meier\nSchulz", false},
               {"Meier/Schulz", 3, "Meier\nSchulz", false},
               {"", 1, "", false},
               {"Schulz", 1, "Schulz", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored);
    StoreReceivers(c.Stored);
    THldDBRelationEdit* edit = Bound();
    edit->SetLineCount(c.LineCount);
    EXPECT_EQ(edit->Text(), c.Shown);
    EXPECT_EQ(edit->ScrollBarShown(), c.ScrollBar);
    EXPECT_EQ(edit->TextEdit()->lineWrapMode(), QPlainTextEdit::NoWrap);
    delete edit;
  }
}

// Lines typed by the user are posted as the taking rule gives them, and
// Enter adds no line.
TEST_F(HldRelationEditTest, TypedLinesArePostedAsLinks) {
  THldDBRelationEdit* edit = Bound();
  edit->show();
  edit->InnerEdit()->setFocus();
  TypeLines(*edit, "Meier\n\nSchulz");
  QTest::keyClick(edit->InnerEdit(), Qt::Key_Return);
  EXPECT_EQ(edit->Text(), "Meier\n\nSchulz");
  EXPECT_TRUE(edit->Modified());
  edit->UpdateRecord();
  Orders->Post();
  Orders->Close();
  Orders->Open();
  EXPECT_EQ(Orders->FieldByName("Empfaenger")->AsString(), "Meier/Schulz");
  EXPECT_EQ(edit->Text(), "Meier\nSchulz");

  // A name of no customer is refused on posting with the field's message;
  // the lines stay and the control stays modified.
  QTest::keyClick(edit->InnerEdit(), Qt::Key_End, Qt::ControlModifier);
  TypeLines(*edit, "\nMeyer");
  EXPECT_EQ(Raised([&] { edit->UpdateRecord(); }),
            "\"Meyer\" ist kein gültiger Wert für das Feld \"Empfaenger\"");
  EXPECT_EQ(edit->Text(), "Meier\nSchulz\nMeyer");
  EXPECT_TRUE(edit->Modified());
  Orders->Cancel();
  EXPECT_EQ(Orders->FieldByName("Empfaenger")->AsString(), "Meier/Schulz");
}

// Member 8 reads the lines joined by "/"; a write of "A/B" shows two lines
// and stores two links, as the user's two lines would.
TEST_F(HldRelationEditTest, MemberTextWritesTwoLinks) {
  THldDBRelationEdit* edit = Bound();
  EXPECT_EQ(WriteMember(*edit, 8, u"Meier/Schulz").Status, 0);
  EXPECT_EQ(edit->Text(), "Meier\nSchulz");
  EXPECT_TRUE(edit->Modified());
  EXPECT_EQ(ReadMember(*edit, 8, true).Text, u"Meier/Schulz");
  Orders->Post();
  Orders->Close();
  Orders->Open();
  EXPECT_EQ(Orders->FieldByName("Empfaenger")->AsString(), "Meier/Schulz");

  // A name of no customer: refused at once, the lines stay to be posted.
  const TMemberResult refused = WriteMember(*edit, 8, u"Adler/Meier");
  EXPECT_EQ(refused.Status, EasyMemberFailed);
  EXPECT_EQ(edit->Text(), "Adler\nMeier");
  EXPECT_TRUE(edit->Modified());
  Orders->Cancel();
  EXPECT_EQ(Orders->FieldByName("Empfaenger")->AsString(), "Meier/Schulz");
}

// The lookup runs the data window's handler and stores the lines it left.
TEST_F(HldRelationEditTest, TheLookupStoresTheLinesItLeaves) {
  THldDBRelationEdit* edit = Bound();
  edit->Lookup();  // no handler: nothing happens
  EXPECT_EQ(Orders->State(), TDataSetState::dsBrowse);
  edit->OnLookup = [](THldDBRelationEdit& Edit) { Edit.SetText("Schulz\nMeier"); };
  edit->Lookup();
  EXPECT_EQ(Orders->FieldByName("Empfaenger")->AsString(), "Schulz/Meier");
  Orders->Post();
  EXPECT_EQ(Orders->FieldByName("Empfaenger")->AsString(), "Schulz/Meier");
}

TEST_F(HldRelationEditTest, ElementsAreReadAndWrittenBack) {
  THldRelationField element;
  element.DataField = "Empfaenger";
  element.LinkFormName = "KundenSuche";
  element.LookupFilter = "Name > 'A'";
  element.LookupIndexName = "NachName";
  element.Comment = "Empfaenger suchen";
  element.LineCount = 3;
  element.ReadOnly = 1;
  element.Alignment = 1;
  element.AutoEntryKind = 1;
  element.AutoEntry = "'Meier'";
  element.EnableCondition = "Nr > 0";
  element.ChangeAction.Text = "Geaendert";
  element.DblClickAction.Text = "Doppelt";
  element.Color = 0x00EEEEEE;
  auto* edit = dynamic_cast<THldDBRelationEdit*>(CreateMaskControl(element, Form, Form, &Source));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->height(), 47);
  EXPECT_TRUE(edit->ReadOnly());
  EXPECT_EQ(edit->LookupTable(), "Kunde");
  auto copy = edit->CreateElement();
  ASSERT_NE(dynamic_cast<THldRelationField*>(copy.get()), nullptr);
  edit->WriteProperties(*copy);
  auto& written = dynamic_cast<THldRelationField&>(*copy);
  EXPECT_EQ(written.DataField, "Empfaenger");
  EXPECT_EQ(written.LinkFormName, "KundenSuche");
  EXPECT_EQ(written.LookupFilter, "Name > 'A'");
  EXPECT_EQ(written.LookupIndexName, "NachName");
  EXPECT_EQ(written.Comment, "Empfaenger suchen");
  EXPECT_EQ(written.LineCount, 3);
  EXPECT_EQ(written.ReadOnly, 1);
  EXPECT_EQ(written.Alignment, 1);
  EXPECT_EQ(written.AutoEntry, "'Meier'");
  EXPECT_EQ(written.EnableCondition, "Nr > 0");
  EXPECT_EQ(written.ChangeAction.Text, "Geaendert");
  EXPECT_EQ(written.ChangeAction.Kind, 1);
  EXPECT_EQ(written.DblClickAction.Text, "Doppelt");
  EXPECT_EQ(written.Color, 0x00EEEEEEu);
  // The error message stays with the control.
  edit->SetErrorMessage("Falsch");
  THldRelationField again;
  edit->WriteProperties(again);
  EXPECT_EQ(again.ErrorMessage, "");

  auto* clone = dynamic_cast<THldDBRelationEdit*>(edit->Clone(Form));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->BoundDataSource(), &Source);
  EXPECT_EQ(clone->LookupFormName(), "KundenSuche");
  EXPECT_EQ(clone->LineCount(), 3);
}

TEST_F(HldRelationEditTest, InspectorAnswers) {
  THldDBRelationEdit* edit = Bound();
  struct Case {
    const char* Prop;
    uint8_t Button;
    bool Visible;
    bool External;
  } cases[] = {
      {"DataField", 1, true, false},       {"LookupIndexName", 1, true, false}, {"LookupFormName", 1, true, false},
      {"Comment", 3, true, true},          {"ErrorMessage", 3, true, true},     {"LookupFilter", 3, true, true},
      {"LookupTable", 0, true, false},     {"LineCount", 0, true, false},       {"Height", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Prop);
    EXPECT_EQ(edit->GetButtonType(c.Prop), c.Button);
    EXPECT_EQ(edit->IsPropertyVisible(c.Prop), c.Visible);
    bool has = false;
    edit->HasExternalEditor(c.Prop, has);
    EXPECT_EQ(has, c.External);
  }
  EXPECT_TRUE(edit->IsPropertyReadOnly("LookupTable"));
  EXPECT_EQ(edit->GetValueList("DataField")->GetCommaText(), "Empfaenger");
  EXPECT_EQ(edit->GetValueList("LookupIndexName")->GetCommaText(), "NachName,sys_Inr,sys_Id");
  edit->OnGetLookupForms = [](THldDBRelationEdit&, const std::string& Table) {
    auto list = std::make_unique<TStringList>();
    if (Table == "Kunde")
      for (const char* entry : {"KundeA=Kunden", "KundeB=Suche", "KundeC=Kunden"}) list->Add(entry);
    return list;
  };
  EXPECT_EQ(edit->GetValueList("LookupFormName")->GetCommaText(), "Kunden,Suche,Kunden");
  EXPECT_TRUE(edit->SetPropertyValue("LookupFormName", "Kunden"));
  EXPECT_EQ(edit->LookupFormName(), "KundeC");
  std::string text;
  edit->GetDisplayValue("LookupFormName", text);
  EXPECT_EQ(text, "Kunden");

  // Without a data source there is no lookup table and no column to offer.
  THldDBRelationEdit unbound(Form);
  unbound.SetDataField("Empfaenger");
  EXPECT_EQ(unbound.LookupTable(), "");
  EXPECT_EQ(unbound.GetValueList("DataField")->Count(), 0);
  EXPECT_TRUE(unbound.IsPropertyReadOnly("LookupTable"));
}
