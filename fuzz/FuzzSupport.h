// What every fuzz target shares: the two entry points each one defines, a
// private scratch folder for the files a target writes, whole-file reads and
// writes, and a reader over the input bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// All targets' replays share one program, so each target's entry points
// carry its name there (KDB_FUZZ_TARGET, set by the build): fuzz_pcx's
// LLVMFuzzerTestOneInput is fuzz_pcx_TestOneInput.  The libFuzzer program
// forwards libFuzzer's entry point to it.
#ifdef KDB_FUZZ_TARGET
#define KDB_FUZZ_JOIN2(A, B) A##_##B
#define KDB_FUZZ_JOIN(A, B) KDB_FUZZ_JOIN2(A, B)
#define KDB_FUZZ_TEXT2(A) #A
#define KDB_FUZZ_TEXT(A) KDB_FUZZ_TEXT2(A)
#define KDB_FUZZ_TARGET_NAME KDB_FUZZ_TEXT(KDB_FUZZ_TARGET)
#define LLVMFuzzerTestOneInput KDB_FUZZ_JOIN(KDB_FUZZ_TARGET, TestOneInput)
#define KdbFuzzWriteSeeds KDB_FUZZ_JOIN(KDB_FUZZ_TARGET, WriteSeeds)
// The target's preparation (TFuzzPreparation below), an object named after
// the target.  The names expand where they are used, so a unity batch of
// several targets' files that defines KDB_FUZZ_TARGET anew before each file
// gives every file its own names.
#define KDB_FUZZ_PREPARATION(...) \
  const kdbfuzz::TFuzzPreparation KDB_FUZZ_JOIN(KDB_FUZZ_TARGET, Preparation)(__VA_ARGS__, KDB_FUZZ_TARGET_NAME)
#else
#define KDB_FUZZ_TARGET_NAME ""
#endif

// The target's one input; never fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
// Writes the target's seed inputs, made by the project's own code, as
// files into Dir (which exists).
void KdbFuzzWriteSeeds(const std::string& Dir);

namespace kdbfuzz {

// Work a target does once before its first input, such as making the
// healthy files that its inputs damage: done at the start, its coverage is
// not credited to the first input, whose features would otherwise hide
// those of every later input that reaches the same code.  A target
// registers it with a static object, under its name; both program starts
// run the one of the target they run.  A target's file makes it with
// KDB_FUZZ_PREPARATION(Prepare).
class TFuzzPreparation {
public:
  TFuzzPreparation(void (*Prepare)(), const char* Target);
};
void RunFuzzPreparation(const std::string& Target);

// A folder of this process below $TMPDIR (or /tmp), removed with its
// contents when the process ends normally.
const std::string& PrivateDir();
// A sub-folder of PrivateDir made on first use, emptied by every call.
std::string FreshDir(const std::string& Name);

std::string ReadWholeFile(const std::string& Path);
void WriteWholeFile(const std::string& Path, std::string_view Bytes);

// The files of a folder by name (no sub-folders).
using TFileSet = std::map<std::string, std::string>;
TFileSet ReadFolder(const std::string& Dir);
void WriteFolder(const std::string& Dir, const TFileSet& Files);

// Writes one seed: Dir + "/" + Name.
void WriteSeed(const std::string& Dir, const std::string& Name, std::string_view Bytes);

// The input read from the front; past its end bytes read as 0.
class TFuzzInput {
public:
  TFuzzInput(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  uint8_t TakeByte() { return FPos < FSize ? FData[FPos++] : 0; }
  std::string_view Rest() const {
    return {reinterpret_cast<const char*>(FData) + FPos, FSize - FPos};
  }

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// Stops the process with a finding the sanitizers do not see (a scan that
// never ends); libFuzzer saves the input as a crash.
[[noreturn]] void Finding(const std::string& What);

}  // namespace kdbfuzz
