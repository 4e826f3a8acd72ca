/*
 * Checks the path routines with tables of inputs and expected texts, each failure naming its case.
 * The cases mix both delimiters and cover names without a folder, without an extension or with a
 * point in a folder name.
 */
#include "foundation/Paths.h"

#include <gtest/gtest.h>

TEST(PathsTest, ExpandRelativePath) {
  struct TCase {
    const char* Base;
    const char* Name;
    const char* Expected;
  };
  // Only leading steps are resolved, so "x/../y" keeps its middle part. An absolute name returns
  // with its own backslashes, while a joined one gets "/". The relative base "rel" climbs to
  // nothing and leaves just "x".
  const TCase cases[] = {
      {"/data/sub", "../x.dat", "/data/x.dat"},
      {"/data/sub/", "..\\x.dat", "/data/x.dat"},
      {"/data", "./x.dat", "/data/x.dat"},
      {"/data", ".\\x.dat", "/data/x.dat"},
      {"/data", "/other/y.dat", "/other/y.dat"},
      {"/data", "\\other\\y.dat", "\\other\\y.dat"},
      {"/data", "", "/data/"},
      {"/data/", "", "/data/"},
      {"/data/a/b", "../../x", "/data/x"},
      {"/data", "../../../x", "/x"},
      {"\\", "t.dat", "/t.dat"},
      {"/data", "sub/x.dat", "/data/sub/x.dat"},
      {"/data", "x/../y", "/data/x/../y"},
      {"/data", "...", "/data/..."},
      {"rel", "../x", "x"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ExpandRelativePath(c.Base, c.Name), c.Expected) << c.Base << " + " << c.Name;
}

TEST(PathsTest, IsAbsolutePath) {
  EXPECT_TRUE(IsAbsolutePath("/data"));
  EXPECT_TRUE(IsAbsolutePath("\\data"));
  EXPECT_FALSE(IsAbsolutePath("data/x"));
  // Only the first character counts, so a drive letter does not make a path absolute.
  EXPECT_FALSE(IsAbsolutePath("C:data"));
  EXPECT_FALSE(IsAbsolutePath(""));
}

TEST(PathsTest, NamePartsAndJoins) {
  struct TCase {
    const char* Name;
    const char* Dir;
    const char* Base;
    const char* Ext;
  };
  // Only the last point starts the extension, which leaves "archiv.tar" as a base. In ".profile"
  // that point is the first character, so the base is empty. The twenty digits are cut to the
  // point and fifteen digits.
  const TCase cases[] = {
      {"/data/kunden.dat", "/data/", "kunden", ".dat"},
      {"C:\\Daten\\archiv.tar.gz", "C:\\Daten\\", "archiv.tar", ".gz"},
      {"/data.d/noext", "/data.d/", "noext", ""},
      {"plain", "", "plain", ""},
      {"/x/.profile", "/x/", "", ".profile"},
      {"/x/a.12345678901234567890", "/x/", "a", ".123456789012345"},
  };
  for (const TCase& c : cases) {
    std::string dir, base, ext;
    SplitShortFileName(c.Name, dir, base, ext);
    EXPECT_EQ(dir, c.Dir) << c.Name;
    EXPECT_EQ(base, c.Base) << c.Name;
    EXPECT_EQ(ext, c.Ext) << c.Name;
    EXPECT_EQ(ExtractShortFileBase(c.Name), c.Base) << c.Name;
    EXPECT_EQ(ExtractFileNameNoExt(c.Name), c.Base) << c.Name;
  }
  // MakeFileName drops the folder and extension that come with the name; JoinFileName below keeps
  // the name whole, so "kunden.x" becomes "kunden.x.dat".
  EXPECT_EQ(MakeFileName("/data", "/old/kunden.dat", ".ind"), "/data/kunden.ind");
  EXPECT_EQ(MakeFileName("\\data\\", "kunden", ".ind"), "\\data\\kunden.ind");
  EXPECT_EQ(MakeFileName("", "kunden.dat", ".net"), "kunden.net");
  EXPECT_EQ(JoinFileName("/data", "kunden.x", ".dat"), "/data/kunden.x.dat");
  EXPECT_EQ(JoinFileName("", "kunden", ".dat"), "kunden.dat");
}

TEST(PathsTest, GetMediaFileType) {
  struct TCase {
    const char* Name;
    int Type;
  };
  // In "/d.gif/x" the point belongs to the folder, and ".gifs" only begins like a known extension;
  // both must give 0.
  const TCase cases[] = {{"picture.jpeg", 6}, {"x.tif", 0},   {"a.BMP", 1}, {"a.dib", 1},       {"b.Pcx", 2},
                         {"s.wav", 3},        {"m.wmf", 4},   {"m.EMF", 4}, {"g.gif", 5},       {"j.JPG", 6},
                         {"noext", 0},        {"/d.gif/x", 0}, {"x.gifs", 0}, {"\\p\\q.jpg", 6}};
  for (const TCase& c : cases) EXPECT_EQ(GetMediaFileType(c.Name), c.Type) << c.Name;
}
