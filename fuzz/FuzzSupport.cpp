/*
 * Gives the fuzz targets their registry of preparations, a scratch folder and plain file helpers.
 * Static objects fill the registry before main, and the program's start then runs the one entry of
 * its target. Folders travel as maps from file name to contents, so a set of files can be read
 * once, altered in memory and written out again for each input.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "platform/os/tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace kdbfuzz {

namespace {
// Made on first use: the targets register from their static objects.
std::map<std::string, void (*)()>& Preparations() {
  static std::map<std::string, void (*)()> preparations;
  return preparations;
}
}  // namespace

// A second registration under the same name replaces the first.
TFuzzPreparation::TFuzzPreparation(void (*Prepare)(), const char* Target) { Preparations()[Target] = Prepare; }

void RunFuzzPreparation(const std::string& Target) {
  // A target without a preparation is normal and simply runs nothing.
  const auto found = Preparations().find(Target);
  if (found != Preparations().end()) found->second();
}

// Absolute, also under a relative TMPDIR: file names given to a session
// are taken relative to its database folder.
const std::string& PrivateDir() {
  // Both statics are made on the first call, the folder before the path derived from it.
  static TTempDir dir;
  static const std::string path = fs::absolute(dir.Path()).string();
  return path;
}

std::string FreshDir(const std::string& Name) {
  const std::string dir = PrivateDir() + "/" + Name;
  // Errors of the removal are dropped, but create_directories throws when the folder cannot be
  // made.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
  return dir;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadWholeFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& Path, std::string_view Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), std::streamsize(Bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + Path);
}

TFileSet ReadFolder(const std::string& Dir) {
  TFileSet files;
  for (const auto& entry : fs::directory_iterator(Dir))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
  return files;
}

void WriteFolder(const std::string& Dir, const TFileSet& Files) {
  for (const auto& [name, bytes] : Files) WriteWholeFile(Dir + "/" + name, bytes);
}

void WriteSeed(const std::string& Dir, const std::string& Name, std::string_view Bytes) {
  WriteWholeFile(Dir + "/" + Name, Bytes);
}

// abort runs no static destructors, so the folder of PrivateDir stays behind after a finding.
void Finding(const std::string& What) {
  std::fprintf(stderr, "FINDING: %s\n", What.c_str());
  std::abort();
}

}  // namespace kdbfuzz
