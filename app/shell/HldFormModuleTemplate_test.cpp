// The form module a form's events need: its default name and file, and the
// text written when the file is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldTemplates.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "platform/classlib/SysUtils.h"

namespace {

// Gives the form the name "Eingabe" and the file Kunde.frm, so a test can tell which of them a
// default name is built from. The form file is only named, not written.
class FormModuleTemplateTest : public ShellFixture {
protected:
  void SetUp() override {
    ShellFixture::SetUp();
    Family = std::make_unique<THldProjectFamily>(nullptr);
    Family->SetName("Kunde");
    Form = std::make_unique<THldProjectForm>(Family.get());
    Form->SetName("Eingabe");
    Form->SetFileName(Scratch() + "Kunde.frm");
  }
  // Declared before Form, which is built with a pointer to it and so is destroyed first.
  std::unique_ptr<THldProjectFamily> Family;
  std::unique_ptr<THldProjectForm> Form;
};

TEST(FormModuleText, ThreeWindowsLines) {
  // The umlauts are single bytes (\xFC), not UTF-8, and the lines end in CR LF. The last literal
  // is split because the "f" after the escape is a hex digit.
  EXPECT_EQ(FormModuleText("Eingabe"),
            "..formulargebundenes Modul f\xFCr Formular Eingabe\r\n"
            ".SV 1\r\n"
            "..Strenge Typ-Pr\xFC" "fung bei Zuweisung an Variable\r\n");
}

TEST_F(FormModuleTemplateTest, AMissingModuleGetsNameFileAndText) {
  // True means that something was filled in or written; the second call below finds nothing to do
  // and returns false.
  EXPECT_TRUE(EnsureFormModule(*Form));
  const THldProjectModule& module = *Form->GetFormModule();
  EXPECT_EQ(module.Name(), "Modul_Eingabe");
  EXPECT_EQ(module.FileName(), Scratch() + "Modul_Kunde.mod");
  EXPECT_EQ(ReadFile(module.FileName()), FormModuleText("Eingabe"));
  // Everything in place: nothing changes.
  EXPECT_FALSE(EnsureFormModule(*Form));
}

TEST_F(FormModuleTemplateTest, AModuleFileOfItsOwnIsKeptAndNotOverwritten) {
  Form->GetFormModule()->SetName("Eigenes");
  // The ending in capitals counts as a module file, and the text already in it must survive.
  Form->GetFormModule()->SetFileName(WriteFile("Eigen.MOD", "module\r\n"));
  EXPECT_FALSE(EnsureFormModule(*Form));
  EXPECT_EQ(Form->GetFormModule()->Name(), "Eigenes");
  EXPECT_EQ(Form->GetFormModule()->FileName(), Scratch() + "Eigen.MOD");
  EXPECT_EQ(ReadFile(Scratch() + "Eigen.MOD"), "module\r\n");
  // A file name of another kind is replaced by the default one.
  Form->GetFormModule()->SetFileName(Scratch() + "Eigen.txt");
  // The ending .txt is not accepted, so the file name becomes the default one and the call reports
  // a change.
  EXPECT_TRUE(EnsureFormModule(*Form));
  EXPECT_EQ(Form->GetFormModule()->FileName(), Scratch() + "Modul_Kunde.mod");
}

TEST_F(FormModuleTemplateTest, AFolderThatIsGoneRaisesAndWritesNothing) {
  // The folder is never made. The call must raise instead of making it, which the check after it
  // confirms.
  Form->SetFileName(Scratch() + "fehlt/Kunde.frm");
  EXPECT_THROW(EnsureFormModule(*Form), EInOutError);
  EXPECT_FALSE(std::filesystem::exists(Scratch() + "fehlt"));
}

}  // namespace
