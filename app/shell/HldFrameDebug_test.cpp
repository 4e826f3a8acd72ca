// The debugger in the main window, on the sample: a debug run of Zaehlen
// from the module window's step keys, the paused program's line, pages,
// variables and actions, evaluating, breakpoints and the end of the run;
// plain runs and refusals while paused; the job window's runs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMdiArea>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QTest>
#include <QTreeWidget>
#include <deque>
#include <fstream>
#include <map>
#include <utility>

#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/reports/HldJobPreviewFrm.h"
#include "app/shell/HldEvaluateDlg.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldJobFrm.h"
#include "app/shell/HldKestrelPLErrorDlg.h"
#include "app/shell/HldModuleFrm.h"
#include "app/shell/HldTableComponents.h"
#include "app/shell/SourceEditorFrame.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "platform/report/ui/PrinterRenderer.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/editor/SourceMemo.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"

namespace {

// The project window's debug lock, as the project window would take it.
class TLockProjectWindow : public TTestProjectWindow {
public:
  using TTestProjectWindow::TTestProjectWindow;
  void SetDebugLock(bool Value) override { Lock = Value; }
  bool Lock = false;
};

// Kunden.mod's lines (from 1): Zaehlen's first statement, the line that
// takes each customer's name.
constexpr int32_t FirstLine = 16;
constexpr int32_t NameLine = 20;

class DebuggerTest : public ProjectFixture {
protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    if (HasFatalFailure()) return;
    THldShellRegistry& registry = THldShellRegistry::Instance();
    registry.ProjectWindow = [this](TComponent* Owner) {
      auto window = std::make_unique<TLockProjectWindow>(Owner);
      Lock = window.get();
      return std::unique_ptr<IHldProjectWindow>(std::move(window));
    };
    registry.Dialogs.Procedures = [this](const std::vector<std::string>& Names, std::string& Chosen) {
      Listed = Names;
      Chosen = Choose;
      return Choose.empty() ? 2 : Answer;
    };
    registry.RegisterElementWindow(wkJob, true,
                                   [](TComponent* Owner) -> THldStandardForm* { return new THldJobForm(Owner); });
    registry.JobPreview = [this](const std::string&) -> TcvRenderer* { return &Preview; };
    registry.Dialogs.PrintTarget = [this](THldPrintTarget& Target) {
      Printed.push_back(Target.DocumentName);
      return false;
    };
    MakeProjectFrame();
    ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
    // The program as this process numbers the language's functions.
    ASSERT_TRUE(Frame->CompileApplication(true)) << testing::PrintToString(Messages());
    Host().LoadProgram(Frame->GetProgramFileName());
    Frame->show();
    Frame->activateWindow();
    Host().OnDebugMessageLoop = [this] {
      // Unscripted pauses end the run.
      if (Steps.empty()) return Host().DebugStop();
      auto step = std::move(Steps.front());
      Steps.pop_front();
      step();
    };
  }

  TKdbEasyScripting& Host() { return *Frame->Scripting(); }

  THldModuleForm* OpenModule() {
    auto* window = new THldModuleForm(nullptr);
    window->ElementName = "Kunde.Kunden";
    window->ModuleName = "Kunden";
    window->SetFileName(Scratch() + "Kunden/Kunden.mod");
    window->SetScripting(Frame->Scripting());
    KdbDataSet::TKdbTable* table = CloneTableComponent(nullptr, Frame->FamilyTables().at(0));
    window->SetPrimaryTable(table);
    window->Module()->AddTableHandle(table->Cursor());
    window->LoadSource();
    window->OnRunProcedure = [this](THldModuleForm& W) { Frame->ModuleWindowRun(W); };
    Frame->ShowElementWindow(window);
    Frame->ActivateWindow(window);
    KeyTarget = window->Editor()->MemoEditor->Control();
    return window;
  }

  static int32_t ShownLine(THldModuleForm& Window) { return Window.Editor()->MemoEditor->ExecutionLine() + 1; }

  std::vector<std::string> Locals() const {
    std::vector<std::string> rows;
    for (int i = 0; i < Frame->LocalVariablesListView()->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = Frame->LocalVariablesListView()->topLevelItem(i);
      rows.push_back(QStringToAnsi(item->text(0)) + "=" + QStringToAnsi(item->text(1)));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::string ActivePage() const {
    return QStringToAnsi(Frame->DebuggerPageControl->tabText(Frame->DebuggerPageControl->currentIndex()));
  }

  // Which of step over, step into, pause, reset, evaluate, continue are
  // enabled, then tool bar, menu and lock: "+" or "-" each.
  std::string DebugUi() const {
    std::string ui;
    for (TAction* action : {Frame->ActDebugStepOver, Frame->ActDebugTraceInto, Frame->ActDebugPause,
                            Frame->ActDebugReset, Frame->ActDebugEvaluate, Frame->ActDebugContinue})
      ui += action->Enabled() ? '+' : '-';
    ui += ' ';
    ui += Frame->DebugToolBar != nullptr && Frame->DebugToolBar->isVisible() ? '+' : '-';
    // The menu as the menu bar shows it.
    const QList<QAction*> bar = Frame->MenuBar()->actions();
    ui += std::any_of(bar.begin(), bar.end(), [](QAction* A) { return A->text() == "&Debug" && A->isVisible(); })
              ? '+'
              : '-';
    ui += Lock->Lock ? '+' : '-';
    return ui;
  }

  // A key typed into the module window's editor; the main window's
  // shortcuts see it as the active window's.
  void Key(int KeyCode, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QApplication::setActiveWindow(Frame);
    QTest::keyClick(KeyTarget != nullptr ? KeyTarget : static_cast<QWidget*>(Frame), Qt::Key(KeyCode), Modifiers);
  }
  QWidget* KeyTarget = nullptr;

  TLockProjectWindow* Lock = nullptr;
  std::string Choose = "Zaehlen";
  // The list's answer: 6 start, 7 debug.
  int32_t Answer = 6;
  std::vector<std::string> Listed;
  std::vector<std::string> Printed;
  std::deque<std::function<void()>> Steps;
  TLoggingRenderer Preview;
};

TEST_F(DebuggerTest, AStepKeyStartsTheChosenProcedureUnderTheDebuggerAndStepsThroughIt) {
  THldModuleForm* window = OpenModule();
  window->Editor()->ToggleBreakpoint(NameLine);
  ASSERT_EQ(window->Editor()->MemoEditor->BreakpointLines(), std::vector<int32_t>{NameLine - 1});
  EXPECT_EQ(DebugUi(), "++---+ ---");
  // The bar comes with the first run; its keys work before.
  EXPECT_EQ(Frame->DebugToolBar, nullptr);

  std::vector<int32_t> lines;
  std::vector<std::vector<std::string>> locals;
  std::string evaluated, expression, atBreakpoint, paused;
  Steps = {
      [&] {
        lines.push_back(ShownLine(*window));
        locals.push_back(Locals());
        paused = DebugUi() + " " + ActivePage();
        Key(Qt::Key_F8);
      },
      [&] {
        lines.push_back(ShownLine(*window));
        Key(Qt::Key_F8);
      },
      [&] {
        lines.push_back(ShownLine(*window));
        locals.push_back(Locals());
        Frame->ExecuteEvaluateDialog = [&](THldEvaluateDialog& Dialog) {
          expression = QStringToAnsi(Dialog.ExpressionComboBox->currentText());
          Dialog.ExpressionComboBox->setEditText("n * 2");
          Dialog.Evaluate();
          evaluated = QStringToAnsi(Dialog.ValueMemo->toPlainText());
        };
        // "n" of "  n := 0".
        window->Editor()->MemoEditor->SetSelection(FirstLine + 1, 2, FirstLine + 1, 3);
        Key(Qt::Key_F7, Qt::ControlModifier);
        Frame->ActDebugContinue->Execute();
      },
      [&] {
        // Before the first customer's name is taken.
        lines.push_back(ShownLine(*window));
        Frame->ActDebugContinue->Execute();
      },
      [&] {
        lines.push_back(ShownLine(*window));
        locals.push_back(Locals());
        Key(Qt::Key_F2, Qt::ControlModifier);
      },
  };
  Key(Qt::Key_F8);
  EXPECT_EQ(Listed, (std::vector<std::string>{"Umziehen", "Zaehlen"}));
  EXPECT_EQ(lines, (std::vector<int32_t>{FirstLine, FirstLine + 1, FirstLine + 2, NameLine, NameLine}));
  EXPECT_EQ(paused, "++-+++ +++ Lokale Variablen");
  ASSERT_EQ(locals.size(), 3u);
  EXPECT_EQ(locals[0].size(), 2u) << testing::PrintToString(locals[0]);
  EXPECT_EQ(locals[1], (std::vector<std::string>{"n=0", "s=\"\""}));
  EXPECT_EQ(expression, "n");
  EXPECT_EQ(evaluated, "0");
  ASSERT_EQ(locals[2].size(), 2u);
  EXPECT_EQ(locals[2][1], "s=\"B\xE4" "ckerei Huber\"");
  // Ended: no line, the hints in front, the debugger's bars gone.
  EXPECT_EQ(ShownLine(*window), 0);
  EXPECT_EQ(ActivePage(), "Hinweise");
  EXPECT_EQ(DebugUi(), "++---+ ---");
  EXPECT_EQ(Host().DebugState(), TEasyDebugState::edsNone);
  EXPECT_TRUE(Steps.empty());
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
}

// F9 and the project window's run go as the list answers: Start runs
// plainly past the breakpoint, the debug answer stops at the first line.
TEST_F(DebuggerTest, TheListsAnswerDecidesThePlainOrDebugRun) {
  THldModuleForm* window = OpenModule();
  window->Editor()->ToggleBreakpoint(NameLine);
  Frame->ClearMessages();
  window->ActionByName("ActModuleRunProcedure")->Execute();
  EXPECT_EQ(Messages().back(), "1");
  EXPECT_EQ(Host().DebugState(), TEasyDebugState::edsNone);
  Frame->RunModuleFromProjectWindow("Kunde.Kunden");
  EXPECT_EQ(Messages().back(), "1");

  Answer = 7;
  std::vector<std::string> paused;
  const auto pause = [&] {
    paused.push_back(std::to_string(ShownLine(*window)) + " " + DebugUi());
    Frame->ActDebugReset->Execute();
  };
  Steps = {pause, pause};
  Frame->ClearMessages();
  window->ActionByName("ActModuleRunProcedure")->Execute();
  Frame->RunModuleFromProjectWindow("Kunde.Kunden");
  const std::string first = std::to_string(FirstLine) + " ++-+++ +++";
  EXPECT_EQ(paused, (std::vector<std::string>{first, first}));
  EXPECT_TRUE(Messages().empty() || Messages().back() != "1");
  EXPECT_EQ(Host().DebugState(), TEasyDebugState::edsNone);
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
}

// While paused: another start is refused and the paused run keeps its
// line, pages and flags; the project stays open; closing the main window
// ends the run and then closes.
TEST_F(DebuggerTest, WhilePausedNewRunsAndClosingTheProjectAreRefused) {
  THldModuleForm* window = OpenModule();
  std::string during, after;
  bool closed = false;
  Steps = {[&] {
    Boxes.Answer(IDOK);
    Frame->RunModuleProcedure("Kunde", *window->Module(), false, true, 0, "Zaehlen");
    Boxes.Answer(IDOK);
    Frame->RunModuleProcedure("Kunde", *window->Module(), false, false, 0, "Zaehlen");
    Boxes.Answer(IDOK);
    during = DebugUi() + " " + ActivePage() + " " + std::to_string(ShownLine(*window)) +
             (Frame->Running() ? " running" : "");
    EXPECT_FALSE(Frame->CloseProject());
    Frame->Close();
    closed = !Frame->isVisible();
  }};
  Frame->RunModuleProcedure("Kunde", *window->Module(), false, true, 0, "Zaehlen");
  const std::string refused = "Fehler: Beim Ausf\xC3\xBChren des Makros ist ein Fehler aufgetreten:\r\n"
                              "Debug mode already active.";
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{
                               refused, refused,
                               "Best\xC3\xA4tigen: Der Debugger ist aktiv. Beenden Sie das Debuggen bevor sie das "
                               "Projekt schlie\xC3\x9F" "en."}));
  EXPECT_EQ(during, "++-+++ +++ Lokale Variablen " + std::to_string(FirstLine) + " running");
  EXPECT_FALSE(closed);
  EXPECT_FALSE(Frame->isVisible());
  EXPECT_EQ(Frame->Project(), nullptr);
}

// The actions, tool bar, menu and lock in each state of the host: before
// the run, paused at its first line, and running on (seen when Zaehlen
// traces its count).
TEST_F(DebuggerTest, TheDebugActionsFollowTheHostsState) {
  // The list of variables is made for the first pause.
  EXPECT_EQ(Frame->findChild<QTreeWidget*>("LocalVariablesListView"), nullptr);
  THldModuleForm* window = OpenModule();
  std::map<TEasyDebugState, std::string> rows;
  rows[Host().DebugState()] = DebugUi();
  QObject::connect(Frame->HintsEdit, &QPlainTextEdit::textChanged, Frame, [&] {
    Frame->UpdateDebugActions();
    rows[Host().DebugState()] = DebugUi();
  });
  Steps = {[&] {
    rows[Host().DebugState()] = DebugUi();
    Frame->ActDebugContinue->Execute();
  }};
  Frame->RunModuleProcedure("Kunde", *window->Module(), false, true, 0, "Zaehlen");
  EXPECT_EQ(rows, (std::map<TEasyDebugState, std::string>{{TEasyDebugState::edsNone, "++---+ ---"},
                                                          {TEasyDebugState::edsPaused, "++-+++ +++"},
                                                          {TEasyDebugState::edsRunning, "--+--+ +++"}}));
  EXPECT_EQ(DebugUi(), "++---+ ---");
}

// In a narrow main window the debug tool bar takes a second row of the
// control bar instead of standing beyond its right edge.
TEST_F(DebuggerTest, TheDebugToolBarStaysInSightInANarrowWindow) {
  THldModuleForm* window = OpenModule();
  Frame->resize(700, 600);
  QCoreApplication::processEvents();
  QRect bar, control;
  Steps = {[&] {
    QCoreApplication::processEvents();
    bar = Frame->DebugToolBar->geometry();
    control = Frame->FrameControlBar->rect();
    Frame->ActDebugReset->Execute();
  }};
  Frame->RunModuleProcedure("Kunde", *window->Module(), false, true, 0, "Zaehlen");
  EXPECT_GT(bar.width(), 100);
  EXPECT_TRUE(control.contains(bar)) << bar.x() << "," << bar.y() << " " << bar.width() << "x" << bar.height()
                                     << " in " << control.width() << "x" << control.height();
  EXPECT_GT(bar.top(), Frame->FrameToolBar->geometry().bottom());
}

// The module window's run while its program stands in the debugger goes
// on with that run instead of starting another.
TEST_F(DebuggerTest, TheModuleWindowsRunContinuesAPausedProgram) {
  THldModuleForm* window = OpenModule();
  Steps = {[&] { window->ActionByName("ActModuleRunProcedure")->Execute(); }};
  Frame->ClearMessages();
  Frame->RunModuleProcedure("Kunde", *window->Module(), false, true, 0, "Zaehlen");
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
  EXPECT_TRUE(Steps.empty());
  EXPECT_EQ(Messages().back(), "1");
  EXPECT_EQ(Host().DebugState(), TEasyDebugState::edsNone);
}

// A position asked for in a module's file opens the module from the
// project (without running it) with the caret there.
TEST_F(DebuggerTest, APositionRequestOpensTheModuleAtTheLine) {
  THldShellRegistry::Instance().RegisterElementWindow(
      wkModule, true, [](TComponent* Owner) -> THldStandardForm* { return new THldModuleForm(Owner); });
  const std::string file = Scratch() + "Kunden/Kunden.mod";
  Frame->ModuleWindowPositionRequest(file, NameLine, 5);
  auto* window = dynamic_cast<THldModuleForm*>(Frame->GetActiveElementWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->FileName(), file);
  EXPECT_EQ(window->Editor()->MemoEditor->CaretLine(), NameLine - 1);
  EXPECT_EQ(window->Editor()->MemoEditor->CaretColumn(), 4);
  EXPECT_TRUE(Listed.empty());
  // Asked again, the open window is taken and the caret moves.
  Frame->ModuleWindowPositionRequest(file, FirstLine, 0);
  EXPECT_EQ(Frame->GetActiveElementWindow(), window);
  EXPECT_EQ(window->Editor()->MemoEditor->CaretLine(), FirstLine - 1);
  EXPECT_EQ(Frame->ElementWindows().size(), 1u);
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
}

// The module opened from the project as the user opens it (not set up by
// hand): its window's module gets the tables the run needs.
TEST_F(DebuggerTest, AModuleOpenedFromTheProjectStartsItsDebugRun) {
  THldShellRegistry::Instance().RegisterElementWindow(
      wkModule, true, [](TComponent* Owner) -> THldStandardForm* { return new THldModuleForm(Owner); });
  std::vector<std::string> errors;
  THldShellRegistry::Instance().Dialogs.KestrelPLError = [&](const std::string& Text) { errors.push_back(Text); };
  auto* window = dynamic_cast<THldModuleForm*>(Frame->ShowProjectElement("Kunde.Kunden", wkModule, true));
  ASSERT_NE(window, nullptr);
  KeyTarget = window->Editor()->MemoEditor->Control();
  window->Editor()->ToggleBreakpoint(NameLine);
  std::vector<int32_t> lines;
  std::vector<std::string> locals;
  const auto next = [&] {
    lines.push_back(ShownLine(*window));
    Frame->ActDebugContinue->Execute();
  };
  // The first line, then the breakpoint before and after the first name.
  Steps = {next, next,
           [&] {
             lines.push_back(ShownLine(*window));
             locals = Locals();
             Key(Qt::Key_F2, Qt::ControlModifier);
           }};
  Key(Qt::Key_F8);
  EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
  EXPECT_EQ(lines, (std::vector<int32_t>{FirstLine, NameLine, NameLine}));
  ASSERT_EQ(locals.size(), 2u);
  EXPECT_EQ(locals[1], "s=\"B\xE4" "ckerei Huber\"");
  EXPECT_EQ(Host().DebugState(), TEasyDebugState::edsNone);
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
}

// With no stored layout a module window opens at three quarters of the
// area, centred, not at its widgets' small hint.
TEST_F(DebuggerTest, ModuleAndJobWindowsWithoutAStoredLayoutOpenAtThreeQuartersOfTheArea) {
  THldShellRegistry::Instance().RegisterElementWindow(
      wkModule, true, [](TComponent* Owner) -> THldStandardForm* { return new THldModuleForm(Owner); });
  Frame->resize(1200, 900);
  QCoreApplication::processEvents();
  for (const auto& [name, kind] : {std::pair{"Kunde.Kunden", wkModule}, {"Kunde.Kundenliste", wkJob}}) {
    // The area as the window finds it: the first window's tab takes room.
    const QRect area = Frame->MDIArea()->viewport()->rect();
    ASSERT_GT(area.width(), 800);
    THldStandardForm* window = Frame->ShowProjectElement(name, kind, true);
    ASSERT_NE(window, nullptr) << name;
    ASSERT_EQ(window->WindowState(), TWindowState::wsNormal);
    const QRect bounds = window->Bounds();
    EXPECT_EQ(bounds.size(), QSize(area.width() * 3 / 4, area.height() * 3 / 4)) << name;
    EXPECT_EQ(bounds.center().x() / 4, area.center().x() / 4) << name;
  }
}

// A failure the engine gives no cause for still names its reason.
TEST_F(DebuggerTest, ARunTimeErrorWithoutACauseShowsTheErrorsText) {
  std::vector<std::string> errors;
  THldShellRegistry::Instance().Dialogs.KestrelPLError = [&](const std::string& Text) { errors.push_back(Text); };
  Frame->ShowRuntimeError(EEasyRuntime(-101, "Ung\xFCltiger Cursor", u"", 0, 0, "", ""));
  Frame->ShowRuntimeError(EEasyRuntime(-101, "", u"", 0, 0, "", ""));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(KestrelPLErrorReportFromText(errors[0]).Reason, "Ung\xFCltiger Cursor.");
  EXPECT_EQ(KestrelPLErrorReportFromText(errors[1]).Reason, "Fehler 101.");
}

// A run-time error in a debug run names its module, line and reason, and
// ends the run.
TEST_F(DebuggerTest, ARunTimeErrorInADebugRunIsShownAndEndsTheRun) {
  const std::string file = WriteFile("Kunden/Fehler.mod", "module\r\nprocedure Teilen\r\n  dim a: Integer\r\n"
                                                          "  a := 7 Div 0\r\nendproc\r\n");
  CompileProgram({file});
  std::vector<std::string> errors;
  THldShellRegistry::Instance().Dialogs.KestrelPLError = [&](const std::string& Text) { errors.push_back(Text); };
  // A module window's module, with its tables, as a user starts it.
  TKdbEasyModule& module = *OpenModule()->Module();
  module.SetFileName(file);
  Steps = {[&] { Host().DebugContinue(); }};
  Frame->RunModuleProcedure("", module, false, true, 0, "Teilen");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Laufzeitfehler (", 0), 0u) << errors[0];
  const THldCompileErrorReport report = KestrelPLErrorReportFromText(errors[0]);
  EXPECT_EQ(report.Reason, "Division durch 0.") << errors[0];
  EXPECT_EQ(report.Module, file);
  EXPECT_EQ(report.Line, 4);
  EXPECT_EQ(Host().DebugState(), TEasyDebugState::edsNone);
  EXPECT_EQ(DebugUi(), "++---+ ---");
  EXPECT_FALSE(Frame->Running());
}

// "Lokale Variablen" keeps its rows from pause to pause and changes only
// what changed: at every step into a recursion, back out and on, the list
// shows in order what the host reads out at that moment, unchanged rows
// keep their items, and the end of the run leaves the last rows.
TEST_F(DebuggerTest, TheVariablesListFollowsEveryPauseInTheHostsOrder) {
  const std::string file = WriteFile("Kunden/Stufen.mod", "module\r\n"
                                                          "procedure Innen(k: Integer): Integer\r\n"
                                                          "  dim t: String\r\n"
                                                          "  t := 'tief'\r\n"
                                                          "  if k < 2\r\n"
                                                          "    return k\r\n"
                                                          "  end\r\n"
                                                          "  return Innen(k - 1) + 1\r\n"
                                                          "endproc\r\n"
                                                          "procedure Aussen\r\n"
                                                          "  dim a: Integer\r\n"
                                                          "  dim b: String\r\n"
                                                          "  dim c: Integer\r\n"
                                                          "  a := 2\r\n"
                                                          "  b := 'zwei'\r\n"
                                                          "  c := Innen(a)\r\n"
                                                          "  a := c * 10\r\n"
                                                          "  b := 'ende'\r\n"
                                                          "endproc\r\n");
  CompileProgram({file});
  // A module window's module, with its tables.
  TKdbEasyModule& module = *OpenModule()->Module();
  module.SetFileName(file);
  const auto shown = [&] {
    std::vector<std::string> rows;
    QTreeWidget* list = Frame->LocalVariablesListView();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      rows.push_back(QStringToAnsi(list->topLevelItem(i)->text(0)) + "=" +
                     QStringToAnsi(list->topLevelItem(i)->text(1)));
    return rows;
  };
  const auto read = [&] {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < Host().GetVariableCount(); ++i) {
      std::string name, value;
      if (Host().GetVariable(i, name, value) < 0) break;
      rows.push_back(name + "=" + value);
    }
    return rows;
  };
  std::vector<std::vector<std::string>> pauses;
  std::vector<std::string> mismatches;
  // Per pause after the first: whether the first row's item is the one of
  // the pause before.
  std::string kept;
  QTreeWidgetItem* first = nullptr;
  std::function<void()> step = [&] {
    pauses.push_back(shown());
    if (pauses.back() != read())
      mismatches.push_back(testing::PrintToString(pauses.back()) + " != " + testing::PrintToString(read()));
    QTreeWidget* list = Frame->LocalVariablesListView();
    QTreeWidgetItem* now = list->topLevelItemCount() > 0 ? list->topLevelItem(0) : nullptr;
    if (pauses.size() > 1) kept += now != nullptr && now == first ? '+' : '-';
    first = now;
    if (pauses.size() < 40) Steps.push_back(step);
    Host().DebugStepInto();
  };
  Steps = {step};
  Frame->RunMacroDebug(module, "Aussen", 0);
  EXPECT_TRUE(mismatches.empty()) << testing::PrintToString(mismatches);
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(Host().DebugState(), TEasyDebugState::edsNone);
  // Aussen's rows, a value changed, Innen's two levels (another procedure,
  // then fewer rows where k stands for a new level), back in Aussen.
  const auto seen = [&](const std::string& Row) {
    std::vector<size_t> at;
    for (size_t p = 0; p < pauses.size(); ++p)
      if (std::find(pauses[p].begin(), pauses[p].end(), Row) != pauses[p].end()) at.push_back(p);
    return at;
  };
  ASSERT_FALSE(seen("a=2").empty()) << testing::PrintToString(pauses);
  ASSERT_FALSE(seen("k=2").empty()) << testing::PrintToString(pauses);
  ASSERT_FALSE(seen("k=1").empty()) << testing::PrintToString(pauses);
  ASSERT_FALSE(seen("a=20").empty()) << testing::PrintToString(pauses);
  EXPECT_LT(seen("a=2").front(), seen("k=2").front());
  EXPECT_LT(seen("k=2").front(), seen("k=1").front());
  EXPECT_LT(seen("k=1").back(), seen("a=20").front());
  // Inside Innen only its own variables.
  for (const std::vector<std::string>& rows : pauses) {
    const auto named = [&](char Name) {
      return std::any_of(rows.begin(), rows.end(), [&](const std::string& R) { return R[0] == Name; });
    };
    EXPECT_FALSE(named('k') && named('a')) << testing::PrintToString(rows);
  }
  // The rows' items stay from pause to pause, the texts change.
  EXPECT_EQ(kept.find('-'), std::string::npos) << kept;
  // The run's end leaves the last pause's rows, on a hidden page.
  EXPECT_EQ(shown(), pauses.back());
  EXPECT_EQ(ActivePage(), "Hinweise");
}

// --- The job window ---------------------------------------------------------------------

class JobWindowTest : public DebuggerTest {
protected:
  THldJobForm* OpenJob() {
    auto* window = dynamic_cast<THldJobForm*>(Frame->ShowProjectElement("Kunde.Kundenliste", wkJob, true));
    if (window == nullptr) return nullptr;
    window->OnCompileRequest = [this](THldJobForm& W) {
      ++Compiles;
      W.Save();
      return Frame->CompileApplication(true);
    };
    return window;
  }
  // The printed lines: the texts put out between moves to the left
  // margin, joined.
  std::vector<std::string> PreviewTexts() const {
    std::vector<std::string> lines;
    for (const std::string& call : Preview.Calls) {
      if (call.rfind("MoveTo 0 ", 0) == 0) lines.emplace_back();
      if (call.rfind("TextOut \"", 0) == 0 && !lines.empty()) lines.back() += call.substr(9, call.size() - 10);
    }
    return lines;
  }
  int Compiles = 0;
};

TEST_F(JobWindowTest, PreviewSavesCompilesAndRunsTheJobIntoThePreview) {
  THldJobForm* window = OpenJob();
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(window->FileName(), Scratch() + "Kunden/Kundenliste.job");
  EXPECT_EQ(window->DesignFlag, 1);
  window->Editor()->MemoEditor->SetCaret(2, 0);
  window->Editor()->MemoEditor->ReplaceSelection(u"Alle ");
  window->ActionByName("PreviewAct")->Execute();
  EXPECT_EQ(Compiles, 1);
  EXPECT_TRUE(window->Compiled());
  EXPECT_FALSE(window->IsModified());
  const std::vector<std::string> texts = PreviewTexts();
  ASSERT_EQ(texts.size(), 6u) << testing::PrintToString(Preview.Calls);
  EXPECT_EQ(texts[0], "Alle Kundenliste");
  EXPECT_EQ(texts[1], "1 B\xC3\xA4" "ckerei Huber M\xC3\xBCnchen");
  // Compiled and unchanged: the next preview runs at once.
  window->ActionByName("PreviewAct")->Execute();
  EXPECT_EQ(Compiles, 1);
  // Printing asks for the output; cancelled, nothing runs.
  Preview.Calls.clear();
  window->ActionByName("PrintJobAct")->Execute();
  EXPECT_EQ(Printed, std::vector<std::string>{"Kundenliste"});
  EXPECT_TRUE(Preview.Calls.empty());
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
}

// The studio's preview: the job's own preview window, opened once and
// filled again by the next run.
TEST_F(JobWindowTest, APreviewRunFillsTheJobsPreviewWindow) {
  THldShellRegistry& registry = THldShellRegistry::Instance();
  registry.RegisterElementWindow(wkJob, false,
                                 [](TComponent* Owner) -> THldStandardForm* { return new THldJobPreviewForm(Owner); });
  registry.JobPreview = [this](const std::string& Name) { return Frame->JobPreviewRenderer(Name); };
  const auto previews = [this] {
    std::vector<THldJobPreviewForm*> found;
    for (THldStandardForm* window : Frame->ElementWindows())
      if (auto* preview = dynamic_cast<THldJobPreviewForm*>(window)) found.push_back(preview);
    return found;
  };
  for (int run = 0; run < 2; ++run) {
    Frame->RunJobOrReport("Kunde.Kundenliste", nullptr, false, 2);
    EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
    const std::vector<THldJobPreviewForm*> found = previews();
    ASSERT_EQ(found.size(), 1u) << "run " << run;
    EXPECT_EQ(found[0]->ElementName, "Kunde.Kundenliste");
    EXPECT_EQ(found[0]->GetRenderer()->GetPageCount(), 1);
  }
}

TEST_F(JobWindowTest, DebugStopsAtTheFirstLineAndPreviewThenContinues) {
  THldJobForm* window = OpenJob();
  ASSERT_NE(window, nullptr);
  window->ActionByName("CompileAct")->Execute();
  ASSERT_TRUE(window->Compiled());
  int32_t line = 0;
  std::string ui;
  Steps = {[&] {
    line = window->Editor()->MemoEditor->ExecutionLine() + 1;
    ui = DebugUi();
    window->ActionByName("PreviewAct")->Execute();
  }};
  window->ActionByName("DebugAct")->Execute();
  EXPECT_GT(line, 0);
  EXPECT_EQ(ui, "++-+++ +++");
  EXPECT_EQ(PreviewTexts().size(), 6u) << testing::PrintToString(Preview.Calls);
  EXPECT_TRUE(Steps.empty());
  EXPECT_EQ(window->Editor()->MemoEditor->ExecutionLine(), -1);
  EXPECT_EQ(DebugUi(), "++---+ ---");
}

// A line typed into the job and a breakpoint on its data line, which the
// edit moved down: "Debuggen" saves and compiles first and stops there;
// unchanged, it compiles nothing.
TEST_F(JobWindowTest, DebugAfterAnEditRunsTheEditedJob) {
  THldJobForm* window = OpenJob();
  ASSERT_NE(window, nullptr);
  window->ActionByName("CompileAct")->Execute();
  ASSERT_TRUE(window->Compiled());
  std::vector<int32_t> lines;
  const auto shown = [&] { lines.push_back(window->Editor()->MemoEditor->ExecutionLine() + 1); };
  const auto next = [&] {
    shown();
    Frame->ActDebugContinue->Execute();
  };
  const auto stop = [&] {
    shown();
    Frame->ActDebugReset->Execute();
  };
  // ".report", ".prolog", the title, ".data", then the data line.
  window->Editor()->MemoEditor->SetCaret(3, 0);
  window->Editor()->MemoEditor->ReplaceSelection(u"..Neu\r\n");
  window->Editor()->ToggleBreakpoint(6);
  Steps = {next, stop};
  window->ActionByName("DebugAct")->Execute();
  EXPECT_EQ(Compiles, 2);
  EXPECT_FALSE(window->IsModified());
  Steps = {stop};
  window->ActionByName("DebugAct")->Execute();
  EXPECT_EQ(Compiles, 2);
  EXPECT_EQ(lines, (std::vector<int32_t>{1, 6, 1}));
  EXPECT_TRUE(Steps.empty());
}

// The captions of the menu bar's visible entries, joined by "|".
std::string MenuBarCaptions(THldFrame& Frame) {
  std::string captions;
  for (QAction* action : Frame.MenuBar()->actions())
    if (action->isVisible()) captions += (captions.empty() ? "" : "|") + QStringToAnsi(action->text());
  return captions;
}

// Every button of a merged tool bar shows a picture.
void ExpectPictureButtons(QToolBar& Bar) {
  int buttons = 0;
  for (QAction* action : Bar.actions()) {
    if (action->isSeparator()) continue;
    ++buttons;
    EXPECT_FALSE(action->icon().isNull()) << QStringToAnsi(action->text());
  }
  EXPECT_GT(buttons, 8);
}

// An element window's menus stand between the main window's "&Datei" and
// "&Fenster"; its tool bar shows pictures.
TEST_F(JobWindowTest, SourceWindowsMergeTheirMenusAfterTheFileMenuAndShowPictureButtons) {
  THldJobForm* job = OpenJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(MenuBarCaptions(*Frame), "&Datei|&Bearbeiten|&Suchen|Datenbank&job|&Fenster|&Hilfe");
  ExpectPictureButtons(*qobject_cast<QToolBar*>(job->GetToolBar()));
  THldModuleForm* module = OpenModule();
  EXPECT_EQ(MenuBarCaptions(*Frame), "&Datei|&Bearbeiten|&Suchen|&Modul|&Fenster|&Hilfe");
  ExpectPictureButtons(*qobject_cast<QToolBar*>(module->GetToolBar()));
}

TEST_F(JobWindowTest, FontGoesToTheSettingsAndTheCloseQuestionNamesTheJob) {
  THldJobForm* window = OpenJob();
  ASSERT_NE(window, nullptr);
  TScriptedFileDialogs dialogs;
  IFileDialogService* previous = SetFileDialogService(&dialogs);
  TFont font;
  font.Name = "DejaVu Sans Mono";
  font.Size = 11;
  dialogs.AnswerFont(font);
  window->ActionByName("JobFontAct")->Execute();
  SetFileDialogService(previous);
  EXPECT_EQ(Frame->Settings().JobFont, (THldFontSetting{"DejaVu Sans Mono", 11}));
  EXPECT_NE(ReadFile(Frame->SettingsFileName()).find("DejaVu Sans Mono,11"), std::string::npos);

  window->Editor()->MemoEditor->SelectAll();
  window->Editor()->MemoEditor->ReplaceSelection(u"x");
  Boxes.Answer(IDCANCEL);
  EXPECT_FALSE(window->close());
  EXPECT_EQ(Boxes.Shown(), std::vector<std::string>{"Best\xC3\xA4tigen: Kunde.Kundenliste wurde ge\xC3\xA4ndert\r\n"
                                                    "Soll der ge\xC3\xA4nderte Job gespeichert werden?"});
  for (const auto& [given, kept] : {std::pair<std::string, std::string>{"x.JOB", "x.JOB"}, {"x", "x.job"}}) {
    window->SetFileName(given);
    EXPECT_EQ(window->FileName(), kept);
  }
}

// A damaged job: loaded and saved back byte for byte; its compile error is
// shown and nothing runs.  A job that cannot be written runs nothing.
TEST_F(JobWindowTest, DamagedAndUnwritableJobsRunNothing) {
  std::string damaged = ".prolog\r\nTitel \x80\x9F\r\n";
  damaged += std::string(300, 'x') + "\r\n$(\x00)\r\n";
  damaged[damaged.size() - 4] = '\0';
  const std::string file = Scratch() + "Kunden/Kundenliste.job";
  std::ofstream(file, std::ios::binary) << damaged;
  THldJobForm* window = OpenJob();
  ASSERT_NE(window, nullptr);
  window->Save();
  EXPECT_EQ(ReadFile(file), damaged);
  std::vector<THldCompileErrorReport> errors;
  THldShellRegistry::Instance().Dialogs.CompileError = [&](const THldCompileErrorReport& R) { errors.push_back(R); };
  window->ActionByName("PreviewAct")->Execute();
  EXPECT_FALSE(window->Compiled());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_GT(errors[0].Line, 0);
  EXPECT_TRUE(Preview.Calls.empty());

  std::ofstream(file, std::ios::binary) << ".prolog\r\nTitel\r\n";
  window->LoadSource();
  window->Editor()->MemoEditor->ReplaceSelection(u"x");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  Boxes.Answer(IDOK);
  window->ActionByName("PreviewAct")->Execute();
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(Boxes.Shown().size(), 1u);
  EXPECT_FALSE(window->Compiled());
  EXPECT_TRUE(Preview.Calls.empty());
}

// Two lines typed under the module's first line, a breakpoint, F7: the run is
// the edited text's, its lines two further down.  Again without a change,
// nothing is compiled; an error typed in shows the compile's error and
// runs nothing.
TEST_F(DebuggerTest, AStepKeyAfterAnEditRunsTheEditedText) {
  THldShellRegistry& registry = THldShellRegistry::Instance();
  registry.RegisterElementWindow(wkModule, true,
                                 [](TComponent* Owner) -> THldStandardForm* { return new THldModuleForm(Owner); });
  std::vector<THldCompileErrorReport> errors;
  registry.Dialogs.CompileError = [&](const THldCompileErrorReport& Report) { errors.push_back(Report); };
  auto* window = dynamic_cast<THldModuleForm*>(Frame->ShowProjectElement("Kunde.Kunden", wkModule, true));
  ASSERT_NE(window, nullptr);
  TSourceMemo& memo = *window->Editor()->MemoEditor;
  KeyTarget = memo.Control();
  memo.SetCaret(1, 0);
  memo.ReplaceSelection(u"..Eins\r\n..Zwei\r\n");
  window->Editor()->ToggleBreakpoint(NameLine + 2);
  std::vector<int32_t> lines;
  const auto next = [&] {
    lines.push_back(ShownLine(*window));
    Frame->ActDebugContinue->Execute();
  };
  Steps = {next, [&] {
             lines.push_back(ShownLine(*window));
             Key(Qt::Key_F2, Qt::ControlModifier);
           }};
  Key(Qt::Key_F7);
  EXPECT_EQ(lines, (std::vector<int32_t>{FirstLine + 2, NameLine + 2}));
  EXPECT_FALSE(window->IsModified());
  EXPECT_TRUE(errors.empty());

  Frame->ClearMessages();
  lines.clear();
  Steps = {[&] {
    lines.push_back(ShownLine(*window));
    Key(Qt::Key_F2, Qt::ControlModifier);
  }};
  Key(Qt::Key_F8);
  EXPECT_EQ(lines, std::vector<int32_t>{FirstLine + 2});
  const std::vector<std::string> quiet = Messages();
  EXPECT_EQ(std::find(quiet.begin(), quiet.end(), "Compiliervorgang gestartet"), quiet.end())
      << testing::PrintToString(quiet);

  // "  n := 0", two lines down.
  memo.ReplaceLine(FirstLine + 3, u"  n := ;");
  Listed.clear();
  Key(Qt::Key_F7);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Line, FirstLine + 4);
  EXPECT_TRUE(Listed.empty());
  EXPECT_EQ(Host().DebugState(), TEasyDebugState::edsNone);
  EXPECT_EQ(memo.ErrorMarks().size(), 1u);
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
}

// In a user mode a run-time error is a box whose message ends with one
// full stop, though the engine's message brings its own.
TEST_F(DebuggerTest, AUserModeRunTimeErrorBoxEndsItsMessageOnce) {
  const std::string file = WriteFile("Kunden/Fehler.mod", "module\r\nprocedure Teilen\r\n  dim a: Integer\r\n"
                                                          "  a := 7 Div 0\r\nendproc\r\n");
  CompileProgram({file});
  TKdbEasyModule& module = *OpenModule()->Module();
  module.SetFileName(file);
  Frame->SetUserMode(umStored);
  Boxes.Answer(IDOK);
  Frame->RunModuleProcedure("", module, false, false, 0, "Teilen");
  Frame->SetUserMode(umDesign);
  const std::vector<std::string> shown = Boxes.Shown();
  ASSERT_EQ(shown.size(), 1u);
  const std::string& box = shown[0];
  EXPECT_EQ(box.rfind("Fehler: ", 0), 0u) << box;
  EXPECT_TRUE(box.ends_with("0.")) << box;
  EXPECT_FALSE(box.ends_with("..")) << box;
}

}  // namespace
