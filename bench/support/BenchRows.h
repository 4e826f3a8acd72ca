// The data of the comparisons with SQLite: the settings, the rows of table
// T made from a counter-based hash (so every side holds the same rows), the
// ids the lookups, updates and deletes use, and the order-independent
// checksum both sides must agree on.
//
// Settings (environment):
//   KDB_BENCH_ROWS     rows of the table (default 1,000,000)
//   KDB_BENCH_INSERTS  rows of the bulk insert (default 100,000)
//   KDB_BENCH_LOOKUPS  lookups by id and by name (default 100,000)
//   KDB_BENCH_UPDATES  single-row updates (default 10,000)
//   KDB_BENCH_DELETES  deletes in one transaction (default 10,000)
//   KDB_BENCH_DIR      folder for the scratch files (default: the temp dir)
//   KDB_BENCH_CACHE_KIB the page cache each side gets, in KB (default 40,960)
//   KDB_BENCH_CHECKSUMS 1 prints each workload's checksum in the summary
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace KdbBench {

namespace fs = std::filesystem;

// Timed passes after the one warm-up.
constexpr int32_t kPasses = 5;
// The range workload: ranges of rows each.
constexpr int32_t kRanges = 1000;
constexpr int32_t kRangeRows = 100;

inline int32_t Setting(const char* Name, int32_t Default) {
  const char* text = std::getenv(Name);
  return text && *text ? std::max(1, std::atoi(text)) : Default;
}

// The cache both sides get, in KB.
inline const int32_t kCacheKiB = Setting("KDB_BENCH_CACHE_KIB", 40960);

struct TSettings {
  int32_t Rows = Setting("KDB_BENCH_ROWS", 1000000);
  int32_t Inserts = Setting("KDB_BENCH_INSERTS", 100000);
  int32_t Lookups = Setting("KDB_BENCH_LOOKUPS", 100000);
  int32_t Updates = Setting("KDB_BENCH_UPDATES", 10000);
  int32_t Deletes = Setting("KDB_BENCH_DELETES", 10000);
  fs::path Dir;
};

inline TSettings& Settings() {
  static TSettings settings;
  return settings;
}

// A fresh scratch folder Prefix + a time stamp under KDB_BENCH_DIR or the
// temp dir, made and kept in the settings.
inline void MakeScratchDir(const std::string& Prefix) {
  const char* dir = std::getenv("KDB_BENCH_DIR");
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  Settings().Dir = fs::path(dir && *dir ? dir : fs::temp_directory_path().string()) / (Prefix + std::to_string(stamp));
  fs::create_directories(Settings().Dir);
}

[[noreturn]] inline void Fail(const std::string& What) { throw std::runtime_error(What); }

inline uint64_t Mix(uint64_t X) {
  X += 0x9E3779B97F4A7C15ULL;
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ULL;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBULL;
  return X ^ (X >> 31);
}

// Value number Field of row Id, from seed 42.
inline uint64_t Hash(int64_t Id, int32_t Field) { return Mix(Mix(42 + uint64_t(Field)) ^ uint64_t(Id)); }

inline std::string Letters(uint64_t Value, int32_t Count) {
  std::string text;
  for (int32_t i = 0; i < Count; ++i, Value /= 26) text += char('A' + Value % 26);
  return text;
}

struct TRow {
  int32_t Id = 0;
  // Upper-case letters only, so the table's case-blind collation and
  // SQLite's byte order sort them alike; unique through the id in the
  // middle.
  std::string Name;
  std::string City;
  int64_t Cents = 0;
  int32_t Year = 0, Month = 0, Day = 0;

  double Amount() const { return double(Cents) / 100.0; }
  int32_t BornNumber() const { return Year * 10000 + Month * 100 + Day; }
};

inline TRow MakeRow(int32_t Id) {
  TRow row;
  row.Id = Id;
  const uint64_t h = Hash(Id, 1);
  row.Name = Letters(h, 8) + Letters(uint64_t(Id), 5) + Letters(h >> 40, int32_t(Hash(Id, 2) % 8));
  row.City = "C" + Letters(Hash(Id, 3) % 2000, 3) + Letters(Hash(Id, 4), int32_t(Hash(Id, 5) % 11));
  row.Cents = int64_t(Hash(Id, 6) % 10000000) - 2000000;
  const uint64_t born = Hash(Id, 7);
  row.Year = 1930 + int32_t(born % 80);
  row.Month = 1 + int32_t((born >> 8) % 12);
  row.Day = 1 + int32_t((born >> 16) % 28);
  return row;
}

// The order-independent digest of rows read: count, sums and a hash sum.
struct TChecksum {
  int64_t Count = 0;
  int64_t Cents = 0;
  uint64_t Digest = 0;

  void Add(int32_t Id, std::string_view Name, std::string_view City, double Amount, int32_t Born) {
    ++Count;
    const int64_t cents = std::llround(Amount * 100.0);
    Cents += cents;
    uint64_t h = Mix(uint64_t(Id));
    for (char c : Name) h = Mix(h ^ uint8_t(c));
    h = Mix(h ^ 0xFF);
    for (char c : City) h = Mix(h ^ uint8_t(c));
    Digest += Mix(h ^ uint64_t(cents) ^ (uint64_t(uint32_t(Born)) << 32));
  }
  bool operator==(const TChecksum&) const = default;
  std::string Text() const {
    return "count " + std::to_string(Count) + ", cents " + std::to_string(Cents) + ", digest " + std::to_string(Digest);
  }
};

// The ids the lookups, updates and deletes use: Count ids of rows 1 to
// the setting's rows from hash stream 100 + Salt.
inline std::vector<int32_t> RandomIds(int32_t Count, int32_t Salt, bool Distinct) {
  const int32_t rows = Settings().Rows;
  std::vector<int32_t> ids;
  std::vector<bool> taken(Distinct ? size_t(rows) + 1 : 0);
  for (int64_t n = 0; int32_t(ids.size()) < Count; ++n) {
    const int32_t id = 1 + int32_t(Hash(n, 100 + Salt) % uint64_t(rows));
    if (Distinct) {
      if (taken[size_t(id)]) continue;
      taken[size_t(id)] = true;
    }
    ids.push_back(id);
  }
  return ids;
}

// The amount the updates give row Id.
inline double NewAmount(int32_t Id) { return double(int64_t(Hash(Id, 50) % 100000)) / 100.0; }

// Copies the files of From into a fresh To and brings them and To to the
// disk, so that a timed workload's first sync does not write a copy made
// before it.
inline void CopyFolder(const fs::path& From, const fs::path& To) {
  fs::remove_all(To);
  fs::create_directories(To);
  auto sync = [](const fs::path& Path, int Flags) {
    const int fd = ::open(Path.c_str(), Flags | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot sync " + Path.string());
    ::close(fd);
  };
  for (const auto& entry : fs::directory_iterator(From)) {
    fs::copy_file(entry.path(), To / entry.path().filename());
    sync(To / entry.path().filename(), O_RDONLY);
  }
  sync(To, O_RDONLY | O_DIRECTORY);
}

inline double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  const size_t n = Values.size();
  return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

}  // namespace KdbBench
