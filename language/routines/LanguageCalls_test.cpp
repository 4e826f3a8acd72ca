// Built-in routines of several groups called from program text, each once
// in a checking pass and once executing: what each gives, and that only the
// executing call reaches the folders, the host's hooks and the CGI output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/KdbLocalSession.h"
#include "language/routines/KdbRunTimeServices.h"
#include "language/routines/tests/support/RoutineSessionFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

// What the hooks and the CGI output were handed, in order.
std::string& Effects() {
  static std::string effects;
  return effects;
}

bool CaptureCgi(const char* Text) {
  Effects() += std::string("cgi:") + Text + ";";
  return true;
}

class LanguageCallsTest : public RoutineSessionTest {
protected:
  void SetUp() override {
    RoutineSessionTest::SetUp();
    FWorkingDir = std::filesystem::current_path();
    ASSERT_EQ(AddTable("Farben", 5, {{"Nr", ctLongInt, 0, 0, ""}, {"Farbe", ctEnum, 0, 0, "Rot,Gruen,Blau"}}), 2);
    Effects().clear();
    SetCgiOutput(&CaptureCgi);
    TKdbHostHooks& hooks = FSolver->HostHooks;
    hooks.SetParam = [](const std::u16string& Text, int32_t Flag) {
      Effects() += "set:" + WideToUtf8(Text) + "/" + std::to_string(Flag) + ";";
      return 5;
    };
    hooks.GetParam = [](const std::u16string& Text) {
      Effects() += "get:" + WideToUtf8(Text) + ";";
      return int32_t(Text.size());
    };
    hooks.InitFont = [](const std::u16string& Definition) {
      Effects() += "font:" + WideToUtf8(Definition) + ";";
      return 3;
    };
    FSession->Services().SetConnectionId(7);
    FSession->Services().SetConnectionName("kasse-3");
    FSession->Services().SetPrivateDir(FDir / "privat");
  }
  void TearDown() override {
    std::filesystem::current_path(FWorkingDir);
    ResetCgiOutput();
    RoutineSessionTest::TearDown();
  }

  std::filesystem::path FWorkingDir;
};

TEST_F(LanguageCallsTest, EachRoutineInACheckingPassAndExecuting) {
  const std::string dir = FDir / "neu";
  const std::string quoted = "'" + dir + "'";
  const std::string longText(300, 'p');
  const struct {
    std::string Text;
    std::string Checked;   // the value of a checking pass, which touches nothing ("S *": a String)
    std::string Executed;  // the value executing
    std::string Effects;   // what executing handed the hooks and the CGI output
  } cases[] = {
      // Folders: 0 done; MakeDir 1 already there; ChDir 1 not found;
      // RemDir 1 not empty, 2 not found.
      {"MakeDir(" + quoted + ")", "I 0", "I 0", ""},
      {"MakeDir(" + quoted + ")", "I 0", "I 1", ""},
      {"ChDir(" + quoted + ")", "I 0", "I 0", ""},
      {"MakeDir('sub')", "I 0", "I 0", ""},  // relative to the folder ChDir made current
      {"RemDir(" + quoted + ")", "I 0", "I 1", ""},
      {"ChDir('" + FDir / "fehlt" + "')", "I 0", "I 1", ""},
      {"RemDir('" + dir + "/sub')", "I 0", "I 0", ""},
      {"RemDir(" + quoted + ")", "I 0", "I 0", ""},
      {"RemDir(" + quoted + ")", "I 0", "I 2", ""},
      // The host's hooks: SetPara's result is 0 whatever the hook answers;
      // GetPara passes at most 255 characters.
      {"SetPara('Kunde=12')", "I 0", "I 0", "set:Kunde=12/1;"},
      {"GetPara('Kunde')", "I 0", "I 5", "get:Kunde;"},
      {"GetPara('" + longText + "')", "I 0", "I 255", "get:" + longText.substr(0, 255) + ";"},
      {"InitFont('Arial,10')", "I 0", "I 3", "font:Arial,10;"},
      // CGI output: the status 0; CgiWriteLn adds CR LF in a call of its own.
      {"CgiWrite('<p>')", "I 0", "I 0", "cgi:<p>;"},
      {"CgiWriteLn('')", "I 0", "I 0", "cgi:;cgi:\r\n;"},
      {"CgiWrite('" + longText + "')", "I 0", "I 0", "cgi:" + longText.substr(0, 255) + ";"},
      // Code pages: the OEM "ä" (0x84) is kept as the Windows-1252 character
      // of that byte.
      {"OemToAnsi(Chr(132) + 'x')", "S äx", "S äx", ""},
      {"AnsiToOem('äöüß')", "S „”\u0081á", "S „”\u0081á", ""},
      {"OemToAnsi(AnsiToOem('Grüße €'))", "S Grüße _", "S Grüße _", ""},
      // A checking pass makes no date: only the type counts.
      {"DayOfWeek(MakeDate(2009, 3, 5))", "S *", "S Donnerstag", ""},
      {"DayOfWeek(MakeDateTime(2026, 12, 13, 23, 59, 0, 0))", "S *", "S Sonntag", ""},
      // The current table of the db context.
      {"PrimFile(2)", "I 0", "I 2", ""},
      {"FileNo", "I 2", "I 2", ""},
      {"PrimFile(1)", "I 0", "I 1", ""},
      {"ConvBlob(5)", "I 0", "I 0", ""},
      // Enum texts and values, from 1; out of range empty or 0.
      {"EnumStr(2, 2, 2)", "S ", "S Gruen", ""},
      {"EnumStr(2, 2, 4)", "S ", "S ", ""},
      {"EnumStr(2, 2, 0)", "S ", "S ", ""},
      {"EnumVal(2, 2, 'Blau')", "I 0", "I 3", ""},
      {"EnumVal(2, 2, 'blau')", "I 0", "I 0", ""},
      {"EnumStr(2, 3, 1)", "S ", "error 14 \"#3\" ist kein Datenfeld", ""},
      {"EnumVal(2, 0, 'Rot')", "I 0", "error 14 \"#0\" ist kein Datenfeld", ""},
      // The session: NetId only executing, the others in every pass.
      {"UserNo", "I 7", "I 7", ""},
      {"NetId", "S ", "S kasse-3", ""},
      {"PrivDir", "S " + (FDir / "privat/"), "S " + (FDir / "privat/"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Effects().clear();
    const std::string checked = RunText(c.Text, 0);
    if (c.Checked == "S *")
      EXPECT_EQ(checked.substr(0, 2), "S ");
    else
      EXPECT_EQ(checked, c.Checked);
    EXPECT_EQ(Effects(), "");
    EXPECT_EQ(RunText(c.Text), c.Executed);
    EXPECT_EQ(Effects(), c.Effects);
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
