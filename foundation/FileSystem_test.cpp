#include "foundation/FileSystem.h"

#include <gtest/gtest.h>

#include <span>
#include <utility>
#include <vector>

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
  // Only the scripted search answers.
  bool FoundAsNamed(const std::string&) override { return false; }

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

// A file system that sees its writes only in WriteAt gets a gathered write
// as one write of the joined bytes.
TEST(FileSystemTest, TheBaseGathersIntoOneWrite) {
  struct TRecorder : TcvOSFileSystem {
    int32_t WriteAt(int32_t, const void* Buffer, int64_t Position, int32_t Count) override {
      const auto* bytes = static_cast<const uint8_t*>(Buffer);
      Writes.emplace_back(Position, std::vector<uint8_t>(bytes, bytes + Count));
      return Count;
    }
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> Writes;
  } fs;
  const uint8_t a[] = {1, 2, 3};
  const uint8_t b[] = {4, 5};
  const std::span<const uint8_t> pieces[] = {a, {}, b};
  EXPECT_EQ(fs.TcvFileSystem::WriteGatherAt(7, pieces, 8192), 5);
  ASSERT_EQ(fs.Writes.size(), 1u);
  EXPECT_EQ(fs.Writes[0].first, 8192);
  EXPECT_EQ(fs.Writes[0].second, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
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
