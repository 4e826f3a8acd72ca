/*
 * Has a child process make one sample project for the whole suite and gives each test a copy of
 * its own in the scratch folder. FMadeSample and FMakeError carry the outcome from SetUpTestSuite
 * to each SetUp, which stops on an error before it copies. Messages and CompileProgram use Frame
 * unchecked and so need MakeProjectFrame first, while ChangeProject and TableFiles go to the
 * project file through a model of their own.
 */
#include "app/shell/tests/support/ProjectFixture.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "access/KdbEngineInterface.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectFamily.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/modules/KdbLanguageModules.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"

std::string ProjectFixture::FMadeSample;
std::string ProjectFixture::FMakeError;

namespace {

// Copies the folder From to To with every file's time, so that the copy's
// program is as much newer than its modules as the original's.
void CopyKeepingTimes(const std::filesystem::path& From, const std::filesystem::path& To) {
  std::filesystem::create_directories(To);
  for (const auto& entry : std::filesystem::directory_iterator(From)) {
    const std::filesystem::path target = To / entry.path().filename();
    if (entry.is_directory())
      CopyKeepingTimes(entry.path(), target);
    else
      std::filesystem::copy_file(entry.path(), target);
    // Comes after the contents are copied, since adding entries to a folder changes the folder's
    // own time.
    std::filesystem::last_write_time(target, entry.last_write_time());
  }
}

}  // namespace

// Making the sample runs the sample maker, a main window that compiles the
// sample's program: it is made once per suite and copied for each test.
void ProjectFixture::SetUpTestSuite() {
  std::string folder = SysGetTempPath() + "kdb_sample_XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    FMakeError = "cannot create a folder for the sample";
    return;
  }
  // mkdtemp has replaced the X's in place; the sample goes one level below that folder, so
  // TearDownTestSuite removes the parent to take both.
  FMadeSample = folder + "/Kunden";
  QProcess make;
  make.start(KDB_MAKE_SAMPLE, {QString::fromStdString(FMadeSample)});
  // False after a minute, and also when the maker could not be started. The error is only noted
  // here; SetUp turns it into a failure of each test.
  if (!make.waitForFinished(60000))
    FMakeError = "the sample maker did not finish";
  else if (make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0)
    FMakeError = "the sample maker failed: " + make.readAllStandardError().toStdString();
}

void ProjectFixture::TearDownTestSuite() {
  std::error_code ignored;
  if (!FMadeSample.empty()) std::filesystem::remove_all(std::filesystem::path(FMadeSample).parent_path(), ignored);
  // The strings are static and shared by the suites built on this fixture, so an error left here
  // would fail the next one.
  FMadeSample.clear();
  FMakeError.clear();
}

void ProjectFixture::SetUp() {
  ShellFixture::SetUp();
  RegisterKdbAccess();
  RegisterKdbLanguageModules();
  RegisterKdbLanguageHost();
  Sample = Scratch() + "Kunden/Kunden.kdb";
  ASSERT_EQ(FMakeError, "");
  CopyKeepingTimes(FMadeSample, Scratch() + "Kunden");
}

void ProjectFixture::TearDown() {
  delete Frame;
  Frame = nullptr;
  ResetKdbLanguageHost();
  ResetKdbLanguageModules();
  ShellFixture::TearDown();
}

THldFrame* ProjectFixture::MakeProjectFrame() {
  Frame = new THldFrame(nullptr);
  Frame->CommandLine.clear();
  SetMainForm(Frame);
  return Frame;
}

void ProjectFixture::ChangeProject(const std::function<void(THldProject&)>& Change) {
  THldProject project;
  project.FileName = Sample;
  project.LoadFromFile();
  Change(project);
  project.SaveToFile();
}

std::vector<std::string> ProjectFixture::Messages() const {
  std::vector<std::string> lines;
  // An empty message list still gives one line, the empty string, because split returns the whole
  // text when it finds no line break.
  for (const QString& line : Frame->HintsEdit->toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

std::vector<std::string> ProjectFixture::TableFiles() {
  THldProject project;
  project.FileName = Sample;
  project.LoadFromFile();
  std::vector<std::string> files;
  for (int32_t i = 0; i < project.GetFamilyCount(); ++i) files.push_back(project.GetFamily(i)->FileName());
  return files;
}

void ProjectFixture::CompileProgram(const std::vector<std::string>& Modules) {
  TKdbEasyScripting& host = *Frame->Scripting();
  // Modules of an earlier call would otherwise be compiled in as well.
  host.ClearModules();
  for (const std::string& module : Modules) host.AddModule("", "", module);
  host.CompileProgram(Frame->GetProgramFileName());
  host.LoadProgram(Frame->GetProgramFileName());
}

bool ProjectFixture::ReadOnly(const std::string& File) { return (SysGetFileAttributes(File) & faReadOnly) != 0; }
