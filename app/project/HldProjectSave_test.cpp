#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "app/project/HldProject.h"
#include "app/project/tests/support/ProjectFixtures.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

// Every fdatasync, fsync and rename of the process is seen on its way to
// the system (the test executable is linked with --wrap).  A test may make
// the next data syncs fail as a full disk would.  A saving child may stop
// before its n-th of these steps: a save does fdatasync (of the written
// temporary file), rename (over the project file) and fsync (of the
// folder), in that order.
std::atomic<int32_t> DataSyncs{0};
std::atomic<int32_t> FolderSyncs{0};
std::atomic<int32_t> FailingDataSyncs{0};
std::atomic<int32_t> StepsBeforeStop{0};
// The child that pauses at the stop and waits for its parent's line; no
// child means it is killed there.
TChildProcess* PausingChild = nullptr;

void AtSaveStep() {
  if (StepsBeforeStop <= 0 || --StepsBeforeStop > 0) return;
  if (PausingChild == nullptr) raise(SIGKILL);
  PausingChild->Send("paused");
  PausingChild->Receive();
}

extern "C" int __real_fdatasync(int Fd);
extern "C" int __wrap_fdatasync(int Fd) {
  AtSaveStep();
  ++DataSyncs;
  if (FailingDataSyncs > 0) {
    --FailingDataSyncs;
    errno = ENOSPC;
    return -1;
  }
  return __real_fdatasync(Fd);
}
extern "C" int __real_fsync(int Fd);
extern "C" int __wrap_fsync(int Fd) {
  AtSaveStep();
  ++FolderSyncs;
  return __real_fsync(Fd);
}
extern "C" int __real_rename(const char* From, const char* To);
extern "C" int __wrap_rename(const char* From, const char* To) {
  AtSaveStep();
  return __real_rename(From, To);
}

namespace {

std::vector<std::string> FolderEntries(const std::string& Path) {
  std::vector<std::string> names;
  DIR* dir = opendir(Path.c_str());
  while (dirent* e = readdir(dir))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

class ProjectSaveTest : public ::testing::Test {
protected:
  void SetUp() override {
    Root = Dir.Path();
    Folder = Root + "/h/p";
    ASSERT_EQ(0, mkdir((Root + "/h").c_str(), 0777));
    ASSERT_EQ(0, mkdir(Folder.c_str(), 0777));
    BuildFullProject(Project, Root);
    Project.SaveToFile();
    OldBytes = ReadWholeFile(Project.FileName);
  }
  // The old file is there, unchanged, and alone in its folder.
  void ExpectOldFileKept() {
    EXPECT_EQ(HexOf(OldBytes), HexOf(ReadWholeFile(Project.FileName)));
    EXPECT_EQ(std::vector<std::string>{"Kunden.kdb"}, FolderEntries(Folder));
  }
  int32_t SaveError() {
    try {
      Project.SaveToFile();
    } catch (const EInOutError& e) {
      return e.ErrorCode;
    }
    return 0;
  }

  TTempDir Dir;
  std::string Root, Folder;
  THldProject Project;
  TBytes OldBytes;
};

TEST_F(ProjectSaveTest, SaveWritesATemporaryFileAndRenamesIt) {
  EXPECT_EQ(ToHex(FullProjectFile()), HexOf(OldBytes));
  Project.Name = "Neu";
  DataSyncs = 0;
  FolderSyncs = 0;
  Project.SaveToFile();
  EXPECT_EQ(1, DataSyncs.load());
  EXPECT_EQ(1, FolderSyncs.load());
  EXPECT_EQ(std::vector<std::string>{"Kunden.kdb"}, FolderEntries(Folder));
  THldProject read;
  read.FileName = Project.FileName;
  read.LoadFromFile();
  EXPECT_EQ("Neu", read.Name);
}

TEST_F(ProjectSaveTest, FailingWriteLeavesTheOldFile) {
  Project.Name = "Neu";
  FailingDataSyncs = 1;
  EXPECT_EQ(ERROR_DISK_FULL, SaveError());
  FailingDataSyncs = 0;
  ExpectOldFileKept();
}

TEST_F(ProjectSaveTest, FailureWhileSerialisingLeavesTheOldFileAndTheModel) {
  THldProjectFamily* auftrag = Project.GetFamily(1);
  auftrag->GetElement(0)->SetName(std::string(32768, 'x'));
  try {
    Project.SaveToFile();
    FAIL() << "saved";
  } catch (const EWriteError& e) {
    EXPECT_EQ("Auftrag." + std::string(32768, 'x') + " überschreitet die Grenze der Projektdatei (32767).",
              Utf8Message(e));
  }
  ExpectOldFileKept();
  // No name was left relative.
  EXPECT_EQ(Root + "/h/daten/Daten/Kunde.dat", Project.GetFamily(0)->FileName());
  EXPECT_EQ(Folder + "/Eingabe.frm", Project.GetFamily(0)->GetElement(0)->FileName());
  EXPECT_EQ(Root + "/h/jobs/Job.job", auftrag->GetElement(0)->FileName());
  EXPECT_EQ(Root + "/h/daten/", Project.Database().Location());
  auftrag->GetElement(0)->SetName("Job");
  Project.SaveToFile();
  EXPECT_EQ(ToHex(FullProjectFile()), HexOf(ReadWholeFile(Project.FileName)));
}

TEST_F(ProjectSaveTest, ReadOnlyOrOpenTargetRefused) {
  ASSERT_EQ(0, chmod(Project.FileName.c_str(), 0444));
  EXPECT_EQ(ERROR_ACCESS_DENIED, SaveError());
  ExpectOldFileKept();
  ASSERT_EQ(0, chmod(Project.FileName.c_str(), 0644));

  TFileHandleOwner other(
      SysOpenFile(Project.FileName, TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  ASSERT_TRUE(other.IsValid());
  EXPECT_EQ(ERROR_SHARING_VIOLATION, SaveError());
  ExpectOldFileKept();
}

TEST_F(ProjectSaveTest, SymbolicLinkIsFollowed) {
  const std::string link = Root + "/h/Link.kdb";
  ASSERT_EQ(0, symlink(Project.FileName.c_str(), link.c_str()));
  const std::string target = Project.FileName;
  Project.FileName = link;
  Project.Name = "Neu";
  Project.SaveToFile();
  struct stat st;
  ASSERT_EQ(0, lstat(link.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  THldProject read;
  read.FileName = target;
  read.LoadFromFile();
  EXPECT_EQ("Neu", read.Name);
}

TEST_F(ProjectSaveTest, WhatTheFileCannotHoldIsRefused) {
  struct Case {
    std::function<void(THldProject&)> Change;
    std::string Message;
  };
  const Case cases[] = {
      {[](THldProject& p) { p.Description = std::string(32768, 'd'); },
       "Description überschreitet die Grenze der Projektdatei (32767)."},
      {[&](THldProject& p) { p.IconFile = Folder + "/" + std::string(77, 'i') + ".ico"; },
       "IconFile überschreitet die Grenze der Projektdatei (80)."},
      {[](THldProject& p) {
         for (int i = 0; i < 32766; ++i) p.AddFamily(std::make_unique<THldProjectFamily>());
       },
       "Families überschreitet die Grenze der Projektdatei (32767)."},
      {[](THldProject& p) {
         for (int i = 0; i < 32767; ++i) p.GetFamily(1)->AddElement(std::make_unique<THldProjectJob>(nullptr));
       },
       "Auftrag überschreitet die Grenze der Projektdatei (32767)."},
  };
  for (const Case& c : cases) {
    THldProject project;
    BuildFullProject(project, Root);
    c.Change(project);
    try {
      ProjectBytes(project);
      ADD_FAILURE() << "written: " << c.Message;
    } catch (const EWriteError& e) {
      EXPECT_EQ(c.Message, Utf8Message(e));
    }
  }
  // At the limits the file is written.
  THldProject project;
  BuildFullProject(project, Root);
  project.Description = std::string(32767, 'd');
  project.IconFile = Folder + "/" + std::string(76, 'i') + ".ico";
  EXPECT_EQ(FullProjectFile().size() + 32767 - 16, ProjectBytes(project).size());
}

// The temporary files of saves of the project that lie in its folder, by
// the id of the process that wrote them.
std::vector<std::string> LeftoversOf(const std::string& Folder, pid_t Pid) {
  std::vector<std::string> found;
  const std::string prefix = ".Kunden.kdb.tmp" + std::to_string(Pid) + "-";
  for (const std::string& name : FolderEntries(Folder))
    if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
  return found;
}

// A child saves the project in a loop and is killed before its n-th sync or
// rename, for n over the steps of two saves.  Whatever its save left is
// removed by the next save or open of the project in another process, which
// reads a whole project.
TEST_F(ProjectSaveTest, LeftoversOfAKilledSaveAreRemovedByTheNextSaveOrOpen) {
  Project.Name = "Kind";
  int32_t killedWithLeftover = 0;
  for (int32_t step = 1; step <= 6; ++step) {
    TChildProcess child([&](TChildProcess& Self) {
      Self.Send(std::to_string(getpid()));
      StepsBeforeStop = step;
      for (;;) Project.SaveToFile();
      return 0;
    });
    const pid_t pid = std::stoi(child.Receive());
    EXPECT_EQ(-1, child.Wait()) << step;
    if (!LeftoversOf(Folder, pid).empty()) ++killedWithLeftover;
    THldProject next;
    next.FileName = Project.FileName;
    if (step % 2 == 0) {
      next.Name = "Vater";
      next.SaveToFile();
    } else {
      next.LoadFromFile();
    }
    EXPECT_EQ(std::vector<std::string>{}, LeftoversOf(Folder, pid)) << step;
    next.LoadFromFile();
    EXPECT_EQ(step % 2 == 0 ? "Vater" : step == 1 ? "Kunden" : "Kind", next.Name) << step;
  }
  // Killed in the sync of the data and before the rename, in both saves.
  EXPECT_EQ(4, killedWithLeftover);
}

// What a saving process that still runs has written is left alone, as are
// files of other names; once that process is gone its file is removed.
TEST_F(ProjectSaveTest, LeftoverOfALiveSaveAndOtherNamesStay) {
  Project.Name = "Kind";
  TChildProcess ended([](TChildProcess& Self) {
    Self.Send(std::to_string(getpid()));
    return 0;
  });
  const std::string dead = ended.Receive();
  ended.Wait();
  const std::vector<std::string> others = {".Auftrag.kdb.tmp" + dead + "-0", "Kunden.kdb.tmp" + dead + "-0",
                                           ".Kunden.kdb.tmp" + dead, ".Kunden.kdb.tmp" + dead + "-x",
                                           ".Kunden.kdb.tmpx" + dead + "-0"};
  for (const std::string& name : others) WriteWholeFile(Folder + "/" + name, TBytes{1});

  TChildProcess child([&](TChildProcess& Self) {
    Self.Send(std::to_string(getpid()));
    PausingChild = &Self;
    StepsBeforeStop = 1;
    Project.SaveToFile();
    return 0;
  });
  const pid_t pid = std::stoi(child.Receive());
  ASSERT_EQ("paused", child.Receive());
  const std::vector<std::string> live = LeftoversOf(Folder, pid);
  ASSERT_EQ(1u, live.size());
  THldProject next;
  next.FileName = Project.FileName;
  next.LoadFromFile();
  next.SaveToFile();
  next.LoadFromFile();
  EXPECT_EQ(live, LeftoversOf(Folder, pid));

  child.Kill();
  child.Wait();
  next.LoadFromFile();
  EXPECT_EQ(std::vector<std::string>{}, LeftoversOf(Folder, pid));
  for (const std::string& name : others) EXPECT_TRUE(SysFileExists(Folder + "/" + name)) << name;
}

TEST_F(ProjectSaveTest, PasswordsEndingInByte255Survive) {
  for (const std::string& password : {std::string("ab\xFF"), std::string("\xFF")}) {
    THldProject project;
    BuildFullProject(project, Root);
    project.SetMasterPassword(password, 0x0F0F0F0F);
    project.GetFamily(1)->SetTablePassword(password);
    project.SaveToFile();
    THldProject read;
    read.FileName = project.FileName;
    read.LoadFromFile();
    EXPECT_EQ(password, read.GetMasterPassword());
    EXPECT_EQ("pw", read.GetFamily(0)->GetTablePassword());
    EXPECT_EQ(0x12345678u, read.GetFamily(0)->GetTableKey(0x0F0F0F0F));
    EXPECT_EQ(password, read.GetFamily(1)->GetTablePassword());
  }
}

}  // namespace
