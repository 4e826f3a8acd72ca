/*
 * Tests TRegistry against a real file in a temporary configuration folder. The fixture redirects
 * XDG_CONFIG_HOME and restores the environment afterwards. Most tests write with one TRegistry,
 * let it save by CloseKey or its destructor, then read with a second one or compare the stored
 * text. Inode numbers tell whether the file was replaced, a child process provides concurrent
 * writers, and a manual clock stands in for the two-second wait.
 */
#include "platform/os/Registry.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// The registry of these tests lies in a scratch folder.
class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Only variables that are set get saved; TearDown therefore removes XDG_CONFIG_HOME first, and
    // it stays unset if it was so before.
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"})
      if (const char* old = getenv(name)) FSaved.emplace_back(name, old);
    setenv("XDG_CONFIG_HOME", Config.Path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : FSaved) setenv(name.c_str(), value.c_str(), 1);
  }
  std::string File() const { return Config.Path() + "/Corvane/registry.ini"; }
  std::string Stored() const {
    std::string text;
    SysReadRegularFile(File(), text);
    return text;
  }

  TTempDir Config;

private:
  std::vector<std::pair<std::string, std::string>> FSaved;
};

TEST_F(RegistryTest, FileLiesInTheConfigurationFolder) {
  EXPECT_EQ(File(), TRegistry::FileName());
  setenv("HOME", "/home/anna", 1);
  // A path without a leading slash is ignored, so this gives the same result as the unset variable
  // below.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ("/home/anna/.config/Corvane/registry.ini", TRegistry::FileName());
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ("/home/anna/.config/Corvane/registry.ini", TRegistry::FileName());
}

TEST_F(RegistryTest, ValuesComeBackEqual) {
  // Texts that an INI file could misread: an equals sign, a comment mark, a section header, spaces
  // at the edges, a letter beyond ASCII and an empty value.
  const std::vector<std::string> values = {"a=b", ";c", "[d]", "  außen  ", "ä", ""};
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Corvane\\Test", true));
    for (size_t i = 0; i < values.size(); ++i) reg.WriteString("V" + std::to_string(i), Utf8ToAnsi(values[i]));
    reg.WriteInteger("Zahl", -3);
    reg.CloseKey();
  }
  // The value was passed as single-byte text, yet the file holds it in UTF-8.
  EXPECT_NE(std::string::npos, Stored().find("V4=ä\n"));
  TRegistry reg;
  // Another case and a leading backslash must reach the same key.
  ASSERT_TRUE(reg.OpenKey("\\software\\corvane\\TEST", false));
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(Utf8ToAnsi(values[i]), reg.ReadString("V" + std::to_string(i)));
  EXPECT_EQ(-3, reg.ReadInteger("Zahl"));
  EXPECT_EQ("", reg.ReadString("fehlt"));
  // The six values V0 to V5 and "Zahl".
  EXPECT_EQ(7u, reg.GetValueNames().size());
}

// The history and the settings write the same values at every start: such
// a save leaves the file alone, a changed value replaces it.
TEST_F(RegistryTest, WritingTheSameValuesLeavesTheFile) {
  const auto write = [](const std::string& Value) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Corvane\\Test", true));
    reg.WriteString("Wert", Value);
    reg.CloseKey();
  };
  // A save that replaces the file gives it a new inode, so an equal number means that it was left
  // alone. 0 stands for a missing file.
  const auto inode = [&] {
    struct stat st {};
    return stat(File().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  write("eins");
  const ino_t first = inode();
  ASSERT_NE(first, 0u);
  write("eins");
  EXPECT_EQ(inode(), first);
  write("zwei");
  EXPECT_NE(inode(), first);
  EXPECT_NE(std::string::npos, Stored().find("Wert=zwei\n"));
}

TEST_F(RegistryTest, ReadIntegerTakesDecimalNumbersOnly) {
  {
    TRegistry reg;
    reg.OpenKey("K", true);
    // Each text is its own value name, so the checks below can ask for it directly. There is no
    // CloseKey: the destructor saves at the end of the block.
    for (const char* text : {"12", "-3", "", "1O", "2147483648", "$10", " 5"}) reg.WriteString(text, text);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("K", false));
  EXPECT_EQ(12, reg.ReadInteger("12"));
  EXPECT_EQ(-3, reg.ReadInteger("-3"));
  // "1O" ends in a letter, 2147483648 is one more than an int32_t holds, and "fehlt" was not
  // written at all.
  for (const char* name : {"", "1O", "2147483648", "$10", " 5", "fehlt"})
    EXPECT_THROW(reg.ReadInteger(name), ERegistryException) << name;
}

TEST_F(RegistryTest, KeysOpenCreateAndDelete) {
  {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey("A", false));
    // The failed OpenKey left no key open, so there is nowhere to write.
    EXPECT_THROW(reg.WriteString("x", "1"), ERegistryException);
    ASSERT_TRUE(reg.OpenKey("A\\B", true));
    reg.WriteString("x", "1");
    ASSERT_TRUE(reg.OpenKey("C", true));  // below A\B
    reg.WriteString("y", "2");
    ASSERT_TRUE(reg.OpenKey("\\Other", true));
    reg.WriteString("z", "3");
  }
  // The changes of all three keys reach the file, in the order in which they were made.
  EXPECT_EQ("[A\\B]\nx=1\n\n[A\\B\\C]\ny=2\n\n[Other]\nz=3\n", Stored());

  // Opening existing keys writes nothing.  "A\B" has a key below it
  // ("A\B\C"), "Other" none.
  struct stat before, after;
  ASSERT_EQ(0, stat(File().c_str(), &before));
  {
    TRegistry reg;
    EXPECT_FALSE(reg.HasSubKeys());
    // "A" has no section in the file; it exists only through "A\B" and "A\B\C".
    EXPECT_TRUE(reg.OpenKey("A", false));
    EXPECT_TRUE(reg.HasSubKeys());
    EXPECT_TRUE(reg.OpenKey("\\a\\b", false));
    EXPECT_TRUE(reg.HasSubKeys());
    EXPECT_TRUE(reg.OpenKey("\\A\\B\\C", false));
    EXPECT_FALSE(reg.HasSubKeys());
    EXPECT_TRUE(reg.OpenKey("\\Other", false));
    EXPECT_FALSE(reg.HasSubKeys());
    reg.CloseKey();
  }
  ASSERT_EQ(0, stat(File().c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);

  {
    TRegistry reg;
    // Removes both sections below "A", ignoring case, although "A" itself has none.
    EXPECT_TRUE(reg.DeleteKey("a"));
    EXPECT_FALSE(reg.DeleteKey("Fehlt"));
  }
  EXPECT_EQ("[Other]\nz=3\n", Stored());
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kValues = 100;
  // A new TRegistry for each value forces 100 separate rounds of read, lock and replace, which
  // gives the two writers many chances to collide.
  auto writeValues = [](const std::string& Key) {
    for (int i = 0; i < kValues; ++i) {
      TRegistry reg;
      reg.OpenKey(Key, true);
      reg.WriteInteger("V" + std::to_string(i), i);
      reg.CloseKey();
    }
  };
  TChildProcess child([&](TChildProcess& Self) {
    // The child waits for the parent's word, so that both start writing at about the same time.
    Self.Receive();
    writeValues("Kind");
    return 0;
  });
  child.Send("go");
  writeValues("Eltern");
  ASSERT_EQ(0, child.Wait());
  TRegistry reg;
  for (const char* key : {"Kind", "Eltern"}) {
    ASSERT_TRUE(reg.OpenKey(std::string("\\") + key, false));
    // A save that overwrote the other writer's file would show as missing values here.
    ASSERT_EQ(size_t(kValues), reg.GetValueNames().size()) << key;
    for (int i = 0; i < kValues; ++i) EXPECT_EQ(i, reg.ReadInteger("V" + std::to_string(i)));
  }
}

TEST_F(RegistryTest, LockIsWaitedForTwoSecondsAtMost) {
  // The lock file is opened before any save has created this folder.
  mkdir((Config.Path() + "/Corvane").c_str(), 0777);
  TFileHandleOwner other(
      SysOpenFile(File() + ".lock", TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::OpenAlways));
  // The same byte that Flush locks, held through another handle, so the attempts of CloseKey fail
  // until its deadline.
  ASSERT_TRUE(SysLockRange(other.Get(), 0, 1, true));
  // Sleeps are counted on this clock instead of the real one. Steps of 10 ms towards a deadline of
  // 2000 ms must add up to at least 2000 and stay below 2100.
  TManualTimeSource clock;
  SetTimeSource(&clock);
  TRegistry reg;
  reg.OpenKey("K", true);
  reg.WriteString("x", "1");
  EXPECT_THROW(reg.CloseKey(), ERegistryException);
  // Done before clock leaves its scope. The failed CloseKey has dropped the changes, so the
  // destructor of reg has nothing to save and does not wait for the lock again.
  SetTimeSource(nullptr);
  EXPECT_GE(clock.Slept(), 2000);
  EXPECT_LT(clock.Slept(), 2100);
  // Without the lock, the save must not have created the registry file.
  EXPECT_FALSE(SysFileExists(File()));
}

}  // namespace
