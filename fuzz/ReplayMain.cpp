// The plain program around the fuzz targets: feeds the target it is named
// every file of the folders (or the files) it is given, in name order, or
// writes the target's seeds.  One program serves all targets, so that the
// libraries they read with are linked once.
//
//   kdb_fuzz_replay <target> [--known LIST] PATH...
//   kdb_fuzz_replay <target> --write-seeds DIR
//
// LIST names inputs of faults not yet mended, one "<folder>/<file>" a line
// (text after "#" is a comment); they are skipped unless the environment
// sets KDB_FUZZ_REPLAY_KNOWN.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

// The targets' entry points, named after each target (see FuzzSupport.h).
#define KDB_FUZZ_REPLAY_TARGET(T)                                  \
  extern "C" int T##_TestOneInput(const uint8_t* Data, size_t Size); \
  void T##_WriteSeeds(const std::string& Dir);
#include "FuzzReplayTargets.inc"
#undef KDB_FUZZ_REPLAY_TARGET

namespace {

struct TReplayTarget {
  const char* Name;
  int (*TestOneInput)(const uint8_t* Data, size_t Size);
  void (*WriteSeeds)(const std::string& Dir);
};

const TReplayTarget Targets[] = {
#define KDB_FUZZ_REPLAY_TARGET(T) {#T, T##_TestOneInput, T##_WriteSeeds},
#include "FuzzReplayTargets.inc"
#undef KDB_FUZZ_REPLAY_TARGET
};

std::set<std::string> ReadKnownList(const std::string& Path) {
  std::set<std::string> known;
  std::ifstream in(Path);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const size_t last = line.find_last_not_of(" \t\r");
    known.insert(line.substr(first, last - first + 1));
  }
  return known;
}

}  // namespace

int main(int argc, char** argv) {
  const TReplayTarget* target = nullptr;
  for (const TReplayTarget& candidate : Targets)
    if (argc > 1 && std::string(argv[1]) == candidate.Name) target = &candidate;
  if (!target) {
    std::fprintf(stderr, "usage: %s <target> [--known LIST] PATH... | <target> --write-seeds DIR\ntargets:", argv[0]);
    for (const TReplayTarget& candidate : Targets) std::fprintf(stderr, " %s", candidate.Name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  if (args.size() == 2 && args[0] == "--write-seeds") {
    fs::create_directories(args[1]);
    target->WriteSeeds(args[1]);
    return 0;
  }
  std::set<std::string> known;
  std::vector<fs::path> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--known" && i + 1 < args.size()) {
      if (!std::getenv("KDB_FUZZ_REPLAY_KNOWN")) known = ReadKnownList(args[++i]);
      else ++i;
      continue;
    }
    const fs::path path(args[i]);
    if (fs::is_directory(path)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(path)) {
      inputs.push_back(path);
    } else {
      std::fprintf(stderr, "no such input: %s\n", args[i].c_str());
      return 2;
    }
  }
  kdbfuzz::RunFuzzPreparation(target->Name);
  int replayed = 0, skipped = 0;
  for (const fs::path& input : inputs) {
    const std::string name = input.parent_path().filename().string() + "/" + input.filename().string();
    if (known.count(name)) {
      std::printf("skipped (known fault): %s\n", name.c_str());
      ++skipped;
      continue;
    }
    std::fflush(stdout);
    const std::string bytes = kdbfuzz::ReadWholeFile(input.string());
    target->TestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++replayed;
  }
  std::printf("replayed %d inputs, skipped %d\n", replayed, skipped);
  return 0;
}
