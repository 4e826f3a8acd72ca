// The dialogs of later libraries through the registry: without a maker the
// user learns that it is not there yet and the call takes its cancel path;
// with one its answer comes through.
#include <gtest/gtest.h>

#include <functional>

#include "access/KdbTableComponent.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/tests/support/ShellFixture.h"

namespace {

using ShellRegistryTest = ShellFixture;

TEST_F(ShellRegistryTest, LaterDialogsWithoutMakerSayNotAvailableAndCancel) {
  KdbDataSet::TKdbTable table(nullptr);
  std::string text = "alt";
  struct Case {
    std::function<bool()> Call;
    std::string Shown;
  } cases[] = {
      {[&] { return HldShellDialogs::FormulaAssistant(&table, nullptr, text); }, "Der Formel-Assistent"},
  };
  for (const Case& c : cases) {
    Boxes.Clear();
    Boxes.Answer(IDOK);
    EXPECT_FALSE(c.Call());
    EXPECT_EQ(Boxes.Shown(),
              std::vector<std::string>{"Information: " + c.Shown + " ist noch nicht verf\xC3\xBCgbar."});
  }
  EXPECT_EQ(text, "alt");
}

TEST_F(ShellRegistryTest, ARegisteredDialogAnswers) {
  THldShellDialogs& dialogs = THldShellRegistry::Instance().Dialogs;
  dialogs.TextEditor = [](std::string& Text) {
    Text += " neu";
    return true;
  };
  dialogs.ProjectPasswords = [](THldProjectPasswords& Passwords) {
    Passwords.MasterKey = Passwords.MasterOnly ? 7 : 0;
    return true;
  };
  std::string text = "alt";
  EXPECT_TRUE(HldShellDialogs::TextEditor(text));
  EXPECT_EQ(text, "alt neu");
  THldProjectPasswords passwords;
  passwords.MasterOnly = true;
  EXPECT_TRUE(HldShellDialogs::ProjectPasswords(passwords));
  EXPECT_EQ(passwords.MasterKey, 7u);
  EXPECT_TRUE(Boxes.Shown().empty());
}

}  // namespace
