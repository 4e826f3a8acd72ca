// The run-time kernel of one finished application: its main window opens
// the project that the start block names, in the user mode stored there,
// and shows a splash picture ("logo.bmp" beside the program) while it is
// being made.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <QWidget>

#include "app/shell/HldFrame.h"

class QLabel;

// The start block: 256 bytes of project file name (relative to the
// program's folder, zero-ended), the user mode (signed 16-bit), 261 bytes
// of scrambled master password and the table key combined with
// StartKeyMask; little-endian, 523 bytes.
constexpr size_t StartBlockSize = 523;
constexpr uint32_t StartKeyMask = 0x4B445354;
using THldStartBlockBytes = std::array<uint8_t, StartBlockSize>;

struct THldStartBlock {
  std::string ProjectName;
  int16_t UserMode = 0;
  std::string Password;
  uint32_t Key = 0;
};

// The fields of the block's bytes, the password unscrambled and the key
// unmasked.
THldStartBlock ReadStartBlock(const THldStartBlockBytes& Bytes);

// A frameless picture on top of everything, centred on the screen and
// sized to its picture.
class THldSplashScreen : public QWidget {
public:
  // Null when the file cannot be read as a picture.
  static std::unique_ptr<THldSplashScreen> FromFile(const std::string& FileName);
  QLabel* SplashImage;

private:
  THldSplashScreen();
};

class THldRuntimeFrame : public THldFrame {
public:
  // Shows the splash when "logo.bmp" lies beside the program.
  THldRuntimeFrame(TComponent* AOwner, const THldStartBlockBytes& Block);
  ~THldRuntimeFrame() override;

  // Opens the start block's project, shows the window and runs
  // "OnOpenProject"; without an existing project file or a positive mode
  // it tells so and ends the program with exit code 1.
  void StartUp() override;
  THldSplashScreen* SplashScreen() const { return FSplashScreen.get(); }

private:
  THldStartBlock FBlock;
  std::unique_ptr<THldSplashScreen> FSplashScreen;
};

// The kernel's main block over the given start block; its exit code.
int RunRuntime(int& Argc, char** Argv, const THldStartBlockBytes& Block);
