// rpdesign: the report designer over the list report of the tests, for a
// look at the design surface.  Built with the tests, not installed.
#include <QApplication>

#include "platform/report/designer/RpDesigner.h"
#include "platform/report/tests/support/ReportPrepareFixture.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  TRpListReport list(3);
  TRpDesigner designer(nullptr);
  designer.SetReport(&list.Report);
  designer.SetPaletteCaption("Datenfelder");
  designer.OnGetDataSets = [] { return std::vector<std::string>{"Daten"}; };
  designer.OnGetFields = [](const std::string&) { return std::vector<std::string>{"Nr", "Ort", "Text"}; };
  designer.FillPalette();
  designer.SetPaletteOpen(true);
  designer.Select(list.Page->Object(3));
  designer.resize(1260, 860);
  designer.setWindowTitle(QStringLiteral("rpdesign"));
  designer.show();
  return application.exec();
}
