// The compound file against a power loss and a killed writer: the disk
// states a simulated crash leaves (tests/support/PowerLoss.h) open as the
// state of the last commit that returned, or of the one that was running.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/CompoundFile.h"
#include "foundation/CompoundFileIntf.h"
#include "foundation/ContainerFiles.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "foundation/tests/support/PowerLoss.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// The model alone -----------------------------------------------------------

TDiskImage ImageAt(TPowerLossModel& Model, size_t Point, const std::string& Wanted) {
  TDiskImage found;
  Model.ForEachState(64, 1, [&](const TCrashState& State) {
    if (State.Point == Point && State.Description.find(Wanted) != std::string::npos) {
      found = State.Image;
      return false;
    }
    return true;
  });
  return found;
}

TEST(PowerLossModelTest, SyncedDataSurvivesAndUnsyncedChangesMayEachBeLost) {
  const std::string f = "/d/f";
  std::vector<TDiskOp> ops = {
      {TDiskOp::Create, f},
      {TDiskOp::Write, f, 0, TBytes(5000, 1)},
      {TDiskOp::Sync, f},
      {TDiskOp::Write, f, 4096, TBytes(4096, 2)},
      {TDiskOp::Truncate, f, 100},
  };
  struct Case {
    size_t Point;
    std::string Choice;
    bool Exists;
    size_t Size;
  };
  const std::vector<Case> cases = {
      {1, "everything kept", true, 0},
      // The create was never made durable by a folder sync.
      {1, "everything unsynced lost", false, 0},
      {3, "everything unsynced lost", false, 0},
      {3, "everything kept", true, 5000},
      {4, "only lost: create #0", false, 0},
      // A lost page of an unsynced write leaves the size the sync made.
      {4, "only lost: write #3", true, 5000},
      {4, "everything kept", true, 8192},
      {5, "everything kept", true, 100},
      {5, "only lost: truncate #4", true, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Point) + " " + c.Choice);
    TPowerLossModel model({}, ops, 1);
    const TDiskImage image = ImageAt(model, c.Point, c.Choice);
    EXPECT_EQ(image.count(f) == 1, c.Exists);
    if (c.Exists && image.count(f)) {
      EXPECT_EQ(image.at(f).size(), c.Size);
    }
  }
  // Once the folder is synced the file and its synced bytes are there in
  // every state; a lost page of the later write leaves the synced bytes.
  ops.insert(ops.begin() + 3, {TDiskOp::DirSync, "/d"});
  TPowerLossModel model({}, ops, 7);
  int64_t states = model.ForEachState(64, 1, [&](const TCrashState& State) {
    if (State.Point < 4) return true;
    EXPECT_EQ(State.Image.count(f), 1u) << State.Description;
    const TBytes& bytes = State.Image.at(f);
    for (size_t i = 0; i < std::min<size_t>(bytes.size(), 4096); ++i)
      if (bytes[i] != 1) {
        ADD_FAILURE() << State.Description << " byte " << i;
        break;
      }
    return true;
  });
  EXPECT_GT(states, 6);
}

TEST(PowerLossModelTest, AWriteIsTornAtASectorAndARenameIsAtomic) {
  const std::vector<TDiskOp> ops = {
      {TDiskOp::Write, "/d/a", 0, TBytes(4096, 9)},
      {TDiskOp::Rename, "/d/a", 0, {}, "/d/b"},
  };
  bool torn = false, renamed = false;
  TPowerLossModel model({{"/d/a", TBytes(4096, 0)}}, ops, 3);
  model.ForEachState(40, 1, [&](const TCrashState& State) {
    // Exactly one of the two names.
    EXPECT_EQ(State.Image.count("/d/a") + State.Image.count("/d/b"), 1u) << State.Description;
    for (const auto& [name, bytes] : State.Image) {
      EXPECT_EQ(bytes.size(), 4096u);
      size_t nines = 0;
      while (nines < bytes.size() && bytes[nines] == 9) ++nines;
      EXPECT_EQ(nines % 512, 0u) << State.Description;
      for (size_t i = nines; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << State.Description;
      if (nines > 0 && nines < 4096) torn = true;
      if (name == "/d/b") renamed = true;
    }
    return true;
  });
  EXPECT_TRUE(torn);
  EXPECT_TRUE(renamed);
}

// A container workload ------------------------------------------------------

using TContents = std::map<std::string, TBytes>;

TBytes WorkloadBytes(size_t Size, uint8_t Seed) {
  TBytes bytes(Size);
  for (size_t i = 0; i < Size; ++i) bytes[i] = uint8_t(i * 13 + i / 509 + Seed);
  return bytes;
}

// Every file of the root with its bytes.
TContents ContentsOf(TcvCompoundFileIntf& Fs) {
  TContents contents;
  TcvFindFileRec rec;
  std::vector<std::string> names;
  for (bool found = Fs.FindFirst("\\*", 0, rec); found; found = Fs.FindNext(rec)) names.push_back(rec.Name);
  Fs.FindClose(rec);
  for (const std::string& name : names) {
    const int32_t h = Fs.OpenFile("\\" + name, kReadDenyNone);
    if (h < 0) throw std::runtime_error("cannot open " + name);
    TBytes bytes(size_t(Fs.GetSize(h)));
    if (Fs.ReadAt(h, bytes.data(), 0, int32_t(bytes.size())) != int32_t(bytes.size()))
      throw std::runtime_error("cannot read " + name);
    Fs.CloseFile(h);
    contents[name] = bytes;
  }
  return contents;
}

std::string Describe(const TContents& Contents) {
  std::ostringstream text;
  for (const auto& [name, bytes] : Contents) text << name << ":" << bytes.size() << " ";
  return text.str();
}

std::unique_ptr<TcvCompoundFileIntf> OpenAlone(const std::string& Path) {
  auto fs = std::make_unique<TcvCompoundFileIntf>();
  fs->SetFileName(Path);
  fs->SetShareContainers(false);
  fs->Open();
  return fs;
}

// A table's life in small: a journal written and synced, data appended,
// overwritten and cut, a blob growing by several pages, the journal cut or
// deleted; each step ends with a commit (FlushFile).  The write bracket is
// held throughout, so only these commits reach the disk.  Commits[i] is the
// log's length when commit i returned and States[i + 1] what it committed.
struct TContainerWorkload {
  std::vector<size_t> Commits;
  std::vector<TContents> States;

  void Run(const std::string& Path, TDiskLog& Log, int32_t Transactions) {
    auto fs = OpenAlone(Path);
    States.push_back(ContentsOf(*fs));
    const int32_t anchor = fs->CreateFile("anchor");
    if (anchor < 0 || fs->Lock(anchor, true, 0, 1) != 1) throw std::runtime_error("no write bracket");
    auto commit = [&] {
      if (!fs->FlushFile(anchor)) throw std::runtime_error("commit failed");
      Commits.push_back(Log.Size());
      States.push_back(ContentsOf(*fs));
    };
    const int32_t data = fs->CreateFile("T.dat");
    const int32_t blob = fs->CreateFile("T.blb");
    for (int32_t t = 1; t <= Transactions; ++t) {
      const int32_t journal = fs->CreateFile("T.tra");
      const TBytes entry = WorkloadBytes(8 + 300 * size_t(t), uint8_t(t));
      fs->WriteAt(journal, entry.data(), 0, int32_t(entry.size()));
      commit();
      const TBytes record = WorkloadBytes(3000, uint8_t(40 + t));
      fs->WriteAt(data, record.data(), fs->GetSize(data), int32_t(record.size()));
      fs->WriteAt(data, record.data(), 100, 64);
      if (t % 4 == 0) fs->Truncate(data, 5000);
      if (t % 3 == 0) {
        const TBytes chunk = WorkloadBytes(20000, uint8_t(t));
        fs->WriteAt(blob, chunk.data(), fs->GetSize(blob), int32_t(chunk.size()));
      }
      if (t % 5 == 0) fs->Truncate(blob, 0);
      commit();
      if (t % 2 == 1) {
        fs->CloseFile(journal);
        fs->DeleteFile("T.tra");
      } else {
        fs->Truncate(journal, 0);
        fs->CloseFile(journal);
      }
      commit();
    }
    fs->Unlock(anchor, true, 0, 1);
    fs->Close();
  }

  // The states a crash after Point may show: the last committed, or the
  // one whose commit was running.
  std::vector<const TContents*> Allowed(size_t Point) const {
    size_t done = 0;
    while (done < Commits.size() && Commits[done] <= Point) ++done;
    std::vector<const TContents*> allowed = {&States[done]};
    if (done + 1 < States.size()) allowed.push_back(&States[done + 1]);
    return allowed;
  }
};

// Opens the image as the next program would and checks it: empty when it
// is one of the allowed states and takes a new commit, else what is wrong.
std::string CheckCrashState(const std::string& Folder, const std::string& Path, const TCrashState& State,
                            const TContainerWorkload& Workload) {
  WriteDiskImage(Folder, State.Image);
  try {
    auto fs = OpenAlone(Path);
    const TContents contents = ContentsOf(*fs);
    bool matches = false;
    for (const TContents* allowed : Workload.Allowed(State.Point)) matches = matches || contents == *allowed;
    if (!matches) {
      std::string wanted;
      for (const TContents* allowed : Workload.Allowed(State.Point)) wanted += "{" + Describe(*allowed) + "} ";
      return "found {" + Describe(contents) + "}, wanted one of " + wanted;
    }
    const int32_t h = fs->CreateFile("after");
    const TBytes after = WorkloadBytes(12000, 77);
    if (h < 0 || fs->WriteAt(h, after.data(), 0, int32_t(after.size())) != int32_t(after.size()) ||
        !fs->FlushFile(h))
      return "cannot write after the crash";
    fs->CloseFile(h);
    fs->Close();
    TContents again = ContentsOf(*OpenAlone(Path));
    if (again["after"] != after) return "the write after the crash is not there";
  } catch (const Exception& e) {
    return "open failed: " + WideToUtf8(e.Message());
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  }
  return "";
}

class CompoundFileCrashTest : public ::testing::Test {
protected:
  void TearDown() override { SetContainerFiles(nullptr); }

  // Records the workload on a new container in a folder of its own.
  void Record(int32_t Transactions) {
    FWork = FDir / "work";
    FCrash = FDir / "crash";
    ASSERT_TRUE(SysCreateDirectory(FWork));
    ASSERT_TRUE(SysCreateDirectory(FCrash));
    TcvCompoundFileIntf fs;
    fs.SetFileName(FWork + "/db.kdbd");
    fs.NewCompoundFile();
    FBase = ReadDiskImage(FWork);
    TRecordingContainerFiles recorder(FLog);
    SetContainerFiles(&recorder);
    FWorkload.Run(FWork + "/db.kdbd", FLog, Transactions);
    SetContainerFiles(nullptr);
  }

  // Every state of the model, the images moved from the work folder to the
  // crash folder; returns the states that failed, each reported.
  int64_t FailingStates(const TCrashBudget& Budget, int64_t& Tried) {
    TPowerLossModel model(MovedImage(FBase, FWork, FCrash), MovedOps(FLog.Ops(), FWork, FCrash), Budget.Seed);
    TUnsyncedContainerFiles unsynced;
    SetContainerFiles(&unsynced);
    int64_t failing = 0;
    Tried = model.ForEachState(Budget, FWorkload.Commits, [&](const TCrashState& State) {
      const std::string problem = CheckCrashState(FCrash, FCrash + "/db.kdbd", State, FWorkload);
      if (!problem.empty() && ++failing <= 5) ADD_FAILURE() << State.Description << "\n  " << problem;
      return true;
    });
    SetContainerFiles(nullptr);
    return failing;
  }

  TTempDir FDir;
  std::string FWork, FCrash;
  TDiskLog FLog;
  TDiskImage FBase;
  TContainerWorkload FWorkload;
};

TEST_F(CompoundFileCrashTest, EveryCrashStateOpensAsACommittedState) {
  Record(12);
  int64_t tried = 0;
  const int64_t failing = FailingStates(CrashBudget(8, 1, 20240537), tried);
  std::cout << "container workload: " << FLog.Size() << " operations, " << tried << " crash states, " << failing
            << " failing\n";
  EXPECT_EQ(failing, 0);
  EXPECT_GT(tried, 500);
}

// A writer killed after each of its changes to the disk while another
// program holds the container open: the other program's next bracket finds
// the journal the writer left, rolls it back and sees a committed state
// whole; it can write again.
TEST(CompoundFileKillTest, AnotherProgramHoldingTheFileRollsBackAKilledWriter) {
  auto commits = [](TcvCompoundFileIntf& Fs) {
    // State 1: a of 20000 bytes.  State 2: a changed at its start and b.
    // State 3: a cut to 3000 bytes, b deleted.
    // Only the three FlushFile commit while the bracket is held (the new
    // empty file may be committed before it).
    const int32_t a = Fs.CreateFile("a");
    Fs.Lock(a, true, 0, 1);
    Fs.WriteAt(a, WorkloadBytes(20000, 1).data(), 0, 20000);
    Fs.FlushFile(a);
    Fs.WriteAt(a, WorkloadBytes(9000, 2).data(), 0, 9000);
    const int32_t b = Fs.CreateFile("b");
    Fs.WriteAt(b, WorkloadBytes(30000, 3).data(), 0, 30000);
    Fs.FlushFile(a);
    Fs.Truncate(a, 3000);
    Fs.CloseFile(b);
    Fs.DeleteFile("b");
    Fs.FlushFile(a);
    Fs.Unlock(a, true, 0, 1);
    Fs.CloseFile(a);
  };
  TTempDir dir;
  std::vector<TContents> states;
  {
    const std::string path = dir / "model.kdbd";
    TcvCompoundFileIntf fs;
    fs.SetFileName(path);
    fs.NewCompoundFile();
    fs.Open();
    states.push_back(ContentsOf(fs));
    commits(fs);
    fs.Close();
    TContents last = ContentsOf(*OpenAlone(path));
    TContents s1 = {{"a", WorkloadBytes(20000, 1)}};
    TContents s2 = s1;
    std::copy_n(WorkloadBytes(9000, 2).begin(), 9000, s2["a"].begin());
    s2["b"] = WorkloadBytes(30000, 3);
    states.push_back({{"a", {}}});
    states.push_back(s1);
    states.push_back(s2);
    states.push_back(last);
  }
  int32_t rolledBack = 0;
  for (int32_t killAt = 1;; ++killAt) {
    SCOPED_TRACE(killAt);
    const std::string path = dir / ("k" + std::to_string(killAt) + ".kdbd");
    {
      TcvCompoundFileIntf fs;
      fs.SetFileName(path);
      fs.NewCompoundFile();
    }
    TChildProcess child([&](TChildProcess& Self) {
      TDiskLog log;
      TRecordingContainerFiles killer(log);
      killer.AfterChange = [&](int32_t Change) {
        if (Change != killAt) return;
        Self.Send("stopped");
        Self.Receive();
      };
      if (Self.Receive() != "go") return 1;
      SetContainerFiles(&killer);
      auto fs = OpenAlone(path);
      commits(*fs);
      fs->Close();
      SetContainerFiles(nullptr);
      Self.Send("done");
      return Self.Receive() == "exit" ? 0 : 2;
    });
    auto other = OpenAlone(path);
    ASSERT_EQ(ContentsOf(*other), states[0]);
    child.Send("go");
    const std::string answer = child.Receive();
    if (answer == "done") {
      child.Send("exit");
      EXPECT_EQ(child.Wait(), 0);
      EXPECT_EQ(ContentsOf(*other), states.back());
      EXPECT_GT(killAt, 10);
      break;
    }
    ASSERT_EQ(answer, "stopped");
    child.Kill();
    child.Wait();
    if (SysFileExists(path + CompoundJournalSuffix)) ++rolledBack;
    TContents seen;
    try {
      seen = ContentsOf(*other);
    } catch (const Exception& e) {
      ADD_FAILURE() << WideToUtf8(e.Message());
      continue;
    }
    EXPECT_NE(std::find(states.begin(), states.end(), seen), states.end()) << Describe(seen);
    EXPECT_FALSE(SysFileExists(path + CompoundJournalSuffix));
    const int32_t h = other->CreateFile("after");
    ASSERT_GE(h, 0);
    EXPECT_EQ(other->WriteAt(h, "after", 0, 5), 5);
    EXPECT_TRUE(other->FlushFile(h));
    other->CloseFile(h);
  }
  // Some kills fell inside a commit that had overwritten pages already.
  EXPECT_GT(rolledBack, 0);
}

}  // namespace
