// Opening project elements: captions, the data window of a form and its
// hooks, kinds that have no window yet.
#include <gtest/gtest.h>

#include "access/KdbDatabase.h"
#include "platform/report/Renderer.h"

#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/reports/HldReport.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldModuleFrm.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldTemplates.h"
#include "app/shell/SourceEditorFrame.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "app/shell/StudioParts.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/report/ReportAddIns.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

// Drives a main window over a scratch project and checks what it opens, what it refuses and what
// it tells the user. The fixture builds the frame, gives it the project and shows it; tests then
// pass ShowProjectElement a complete name, a window kind and a design flag. Data windows are
// doubles that log their calls and are reached through DataForms in the order they were made.
// Message boxes take their answers from Boxes, so an answer is queued before the action that
// raises the box. Window makers sit in a shared registry that some tests reset or overwrite for
// their own case.
class HldFrameElementsTest : public ShellFixture {
protected:
  void SetUp() override {
    ShellFixture::SetUp();
    Frame = MakeFrame();
    GiveProject(Frame);
    Frame->Show();
  }
  // Null until SetUp has run. The elements, the settings and the active window are all reached
  // through it.
  TTestFrame* Frame = nullptr;
};

using StudioPartsTest = ShellFixture;

TEST_F(StudioPartsTest, FormsGetTheirDataWindowAndReportsTheirPictureView) {
  // Both registries are emptied first, so whatever is found below can only come from
  // RegisterStudioParts.
  THldShellRegistry::Reset();
  RpResetAddIns();
  RegisterStudioParts();
  EXPECT_NE(THldShellRegistry::Instance().ElementWindowMaker(wkForm, false), nullptr);
  // The add-in is looked up by class name and must have the index that the report code uses for
  // its pictures; otherwise picture views in reports would resolve to another add-in or to none.
  EXPECT_EQ(RpFindAddIn("THldPictureView"), TcvReport::PictureAddInIndex());
  RpResetAddIns();
  // Job output: both previews, the print target dialog, the renderers and
  // the table password prompt.
  THldShellRegistry& registry = THldShellRegistry::Instance();
  for (int32_t kind : {wkJob, wkReport}) {
    const THldElementWindowMaker* maker = registry.ElementWindowMaker(kind, false);
    ASSERT_NE(maker, nullptr) << kind;
    // With a null owner nobody else deletes the window, so the unique_ptr takes it over.
    std::unique_ptr<THldStandardForm> window((*maker)(nullptr));
    EXPECT_EQ(window->WindowKind, kind);
  }
  EXPECT_TRUE(registry.Dialogs.PrintTarget);
  // The renderer maker is tested before it is called, so a missing registration fails the
  // expectation instead of calling an empty function.
  EXPECT_TRUE(registry.PrinterRenderer && registry.PrinterRenderer("Job"));
  EXPECT_TRUE(registry.FileRenderer && registry.FileRenderer("job.txt", 1));
  EXPECT_TRUE(KdbDataSet::DefaultPasswordEvent());
  // The password event is static in KdbDataSet and would outlive this test, so it is taken out
  // again.
  KdbDataSet::SetDefaultPasswordEvent(nullptr);
}

// The kind decides how the name is used: 3 puts it in capitals, 4 and 5 keep it, and 0 ignores it
// for a fixed title, so "x" gives "Datenmodell". The design flag adds " [Entwurf]" at the end.
TEST(HldElementCaption, ByKindAndDesign) {
  EXPECT_EQ(THldFrame::GetElementCaption("Kunde", 3, false), "KUNDE");
  EXPECT_EQ(THldFrame::GetElementCaption("Kunde.Kunde", 4, true), "Kunde.Kunde [Entwurf]");
  EXPECT_EQ(THldFrame::GetElementCaption("x", 0, false), "Datenmodell");
  EXPECT_EQ(THldFrame::GetElementCaption("Kunde.Modul", 5, false), "Kunde.Modul");
}

TEST_F(HldFrameElementsTest, FormOpensItsDataWindowInOrder) {
  THldStandardForm* window = Frame->ShowProjectElement("Kunde.Kunde", 4, false);
  ASSERT_NE(window, nullptr);
  TTestDataForm* data = DataForms.at(0);
  EXPECT_EQ(window->Caption(), "Kunde.Kunde");
  // The class name is "FormClass_" plus the complete name with its dot turned into an underscore.
  EXPECT_EQ(data->ClassName(), "FormClass_Kunde_Kunde");
  // The whole log is compared, so order counts as much as content: table and rights are set before
  // the form is loaded, tables open only after that, and AfterOpen comes last. An extra or swapped
  // call fails here too.
  EXPECT_EQ(data->Calls, (std::vector<std::string>{"SetTable " + Scratch() + "Kunde.dat", "SetRights 15",
                                                   "LoadForm " + Scratch() + "Kunde.frm", "OpenTables",
                                                   "PrepareDataSet", "AfterOpen"}));
  // Shown again, the open window is activated.
  Frame->ShowProjectElement("Kunde.Liste", 4, false);
  // "Kunde.Liste" was opened in between, so getting the first window back in front proves an
  // activation. The lower-case name shows that the search ignores case, and the two data forms
  // counted below show that no third one was made.
  EXPECT_EQ(Frame->ShowProjectElement("kunde.kunde", 4, false), window);
  EXPECT_EQ(Frame->GetActiveElementWindow(), window);
  EXPECT_EQ(DataForms.size(), 2u);
}

TEST_F(HldFrameElementsTest, MissingFormFileOpensNothingSilently) {
  // The element stays in the project and only its file is gone, so the refusal comes from the
  // missing file and not from the lookup.
  SysDeleteFile(Scratch() + "Kunde.frm");
  EXPECT_EQ(Frame->ShowProjectElement("Kunde.Kunde", 4, false), nullptr);
  EXPECT_EQ(Frame->ElementWindowCount(), 0);
}

TEST_F(HldFrameElementsTest, FailingFormLoadIsShownAndTheWindowStays) {
  // Takes the place of the maker the fixture uses for forms outside design mode. The double throws
  // when its LoadForm is reached, which is after the window has been made.
  THldShellRegistry::Instance().RegisterElementWindow(wkForm, false, [](TComponent* Owner) -> THldStandardForm* {
    auto* form = new TTestDataForm(Owner);
    form->Fail = "LoadForm";
    return form;
  });
  Boxes.Answer(IDOK);
  // A failed load still returns the window, so a caller can't take a non-null result as proof that
  // the form was loaded.
  EXPECT_NE(Frame->ShowProjectElement("Kunde.Kunde", 4, false), nullptr);
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  // The box names the form without its family and ends with the text of the exception. The literal
  // is split after \x96 because a hex escape takes in every hex digit that follows, and "ff" would
  // become part of it.
  EXPECT_EQ(Boxes.Shown()[0],
            "Fehler: Beim \xC3\x96" "ffnen des Formulares Kunde ist ein Fehler aufgetreten: LoadForm failed");
  EXPECT_EQ(Frame->ElementWindowCount(), 1);
}

TEST_F(HldFrameElementsTest, ElementsWithoutWindowOrNodeAreExplained) {
  // After the reset no kind has a maker. "Kunde.Modul" is found and fails for want of a window
  // kind, while "Kunde.Fehlt" gets the message about the node, which shows that the node is looked
  // up before the maker.
  THldShellRegistry::Reset();
  Boxes.Answer(IDOK);
  Boxes.Answer(IDOK);
  EXPECT_EQ(Frame->ShowProjectElement("Kunde.Modul", 5, false), nullptr);
  EXPECT_EQ(Frame->ShowProjectElement("Kunde.Fehlt", 5, false), nullptr);
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{
                               "Fehler: Projektelement 'Kunde.Modul' kann nicht ge\xC3\xB6" "ffnet werden - Diese "
                               "Fensterart ist noch nicht verf\xC3\xBCgbar.",
                               "Fehler: Projektelement 'Kunde.Fehlt' kann nicht ge\xC3\xB6" "ffnet werden - "
                               "Projektknoten kann nicht gefunden werden"}));
}

TEST_F(HldFrameElementsTest, JobsAndReportsOpenOnlyForDesigningSilently) {
  EXPECT_EQ(Frame->ShowProjectElement("Kunde.Druck", wkJob, false), nullptr);
  // A report without its file opens nothing either.
  EXPECT_EQ(Frame->ShowProjectElement("Kunde.Bericht", wkReport, true), nullptr);
  // The same call is made in both user modes, so the mode alone decides: umStored refuses the job
  // designer, umDesign opens it. That one window is the only one counted at the end.
  Frame->SetUserMode(umStored);
  EXPECT_EQ(Frame->ShowProjectElement("Kunde.Druck", wkJob, true), nullptr);
  Frame->SetUserMode(umDesign);
  EXPECT_NE(Frame->ShowProjectElement("Kunde.Druck", wkJob, true), nullptr);
  EXPECT_TRUE(Boxes.Shown().empty());
  EXPECT_EQ(Frame->ElementWindowCount(), 1);
}

TEST_F(HldFrameElementsTest, OneReportDesignerAtATime) {
  // Both reports need a file on disk, as a report without one opens nothing and the question about
  // the second designer would not come up. An element the project already has is used again, a
  // missing one is added.
  for (const char* name : {"Bericht", "Zweiter"}) {
    THldProjectFamily* family = Frame->Project()->FindFamily("Kunde");
    THldProjectElement* report = family->FindElement(name);
    if (report == nullptr) {
      auto made = std::make_unique<THldProjectReport>(family);
      made->SetName(name);
      // The plain pointer is taken before the move; afterwards made is empty and the family owns
      // the report.
      report = made.get();
      family->AddElement(std::move(made));
    }
    report->SetFileName(WriteFile(std::string(name) + ".ber", "WKDBRP"));
  }
  THldStandardForm* first = Frame->ShowProjectElement("Kunde.Bericht", wkReport, true);
  ASSERT_NE(first, nullptr);
  // With No the first designer stays open and the request for the second one returns null.
  Boxes.Answer(IDNO);
  EXPECT_EQ(Frame->ShowProjectElement("Kunde.Zweiter", wkReport, true), nullptr);
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  EXPECT_EQ(Boxes.Shown()[0], "Best\xC3\xA4tigen: Es ist nicht m\xC3\xB6glich mehrere Berichte gleichzeitig zu "
                              "bearbeiten.\r\nSoll der Editor f\xC3\xBCr Kunde.Bericht jetzt geschlossen werden?");
  // With Yes the first designer is closed before the second opens, so the count stays at one. The
  // pointer first is not used from here on.
  Boxes.Answer(IDYES);
  THldStandardForm* second = Frame->ShowProjectElement("Kunde.Zweiter", wkReport, true);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Frame->ElementWindowCount(), 1);
  EXPECT_EQ(Frame->GetActiveElementWindow(), second);
}

TEST_F(HldFrameElementsTest, AFormModuleWindowWritesTheMissingModule) {
  auto* form = dynamic_cast<THldProjectForm*>(Frame->Project()->FindElementByCompleteName("Kunde.Kunde"));
  // The name gives the module its complete name, "Kunde.Kunde.Modul_Kunde", by which it is opened
  // below.
  form->GetFormModule()->SetName("Modul_Kunde");
  // Cleared after the renaming, so that the flag checked at the end can only have been set by
  // opening the window.
  Frame->SetProjectModified(false);
  THldStandardForm* window = Frame->ShowProjectElement("Kunde.Kunde.Modul_Kunde", wkFormModule, true);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Caption(), "Kunde.Kunde.Modul_Kunde [Entwurf]");
  // Opening the module gives it a file named after it in the project's directory, here
  // "Modul_Kunde" plus ".mod". The file holds the standard text for the form, and the project
  // counts as modified because it now refers to a new file.
  EXPECT_EQ(form->GetFormModule()->FileName(), Scratch() + "Modul_Kunde.mod");
  EXPECT_EQ(ReadFile(Scratch() + "Modul_Kunde.mod"), FormModuleText("Kunde"));
  EXPECT_TRUE(Frame->ProjectModified());
}

// Registers THldModuleForm as the design window for both module kinds, so the tests below work on
// a real source editor. The base SetUp has to run first, because the form is looked up in the
// project of its frame.
class HldSourceWindowTest : public HldFrameElementsTest {
protected:
  void SetUp() override {
    HldFrameElementsTest::SetUp();
    for (const int32_t kind : {wkModule, wkFormModule})
      THldShellRegistry::Instance().RegisterElementWindow(
          kind, true, [](TComponent* Owner) -> THldStandardForm* { return new THldModuleForm(Owner); });
    Form = dynamic_cast<THldProjectForm*>(Frame->Project()->FindElementByCompleteName("Kunde.Kunde"));
    Form->GetFormModule()->SetName("Modul_Kunde");
  }
  // Found in the project during SetUp and not owned here; it is valid as long as the project keeps
  // the element.
  THldProjectForm* Form = nullptr;
};

TEST_F(HldSourceWindowTest, EventProceduresAreAppendedUnderAFreeName) {
  Form->GetFormModule()->SetFileName(WriteFile("Modul_Kunde.mod", "module\r\nprocedure formonopen;\r\nendproc;\r\n"));
  // The name goes in as a wish and comes back as the name used. The module already has
  // "formonopen", names are compared without regard to case, and so the result is "FormOnOpen2".
  std::string name = "FormOnOpen";
  ASSERT_TRUE(Frame->AddFormEventProcedure("Kunde.Kunde", name));
  EXPECT_EQ(name, "FormOnOpen2");
  auto* window = dynamic_cast<THldModuleForm*>(Frame->GetActiveElementWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->WindowKind, wkFormModule);
  TSourceMemo& memo = *window->Editor()->MemoEditor;
  // The old text stays as it is; two blank lines and the new procedure with an indented, empty
  // body follow it.
  EXPECT_EQ(memo.Text(), u"module\r\nprocedure formonopen;\r\nendproc;\r\n\r\n\r\nprocedure FormOnOpen2;\r\n  \r\n"
                         u"endproc;\r\n");
  EXPECT_EQ(memo.CaretLine(), 6);
  EXPECT_EQ(memo.CaretColumn(), 2);
  EXPECT_TRUE(window->IsModified());
  // A name the module lacks is taken as it is, in the same window.
  name = "FormOnClose";
  ASSERT_TRUE(Frame->AddFormEventProcedure("Kunde.Kunde", name));
  EXPECT_EQ(name, "FormOnClose");
  EXPECT_EQ(Frame->ElementWindowCount(), 1);
}

TEST_F(HldSourceWindowTest, SourceEditorsByFileName) {
  THldProjectElement* module = Frame->Project()->FindElementByCompleteName("Kunde.Modul");
  module->SetFileName(WriteFile("Modul.mod", "module\r\n"));
  // No window is open yet, so the search itself opens the module in design mode and returns its
  // editor.
  TSourceEditorFrm* editor = Frame->FindSourceEditor(Scratch() + "Modul.mod");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->MemoEditor->Text(), u"module\r\n");
  auto* window = dynamic_cast<THldModuleForm*>(Frame->GetActiveElementWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Caption(), "Kunde.Modul [Entwurf]");
  EXPECT_EQ(window->EditorTabWidth(), Frame->Settings().TabWidth);
  // The same editor by the file name alone, and none for a file of no element.
  EXPECT_EQ(Frame->FindSourceEditor("modul.mod"), editor);
  EXPECT_EQ(Frame->FindSourceEditor(Scratch() + "Fremd.mod"), nullptr);
  // Neither the second search nor the failed one has opened another window.
  EXPECT_EQ(Frame->ElementWindowCount(), 1);
}

TEST_F(HldFrameElementsTest, DataWindowHooksAnsweredHere) {
  // Opened first as a bystander, to show what a modal phase does to windows other than the caller.
  TTestElementWindow* other = ShowTestWindow(Frame, "Kunde.A");
  ASSERT_NE(Frame->ShowProjectElement("Kunde.Kunde", 4, false), nullptr);
  TTestDataForm* data = DataForms.at(0);
  // The begin hook disables the other element windows and leaves the caller usable; the end hook
  // enables them again, so the two calls belong in pairs.
  data->Hooks().OnModalBegin(*data);
  EXPECT_FALSE(other->MDIFrame()->isEnabled());
  EXPECT_TRUE(data->MDIFrame()->isEnabled());
  data->Hooks().OnModalEnd(*data);
  EXPECT_TRUE(other->MDIFrame()->isEnabled());
  // The hook takes a bare table name and returns a table with the full path of its file; an
  // unknown name gives null without a window or an exception.
  auto table = data->Hooks().OnOpenTable(*data, "Kunde");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->TableName(), Scratch() + "Kunde.dat");
  EXPECT_EQ(data->Hooks().OnOpenTable(*data, "Fehlt"), nullptr);
  Boxes.Answer(IDOK);
  data->Hooks().OnDial(*data, "0123");
  EXPECT_EQ(Boxes.Shown().at(0), "Information: W\xC3\xA4hlen ist auf diesem System nicht verf\xC3\xBCgbar.");
}

}  // namespace

namespace {

// Builds a request from the table "Kunde". An empty form name leaves the choice of a form to the
// frame, as the user mode test below relies on.
THldLinkedRecordsRequest Linked(const std::string& Form, int32_t Mode = 0, const std::string& Detail = "") {
  THldLinkedRecordsRequest request;
  request.FormName = Form;
  request.Mode = Mode;
  request.DetailFields = Detail;
  request.TableName = "Kunde";
  return request;
}

TEST_F(HldFrameElementsTest, LinkedRecordsUnderAModalBoxOnlyExplain) {
  ASSERT_NE(Frame->ShowProjectElement("Kunde.Kunde", 4, false), nullptr);
  TTestDataForm* caller = DataForms.at(0);
  THldSelectionList list;
  // Stands in for the message box service and asks for linked records from inside its first box,
  // while the application is in a modal state. The explanation arrives as a second Show call,
  // which only returns, so the nesting ends there.
  struct TNestedBoxes : IMessageBoxService {
    THldFrame* Frame;
    IHldDataWindow* Caller;
    std::vector<std::u16string> Texts;
    int32_t Show(const TMessageBoxRequest& Request) override {
      Texts.push_back(Request.Text);
      if (Texts.size() == 1) {
        THldSelectionList list;
        Frame->ShowLinkedRecords(*Caller, nullptr, list, Linked("Kunde.Liste"));
      }
      return IDOK;
    }
  } nested;
  nested.Frame = Frame;
  nested.Caller = caller;
  // The previous service is kept and put back before nested goes out of scope; otherwise later
  // boxes would call a destroyed object.
  IMessageBoxService* previous = SetMessageBoxService(&nested);
  MessageBox(u"aussen", u"x", MB_OK);
  SetMessageBoxService(previous);
  ASSERT_EQ(nested.Texts.size(), 2u);
  EXPECT_EQ(nested.Texts[1],
            u"Das Datenfenster kann nicht angezeigt werden. \r\nDas Verschachteln modaler Fenster ist nicht m\u00f6glich.");
  // Only the caller's data form exists: the request was refused before a linked window was made.
  EXPECT_EQ(DataForms.size(), 1u);
}

TEST_F(HldFrameElementsTest, LinkedRecordsPromptByMode) {
  ASSERT_NE(Frame->ShowProjectElement("Kunde.Kunde", 4, false), nullptr);
  TTestDataForm* caller = DataForms.at(0);
  // Modes 0, 3, 7 and 9 differ only in the verb of the prompt, which names the table and the
  // detail field. Mode 11 has no prompt, so just the space and the mode logged by the double
  // remain.
  const std::pair<int32_t, std::string> cases[] = {
      {0, "Mit Kunde \xC3\xBC" "ber Nr verkn\xC3\xBCpfte Datens\xC3\xA4tze betrachten. 0"},
      {3, "Mit Kunde \xC3\xBC" "ber Nr verkn\xC3\xBCpfte Datens\xC3\xA4tze ausw\xC3\xA4hlen. 3"},
      {7, "Mit Kunde \xC3\xBC" "ber Nr verkn\xC3\xBCpfte Datens\xC3\xA4tze bearbeiten. 7"},
      {9, "Mit Kunde \xC3\xBC" "ber Nr verkn\xC3\xBCpfte Datens\xC3\xA4tze neu eingeben. 9"},
      {11, " 11"},
  };
  for (const auto& [mode, expected] : cases) {
    // Starts with a stale entry, so the empty list checked below proves that the call clears it.
    THldSelectionList list{99};
    const size_t before = DataForms.size();
    Frame->ShowLinkedRecords(*caller, nullptr, list, Linked("Kunde.Liste", mode, "Nr"));
    ASSERT_EQ(DataForms.size(), before + 1);
    // ExecModal must be the last call logged. The log holds ANSI text and is converted to UTF-8
    // for the comparison.
    EXPECT_EQ(WideToUtf8(AnsiToWide(DataForms.back()->Calls.at(DataForms.back()->Calls.size() - 1))),
              "ExecModal " + expected);
    EXPECT_TRUE(list.empty());
    // The linked window is closed again and the caller is in front.
    EXPECT_EQ(Frame->ElementWindowCount(), 1);
    EXPECT_EQ(Frame->GetActiveElementWindow(), caller);
  }
}

TEST_F(HldFrameElementsTest, LinkedRecordsInUserModeNeedAForm) {
  ASSERT_NE(Frame->ShowProjectElement("Kunde.Kunde", 4, false), nullptr);
  TTestDataForm* caller = DataForms.at(0);
  Frame->SetUserMode(umStored);
  THldProjectFamily* family = Frame->Project()->FindFamily("Kunde");
  // Takes the usage from every form of the family, so that none is suitable when the request names
  // no form.
  for (int32_t i = 0; i < family->GetElementCount(); ++i)
    if (auto* form = dynamic_cast<THldProjectForm*>(family->GetElement(i))) form->SetUsage({});
  THldSelectionList list;
  Boxes.Answer(IDOK);
  Frame->ShowLinkedRecords(*caller, nullptr, list, Linked(""));
  EXPECT_EQ(Boxes.Shown().at(0),
            "Information: Es gibt kein geeignetes Formular zur Anzeige der angekoppelten Datens\xC3\xA4tze.");
}

}  // namespace
