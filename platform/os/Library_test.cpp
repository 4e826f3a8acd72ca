/*
 * Checks TLibrary against a real library named by KDB_TEST_LIBRARY: loading it under a differently
 * written name, calling its exports, and the error code and text left by failed loads and lookups.
 */
#include "platform/os/Library.h"

#include <gtest/gtest.h>

#include "platform/os/FileNames.h"
#include "platform/os/SysError.h"

namespace {

using TGetVersion = int32_t (*)();
using TCompareStrL = int32_t (*)(const char*, const char*, int32_t, int32_t, int32_t);

TEST(LibraryTest, LoadsByNameIgnoringCaseAndFindsExports) {
  std::string dir, name;
  SplitFilePath(KDB_TEST_LIBRARY, dir, name);
  // Windows names: another case and a backslash before the file name.
  std::string path = dir.substr(0, dir.size() - 1) + "\\kdbldr60.TST";
  std::unique_ptr<TLibrary> library = TLibrary::Load(path);
  ASSERT_NE(library, nullptr) << LastLibraryError();
  auto getVersion = reinterpret_cast<TGetVersion>(library->GetProcAddress("GetVersion"));
  auto compare = reinterpret_cast<TCompareStrL>(library->GetProcAddress("CompareStrL"));
  ASSERT_NE(getVersion, nullptr);
  ASSERT_NE(compare, nullptr);
  EXPECT_EQ(getVersion(), 600);
  EXPECT_LT(compare("abc", "abd", 3, 3, 0), 0);
  EXPECT_NE(library->GetProcAddress("CompareStrW"), nullptr);

  // A failed lookup leaves the library loaded and names the export in the thread's error text.
  EXPECT_EQ(library->GetProcAddress("SortKey"), nullptr);
  EXPECT_EQ(SysGetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_NE(LastLibraryError().find("SortKey"), std::string::npos);
}

TEST(LibraryTest, MissingOrBrokenLibraryIsAClearError) {
  std::string dir, name;
  SplitFilePath(KDB_TEST_LIBRARY, dir, name);
  EXPECT_EQ(TLibrary::Load(dir + "KdbLDr60.xyz"), nullptr);
  EXPECT_EQ(SysGetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_NE(LastLibraryError().find("KdbLDr60.xyz"), std::string::npos);
  // A file that is no library at all.
  EXPECT_EQ(TLibrary::Load(dir + "CMakeFiles/../Makefile"), nullptr);
  EXPECT_EQ(SysGetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
