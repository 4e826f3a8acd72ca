/*
 * Supplies time, sleeps and random numbers through one replaceable pointer, where null stands for
 * the system's source. Callers reach either source through TimeSource. Both sources lock their
 * generator, since any thread may draw from it, and the manual one guards its clock with the same
 * lock.
 */
#include "platform/os/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

class TSystemTimeSource : public TTimeSource {
public:
  int64_t TickCount() override {
    using namespace std::chrono;
    // The steady clock does not jump when the wall clock is set, so differences between ticks stay
    // usable.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  double Now() override {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // Whole seconds serve only to find the UTC offset; the result keeps the milliseconds.
    time_t secs = static_cast<time_t>(ms / 1000);
    struct tm local;
    localtime_r(&secs, &local);
    // Seconds east of UTC for this moment.
    int64_t localMs = ms + static_cast<int64_t>(local.tm_gmtoff) * 1000;
    // 25569 days lie between 30 December 1899 and 1 January 1970.
    return 25569.0 + static_cast<double>(localMs) / 86400000.0;
  }

  void Sleep(uint32_t MSec) override { std::this_thread::sleep_for(std::chrono::milliseconds(MSec)); }

  int32_t Random(int32_t Range) override {
    if (Range <= 0) return 0;
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int32_t>(FRandom() % static_cast<uint32_t>(Range));
  }

  void Seed(uint32_t S) {
    std::lock_guard<std::mutex> guard(FLock);
    FRandom.seed(S);
  }

private:
  std::mutex FLock;
  std::mt19937 FRandom{std::random_device{}()};
};

// Never destroyed: a thread still running while the program ends (the
// engine's unlock thread of a session nobody closed before exit()) reads
// the clock after static objects have gone.
TSystemTimeSource& SystemSource() {
  static TSystemTimeSource* source = new TSystemTimeSource;
  return *source;
}

std::atomic<TTimeSource*> gSource{nullptr};

}  // namespace

TTimeSource& TimeSource() {
  TTimeSource* s = gSource.load();
  return s ? *s : SystemSource();
}

// Source must outlive its use: a reference obtained earlier from TimeSource still points to the
// old one after a change.
void SetTimeSource(TTimeSource* Source) { gSource.store(Source); }

bool SystemTimeSourceInForce() { return gSource.load() == nullptr; }

// Reaches the system's source even while another is installed.
void SetRandomSeed(uint32_t Seed) { SystemSource().Seed(Seed); }

TManualTimeSource::TManualTimeSource(double StartNow, uint32_t Seed) : FStartNow(StartNow), FRandom(Seed) {}

int64_t TManualTimeSource::TickCount() {
  std::lock_guard<std::mutex> guard(FLock);
  return FTicks;
}

double TManualTimeSource::Now() {
  std::lock_guard<std::mutex> guard(FLock);
  // Half a day is 43200000 ticks, so a start of 45000.0 then reads 45000.5.
  return FStartNow + static_cast<double>(FTicks) / 86400000.0;
}

void TManualTimeSource::Sleep(uint32_t MSec) {
  std::lock_guard<std::mutex> guard(FLock);
  FTicks += MSec;
  // Counted apart from the clock, because Advance moves time without anyone sleeping.
  FSlept += MSec;
}

int32_t TManualTimeSource::Random(int32_t Range) {
  if (Range <= 0) return 0;
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<int32_t>(FRandom() % static_cast<uint32_t>(Range));
}

void TManualTimeSource::Advance(int64_t MSec) {
  std::lock_guard<std::mutex> guard(FLock);
  FTicks += MSec;
}

int64_t TManualTimeSource::Slept() {
  std::lock_guard<std::mutex> guard(FLock);
  return FSlept;
}
