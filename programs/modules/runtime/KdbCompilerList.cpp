#include "programs/modules/runtime/KdbCompilerList.h"

#include <memory>
#include <mutex>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/printout/PrintSlots.h"

namespace {

// Set once the list is destroyed at the program's end, when sessions that
// close later find nothing to free.
bool CompilerListGone = false;

// Entry n - 1 holds the compiler of session n.
struct TCompilerList {
  std::mutex Lock;
  std::vector<std::unique_ptr<TKdbCompiler>> Compilers;
  ~TCompilerList() { CompilerListGone = true; }
};

TCompilerList& Compilers() {
  static TCompilerList list;
  return list;
}

}  // namespace

TKdbCompiler* KdbSessionCompiler(int32_t SessionNo) {
  if (SessionNo < 1 || SessionNo > INT16_MAX) return nullptr;
  // A compiler holds its session's services, so it goes as the session
  // closes: a later session of that number has others.
  static const bool hooked = [] {
    SetLocalSessionClosingHook([](int16_t Closing) { FreeKdbSessionCompiler(Closing); });
    return true;
  }();
  (void)hooked;
  TCompilerList& list = Compilers();
  TKdbCompiler* compiler = nullptr;
  {
    const std::lock_guard<std::mutex> guard(list.Lock);
    if (list.Compilers.size() < size_t(SessionNo)) list.Compilers.resize(size_t(SessionNo));
    std::unique_ptr<TKdbCompiler>& entry = list.Compilers[size_t(SessionNo - 1)];
    if (!entry) {
      entry = std::make_unique<TKdbCompiler>(int16_t(SessionNo));
      entry->InstallCallbacks();
      // Pauses go to the host's procedure; without one nothing could end
      // a pause, so the run goes on.
      TKdbCompiler* made = entry.get();
      made->SetDebuggerCallback([made](bool Paused) {
        const std::shared_ptr<const TKdbPrintSlots> slots = PrintSlots();
        if (slots->DebugPaused)
          slots->DebugPaused(Paused ? 1 : 0);
        else
          made->DebugContinue();
      });
    }
    compiler = entry.get();
  }
  return compiler;
}

TKdbCompiler* FindKdbSessionCompiler(int32_t SessionNo) {
  TCompilerList& list = Compilers();
  const std::lock_guard<std::mutex> guard(list.Lock);
  if (SessionNo < 1 || size_t(SessionNo) > list.Compilers.size()) return nullptr;
  return list.Compilers[size_t(SessionNo - 1)].get();
}

bool FreeKdbSessionCompiler(int32_t SessionNo) {
  if (CompilerListGone) return false;
  std::unique_ptr<TKdbCompiler> freed;
  {
    TCompilerList& list = Compilers();
    const std::lock_guard<std::mutex> guard(list.Lock);
    if (SessionNo < 1 || size_t(SessionNo) > list.Compilers.size()) return false;
    freed = std::move(list.Compilers[size_t(SessionNo - 1)]);
  }
  // Outside the lock, as in ResetKdbCompilers.
  return freed != nullptr;
}

int32_t KdbCompilerListSize() {
  TCompilerList& list = Compilers();
  const std::lock_guard<std::mutex> guard(list.Lock);
  return int32_t(list.Compilers.size());
}

void ResetKdbCompilers() {
  std::vector<std::unique_ptr<TKdbCompiler>> freed;
  {
    TCompilerList& list = Compilers();
    const std::lock_guard<std::mutex> guard(list.Lock);
    freed.swap(list.Compilers);
  }
  // Newest first, outside the lock: a compiler's end may reach the list.
  while (!freed.empty()) freed.pop_back();
}
