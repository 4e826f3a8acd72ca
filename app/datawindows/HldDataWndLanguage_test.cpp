// The data window as a language object: its member table, the numbers its
// dispatcher serves, the form class of its elements, and programs that
// drive the window through the form module.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <set>
#include <string>
#include <vector>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/tests/support/DataViewOpening.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "language/values/EasyClasses.h"
#include "language/values/EasyIdentifiers.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"

namespace {

using TStrings = std::vector<std::string>;

// The window's methods in the order of their numbers from 1001, typed from
// the class's description.
const char* const MethodNames[] = {
    "Cancel",         "ViewLastPage",  "ViewFirstPage",    "Refresh",          "ChooseRec",     "ViewRec",
    "ModifyRecords",  "ViewRecs",      "EditRec",          "EditRecs",         "ImportRecords", "ExportRecords",
    "MarkRecs",       "ExecModal",     "ReplaceFields",    "GetMode",          "GetView",       "Coupling",
    "AppendRecs",     "AppendNewRecords", "AppendRec",     "AppendLinkedRec",  "AppendLinkedRecs", "CloseWnd",
    "SetView",        "SetTabTarget",  "ViewPage",         "ViewLinkedRecs",   "ViewNextPage",  "ViewPrevPage",
    "SetColor",       "FindControl",   "Find",             "Activate",         "FindNext",      "Maximize",
    "Restore",        "Minimize"};

std::string Field(const char* Text) { return Text; }

TEST(DataWindowMembersTest, TheTableHoldsTheWindowsMethodsThenTheControllers) {
  ASSERT_EQ(THldDataWindow::GetMemberCount(), 59);
  std::set<std::string> aliases;
  for (int32_t i = 1; i <= 59; ++i) {
    const TMemberDefinition d = THldDataWindow::GetMemberDefinition(i);
    SCOPED_TRACE(d.Name);
    EXPECT_EQ(d.Number, i <= 38 ? 1000 + i : 1200 + (i - 38));
    EXPECT_EQ(d.Flags, 0);
    EXPECT_TRUE(IsValidEasyIdentifier(d.Name));
    TEasyMemberSignature signature;
    EXPECT_EQ(BuildMemberSignature("", Utf8ToAnsi(d.Params), signature), 0) << d.Params;
    if (i <= 38) {
      EXPECT_EQ(Field(d.Name), MethodNames[i - 1]);
      if (d.Alias[0] != 0) {
        EXPECT_TRUE(aliases.insert(Field(d.Alias)).second);
      }
    }
  }
  EXPECT_THROW(THldDataWindow::GetMemberDefinition(0), Exception);
  EXPECT_THROW(THldDataWindow::GetMemberDefinition(60), Exception);

  // Rows typed as the class's description gives them.
  struct Row {
    int32_t Index;
    const char* Alias;
    const char* Params;
    uint16_t Count;
    const char* Result;
    const char* Description;
  } rows[] = {
      {5, "DatensatzAuswählen", "Comment: String", 1, "Integer",
       "Schaltet das aktive Datenfenster zur Auswahl eines Datensatzes auf modal"},
      {14, "", "Comment: String; Mode: Integer", 1, "Integer",
       "ExecModal schaltet das aktuelle Datenfenster auf modal und zeigt den Kommentar im Panel an"},
      {18, "Kopplung", "FieldName, Comment, Form: String", 0, "", nullptr},
      {26, "SetzeTabZiel", "Vorwärts, Rückwärts: Integer; SeitennrVorwärts, SeitennrRückwärts: Integer", 1, "",
       "Ändern der normalen Reihenfolge der Felder im Formular"},
      {28, "VerknüpfteDatensätze", "Tabelle: String; Ansicht: Integer; Kommentar, Formular: String", 2, "", nullptr},
      {31, "SetColor", "Color: Integer", 1, "", ""},
      {32, "", "ControlName: String", 1, "Control", ""},
      {38, "Minimieren", "", 0, "", "Minimiert das Formular"},
  };
  for (const Row& r : rows) {
    const TMemberDefinition d = THldDataWindow::GetMemberDefinition(r.Index);
    SCOPED_TRACE(d.Name);
    EXPECT_EQ(Field(d.Alias), r.Alias);
    EXPECT_EQ(Field(d.Params), r.Params);
    EXPECT_EQ(d.RequiredCount, r.Count);
    EXPECT_EQ(Field(d.ResultType), r.Result);
    if (r.Description != nullptr) {
      EXPECT_EQ(Field(d.Description), r.Description);
    }
  }
}

class DataWindowLanguageTest : public DataWindowTest {
protected:
  void SetUp() override {
    DataWindowTest::SetUp();
    if (HasFatalFailure()) return;
    UseScripting();
  }
  void OpenKunde(const std::string& FormFile = {}) {
    Open(FormFile);
    QApplication::setActiveWindow(FWindow.get());
  }
  // Runs Text with the window's object as context; the call's result.
  TKdbResult Execute(const std::u16string& Text) {
    return FWindow->FormModule()->Execute(static_cast<int16_t>(FWindow->EasyObject()), Text);
  }
  TVariant Value(const std::u16string& Text) {
    TVariant value;
    FWindow->FormModule()->Evaluate(static_cast<int16_t>(FWindow->EasyObject()), Text, value);
    return value;
  }
  // A member called as the language calls it; its status.
  int16_t Call(int32_t Member, TUserStack& Stack, bool Execute = true) {
    int16_t status = 77;
    Stack.SetInt64(1, FWindow->EasyObject());
    FWindow->DataWindowMethodCall(233, Member, status, Stack, Execute);
    return status;
  }
  std::string LastError() {
    TUserStack stack;
    Call(0, stack);
    const std::string text = WideToUtf8(stack.Text(0));
    auto* buffer = static_cast<char16_t*>(stack.Pointer(0));
    FreeWideBuffer(buffer);
    return text;
  }
};

TEST_F(DataWindowLanguageTest, ProgramsMoveAndReadTheWindow) {
  OpenKunde();
  ASSERT_GT(FWindow->EasyObject(), 0);
  Execute(u"NextRecord");
  EXPECT_EQ(Panels()[2], "Satznummer 2");
  EXPECT_EQ(Value(u"CurrentRecNo").AsInteger(), 2);
  EXPECT_EQ(Value(u"GetView").AsInteger(), 1);
  EXPECT_EQ(Value(u"GetMode").AsInteger(), 0);
  Execute(u"ModifyRecords");
  EXPECT_TRUE(FWindow->EditMode());
  EXPECT_EQ(Value(u"GetMode").AsInteger(), 1);
  // Methods by their German names, whose parameter names hold umlauts.
  Execute(u"DatensätzeÄndern");
  EXPECT_FALSE(FWindow->EditMode());
  EXPECT_EQ(Execute(u"SetzeTabZiel(3, 1, 2, 0)"), 0);
  EXPECT_EQ(FWindow->TabTarget().Forward, 3);
  EXPECT_EQ(FWindow->TabTarget().Backward, 1);
  EXPECT_EQ(FWindow->TabTarget().PageForward, 2);
}

TEST_F(DataWindowLanguageTest, FindGoesToTheKeyOrGivesTheLocateResult) {
  OpenKunde();
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(FWindow->Table());
  table->ReadIndexDefs();
  ASSERT_GT(table->IndexDefs().Count(), 0);
  const std::string index = table->IndexDefs()[0]->Name();
  EXPECT_EQ(Value(u"Find('" + Utf8ToWide(index) + u"', '3')").AsInteger(), 0);
  EXPECT_EQ(Panels()[2], "Satznummer 3");
  EXPECT_EQ(FWindow->LastSearchIndex(), index);
  EXPECT_LE(Value(u"Find('" + Utf8ToWide(index) + u"', '99')").AsInteger(), 0);
  EXPECT_EQ(Panels()[2], "Satznummer 3");
}

TEST_F(DataWindowLanguageTest, ChooseRecGivesTheChosenRecordOrNothing) {
  OpenKunde();
  struct Case {
    bool Confirm;
    int32_t Expected;
  } cases[] = {{true, 4}, {false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Confirm);
    QTimer::singleShot(0, FWindow.get(), [&] {
      FWindow->GotoRecord(4);
      if (c.Confirm)
        FWindow->ModalOkExecute();
      else
        FWindow->ModalCancelExecute();
    });
    EXPECT_EQ(Value(u"ChooseRec('Kunde wählen')").AsInteger(), c.Expected);
    EXPECT_EQ(FWindow->ModalState(), 0);
  }
}

// The controls are the window's members by their names and through
// FindControl; what a program sets reaches the control and, in edit mode,
// the record.
TEST_F(DataWindowLanguageTest, ProgramsReachTheControlsByNameAndFindControl) {
  // The form's class registered from its file before any window shows it,
  // as the main window does when it opens the project; the window opened
  // later is an object of that class.
  const std::string form = WriteDefaultForm();
  ASSERT_GT(RegisterFormFileClass(*FScripting, "FormClass_Kunde_Kunde", "Kunde", form), 0);
  OpenKunde(form);
  FWindow->UnregisterEasyObjects();
  FWindow->SetClassName("FormClass_Kunde_Kunde");
  FWindow->RegisterEasyObjects();
  QWidget* place = dynamic_cast<QWidget*>(FWindow->FindControlByName("OrtEdit"));
  ASSERT_NE(place, nullptr);
  ASSERT_TRUE(place->isVisible());
  Execute(u"FindControl('OrtEdit').Visible := False");
  EXPECT_FALSE(place->isVisible());
  Execute(u"ModifyRecords");
  ASSERT_TRUE(FWindow->EditMode());
  Execute(u"NameEdit.Text := 'Neu'");
  EXPECT_EQ(FieldText("Name"), "Neu");
  Execute(u"ModifyRecords");
  EXPECT_FALSE(FWindow->EditMode());
  EXPECT_EQ(StoredColumn("Name").front(), "Neu");
}

// The numbers the dispatcher serves beside the window's own methods.
TEST_F(DataWindowLanguageTest, MemberNumbersReachTheControllerAndTheControls) {
  OpenKunde();
  FWindow->GotoRecord(2);
  TUserStack stack;
  EXPECT_EQ(Call(1039, stack), 0);  // the controller's first member: RowNum
  EXPECT_EQ(stack.Int64(0), 5);
  EXPECT_EQ(Call(1056, stack), 0);  // counted on: CurrentRecNo
  EXPECT_EQ(stack.Int64(0), 2);
  EXPECT_EQ(Call(1218, stack), 0);
  EXPECT_EQ(stack.Int64(0), 2);
  EXPECT_EQ(Call(1500, stack), 0);
  IHldMaskControl* first = MaskControlOf(FWindow->FormClassControl(0));
  ASSERT_NE(first, nullptr);
  EXPECT_GT(first->GetEasyObject(), 0);
  EXPECT_EQ(stack.Int64(0), first->GetEasyObject());
  // Without the execute flag nothing runs.
  EXPECT_EQ(Call(1031, stack, false), 0);
  EXPECT_EQ(Call(1010, stack, false), 0);
  EXPECT_EQ(FWindow->ModalState(), 0);
  // A number without a control, and SetColor on a form without pages,
  // fail to the program.
  EXPECT_EQ(Call(1500 + 999, stack), -135);
  EXPECT_FALSE(LastError().empty());
  stack.SetInt64(2, 255);
  EXPECT_EQ(Call(1031, stack), -135);
  EXPECT_NE(LastError(), "");
  EXPECT_EQ(LastError(), "");  // read once
}

// Elements whose names the language cannot take get no member; the others
// keep theirs and reach their own controls.
TEST_F(DataWindowLanguageTest, InvalidElementNamesAreLeftOutWithAMessage) {
  THldColumnDefs columns = {{"Nr", uint8_t(THldColumnType::Integer), 0, ""},
                            {"Name", uint8_t(THldColumnType::String), 0, ""},
                            {"Ort", uint8_t(THldColumnType::String), 0, ""}};
  THldMask form;
  CreateDefaultEntryForm(form, &columns);
  THldMaskPage& page = *form.GetPage(0);
  ASSERT_GE(page.GetElementCount(), 4);
  page.GetElement(0)->Name = "1 Wert";
  page.GetElement(2)->Name = "Kunde Neu";
  TStrings valid;
  for (const auto& element : page.Elements)
    if (element->Name != "1 Wert" && element->Name != "Kunde Neu") valid.push_back(element->Name);
  OpenKunde(WriteForm(form, "Ungueltig.frm"));
  FWindow->SetCaption("Kunden");
  FWindow->SetClassName("FormClass_Kunde_Ungueltig");
  FBoxes.Answer(IDOK);
  FBoxes.Answer(IDOK);
  EXPECT_GT(FWindow->RegisterFormClass(), 0);
  ASSERT_EQ(FBoxes.Shown().size(), 2u);
  EXPECT_EQ(FBoxes.Shown()[0],
            "Information: Im Formular 'Kunden' kann das Formularelement '1 Wert' nicht registriert werden, da es "
            "sich bei dem Namen um keinen gültigen Bezeichner handelt.\n\rUm das Element in KestrelPL verwenden zu "
            "können, muss es umbenannt werden.");
  for (size_t i = 0; i < valid.size(); ++i) {
    IHldMaskControl* control = MaskControlOf(FWindow->FormClassControl(static_cast<int32_t>(i)));
    ASSERT_NE(control, nullptr) << valid[i];
    EXPECT_EQ(control->GetHldName(), valid[i]);
  }
  EXPECT_EQ(FWindow->FormClassControl(static_cast<int32_t>(valid.size())), nullptr);
  // Registered from the file without a window: the same boxes.
  FBoxes.Answer(IDOK);
  FBoxes.Answer(IDOK);
  EXPECT_GT(RegisterFormFileClass(*FScripting, "FormClass_Kunde_Ungueltig2", "Kunden", Folder() + "/Ungueltig.frm"), 0);
  ASSERT_EQ(FBoxes.Shown().size(), 4u);
  EXPECT_EQ(FBoxes.Shown()[2], FBoxes.Shown()[0]);
  EXPECT_EQ(FBoxes.Shown()[3], FBoxes.Shown()[1]);
  // A form file that is not there raises; the caller tells it.
  EXPECT_THROW(RegisterFormFileClass(*FScripting, "FormClass_Kunde_Fehlt", "Fehlt", Folder() + "/Fehlt.frm"),
               Exception);
}

// A form file registered again is served from what its bytes gave before:
// the same members and boxes as reading it; a file changed, removed or made
// between two registrations is taken as it is then.
TEST_F(DataWindowLanguageTest, AFormFileRegisteredAgainGivesWhatReadingItGives) {
  THldColumnDefs columns = {{"Nr", uint8_t(THldColumnType::Integer), 0, ""},
                            {"Name", uint8_t(THldColumnType::String), 0, ""}};
  THldMask form;
  CreateDefaultEntryForm(form, &columns);
  THldMaskPage& page = *form.GetPage(0);
  ASSERT_GE(page.GetElementCount(), 2);
  // The names the class must hold: every element's but an invalid one's.
  const auto expected = [&page] {
    TStrings names;
    for (const auto& element : page.Elements)
      if (IsValidEasyIdentifier(element->Name)) names.push_back(element->Name);
    return names;
  };
  const auto members = [](int32_t ClassId) {
    TStrings names;
    const TEasyObjectClass* cls = EasyObjectClasses().GetClass(uint16_t(ClassId));
    if (cls != nullptr)
      for (const TMemberAttributes& member : cls->Members()) names.push_back(member.Name);
    return names;
  };
  int32_t round = 0;
  const auto registerFile = [&](const std::string& File) {
    return RegisterFormFileClass(*FScripting, "FormClass_Wieder" + std::to_string(++round), "Kunden", File);
  };
  page.GetElement(0)->Name = "1 Wert";
  const std::string file = WriteForm(form, "Wieder.frm");
  const TStrings first = expected();
  ASSERT_EQ(first.size(), size_t(page.GetElementCount() - 1));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    FBoxes.Answer(IDOK);
    const int32_t id = registerFile(file);
    ASSERT_GT(id, 0);
    EXPECT_EQ(members(id), first);
    ASSERT_EQ(FBoxes.Shown().size(), size_t(i + 1));
    EXPECT_NE(FBoxes.Shown()[size_t(i)].find("'1 Wert' nicht registriert"), std::string::npos);
  }
  // Changed: the invalid name mended, another element renamed.
  page.GetElement(0)->Name = "Wert1";
  page.GetElement(1)->Name = "Anders";
  WriteForm(form, "Wieder.frm");
  int32_t id = registerFile(file);
  EXPECT_EQ(members(id), expected());
  EXPECT_EQ(FBoxes.Shown().size(), 2u);
  // Removed: the file's own error, as on the first reading.
  ASSERT_TRUE(SysDeleteFile(file));
  EXPECT_THROW(registerFile(file), Exception);
  // Made again as it first was: its first members and box.
  page.GetElement(0)->Name = "1 Wert";
  page.GetElement(1)->Name = first[0];
  WriteForm(form, "Wieder.frm");
  FBoxes.Answer(IDOK);
  id = registerFile(file);
  EXPECT_EQ(members(id), first);
  EXPECT_EQ(FBoxes.Shown().size(), 3u);
}

TEST_F(DataWindowLanguageTest, AFormClassTheHostRefusesLeavesTheWindowWorking) {
  OpenKunde();
  FWindow->SetClassName("DataWnd");  // taken already
  EXPECT_EQ(FWindow->RegisterFormClass(), 0);
  Execute(u"NextRecord");
  EXPECT_EQ(Panels()[2], "Satznummer 2");
}

}  // namespace
