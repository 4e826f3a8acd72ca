/*
 * Runs one finished application from a fixed block of bytes. RunRuntime registers the language and
 * studio parts, builds the frame and enters the event loop, whose exit code it returns. Building
 * the frame decodes the block into FBlock and may put up a splash picture, which stays until
 * StartUp has tried to open the project. StartUp takes the name, mode, password and key from
 * FBlock and either shows the window or ends the loop.
 */
#include "app/shell/HldRuntimeFrame.h"

#include <QCoreApplication>
#include <QEventLoopLocker>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include "access/KdbEngineInterface.h"
#include "access/KdbStatementCalls.h"
#include "app/shell/HldStudioProgram.h"
#include "app/shell/StudioParts.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/modules/KdbLanguageModules.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Messages.h"
#include "platform/ui/UiNames.h"

namespace {

// The fields lie back to back: name 0 to 255, mode 256 to 257, password 258 to 518, key 519 to
// 522, which fills the 523 bytes of StartBlockSize exactly.
constexpr size_t NameSize = 256;
constexpr size_t ModeOffset = 256;
constexpr size_t PasswordOffset = 258;
constexpr size_t PasswordSize = 261;
constexpr size_t KeyOffset = 519;

// Stops at Size when no zero is found, so a completely filled field neither needs a terminator nor
// runs into the next field.
std::string ZeroEnded(const uint8_t* Bytes, size_t Size) {
  size_t length = 0;
  while (length < Size && Bytes[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(Bytes), length);
}

// Callers append file names directly, so the folder has to keep its trailing separator.
std::string ProgramFolder() {
  std::string folder, name;
  SplitFilePath(SysProgramFileName(), folder, name);
  return folder;
}

}  // namespace

THldStartBlock ReadStartBlock(const THldStartBlockBytes& Bytes) {
  THldStartBlock block;
  block.ProjectName = ZeroEnded(Bytes.data(), NameSize);
  // Going through int16_t keeps the sign: bytes FF FF give 65535 and then -1, which StartUp
  // refuses as a mode.
  block.UserMode = int16_t(Bytes[ModeOffset] | (Bytes[ModeOffset + 1] << 8));
  std::string password = ZeroEnded(Bytes.data() + PasswordOffset, PasswordSize);
  KdbScrambleText(password.data());
  // Unscrambling in place keeps the string's length; assigning through c_str() ends the password
  // at the first zero it produced.
  block.Password = password.c_str();
  uint32_t key = 0;
  // Widening before the shift keeps the top byte, moved by 24 bits, out of the sign bit of an int.
  for (size_t i = 0; i < 4; ++i) key |= uint32_t(Bytes[KeyOffset + i]) << (8 * i);
  block.Key = key ^ StartKeyMask;
  return block;
}

THldSplashScreen::THldSplashScreen()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen) {
  SplashImage = new QLabel(this);
  SplashImage->move(0, 0);
}

std::unique_ptr<THldSplashScreen> THldSplashScreen::FromFile(const std::string& FileName) {
  // A picture that cannot be read is no reason to stop: no splash then.
  QImageReader reader(NameToQString(FileName));
  const QImage image = reader.read();
  if (image.isNull()) return nullptr;
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<THldSplashScreen> splash(new THldSplashScreen);
  splash->SplashImage->setPixmap(QPixmap::fromImage(image));
  splash->SplashImage->resize(image.size());
  splash->setFixedSize(image.size());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // Adding the screen's origin matters where it is not 0,0. A 40 by 30 picture on a 1920 by 1080
    // screen at 0,0 lands at 940,525.
    splash->move(area.left() + (area.width() - image.width()) / 2, area.top() + (area.height() - image.height()) / 2);
  }
  return splash;
}

THldRuntimeFrame::THldRuntimeFrame(TComponent* AOwner, const THldStartBlockBytes& Block)
    : THldFrame(AOwner), FBlock(ReadStartBlock(Block)) {
  const std::string logo = ProgramFolder() + "logo.bmp";
  if (!SysFileExists(logo)) return;
  FSplashScreen = THldSplashScreen::FromFile(logo);
  if (!FSplashScreen) return;
  FSplashScreen->show();
  // Paints at once, because RunRuntime builds the frame before any event loop could deliver a
  // paint event.
  FSplashScreen->repaint();
}

THldRuntimeFrame::~THldRuntimeFrame() = default;

void THldRuntimeFrame::StartUp() {
  // The name is always taken from the program's folder.
  const std::string project = ProgramFolder() + FBlock.ProjectName;
  if (FBlock.ProjectName.empty() || !SysFileExists(project) || FBlock.UserMode <= 0) {
    MessageBox(u"KestrelDB Studio Runtime kann nicht ausgef\u00FChrt werden.", u"Fehler", MB_OK);
    // Inside the running loop this 1 becomes the result of exec(), which RunRuntime passes on.
    QCoreApplication::exit(1);
    return;
  }
  // Boxes of the opening come before the main window shows: the last of
  // them closing must not end the program as Qt ends it after its last
  // window.
  const QEventLoopLocker keepRunning;
  SetUserMode(FBlock.UserMode);
  SetFixedUserMode(true);
  OpenProject(project, FBlock.Password, FBlock.Key);
  // Dropped before the check below, so the topmost picture disappears whether or not the project
  // opened.
  FSplashScreen.reset();
  // A project that cannot run ended the program while it opened.
  if (ClosedAtOpening()) return;
  Show();
  RunProcedureByName("OnOpenProject");
}

int RunRuntime(int& Argc, char** Argv, const THldStartBlockBytes& Block) {
  // Asked before the application object exists, since Qt aborts the process when it cannot reach a
  // display.
  if (!HasDisplay(Argc, Argv)) {
    std::fputs("kestreldb-runtime: Keine grafische Anzeige gefunden (DISPLAY ist nicht gesetzt).\n", stderr);
    return 1;
  }
  TGuardedApplication application(Argc, Argv);
  SetApplicationTitle("KestrelDB Studio Runtime Kernel");
  RegisterKdbAccess();
  RegisterKdbLanguageModules();
  RegisterKdbLanguageHost();
  RegisterStudioParts();
  // A name the program cannot hold (its own folder's, say) ends it here,
  // named in a box.
  std::unique_ptr<THldRuntimeFrame> frame;
  if (!Guarded([&] { frame = std::make_unique<THldRuntimeFrame>(nullptr, Block); })) return 1;
  SetMainForm(frame.get());
  // Posted rather than sent, so it waits in the queue until exec() runs.
  PostMessage(frame.get(), WM_USER + 1);
  const int code = application.exec();
  // The main form is cleared first so that it never points to a destroyed frame.
  SetMainForm(nullptr);
  frame.reset();
  return code;
}
