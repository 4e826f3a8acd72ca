/*
 * Tests the lookup table edit, plain and bound to a data field, from its defaults through element
 * round trips, typing and posting to the answers it gives a property inspector. The edits are made
 * on the fixture's form through Plain, Bound or the control factory, and bound ones share the
 * fixture's Source, so what is typed into them reaches the Orders record. Two columns carry the
 * contrast: "Kunde" is a link column that supplies its own lookup table, "Notiz" an ordinary one
 * whose table has to be set. LookupElement supplies the settings that the read, write and factory
 * tests start from.
 */
#include "app/forms/HldLookupTableEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "access/KdbTableComponent.h"
#include "access/tests/support/DataSetFixture.h"
#include "app/forms/HldControls.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/tests/support/LinkTablesFixture.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"

using TMode = THldLookupTableEdit::THldValueListMode;

namespace {

// Sends one key click per character, so the text arrives as user input and passes through the
// edit's key handling, which setting the text directly would bypass. Each key is a single char, so
// only ASCII text suits it.
void Type(QWidget* Inner, const std::string& Text) {
  for (char c : Text) QTest::keyClick(Inner, c);
}

class HldLookupTableEditTest : public LinkTablesFixture {
protected:
  // The source is set before the field. The current record's value is then in Text at once,
  // without showing the edit; the link column test relies on this when it expects "Schulz"
  // straight away.
  THldDBLookupTableEdit* Bound(const std::string& Field) {
    auto* edit = new THldDBLookupTableEdit(Form);
    edit->setParent(Form);
    edit->SetDataSource(&Source);
    edit->SetDataField(Field);
    return edit;
  }
  // An edit with neither source nor field, for tests of settings, layout and button that need no
  // record.
  THldLookupTableEdit* Plain() {
    auto* edit = new THldLookupTableEdit(Form);
    edit->setParent(Form);
    return edit;
  }
};

// Gives the string properties values that differ from one another, so a round trip that drops one
// or swaps two fails a comparison. Help is the one setting that varies, because it decides the
// value list mode and whether the edit accepts the element at all.
THldInputField LookupElement(int16_t Help) {
  THldInputField input;
  input.DataField = "Notiz";
  input.EntryHelpKind = Help;
  input.LookupTable = "Kunde";
  input.LookupFormName = "KundenSuche";
  input.LookupColumns = "Name";
  input.Comment = "Kunde suchen";
  input.LookupFilter = "Name > 'A'";
  input.LookupIndexName = "NachName";
  input.LineCount = 2;
  input.Preset = "'Meier'";
  input.AutoEntryKind = 1;
  input.AutoEntry = "'x'";
  input.EnableNewOnly = -1;
  input.EnableCondition = "Nr > 0";
  input.ChangeAction.Text = "Geaendert";
  input.DblClickAction.Text = "Doppelt";
  input.EnterAction.Text = "Betreten";
  input.ExitAction.Text = "Verlassen";
  input.ColorFocused = 0x00FFFF;
  input.Color = 0x00EEEEEE;
  return input;
}

}  // namespace

// The later height checks build on these defaults: 21 is one line of 13 plus 8 for the border.
TEST_F(HldLookupTableEditTest, ANewEditHasItsDefaults) {
  THldLookupTableEdit* edit = Plain();
  EXPECT_EQ(edit->height(), 21);
  EXPECT_EQ(edit->LineCount(), 1);
  EXPECT_EQ(edit->GetFrameType(), THldFrameType::ftStandard);
  EXPECT_EQ(edit->ValueListMode(), TMode::vlmAdditional);
  EXPECT_EQ(edit->Text(), "");
  EXPECT_EQ(edit->GetElementType(), "LookupTable");
  EXPECT_EQ(edit->GetDataSource(), nullptr);
  EXPECT_TRUE(edit->GetHldEnabled());
  EXPECT_EQ(edit->Buttons().size(), 1u);
}

// An input element comes back as read, in both modes; LineCount 0 reads as
// 1; an element the edit cannot hold raises the texts as spelled.
TEST_F(HldLookupTableEditTest, ElementsAreReadAndWrittenBack) {
  // The help kind and the mode map onto each other both ways: ehLookup gives vlmAdditional,
  // ehExclusiveLookup gives vlmExclusive, and writing must return the kind that was read.
  for (int16_t help : {ehLookup, ehExclusiveLookup}) {
    THldLookupTableEdit* edit = Plain();
    const THldInputField input = LookupElement(help);
    edit->ReadProperties(input);
    EXPECT_EQ(edit->ValueListMode(), help == ehLookup ? TMode::vlmAdditional : TMode::vlmExclusive);
    EXPECT_EQ(edit->height(), 34);  // two lines of 13 and the border
    THldInputField written;
    // Filled beforehand so that the check below proves WriteProperties clears the list. In an
    // empty element, a list left untouched would look the same as one cleared.
    written.ValueList = "a\r\nb";
    edit->WriteProperties(written);
    EXPECT_EQ(written.EntryHelpKind, help);
    EXPECT_EQ(written.ValueList, "");
    for (auto [got, want] : std::initializer_list<std::pair<std::string, std::string>>{
             {written.DataField, "Notiz"},
             {written.LookupTable, "Kunde"},
             {written.LookupFormName, "KundenSuche"},
             {written.LookupColumns, "Name"},
             {written.Comment, "Kunde suchen"},
             {written.LookupFilter, "Name > 'A'"},
             {written.LookupIndexName, "NachName"},
             {written.Preset, "'Meier'"},
             {written.AutoEntry, "'x'"},
             {written.EnableCondition, "Nr > 0"},
             {written.ChangeAction.Text, "Geaendert"},
             {written.DblClickAction.Text, "Doppelt"},
             {written.EnterAction.Text, "Betreten"},
             {written.ExitAction.Text, "Verlassen"}})
      EXPECT_EQ(got, want);
    EXPECT_EQ(written.LineCount, 2);
    EXPECT_EQ(written.AutoEntryKind, 1);
    EXPECT_EQ(written.EnableNewOnly, -1);
    // LookupElement sets only the text of this action, so the kind is not simply a value handed
    // back from the input.
    EXPECT_EQ(written.DblClickAction.Kind, 1);
    EXPECT_EQ(written.Color, 0x00EEEEEEu);
    EXPECT_EQ(written.ColorFocused, 0x00FFFFu);
  }

  THldLookupTableEdit* edit = Plain();
  // Starts from the two-line element and changes only the count, so the height of 21 (13 + 8)
  // shows that 0 was raised to 1 before the edit was sized.
  THldInputField zero = LookupElement(ehLookup);
  zero.LineCount = 0;
  edit->ReadProperties(zero);
  EXPECT_EQ(edit->LineCount(), 1);
  EXPECT_EQ(edit->height(), 21);

  // The element type is right here but its help kind matches neither mode, so the refusal comes
  // from the mode check; the memo below fails on the element type.
  THldInputField list = LookupElement(ehValueList);
  EXPECT_EQ(Raised([&] { edit->ReadProperties(list); }),
            "Ilegal value for ValueListMode in THldLookupTableEdit.ReadProperties");
  THldMemoField memo;
  EXPECT_EQ(Raised([&] { edit->ReadProperties(memo); }),
            "Illegal mask element for THldLookupTableEdit in method ReadProperties");
  EXPECT_EQ(Raised([&] { edit->WriteProperties(memo); }),
            "Illegal mask element for THldLookupTableEdit in method ReadProperties");
}

// On a link column the column names the lookup table: it is reported and
// written into a link element, a name set by hand is not kept, and moved
// to another column the edit reports its own (empty) name.
TEST_F(HldLookupTableEditTest, ALinkColumnNamesTheLookupTable) {
  THldDBLookupTableEdit* edit = Bound("Kunde");
  EXPECT_TRUE(edit->WorksOnLinkColumn());
  EXPECT_EQ(edit->GetLookupTable(), "Kunde");
  EXPECT_EQ(edit->Text(), "Schulz");
  // The name is dropped, not merely hidden: the stored name stays empty while the reported one
  // still comes from the column. Had it been stored, it would reappear once the edit moves to
  // "Notiz" further down.
  edit->SetLookupTable("Lieferant");
  EXPECT_EQ(edit->StoredLookupTable(), "");
  EXPECT_EQ(edit->GetLookupTable(), "Kunde");
  EXPECT_NE(dynamic_cast<THldLinkField*>(edit->CreateElement().get()), nullptr);

  THldLinkField link;
  link.DataField = "Kunde";
  link.LinkFormName = "Kunden";
  // Contradicts the column on purpose, to show that a table name read from an element is discarded
  // just like one set by hand.
  link.LookupTable = "Lieferant";
  edit->ReadProperties(link);
  EXPECT_EQ(edit->StoredLookupTable(), "");
  // A link element's LinkFormName and the edit's LookupFormName hold the same setting, so it has
  // to survive the trip in both directions.
  EXPECT_EQ(edit->LookupFormName(), "Kunden");
  THldLinkField written;
  edit->WriteProperties(written);
  EXPECT_EQ(written.LookupTable, "Kunde");
  EXPECT_EQ(written.LinkFormName, "Kunden");
  EXPECT_EQ(written.EntryHelpKind, ehLookup);

  edit->SetDataField("Notiz");
  EXPECT_FALSE(edit->WorksOnLinkColumn());
  EXPECT_EQ(edit->GetLookupTable(), "");
  // The kind of element follows the current column, not the one the edit began with. Both casts
  // are checked because a link element that is also an input element would pass the first alone.
  EXPECT_NE(dynamic_cast<THldInputField*>(edit->CreateElement().get()), nullptr);
  EXPECT_EQ(dynamic_cast<THldLinkField*>(edit->CreateElement().get()), nullptr);
}

// The button raises the lookup; disabling the edit disables the button in
// both modes, the text only with an additional list.
TEST_F(HldLookupTableEditTest, TheButtonRaisesTheLookupWhileEnabled) {
  // ReadOnly is the expected state of the text and Lookups the expected number of OnLookup calls
  // after one click.
  struct Case {
    TMode Mode;
    bool Enabled;
    bool ReadOnly;
    int Lookups;
  } cases[] = {{TMode::vlmAdditional, true, false, 1},
               {TMode::vlmAdditional, false, true, 0},
               {TMode::vlmExclusive, true, false, 1},
               {TMode::vlmExclusive, false, false, 0}};
  for (const Case& c : cases) {
    THldLookupTableEdit* edit = Plain();
    edit->show();
    int lookups = 0;
    edit->OnLookup = [&](THldLookupTableEdit& Edit) {
      EXPECT_EQ(&Edit, edit);
      ++lookups;
    };
    edit->SetValueListMode(c.Mode);
    edit->SetHldEnabled(c.Enabled);
    // GetHldEnabled follows the text, not the button. In the last case SetHldEnabled(false) on an
    // exclusive edit leaves ReadOnly false, so it still answers true although its button is
    // disabled and the click raises no lookup.
    EXPECT_EQ(edit->GetHldEnabled(), !c.ReadOnly);
    EXPECT_EQ(edit->ReadOnly(), c.ReadOnly);
    EXPECT_EQ(edit->ButtonEnabled(), c.Enabled);
    QTest::mouseClick(edit->EllipsisButton(), Qt::LeftButton);
    EXPECT_EQ(lookups, c.Lookups);
  }
}

// Several lines: the button stays one line high at the top right.
TEST_F(HldLookupTableEditTest, TheButtonSitsAtTheTopRightOfSeveralLines) {
  THldLookupTableEdit* edit = Plain();
  edit->SetBounds(10, 10, 150, 21);
  // Three lines make 3 * 13 + 8 = 47, replacing the height of 21 given to SetBounds.
  edit->SetLineCount(3);
  Form->show();
  edit->show();
  EXPECT_EQ(edit->height(), 47);
  const QRect button = edit->EllipsisButton()->geometry();
  EXPECT_EQ(button.top(), 2);
  // QRect::right() is left + width - 1, hence the extra 1; the 2 is the same border inset as at
  // the top.
  EXPECT_EQ(button.right(), edit->width() - 2 - 1);
  // A button stretched over the whole edit would be over 40 high, so a limit of 30 tells it from
  // one that kept its one-line height.
  EXPECT_LT(button.height(), 30);
}

// Typing a customer's name and posting links the order to that customer;
// a name of no customer is refused with the field's message, stays in the
// edit, which stays modified, and the stored link is unchanged.
TEST_F(HldLookupTableEditTest, TypedLinkTextsArePostedOrRefused) {
  THldDBLookupTableEdit* edit = Bound("Kunde");
  edit->show();
  edit->InnerEdit()->setFocus();
  // Selects the old text so that the typed name replaces it instead of being added to "Schulz".
  QTest::keyClick(edit->InnerEdit(), Qt::Key_A, Qt::ControlModifier);
  Type(edit->InnerEdit(), "Meyer");
  EXPECT_TRUE(edit->Modified());
  // Typing alone puts the dataset into edit mode; the field itself is written later, by
  // UpdateRecord.
  EXPECT_EQ(Orders->State(), TDataSetState::dsEdit);
  EXPECT_EQ(Raised([&] { edit->UpdateRecord(); }),
            "\"Meyer\" ist kein gültiger Wert für das Feld \"Kunde\"");
  EXPECT_EQ(edit->Text(), "Meyer");
  EXPECT_TRUE(edit->Modified());
  EXPECT_EQ(Orders->State(), TDataSetState::dsEdit);
  // Ends the edit mode that the refused value left open, so the stored link can be read and the
  // second attempt starts from an unchanged record.
  Orders->Cancel();
  EXPECT_EQ(Orders->FieldByName("Kunde")->AsString(), "Schulz");

  QTest::keyClick(edit->InnerEdit(), Qt::Key_A, Qt::ControlModifier);
  Type(edit->InnerEdit(), "Meier");
  edit->UpdateRecord();
  Orders->Post();
  // Closing and reopening makes the dataset fetch the record again, so the check sees what was
  // posted and not a leftover of the edit.
  Orders->Close();
  Orders->Open();
  EXPECT_EQ(Orders->FieldByName("Kunde")->AsString(), "Meier");
  EXPECT_EQ(edit->Text(), "Meier");

  // Member 8 writes the field at once, and the control is modified.
  EXPECT_EQ(WriteMember(*edit, 8, u"Schulz").Status, 0);
  EXPECT_TRUE(edit->Modified());
  EXPECT_EQ(Orders->FieldByName("Kunde")->AsString(), "Schulz");
  EXPECT_EQ(ReadMember(*edit, 8, true).Text, u"Schulz");
  Orders->Cancel();
}

// Which class is made depends on the data field: a link element or an input element with a field
// gives the bound edit, an input element with an empty field the plain one.
TEST_F(HldLookupTableEditTest, TheFactoryMakesLookupEdits) {
  THldLinkField link;
  link.DataField = "Kunde";
  auto* linked = dynamic_cast<THldDBLookupTableEdit*>(CreateMaskControl(link, Form, Form, &Source));
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->Text(), "Schulz");
  const THldInputField input = LookupElement(ehExclusiveLookup);
  auto* bound = dynamic_cast<THldDBLookupTableEdit*>(CreateMaskControl(input, Form, Form, &Source));
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->ValueListMode(), TMode::vlmExclusive);
  THldInputField unbound = LookupElement(ehLookup);
  unbound.DataField.clear();
  auto* plain = CreateMaskControl(unbound, Form, Form, nullptr);
  // Both checks are needed, because a bound edit is also a THldLookupTableEdit and would pass the
  // second.
  EXPECT_EQ(dynamic_cast<THldDBLookupTableEdit*>(plain), nullptr);
  EXPECT_NE(dynamic_cast<THldLookupTableEdit*>(plain), nullptr);

  // A copy keeps the settings and the data source.
  auto* copy = dynamic_cast<THldDBLookupTableEdit*>(bound->Clone(Form));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->BoundDataSource(), &Source);
  EXPECT_EQ(copy->LookupFormName(), "KundenSuche");
  EXPECT_EQ(copy->LookupIndexName(), "NachName");
  EXPECT_EQ(copy->ValueListMode(), TMode::vlmExclusive);
  EXPECT_EQ(copy->LineCount(), 2);
}

TEST_F(HldLookupTableEditTest, InspectorAnswers) {
  THldDBLookupTableEdit* onLink = Bound("Kunde");
  THldDBLookupTableEdit* onNote = Bound("Notiz");
  // Lower case on purpose: the table is "Kunde", and the column list expected further down is
  // found only if table names match without regard to case.
  onNote->SetLookupTable("kunde");
  // Each row holds a property and the expected answers for one edit. On the link column the table
  // is shown read-only and columns and mode are hidden, since the column settles them; on "Notiz"
  // they are visible.
  struct Case {
    THldLookupTableEdit* Edit;
    const char* Prop;
    uint8_t Button;
    bool Visible;
    bool ReadOnly;
  } cases[] = {
      {onLink, "LookupTable", 0, true, true},     {onNote, "LookupTable", 1, true, false},
      {onLink, "LookupColumns", 1, false, false}, {onNote, "LookupColumns", 1, true, false},
      {onLink, "ValueListMode", 1, false, true},  {onNote, "ValueListMode", 1, true, true},
      {onNote, "Comment", 3, true, false},        {onNote, "LookupFilter", 3, true, false},
      {onNote, "LookupFormName", 1, true, false}, {onNote, "LookupIndexName", 1, true, false},
      {onNote, "LineCount", 0, true, false},      {onNote, "Height", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Prop) + (c.Edit == onLink ? " link" : " note"));
    EXPECT_EQ(c.Edit->GetButtonType(c.Prop), c.Button);
    EXPECT_EQ(c.Edit->IsPropertyVisible(c.Prop), c.Visible);
    EXPECT_EQ(c.Edit->IsPropertyReadOnly(c.Prop), c.ReadOnly);
  }
  // Two answers are given: the return value says the property was handled, the out parameter
  // whether it has an external editor. Starting at false shows that the call sets it.
  bool has = false;
  EXPECT_TRUE(onNote->HasExternalEditor("Comment", has));
  EXPECT_TRUE(has);

  EXPECT_EQ(onNote->GetValueList("DataField")->GetCommaText(), "Id,Nr,Kunde,Notiz");
  EXPECT_EQ(onNote->GetValueList("LookupColumns")->GetCommaText(), "Id,Name");
  EXPECT_EQ(onLink->GetValueList("LookupIndexName")->GetCommaText(), "NachName,sys_Inr,sys_Id");
  // The captions are UTF-8 in this source but the edit answers in the ANSI code page, so umlauts
  // compare equal only after conversion.
  EXPECT_EQ(onNote->GetValueList("ValueListMode")->GetCommaText(), Utf8ToAnsi("Zusätzlich,Ausschließlich"));

  std::string text;
  onNote->GetDisplayValue("ValueListMode", text);
  EXPECT_EQ(text, Utf8ToAnsi("Zusätzlich"));
  // "anders" is neither caption, yet it is accepted and switches the mode from additional to
  // exclusive.
  EXPECT_TRUE(onNote->SetPropertyValue("ValueListMode", "anders"));
  onNote->GetDisplayValue("ValueListMode", text);
  EXPECT_EQ(text, Utf8ToAnsi("Ausschließlich"));

  // The forms of the lookup table; a caption twice takes the last form.
  std::vector<std::string> askedFor;
  // Entries read form=caption: the inspector shows and takes the caption, while the edit stores
  // the form name.
  onLink->OnGetLookupForms = [&](THldLookupTableEdit&, const std::string& Table) {
    askedFor.push_back(Table);
    auto list = std::make_unique<TStringList>();
    for (const char* entry : {"KundeA=Kunden", "KundeB=Suche", "KundeC=Kunden"}) list->Add(entry);
    return list;
  };
  EXPECT_EQ(onLink->GetValueList("LookupFormName")->GetCommaText(), "Kunden,Suche,Kunden");
  // "Kunden" is the caption of both KundeA and KundeC, and the last one, KundeC, is stored.
  EXPECT_TRUE(onLink->SetPropertyValue("LookupFormName", "Kunden"));
  EXPECT_EQ(onLink->LookupFormName(), "KundeC");
  // Captions are compared with case, so "kunden" finds no form; the call answers false and the
  // stored name stays.
  EXPECT_FALSE(onLink->SetPropertyValue("LookupFormName", "kunden"));
  EXPECT_EQ(onLink->LookupFormName(), "KundeC");
  onLink->SetLookupFormName("KundeB");
  onLink->GetDisplayValue("LookupFormName", text);
  EXPECT_EQ(text, "Suche");
  // A form name missing from the list is still stored but has no caption, so its display value is
  // empty.
  onLink->SetLookupFormName("Weg");
  onLink->GetDisplayValue("LookupFormName", text);
  EXPECT_EQ(text, "");
  // The handler is asked with the table the link column names, as no table was set on this edit.
  EXPECT_EQ(askedFor.front(), "Kunde");

  onNote->OnGetLookupTables = [](THldLookupTableEdit&) {
    auto list = std::make_unique<TStringList>();
    list->Add("Kunde");
    list->Add("Auftrag");
    return list;
  };
  EXPECT_EQ(onNote->GetValueList("LookupTable")->GetCommaText(), "Kunde,Auftrag");
}
