/*
 * Checks the slot table from three sides: the defaults, tables installed and replaced by hand, and
 * the recording renderer. Answers() flattens a table's replies into one string, which is compared
 * with DefaultAnswers wherever the defaults should be in force. The table is process-wide, so the
 * fixture registers and resets the language modules around each test to keep installed procedures
 * from leaking into the next.
 */
#include "programs/modules/printout/PrintSlots.h"

#include <gtest/gtest.h>

#include "programs/modules/KdbLanguageModules.h"
#include "programs/modules/tests/support/RecordingRenderer.h"

namespace {

class PrintSlotsTest : public ::testing::Test {
protected:
  void SetUp() override { RegisterKdbLanguageModules(); }
  void TearDown() override { ResetKdbLanguageModules(); }
};

// Calls every slot but DebugPaused of Slots and writes what they answer.
std::string Answers(const TKdbPrintSlots& Slots) {
  std::string out;
  auto add = [&out](const std::string& Name, int64_t Value) {
    out += Name + "=" + std::to_string(Value) + " ";
  };
  add("BeginDocument", Slots.BeginDocument());
  Slots.EndDocument();
  add("BeginPage", Slots.BeginPage());
  add("EndPage", Slots.EndPage(1));
  add("SetFont", Slots.SetFont(u"Arial", 12, 1, 1, 0));
  add("SetBold", Slots.SetBold(1));
  add("SetItalic", Slots.SetItalic(1));
  // No default answers -5, so a slot that leaves its outputs untouched shows up in the string.
  int32_t a = -5, b = -5;
  Slots.GetPageSize(a, b);
  add("PageW", a);
  add("PageH", b);
  a = b = -5;
  Slots.GetResolution(a, b);
  add("ResX", a);
  add("ResY", b);
  Slots.TextOut(1, 2, u"Hallo");
  a = b = -5;
  Slots.GetTextExtent(u"Hallo", a, b);
  add("ExtentW", a);
  add("ExtentH", b);
  add("MoveTo", Slots.MoveTo(3, 4));
  add("LineTo", Slots.LineTo(5, 6));
  const uint8_t bytes[2] = {1, 2};
  add("DrawPicture", Slots.DrawPicture(bytes, 2, 1, 0, 0, 10, 10));
  return out;
}

// Follows the call order in Answers() and keeps the space after the last entry, as the comparison
// is exact. ExtentW=5 is the length of "Hallo".
const char* const DefaultAnswers =
    "BeginDocument=0 BeginPage=0 EndPage=0 SetFont=0 SetBold=0 SetItalic=0 PageW=10000 PageH=10000 ResX=300 "
    "ResY=300 ExtentW=5 ExtentH=1 MoveTo=0 LineTo=0 DrawPicture=0 ";

TEST_F(PrintSlotsTest, EverySlotButTheDebuggerAnswersWithItsDefault) {
  EXPECT_EQ(Answers(*PrintSlots()), DefaultAnswers);
  EXPECT_FALSE(PrintSlots()->DebugPaused);
  EXPECT_EQ(Answers(DefaultPrintSlots()), DefaultAnswers);
  // Without a registration the defaults answer as well.
  ResetKdbLanguageModules();
  EXPECT_EQ(Answers(*PrintSlots()), DefaultAnswers);
}

TEST_F(PrintSlotsTest, InstalledSlotsAnswerAndAnEmptyOneGivesItsDefaultBack) {
  TKdbPrintSlots slots;
  slots.GetTextExtent = [](const std::u16string& Text, int32_t& Width, int32_t& Height) {
    Width = 10 * static_cast<int32_t>(Text.size());
    Height = 20;
  };
  slots.MoveTo = [](int32_t, int32_t) { return 7; };
  // -1 is neither pause state, so the 1 checked below must have come through the slot.
  int paused = -1;
  slots.DebugPaused = [&paused](int32_t Paused) {
    paused = Paused;
    return 0;
  };
  // LineTo is among the slots left empty here, so it answers 0 below beside the installed MoveTo's
  // 7.
  InstallPrintSlots(slots);
  std::shared_ptr<const TKdbPrintSlots> held = PrintSlots();
  int32_t w = 0, h = 0;
  held->GetTextExtent(u"abc", w, h);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(held->MoveTo(0, 0), 7);
  EXPECT_EQ(held->LineTo(0, 0), 0);
  held->DebugPaused(1);
  EXPECT_EQ(paused, 1);

  // Replacing some slots: a copy of the table with those changed.  An
  // empty procedure puts the default back; the rest stay.
  TKdbPrintSlots changed = *PrintSlots();
  changed.GetTextExtent = nullptr;
  InstallPrintSlots(changed);
  // The default measures again: 3 by 1 for three characters, against 30 by 20 before.
  PrintSlots()->GetTextExtent(u"abc", w, h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(PrintSlots()->MoveTo(0, 0), 7);
  // The table in hand is not changed by the installation.
  held->GetTextExtent(u"abc", w, h);
  EXPECT_EQ(w, 30);

  changed = *PrintSlots();
  changed.DebugPaused = nullptr;
  InstallPrintSlots(changed);
  EXPECT_FALSE(PrintSlots()->DebugPaused);

  // MoveTo still answers 7 at this point; the reset has to drop it for the string to match.
  ResetKdbLanguageModules();
  EXPECT_EQ(Answers(*PrintSlots()), DefaultAnswers);
  EXPECT_FALSE(PrintSlots()->DebugPaused);
}

TEST_F(PrintSlotsTest, TheRecordingRendererLogsEachCallAndPutsTheSlotsBack) {
  {
    TRecordingRenderer renderer;
    // The temporary pointer is gone after this line, so the reference relies on the table staying
    // installed until its last use.
    const TKdbPrintSlots& slots = *PrintSlots();
    int32_t w = 0, h = 0;
    slots.GetTextExtent(u"H\u00e4", w, h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 20);
    slots.TextOut(10, 20, u" normal");
    slots.SetFont(u"Arial", 12, 1, 0, 0);
    const uint8_t bytes[3] = {'G', 'I', 'F'};
    slots.DrawPicture(bytes, 3, 2, 1, 2, 30, 40);
    EXPECT_EQ(renderer.Calls(), (std::vector<std::string>{"GetTextExtent \"H\u00e4\"", "TextOut 10 20 \" normal\"",
                                                          "SetFont \"Arial\" 12 1 0 0", "DrawPicture 3 2 1 2 30 40"}));
    EXPECT_EQ(renderer.Output().size(), 3u);
    EXPECT_EQ(renderer.Pictures, std::vector<std::string>{"GIF"});
    EXPECT_FALSE(slots.DebugPaused);
  }
  // The renderer's scope has ended, so its procedures must be out of the table by now.
  EXPECT_EQ(Answers(*PrintSlots()), DefaultAnswers);
}

}  // namespace
