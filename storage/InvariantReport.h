// What a unit's CheckInvariants found (page manager, B-tree, lock file):
// one line per broken invariant, "I<n>: what", numbered as in the unit's
// opening essay.  Empty when every invariant holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using TKdbInvariantReport = std::vector<std::string>;

// A badly damaged structure breaks the same invariant many times over; the
// report keeps this many lines and ends with "..." beyond them.
constexpr size_t KdbInvariantReportLimit = 32;

// Adds "I<Number>: Text", or the closing "..." once the report is full.
inline void ReportViolation(TKdbInvariantReport& Report, int32_t Number, const std::string& Text) {
  if (Report.size() < KdbInvariantReportLimit)
    Report.push_back(std::string("I").append(std::to_string(Number)).append(": ").append(Text));
  else if (Report.size() == KdbInvariantReportLimit)
    Report.push_back("...");
}
