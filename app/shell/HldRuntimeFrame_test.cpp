#include "app/shell/HldRuntimeFrame.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <filesystem>
#include <fstream>

#include "access/KdbStatementCalls.h"
#include "app/project/HldProject.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/ui/MessageBoxes.h"

namespace {

using HldRuntimeFrameTest = ProjectFixture;

THldStartBlockBytes MakeBlock(const std::string& Name, int16_t Mode, std::string Password, uint32_t Key) {
  THldStartBlockBytes block{};
  std::copy(Name.begin(), Name.end(), block.begin());
  block[256] = uint8_t(Mode);
  block[257] = uint8_t(uint16_t(Mode) >> 8);
  KdbScrambleText(Password.data());
  std::copy(Password.begin(), Password.end(), block.begin() + 258);
  for (size_t i = 0; i < 4; ++i) block[519 + i] = uint8_t((Key ^ StartKeyMask) >> (8 * i));
  return block;
}

std::string ProgramFolder() {
  return std::filesystem::path(SysProgramFileName()).parent_path().string() + "/";
}

TEST_F(HldRuntimeFrameTest, TheBlockReadsBackAsWritten) {
  const THldStartBlock block = ReadStartBlock(MakeBlock("Kunden/Kunden.kdb", 2, "Geheim", 4711));
  EXPECT_EQ(block.ProjectName, "Kunden/Kunden.kdb");
  EXPECT_EQ(block.UserMode, 2);
  EXPECT_EQ(block.Password, "Geheim");
  EXPECT_EQ(block.Key, 4711u);
}

TEST_F(HldRuntimeFrameTest, AnAbsoluteNameOrModeZeroCannotRun) {
  const std::string relative = std::filesystem::relative(Sample, ProgramFolder()).string();
  for (const THldStartBlockBytes& block : {MakeBlock(Sample, 1, "", 0), MakeBlock(relative, 0, "", 0)}) {
    THldRuntimeFrame frame(nullptr, block);
    Boxes.Clear();
    Boxes.Answer(IDOK);
    frame.StartUp();
    EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Fehler: KestrelDB Studio Runtime kann nicht ausgeführt werden."});
    EXPECT_EQ(frame.Project(), nullptr);
    EXPECT_FALSE(frame.isVisible());
  }
}

// Without a master password the key of the block does not matter.
TEST_F(HldRuntimeFrameTest, TheBlocksProjectOpensInItsUserMode) {
  // The program the kernel needs, made in design mode.
  const std::string module = WriteFile("Kunden/Leer.mod", "module\r\nprocedure Nichts\r\nendproc\r\n");
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0));
  CompileProgram({module});
  ASSERT_TRUE(Frame->CloseProject());
  delete Frame;
  Frame = nullptr;

  const std::string relative = std::filesystem::relative(Sample, ProgramFolder()).string();
  auto* frame = new THldRuntimeFrame(nullptr, MakeBlock(relative, 2, "", 99));
  SetMainForm(frame);
  frame->StartUp();
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
  ASSERT_NE(frame->Project(), nullptr);
  EXPECT_EQ(frame->UserMode(), umStored);
  EXPECT_TRUE(frame->FixedUserMode());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->Caption(), "Kunden");
  delete frame;
}

TEST_F(HldRuntimeFrameTest, TheSplashIsThePictureCentredWithoutTexts) {
  const std::string logo = Scratch() + "logo.bmp";
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(logo), "BMP"));
  std::unique_ptr<THldSplashScreen> splash = THldSplashScreen::FromFile(logo);
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->size(), QSize(40, 30));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(splash->pos(),
            QPoint(screen.left() + (screen.width() - 40) / 2, screen.top() + (screen.height() - 30) / 2));
  EXPECT_EQ(splash->findChildren<QLabel*>().size(), 1);
  EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
}

// A damaged picture once stopped the program: now there is no splash.
TEST_F(HldRuntimeFrameTest, ADamagedPictureShowsNoSplash) {
  EXPECT_EQ(THldSplashScreen::FromFile(WriteFile("logo.bmp", "BM kaputt")), nullptr);
}

}  // namespace
