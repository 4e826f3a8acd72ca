// The procedure list of a compiled module: only procedures a user starts
// by name, sorted ignoring case, the first selected; its buttons' answers.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/shell/HldProcedureDlg.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "platform/ui/UiStrings.h"

namespace {

// Shows the dialog with real data and reads the list back. Listed writes a module of empty
// procedures, compiles and loads it, and gives it to the dialog before show, since the list is
// filled on showing. The button test needs no module and passes its names directly.
class ProcedureDialogTest : public ScriptingTest {
protected:
  // The entries the dialog lists for a module of Procedures (each a
  // procedure head, e.g. "procedure P(x: Integer)"), and the one selected.
  std::vector<std::string> Listed(const std::vector<std::string>& Procedures, std::string& Selected) {
    std::vector<std::string> lines{"module"};
    for (const std::string& head : Procedures) {
      lines.push_back(head);
      lines.push_back("endproc");
    }
    WriteFile("liste.mod", lines);
    TKdbEasyModule& module = Module("liste.mod");
    module.Compile();
    FHost->LoadProgram(module.FileName());
    FHost->UseUnits("liste");
    THldProcedureDialog dialog;
    dialog.SetModule(&module);
    dialog.show();
    std::vector<std::string> names;
    for (int i = 0; i < dialog.ProcedureListBox->count(); ++i)
      names.push_back(QStringToAnsi(dialog.ProcedureListBox->item(i)->text()));
    Selected = dialog.Chosen();
    EXPECT_FALSE(dialog.DebugButton->isVisible());
    return names;
  }
};

TEST_F(ProcedureDialogTest, ListsProceduresWithoutParametersOrProjectHandlersSorted) {
  std::string selected;
  EXPECT_EQ(Listed({"procedure Zaehlen", "procedure OnOpenProject", "procedure umziehen", "procedure Anzeigen",
                    "procedure Mit(x: Integer)"},
                   selected),
            (std::vector<std::string>{"Anzeigen", "umziehen", "Zaehlen"}));
  // Byte order would put "Zaehlen" before "umziehen", as capitals come first there; ignoring case,
  // u comes before z.
  EXPECT_EQ(selected, "Anzeigen");
  // "onCloseProject" with a small o checks that handler names are recognised in any case.
  EXPECT_TRUE(Listed({"procedure OnOpenProject", "procedure onCloseProject", "procedure P(x: Integer)"}, selected)
                  .empty());
  EXPECT_EQ(selected, "");
}

TEST(ProcedureDialogButtons, StartAndDoubleClickAnswer6CancelAnswers2) {
  for (int way = 0; way < 3; ++way) {
    THldProcedureDialog dialog;
    dialog.SetProcedures({"B", "a"});
    dialog.show();
    ASSERT_EQ(dialog.ProcedureListBox->count(), 2);
    if (way == 0) dialog.StartButton->click();
    if (way == 1) dialog.CancelButton->click();
    if (way == 2) {
      // The list is sorted to a, B, so row 1 holds "B".
      QListWidgetItem* second = dialog.ProcedureListBox->item(1);
      // Emitting the signal by hand selects nothing, so the row is made current first.
      dialog.ProcedureListBox->setCurrentItem(second);
      emit dialog.ProcedureListBox->itemDoubleClicked(second);
    }
    EXPECT_EQ(dialog.result(), way == 1 ? 2 : 6) << way;
    // After cancelling, Chosen still answers the selected "a", so a caller must look at the result
    // before using it.
    EXPECT_EQ(dialog.Chosen(), way == 2 ? "B" : "a") << way;
  }
}

}  // namespace
