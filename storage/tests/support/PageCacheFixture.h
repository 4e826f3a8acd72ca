// The common ground of the page-cache tests: a scratch folder, a counting
// file system rooted there, a manager of the test's own and helpers to make
// files of page-sized patterns and clients on them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/os/tests/support/TestFiles.h"
#include "storage/ClientStorage.h"
#include "storage/StoragePageSite.h"
#include "storage/tests/support/CountingFileSystem.h"

class PageCacheTest : public ::testing::Test {
protected:
  static constexpr int32_t P = 8192;

  PageCacheTest() : FFileSystem(FDir.Path()) {}

  // Count bytes: byte i of the file is Seed + i div 4096 (so every 4096-byte
  // half of a file-system page has a value of its own).
  static std::string Pattern(int64_t Count, char Seed = 'A') {
    std::string bytes(size_t(Count), '\0');
    for (int64_t i = 0; i < Count; ++i) bytes[size_t(i)] = char(Seed + i / 4096);
    return bytes;
  }

  std::string Path(const std::string& Name) { return FDir / Name; }

  // A client of the test's manager on Name (session 1 unless given).
  std::unique_ptr<TKdbClientStorage> Client(const std::string& Name, int16_t Session = 1) {
    auto client = std::make_unique<TKdbClientStorage>(FManager, Session, &FFileSystem);
    client->FileName = std::u16string(Name.begin(), Name.end());
    return client;
  }

  // Opens Name with page size PageSize (0 leaves it to the storage).
  std::unique_ptr<TKdbClientStorage> OpenClient(const std::string& Name, int32_t PageSize = 0, int16_t Session = 1) {
    auto client = Client(Name, Session);
    if (PageSize) client->SetPageSize(PageSize);
    client->Open(false, false);
    return client;
  }

  // The message of the EKdbPageManager that Action raises, as UTF-8.
  template <class TAction>
  static std::string PageManagerError(TAction&& Action) {
    try {
      Action();
    } catch (const EKdbPageManager& e) {
      return e.what();
    }
    return "no exception";
  }

  TTempDir FDir;
  TCountingFileSystem FFileSystem;
  TKdbPageManager FManager;
};
