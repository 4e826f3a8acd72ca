/*
 * Brings the access fixture, the language modules and the host up in that order before a test and
 * takes them down in reverse, so each layer still finds the one beneath it. FSession, opened last
 * in SetUp, is the session that LastError and KundenCursor work on. Tests write sources with
 * WriteSource and read files back with ReadFile.
 */
#include "programs/host/calls/tests/support/LanguageCallsFixture.h"

#include <fstream>
#include <iterator>

#include "access/KdbCalls.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/modules/KdbLanguageModules.h"
#include "language/values/EasyClasses.h"

void LanguageCallsTest::SetUp() {
  AccessTest::SetUp();
  RegisterKdbLanguageModules();
  RegisterKdbLanguageHost();
  FSession = OpenFolderSession();
  ASSERT_GT(FSession, 0);
}

void LanguageCallsTest::TearDown() {
  // The class registry belongs to the process, so a class left here would still be registered in
  // the next test.
  for (const std::string& name : FClasses) UnregisterEasyClass(name);
  ResetKdbLanguageHost();
  ResetKdbLanguageModules();
  AccessTest::TearDown();
}

std::string LanguageCallsTest::WriteSource(const std::string& Name, const std::vector<std::string>& Lines) {
  const std::string file = FDir / Name;
  std::ofstream out(file, std::ios::binary);
  // The stream is binary so that CR LF reaches the file unchanged on every platform.
  for (const std::string& line : Lines) out << line << "\r\n";
  return file;
}

std::string LanguageCallsTest::ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t LanguageCallsTest::LastError(std::string* Text) const {
  int16_t number = 0;
  char buffer[512] = {};
  // The size passed leaves out the last byte of the zeroed buffer, which stays as terminator.
  KdbGetLastError(FSession, &number, buffer, int16_t(sizeof(buffer) - 1));
  if (Text) *Text = buffer;
  return number;
}

int16_t LanguageCallsTest::KundenCursor(int32_t Count) {
  // The table is made and filled once; later calls ignore Count and just open another cursor on
  // it.
  if (FKunden == 0) {
    FKunden = AddTable(FSession, "Kunden", 4, {{"Nr", ctLongInt}, {"Name", ctString, 20}});
    if (FKunden == 0) return 0;
    TKdbAccessor& accessor = *Local(FSession).GetAccessor(KdbRelationTableNo(FKunden));
    for (int32_t n = 1; n <= Count; ++n) {
      EXPECT_EQ(accessor.NewRecord(), 0) << Message(FSession);
      EXPECT_GE(accessor.SetFieldAsString(1, std::to_string(n), false), 0) << Message(FSession);
      EXPECT_GE(accessor.SetFieldAsString(2, "Kunde " + std::to_string(n), false), 0) << Message(FSession);
      EXPECT_GE(accessor.Post(), 0) << Message(FSession);
    }
  }
  const TKdbResult cursor = KdbOpenCursor(FKunden, "test");
  EXPECT_GT(cursor, 0);
  return int16_t(cursor);
}
