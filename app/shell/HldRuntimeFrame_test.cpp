#include "app/shell/HldRuntimeFrame.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QPointer>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <QGuiApplication>
#include <QProcess>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "app/designers/HldFormEditorFrm.h"
#include "app/designers/HldReportFrm.h"
#include "app/designers/KdbTableDesigner.h"
#include "app/designers/KdbDiffDlg.h"
#include "app/designers/HldReportDesigner.h"
#include "app/reports/HldReport.h"
#include "app/datawindows/HldDataWnd.h"
#include "platform/report/ui/ReportPreviewForm.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/project/HldHistory.h"
#include "app/shell/HldProjectWindow.h"
#include "app/reports/tests/support/ReportBands.h"
#include "app/shell/HldShellRegistry.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/ui/Menus.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "access/KdbStatementCalls.h"
#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/tests/support/KernelCopy.h"
#include "app/shell/StudioParts.h"
#include "app/dataui/HldLinkedTableDlg.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/ui/MessageBoxes.h"

namespace {

class HldRuntimeFrameTest : public ProjectFixture {
protected:
  // A program refers to the classes of the language by the order they were
  // registered in: the one compiled here must see the classes the kernel
  // registers, the studio's parts (form classes among them).
  void SetUp() override {
    ProjectFixture::SetUp();
    if (HasFatalFailure()) return;
    RegisterStudioParts();
  }

  // Makes Modules elements of the first family and the sample's program
  // from them in design mode (the question whether to compile answered
  // No), and closes the project again.
  void CompileSample(const std::vector<std::string>& Modules) {
    // The program is made of these modules alone: the sample's own module
    // and program go.
    std::filesystem::remove(Scratch() + "Kunden/Kunden.prg");
    ChangeProject([&](THldProject& Project) {
      THldProjectFamily* family = Project.GetFamily(0);
      family->RemoveElement(Project.FindElementByCompleteName("Kunde.Kunden"));
      for (const std::string& module : Modules) {
        auto element = std::make_unique<THldProjectModule>(family);
        element->SetName(std::filesystem::path(module).stem().string());
        element->SetFileName(module);
        family->AddElement(std::move(element));
      }
    });
    MakeProjectFrame();
    Boxes.Answer(IDNO);
    ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
    CompileProgram(Modules);
    ASSERT_TRUE(Frame->CloseProject());
    delete Frame;
    Frame = nullptr;
    Boxes.Clear();
  }
};

THldStartBlockBytes MakeBlock(const std::string& Name, int16_t Mode, const std::string& Password, uint32_t Key) {
  THldStartBlockBytes block{};
  EXPECT_TRUE(MakeStartBlock(Name, Mode, Password, Key, block));
  return block;
}

std::string ProgramFolder() {
  return std::filesystem::path(SysProgramFileName()).parent_path().string() + "/";
}

// What the block can hold reads back as written; the rest is refused and
// the block stays as it was.
TEST(HldStartBlock, ReadsBackWhatItHoldsAndRefusesTheRest) {
  struct Case {
    std::string Name;
    int16_t Mode;
    std::string Password;
    bool Taken;
  };
  const Case cases[] = {
      {"Kunden/Kunden.kdb", 2, "Geheim", true},
      {std::string(255, 'n'), -1, std::string(40, 'p'), true},
      {"Gr\xFC\xDF" "e.kdb", 1, "\xE4\xF6\xFC", true},
      {std::string(256, 'n'), 1, "", false},
      {"x.kdb", 1, std::string(41, 'p'), false},
      {"x.kdb", 1, "ab\xFF", false},
  };
  for (const Case& c : cases) {
    THldStartBlockBytes bytes;
    bytes.fill(7);
    EXPECT_EQ(MakeStartBlock(c.Name, c.Mode, c.Password, 4711, bytes), c.Taken) << c.Name.size();
    if (!c.Taken) {
      EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 7; }));
      continue;
    }
    const THldStartBlock block = ReadStartBlock(bytes);
    EXPECT_EQ(block.ProjectName, c.Name);
    EXPECT_EQ(block.UserMode, c.Mode);
    EXPECT_EQ(block.Password, c.Password);
    EXPECT_EQ(block.Key, 4711u);
  }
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
  // StartUp's exit outside an event loop leaves the application quitting,
  // which would end every later modal loop at once; a loop of its own
  // ends that.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

// Without a master password the key of the block does not matter.  With
// "logo.bmp" beside the program its picture shows from the making of the
// window until the window shows.
TEST_F(HldRuntimeFrameTest, TheBlocksProjectOpensInItsUserModeAfterTheSplash) {
  ASSERT_NO_FATAL_FAILURE(CompileSample({WriteFile("Kunden/Leer.mod", "module\r\nprocedure Nichts\r\nendproc\r\n")}));
  const std::string logo = ProgramFolder() + "logo.bmp";
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(logo), "BMP"));
  struct TRemove {
    std::string File;
    ~TRemove() { std::filesystem::remove(File); }
  } removeLogo{logo};

  const std::string relative = std::filesystem::relative(Sample, ProgramFolder()).string();
  auto* frame = new THldRuntimeFrame(nullptr, MakeBlock(relative, 2, "", 99));
  SetMainForm(frame);
  ASSERT_NE(frame->SplashScreen(), nullptr);
  EXPECT_TRUE(frame->SplashScreen()->isVisible());
  EXPECT_EQ(frame->SplashScreen()->size(), QSize(40, 30));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(frame->SplashScreen()->geometry().center(), screen.center());
  frame->StartUp();
  EXPECT_EQ(frame->SplashScreen(), nullptr);
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
  ASSERT_NE(frame->Project(), nullptr);
  EXPECT_EQ(frame->UserMode(), umStored);
  EXPECT_TRUE(frame->FixedUserMode());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->Caption(), "Kunden");
  delete frame;
}

// The kernel as an application gets it: a copy beside the project with its
// block filled opens the project, runs "OnOpenProject" and ends with it.
TEST_F(HldRuntimeFrameTest, AFilledKernelCopyRunsItsApplicationAndEnds) {
  const std::string folder = Scratch() + "Kunden/";
  const std::string written = folder + "gelaufen.txt";
  const std::string module =
      WriteFile("Kunden/Start.mod", "module\r\nprocedure OnOpenProject\r\ndim r: Integer\r\nr := CopyFile('" +
                                        Sample + "', '" + written + "')\r\nEndProg\r\nendproc\r\n");
  ASSERT_NO_FATAL_FAILURE(CompileSample({module}));

  const std::string kernel = folder + "Kunden";
  std::filesystem::copy_file(KDB_RUNTIME, kernel);
  ASSERT_TRUE(FillKernelStartBlock(kernel, Sample, 1, "", 0));
  QProcess run;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  run.setProcessEnvironment(environment);
  run.start(QString::fromStdString(kernel), {});
  // A box would wait for an answer that never comes: the limit only ends
  // such a run.
  ASSERT_TRUE(run.waitForFinished(180000)) << "still running";
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  EXPECT_TRUE(SysFileExists(written));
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

// The picture's name is Windows-1252, as the program's folder is named.
TEST_F(HldRuntimeFrameTest, TheSplashIsFoundInAFolderBeyondAscii) {
  const std::string folder = Scratch() + "M\xC3\xBCller & S\xC3\xB6hne/";
  std::filesystem::create_directories(folder);
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(folder + "logo.bmp"), "BMP"));
  const std::unique_ptr<THldSplashScreen> splash = THldSplashScreen::FromFile(Utf8ToAnsi(folder) + "logo.bmp");
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->size(), QSize(40, 30));
}

// A damaged picture once stopped the program: now there is no splash.
TEST_F(HldRuntimeFrameTest, ADamagedPictureShowsNoSplash) {
  EXPECT_EQ(THldSplashScreen::FromFile(WriteFile("logo.bmp", "BM kaputt")), nullptr);
}

// End to end, the programs as processes: the sample maker makes the sample
// in "Müller & Söhne/Büro 2026", two tables "Aufträge" and "Bücher" with a
// link column between them join it, and the studio opens it from its
// command line and the kernel copy beside it runs its application, whose
// start procedure writes a text file, copies it and runs a program in
// "Büro mit Blank" through Execute.  Every name goes in as Windows-1252
// and reaches the file system once converted.
TEST_F(HldRuntimeFrameTest, AProjectInAFolderBeyondAsciiRunsInTheStudioAndAsAKernelCopy) {
  const std::string dir = Scratch() + "M\xC3\xBCller & S\xC3\xB6hne/B\xC3\xBCro 2026";
  QProcess make;
  make.start(KDB_MAKE_SAMPLE, {QString::fromStdString(dir)});
  ASSERT_TRUE(make.waitForFinished(120000));
  ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
  // Made where it was asked for, and nowhere else.
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(Scratch() + "M\xC3\xBCller & S\xC3\xB6hne"))
    made.push_back(entry.path().filename().string());
  EXPECT_EQ(made, std::vector<std::string>{"B\xC3\xBCro 2026"});
  const std::string ansiDir = Utf8ToAnsi(dir);
  Sample = ansiDir + "/Kunden.kdb";
  ASSERT_TRUE(SysFileExists(Sample));

  // The two tables, made through table components of the opened project.
  const std::string books = Utf8ToAnsi("B\xC3\xBC" "cher"), orders = Utf8ToAnsi("Auftr\xC3\xA4ge");
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  for (const std::string& name : {books, orders}) {
    KdbDataSet::TKdbTable table;
    table.SetDatabaseName(Frame->ProjectDb()->DatabaseName());
    table.SetTableName(name);
    table.FieldDefsKdb().AddFieldDef("Id", KdbDataSet::dtAutoInc, 0, false)->SetTypeText("Nr");
    table.FieldDefsKdb().AddFieldDef("Nr", KdbDataSet::dtInteger, 0, false);
    if (name == orders) table.FieldDefsKdb().AddFieldDef("Buch", KdbDataSet::dtLink, 0, false)->SetTypeText(books);
    table.CreateTable();
  }
  ASSERT_TRUE(Frame->CloseProject());
  delete Frame;
  Frame = nullptr;
  ChangeProject([&](THldProject& Project) {
    for (const std::string& name : {books, orders}) {
      auto family = std::make_unique<THldProjectFamily>();
      family->SetName(name);
      family->SetFileName(ansiDir + "/Daten/" + name + ".dat");
      Project.AddFamily(std::move(family));
    }
  });
  EXPECT_TRUE(std::filesystem::exists(dir + "/Daten/Auftr\xC3\xA4ge.dat"));

  // The start procedure; the module is Windows-1252 text.
  const std::string office = dir + "/B\xC3\xBCro mit Blank/";
  const std::string script = WriteFile(office + "lauf.sh", "#!/bin/sh\necho gelaufen > \"$(dirname \"$0\")/$1\"\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const std::string list = ansiDir + "/Liste f\xFCr M\xFCller.txt";
  const std::string copy = ansiDir + "/\xDC" "bersicht.txt";
  const std::string module = WriteFile(
      dir + "/Start.mod",
      "module\r\nprocedure OnOpenProject\r\ndim f: Integer\r\ndim r: Integer\r\ndim s: String\r\n"
      "f := Rewrite('" + list + "')\r\ns := Writeln(f, 'B\xFC" "cher')\r\nr := Close(f)\r\n"
      "r := CopyFile('" + list + "', '" + copy + "')\r\n"
      "if IsFile('" + copy + "') = 1\r\nr := Execute('\"" + Utf8ToAnsi(script) + "\" Ausgef\xFChrt', 1, 0)\r\nend\r\n"
      "EndProg\r\nendproc\r\n");
  std::filesystem::remove(dir + "/Kunden.prg");
  ASSERT_NO_FATAL_FAILURE(CompileSample({Utf8ToAnsi(module)}));

  // Opened in the studio, all four tables open once and the link from
  // "Aufträge" to "Bücher" is offered under its names.
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
  ASSERT_EQ(Frame->FamilyTables().size(), 4u);
  for (KdbDataSet::TKdbTable* table : Frame->FamilyTables()) EXPECT_TRUE(table->Active()) << table->TableName();
  {
    THldLinkedTableDialog links;
    links.SetDatabase(Frame->ProjectDb());
    links.SetTable(Frame->FamilyTables().at(2));
    ASSERT_EQ(links.Count(), 2);
    EXPECT_EQ(links.TableListBox->item(1)->text(),
              QString::fromUtf8("AUFTR\xC3\xA4GE (\xC3\xBC" "ber AUFTR\xC3\xA4GE.Buch)"));
    links.TableListBox->setCurrentRow(1);
    EXPECT_EQ(links.GetSelectedTable(), UpperCase(orders));
    EXPECT_EQ(links.GetLinkColumnOfOther(), "Buch");
  }
  ASSERT_TRUE(Frame->CloseProject());

  const auto expectRan = [&](const char* Who) {
    EXPECT_EQ(ReadFile(dir + "/\xC3\x9C" "bersicht.txt"), "B\xFC" "cher\r\n") << Who;
    EXPECT_EQ(ReadFile(office + "Ausgef\xC3\xBChrt"), "gelaufen\n") << Who;
    std::filesystem::remove(dir + "/\xC3\x9C" "bersicht.txt");
    std::filesystem::remove(office + "Ausgef\xC3\xBChrt");
  };
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_DATA_HOME", QString::fromStdString(Scratch() + "data"));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(Scratch() + "config"));
  const auto run = [&](const std::string& Program, const QStringList& Arguments) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(Program), Arguments);
    // A box would wait for an answer that never comes: the limit only ends
    // such a run.
    EXPECT_TRUE(process.waitForFinished(60000)) << Program << " still running";
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  };
  // The studio from its command line, in a user mode, runs the start
  // procedure.
  run(KDB_HELPER_DIR "/kestreldb-studio", {QString::fromStdString(dir + "/Kunden.kdb"), "/P"});
  expectRan("studio");
  // The kernel copy beside the project.
  const std::string kernel = dir + "/Kunden";
  std::filesystem::copy_file(KDB_RUNTIME, kernel);
  ASSERT_TRUE(FillKernelStartBlock(kernel, dir + "/Kunden.kdb", 1, "", 0));
  run(kernel, {});
  expectRan("kernel");
}

class HldNamesBeyondAsciiTest : public ProjectFixture {
protected:
  // The sample moves to "Müller & Söhne/Büro 2026".
  void SetUp() override {
    ProjectFixture::SetUp();
    if (HasFatalFailure()) return;
    Dir = Scratch() + "M\xC3\xBCller & S\xC3\xB6hne/B\xC3\xBCro 2026";
    Folder = Utf8ToAnsi(Dir);
    std::filesystem::create_directories(Scratch() + "M\xC3\xBCller & S\xC3\xB6hne");
    std::filesystem::rename(Scratch() + "Kunden", Dir);
    Sample = Folder + "/Kunden.kdb";
  }

  void ExpectOpened() {
    ASSERT_NE(Frame->Project(), nullptr) << testing::PrintToString(Boxes.Shown());
    EXPECT_EQ(Frame->ProjectFileName(), Sample);
    EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
    ASSERT_FALSE(Frame->FamilyTables().empty());
    for (KdbDataSet::TKdbTable* table : Frame->FamilyTables()) EXPECT_TRUE(table->Active()) << table->TableName();
  }

  static std::string ReadUtf8File(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // UTF-8, as the file system has it, and the program's Windows-1252 form.
  std::string Dir, Folder;
  TScriptedFileDialogs Files;
};

// "Datei / Öffnen ..." answered with the name, then the recent list, which
// a new session reads back with the same name.
TEST_F(HldNamesBeyondAsciiTest, TheProjectOpensFromTheOpenDialogAndTheRecentList) {
  MakeProjectFrame();
  Files.Answer(Sample);
  Frame->FrameAction("ActFileOpenProject")->Execute();
  ASSERT_NO_FATAL_FAILURE(ExpectOpened());
  ASSERT_TRUE(Frame->CloseProject());
  EXPECT_EQ(THldHistory(Frame->History()->BaseKey()).Files().at(0), Sample);

  ASSERT_GE(Frame->HistoryMenu->Count(), 1);
  EXPECT_EQ(Frame->HistoryMenu->Items(0)->Caption(), "&1: " + Sample);
  Frame->HistoryMenu->Items(0)->Click();
  ASSERT_NO_FATAL_FAILURE(ExpectOpened());
}

// "Datei / Neu / Projekt" answered with a name there: the project and its
// folder database are made under that name and read back.
TEST_F(HldNamesBeyondAsciiTest, ANewProjectIsMadeThereThroughTheDialogs) {
  THldShellRegistry::Instance().Dialogs.NewProject = [](THldNewProjectChoice& Choice) {
    Choice = THldNewProjectChoice();
    return true;
  };
  MakeProjectFrame();
  const std::string name = Folder + "/Neu f\xFCr M\xFCller";
  Files.Answer(name);
  Frame->FrameAction("ActFileNewProject")->Execute();
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(Frame->ProjectFileName(), name + ".kdb");
  EXPECT_TRUE(std::filesystem::is_regular_file(Dir + "/Neu f\xC3\xBCr M\xC3\xBCller.kdb"));
  THldProject project;
  project.FileName = name + ".kdb";
  project.LoadFromFile();
  EXPECT_EQ(project.GetDatabaseLocation(), Folder + "/");
}

// A report of the project's folder, run from a program into a text file
// there, as the user names it.
TEST_F(HldNamesBeyondAsciiTest, AReportIsWrittenToATextFileThere) {
  const std::string file = Folder + "/\xDC" "bersicht.ber";
  WriteReportFile(file, {"[Name]"});
  ChangeProject([&](THldProject& Project) {
    auto report = std::make_unique<THldProjectReport>(Project.GetFamily(0));
    report->SetName("\xDC" "bersicht");
    report->SetFileName(file);
    Project.GetFamily(0)->AddElement(std::move(report));
  });
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  TKdbEasyModule module(nullptr);
  module.SetScripting(Frame->Scripting());
  module.AddTableHandle(Frame->FamilyTables().at(0)->Cursor());
  Frame->SetOutputFile(Folder + "/Liste f\xFCr M\xFCller.txt", 0);
  EXPECT_EQ(module.Execute(0, u"Run('Kunde.\u00DCbersicht', 3)"), 0);
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
  std::ifstream printed(Dir + "/Liste f\xC3\xBCr M\xC3\xBCller.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Huber"), std::string::npos) << text;
}

// The form Kunde opened in its editor, a control moved by a key, saved
// through "Datei / Speichern"; the file there holds the form.
TEST_F(HldNamesBeyondAsciiTest, TheFormEditorSavesAFormThere) {
  RegisterStudioParts();
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  const std::string before = ReadUtf8File(Dir + "/Kunde.frm");
  ASSERT_FALSE(before.empty());
  auto* editor = dynamic_cast<THldFormEditorForm*>(Frame->ShowProjectElement("Kunde.Kunde", wkForm, true));
  ASSERT_NE(editor, nullptr) << testing::PrintToString(Boxes.Shown());
  auto* ort = dynamic_cast<QWidget*>(editor->DataWindow()->FindControlByName("OrtEdit"));
  ASSERT_NE(ort, nullptr);
  QTest::mouseClick(ort, Qt::LeftButton, {}, ort->rect().center());
  QTest::keyClick(editor->DataWindow(), Qt::Key_Right, Qt::ControlModifier);
  ASSERT_TRUE(editor->IsModified());
  Frame->ActivateWindow(editor);
  Frame->FrameActions->UpdateActions();
  ASSERT_TRUE(Frame->FrameAction("ActFileSave")->Execute());
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
  EXPECT_FALSE(editor->IsModified());
  const std::string after = ReadUtf8File(Dir + "/Kunde.frm");
  EXPECT_NE(after, before);
  THldMask saved;
  LoadFormFileBytes(saved, Folder + "/Kunde.frm", after);
  EXPECT_FALSE(saved.Pages.empty());
}

// The report Auftragsliste opened in its designer, a column dragged, saved
// through "Datei / Speichern"; the file there holds the report.
TEST_F(HldNamesBeyondAsciiTest, TheReportDesignerSavesAReportThere) {
  RegisterStudioParts();
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  const std::string file = Frame->Project()->FindElementByCompleteName("Auftrag.Auftragsliste")->FileName();
  ASSERT_EQ(file.rfind(Folder, 0), 0u) << file;
  const std::string before = ReadUtf8File(Dir + file.substr(Folder.size()));
  ASSERT_FALSE(before.empty());
  auto* window = dynamic_cast<THldReportForm*>(Frame->ShowProjectElement("Auftrag.Auftragsliste", wkReport, true));
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  TRpPage& page = *window->EngineReport()->Page(0);
  ASSERT_GT(page.ObjectCount(), 0);
  TRpView* view = page.Object(page.ObjectCount() - 1);
  const int32_t left = view->Left;
  QWidget* design = window->Designer()->DesignPage();
  const QPoint at(view->Left + view->Width / 2, view->Top + view->Height / 2);
  auto mouse = [&](QEvent::Type Type, QPoint Where) {
    const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(Type, QPointF(Where), design->mapToGlobal(QPointF(Where)), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(design, &event);
  };
  mouse(QEvent::MouseButtonPress, at);
  mouse(QEvent::MouseButtonRelease, at);
  mouse(QEvent::MouseButtonPress, at);
  mouse(QEvent::MouseMove, at + QPoint(8, 0));
  mouse(QEvent::MouseMove, at + QPoint(16, 0));
  mouse(QEvent::MouseButtonRelease, at + QPoint(16, 0));
  ASSERT_TRUE(window->IsModified());
  Frame->ActivateWindow(window);
  Frame->FrameActions->UpdateActions();
  ASSERT_TRUE(Frame->FrameAction("ActFileSave")->Execute());
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
  EXPECT_FALSE(window->IsModified());
  const std::string after = ReadUtf8File(Dir + file.substr(Folder.size()));
  EXPECT_NE(after, before);
  TRpReport read;
  TcvReport reader;
  reader.SetReport(&read);
  reader.LoadFromBytes(after, file);
  ASSERT_GT(read.Page(0)->ObjectCount(), 0);
  EXPECT_NE(read.Page(0)->Object(read.Page(0)->ObjectCount() - 1)->Left, left);
}

// The project window's new table answered with "Kündigungen" there; the designer
// makes it with one column, and a new session opens it.
TEST_F(HldNamesBeyondAsciiTest, ANewTableIsMadeThereAndOpensAgain) {
  RegisterStudioParts();
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  const std::string table = Folder + "/Daten/K\xFCndigungen.dat";
  Files.Answer(table);
  bool seen = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<TKdbTableDesigner*>(w); d && d->isVisible()) {
        seen = true;
        d->AddColumn();
        // No auto-number column; the change list confirmed.
        Boxes.Answer(IDNO);
        QTimer::singleShot(0, [] {
          for (QWidget* l : QApplication::topLevelWidgets())
            if (auto* list = dynamic_cast<TTableStructureDifferenceDlg*>(l); list && list->isVisible())
              list->OKButton->click();
        });
        d->OKButton->click();
      }
  });
  dynamic_cast<THldProjectWindow&>(*Frame->ProjectWindow()).NewTable();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(std::filesystem::is_regular_file(Dir + "/Daten/K\xC3\xBCndigungen.dat"));
  ASSERT_TRUE(Frame->SaveAll());
  ASSERT_TRUE(Frame->CloseProject());
  Boxes.Clear();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
  KdbDataSet::TKdbTable* found = nullptr;
  for (KdbDataSet::TKdbTable* t : Frame->FamilyTables())
    if (ExtractFileNameNoExt(t->TableName()) == "K\xFCndigungen") found = t;
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->Active());
}

// The report Auftragsliste previewed from its designer and exported to
// "Übersicht.pdf" there, the name answered in the file dialog.
TEST_F(HldNamesBeyondAsciiTest, AReportIsExportedToAPdfFileThere) {
  RegisterStudioParts();
  MakeProjectFrame();
  ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  auto* window = dynamic_cast<THldReportForm*>(Frame->ShowProjectElement("Auftrag.Auftragsliste", wkReport, true));
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  window->ActionByName("ActPreview")->Execute();
  QPointer<TRpPreviewForm> preview;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<TRpPreviewForm*>(widget)) preview = form;
  ASSERT_NE(preview, nullptr) << testing::PrintToString(Boxes.Shown());
  Files.Answer(Folder + "/\xDC" "bersicht.pdf");
  preview->ExportPdf();
  EXPECT_TRUE(Boxes.Shown().empty()) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(ReadUtf8File(Dir + "/\xC3\x9C" "bersicht.pdf").rfind("%PDF", 0), 0u);
  delete preview.data();
}

}  // namespace
