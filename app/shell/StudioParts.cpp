#include "app/shell/StudioParts.h"

#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/forms/HldControls.h"
#include "app/reports/HldPictureView.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/ui/HelpRouter.h"

void RegisterStudioParts() {
  InitializeHldControls();
  InitializeDataWindows();
  RegisterReportClasses();
  HelpRouter::SetHelpFile(HelpRouter::ProgramHelpFile());
  THldShellRegistry& registry = THldShellRegistry::Instance();
  registry.RegisterElementWindow(wkForm, false,
                                 [](TComponent* Owner) -> THldStandardForm* { return new THldDataWindow(Owner); });
}
