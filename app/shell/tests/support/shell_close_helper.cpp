// Runs the main window in a process of its own and ends it with WM_CLOSE:
// "ok" runs the program's main block, "fail" a main window whose closing
// of the project raises.  Prints the boxes shown, one a line, and ends
// with the program's exit code.
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/shell/HldFrame.h"
#include "app/shell/HldStudioProgram.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Messages.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/MessageBoxes.h"

namespace {
// Prints every box and answers OK.
class TPrintedBoxes : public IMessageBoxService {
public:
  int32_t Show(const TMessageBoxRequest& Request) override {
    std::printf("%s: %s\n", WideToUtf8(Request.Caption).c_str(), WideToUtf8(Request.Text).c_str());
    return IDOK;
  }
};

class TFailingFrame : public THldFrame {
public:
  using THldFrame::THldFrame;
  bool CloseProject() override { throw Exception(u"Das Projekt klemmt."); }
};
}  // namespace

int main(int argc, char** argv) {
  const bool fail = argc > 1 && std::strcmp(argv[1], "fail") == 0;
  int code = 0;
  TPrintedBoxes boxes;
  SetMessageBoxService(&boxes);
  {
    if (!fail) {
      int count = 1;
      code = RunStudio(count, argv, [](THldFrame& Frame) { PostMessage(&Frame, WM_CLOSE); });
    } else {
      TGuardedApplication application(argc, argv);
      auto frame = std::make_unique<TFailingFrame>(nullptr);
      frame->CommandLine.clear();
      SetMainForm(frame.get());
      PostMessage(frame.get(), WM_USER + 1);
      PostMessage(frame.get(), WM_CLOSE);
      code = application.exec();
      SetMainForm(nullptr);
      frame.reset();
    }
  }
  SetMessageBoxService(nullptr);
  std::fflush(stdout);
  return code;
}
