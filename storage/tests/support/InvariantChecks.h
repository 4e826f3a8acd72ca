// Helpers for the tests of the units' CheckInvariants.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "storage/InvariantReport.h"

// Success when a line of Report names invariant Number ("I<Number>: ...").
inline testing::AssertionResult NamesInvariant(const TKdbInvariantReport& Report, int32_t Number) {
  const std::string prefix = "I" + std::to_string(Number) + ":";
  std::string lines;
  for (const std::string& line : Report) {
    if (line.rfind(prefix, 0) == 0) return testing::AssertionSuccess();
    lines += "\n  " + line;
  }
  return testing::AssertionFailure() << "no line names I" << Number << "; the report:"
                                     << (lines.empty() ? " empty" : lines);
}
