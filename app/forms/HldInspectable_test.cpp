/*
 * Drives the inspector delegate through a test control that belongs to a test form host. Each test
 * starts with a fresh edit named "Feld 1"; lambdas installed as the control's callbacks record
 * what the delegate passes and choose what it gets back. Message boxes are answered and recorded
 * by Boxes from the base fixture, so refusals can be compared word for word. Tests that need a
 * sibling, text formats or a data source add them to the host.
 */
#include "app/forms/HldInspectable.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/forms/tests/support/TestControls.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataLinks.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// Property name and German name, one pair a line, typed from the table of
// display names.
const char* const DisplayNameFixture = R"(Anchors Anker
akLeft Links
akTop Oben
akRight Rechts
akBottom Unten
HldName Name
Color Farbe
ColorFocused SelektierteFarbe
Constraint Gültigkeitsbedingung
DataField DatenfeldName
EditAlignment Ausrichtung
ElementType TypName
EnableCondition Aktivierungsbedingung
EnableNewOnly NurNeueingabe
ErrorMessage Ungültigkeitsmeldung
Font Schriftart
FrameType Rahmen
Hint Hinweis
Left Links
LineCount Zeilen
DecNum Nachkommastellen
MaxValue MaximalerWert
MinValue MinimalerWert
OnChangeAction BeimÄndern
OnDblClickAction BeiDoppelklick
OnEnterAction BeimBetreten
OnExitAction BeimVerlassen
Pattern Muster
Preset Vorgabe
AutoEntry AutomatischerEintrag
ReadOnly NurLesen
Top Oben
Visible Sichtbar
Width Breite
Height Höhe
Picture Bild
ShowMode Anzeige
Caption Text
Alignment Ausrichtung
Glyph Bild
OnClickAction BeimAnklicken
ValueList Werteliste
ShowTabs LaschenAnzeigen
AlignClient GanzeSeite
PageIndex Position
DataGridColumns Spalten
TableName Tabelle
Formula Formel
Interval Intervall
Enabled Aktiviert
OnTimerAction Aktion
ValueListMode Wertelistentyp
AllowExport ExportZulassen
Formatting Formatierbar
WantReturns NeueZeileMitReturn
WordWrap Zeilenumbruch
ShowNowButton JetztAnzeigen
ShowClearButton LeerenAnzeigen
TimePortion ZeitAnteilAnzeigen
Comment Kommentar
LookupColumns NachschlageSpalten
LookupFilter NachschlageFilter
LookupFormName NachschlageFormular
LookupIndexName NachschlageSortierung
LookupTable NachschlageTabelle
Embedded Eingebettet
FileName Quelle
ActionType Aktion
CaptionFormula Formel
Direction Richtung
Orientation Ausrichtung
Style Linienart
Password VerdeckteEingabe
MasterName Master
Sorting Sortierung
ShowIndicator Markierungsleiste
ShowHeader Kopfzeile
AllowScrolling Rollbalken
AllowFormat FormatierenZulassen
AllowAppend EinfügenErlauben
AllowEdit ÄndernErlauben
AllowDelete LöschenErlauben
Columns Spalten
)";

// The delegate returns ANSI text, so an expected word with an umlaut must be converted before the
// comparison. Plain ASCII words are the same in both encodings and are compared directly.
std::string A(const char* Utf8) { return Utf8ToAnsi(Utf8); }

class InspectableTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The host has no owner, so the test deletes it itself in TearDown.
    Host = new TTestFormHost(nullptr);
    Control = NewTestControl(Host, "Edit");
    // The blank is needed by the macro tests, which expect it to be gone from the proposed name.
    Control->SetHldName("Feld 1");
  }
  void TearDown() override {
    // The host goes before the base fixture is torn down, in the reverse order of SetUp.
    delete Host;
    UiFixture::TearDown();
  }
  TTestFormHost* Host = nullptr;
  TTestControl* Control = nullptr;
};

// The fixture text is a second copy of the table, so a renamed display name has to be changed in
// both places.
TEST_F(InspectableTest, DisplayNamesAreTheGermanNamesOfTheTable) {
  std::istringstream lines(DisplayNameFixture);
  std::string key, name;
  int count = 0;
  // Reading by white space works only because neither keys nor German names contain a blank.
  while (lines >> key >> name) {
    EXPECT_EQ(Control->GetDisplayName(key), A(name.c_str())) << key;
    ++count;
  }
  // Guards the loop itself: had reading stopped early, the comparisons above would pass with pairs
  // left out.
  EXPECT_EQ(count, 83);
  // A name without an entry comes back as it is, and the lower-case "left" shows that the lookup
  // heeds case.
  EXPECT_EQ(Control->GetDisplayName("Tag"), "Tag");
  EXPECT_EQ(Control->GetDisplayName("left"), "left");
}

TEST_F(InspectableTest, AnchorsFrameTypeAndFontShowInGerman) {
  struct {
    // The upper-case case shows that anchors, unlike property names, are found whatever their
    // case.
    std::string In, Out;
  } anchors[] = {{"[akLeft,akTop]", "[Links,Oben]"}, {"[AKLEFT]", "[Links]"}, {"[akRight,akBottom]", "[Rechts,Unten]"}};
  for (auto& c : anchors) {
    std::string text = c.In;
    Control->GetDisplayValue("Anchors", text);
    EXPECT_EQ(text, c.Out);
  }
  // Starts with a text that is no frame name, to show that FrameType replaces what comes in.
  std::string text = "x";
  // Far beyond the seven names, so the fallback has to answer.
  Control->SetFrameType(static_cast<THldFrameType>(42));
  Control->GetDisplayValue("FrameType", text);
  EXPECT_EQ(text, "Standard");
  Control->SetFrameType(THldFrameType::ftThin);
  Control->GetDisplayValue("FrameType", text);
  EXPECT_EQ(text, A("DünnerRahmen"));

  Host->Formats = {"Standard", "Titel"};
  Control->SetFontNo(1);
  text = "(TFont)";
  Control->GetDisplayValue("Font", text);
  EXPECT_EQ(text, "Titel");
  // One past the last of the two formats; the incoming text must survive.
  Control->SetFontNo(2);
  text = "(TFont)";
  Control->GetDisplayValue("Font", text);
  EXPECT_EQ(text, "(TFont)");
  // Created without an owner, so no host is found and there are no formats to ask for.
  TTestControl loose(nullptr, "", "Edit");
  text = "(TFont)";
  loose.GetDisplayValue("Font", text);
  EXPECT_EQ(text, "(TFont)");
  text = "Feld";
  Control->GetDisplayValue("Caption", text);
  EXPECT_EQ(text, "Feld");
}

TEST_F(InspectableTest, FrameTypeIsSetOnlyByTheExactGermanName) {
  EXPECT_TRUE(Control->SetPropertyValue("FrameType", "Flach"));
  EXPECT_EQ(Control->GetFrameType(), THldFrameType::ftFlat);
  // The wrong case is not handled, and the next line shows that the frame set before is still
  // there.
  EXPECT_FALSE(Control->SetPropertyValue("FrameType", "flach"));
  EXPECT_EQ(Control->GetFrameType(), THldFrameType::ftFlat);
  EXPECT_TRUE(Control->SetPropertyValue("FrameType", "Keiner"));
  EXPECT_EQ(Control->GetFrameType(), THldFrameType::ftNone);
  auto list = Control->GetValueList("FrameType");
  EXPECT_EQ(list->Count(), 7);
  // Positions 2 and 6 pin the order of the list, which is also the order of the enum values.
  EXPECT_EQ(list->Get(2), A("DünnerRahmen"));
  EXPECT_EQ(list->Get(6), "UltraFlach");
}

TEST_F(InspectableTest, InvalidAndDuplicateLanguageNamesAreRefused) {
  // Shares the host with Control, which is what brings it into the search for duplicates.
  TTestControl* other = NewTestControl(Host, "Edit");
  other->SetHldName("Betrag");

  Boxes.Answer(IDOK);
  // True stands for a refusal here, not for success; the name is checked further down and is still
  // "Feld 1".
  EXPECT_TRUE(Control->SetPropertyValue("HldName", "Kunde Neu"));
  // Stops the test when no box was shown, as the lines below read the first element.
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Fehler");
  EXPECT_EQ(Boxes.Boxes()[0].Text,
            AnsiToWide(A("Der Bezeichner 'Kunde Neu' ist kein gültiger KestrelPL Bezeichner. Um das Formularelement "
                         "in KestrelPL verwenden zu können, muss der Name geändert werden.\n\r"
                         "Ein gültiger Bezeichner wäre z.B: 'Kunde_Neu'.")));
  EXPECT_EQ(Control->GetHldName(), "Feld 1");
  Boxes.Clear();

  Boxes.Answer(IDOK);
  // Differs from the sibling's "Betrag" only in case, and that counts as a duplicate.
  EXPECT_TRUE(Control->SetPropertyValue("HldName", "BETRAG"));
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{"Fehler: Es gibt bereits einen Bezeichner mit diesem Namen: 'BETRAG'"}));
  Boxes.Clear();

  // Its own name, a free name and an empty one are left to the inspector.
  other->SetHldName("Summe");
  // A control is not compared with itself, so a new spelling of its own name passes.
  EXPECT_FALSE(other->SetPropertyValue("HldName", "summe"));
  EXPECT_FALSE(Control->SetPropertyValue("HldName", "Kunde_Neu"));
  EXPECT_FALSE(Control->SetPropertyValue("HldName", ""));
  // The boxes were cleared before these three calls, so a message from any of them would show up
  // here.
  EXPECT_TRUE(Boxes.Boxes().empty());
}

TEST_F(InspectableTest, NewMacroStoresTheProposedNameThenTheOneTheCallbackReturns) {
  std::string seenStored, seenName;
  Control->SetOnNewMacro([&](TObject* Sender, std::string& Name) {
    EXPECT_EQ(Sender, &Control->InspectableImpl());
    // Read while the callback runs: this proves that the proposal was stored before the call, not
    // only after it.
    seenStored = Control->GetOnExitAction();
    seenName = Name;
    // Changes the name through the reference; the property must end up with this one and not with
    // the proposal.
    Name = "Feld1BeimVerlassen2";
  });
  EXPECT_TRUE(Control->SetPropertyValue("OnExitAction", "<Neues Makro>"));
  EXPECT_EQ(seenStored, "Feld1BeimVerlassen");
  EXPECT_EQ(seenName, "Feld1BeimVerlassen");
  EXPECT_EQ(Control->GetOnExitAction(), "Feld1BeimVerlassen2");

  EXPECT_TRUE(Control->SetPropertyValue("OnChangeAction", "<Neues Makro>"));
  EXPECT_EQ(seenName, A("Feld1BeimÄndern"));
  // Another property stores nothing and proposes the language name alone.
  EXPECT_TRUE(Control->SetPropertyValue("Caption", "<Neues Makro>"));
  EXPECT_EQ(seenName, "Feld1");

  // Without a callback the proposal is all there is, and it stays in the property.
  Control->SetOnNewMacro(nullptr);
  EXPECT_TRUE(Control->SetPropertyValue("Preset", "<Neues Makro>"));
  EXPECT_EQ(Control->GetPreset(), "Feld1Vorgabe");
}

TEST_F(InspectableTest, TheFormulaAssistantEditsTheCurrentText) {
  // No callback is set yet: the menu word still counts as handled and must not become the
  // constraint.
  EXPECT_TRUE(Control->SetPropertyValue("Constraint", "<Formel-Assistent>"));
  Control->SetConstraint("Betrag > 0");
  bool condition = false;
  std::u16string seen;
  bool accept = true;
  Control->SetOnEditFormula([&](TObject*, bool IsCondition, std::u16string& Text) {
    condition = IsCondition;
    seen = Text;
    // The text is changed even when the answer will be false, so the later refusal shows that the
    // answer decides and not the changed text.
    Text = u"Betrag > 10";
    return accept;
  });
  EXPECT_TRUE(Control->SetPropertyValue("Constraint", "<Formel-Assistent>"));
  EXPECT_TRUE(condition);
  EXPECT_EQ(seen, u"Betrag > 0");
  EXPECT_EQ(Control->GetConstraint(), "Betrag > 10");

  // The callback holds accept by reference, so this alters the answer of the one already
  // installed.
  accept = false;
  Control->SetOnClickAction("Alt");
  EXPECT_TRUE(Control->SetPropertyValue("OnClickAction", "<Formel-Assistent>"));
  EXPECT_FALSE(condition);
  EXPECT_EQ(Control->GetOnClickAction(), "Alt");
  // Hint is not among the text properties, so the assistant opens with an empty text although the
  // control may have a hint.
  EXPECT_TRUE(Control->SetPropertyValue("Hint", "<Formel-Assistent>"));
  EXPECT_EQ(seen, u"");
}

TEST_F(InspectableTest, TypedTextsAreCheckedOnlyWithADataSource) {
  std::vector<std::u16string> log;
  auto record = [&](const char* Kind) {
    // Kind is captured by value because it is a parameter of record and ends when record returns;
    // log outlives the callbacks' use and is captured by reference.
    return [&log, Kind](TObject*, const std::u16string& Element, const std::u16string& Text,
                        const std::u16string& Display) {
      log.push_back(AnsiToWide(Kind) + u" " + Element + u" " + Text + u" " + Display);
      // A failed check changes nothing in the result of SetPropertyValue, which is false in either
      // case.
      return false;
    };
  };
  Control->SetOnCheckCondition(record("condition"));
  Control->SetOnCheckExpression(record("expression"));
  // The host has no data source yet, so the callback must stay silent.
  EXPECT_FALSE(Control->SetPropertyValue("Constraint", "x > 1"));
  EXPECT_TRUE(log.empty());

  TDataSource source;
  Host->DataSource = &source;
  EXPECT_FALSE(Control->SetPropertyValue("Constraint", "x > 1"));
  EXPECT_FALSE(Control->SetPropertyValue("Formula", "x + 1"));
  // Caption is in neither list of checked properties and therefore leaves no entry in the log.
  EXPECT_FALSE(Control->SetPropertyValue("Caption", "x"));
  EXPECT_EQ(log, (std::vector<std::u16string>{u"condition Feld 1 x > 1 Gültigkeitsbedingung",
                                              u"expression Feld 1 x + 1 Formel"}));
  // The source is a local that ends with this test, while the host lives until TearDown, so the
  // pointer is taken back first.
  Host->DataSource = nullptr;
}

TEST_F(InspectableTest, ValueListsAndTheHintEditor) {
  // Without a callback the list is empty but present, so it can be used without a null test.
  EXPECT_EQ(Control->GetValueList("OnEnterAction")->Count(), 0);
  Control->SetOnGetMacroList([](TObject*, TStringList*& List) {
    // The delegate passes a list it has already made; this callback fills it instead of replacing
    // it.
    ASSERT_NE(List, nullptr);
    List->Add("");
    List->Add("<Neues Makro>");
    List->Add("Rechne");
  });
  EXPECT_EQ(Control->GetValueList("OnEnterAction")->Strings(),
            (std::vector<std::string>{"", "<Neues Makro>", "Rechne"}));
  EXPECT_EQ(Control->GetValueList("Caption")->Count(), 0);

  // Starts as false so that the check below proves EditProperty sets it, even when there is no
  // callback to run.
  bool passOn = false;
  EXPECT_FALSE(Control->EditProperty("Hint", passOn));
  EXPECT_TRUE(passOn);
  Control->SetHint("alt");
  Control->SetOnEditText([](TObject*, std::string& Text) {
    // Appending shows that the callback was given the current hint and not an empty text.
    Text += " neu";
    return true;
  });
  passOn = false;
  EXPECT_TRUE(Control->EditProperty("Hint", passOn));
  EXPECT_TRUE(passOn);
  EXPECT_EQ(Control->Hint(), "alt neu");
  EXPECT_FALSE(Control->EditProperty("Caption", passOn));

  bool has = false;
  EXPECT_TRUE(Control->HasExternalEditor("Font", has));
  EXPECT_TRUE(has);
  EXPECT_FALSE(Control->HasExternalEditor("Caption", has));
  // One property for each kind of button the delegate gives: 3 for a dialog, 1 for a drop-down
  // list and 0 for none.
  EXPECT_EQ(Control->GetButtonType("Hint"), 3);
  EXPECT_EQ(Control->GetButtonType("Preset"), 1);
  EXPECT_EQ(Control->GetButtonType("Caption"), 0);
  EXPECT_TRUE(Control->IsPropertyVisible("Transparent"));
  EXPECT_FALSE(Control->IsPropertyVisible("Tag"));
  EXPECT_TRUE(Control->IsPropertyReadOnly("Alignment"));
  EXPECT_FALSE(Control->IsPropertyReadOnly("Hint"));
}

}  // namespace
