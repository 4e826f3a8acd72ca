// Opens a project in a process of its own, as the tests run it under
// another user over a folder that user cannot write.  Prints every box and
// question, each family table's state, what saving, compiling and closing
// answered, and "Ende" when the program went on to its end.
#include <cstdio>
#include <memory>

#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/StudioParts.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/modules/KdbLanguageModules.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"

namespace {

// Prints every box; questions are answered No, the rest OK.
class TPrintedBoxes : public IMessageBoxService {
public:
  int32_t Show(const TMessageBoxRequest& Request) override {
    std::printf("%s: %s\n", WideToUtf8(Request.Caption).c_str(), WideToUtf8(Request.Text).c_str());
    return Request.Buttons == TMsgButtons::YesNo || Request.Buttons == TMsgButtons::YesNoCancel ? IDNO : IDOK;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: shell_open_helper PROJECT\n", stderr);
    return 2;
  }
  const std::string project = argv[1];
  TPrintedBoxes boxes;
  SetMessageBoxService(&boxes);
  {
    TGuardedApplication application(argc, argv);
    RegisterKdbAccess();
    RegisterKdbLanguageModules();
    RegisterKdbLanguageHost();
    RegisterStudioParts();
    // "Yes to all": the read-only attribute is to go.
    THldShellRegistry::Instance().Dialogs.YesNoAll = [](const std::string& Text) {
      std::printf("Frage: %s\n", AnsiToUtf8(Text).c_str());
      return 10;
    };
    auto frame = std::make_unique<THldFrame>(nullptr);
    frame->CommandLine.clear();
    SetMainForm(frame.get());
    std::printf("Geöffnet: %d\n", int(frame->OpenProject(project, "", 0)));
    for (KdbDataSet::TKdbTable* table : frame->FamilyTables())
      std::printf("Tabelle %s: %s\n", AnsiToUtf8(table->TableName()).c_str(),
                  !table->Active() ? "zu" : table->CanModify() ? "schreibbar" : "nur lesbar");
    if (frame->Project() != nullptr) {
      frame->Project()->Description = "ge\xE4ndert";
      frame->SetProjectModified(true);
    }
    std::printf("Speichern: %d\n", int(frame->SaveProjectFile()));
    std::printf("Alles speichern: %d\n", int(frame->SaveAll()));
    std::printf("Compilieren: %d\n", int(frame->CompileApplication(true)));
    std::printf("Schließen: %d\n", int(frame->CloseProject()));
    SetMainForm(nullptr);
  }
  SetMessageBoxService(nullptr);
  std::printf("Ende\n");
  std::fflush(stdout);
  return 0;
}
