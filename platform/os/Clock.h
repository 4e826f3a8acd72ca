// The one source of time, sleeps and random numbers.
//
// Everything that waits, retries, stamps or draws random numbers asks the
// current source, so a test can install a manual one: its clock moves only
// when the test (or a sleeping caller) moves it, and its random numbers
// repeat exactly.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

class TTimeSource {
public:
  virtual ~TTimeSource() = default;
  // Milliseconds on a monotonic clock.
  virtual int64_t TickCount() = 0;
  // The local wall-clock time as days since 30 December 1899.
  virtual double Now() = 0;
  virtual void Sleep(uint32_t MSec) = 0;
  // A random number 0 <= r < Range (0 for a Range of 0 or less).
  virtual int32_t Random(int32_t Range) = 0;
};

// The source in force; the system's own until a test installs another.
TTimeSource& TimeSource();
// Installs Source (not owned); nullptr returns to the system's source.
void SetTimeSource(TTimeSource* Source);
// Whether the system's own source is in force (no test source installed).
bool SystemTimeSourceInForce();

// A source for tests: time stands still until Advance or Sleep moves it;
// random numbers come from a seeded generator.
class TManualTimeSource : public TTimeSource {
public:
  explicit TManualTimeSource(double StartNow = 45000.0, uint32_t Seed = 1);
  int64_t TickCount() override;
  double Now() override;
  void Sleep(uint32_t MSec) override;
  int32_t Random(int32_t Range) override;
  void Advance(int64_t MSec);
  // Total milliseconds slept through this source.
  int64_t Slept();

private:
  std::mutex FLock;
  int64_t FTicks = 0;
  double FStartNow;
  int64_t FSlept = 0;
  std::mt19937 FRandom;
};

// Sets the system source's random seed (the class library's RandSeed).
void SetRandomSeed(uint32_t Seed);
