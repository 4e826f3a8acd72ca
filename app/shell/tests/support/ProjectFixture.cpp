#include "app/shell/tests/support/ProjectFixture.h"

#include <QPlainTextEdit>
#include <QProcess>

#include "access/KdbEngineInterface.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectFamily.h"
#include "language/host/KdbLanguageHost.h"
#include "language/host/scripting/KdbEasyModule.h"
#include "language/modules/KdbLanguageModules.h"
#include "platform/os/Files.h"

void ProjectFixture::SetUp() {
  ShellFixture::SetUp();
  RegisterKdbAccess();
  RegisterKdbLanguageModules();
  RegisterKdbLanguageHost();
  Sample = Scratch() + "Kunden/Kunden.kdb";
  QProcess make;
  make.start(KDB_MAKE_SAMPLE, {QString::fromStdString(Scratch() + "Kunden")});
  ASSERT_TRUE(make.waitForFinished(60000));
  ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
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
  host.ClearModules();
  for (const std::string& module : Modules) host.AddModule("", "", module);
  host.CompileProgram(Frame->GetProgramFileName());
  host.LoadProgram(Frame->GetProgramFileName());
}

bool ProjectFixture::ReadOnly(const std::string& File) { return (SysGetFileAttributes(File) & faReadOnly) != 0; }
