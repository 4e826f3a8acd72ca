// The main window's side of the report designer: what a designer made for
// a report gets, and its run.
#include "app/designers/HldReportFrm.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "access/KdbTableComponent.h"
#include "foundation/Paths.h"

void THldFrame::PrepareReportDesigner(THldReportForm& Window, const std::string& Name) {
  auto* report = FProject ? dynamic_cast<THldProjectReport*>(FProject->FindElementByCompleteName(Name)) : nullptr;
  if (report == nullptr) return;
  Window.SetTables(std::vector<TComponent*>(FFamilyTables.begin(), FFamilyTables.end()));
  if (THldProjectFamily* family = report->Family())
    if (const KdbDataSet::TKdbTable* table = FamilyTable(*family))
      Window.SetPrimaryTable(ExtractFileNameNoExt(table->TableName()));
  Window.LoadFromFile(report->FileName());
  Window.CreateReportModule(FScripting);
  Window.OnRun = [this](THldReportForm& W, bool Preview, bool Debug) { RunReportDesigner(W, Preview, Debug); };
}

void THldFrame::RunReportDesigner(THldReportForm& Window, bool Preview, bool Debug) {
  RunJobOrReport(Window.ElementName, nullptr, Debug, Preview ? 2 : 0);
}
