/*
 * Runs THldHistory against a real registry file in a scratch folder and compares that file's whole
 * text, so order, case and numbering of the values count. The fixture points XDG_CONFIG_HOME at
 * the scratch folder before a test body builds a history, because the constructor already loads.
 * Tests seed the key with Store, act through Load, Add or Save, and read the outcome from Files
 * and Stored. Project files are really created, since the history skips paths that do not exist.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/project/HldHistory.h"
#include "app/project/tests/support/ProjectFixtures.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

const std::string kBaseKey = "Software\\Corvane\\KestrelDB Studio 4";
// Must stay kBaseKey plus "\History", the path HistoryKey builds; otherwise Store would seed a key
// that the history does not read.
const std::string kSection = "[Software\\Corvane\\KestrelDB Studio 4\\History]\n";

// The registry lies in a scratch folder; project files in another.
class HistoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer getenv gave. The flag tells a
    // variable that was unset from one that was empty, so that TearDown can restore either.
    if (old) FOldConfig = old, FHadConfig = true;
    setenv("XDG_CONFIG_HOME", Config.Path().c_str(), 1);
    // Store writes the registry file directly, before a history has saved anything, so its folder
    // must exist by then.
    mkdir((Config.Path() + "/Corvane").c_str(), 0777);
  }
  void TearDown() override {
    if (FHadConfig)
      setenv("XDG_CONFIG_HOME", FOldConfig.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  std::string RegistryFile() const { return Config.Path() + "/Corvane/registry.ini"; }
  // Replaces the whole file with this one section; each line needs its own "\n". A history that is
  // already loaded keeps its old list until Load is called.
  void Store(const std::string& Lines) {
    const std::string text = kSection + Lines;
    WriteWholeFile(RegistryFile(), TBytes(text.begin(), text.end()));
  }
  std::string Stored() const {
    const TBytes bytes = ReadWholeFile(RegistryFile());
    return std::string(bytes.begin(), bytes.end());
  }
  // A project file that exists.
  std::string Project(const std::string& Name) {
    const std::string path = Files / (Name + ".kdb");
    // One byte is enough: the history asks whether the file exists and does not open it.
    WriteWholeFile(path, TBytes{1});
    return path;
  }

  TTempDir Config, Files;

private:
  std::string FOldConfig;
  bool FHadConfig = false;
};

// Without a registry file the load ends in its exception path, which gives a maximum of 10 and no
// entries.
TEST_F(HistoryTest, FirstAddWritesMaxHistoryAndTheEntry) {
  THldHistory history(kBaseKey);
  EXPECT_TRUE(history.Files().empty());
  EXPECT_EQ(10, history.MaxHistory());
  const std::string a = Project("A");
  history.Add(a);
  EXPECT_EQ(kSection + "MaxHistory=10\nKSApp1=" + a + "\n", Stored());
}

// A project opened by a name relative to the current directory is kept
// under its full name, which a program started elsewhere still finds; the
// same file named either way is one entry.
TEST_F(HistoryTest, RelativeNameIsKeptFull) {
  const std::string a = Project("A");
  THldHistory history(kBaseKey);
  {
    const TCurrentDirectory current(Files.Path());
    history.Add("A.kdb");
    // Resolves to the same full path as the line before, so Add erases the entry and inserts it
    // again instead of adding a second.
    history.Add("./A.kdb");
  }
  EXPECT_EQ(std::vector<std::string>{a}, history.Files());
  EXPECT_EQ(kSection + "MaxHistory=10\nKSApp1=" + a + "\n", Stored());
  history.Load();
  EXPECT_EQ(std::vector<std::string>{a}, history.Files());
}

TEST_F(HistoryTest, AddMovesToTheFrontAndDropsTheOldest) {
  const std::string a = Project("A"), b = Project("B"), c = Project("C"), d = Project("D"), e = Project("E");
  Store("MaxHistory=10\nKSApp1=" + b + "\nKSApp2=" + a + "\n");
  THldHistory history(kBaseKey);
  // The list loads as b, a; Add erases a from the second place and inserts it at the front.
  history.Add(a);
  EXPECT_EQ((std::vector<std::string>{a, b}), history.Files());

  Store("MaxHistory=4\nKSApp1=" + a + "\nKSApp2=" + b + "\nKSApp3=" + c + "\nKSApp4=" + d + "\n");
  // The object still holds the earlier list and its maximum of 10. After this load the list is
  // full with four entries, so adding e makes five and the last one, d, is dropped.
  history.Load();
  history.Add(e);
  EXPECT_EQ((std::vector<std::string>{e, a, b, c}), history.Files());
  EXPECT_EQ(kSection + "MaxHistory=4\nKSApp1=" + e + "\nKSApp2=" + a + "\nKSApp3=" + b + "\nKSApp4=" + c + "\n",
            Stored());
}

TEST_F(HistoryTest, MaxHistoryZeroAndMissingFiles) {
  const std::string a = Project("A");
  Store("MaxHistory=0\n");
  THldHistory history(kBaseKey);
  // Add inserts the path, finds 1 > 0 and drops it again, so the list ends as empty as it began.
  history.Add(a);
  EXPECT_TRUE(history.Files().empty());
  EXPECT_EQ(kSection + "MaxHistory=0\n", Stored());

  Store("MaxHistory=10\n");
  history.Load();
  // Add returns at the existence check, before it touches the list or the key.
  history.Add(Files / "missing.kdb");
  EXPECT_TRUE(history.Files().empty());
  EXPECT_EQ(kSection + "MaxHistory=10\n", Stored());
}

TEST_F(HistoryTest, LoadTakesAtMostMaxHistoryExistingDistinctEntries) {
  std::string lines = "MaxHistory=10\n";
  std::vector<std::string> paths;
  for (int i = 1; i <= 12; ++i) {
    paths.push_back(Project("P" + std::to_string(i)));
    lines += "KSApp" + std::to_string(i) + "=" + paths.back() + "\n";
  }
  Store(lines);
  THldHistory history(kBaseKey);
  // The highest number stored is 12, but the loop ends at min(10, 12) = 10, so P11 and P12 are not
  // read.
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 10), history.Files());

  // A deleted file is dropped, and the next save numbers the rest from 1.
  const std::string a = Project("A"), b = Project("B"), c = Project("C");
  Store("MaxHistory=10\nKSApp1=" + a + "\nKSApp2=" + b + "\nKSApp3=" + c + "\n");
  unlink(b.c_str());
  history.Load();
  // The list closes up over the missing file, while the key keeps the gap at KSApp2 until the next
  // save.
  EXPECT_EQ((std::vector<std::string>{a, c}), history.Files());
  const std::string d = Project("D");
  history.Add(d);
  EXPECT_EQ(kSection + "MaxHistory=10\nKSApp1=" + d + "\nKSApp2=" + a + "\nKSApp3=" + c + "\n", Stored());

  // Empty values and gaps are skipped; a path stored twice loads once.
  Store("MaxHistory=10\nKSApp1=\nKSApp3=" + a + "\nKSApp4=" + a + "\n");
  // The highest number is 4, so KSApp2 is asked for although it is absent; it reads as empty and
  // is skipped like KSApp1. KSApp4 repeats the path taken from KSApp3.
  history.Load();
  EXPECT_EQ(std::vector<std::string>{a}, history.Files());
}

// The last value is one more than an int32_t holds. In each case reading MaxHistory fails before
// the entries are read, so the list is empty although KSApp1 names an existing file.
TEST_F(HistoryTest, BadMaxHistoryFallsBackToTen) {
  const std::string a = Project("A");
  for (const std::string value : {"zehn", "", "2147483648"}) {
    Store("MaxHistory=" + value + "\nKSApp1=" + a + "\n");
    THldHistory history(kBaseKey);
    EXPECT_EQ(10, history.MaxHistory()) << value;
    EXPECT_TRUE(history.Files().empty()) << value;
  }
}

// The load loop ends at min(2147483647, 3) = 3; bounded by MaxHistory alone it would ask for some
// two billion values. Save is bounded by the list's size in the same way.
TEST_F(HistoryTest, LargestMaxHistoryReadsOnlyTheValuesPresent) {
  const std::string a = Project("A"), b = Project("B"), c = Project("C");
  Store("MaxHistory=2147483647\nKSApp1=" + a + "\nKSApp2=" + b + "\nKSApp3=" + c + "\n");
  THldHistory history(kBaseKey);
  EXPECT_EQ((std::vector<std::string>{a, b, c}), history.Files());
  history.Save();
  EXPECT_EQ(kSection + "MaxHistory=2147483647\nKSApp1=" + a + "\nKSApp2=" + b + "\nKSApp3=" + c + "\n", Stored());
}

// Opening the newest project again leaves a key that holds the list as a
// save writes it alone (the registry file is not even locked); any other
// content of the key is written over as before.
TEST_F(HistoryTest, AddOfTheNewestWritesOnlyWhatDiffers) {
  const std::string a = Project("A"), b = Project("B");
  const std::string saved = "MaxHistory=10\nKSApp1=" + a + "\nKSApp2=" + b + "\n";
  const std::string lock = RegistryFile() + ".lock";
  struct Case {
    const char* What;
    std::string Text;        // the file when the history loads
    std::string ChangedTo;   // the file when the project opens; empty: as loaded
    bool Written;
  };
  // In each case the list loads as a, b, so adding a leaves it unchanged and IsSaved alone decides
  // about the write. "010" reads as the number 10 but differs from "10" as text, and the last case
  // differs only because the key changed after the load.
  const Case cases[] = {
      {"as saved", kSection + saved, "", false},
      {"entry of a deleted file", kSection + saved + "KSApp3=" + (Files / "gone.kdb") + "\n", "", true},
      {"other value", kSection + saved + "Andere=1\n", "", true},
      {"MaxHistory with a leading zero", kSection + "MaxHistory=010\nKSApp1=" + a + "\nKSApp2=" + b + "\n", "", true},
      {"name in other case", kSection + "maxhistory=10\nKSApp1=" + a + "\nKSApp2=" + b + "\n", "", true},
      {"key below", kSection + saved + "[Software\\Corvane\\KestrelDB Studio 4\\History\\Alt]\nX=1\n", "", true},
      {"changed since the load", kSection + saved, kSection + "MaxHistory=10\nKSApp1=" + b + "\nKSApp2=" + a + "\n",
       true},
  };
  for (const Case& c : cases) {
    WriteWholeFile(RegistryFile(), TBytes(c.Text.begin(), c.Text.end()));
    // The lock file is the sign that the registry was written, so one left by the case before has
    // to go first. Removing it before the history is built also shows that loading takes no lock.
    unlink(lock.c_str());
    THldHistory history(kBaseKey);
    if (!c.ChangedTo.empty()) WriteWholeFile(RegistryFile(), TBytes(c.ChangedTo.begin(), c.ChangedTo.end()));
    history.Add(a);
    EXPECT_EQ((std::vector<std::string>{a, b}), history.Files()) << c.What;
    // The final text is the same whether or not a save was needed; only the lock file below tells
    // the two apart.
    EXPECT_EQ(kSection + saved, Stored()) << c.What;
    EXPECT_EQ(c.Written, access(lock.c_str(), F_OK) == 0) << c.What;
  }
}

// The "&" stands once before the whole number, also when that has two digits.
TEST(HistoryMenuCaptionTest, NumberAndPath) {
  EXPECT_EQ("&1: /p/A.kdb", HistoryMenuCaption(1, "/p/A.kdb"));
  EXPECT_EQ("&10: /p/B.kdb", HistoryMenuCaption(10, "/p/B.kdb"));
}

}  // namespace
