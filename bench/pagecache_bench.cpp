// Random page reads and writes on a file eight times the cache size:
// through the page cache (client storage and page site) and through plain
// positioned reads and writes of the same pages.  Compare the pairs of
// figures of one run; absolute times depend on the machine.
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

void BM_PlainRead(benchmark::State& State) {
  TFileHandleOwner file(
      SysOpenFile(BenchFile().Path(), TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  const std::vector<int32_t> pages = PageSequence();
  std::vector<char> buffer(kPageSize);
  size_t i = 0;
  for (auto _ : State) {
    SysReadAt(file.Get(), buffer.data(), kPageSize, int64_t(pages[i++ % pages.size()]) * kPageSize);
    benchmark::DoNotOptimize(buffer.data());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kPageSize);
}
BENCHMARK(BM_PlainRead);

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

}  // namespace
