// Random page reads and writes on a file eight times the cache size:
// through the page cache (client storage and page site) and through plain
// positioned reads and writes of the same pages.  Compare the pairs of
// figures of one run; absolute times depend on the machine.
//
// Files grown from empty, as a table filled after it was created: one
// transaction of changed pages far beyond a small cache (every load over
// the limit), and lookups of cached pages in a file that grew to fill a
// cache of the engine's default size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/OSFileSystem.h"
#include "platform/os/Files.h"
#include "storage/ClientStorage.h"
#include "storage/StoragePageSite.h"

namespace {

constexpr int32_t kPageSize = 8192;
constexpr int32_t kCacheKiB = 4096;
constexpr int32_t kPages = kCacheKiB * 1024 / kPageSize * 8;
// Changed pages stay cached until flushed: flush after this many writes.
constexpr int32_t kWritesPerFlush = 128;

// The scratch file, made once and removed at exit.
class TBenchFile {
public:
  TBenchFile() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    FDir = (std::filesystem::temp_directory_path() / ("kdb_pagecache_bench_" + std::to_string(stamp))).string();
    SysCreateDirectory(FDir);
    TFileHandleOwner file(
        SysOpenFile(Path(), TFileAccess::Write, TFileShare::Exclusive, TFileDisposition::CreateAlways));
    std::vector<char> page(kPageSize);
    for (int32_t n = 0; n < kPages; ++n) {
      std::fill(page.begin(), page.end(), char(n));
      SysWriteAt(file.Get(), page.data(), kPageSize, int64_t(n) * kPageSize);
    }
  }
  ~TBenchFile() {
    SysDeleteFile(Path());
    SysRemoveDirectory(FDir);
  }
  const std::string& Dir() const { return FDir; }
  std::string Path() const { return FDir + "/pages.dat"; }

private:
  std::string FDir;
};

TBenchFile& BenchFile() {
  static TBenchFile file;
  return file;
}

// The same random page sequence for every benchmark.
std::vector<int32_t> PageSequence() {
  std::mt19937 random(20240229);
  std::uniform_int_distribution<int32_t> page(0, kPages - 1);
  std::vector<int32_t> pages(1 << 16);
  for (int32_t& n : pages) n = page(random);
  return pages;
}

struct TCachedFile {
  TCachedFile() : FileSystem(std::make_unique<TcvOSFileSystem>()) {
    FileSystem->SetRootDir(BenchFile().Dir());
    Manager.AddCacheSize(1, kCacheKiB);
    Client = std::make_unique<TKdbClientStorage>(Manager, 1, FileSystem.get());
    Client->FileName = u"pages.dat";
    Client->SetPageSize(kPageSize);
    Client->Open(false, false);
    Site = Client->CreateSite();
  }
  TKdbPageManager Manager;
  std::unique_ptr<TcvOSFileSystem> FileSystem;
  std::unique_ptr<TKdbClientStorage> Client;
  std::unique_ptr<TKdbStoragePageSite> Site;
};

void BM_PageCacheRead(benchmark::State& State) {
  TCachedFile file;
  const std::vector<int32_t> pages = PageSequence();
  std::vector<char> buffer(kPageSize);
  size_t i = 0;
  for (auto _ : State) {
    file.Site->SetPage(pages[i++ % pages.size()]);
    file.Site->Read(0, buffer.data(), 0, kPageSize);
    benchmark::DoNotOptimize(buffer.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kPageSize);
}
BENCHMARK(BM_PageCacheRead);

// Random page reads through a handle of its own; Unprobed tells the handle
// that no program locks the file, so no lock probe precedes a read, as for
// the page cache's files.
void PlainReads(benchmark::State& State, bool Unprobed) {
  TFileHandleOwner file(
      SysOpenFile(BenchFile().Path(), TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  if (Unprobed) SysSetLockableRange(file.Get(), 0, 0);
  const std::vector<int32_t> pages = PageSequence();
  std::vector<char> buffer(kPageSize);
  size_t i = 0;
  for (auto _ : State) {
    SysReadAt(file.Get(), buffer.data(), kPageSize, int64_t(pages[i++ % pages.size()]) * kPageSize);
    benchmark::DoNotOptimize(buffer.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kPageSize);
}

void BM_PlainRead(benchmark::State& State) { PlainReads(State, false); }
BENCHMARK(BM_PlainRead);

void BM_PlainReadUnprobed(benchmark::State& State) { PlainReads(State, true); }
BENCHMARK(BM_PlainReadUnprobed);

void BM_PageCacheWrite(benchmark::State& State) {
  TCachedFile file;
  const std::vector<int32_t> pages = PageSequence();
  std::vector<char> buffer(kPageSize, 'w');
  size_t i = 0;
  for (auto _ : State) {
    file.Site->SetPage(pages[i % pages.size()]);
    file.Site->Write(buffer.data(), 0, 0, kPageSize);
    if (++i % kWritesPerFlush == 0) file.Client->Flush();
  }
  file.Client->Flush();
  State.SetBytesProcessed(int64_t(State.iterations()) * kPageSize);
}
BENCHMARK(BM_PageCacheWrite);

void BM_PlainWrite(benchmark::State& State) {
  TFileHandleOwner file(
      SysOpenFile(BenchFile().Path(), TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  const std::vector<int32_t> pages = PageSequence();
  std::vector<char> buffer(kPageSize, 'w');
  size_t i = 0;
  for (auto _ : State)
    SysWriteAt(file.Get(), buffer.data(), kPageSize, int64_t(pages[i++ % pages.size()]) * kPageSize);
  State.SetBytesProcessed(int64_t(State.iterations()) * kPageSize);
}
BENCHMARK(BM_PlainWrite);

// A file created empty in the bench folder, removed with the object.
struct TGrownFile {
  TGrownFile(int32_t CacheKiB, int32_t PageSize, const char16_t* Name)
      : FileSystem(std::make_unique<TcvOSFileSystem>()) {
    FileSystem->SetRootDir(BenchFile().Dir());
    Manager.AddCacheSize(1, CacheKiB);
    Client = std::make_unique<TKdbClientStorage>(Manager, 1, FileSystem.get());
    Client->FileName = Name;
    Client->SetPageSize(PageSize);
    Client->CreateStorage();
    Site = Client->CreateSite();
  }
  ~TGrownFile() {
    Site.reset();
    Client->Close();
    FileSystem->DeleteFile(std::string(Client->FileName.begin(), Client->FileName.end()));
  }
  // Appends Count pages of records; flushes after every FlushEvery pages
  // (0 never).
  void Grow(int32_t Count, int32_t FlushEvery) {
    const int32_t pageSize = Client->GetPageSize();
    std::vector<char> record(64);
    for (int32_t page = 0; page < Count; ++page) {
      Site->NewPage(page);
      for (int32_t offset = 0; offset + 64 <= pageSize; offset += 64) {
        std::fill(record.begin(), record.end(), char(page + offset));
        Site->Write(record.data(), 0, offset, 64);
      }
      if (FlushEvery && page % FlushEvery == FlushEvery - 1) Client->Flush();
    }
  }
  TKdbPageManager Manager;
  std::unique_ptr<TcvOSFileSystem> FileSystem;
  std::unique_ptr<TKdbClientStorage> Client;
  std::unique_ptr<TKdbStoragePageSite> Site;
};

// Data-file pages of 4096 bytes written in one transaction under a cache of
// 4 MiB: every new tile finds the cache over its limit with changed tiles.
// Only the growth is timed.
void BM_GrowInOneTransaction(benchmark::State& State) {
  const int32_t pages = int32_t(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    auto file = std::make_unique<TGrownFile>(kCacheKiB, 4096, u"grown.dat");
    State.ResumeTiming();
    file->Grow(pages, 0);
    // The transaction is given up: closing drops the changes unwritten.
    State.PauseTiming();
    file.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * pages);
}
BENCHMARK(BM_GrowInOneTransaction)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);

// Random lookups of cached pages of a file grown from empty (flushed every
// 128 pages) to 5,000 tiles under the engine's default cache of 40 MiB.
void BM_LookupInGrownFile(benchmark::State& State) {
  constexpr int32_t kTiles = 5000;
  TGrownFile file(40960, kPageSize, u"lookup.dat");
  file.Grow(kTiles, 128);
  file.Client->Flush();
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> page(0, kTiles - 1);
  std::vector<int32_t> pages(1 << 16);
  for (int32_t& n : pages) n = page(random);
  size_t i = 0;
  for (auto _ : State) {
    file.Site->SetPage(pages[i++ % pages.size()]);
    benchmark::DoNotOptimize(file.Site->ReadInt(0));
  }
}
BENCHMARK(BM_LookupInGrownFile);

}  // namespace
