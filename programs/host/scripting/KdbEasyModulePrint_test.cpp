// The host's language procedures as the print-out and the debugger reach
// them: through the output slots in force.
#include <gtest/gtest.h>

#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "programs/modules/printout/PrintSlots.h"
#include "platform/classlib/CodePages.h"

namespace {

using TLines = std::vector<std::string>;

// Adds a logging renderer to the scripting fixture. It stays unconnected until a test hands it to
// the host or to a module, so the defaults can be tested with the same class.
class ScriptingPrintTest : public ScriptingTest {
protected:
  // Returns the slots in force at the moment of the call; a test that removes the host has to
  // fetch them again to see the change.
  std::shared_ptr<const TKdbPrintSlots> Slots() const { return PrintSlots(); }
  // Resolution, page size and the extent of Text as the print-out asks.
  static std::vector<std::pair<int32_t, int32_t>> Measures(const std::u16string& Text) {
    auto slots = PrintSlots();
    std::vector<std::pair<int32_t, int32_t>> answers(3);
    slots->GetResolution(answers[0].first, answers[0].second);
    slots->GetPageSize(answers[1].first, answers[1].second);
    slots->GetTextExtent(Text, answers[2].first, answers[2].second);
    return answers;
  }
  TLoggingRenderer FRenderer;
};

TEST_F(ScriptingPrintTest, TheProceduresDrawOnTheRendererWithTheStoredFont) {
  FHost->SetRenderer(&FRenderer);
  auto slots = Slots();
  EXPECT_EQ(slots->BeginDocument(), 0);
  EXPECT_EQ(slots->BeginPage(), 0);
  // The styles in the expected log follow from here: italic and bold together give 3, bold off
  // leaves 2, italic off leaves 0, and bold on again gives 1.
  EXPECT_EQ(slots->SetFont(u"Courier New", 12, 1, 1, 0), 0);
  EXPECT_EQ(slots->SetBold(0), 0);
  EXPECT_EQ(slots->SetItalic(0), 0);
  EXPECT_EQ(slots->SetBold(1), 0);
  slots->TextOut(5, 6, u"Grüße");
  EXPECT_EQ(slots->MoveTo(1, 2), 0);
  EXPECT_EQ(slots->LineTo(3, 4), 0);
  const uint8_t picture[] = {1, 2, 3};
  EXPECT_EQ(slots->DrawPicture(picture, 3, 6, 7, 8, 40, 30), 0);
  // A picture the renderer cannot draw is left out.
  EXPECT_EQ(slots->DrawPicture(picture, 3, 99, 9, 9, 40, 30), 0);
  EXPECT_EQ(slots->EndPage(1), 0);
  slots->EndDocument();
  // Compares the whole log, so an extra or reordered renderer call fails as well. "MoveTo 5 6"
  // comes from TextOut, which sets the position before it draws.
  EXPECT_EQ(FRenderer.Calls,
            (TLines{"BeginDoc", "BeginPage", "SetFontName \"Arial\"", "SetFontSize 10", "SetFontStyle 0",
                    "SetFontName \"Courier New\"", "SetFontSize 12", "SetFontStyle 3", "SetFontStyle 2",
                    "SetFontStyle 0", "SetFontStyle 1", "MoveTo 5 6", "TextOut \"Grüße\"", "MoveTo 1 2",
                    "LineTo 3 4", "MoveTo 7 8", "DrawGraphic 3 6 40 30", "MoveTo 9 9", "EndPage", "EndDoc"}));

  // Measures come from the renderer.
  EXPECT_EQ(Measures(u"Hallo"), (std::vector<std::pair<int32_t, int32_t>>{{150, 200}, {2000, 3000}, {50, 20}}));

  // The next document starts again with Arial 10 and no style.
  FRenderer.Calls.clear();
  // The document before ended with Courier New 12 in bold; BeginDocument has to drop that before
  // BeginPage sends the font.
  slots->BeginDocument();
  slots->BeginPage();
  EXPECT_EQ(FRenderer.Calls,
            (TLines{"BeginDoc", "BeginPage", "SetFontName \"Arial\"", "SetFontSize 10", "SetFontStyle 0"}));
}

TEST_F(ScriptingPrintTest, WithoutARendererTheDocumentIsRefusedAndTheRestAnswersDefaults) {
  auto slots = Slots();
  // The host is open and active here, so this 9 comes from its own BeginDocument, which finds no
  // renderer.
  EXPECT_EQ(slots->BeginDocument(), 9);
  EXPECT_EQ(slots->BeginPage(), 0);
  EXPECT_EQ(slots->SetFont(u"Arial", 12, 0, 1, 0), 0);
  EXPECT_EQ(slots->SetBold(1), 0);
  slots->TextOut(1, 1, u"x");
  EXPECT_EQ(slots->LineTo(3, 4), 0);
  const uint8_t picture[] = {1};
  EXPECT_EQ(slots->DrawPicture(picture, 1, 1, 0, 0, 5, 5), 0);
  EXPECT_EQ(slots->EndPage(0), 0);
  slots->EndDocument();
  // The extent of "abc" is its three characters at 1 unit each, and 1 unit high.
  EXPECT_EQ(Measures(u"abc"), (std::vector<std::pair<int32_t, int32_t>>{{300, 300}, {10000, 10000}, {3, 1}}));
}

// Runs the same compiled job three times: without a renderer, with one that fails to begin, and
// with one that works. The last run shows that the failures before left the module usable.
TEST_F(ScriptingPrintTest, AJobWithoutRendererFailsWithTheOutputErrorAndOneWithARendererDrawsItsText) {
  WriteFile("druck.job", {"Hallo"});
  TKdbEasyModule& module = Module("druck.job");
  KdbDataSet::TKdbTable& table = Customers();
  module.SetPrimaryTable(&table);
  module.Compile();
  FHost->LoadProgram(module.FileName());
  try {
    module.RunWithOutput(1, "", false);
    ADD_FAILURE() << "no exception";
  } catch (const EEasyRuntime& e) {
    EXPECT_EQ(e.Cause, "Fehler in Ausgabeformat");
  }
  // A renderer that cannot begin its document fails the run with its reason.
  FRenderer.FailBeginDoc = true;
  module.SetRenderer(&FRenderer);
  try {
    module.RunWithOutput(1, "", false);
    ADD_FAILURE() << "no exception";
  } catch (const EEasyRuntime& e) {
    EXPECT_NE(e.Cause.find("Kein Platz"), std::string::npos) << e.Cause;
  }
  // The failed BeginDoc must leave nothing in the log, neither a page nor a text nor an EndDoc.
  EXPECT_TRUE(FRenderer.Calls.empty());
  FRenderer.FailBeginDoc = false;
  module.RunWithOutput(1, "", false);
  // The renderer was given to the module, so the host must be without one again once the run is
  // over.
  EXPECT_EQ(FHost->Renderer(), nullptr);
  // Stops the test on an empty log, since front and back on an empty vector are undefined.
  ASSERT_FALSE(FRenderer.Calls.empty());
  EXPECT_EQ(FRenderer.Calls.front(), "BeginDoc");
  EXPECT_EQ(FRenderer.Calls.back(), "EndDoc");
  EXPECT_NE(std::find(FRenderer.Calls.begin(), FRenderer.Calls.end(), "TextOut \"Hallo\""), FRenderer.Calls.end());
}

// Host and module have a renderer each. The run must draw on the module's, and the host's must be
// back in place even though the run ends with an exception.
TEST_F(ScriptingPrintTest, AModuleRunThatFailsGivesTheHostItsRendererBack) {
  TLoggingRenderer hostRenderer;
  FHost->SetRenderer(&hostRenderer);
  // The first line draws before the division in the second fails, so the log can prove which
  // renderer was in use up to the error.
  WriteFile("fehler.job", {"Vorher", "$(7 Div 0)"});
  TKdbEasyModule& module = Module("fehler.job");
  module.SetPrimaryTable(&Customers());
  module.Compile();
  FHost->LoadProgram(module.FileName());
  module.SetRenderer(&FRenderer);
  try {
    module.RunWithOutput(1, "", false);
    ADD_FAILURE() << "no exception";
  } catch (const EEasyRuntime& e) {
    EXPECT_EQ(e.ErrorNumber, -62);
    EXPECT_FALSE(e.Cause.empty());
    // Rebuilds the message from the exception's fields, so the fields and the text shown to the
    // user cannot drift apart. Message and statement are wide, the error text and the cause ANSI,
    // hence the two conversions.
    EXPECT_EQ(WideToUtf8(e.Message()), AnsiToUtf8(e.ErrorText) + " beim Ausführen der Anweisung:\r\n" +
                                           WideToUtf8(e.StatementText) + "\r\nan Position " +
                                           std::to_string(e.Position) + ".\r\nUrsache: " + AnsiToUtf8(e.Cause) + ".");
  }
  EXPECT_EQ(FHost->Renderer(), &hostRenderer);
  EXPECT_NE(std::find(FRenderer.Calls.begin(), FRenderer.Calls.end(), "TextOut \"Vorher\""), FRenderer.Calls.end());
  EXPECT_TRUE(hostRenderer.Calls.empty());
}

TEST_F(ScriptingPrintTest, ADebugRunOfAModuleStopsAtItsFirstLineAndDrawsOnItsRenderer) {
  // Compiled into the program with its line marks.
  FHost->AddModule("", "", WriteFile("schritt.job", {"Eins", "Zwei"}));
  FHost->CompileProgram(Folder() + "/app.prg");
  FHost->LoadProgram(Folder() + "/app.prg");
  TKdbEasyModule& module = Module("schritt.job");
  module.SetPrimaryTable(&Customers());
  module.SetRenderer(&FRenderer);
  std::vector<int32_t> lines;
  // Starts with a state the test does not expect, so a message loop event that is not raised fails
  // the check below.
  TEasyDebugState during = TEasyDebugState::edsNone;
  FHost->OnDebugPaused = [&] {
    lines.push_back(FHost->CurrentLineNo());
    FHost->DebugContinue();
  };
  FHost->OnDebugMessageLoop = [&] { during = FHost->DebugState(); };
  module.Run(false);
  EXPECT_EQ(lines, (std::vector<int32_t>{1}));
  // The state is still paused in the message loop event, although the pause handler has already
  // asked to continue.
  EXPECT_EQ(during, TEasyDebugState::edsPaused);
  EXPECT_EQ(FHost->DebugState(), TEasyDebugState::edsNone);
  EXPECT_EQ(FHost->Renderer(), nullptr);
  EXPECT_NE(std::find(FRenderer.Calls.begin(), FRenderer.Calls.end(), "TextOut \"Zwei\""), FRenderer.Calls.end());
}

TEST_F(ScriptingPrintTest, AHostThatGoesAwayTakesEveryProcedureWithIt) {
  FHost->SetRenderer(&FRenderer);
  // Proves that the slot was filled while the host lived; without this the check after the reset
  // would show nothing.
  ASSERT_TRUE(Slots()->DebugPaused);
  FHost.reset();
  auto slots = Slots();
  EXPECT_FALSE(slots->DebugPaused);
  // A host without a renderer would answer 9. The 0 shows that the host's forwards are out of the
  // slots altogether.
  EXPECT_EQ(slots->BeginDocument(), 0);  // the default again
  slots->TextOut(1, 1, u"x");
  EXPECT_TRUE(FRenderer.Calls.empty());
}

}  // namespace
