// RTF texts written by hand after what other writers produce (a font and
// colour table, \u, bullets, pictures, fields) and damaged ones, each with
// the digest of the document it reads as (see DocumentDigest.h, default
// font "Default").  The document reader's tests and the RTF fuzz target's
// seeds use them.
#pragma once

#include <string>
#include <vector>

struct TRtfFixture {
  const char* Name;
  std::string Rtf;
  std::string Digest;
  bool Damaged;
};

const std::vector<TRtfFixture>& RtfFixtures();
