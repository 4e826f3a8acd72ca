#include "foundation/FileSystem.h"

#include <gtest/gtest.h>

#include "foundation/OSFileSystem.h"
#include "platform/os/Files.h"

namespace {

// Answers every search from a fixed entry and counts the searches ended.
class TScriptedSearch : public TcvOSFileSystem {
public:
  bool FindFirst(const std::string& Pattern, int32_t Attr, TcvFindFileRec& Rec) override {
    SeenAttr = Attr;
    if (Pattern == "broken") throw EInOutError("broken", 5);
    Rec.Name = Pattern;
    Rec.Attr = EntryAttr;
    return Found;
  }
  void FindClose(TcvFindFileRec&) override { ++Closed; }

  bool Found = true;
  int32_t EntryAttr = 0;
  int32_t SeenAttr = -1;
  int Closed = 0;
};

TEST(FileSystemTest, FileExistsWantsAFoundEntryThatIsNoDirectory) {
  struct TCase {
    bool Found;
    int32_t Attr;
    bool Exists;
  };
  const TCase cases[] = {
      {true, 0, true}, {true, faReadOnly, true}, {true, faDirectory, false}, {false, 0, false}};
  for (const TCase& c : cases) {
    TScriptedSearch fs;
    fs.Found = c.Found;
    fs.EntryAttr = c.Attr;
    EXPECT_EQ(fs.FileExists("t.dat"), c.Exists) << c.Found << " " << c.Attr;
    EXPECT_EQ(fs.SeenAttr, 0);
    EXPECT_EQ(fs.Closed, 1);
  }
  // The search is ended also when the file system raises.
  TScriptedSearch fs;
  EXPECT_THROW(fs.FileExists("broken"), EInOutError);
  EXPECT_EQ(fs.Closed, 1);
}

TEST(FileSystemTest, DefaultsOfTheBase) {
  TcvOSFileSystem fs;
  TcvFileSystem& base = fs;
  EXPECT_EQ(base.TcvFileSystem::GetRootDir(), "/");
  EXPECT_TRUE(base.ForceDirectories("/no/such/folder"));
  base.Open();
  base.Close();
}

}  // namespace
