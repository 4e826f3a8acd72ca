// Tests of time-zone conversions: a zone of fixed offset for the life of
// the object, so results do not depend on the machine's zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class TFixedZone {
public:
  // A POSIX zone text, e.g. "CET-1" for one hour east of UTC.
  explicit TFixedZone(const char* Zone) {
    const char* old = getenv("TZ");
    FHadOld = old != nullptr;
    if (FHadOld) FOld = old;
    setenv("TZ", Zone, 1);
    tzset();
  }
  ~TFixedZone() {
    if (FHadOld) setenv("TZ", FOld.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  TFixedZone(const TFixedZone&) = delete;
  TFixedZone& operator=(const TFixedZone&) = delete;

private:
  bool FHadOld;
  std::string FOld;
};
