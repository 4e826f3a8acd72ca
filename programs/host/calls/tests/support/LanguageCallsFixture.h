// The surroundings of the language call interface's tests: the flat
// interface, the language modules and the host started over a scratch
// folder, one session over a folder database, and module files written
// into the folder.
#pragma once

#include <string>
#include <vector>

#include "access/tests/support/AccessFixture.h"

class LanguageCallsTest : public AccessTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Writes Lines (each ended by CR LF) to the file Name in the scratch
  // folder; its full name.
  std::string WriteSource(const std::string& Name, const std::vector<std::string>& Lines);
  // The whole file.
  static std::string ReadFile(const std::string& Name);
  // The session's last error number (0 when none) and its message.
  int32_t LastError(std::string* Text = nullptr) const;
  // A table "Kunden" (Nr LongInt, Name String 20) with Count records whose
  // numbers are 1 to Count, and a cursor on it.
  int16_t KundenCursor(int32_t Count);

  int16_t FSession = 0;
  int16_t FKunden = 0;  // relation handle of Kunden once made
  std::vector<std::string> FClasses;  // host classes the test registered
};

// Tests whose host procedures are plain functions reach the test through
// Current.  The session holds Kunden with Records records, FCursor a cursor
// on it.
template <class TTest, int32_t Records = 3>
class HostProcedureTest : public LanguageCallsTest {
public:
  using AccessTest::FDir;
  using LanguageCallsTest::FKunden;
  using LanguageCallsTest::FSession;
  using LanguageCallsTest::LastError;

  void SetUp() override {
    LanguageCallsTest::SetUp();
    if (HasFatalFailure()) return;
    Current = static_cast<TTest*>(this);
    FCursor = KundenCursor(Records);
    ASSERT_GT(FCursor, 0);
  }
  void TearDown() override {
    Current = nullptr;
    LanguageCallsTest::TearDown();
  }

  static inline TTest* Current = nullptr;
  int16_t FCursor = 0;
};
