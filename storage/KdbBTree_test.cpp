#include "storage/KdbBTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Memory.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "platform/os/Files.h"
#include "storage/KdbKeyLayout.h"
#include "storage/KdbKeys.h"
#include "storage/RelationList.h"
#include "storage/tests/support/InvariantChecks.h"
#include "storage/tests/support/PageCacheFixture.h"
#include "storage/tests/support/TestRelation.h"

namespace {

// Test keys: a signed 32-bit value in the first four bytes decides the
// order; the bytes after it are derived from the value, so a stored key can
// be told apart from a search key that carries zeros there.
bool IntKeyLess(const void* A, const void* B, uint8_t& Distinct, void*) {
  const int32_t a = TcvMemory::ReadInt32(A, 0);
  const int32_t b = TcvMemory::ReadInt32(B, 0);
  if (a == b) Distinct = 0;
  return a < b;
}

// Orders Tree's keys as IntKeyLess does, counting the comparisons in Count.
void CountCompares(TKdbBTree& Tree, int32_t& Count) {
  Tree.SetCompare(nullptr, [&Count](const void* A, const void* B, uint8_t& Distinct, void* Context) {
    ++Count;
    return IntKeyLess(A, B, Distinct, Context);
  });
}

std::vector<uint8_t> StoredKey(int32_t Value, int32_t Length) {
  std::vector<uint8_t> key(size_t(Length), 0);
  TcvMemory::WriteInt32(key.data(), 0, Value);
  for (int32_t i = 4; i < Length; ++i) key[size_t(i)] = uint8_t(Value * 7 + i);
  return key;
}

std::vector<uint8_t> SearchKey(int32_t Value, int32_t Length) {
  std::vector<uint8_t> key(size_t(Length), 0);
  TcvMemory::WriteInt32(key.data(), 0, Value);
  return key;
}

int32_t KeyValue(const std::vector<uint8_t>& Key) { return TcvMemory::ReadInt32(Key.data(), 0); }

// What NextKey (Forward) or PriorKey of Value answers for a tree of the
// keys in Model: 0 with Neighbour the key it hands out, or 1.
int32_t ModelStep(const std::map<int32_t, bool>& Model, int32_t Value, bool Forward, int32_t& Neighbour) {
  const auto at = Model.find(Value);
  if (at == Model.end() || (Forward ? std::next(at) == Model.end() : at == Model.begin())) return 1;
  Neighbour = Forward ? std::next(at)->first : std::prev(at)->first;
  return 0;
}

// Hex of a tree page of 4-byte keys whose entries all point at Child: the
// keys First, First + Step, ... (Count of them).
std::string PageHex(bool Wide, int32_t Child, int32_t Count, int32_t First, int32_t Step) {
  std::string page(Wide ? 6 : 4, '\0');
  TcvMemory::WriteInt32(page.data(), 0, Child);
  TcvMemory::WriteInt16(page.data(), Wide ? 4 : 2, int16_t(Count));
  for (int32_t i = 0; i < Count; ++i) {
    std::string entry(Wide ? 8 : 6, '\0');
    TcvMemory::WriteInt32(entry.data(), 0, Child);
    TcvMemory::WriteInt32(entry.data(), Wide ? 4 : 2, First + i * Step);
    page += entry;
  }
  return ToHex(page);
}

std::string Padded(std::string Bytes, size_t Size) {
  Bytes.resize(Size, '\0');
  return Bytes;
}

// A tree file read with the offsets of the format, independently of the
// tree's own code.
struct TTreeImage {
  TTreeImage(std::string FileBytes, int32_t Level) : Bytes(std::move(FileBytes)), Wide(Level >= 4), Level(Level) {
    EXPECT_GE(Bytes.size(), 256u) << "no tree file";
    if (Bytes.size() < 256) Bytes.resize(256, '\0');
    if (Wide) {
      PageSize = Int(0, 6);
      KeyLength = Word(0, 10);
      EntrySize = Word(0, 12);
      Depth = Word(0, 14);
      PageCount = Int(0, 16);
      Half = Word(0, 20);
      Max = Word(0, 22);
      FreeHead = Int(0, 24);
    } else {
      PageSize = uint16_t(Word(0, 0));
      KeyLength = Word(0, 2);
      EntrySize = Word(0, 4);
      Depth = Word(0, 6);
      PageCount = uint16_t(Word(0, 8));
      Half = Word(0, 10);
      Max = Word(0, 12);
      FreeHead = PageSize >= 256 ? Word(0, PageSize - 2) : 0;
    }
  }
  int32_t Word(int32_t Page, int32_t Offset) const {
    return TcvMemory::ReadInt16(Bytes.data(), size_t(Page) * PageSize + Offset);
  }
  int32_t Int(int32_t Page, int32_t Offset) const {
    return TcvMemory::ReadInt32(Bytes.data(), size_t(Page) * PageSize + Offset);
  }
  int32_t Count(int32_t Page) const { return Word(Page, Wide ? 4 : 2); }
  int32_t EntryOffset(int32_t Index) const { return (Wide ? 6 : 4) + (Index - 1) * EntrySize; }
  int32_t Child(int32_t Page, int32_t Slot) const {
    const int32_t offset = Slot == 0 ? 0 : EntryOffset(Slot);
    return Wide ? Int(Page, offset) : uint16_t(Word(Page, offset));
  }
  int32_t FreeLink(int32_t Page) const { return Wide ? Int(Page, 0) : Word(Page, 0); }
  std::string_view Key(int32_t Page, int32_t Index) const {
    return std::string_view(Bytes).substr(size_t(Page) * PageSize + EntryOffset(Index) + (Wide ? 4 : 2),
                                          size_t(KeyLength));
  }
  int32_t KeyValue(int32_t Page, int32_t Index) const {
    return TcvMemory::ReadInt32(Key(Page, Index).data(), 0);
  }
  std::vector<int32_t> Keys(int32_t Page) const {
    std::vector<int32_t> keys;
    for (int32_t i = 1; i <= Count(Page); ++i) keys.push_back(KeyValue(Page, i));
    return keys;
  }

  std::string Bytes;
  bool Wide;
  int32_t Level;
  int32_t PageSize, KeyLength, EntrySize, Depth, PageCount, Half, Max, FreeHead;
};

// Checks every invariant of a flushed tree file against the keys it should
// hold: one visit per page, leaves at the depth, fill between half and
// maximum, keys ascending with their stored bytes, and every page either in
// the tree or free (in the free list from level 3 on).
void ExpectSoundTree(const TTreeImage& Image, const std::vector<int32_t>& Expected) {
  ASSERT_GE(int64_t(Image.Bytes.size()), int64_t(Image.PageCount + 1) * Image.PageSize);
  std::vector<int> use(size_t(Image.PageCount) + 1, 0);
  std::vector<int32_t> keys;
  std::function<void(int32_t, int32_t)> walk = [&](int32_t page, int32_t level) {
    ASSERT_TRUE(page >= 1 && page <= Image.PageCount) << "page " << page;
    ASSERT_EQ(use[size_t(page)]++, 0) << "page " << page << " reached twice";
    const int32_t count = Image.Count(page);
    ASSERT_LE(count, Image.Max);
    if (level > 1) {
      ASSERT_GE(count, Image.Half) << "page " << page;
    }
    const bool leaf = level == Image.Depth;
    ASSERT_EQ(Image.Child(page, 0) == 0, leaf) << "page " << page;
    for (int32_t i = 1; i <= count; ++i) {
      if (!leaf) walk(Image.Child(page, i - 1), level + 1);
      if (leaf) {
        ASSERT_EQ(Image.Child(page, i), 0);
      }
      const int32_t value = Image.KeyValue(page, i);
      const std::vector<uint8_t> stored = StoredKey(value, Image.KeyLength);
      ASSERT_EQ(Image.Key(page, i), std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
      keys.push_back(value);
    }
    if (!leaf && count > 0) walk(Image.Child(page, count), level + 1);
  };
  if (Image.Depth > 0) walk(1, 1);
  EXPECT_EQ(keys, Expected);
  int32_t free = 0;
  if (Image.Level >= 3) {
    for (int32_t page = Image.FreeHead; page != 0; page = -Image.FreeLink(page)) {
      ASSERT_TRUE(page >= 1 && page <= Image.PageCount);
      ASSERT_EQ(use[size_t(page)]++, 0) << "free page " << page << " in use";
      ASSERT_EQ(Image.Count(page), 0);
      ++free;
    }
  } else {
    EXPECT_EQ(Image.FreeHead, 0);
    for (int32_t page = 1; page <= Image.PageCount; ++page)
      if (!use[size_t(page)]) {
        EXPECT_EQ(Image.Count(page), 0);
        EXPECT_EQ(Image.FreeLink(page), 0);
        use[size_t(page)] = 1;
        ++free;
      }
  }
  for (int32_t page = 1; page <= Image.PageCount; ++page) EXPECT_EQ(use[size_t(page)], 1) << "page " << page;
}

// A run of random and rising inserts, deletes and searches against a
// std::map: Steps steps over values in a range of Range, the whole tree
// compared with the model every SoundEvery steps (closed and opened again
// every second time), and with CheckEveryStep its invariants and the
// cache's checked after every step.
struct TModelRun {
  int16_t Level;
  int32_t PageSize;
  int32_t KeyLength;
  int32_t Range;
  int32_t Steps;
  int32_t SoundEvery;
  bool CheckEveryStep;
};

class BTreeTest : public PageCacheTest {
protected:
  std::unique_ptr<TKdbBTree> NewTree(int16_t Level) {
    auto tree = std::make_unique<TKdbBTree>(Client("t.ind"));
    tree->SetTableLevel(Level);
    tree->SetCompare(nullptr, IntKeyLess);
    return tree;
  }

  std::unique_ptr<TKdbBTree> CreateTree(int16_t Level, int32_t PageSize, int32_t KeyLength, int32_t AreaSize = 0) {
    auto tree = NewTree(Level);
    EXPECT_EQ(tree->CreateFile(u"t.ind", PageSize, KeyLength, AreaSize, nullptr), 0);
    return tree;
  }

  std::unique_ptr<TKdbBTree> OpenTree(int16_t Level) {
    auto tree = NewTree(Level);
    EXPECT_EQ(tree->OpenFile(u"t.ind", false, false), 0);
    return tree;
  }

  static int32_t Insert(TKdbBTree& Tree, int32_t Value) {
    return Tree.Insert(StoredKey(Value, Tree.GetKeyLength()).data());
  }
  static int32_t Delete(TKdbBTree& Tree, int32_t Value) {
    return Tree.Delete(SearchKey(Value, Tree.GetKeyLength()).data());
  }

  // Every key from FirstKey along NextKey.
  static std::vector<int32_t> Keys(TKdbBTree& Tree) {
    std::vector<int32_t> keys;
    std::vector<uint8_t> key(size_t(Tree.GetKeyLength()));
    for (int32_t r = Tree.FirstKey(key.data()); r == 0; r = Tree.NextKey(key.data())) keys.push_back(KeyValue(key));
    return keys;
  }

  // The file's bytes after a flush.  A created file is held exclusively:
  // the tree closes it for the read and opens it again.
  std::string FileBytes(TKdbBTree& Tree) {
    EXPECT_EQ(Tree.Flush(), 0);
    Tree.Close();
    std::string bytes = ReadTestFile(Path("t.ind"));
    EXPECT_EQ(Tree.OpenFile(u"t.ind", false, false), 0);
    return bytes;
  }

  TTreeImage Image(TKdbBTree& Tree) { return TTreeImage(FileBytes(Tree), Tree.GetTableLevel()); }

  void RunModel(const TModelRun& Run, std::mt19937& Random);

  // t.ind at level 4 in pages of 256 bytes with keys of 8 bytes for First,
  // First + Step, ... up to Last (into Values), flushed and closed.
  void WriteKeys(int32_t First, int32_t Last, int32_t Step, std::vector<int32_t>& Values) {
    auto created = CreateTree(4, 256, 8);
    for (int32_t value = First; value <= Last; value += Step) {
      ASSERT_EQ(Insert(*created, value), 0);
      Values.push_back(value);
    }
    ASSERT_EQ(created->Flush(), 0);
    created->Close();
  }

  // The file t.ind from pages given as hex (page 0 the header), each padded
  // to PageSize, then padded with zeros to TotalPages pages.
  void WriteTreeFile(const std::vector<std::string>& Pages, int32_t PageSize, int32_t TotalPages = 0) {
    std::string bytes;
    for (const std::string& page : Pages) bytes += Padded(HexString(page), size_t(PageSize));
    if (TotalPages > 0) bytes.resize(size_t(TotalPages) * PageSize, '\0');
    WriteTestFile(Path("t.ind"), bytes);
  }
};

// ---------------------------------------------------------------------------
// Layout

TEST_F(BTreeTest, HeaderAndFirstPageFollowTheLayoutOfEachLevel) {
  struct Case {
    int16_t Level;
    const char* Header;  // up to the owner's area, which holds "OWNER!"
    const char* Page1;
  };
  const Case cases[] = {
      {1, "0010 0400 0600 0100 0100 5501 AA02 4F574E455221", "0000 0100 0000 44332211"},
      {2, "0010 0400 0600 0100 0100 5501 AA02 4F574E455221", "0000 0100 0000 44332211"},
      {3, "0010 0400 0600 0100 0100 5501 AA02 4F574E455221", "0000 0100 0000 44332211"},
      {4, "AF37E500 0400 00100000 0400 0800 0100 01000000 FF00 FE01 00000000 0000 4F574E455221",
       "00000000 0100 00000000 44332211"},
      {5, "AF37E500 0500 00100000 0400 0800 0100 01000000 FF00 FE01 00000000 0000 4F574E455221",
       "00000000 0100 00000000 44332211"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.Level);
    auto tree = CreateTree(c.Level, 4096, 4, 6);
    EXPECT_TRUE(tree->WriteUserArea(0, "OWNER!", 6));
    EXPECT_EQ(tree->Insert("\x44\x33\x22\x11"), 0);
    const std::string file = FileBytes(*tree);
    ASSERT_EQ(file.size(), 8192u);
    // The whole header page: fields, owner's area and (below level 4) the
    // free-list word in its last two bytes are as written, the rest zero.
    EXPECT_EQ(ToHex(file.substr(0, 4096)), ToHex(Padded(HexString(c.Header), 4096)));
    const std::string page1 = HexString(c.Page1);
    EXPECT_EQ(ToHex(file.substr(4096, page1.size())), ToHex(page1));
    tree->Close();

    auto reopened = OpenTree(c.Level);
    char area[6];
    EXPECT_TRUE(reopened->ReadUserArea(0, area, 6));
    EXPECT_EQ(std::string(area, 6), "OWNER!");
    EXPECT_EQ(Keys(*reopened), std::vector<int32_t>{0x11223344});
  }
}

// A depth-2 tree written by hand: root 1 over leaves 3 (10, 20) and 2 (60,
// 70) with separator 50, page size 256, key length 4.
const char* const HandTreeLevel3[] = {
    "0001 0400 0600 0200 0300 1500 2A00",
    "0300 0100 0200 32000000",
    "0000 0200 0000 3C000000 0000 46000000",
    "0000 0200 0000 0A000000 0000 14000000",
};
const char* const HandTreeLevel4[] = {
    "AF37E500 0400 00010000 0400 0800 0200 03000000 0F00 1E00 00000000",
    "03000000 0100 02000000 32000000",
    "00000000 0200 00000000 3C000000 00000000 46000000",
    "00000000 0200 00000000 0A000000 00000000 14000000",
};

TEST_F(BTreeTest, TreeWrittenByHandIsReadAndChangedInPlace) {
  struct Case {
    int16_t Level;
    const char* const* Pages;
    const char* Leaf3After;  // page 3 once 15 is inserted
  };
  const Case cases[] = {
      {3, HandTreeLevel3, "0000 0300 0000 0A000000 0000 0F000000 0000 14000000"},
      {4, HandTreeLevel4, "00000000 0300 00000000 0A000000 00000000 0F000000 00000000 14000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.Level);
    WriteTreeFile({c.Pages[0], c.Pages[1], c.Pages[2], c.Pages[3]}, 256);
    auto tree = OpenTree(c.Level);
    EXPECT_EQ(tree->GetDepth(), 2);
    EXPECT_EQ(tree->GetPageCount(), 3);
    EXPECT_EQ(Keys(*tree), (std::vector<int32_t>{10, 20, 50, 60, 70}));

    std::vector<uint8_t> key = SearchKey(30, 4);
    EXPECT_EQ(tree->FindKey(key.data()), 0);
    EXPECT_EQ(KeyValue(key), 50);
    key = SearchKey(25, 4);
    EXPECT_EQ(tree->FindKey(key.data()), 0) << "beyond the leaf: the separator above";
    EXPECT_EQ(KeyValue(key), 50);
    key = SearchKey(71, 4);
    EXPECT_EQ(tree->FindKey(key.data()), 1);
    key = SearchKey(50, 4);
    EXPECT_EQ(tree->PriorKey(key.data()), 0);
    EXPECT_EQ(KeyValue(key), 20);
    key = SearchKey(20, 4);
    EXPECT_EQ(tree->NextKey(key.data()), 0);
    EXPECT_EQ(KeyValue(key), 50);
    key = SearchKey(55, 4);
    EXPECT_EQ(tree->NextKey(key.data()), 1) << "not stored";
    EXPECT_EQ(tree->PriorKey(key.data()), 1);
    EXPECT_EQ(KeyValue(key), 55);
    EXPECT_EQ(tree->LastKey(key.data()), 0);
    EXPECT_EQ(KeyValue(key), 70);
    for (int32_t value : {10, 20, 50, 60, 70}) {
      const int32_t expected = value == 50 ? 3 : value < 50 ? value / 10 : value / 10 - 2;
      EXPECT_EQ(tree->GetKeyPosition(SearchKey(value, 4).data()), expected) << value;
    }
    int32_t count = -1, errors = -1;
    tree->CheckKeyOrder(count, errors);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(tree->GetStatus(), 0);

    EXPECT_EQ(tree->Insert(SearchKey(15, 4).data()), 0);
    EXPECT_EQ(tree->Insert(SearchKey(50, 4).data()), 1);
    EXPECT_EQ(tree->Flush(), 0);
    const std::string file = ReadTestFile(Path("t.ind"));
    const std::string leaf = HexString(c.Leaf3After);
    EXPECT_EQ(ToHex(file.substr(3 * 256, leaf.size())), ToHex(leaf));
    EXPECT_EQ(ToHex(file.substr(256, 256)), ToHex(Padded(HexString(c.Pages[1]), 256))) << "root unchanged";
  }
}

TEST_F(BTreeTest, FullRootPlusOneKeySplitsWithTheMedianAloneInPageOne) {
  // Keys 10 .. 10 x max fill the root; the new key lands below, at or above
  // the middle.  The right half goes to page 2, the left half to page 3 (the
  // page taken last), the median alone stays in page 1.
  struct Case {
    int16_t Level;
    int32_t NewKey;
    const char* Root;  // page 1 after the split
  };
  const Case cases[] = {
      {4, 155, "03000000 0100 02000000 9B000000"},
      {4, 5, "03000000 0100 02000000 96000000"},
      {4, 305, "03000000 0100 02000000 A0000000"},
      {3, 215, "0300 0100 0200 D7000000"},
      {1, 5, "0300 0100 0200 D2000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.Level << " key " << c.NewKey);
    auto tree = CreateTree(c.Level, 256, 4);
    const int32_t max = tree->GetMaxEntries();
    std::vector<int32_t> all;
    for (int32_t i = 1; i <= max; ++i) {
      ASSERT_EQ(Insert(*tree, 10 * i), 0);
      all.push_back(10 * i);
    }
    EXPECT_EQ(tree->GetDepth(), 1);
    ASSERT_EQ(Insert(*tree, c.NewKey), 0);
    all.push_back(c.NewKey);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(tree->GetDepth(), 2);
    EXPECT_EQ(tree->GetPageCount(), 3);

    const TTreeImage image = Image(*tree);
    const std::string root = HexString(c.Root);
    EXPECT_EQ(ToHex(image.Bytes.substr(256, root.size())), ToHex(root));
    const int32_t half = tree->GetHalf();
    const int32_t median = image.KeyValue(1, 1);
    EXPECT_EQ(image.Keys(3), std::vector<int32_t>(all.begin(), all.begin() + half));
    EXPECT_EQ(image.Keys(2), std::vector<int32_t>(all.begin() + half + 1, all.end()));
    EXPECT_EQ(median, all[size_t(half)]);
    ExpectSoundTree(image, all);
  }
}

TEST_F(BTreeTest, HeaderWordsKeptForAKeyOperationServeThatOperationOnly) {
  // Between DepthForKeyOperation and the operation the tree grows a level,
  // loses it again, is dropped or reloaded: every operation answers as the
  // same operation without the words kept.
  struct Case {
    const char* Between;
    std::function<void(TKdbBTree&, std::vector<int32_t>&)> Step;
  };
  auto grow = [](TKdbBTree& Tree, std::vector<int32_t>& All) {
    const int32_t depth = Tree.GetDepth();
    for (int32_t v = 1001; Tree.GetDepth() == depth; v += 2) {
      ASSERT_EQ(Insert(Tree, v), 0);
      All.push_back(v);
    }
  };
  auto shrink = [](TKdbBTree& Tree, std::vector<int32_t>& All) {
    const int32_t depth = Tree.GetDepth();
    while (Tree.GetDepth() == depth && All.size() > 1) {
      ASSERT_EQ(Delete(Tree, All.back()), 0);
      All.pop_back();
    }
  };
  const Case cases[] = {
      {"nothing", [](TKdbBTree&, std::vector<int32_t>&) {}},
      {"a level more", grow},
      {"a level less", shrink},
      {"dropped, then a level more",
       [&](TKdbBTree& Tree, std::vector<int32_t>& All) {
         Tree.DropKeptWords();
         grow(Tree, All);
       }},
      {"a reload",
       [](TKdbBTree& Tree, std::vector<int32_t>&) {
         EXPECT_EQ(Tree.Flush(), 0);
         EXPECT_EQ(Tree.Reload(), 0);
       }},
  };
  using TOperation = std::function<int32_t(TKdbBTree&, std::vector<uint8_t>&)>;
  const std::pair<const char*, TOperation> operations[] = {
      {"find", [](TKdbBTree& Tree, std::vector<uint8_t>& Key) { return Tree.FindKey(Key.data()); }},
      {"first", [](TKdbBTree& Tree, std::vector<uint8_t>& Key) { return Tree.FirstKey(Key.data()); }},
      {"last", [](TKdbBTree& Tree, std::vector<uint8_t>& Key) { return Tree.LastKey(Key.data()); }},
      {"next", [](TKdbBTree& Tree, std::vector<uint8_t>& Key) { return Tree.NextKey(Key.data()); }},
      {"prior", [](TKdbBTree& Tree, std::vector<uint8_t>& Key) { return Tree.PriorKey(Key.data()); }},
      {"delete", [](TKdbBTree& Tree, std::vector<uint8_t>& Key) { return Tree.Delete(Key.data()); }},
      {"replace",
       [](TKdbBTree& Tree, std::vector<uint8_t>& Key) {
         std::vector<uint8_t> same = Key;
         return Tree.Replace(Key.data(), same.data());
       }},
  };
  for (const Case& c : cases) {
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(std::string(c.Between) + ", " + name);
      std::vector<int32_t> results[2];
      std::vector<int32_t> keys[2];
      for (int32_t kept = 0; kept < 2; ++kept) {
        auto tree = CreateTree(4, 256, 4);
        std::vector<int32_t> all;
        for (int32_t v = 2; v <= 120; v += 2) {
          ASSERT_EQ(Insert(*tree, v), 0);
          all.push_back(v);
        }
        ASSERT_GE(tree->GetDepth(), 2);
        if (kept) {
          EXPECT_EQ(tree->DepthForKeyOperation(), tree->GetDepth());
        }
        c.Step(*tree, all);
        std::vector<uint8_t> key = StoredKey(all[all.size() / 2], tree->GetKeyLength());
        results[kept].push_back(operation(*tree, key));
        results[kept].push_back(KeyValue(key));
        keys[kept] = Keys(*tree);
        ExpectSoundTree(Image(*tree), keys[kept]);
      }
      EXPECT_EQ(results[1], results[0]);
      EXPECT_EQ(keys[1], keys[0]);
    }
  }
}

TEST_F(BTreeTest, PageSizeStartsAt4096AndDoublesUntilAPageHolds39Entries) {
  struct Case {
    int16_t Level;
    int32_t KeyLength;
    int32_t PageSize;
  };
  const Case cases[] = {
      {4, 4, 4096},     {4, 101, 4096},  {4, 102, 8192},  {4, 260, 16384}, {4, 1000, 65536},
      {3, 103, 4096},   {3, 104, 8192},  {3, 260, 16384}, {3, 1000, 16384},  // largest page of the level
      {2, 30000, 32768},                                                     // more than a page: refused below
  };
  for (const Case& c : cases) {
    auto tree = NewTree(c.Level);
    EXPECT_EQ(tree->PageSizeForKey(c.KeyLength, 1000), c.PageSize) << c.Level << " " << c.KeyLength;
  }
}

TEST_F(BTreeTest, CreateRefusesGeometriesThatCannotBeStored) {
  struct Case {
    int16_t Level;
    int32_t PageSize;
    int32_t KeyLength;
    int32_t AreaSize;
    int32_t Status;
  };
  const Case cases[] = {
      {3, 255, 4, 0, 98},
      {3, 16385, 4, 0, 98},
      {3, 32768, 30000, 0, 98},
      {4, 255, 4, 0, 98},
      {4, 16777216 + 1, 4, 0, 98},
      {4, 16385, 4, 0, 98},  // between tile sizes of the cache
      {4, 768, 4, 0, 98},
      {4, 16777216, 1, 0, 98},  // more entries than the 16-bit maximum holds
      {6, 4096, 4, 0, 98},
      {0, 4096, 4, 0, 98},
      {3, 256, 0, 0, 98},
      {3, 256, 125, 0, 98},  // one entry per page
      {3, 256, 124, 0, 0},   // two
      {4, 256, 122, 0, 98},
      {4, 256, 121, 0, 0},
      {3, 256, 4, 241, 98},  // owner's area over the free-list word
      {3, 256, 4, 240, 0},
      {4, 256, 4, 227, 98},
      {4, 256, 4, 226, 0},
      {3, 16384, 4, 57, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Level << " " << c.PageSize << " " << c.KeyLength << " " << c.AreaSize);
    auto tree = NewTree(c.Level);
    EXPECT_EQ(tree->CreateFile(u"t.ind", c.PageSize, c.KeyLength, c.AreaSize, nullptr), c.Status);
    EXPECT_EQ(tree->GetStatus(), c.Status);
    EXPECT_EQ(tree->IsOpen(), c.Status == 0);
  }
  auto tree = NewTree(4);
  EXPECT_EQ(tree->CreateFile(u"no/such/folder/t.ind", 4096, 4, 0, nullptr), 3);
  EXPECT_FALSE(tree->IsOpen());
}

TEST_F(BTreeTest, UserAreaStaysInsideTheHeaderPage) {
  for (int16_t level : {3, 4}) {
    auto tree = CreateTree(level, 256, 4);
    const int32_t room = level == 3 ? 256 - 2 - 14 : 256 - 30;
    std::string bytes(size_t(room), 'x');
    EXPECT_TRUE(tree->WriteUserArea(0, bytes.data(), room));
    EXPECT_FALSE(tree->WriteUserArea(1, bytes.data(), room));
    EXPECT_EQ(tree->GetStatus(), 1);
    EXPECT_FALSE(tree->ReadUserArea(-1, bytes.data(), 2));
    EXPECT_EQ(Insert(*tree, 1), 0);
    EXPECT_EQ(tree->GetFreePage(), 0) << "the area did not reach the free-list word";
    EXPECT_EQ(Keys(*tree), std::vector<int32_t>{1});
  }
  auto closed = NewTree(4);
  char byte;
  EXPECT_FALSE(closed->ReadUserArea(0, &byte, 1));
  EXPECT_EQ(closed->GetStatus(), 2);
}

// ---------------------------------------------------------------------------
// Operations

TEST_F(BTreeTest, EmptyTreesAnswerNothingThere) {
  auto tree = CreateTree(4, 256, 4);
  std::vector<uint8_t> key = SearchKey(1, 4);
  EXPECT_EQ(tree->FirstKey(key.data()), 2) << "depth 0";
  EXPECT_EQ(tree->GetStatus(), 0);
  EXPECT_EQ(tree->FindKey(key.data()), 1);
  EXPECT_EQ(tree->Delete(key.data()), 1);
  EXPECT_EQ(tree->GetKeyPosition(key.data()), 0);

  EXPECT_EQ(Insert(*tree, 1), 0);
  EXPECT_EQ(tree->GetDepth(), 1);
  EXPECT_EQ(tree->GetPageCount(), 1);
  EXPECT_EQ(Delete(*tree, 1), 0);
  EXPECT_EQ(tree->GetDepth(), 1);
  EXPECT_EQ(tree->FirstKey(key.data()), 1) << "an empty root leaf";
  EXPECT_EQ(tree->LastKey(key.data()), 1);
  EXPECT_EQ(tree->FindKey(key.data()), 1);
}

TEST_F(BTreeTest, ReadOnlyFilesRefuseChanges) {
  auto tree = CreateTree(4, 256, 4);
  ASSERT_EQ(Insert(*tree, 1), 0);
  EXPECT_EQ(tree->Flush(), 0);
  tree->Close();
  ASSERT_EQ(tree->OpenFile(u"t.ind", true, false), 0);
  EXPECT_EQ(Insert(*tree, 2), 2);
  EXPECT_EQ(tree->GetStatus(), 3);
  EXPECT_EQ(Delete(*tree, 1), 2);
  EXPECT_EQ(tree->Clear(), 3);
  EXPECT_FALSE(tree->WriteUserArea(0, "x", 1));
  EXPECT_EQ(Keys(*tree), std::vector<int32_t>{1});
}

// A flush that meets a write error fails; once the disk works again the
// next flush writes every change and succeeds, with no key change between.
TEST_F(BTreeTest, AFlushThatFailedSucceedsOnceTheWritesDo) {
  auto tree = CreateTree(4, 256, 4);
  for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(Insert(*tree, i), 0);
  FFileSystem.FailFromWrite = FFileSystem.Writes + 1;
  EXPECT_EQ(tree->Flush(), 3);
  EXPECT_EQ(tree->Flush(), 3);
  FFileSystem.FailFromWrite = 0;
  EXPECT_EQ(tree->Flush(), 0);
  EXPECT_EQ(tree->GetStatus(), 0);
  tree->Close();
  auto reopened = OpenTree(4);
  EXPECT_EQ(Keys(*reopened).size(), 300u);
}

TEST_F(BTreeTest, ClearEmptiesTheTreeAndFlushCutsTheFile) {
  auto tree = CreateTree(4, 256, 4);
  for (int32_t i = 0; i < 2000; ++i) ASSERT_EQ(Insert(*tree, i), 0);
  EXPECT_EQ(tree->Flush(), 0);
  EXPECT_GT(tree->GetFileSize(), 8192);
  EXPECT_EQ(tree->Clear(), 0);
  EXPECT_EQ(tree->GetDepth(), 0);
  EXPECT_EQ(tree->GetPageCount(), 0);
  EXPECT_EQ(FileBytes(*tree).size(), 8192u);
  EXPECT_EQ(Insert(*tree, 7), 0);
  EXPECT_EQ(Keys(*tree), std::vector<int32_t>{7});
}

// A flush with nothing changed since the last one writes nothing; what
// changed after a flush reaches the file with the next one.
TEST_F(BTreeTest, AFlushAfterAFlushWritesWhatChangedInBetween) {
  struct TCase {
    const char* What;
    std::function<void(TKdbBTree&)> Change;
    std::function<void(TKdbBTree&)> Check;
  };
  std::vector<int32_t> all(300);
  for (int32_t i = 0; i < 300; ++i) all[size_t(i)] = i;
  const TCase cases[] = {
      {"nothing", [](TKdbBTree&) {}, [&](TKdbBTree& Tree) { EXPECT_EQ(Keys(Tree), all); }},
      {"the owner's area", [](TKdbBTree& Tree) { EXPECT_TRUE(Tree.WriteUserArea(0, "AREA", 4)); },
       [](TKdbBTree& Tree) {
         char area[4] = {};
         EXPECT_TRUE(Tree.ReadUserArea(0, area, 4));
         EXPECT_EQ(std::string_view(area, 4), "AREA");
       }},
      {"an insert", [](TKdbBTree& Tree) { EXPECT_EQ(Insert(Tree, 1000), 0); },
       [](TKdbBTree& Tree) { EXPECT_EQ(Keys(Tree).back(), 1000); }},
      {"a delete", [](TKdbBTree& Tree) { EXPECT_EQ(Delete(Tree, 150), 0); },
       [](TKdbBTree& Tree) { EXPECT_EQ(Keys(Tree).size(), 299u); }},
      {"a clear", [](TKdbBTree& Tree) { EXPECT_EQ(Tree.Clear(), 0); },
       [](TKdbBTree& Tree) { EXPECT_TRUE(Keys(Tree).empty()); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto tree = CreateTree(4, 256, 4, 8);
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(Insert(*tree, i), 0);
    const std::string flushed = FileBytes(*tree);
    ASSERT_EQ(tree->Flush(), 0);
    const int32_t writes = FFileSystem.Writes;
    ASSERT_EQ(tree->Flush(), 0);
    EXPECT_EQ(FFileSystem.Writes, writes);
    c.Change(*tree);
    const std::string bytes = FileBytes(*tree);
    EXPECT_EQ(bytes == flushed, std::string_view(c.What) == "nothing");
    c.Check(*tree);
    tree->Close();
  }
}

TEST_F(BTreeTest, FreedPagesAreReusedFromLevelThreeOn) {
  // Fill the root and split it; deleting the smallest key merges the halves
  // back into the root, freeing both pages; refilling splits again.
  for (int16_t level = 1; level <= 5; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    auto tree = CreateTree(level, 256, 4);
    const int32_t max = tree->GetMaxEntries();
    for (int32_t i = 1; i <= max + 1; ++i) ASSERT_EQ(Insert(*tree, i), 0);
    ASSERT_EQ(tree->GetDepth(), 2);
    ASSERT_EQ(Delete(*tree, 1), 0);
    EXPECT_EQ(tree->GetDepth(), 1);
    EXPECT_EQ(tree->GetPageCount(), 3);
    const bool reuse = level >= 3;
    // Page 2 (right half) was freed first, then page 3 (the root's child).
    EXPECT_EQ(tree->GetFreePage(), reuse ? 3 : 0);
    TTreeImage image = Image(*tree);
    if (level == 3) {
      EXPECT_EQ(ToHex(image.Bytes.substr(254, 2)), "03 00");
    }
    if (reuse) {
      EXPECT_EQ(image.FreeLink(3), -2);
      EXPECT_EQ(image.FreeLink(2), 0);
    }
    std::vector<int32_t> all;
    for (int32_t i = 2; i <= max + 1; ++i) all.push_back(i);
    ExpectSoundTree(image, all);

    ASSERT_EQ(Insert(*tree, 1), 0);
    EXPECT_EQ(tree->GetDepth(), 2);
    EXPECT_EQ(tree->GetPageCount(), reuse ? 3 : 5);
    EXPECT_EQ(tree->GetFreePage(), 0);
    image = Image(*tree);
    // The left half lies in the page taken last.
    EXPECT_EQ(image.Child(1, 0), reuse ? 2 : 5);
    all.insert(all.begin(), 1);
    ExpectSoundTree(image, all);
  }
}

TEST_F(BTreeTest, KeyPositionIsCountedUpTo1000PagesAndEstimatedAbove) {
  // Keys of 60 bytes at level 4 in pages of 256 bytes: two per page at
  // most, so the tree is deep and has many pages.
  auto tree = CreateTree(4, 256, 60);
  ASSERT_EQ(tree->GetMaxEntries(), 2);
  int32_t n = 0;
  for (; tree->GetPageCount() < 990; ++n) ASSERT_EQ(Insert(*tree, 2 * n), 0);
  for (int32_t value : {0, 2, 200, 2 * (n - 1)})
    EXPECT_EQ(tree->GetKeyPosition(SearchKey(value, 60).data()), value / 2 + 1) << value;

  for (; tree->GetPageCount() <= 1000; ++n) ASSERT_EQ(Insert(*tree, 2 * n), 0);
  const TTreeImage image = Image(*tree);
  ASSERT_GT(image.PageCount, 1000);
  const int32_t value = 2 * (n / 2) + 1;
  int32_t position = 0;
  while (position < image.Count(1) && image.KeyValue(1, position + 1) <= value) ++position;
  const double estimate = std::nearbyint(double(image.PageCount) * 1.5 * image.Half * position / image.Count(1)) + 1;
  EXPECT_EQ(tree->GetKeyPosition(SearchKey(value, 60).data()), int32_t(estimate));
}

void BTreeTest::RunModel(const TModelRun& Run, std::mt19937& Random) {
  auto tree = CreateTree(Run.Level, Run.PageSize, Run.KeyLength);
  std::map<int32_t, bool> model;
  int32_t replaced = 0;
  // Every other run of 2000 steps takes rising values (wrapping round the
  // range), which the searches look for at the end of each page first.
  int32_t rising = 0;
  for (int32_t step = 1; step <= Run.Steps; ++step) {
    if ((step / 2000) % 2 == 1) rising += 1 + int32_t(Random() % 3);
    const int32_t value = ((step / 2000) % 2 == 1 ? rising % Run.Range : int32_t(Random() % Run.Range)) - 100;
    const int32_t op = int32_t(Random() % 100);
    std::vector<uint8_t> key = SearchKey(value, Run.KeyLength);
    if (op < 45) {
      // Often after a search for its gap (or for one near it), whose path
      // the insert takes over when it still leads there.
      if (op < 25) {
        std::vector<uint8_t> probe = SearchKey(value + int32_t(Random() % 3) - 1, Run.KeyLength);
        ASSERT_LE(tree->FindKey(probe.data()), 1);
      }
      const bool present = model.count(value) > 0;
      ASSERT_EQ(Insert(*tree, value), present ? 1 : 0) << "insert " << value << " step " << step;
      model[value] = true;
    } else if (op < 80) {
      const bool present = model.erase(value) > 0;
      ASSERT_EQ(tree->Delete(key.data()), present ? 0 : 1) << "delete " << value << " step " << step;
    } else if (op < 85) {
      // Replace value by one near it: in place only between its
      // neighbours, and only in a leaf (which the model cannot tell).
      const int32_t other = value + int32_t(Random() % 7) - 3;
      const auto at = model.find(value);
      const bool inPlace = at != model.end() && (other == value || !model.count(other)) &&
                           (at == model.begin() || std::prev(at)->first < other) &&
                           (std::next(at) == model.end() || other < std::next(at)->first);
      const int32_t r = tree->Replace(key.data(), StoredKey(other, Run.KeyLength).data());
      if (!inPlace) {
        ASSERT_EQ(r, 1) << "replace " << value << " by " << other << " step " << step;
      } else if (r == 0) {
        model.erase(at);
        model[other] = true;
        ++replaced;
      } else {
        ASSERT_EQ(r, 1) << "replace " << value << " by " << other << " step " << step;
      }
    } else if (op < 90) {
      const auto next = model.lower_bound(value);
      const int32_t r = tree->FindKey(key.data());
      ASSERT_EQ(r, next == model.end() ? 1 : 0) << "find " << value;
      if (r == 0) {
        ASSERT_EQ(key, StoredKey(next->first, Run.KeyLength));
      }
    } else {
      const bool forward = op < 95;
      const int32_t r = forward ? tree->NextKey(key.data()) : tree->PriorKey(key.data());
      int32_t neighbour = 0;
      const int32_t expected = ModelStep(model, value, forward, neighbour);
      ASSERT_EQ(r, expected) << (forward ? "next " : "prior ") << value;
      if (r == 0) {
        ASSERT_EQ(KeyValue(key), neighbour);
      }
    }
    ASSERT_EQ(tree->GetStatus(), 0);
    if (Run.CheckEveryStep) {
      ASSERT_EQ(tree->CheckInvariants(), TKdbInvariantReport()) << "step " << step;
      ASSERT_EQ(FManager.CheckInvariants(), TKdbInvariantReport()) << "step " << step;
    }
    if (step % Run.SoundEvery == 0) {
      std::vector<int32_t> expected;
      for (const auto& entry : model) expected.push_back(entry.first);
      ASSERT_EQ(Keys(*tree), expected);
      int32_t count = 0, errors = 0;
      tree->CheckKeyOrder(count, errors);
      ASSERT_EQ(count, int32_t(expected.size()));
      ASSERT_EQ(errors, 0);
      ASSERT_EQ(tree->CheckInvariants(), TKdbInvariantReport()) << "step " << step;
      ASSERT_NO_FATAL_FAILURE(ExpectSoundTree(Image(*tree), expected));
      if (step % (2 * Run.SoundEvery) == 0) {
        ASSERT_EQ(tree->Close(), 0);
        ASSERT_EQ(tree->OpenFile(u"t.ind", false, false), 0);
        ASSERT_EQ(Keys(*tree), expected);
      }
    }
  }
  EXPECT_GT(replaced, Run.Steps / 240);
}

// Long random runs of inserts, deletes and searches against a std::map, over
// every level and several key lengths, with reopening after flushes; then
// shorter runs over fewer values, whose trees stay small enough to have
// every invariant checked after every step.
TEST_F(BTreeTest, RandomAndRisingOperationsAgreeWithAModel) {
  struct Case {
    int16_t Level;
    int32_t PageSize;
    int32_t KeyLength;
  };
  const Case cases[] = {
      {1, 256, 4}, {2, 256, 37}, {3, 256, 4}, {3, 512, 60}, {4, 256, 4}, {4, 256, 60}, {5, 256, 13},
  };
  // A fixed seed, so that a failure repeats; change it here to explore other runs.
  const uint32_t seed = 20261212;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  for (const bool small : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (small ? "small, " : "") << "level " << c.Level << " page " << c.PageSize
                                      << " key " << c.KeyLength);
      const TModelRun run = small ? TModelRun{c.Level, c.PageSize, c.KeyLength, 300, 6000, 2000, true}
                                  : TModelRun{c.Level, c.PageSize, c.KeyLength, 4000, 24000, 4000, false};
      ASSERT_NO_FATAL_FAILURE(RunModel(run, random));
    }
  }
}

// ---------------------------------------------------------------------------
// Limits and damage

TEST_F(BTreeTest, PageLimitRefusesASplitWithoutChangingTheTree) {
  // Level 3, pages of 256 bytes, 42 keys of 4 bytes per page; the file holds
  // 32764 pages, two below the limit of 32766.
  const std::string root = PageHex(false, 0, 42, 10, 10);
  const std::string header = "0001 0400 0600 0100 FC7F 1500 2A00";
  WriteTreeFile({header, root}, 256, 32765);
  {
    auto tree = OpenTree(3);
    ASSERT_EQ(tree->GetPageCount(), 32764);
    // The root split takes the last two pages.
    ASSERT_EQ(Insert(*tree, 5), 0);
    EXPECT_EQ(tree->GetDepth(), 2);
    EXPECT_EQ(tree->GetPageCount(), 32766);
    EXPECT_EQ(tree->Flush(), 0);
  }
  {
    // Filling the left leaf needs one page more: refused, nothing changed.
    auto tree = OpenTree(3);
    int32_t value = 1;
    int32_t r = 0;
    for (; r == 0; value += 2) r = Insert(*tree, 11 + value - 1);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(tree->GetStatus(), 171);
    const int32_t refused = 11 + value - 3;
    EXPECT_EQ(tree->GetDepth(), 2);
    EXPECT_EQ(tree->GetPageCount(), 32766);
    std::vector<uint8_t> key = SearchKey(refused, 4);
    EXPECT_EQ(tree->FindKey(key.data()), 0);
    EXPECT_NE(KeyValue(key), refused);
    int32_t count = 0, errors = 0;
    tree->CheckKeyOrder(count, errors);
    EXPECT_EQ(count, 43 + (value - 3) / 2);
    EXPECT_EQ(errors, 0);
  }
  // A full root at the limit: the split needs two pages and the second is
  // beyond the limit, so nothing at all changes and the keys stay whole.
  const std::string fullHeader = "0001 0400 0600 0100 FD7F 1500 2A00";
  WriteTreeFile({fullHeader, root}, 256, 32766);
  const std::string before = ReadTestFile(Path("t.ind"));
  {
    auto tree = OpenTree(3);
    EXPECT_EQ(Insert(*tree, 215), 2);
    EXPECT_EQ(tree->GetStatus(), 171);
    EXPECT_EQ(tree->GetDepth(), 1);
    EXPECT_EQ(tree->GetPageCount(), 32765);
    std::vector<int32_t> expected;
    for (int32_t i = 1; i <= 42; ++i) expected.push_back(10 * i);
    EXPECT_EQ(Keys(*tree), expected);
    EXPECT_EQ(tree->Flush(), 0);
  }
  EXPECT_EQ(ReadTestFile(Path("t.ind")) == before, true) << "the file is unchanged";
}

TEST_F(BTreeTest, FreePagesServeASplitAtThePageLimit) {
  // The tree is at the limit, but pages 5 and 9 are free: the root split
  // takes 5 for the right half and 9 for the left half.
  const std::string root = PageHex(false, 0, 42, 10, 10);
  std::vector<std::string> pages(10, "");
  pages[0] = "0001 0400 0600 0100 FE7F 1500 2A00";
  pages[0] = ToHex(Padded(HexString(pages[0]), 254)) + " 0500";
  pages[1] = root;
  pages[5] = "F7FF 0000";  // next free: 9
  pages[9] = "0000 0000";
  WriteTreeFile(pages, 256, 32767);
  auto tree = OpenTree(3);
  EXPECT_EQ(tree->GetFreePage(), 5);
  ASSERT_EQ(Insert(*tree, 5), 0);
  EXPECT_EQ(tree->GetDepth(), 2);
  EXPECT_EQ(tree->GetPageCount(), 32766);
  EXPECT_EQ(tree->GetFreePage(), 0);
  const TTreeImage image = Image(*tree);
  EXPECT_EQ(image.Child(1, 0), 9);
  EXPECT_EQ(image.Child(1, 1), 5);
  EXPECT_EQ(image.Keys(9).front(), 5);
}

TEST_F(BTreeTest, DamagedHeadersAreRefusedWhenOpened) {
  // A sound depth-2 tree of five keys (pages of 256 bytes, keys of 4), then
  // one header field changed at a time.
  struct Case {
    int16_t Level;
    int32_t Offset;
    const char* Bytes;
    const char* What;
  };
  const Case cases[] = {
      {4, 0, "AE", "signature"},
      {4, 4, "0500", "level"},
      {4, 6, "2C010000", "page size 300"},
      {4, 6, "80000000", "page size 128"},
      {4, 6, "00000002", "page size beyond the level"},
      {4, 10, "0000", "key length 0"},
      {4, 12, "0900", "entry size"},
      {4, 20, "0000", "half 0"},
      {4, 20, "10002000", "maximum beyond the page"},
      {4, 22, "1D00", "maximum not twice half"},
      {4, 14, "1F00", "depth 31"},
      {4, 14, "FFFF", "depth -1"},
      {4, 14, "0400", "depth above page count"},
      {4, 16, "E8030000", "page count beyond the file"},
      {4, 16, "FFFFFFFF", "page count negative"},
      {4, 16, "FFFFFF7F", "page count beyond the limit"},
      {4, 24, "04000000", "free-list head beyond page count"},
      {3, 0, "0140", "page size 16385"},
      {3, 6, "1F00", "depth 31"},
      {3, 10, "2B00 5600", "maximum beyond the page"},
      {3, 8, "FF7F", "page count beyond the limit"},
      {3, 254, "FFFF", "free-list head negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.Level << ": " << c.What);
    const char* const* pages = c.Level == 3 ? HandTreeLevel3 : HandTreeLevel4;
    WriteTreeFile({pages[0], pages[1], pages[2], pages[3]}, 256);
    std::string file = ReadTestFile(Path("t.ind"));
    const std::string patch = HexString(c.Bytes);
    file.replace(size_t(c.Offset), patch.size(), patch);
    WriteTestFile(Path("t.ind"), file);
    auto tree = NewTree(c.Level);
    EXPECT_EQ(tree->OpenFile(u"t.ind", false, false), -2);
    EXPECT_EQ(tree->GetStatus(), 2);
    EXPECT_FALSE(tree->IsOpen());
  }
  WriteTreeFile({HandTreeLevel4[0], HandTreeLevel4[1], HandTreeLevel4[2], HandTreeLevel4[3]}, 256);
  EXPECT_EQ(NewTree(3)->OpenFile(u"t.ind", false, false), -2) << "a level-4 file opened at level 3";
  EXPECT_EQ(NewTree(5)->OpenFile(u"t.ind", false, false), -2) << "at level 5";
  EXPECT_EQ(NewTree(4)->OpenFile(u"missing.ind", false, false), -2);
  WriteTestFile(Path("t.ind"), "");
  EXPECT_EQ(NewTree(4)->OpenFile(u"t.ind", false, false), -2) << "empty";
}

// A depth beyond the 30 levels of the path, in a file of 40 pages that its
// page count covers: only the depth itself refuses it, and one level less
// opens.
TEST_F(BTreeTest, ADepthBeyondThePathIsRefusedOnItsOwn) {
  struct Case {
    int16_t Level;
    int32_t DepthOffset, PageCountOffset;
    const char* PageCount;
  };
  for (const Case c : {Case{4, 14, 16, "28000000"}, Case{3, 6, 8, "2800"}}) {
    for (const char* depth : {"1E00", "1F00"}) {
      SCOPED_TRACE(testing::Message() << "level " << c.Level << ", depth bytes " << depth);
      const char* const* pages = c.Level == 3 ? HandTreeLevel3 : HandTreeLevel4;
      WriteTreeFile({pages[0], pages[1], pages[2], pages[3]}, 256, 41);
      std::string file = ReadTestFile(Path("t.ind"));
      const std::string count = HexString(c.PageCount), levels = HexString(depth);
      file.replace(size_t(c.PageCountOffset), count.size(), count);
      file.replace(size_t(c.DepthOffset), levels.size(), levels);
      WriteTestFile(Path("t.ind"), file);
      auto tree = NewTree(c.Level);
      const bool refused = std::string(depth) == "1F00";
      EXPECT_EQ(tree->OpenFile(u"t.ind", false, false), refused ? -2 : 0);
      EXPECT_EQ(tree->IsOpen(), !refused);
      if (!refused) {
        EXPECT_EQ(tree->GetDepth(), 30);
        EXPECT_EQ(tree->GetPageCount(), 40);
      }
    }
  }
}

TEST_F(BTreeTest, DamagedPagesGiveStatusTwoAndChangeNothing) {
  // The hand-written level-4 tree with one page word changed at a time.
  struct Case {
    int32_t Page;
    int32_t Offset;
    const char* Bytes;
    const char* What;
  };
  const Case cases[] = {
      {1, 0, "01000000", "leftmost child is the root itself"},
      {1, 6, "01000000", "a child link back to the root"},
      {1, 6, "03000000", "both links to one leaf"},
      {1, 0, "04000000", "child beyond the page count"},
      {1, 0, "00000000", "a leaf above the depth"},
      {1, 0, "FEFFFFFF", "a free-list link as child"},
      {3, 4, "1F00", "entry count above the maximum"},
      {3, 4, "FFFF", "entry count negative"},
      {2, 0, "03000000", "an inner page at the depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> pages(HandTreeLevel4, HandTreeLevel4 + 4);
    std::string page = Padded(HexString(pages[size_t(c.Page)]), 256);
    const std::string patch = HexString(c.Bytes);
    page.replace(size_t(c.Offset), patch.size(), patch);
    pages[size_t(c.Page)] = ToHex(page);
    WriteTreeFile(pages, 256);
    const std::string before = ReadTestFile(Path("t.ind"));
    auto tree = OpenTree(4);

    int32_t count = 0, errors = 0;
    tree->CheckKeyOrder(count, errors);
    EXPECT_TRUE(tree->GetStatus() != 0 || errors > 0) << "the walk sees the damage";
    // A caller's walk in either direction ends.
    for (bool forward : {true, false}) {
      std::vector<uint8_t> key(4);
      int32_t steps = 0;
      int32_t r = forward ? tree->FirstKey(key.data()) : tree->LastKey(key.data());
      for (; r == 0 && steps < 100; ++steps) r = forward ? tree->NextKey(key.data()) : tree->PriorKey(key.data());
      EXPECT_LT(steps, 10);
    }
    // Every operation either works on the sound part or reports status 2.
    for (int32_t value : {5, 10, 15, 20, 50, 55, 60, 70, 75}) {
      std::vector<uint8_t> key = SearchKey(value, 4);
      for (int32_t r : {tree->FindKey(key.data()), tree->NextKey(key.data()), tree->PriorKey(key.data()),
                        tree->Insert(key.data()), tree->Delete(key.data())})
        if (r == 2) {
          EXPECT_EQ(tree->GetStatus(), 2);
        }
      tree->GetKeyPosition(key.data());
    }
    tree->Close();
  }
}

// Small sound trees of 4-byte keys in pages of 256 bytes, half 1 and
// maximum 2: at level 4 the root 50 over the leaves 10 20 (page 3) and
// 60 70 (page 2), alone or with the free pages 4 and 5; at level 2 the
// same tree beside page 4, marked free.
const std::vector<std::string> SmallTree4 = {
    "AF37E500 0400 00010000 0400 0800 0200 03000000 0100 0200 00000000",
    "03000000 0100 02000000 32000000",
    "00000000 0200 00000000 3C000000 00000000 46000000",
    "00000000 0200 00000000 0A000000 00000000 14000000",
};
const std::vector<std::string> SmallTreeWithFreePages4 = {
    "AF37E500 0400 00010000 0400 0800 0200 05000000 0100 0200 04000000",
    "03000000 0100 02000000 32000000",
    "00000000 0200 00000000 3C000000 00000000 46000000",
    "00000000 0200 00000000 0A000000 00000000 14000000",
    "FBFFFFFF 0000",
    "00000000 0000",
};
const std::vector<std::string> SmallTree2 = {
    "0001 0400 0600 0200 0400 0100 0200",
    "0300 0100 0200 32000000",
    "0000 0200 0000 3C000000 0000 46000000",
    "0000 0200 0000 0A000000 0000 14000000",
    "0000 0000",
};

// Each damage written by hand into a sound tree breaks one invariant, which
// the check names without changing the tree, its status, its pages in the
// cache or the compare's Distinct byte.  A damage of the header is written
// after the open (which would refuse it) and read by a refresh.
TEST_F(BTreeTest, TheInvariantCheckNamesWhatADamagedTreeBreaks) {
  struct TCase {
    const char* What;
    int16_t Level;
    const std::vector<std::string>* Pages;
    int32_t Page;
    int32_t Offset;
    const char* Bytes;
    int32_t Invariant;  // 0: sound
  };
  const TCase cases[] = {
      {"sound", 4, &SmallTree4, 0, 0, "", 0},
      {"sound with free pages", 4, &SmallTreeWithFreePages4, 0, 0, "", 0},
      {"sound with a page marked free", 2, &SmallTree2, 0, 0, "", 0},
      {"depth above the page count", 4, &SmallTree4, 0, 14, "0400", 1},
      {"key length changed", 4, &SmallTree4, 0, 10, "0500", 1},
      {"a child link beyond the page count", 4, &SmallTree4, 1, 0, "04000000", 2},
      {"an inner page at the depth", 4, &SmallTree4, 2, 0, "03000000", 2},
      {"a leaf entry with a child link", 4, &SmallTree4, 2, 6, "03000000", 2},
      {"keys out of order in a leaf", 4, &SmallTree4, 3, 10, "1E000000", 3},
      {"a leaf key beyond its separator", 4, &SmallTree4, 3, 18, "37000000", 3},
      {"an empty leaf", 4, &SmallTree4, 2, 4, "0000", 4},
      {"entry count above the maximum", 4, &SmallTree4, 2, 4, "0300", 4},
      {"a root above leaves without keys", 4, &SmallTree4, 1, 4, "0000", 4},
      {"two links to one leaf", 4, &SmallTree4, 1, 6, "03000000", 5},
      {"a free list that comes back", 4, &SmallTreeWithFreePages4, 5, 0, "FCFFFFFF", 5},
      {"a free page holding an entry", 4, &SmallTreeWithFreePages4, 4, 4, "0100", 5},
      {"a leaf in the free list", 4, &SmallTreeWithFreePages4, 0, 24, "03000000", 5},
      {"pages in neither", 4, &SmallTreeWithFreePages4, 0, 24, "00000000", 5},
      {"a page outside the tree not marked free", 2, &SmallTree2, 4, 2, "0100", 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> pages = *c.Pages;
    auto patch = [&] {
      std::string page = Padded(HexString(pages[size_t(c.Page)]), 256);
      const std::string bytes = HexString(c.Bytes);
      page.replace(size_t(c.Offset), bytes.size(), bytes);
      pages[size_t(c.Page)] = ToHex(page);
      WriteTreeFile(pages, 256);
    };
    const bool header = c.Page == 0;
    if (!header) patch();
    if (header) WriteTreeFile(pages, 256);
    auto tree = OpenTree(c.Level);
    if (header) {
      patch();
      ASSERT_EQ(tree->Refresh(), 0);
    }
    tree->Distinct = 7;
    const TKdbInvariantReport report = tree->CheckInvariants();
    if (c.Invariant == 0)
      EXPECT_EQ(report, TKdbInvariantReport());
    else
      EXPECT_TRUE(NamesInvariant(report, c.Invariant));
    EXPECT_EQ(tree->GetStatus(), 0);
    EXPECT_EQ(tree->Distinct, 7);
    EXPECT_FALSE(FManager.StorageHasChanges(tree->GetStorage().StorageNo()));
    EXPECT_EQ(FManager.CheckInvariants(), TKdbInvariantReport());
  }
}

// Every used byte of every page of the small trees, set to values that
// make links, counts and keys point anywhere: the check ends and reports
// only numbered lines, and nothing it leaves behind is changed.
TEST_F(BTreeTest, TheInvariantCheckEndsOnEveryDamageOfAByte) {
  const uint8_t values[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x7F, 0x80, 0xFF};
  // Byte At of the file becomes Value, in place.
  auto poke = [this](int64_t At, uint8_t Value) {
    TFileHandleOwner file(
        SysOpenFile(Path("t.ind"), TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::OpenExisting));
    ASSERT_EQ(SysWriteAt(file.Get(), &Value, 1, At), 1);
  };
  for (const std::vector<std::string>* tree : {&SmallTree4, &SmallTreeWithFreePages4}) {
    WriteTreeFile(*tree, 256);
    const std::string sound = ReadTestFile(Path("t.ind"));
    for (size_t page = 0; page < tree->size(); ++page) {
      // The header is damaged after the open, which would refuse it.
      const size_t used = page == 0 ? 28 : 6 + 2 * 8;
      for (size_t offset = 0; offset < used; ++offset) {
        const int64_t at = int64_t(page * 256 + offset);
        for (const uint8_t value : values) {
          SCOPED_TRACE(testing::Message() << "page " << page << " byte " << offset << " = " << int(value));
          if (page > 0) poke(at, value);
          auto opened = OpenTree(4);
          if (page == 0) {
            poke(at, value);
            ASSERT_EQ(opened->Refresh(), 0);
          }
          for (const std::string& line : opened->CheckInvariants())
            EXPECT_TRUE(line == "..." || (line.size() > 3 && line[0] == 'I' && line[1] >= '1' && line[1] <= '5' &&
                                          line[2] == ':'))
                << line;
          EXPECT_EQ(opened->GetStatus(), 0);
          EXPECT_FALSE(FManager.StorageHasChanges(opened->GetStorage().StorageNo()));
          opened.reset();
          poke(at, uint8_t(sound[size_t(at)]));
        }
      }
    }
  }
}

TEST_F(BTreeTest, WalksOverPagesLinkedTwiceEnd) {
  // Depth 3 in three pages: every child link of the root leads to page 2,
  // every one of page 2 to leaf 3.  A walk would visit the leaf once per
  // path; the page count bounds it.
  WriteTreeFile({"AF37E500 0400 00010000 0400 0800 0300 03000000 0F00 1E00 00000000", PageHex(true, 2, 30, 1001, 1),
                 PageHex(true, 3, 30, 101, 1),
                 "00000000 0100 00000000 01000000"},
                256);
  auto tree = OpenTree(4);
  int32_t count = 0, errors = 0;
  tree->CheckKeyOrder(count, errors);
  EXPECT_EQ(tree->GetStatus(), 2);
  EXPECT_LT(count, 100);
  EXPECT_EQ(tree->GetKeyPosition(SearchKey(1030, 4).data()), 0);
  EXPECT_EQ(tree->GetStatus(), 2);
}

TEST_F(BTreeTest, DamagedFreeListRefusesTheSplitAndChangesNothing) {
  struct Case {
    const char* Page2;
    const char* What;
  };
  const Case cases[] = {
      {"FEFFFFFF 0000", "page 2 links to itself"},
      {"F6FFFFFF 0000", "link beyond the page count"},
      {"00000000 0100", "the head page holds an entry"},
  };
  const std::string root = PageHex(true, 0, 30, 10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteTreeFile({"AF37E500 0400 00010000 0400 0800 0100 02000000 0F00 1E00 02000000", root, c.Page2}, 256);
    const std::string before = ReadTestFile(Path("t.ind"));
    {
      auto tree = OpenTree(4);
      EXPECT_EQ(Insert(*tree, 155), 2);
      EXPECT_EQ(tree->GetStatus(), 2);
      EXPECT_EQ(tree->GetDepth(), 1);
      EXPECT_EQ(Keys(*tree).size(), 30u);
      EXPECT_EQ(tree->Flush(), 0);
    }
    EXPECT_TRUE(ReadTestFile(Path("t.ind")) == before);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Stepping from the last key handed out

// Walks along NextKey and PriorKey from the key each step hands out, while
// keys come and go through this tree and through a second tree over the
// same file on a storage of its own, as another session's: the two take
// turns, each flushing its changes before the other refreshes; clears in
// between.
TEST_F(BTreeTest, StepsFromTheLastKeyAgreeWithAModelWhileTheTreeChanges) {
  struct Case {
    int16_t Level;
    int32_t KeyLength;
  };
  const Case cases[] = {{2, 4}, {3, 9}, {4, 4}, {5, 13}};
  const uint32_t seed = 20261213;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  TCountingFileSystem otherFileSystem(Path(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.Level << " key " << c.KeyLength);
    {
      auto created = CreateTree(c.Level, 256, c.KeyLength);
      ASSERT_EQ(created->Flush(), 0);
      created->Close();
    }
    auto walker = OpenTree(c.Level);
    TKdbBTree other(std::make_unique<TKdbClientStorage>(FManager, 2, &otherFileSystem));
    other.SetTableLevel(c.Level);
    other.SetCompare(nullptr, IntKeyLess);
    ASSERT_EQ(other.OpenFile(u"t.ind", false, false), 0);
    TKdbBTree* changer = walker.get();
    std::map<int32_t, bool> model;
    std::vector<uint8_t> at;  // the walker's key; empty when it has none
    const int32_t range = 3000;
    for (int32_t step = 1; step <= 20000; ++step) {
      const int32_t op = int32_t(random() % 100);
      const int32_t value = int32_t(random() % range);
      if (op >= 50 && random() % 8 == 0) {
        // The other session's turn begins or ends.
        TKdbBTree* next = changer == walker.get() ? &other : walker.get();
        ASSERT_EQ(changer->Flush(), 0);
        ASSERT_EQ(next->Refresh(), 0);
        changer = next;
      }
      if (op < 45 && !at.empty()) {
        if (changer != walker.get()) {
          ASSERT_EQ(changer->Flush(), 0);
          ASSERT_EQ(walker->Refresh(), 0);
          changer = walker.get();
        }
        const bool forward = op < 30;
        std::vector<uint8_t> key = at;
        const int32_t r = forward ? walker->NextKey(key.data()) : walker->PriorKey(key.data());
        int32_t neighbour = 0;
        const int32_t expected = ModelStep(model, KeyValue(at), forward, neighbour);
        ASSERT_EQ(r, expected) << (forward ? "next of " : "prior of ") << KeyValue(at) << " step " << step;
        if (r == 0) {
          ASSERT_EQ(key, StoredKey(neighbour, c.KeyLength));
          at = key;
        } else {
          at.clear();
        }
      } else if (op < 50) {
        if (changer != walker.get()) continue;
        std::vector<uint8_t> key = SearchKey(value, c.KeyLength);
        const int32_t which = int32_t(random() % 3);
        const int32_t r = which == 0 ? walker->FindKey(key.data()) : which == 1 ? walker->FirstKey(key.data())
                                                                                : walker->LastKey(key.data());
        if (r == 0) {
          const int32_t expected = which == 0   ? model.lower_bound(value)->first
                                   : which == 1 ? model.begin()->first
                                                : model.rbegin()->first;
          ASSERT_EQ(key, StoredKey(expected, c.KeyLength)) << "step " << step;
          at = key;
        } else {
          at.clear();
        }
      } else if (op < 75) {
        ASSERT_EQ(Insert(*changer, value), model.count(value) ? 1 : 0) << "insert " << value << " step " << step;
        model[value] = true;
      } else if (op < 98) {
        // Now and then the walker's own key or its neighbour goes.
        int32_t gone = value;
        if (!at.empty() && op < 85) gone = KeyValue(at) + (op % 3) - 1;
        ASSERT_EQ(Delete(*changer, gone), model.erase(gone) ? 0 : 1) << "delete " << gone << " step " << step;
      } else if (op < 99) {
        ASSERT_EQ(changer->Flush(), 0);
      } else if (random() % 4 == 0) {
        ASSERT_EQ(changer->Clear(), 0);
        model.clear();
      }
      ASSERT_EQ(changer->GetStatus(), 0) << "step " << step;
      // The tree whose turn it is sees the file as it is; the other one's
      // cache may be behind until its turn.
      ASSERT_EQ(changer->CheckInvariants(), TKdbInvariantReport()) << "step " << step;
      ASSERT_EQ(FManager.CheckInvariants(), TKdbInvariantReport()) << "step " << step;
    }
    ASSERT_EQ(changer->Flush(), 0);
    ASSERT_EQ(walker->Refresh(), 0);
    std::vector<int32_t> expected;
    for (const auto& entry : model) expected.push_back(entry.first);
    ASSERT_EQ(Keys(*walker), expected);
    other.Close();
    walker->Close();
  }
}

// A step within a leaf from the key just handed out compares once (that
// the step moved on); a search from the root would compare on every level.
TEST_F(BTreeTest, AStepWithinALeafDoesNotSearchFromTheRoot) {
  auto tree = CreateTree(4, 256, 4);
  for (int32_t value = 1; value <= 2000; ++value) ASSERT_EQ(Insert(*tree, value), 0);
  ASSERT_GE(tree->GetDepth(), 3);
  int32_t compares = 0;
  CountCompares(*tree, compares);
  std::vector<uint8_t> key = SearchKey(700, 4);
  ASSERT_EQ(tree->FindKey(key.data()), 0);
  int32_t leafSteps = 0;
  for (int32_t value = 701; value <= 900; ++value) {
    compares = 0;
    ASSERT_EQ(tree->NextKey(key.data()), 0);
    ASSERT_EQ(KeyValue(key), value);
    if (compares == 1) ++leafSteps;
  }
  // Leaves here hold 15 to 30 keys; only the step up to the parent's key
  // and the one down into the next leaf search from the root.
  EXPECT_GE(leafSteps, 160);
  compares = 0;
  ASSERT_EQ(tree->PriorKey(key.data()), 0);
  EXPECT_EQ(KeyValue(key), 899);
  EXPECT_EQ(compares, 1);
  // After a change the next step searches from the root again.
  ASSERT_EQ(Insert(*tree, 5000), 0);
  compares = 0;
  ASSERT_EQ(tree->NextKey(key.data()), 0);
  EXPECT_EQ(KeyValue(key), 900);
  EXPECT_GT(compares, 1);
}

// A delete of the key a search just handed out, or of the key a step from
// it left within its leaf, goes along the path that search left: it
// compares at most twice per level above the leaf and once to find the
// side of the step.  Whatever moved the path or the tree in between (also
// another tree object changing the pages of the same file in the shared
// cache), the delete searches again and still removes exactly that key.
TEST_F(BTreeTest, ADeleteOfTheKeyJustFoundGoesAlongTheSearchPath) {
  struct Case {
    const char* Between;
    bool AlongThePath;
  };
  const Case cases[] = {{"nothing", true},          {"position of another key", false},
                        {"insert elsewhere", false}, {"next key", true},
                        {"prior key", true},         {"two next keys", false},
                        {"refresh", false},          {"search key bytes", false},
                        {"other tree deletes", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Between);
    std::vector<int32_t> expected;
    ASSERT_NO_FATAL_FAILURE(WriteKeys(1, 2000, 1, expected));
    expected.erase(std::find(expected.begin(), expected.end(), 1234));
    auto tree = OpenTree(4);
    auto other = OpenTree(4);
    const int32_t depth = tree->GetDepth();
    ASSERT_GE(depth, 3);
    int32_t compares = 0;
    CountCompares(*tree, compares);
    std::vector<uint8_t> key = SearchKey(1234, 8);
    ASSERT_EQ(tree->FindKey(key.data()), 0);
    ASSERT_EQ(key, StoredKey(1234, 8));
    const std::string between = c.Between;
    if (between == "position of another key") {
      EXPECT_GT(tree->GetKeyPosition(StoredKey(10, 8).data()), 0);
    } else if (between == "insert elsewhere") {
      ASSERT_EQ(Insert(*tree, 5000), 0);
      expected.push_back(5000);
    } else if (between == "next key" || between == "prior key" || between == "two next keys") {
      // 1234 lies inside its leaf: the steps stay in it.
      std::vector<uint8_t> step = key;
      const bool forward = between != "prior key";
      ASSERT_EQ(forward ? tree->NextKey(step.data()) : tree->PriorKey(step.data()), 0);
      if (between == "two next keys") {
        ASSERT_EQ(tree->NextKey(step.data()), 0);
      }
      ASSERT_EQ(KeyValue(step), between == "two next keys" ? 1236 : forward ? 1235 : 1233);
    } else if (between == "refresh") {
      ASSERT_EQ(tree->Refresh(), 0);
    } else if (between == "search key bytes") {
      key = SearchKey(1234, 8);
    } else if (between == "other tree deletes") {
      ASSERT_EQ(Delete(*other, 1233), 0);
      expected.erase(std::find(expected.begin(), expected.end(), 1233));
    }
    compares = 0;
    ASSERT_EQ(tree->Delete(key.data()), 0);
    ASSERT_EQ(tree->GetStatus(), 0);
    if (c.AlongThePath)
      EXPECT_LE(compares, 2 * (depth - 1) + 1);
    else
      EXPECT_GT(compares, 2 * (depth - 1) + 1);
    EXPECT_EQ(Keys(*tree), expected);
    other->Close();
    ASSERT_NO_FATAL_FAILURE(ExpectSoundTree(Image(*tree), expected));
  }
}

// A replace of the key beside the one replaced last (a table moves its last
// records one after another into deleted ones' places) goes along the path
// that replace left, kept apart from the other operations' path: it
// compares twice per level above the leaf and twice for the neighbours.
// Whatever changed the tree or the cache in between, the replace answers
// and changes exactly what a search from the root gives.
TEST_F(BTreeTest, AReplaceBesideTheLastOneGoesAlongItsPath) {
  struct Case {
    const char* Between;
    // 1 along the kept path, 0 from the root, -1 either.
    int32_t Along;
  };
  const Case cases[] = {{"nothing", 1},
                        {"a search elsewhere", 1},
                        {"a delete elsewhere", -1},
                        {"another tree deletes the key", -1},
                        {"the leaf emptied around the key", -1},
                        {"the leaf split", -1},
                        {"refresh", -1},
                        {"close and open", 0},
                        {"a key in another leaf", 0},
                        {"a new key that does not fit", -1},
                        {"the same key again", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Between);
    const std::string between = c.Between;
    std::vector<int32_t> expected;
    ASSERT_NO_FATAL_FAILURE(WriteKeys(10, 20000, 10, expected));
    auto tree = OpenTree(4);
    auto other = OpenTree(4);
    const int32_t depth = tree->GetDepth();
    ASSERT_GE(depth, 3);
    auto replace = [&](int32_t Old, int32_t New) {
      const int32_t r = tree->Replace(StoredKey(Old, 8).data(), StoredKey(New, 8).data());
      if (r == 0) *std::find(expected.begin(), expected.end(), Old) = New;
      return r;
    };
    ASSERT_EQ(replace(12300, 12301), 0);
    int32_t oldValue = 12290, newValue = 12291, result = 0;
    if (between == "a search elsewhere") {
      std::vector<uint8_t> key = SearchKey(500, 8);
      ASSERT_EQ(tree->FindKey(key.data()), 0);
    } else if (between == "a delete elsewhere") {
      ASSERT_EQ(Delete(*tree, 500), 0);
      expected.erase(std::find(expected.begin(), expected.end(), 500));
    } else if (between == "another tree deletes the key") {
      ASSERT_EQ(Delete(*other, 12290), 0);
      expected.erase(std::find(expected.begin(), expected.end(), 12290));
      result = 1;
    } else if (between == "the leaf emptied around the key") {
      for (int32_t value = 12000; value <= 12600; value += 10) {
        if (value == 12290 || value == 12300) continue;
        ASSERT_EQ(Delete(*tree, value), 0);
        expected.erase(std::find(expected.begin(), expected.end(), value));
      }
    } else if (between == "the leaf split") {
      for (int32_t value = 12281; value <= 12289; ++value) {
        ASSERT_EQ(Insert(*tree, value), 0);
        expected.push_back(value);
      }
      std::sort(expected.begin(), expected.end());
      newValue = 12292;
    } else if (between == "refresh") {
      ASSERT_EQ(tree->Flush(), 0);
      ASSERT_EQ(tree->Refresh(), 0);
    } else if (between == "close and open") {
      ASSERT_EQ(tree->Flush(), 0);
      ASSERT_EQ(tree->Close(), 0);
      ASSERT_EQ(tree->OpenFile(u"t.ind", false, false), 0);
    } else if (between == "a key in another leaf") {
      oldValue = 3000;
      newValue = 3001;
    } else if (between == "a new key that does not fit") {
      newValue = 12279;
      result = 1;
    } else if (between == "the same key again") {
      oldValue = 12301;
      newValue = 12302;
    }
    int32_t compares = 0;
    CountCompares(*tree, compares);
    ASSERT_EQ(replace(oldValue, newValue), result);
    ASSERT_EQ(tree->GetStatus(), 0);
    if (c.Along == 1) {
      EXPECT_LE(compares, 2 * (depth - 1) + 2);
    } else if (c.Along == 0) {
      EXPECT_GT(compares, 2 * (depth - 1) + 2);
    }
    EXPECT_EQ(Keys(*tree), expected);
    other->Close();
    ASSERT_NO_FATAL_FAILURE(ExpectSoundTree(Image(*tree), expected));
  }
}

// A tree that shrank back to its root and then loses its last key stays a
// sound empty tree: the root-shrink of an earlier delete is not done again.
TEST_F(BTreeTest, DeletingEveryKeyAfterTheRootShrankLeavesAnEmptyTree) {
  for (int16_t level : {int16_t(2), int16_t(4)}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    auto tree = CreateTree(level, 256, 4);
    const int32_t count = tree->GetMaxEntries() + 1;
    for (int32_t value = 1; value <= count; ++value) ASSERT_EQ(Insert(*tree, value), 0);
    ASSERT_EQ(tree->GetDepth(), 2);
    for (int32_t value = 1; value <= count; ++value) {
      ASSERT_EQ(Delete(*tree, value), 0) << value;
      ASSERT_EQ(tree->GetStatus(), 0);
    }
    EXPECT_EQ(tree->GetDepth(), 1);
    EXPECT_EQ(Keys(*tree), std::vector<int32_t>());
    ASSERT_EQ(Insert(*tree, 7), 0);
    EXPECT_EQ(Keys(*tree), std::vector<int32_t>{7});
    ASSERT_NO_FATAL_FAILURE(ExpectSoundTree(Image(*tree), {7}));
  }
}

// ---------------------------------------------------------------------------
// Search through a key layout

// A tree ordered by a relation's keys searches with the key layout's order
// inlined; the same order handed over as a plain compare takes the general
// search.  Both trees get the same random inserts, deletes, finds and steps
// over keys of one whole number, of one short text (case, '^', letters
// beyond ASCII, prefixes) and of both fields, with many equal values: every
// answer, key handed out and equal-values flag agrees.
TEST_F(BTreeTest, ASearchThroughAKeyLayoutAnswersAsTheGeneralSearch) {
  TTestLanguageCoreScope core;
  TKdbServices services{1};
  const std::string texts[] = {"", "a", "A", "ab", "aB", "abc", "b", "^a", "_", "\xE4", "\xC4x", "abcdefghij", "Z"};
  std::mt19937 random(20261216);
  for (const int16_t level : {int16_t(3), int16_t(5)})
    for (int32_t shape = 0; shape < 3; ++shape) {
      SCOPED_TRACE("level " + std::to_string(level) + ", shape " + std::to_string(shape));
      TTestRelation relation(services, level);
      relation.AddColumn(ctLongInt, "N", 0, 0);
      relation.AddColumn(ctString, "T", 0, 10);
      relation.OpenForTest();
      const TKdbIndexDef definition = shape == 0   ? IndexDefOf({{1, 4, uint8_t(ctLongInt)}})
                                      : shape == 1 ? IndexDefOf({{2, 11, uint8_t(ctString)}})
                                                   : IndexDefOf({{2, 11, uint8_t(ctString)}, {1, 4, uint8_t(ctLongInt)}});
      const int32_t keyLength = TKdbKeyLayout(relation, definition).KeyLength();
      TKdbRelationKeyOrder plainOrder(relation);
      TKdbBTree layoutTree(Client("a.ind")), plainTree(Client("b.ind"));
      layoutTree.SetTableLevel(level);
      plainTree.SetTableLevel(level);
      layoutTree.SetCompare(const_cast<TKdbIndexDef*>(&definition), RelationKeyCompare(relation));
      plainTree.SetCompare(const_cast<TKdbIndexDef*>(&definition),
                           [&plainOrder](const void* A, const void* B, uint8_t& Distinct, void* Context) {
                             return plainOrder(A, B, Distinct, Context);
                           });
      ASSERT_EQ(layoutTree.CreateFile(u"a.ind", 256, keyLength, 0, nullptr), 0);
      ASSERT_EQ(plainTree.CreateFile(u"b.ind", 256, keyLength, 0, nullptr), 0);
      // A key of a random value (from few, so that values repeat) and record.
      const auto randomKey = [&](int32_t RecNo) {
        std::vector<uint8_t> key(size_t(keyLength), 0);
        SetKeyRecNo(key, RecNo);
        const std::string& text = texts[random() % std::size(texts)];
        const int32_t number = int32_t(random() % 40) - 20;
        uint8_t* field = key.data() + KdbKeyRecNoSize;
        if (shape != 0) {
          field[0] = uint8_t(text.size());
          std::copy(text.begin(), text.end(), field + 1);
          field += 11;
        }
        if (shape != 1) TcvMemory::WriteInt32(field, 0, number);
        return key;
      };
      std::vector<std::vector<uint8_t>> stored;
      int32_t distinctSeen = 0;
      for (int32_t step = 0; step < 3000; ++step) {
        const uint32_t what = random() % 10;
        if (what < 5 || stored.empty()) {
          const std::vector<uint8_t> key = randomKey(1 + int32_t(random() % 100000));
          layoutTree.Distinct = plainTree.Distinct = 1;
          const int32_t inserted = layoutTree.Insert(key.data());
          ASSERT_EQ(inserted, plainTree.Insert(key.data())) << "insert, step " << step;
          ASSERT_EQ(layoutTree.Distinct, plainTree.Distinct) << "insert, step " << step;
          distinctSeen += layoutTree.Distinct == 0 ? 1 : 0;
          if (inserted == 0) stored.push_back(key);
        } else if (what < 7) {
          const size_t at = random() % stored.size();
          // The key found first, so that the delete may go along its path.
          std::vector<uint8_t> found = stored[at], other = stored[at];
          ASSERT_EQ(layoutTree.FindKey(found.data()), plainTree.FindKey(other.data())) << "step " << step;
          ASSERT_EQ(layoutTree.Delete(stored[at].data()), plainTree.Delete(stored[at].data())) << "step " << step;
          stored.erase(stored.begin() + std::ptrdiff_t(at));
        } else {
          // A search key: record number 0 sorts before the stored ones.
          std::vector<uint8_t> a = randomKey(what == 7 ? 0 : 100001), b = a;
          const int32_t found = layoutTree.FindKey(a.data());
          ASSERT_EQ(found, plainTree.FindKey(b.data())) << "find, step " << step;
          ASSERT_EQ(a, b) << "find, step " << step;
          for (int32_t n = 0; n < 3 && found == 0; ++n) {
            const int32_t next = what == 9 ? layoutTree.PriorKey(a.data()) : layoutTree.NextKey(a.data());
            ASSERT_EQ(next, what == 9 ? plainTree.PriorKey(b.data()) : plainTree.NextKey(b.data()));
            ASSERT_EQ(a, b) << "step, step " << step;
            if (next != 0) break;
          }
        }
      }
      EXPECT_GT(distinctSeen, 0);
      EXPECT_GT(layoutTree.GetDepth(), 2);
      EXPECT_EQ(layoutTree.CheckInvariants(), TKdbInvariantReport());
      EXPECT_EQ(plainTree.CheckInvariants(), TKdbInvariantReport());
    }
  ResetRelationList();
}
