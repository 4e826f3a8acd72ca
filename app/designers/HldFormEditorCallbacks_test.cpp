/*
 * Exercises the callbacks object on a real data window opened by the shared fixture, with small
 * projects built in memory. The project tests feed it families, forms and modules and compare the
 * lists it returns. The check tests compile short expressions and read the recorded error dialogs
 * and message boxes. The remaining tests go through a control's inspector properties and through
 * the modal text entry, watching which host events fire and what is stored.
 */
#include "app/designers/HldFormEditorCallbacks.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <fstream>
#include <QTimer>

#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/designers/HldStringEditorDialog.h"
#include "app/forms/HldInspectable.h"
#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "platform/classlib/CodePages.h"

namespace {

// Opens the window with scripting switched on and builds the callbacks on it. Every test starts
// without a project, scripting host or table lookup in the callbacks, so each sets just the
// members it needs. FModified counts how often the form was reported as changed.
class FormEditorCallbacksTest : public DataWindowTest {
protected:
  void SetUp() override {
    DataWindowTest::SetUp();
    UseScripting();
    Open();
    // The callbacks keep a reference to the window, so the window has to be open before they are
    // made.
    FCallbacks = std::make_unique<THldFormEditorCallbacks>(*FWindow);
    FCallbacks->OnModified = [this] { ++FModified; };
  }
  void TearDown() override {
    // Released before the base class tears down, because the callbacks refer to the fixture's
    // window.
    FCallbacks.reset();
    DataWindowTest::TearDown();
  }
  TComponent* ControlOf(const std::string& Field) { return WindowControl(*FWindow, Field); }
  std::vector<std::string> MacroList() {
    // GetMacroList hands the list back through the reference; the helper takes ownership so that
    // it is freed after its strings are copied out.
    TStringList* list = nullptr;
    FCallbacks->GetMacroList(nullptr, list);
    std::unique_ptr<TStringList> owned(list);
    return owned->Strings();
  }

  std::unique_ptr<THldFormEditorCallbacks> FCallbacks;
  int32_t FModified = 0;
};

// A project of two families: Kunde with two forms and a module, Artikel
// with one form.
std::unique_ptr<THldProject> SmallProject(const std::string& KundeForm) {
  auto project = std::make_unique<THldProject>();
  auto addFamily = [&](const std::string& Name, const std::string& Table) {
    auto family = std::make_unique<THldProjectFamily>();
    family->SetName(Name);
    family->SetFileName(Table);
    // The project owns the family; the pointer returned here stays usable as long as the project
    // lives.
    return project->GetFamily(project->AddFamily(std::move(family)));
  };
  auto addForm = [](THldProjectFamily* Family, const std::string& Name, const std::string& File) {
    auto form = std::make_unique<THldProjectForm>(Family);
    form->SetName(Name);
    form->SetFileName(File);
    Family->AddElement(std::move(form));
  };
  THldProjectFamily* kunde = addFamily("Kunden", "/db/Kunde.dat");
  // The order of adding matters: the two forms become elements 0 and 1 and the module element 2,
  // and the module test below reaches them by these indexes.
  addForm(kunde, "Kunde", KundeForm);
  addForm(kunde, "Liste", "/p/KundeListe.frm");
  auto module = std::make_unique<THldProjectModule>(kunde);
  module->SetName("Kunden");
  module->SetFileName("/p/Kunden.mod");
  kunde->AddElement(std::move(module));
  addForm(addFamily("Artikel", "/db/Artikel.dat"), "Artikel", "/p/Artikel.frm");
  return project;
}

TEST_F(FormEditorCallbacksTest, ProjectListsFormsOfATableAndTheTables) {
  // Without a project the result is an empty list, not null.
  EXPECT_EQ(FCallbacks->GetTableNames()->Count(), 0);
  const std::unique_ptr<THldProject> project = SmallProject("/p/Kunde.frm");
  FCallbacks->Project = project.get();
  // The family is found by the file name of its table, although it was set up with the folder /db.
  // Each entry pairs the form file's base name with the element's name, so /p/KundeListe.frm named
  // Liste gives KundeListe=Liste.
  EXPECT_EQ(FCallbacks->GetFormsOfTable("Kunde.dat")->Strings(),
            (std::vector<std::string>{"Kunde=Kunde", "KundeListe=Liste"}));
  // The table name also matches without its extension.
  EXPECT_EQ(FCallbacks->GetFormsOfTable("Artikel")->Strings(), (std::vector<std::string>{"Artikel=Artikel"}));
  EXPECT_EQ(FCallbacks->GetFormsOfTable("Lager.dat")->Count(), 0);
  EXPECT_EQ(FCallbacks->GetTableNames()->Strings(), (std::vector<std::string>{"Kunde", "Artikel"}));
}

TEST_F(FormEditorCallbacksTest, MacroListWithoutTablesOffersTheThreeEntries) {
  // Giving the first form the window's own file name makes Kunden the family of the edited form,
  // which decides the order of the list.
  const std::unique_ptr<THldProject> project = SmallProject(FWindow->FormFileName());
  FCallbacks->Project = project.get();
  const std::vector<std::string> three{"", "<Neues Makro>", "<Formel-Assistent>"};
  EXPECT_EQ(MacroList(), three);
  // A host without the family's table adds nothing either.
  FCallbacks->Scripting = FScripting.get();
  // Records each table asked for, to prove both the order of the families and that the folder is
  // stripped: /db/Kunde.dat arrives as Kunde.dat.
  std::vector<std::string> asked;
  FCallbacks->OnGetTable = [&](const std::string& Table) -> KdbDataSet::TKdbTable* {
    asked.push_back(Table);
    return nullptr;
  };
  EXPECT_EQ(MacroList(), three);
  // The form's own family is asked first.
  EXPECT_EQ(asked, (std::vector<std::string>{"Kunde.dat", "Artikel.dat"}));
}

TEST_F(FormEditorCallbacksTest, MacroListReadsTheModulesFamilyByFamily) {
  const std::string folder = Folder();
  auto write = [&](const std::string& Name, const std::vector<std::string>& Lines) {
    std::ofstream out(folder + "/" + Name);
    for (const std::string& line : Lines) out << line << "\r\n";
    return folder + "/" + Name;
  };
  // Drucken is written before Anzeigen on purpose: the expected list has them the other way round,
  // which shows the sorting within a family.
  const std::string formModule = write("KundeForm.mod", {"module", "procedure Drucken", "endproc",
                                                         "procedure Anzeigen", "endproc"});
  const std::string familyModule = write("Kunden.mod", {"module", "procedure Umziehen", "endproc"});
  const std::string otherModule = write("Artikel.mod", {"module", "procedure Zaehlen", "endproc"});
  // The modules have to be registered before the program is compiled, and the program loaded
  // before the macro list can read procedures from it.
  for (const std::string& file : {formModule, familyModule, otherModule}) FScripting->AddModule("Kunde", "", file);
  FScripting->CompileProgram(folder + "/Projekt.prg");
  FScripting->LoadProgram(folder + "/Projekt.prg");

  const std::unique_ptr<THldProject> project = SmallProject(FWindow->FormFileName());
  THldProjectFamily* kunde = project->GetFamily(0);
  dynamic_cast<THldProjectModule*>(kunde->GetElement(2))->SetFileName(familyModule);
  // This module belongs to the edited form, so its procedures are listed plainly, as Anzeigen and
  // Drucken. Those of the other modules carry a prefix, as in Kunden.Umziehen.
  dynamic_cast<THldProjectForm*>(kunde->GetElement(0))->GetFormModule()->SetFileName(formModule);
  auto artikelModule = std::make_unique<THldProjectModule>(project->GetFamily(1));
  artikelModule->SetFileName(otherModule);
  project->GetFamily(1)->AddElement(std::move(artikelModule));

  FCallbacks->Project = project.get();
  FCallbacks->Scripting = FScripting.get();
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(FWindow->Table());
  // One open table answers for both families, which is enough here since the lookup only has to
  // return something other than null.
  FCallbacks->OnGetTable = [table](const std::string&) { return table; };
  EXPECT_EQ(MacroList(), (std::vector<std::string>{"", "<Neues Makro>", "<Formel-Assistent>", "Anzeigen", "Drucken",
                                                   "Kunden.Umziehen", "Artikel.Zaehlen"}));
}

TEST_F(FormEditorCallbacksTest, ChecksAnswerWhetherTheTextCompiles) {
  EXPECT_TRUE(FCallbacks->CheckExpression(nullptr, u"Feld1", u"Ort + 'x'", u"Vorgabe"));
  EXPECT_TRUE(FCallbacks->CheckCondition(nullptr, u"Feld1", u"Nr > 1", u"Gültigkeitsbedingung"));
  EXPECT_TRUE(FExpressionErrors.Shown().empty());

  EXPECT_FALSE(FCallbacks->CheckExpression(nullptr, u"Feld1", u"Ort +", u"Vorgabe"));
  ASSERT_EQ(FExpressionErrors.Shown().size(), 1u);
  // The element name and the property label are joined by a dot to tell the user which property
  // failed.
  EXPECT_EQ(FExpressionErrors.Shown()[0].Element, "Feld1.Vorgabe");
  EXPECT_EQ(FExpressionErrors.Shown()[0].Expression, "Ort +");
  EXPECT_TRUE(FBoxes.Shown().empty());
  // The engine refuses a condition cut short as a search condition: a box.
  FBoxes.Answer(IDOK);
  EXPECT_FALSE(FCallbacks->CheckCondition(nullptr, u"Feld1", u"Nr >", u"Bedingung"));
  // Still one entry, the one from the failed expression above: the condition's error went to the
  // box alone.
  EXPECT_EQ(FExpressionErrors.Shown().size(), 1u);
  ASSERT_EQ(FBoxes.Shown().size(), 1u);
  EXPECT_TRUE(FBoxes.Shown()[0].starts_with("Fehler: ")) << FBoxes.Shown()[0];
}

TEST_F(FormEditorCallbacksTest, ControlsOfTheEditorCheckTypedTexts) {
  TComponent* ort = ControlOf("Ort");
  ASSERT_NE(ort, nullptr);
  IHldMaskControl& mask = *MaskControlOf(ort);
  FCallbacks->SetDesignerCallbacks(mask);
  FCallbacks->SetCheckCallbacks(mask);
  auto& inspectable = dynamic_cast<IHldInspectable&>(*ort);
  // The inspector assigns the text after the check, compiled or not.
  EXPECT_FALSE(inspectable.SetPropertyValue("Preset", "Ort +"));
  EXPECT_EQ(FExpressionErrors.Shown().size(), 1u);

  // A new macro is stored under the proposed name before the host makes it.
  mask.SetHldName("Feld 1");
  std::string stored, proposed;
  FCallbacks->OnNewMacro = [&](std::string& Name) {
    // Read inside the callback, since only here can the test tell that the control already holds
    // the name when the host is called.
    stored = mask.GetOnExitAction();
    proposed = Name;
  };
  EXPECT_TRUE(inspectable.SetPropertyValue("OnExitAction", "<Neues Makro>"));
  EXPECT_EQ(stored, "Feld1BeimVerlassen");
  EXPECT_EQ(proposed, "Feld1BeimVerlassen");
  // Without a host the name alone is stored.
  FCallbacks->OnNewMacro = nullptr;
  EXPECT_TRUE(inspectable.SetPropertyValue("OnEnterAction", "<Neues Makro>"));
  EXPECT_EQ(mask.GetOnEnterAction(), "Feld1BeimBetreten");
}

TEST_F(FormEditorCallbacksTest, TextEntryReturnsTheTextOnOkOnly) {
  auto answer = [](const char* Text, bool Ok) {
    // EditText blocks in the dialog's own loop, so the answer is scheduled first and runs once
    // that loop turns. Text and Ok are captured by value because the lambda outlives this call.
    QTimer::singleShot(0, [Text, Ok] {
      auto* dialog = dynamic_cast<THldStringEditorDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->Text(), "alt");
      dialog->Memo->setPlainText(Text);
      Ok ? dialog->accept() : dialog->reject();
    });
  };
  std::string text = "alt";
  // The memo is changed and then cancelled: the caller's string must keep its old value and the
  // form must not count as modified.
  answer("neu", false);
  EXPECT_FALSE(FCallbacks->EditText(nullptr, text));
  EXPECT_EQ(text, "alt");
  EXPECT_EQ(FModified, 0);
  answer("neu", true);
  EXPECT_TRUE(FCallbacks->EditText(nullptr, text));
  EXPECT_EQ(text, "neu");
  EXPECT_EQ(FModified, 1);
}

}  // namespace
