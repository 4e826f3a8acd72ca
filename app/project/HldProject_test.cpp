/*
 * Checks the in-memory project model: families own elements, a form carries its own module, and
 * the project searches across them. The fixture builds a small project with deliberately clashing
 * names, and the tests reach its objects through raw pointers while the project owns them. The
 * tests cover defaults, look-ups, the packing of flags, passwords and keys, list bounds, the
 * database location, cloning and reordering. Only the database test touches the disk, in a
 * temporary folder; the other file paths are plain strings.
 */
#include <functional>

#include <gtest/gtest.h>

#include "app/project/HldProject.h"
#include "app/project/tests/support/ProjectFixtures.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// Two families: KUNDEN (table /data/Kunden.dat) with the form Eingabe, its
// module Modul_Eingabe, the module Modul and a report Kunden; Auftrag with
// a job Kunden.
class ProjectModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto kunden = std::make_unique<THldProjectFamily>();
    kunden->SetName("KUNDEN");
    kunden->SetFileName("/data/Kunden.dat");
    auto form = std::make_unique<THldProjectForm>(kunden.get());
    form->SetName("Eingabe");
    form->SetFileName("/p/Eingabe.frm");
    form->GetFormModule()->SetName("Modul_Eingabe");
    form->GetFormModule()->SetFileName("/p/Eingabe.mod");
    // The raw pointer must be taken before the move, which leaves the unique_ptr null. It stays
    // usable because the object itself does not move in memory.
    Form = form.get();
    kunden->AddElement(std::move(form));
    auto module = std::make_unique<THldProjectModule>(kunden.get());
    module->SetName("Modul");
    Module = module.get();
    kunden->AddElement(std::move(module));
    auto report = std::make_unique<THldProjectReport>(kunden.get());
    report->SetName("Kunden");
    Report = report.get();
    kunden->AddElement(std::move(report));
    Kunden = kunden.get();
    Project.AddFamily(std::move(kunden));

    auto auftrag = std::make_unique<THldProjectFamily>();
    auftrag->SetName("Auftrag");
    auftrag->SetFileName("/data/Auftrag.dat");
    auto job = std::make_unique<THldProjectJob>(auftrag.get());
    // The same name as the report in the other family, so that a look-up by bare name has two
    // candidates.
    job->SetName("Kunden");
    auftrag->AddElement(std::move(job));
    Auftrag = auftrag.get();
    Project.AddFamily(std::move(auftrag));
  }

  THldProject Project;
  // Not owned: these are valid only while the project holds the objects.
  THldProjectFamily *Kunden, *Auftrag;
  THldProjectForm* Form;
  THldProjectModule* Module;
  THldProjectReport* Report;
};

TEST_F(ProjectModelTest, NewObjectsHaveTheirDefaults) {
  THldProject project;
  EXPECT_EQ(1, project.Version);
  EXPECT_EQ(1, project.Revision);
  EXPECT_EQ(20, project.FileVersion);
  EXPECT_EQ(0u, project.MasterKey());
  EXPECT_EQ(TApplicationType::atMDI, project.ApplicationType());
  EXPECT_EQ(THelpLevel::hlNone, project.HelpLevel());
  THldProjectFamily family;
  EXPECT_EQ(TTablePosition::tpProject, family.Position());
  // The four table rights are set and the exclusive bit (0x0010) is clear.
  EXPECT_EQ(0x000F, family.Flags());
  THldProjectForm form(nullptr);
  EXPECT_EQ(0xFEFF, form.Flags());
  EXPECT_EQ(&form, form.GetFormModule()->Form());
}

TEST_F(ProjectModelTest, LookUps) {
  EXPECT_EQ(Kunden, Project.FindFamily("kunden"));
  // A path is reduced to its base name and compared without case: "/x/kunden.DAT" becomes
  // "kunden", which matches KUNDEN.
  EXPECT_EQ(Kunden, Project.FindFamily("/x/kunden.DAT"));
  EXPECT_EQ(nullptr, Project.FindFamily("Kunde"));
  // Here the folder counts, but a backslash equals a slash and case is ignored.
  EXPECT_EQ(Auftrag, Project.FindFamilyByFileName("\\DATA\\auftrag.dat"));
  EXPECT_EQ(Auftrag, Project.FindFamilyOfElement(Auftrag->GetElement(0)));
  // A form's module hangs on its form and is not in the family's element list, so no family is
  // found for it.
  EXPECT_EQ(nullptr, Project.FindFamilyOfElement(Form->GetFormModule()));

  // A complete name needs exactly family and element; one part or three parts find nothing.
  EXPECT_EQ(nullptr, Project.FindElementByCompleteName("Kunden"));
  EXPECT_EQ(Form, Project.FindElementByCompleteName("kunden.EINGABE"));
  EXPECT_EQ(nullptr, Project.FindElementByCompleteName("Kunden.Eingabe.Modul_Eingabe"));
  // Both families have an element Kunden; the one in the earlier family is found. A family prefix,
  // as in the next check, picks the other.
  EXPECT_EQ(Report, Project.FindElementByName("Kunden"));
  EXPECT_EQ(Auftrag->GetElement(0), Project.FindElementByName("Auftrag.kunden"));
  EXPECT_EQ(Form->GetFormModule(), Project.FindElementByFileName("/P/eingabe.MOD"));
  EXPECT_EQ(Form, Project.FindElementByFileName("/p/Eingabe.frm"));
  // Unlike the search by full file name, this one matches although the folder differs.
  EXPECT_EQ(Form->GetFormModule(), Project.FindElementByFile("/elsewhere/Eingabe.mod"));
  EXPECT_EQ(Module, Kunden->GetModule());
}

TEST_F(ProjectModelTest, CompleteNames) {
  EXPECT_EQ("KUNDEN.Eingabe", Form->CompleteName());
  EXPECT_EQ("KUNDEN.Eingabe.Modul_Eingabe", Form->GetFormModule()->CompleteName());
  EXPECT_EQ("KUNDEN.Modul", Module->CompleteName());
}

TEST_F(ProjectModelTest, RightsAndUsageFromFlags) {
  struct Case {
    uint16_t Flags;
    uint8_t Rights, Usage;
  };
  // Rights are bits 0 to 2. Usage takes its low four bits from bits 12 to 15 and its fifth from
  // bit 8: 0x2005 gives rights 5 and usage 2, while 0x0100 gives rights 0 and usage 16.
  for (const Case& c : {Case{0xFEFF, 7, 15}, Case{0x0100, 0, 16}, Case{0x2005, 5, 2}}) {
    Form->SetFlags(c.Flags);
    EXPECT_EQ(c.Rights, Form->Rights().Value()) << c.Flags;
    EXPECT_EQ(c.Usage, Form->Usage().Value()) << c.Flags;
  }
  Form->SetFlags(0xFEFF);
  Form->SetUsage({});
  // Clearing the usage empties the top four bits and bit 8, and leaves the rights and the
  // remaining bits as they were.
  EXPECT_EQ(0x0EFF, Form->Flags());
  Form->SetRights({TFormRight::frEdit});
  // Only the low three bits change, from 111 to 010, so 0x0EFF becomes 0x0EFA.
  EXPECT_EQ(0x0EFA, Form->Flags());
  Form->SetUsage({TFormUse::fuUserMode});
  EXPECT_EQ(Form, Kunden->GetUserModeForm());
  EXPECT_EQ(nullptr, Kunden->GetLinkedRecordsForm());

  // 0x001F is the four rights (15) plus the exclusive bit (16). Dropping exclusive leaves 0x000F,
  // and index alone leaves 0x0008.
  Kunden->SetFlags(0x001F);
  EXPECT_EQ(15, Kunden->Rights().Value());
  EXPECT_TRUE(Kunden->Exclusive());
  Kunden->SetExclusive(false);
  Kunden->SetRights({TTableRight::trIndex});
  EXPECT_EQ(0x0008, Kunden->Flags());
}

TEST_F(ProjectModelTest, MasterKeyChangeKeepsTableKeys) {
  Project.SetMasterPassword("alt", 0x11111111);
  Kunden->SetTableKey(0x11111111, 0xCAFE);
  Auftrag->SetTableKey(0x11111111, 0xBEEF);
  // Table keys are set and read by means of the master key, so changing it has to carry the stored
  // ones over; both families are checked, not just the first.
  Project.SetMasterPassword("neu", 0xA5A5A5A5);
  EXPECT_EQ(0xCAFEu, Kunden->GetTableKey(0xA5A5A5A5));
  EXPECT_EQ(0xBEEFu, Auftrag->GetTableKey(0xA5A5A5A5));
  EXPECT_EQ(0xA5A5A5A5u, Project.MasterKey());
  EXPECT_EQ("neu", Project.GetMasterPassword());
}

TEST_F(ProjectModelTest, PasswordsOver40CharactersRefused) {
  Project.SetMasterPassword("alt", 0x1111);
  Project.SetAdminPassword("admin");
  Kunden->SetTableKey(0x1111, 0xCAFE);
  const std::string long45(45, 'p');
  // The explicit std::function gives both list entries one type; two lambdas have different types
  // and could not share the list.
  for (auto set : {std::function<void()>([&] { Project.SetMasterPassword(long45, 0x2222); }),
                   std::function<void()>([&] { Project.SetAdminPassword(long45); })}) {
    try {
      set();
      ADD_FAILURE() << "set";
    } catch (const EConvertError& e) {
      EXPECT_EQ("Ein Passwort darf höchstens 40 Zeichen lang sein.", Utf8Message(e));
    }
  }
  // A refusal must come before any change: password, master key and table keys still fit together
  // afterwards.
  EXPECT_EQ("alt", Project.GetMasterPassword());
  EXPECT_EQ("admin", Project.GetAdminPassword());
  EXPECT_EQ(0x1111u, Project.MasterKey());
  EXPECT_EQ(0xCAFEu, Kunden->GetTableKey(0x1111));
  // Exactly 40 characters is still accepted.
  Project.SetMasterPassword(std::string(40, 'p'), 0x2222);
  EXPECT_EQ(std::string(40, 'p'), Project.GetMasterPassword());
  // Table passwords keep their first 40 characters.
  Kunden->SetTablePassword(long45);
  EXPECT_EQ(std::string(40, 'p'), Kunden->GetTablePassword());
}

TEST_F(ProjectModelTest, IndexObjectsAndListBounds) {
  THldProjectFamily family;
  // Setting index 3 in an empty list grows it to four entries and fills the gap with 0.
  family.SetIndexObject(3, 99);
  ASSERT_EQ(4, family.GetIndexObjectCount());
  EXPECT_EQ(0, family.GetIndexObject(0));
  EXPECT_EQ(99, family.GetIndexObject(3));
  EXPECT_EQ(3, family.IndexOfIndexObject(99));
  // Handle 0 means "not registered".
  EXPECT_EQ(-1, family.IndexOfIndexObject(0));
  THldProjectFamily* found;
  int32_t index;
  Auftrag->SetIndexObject(1, 7);
  EXPECT_TRUE(Project.FindIndexObject(7, found, index));
  EXPECT_EQ(Auftrag, found);
  EXPECT_EQ(1, index);
  // Auftrag's entry 0 was filled with 0 by the growth above, yet must not count as a match.
  EXPECT_FALSE(Project.FindIndexObject(0, found, index));
  EXPECT_EQ(nullptr, Project.FindFamilyByScriptObject(0));
  EXPECT_EQ(nullptr, Project.FindElementByScriptObject(0));
  Form->SetScriptObject(5);
  EXPECT_EQ(Form, Project.FindElementByScriptObject(5));

  Auftrag->AddElement(std::make_unique<THldProjectJob>(nullptr));
  // Auftrag now has two elements and the project two families, so 5, 2 and -1 all lie outside the
  // lists.
  EXPECT_THROW(Auftrag->GetElement(5), EListError);
  EXPECT_THROW(Project.GetFamily(2), EListError);
  EXPECT_THROW(Project.GetFamily(-1), EListError);
}

TEST_F(ProjectModelTest, DatabaseLocation) {
  TTempDir dir;
  Project.FileName = dir.Path() + "/Kunden.kdb";
  // With no location set, the project's folder is the answer until a .kdbd file with the project's
  // base name lies beside it.
  EXPECT_EQ(dir.Path(), Project.GetDatabaseLocation());
  WriteWholeFile(dir.Path() + "/Kunden.kdbd", TBytes{1});
  EXPECT_EQ(dir.Path() + "/Kunden.kdbd", Project.GetDatabaseLocation());
  // Finding that file does not alter the stored setting; the type changes only when a .kdbd
  // location is set explicitly.
  EXPECT_EQ(TDatabaseType::dtDirectory, Project.Database().DatabaseType());
  Project.SetDatabaseLocation("/d/K.kdbd");
  EXPECT_EQ("/d/K.kdbd", Project.GetDatabaseLocation());
  EXPECT_EQ(TDatabaseType::dtSingleFile, Project.Database().DatabaseType());
}

TEST_F(ProjectModelTest, FormClonedIntoAnotherFamily) {
  Form->SetFlags(0x3005);
  Form->SetScriptClass(1001);
  std::unique_ptr<THldProjectElement> clone = Form->Clone(Auftrag);
  Auftrag->AddElement(std::move(clone));
  // Index 1, since the job already holds index 0.
  auto* copy = dynamic_cast<THldProjectForm*>(Auftrag->GetElement(1));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(Form->Rights(), copy->Rights());
  EXPECT_EQ(Form->Usage(), copy->Usage());
  EXPECT_EQ(1001, copy->ScriptClass());
  EXPECT_EQ("/p/Eingabe.mod", copy->GetFormModule()->FileName());
  // The copied module must point back to the copy, not to the source form; its complete name is
  // built through that form and the new family.
  EXPECT_EQ(copy, copy->GetFormModule()->Form());
  EXPECT_EQ("Auftrag.Eingabe.Modul_Eingabe", copy->GetFormModule()->CompleteName());
  EXPECT_EQ("KUNDEN.Eingabe.Modul_Eingabe", Form->GetFormModule()->CompleteName());

  TStringList notAnElement;
  EXPECT_THROW(Form->AssignTo(notAnElement), EConvertError);
}

TEST_F(ProjectModelTest, FamiliesMoveAndRemove) {
  Project.MoveFamily(0, 1);
  EXPECT_EQ(Auftrag, Project.GetFamily(0));
  EXPECT_EQ(1, Project.IndexOfFamily(Kunden));
  Kunden->RemoveElement(Module);
  // The form still has its own module, but that one does not count as the family's module.
  EXPECT_EQ(nullptr, Kunden->GetModule());
  Project.RemoveFamily(Kunden);
  EXPECT_EQ(1, Project.GetFamilyCount());
  EXPECT_EQ(-1, Project.IndexOfFamily(Kunden));
}

}  // namespace
