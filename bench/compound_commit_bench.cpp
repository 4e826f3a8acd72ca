// Commits per second of a single-file database's container: one small
// change and FlushFile (the commit a transaction ends with), on a container
// of a few hundred pages in a temporary folder.  Absolute numbers depend
// on the disk's sync; compare runs on one machine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/CompoundFileIntf.h"
#include "platform/os/Files.h"

namespace {

void BM_CompoundCommit(benchmark::State& State) {
  char folder[] = "/tmp/kdbbench-XXXXXX";
  if (!mkdtemp(folder)) {
    State.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(folder) + "/bench.kdbd";
  {
    TcvCompoundFileIntf fs;
    fs.SetFileName(path);
    fs.NewCompoundFile();
  }
  TcvCompoundFileIntf fs;
  fs.SetFileName(path);
  fs.SetShareContainers(false);
  fs.Open();
  const int32_t data = fs.CreateFile("T.dat");
  std::vector<uint8_t> bytes(size_t(State.range(0)), 7);
  // A file of 2 MB that the commits change in place.
  for (int64_t at = 0; at < 2 << 20; at += int64_t(bytes.size())) fs.WriteAt(data, bytes.data(), at, int32_t(bytes.size()));
  fs.FlushFile(data);
  int64_t at = 0;
  for (auto _ : State) {
    fs.WriteAt(data, bytes.data(), at, int32_t(bytes.size()));
    at = (at + 40000) % (2 << 20);
    if (!fs.FlushFile(data)) State.SkipWithError("commit failed");
  }
  State.counters["commits/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
  fs.CloseFile(data);
  fs.Close();
  SysDeleteFile(path);
  SysRemoveDirectory(folder);
}
BENCHMARK(BM_CompoundCommit)->Arg(100)->Arg(20000)->UseRealTime();

}  // namespace
