#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/project/HldProject.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbServices.h"
#include "foundation/SessionList.h"
#include "language/core/KdbLanguageCore.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

int RunMakeSample(const std::string& Dir) {
  const std::string command = std::string(KDB_MAKE_SAMPLE) + " '" + Dir + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every record of Table as its column texts joined by "|".
std::vector<std::string> TableRows(TKdbLocalSession& Session, const std::string& Table) {
  std::vector<std::string> rows;
  const int32_t handle = Session.OpenTable(Table, u"", KdbOpenEverything, false, false, false);
  EXPECT_GT(handle, 0) << Table;
  if (handle <= 0) return rows;
  TKdbAccessor& accessor = *Session.GetAccessor(handle);
  for (TKdbResult moved = accessor.First(); moved >= 0; moved = accessor.Next()) {
    std::string row;
    for (int32_t column = 1; column <= (Table == "Kunde" ? 3 : 4); ++column) {
      std::string text;
      accessor.GetFieldAsString(column, text);
      row += (column > 1 ? "|" : "") + AnsiToUtf8(text);
    }
    rows.push_back(row);
  }
  Session.CloseRelation(handle, false, true);
  return rows;
}

TEST(MakeSampleTest, MakesTheSampleProjectOnceAndLeavesItThen) {
  TTempDir dir;
  ASSERT_EQ(0, RunMakeSample(dir.Path()));
  struct stat first;
  ASSERT_EQ(0, stat((dir / "Kunden.kdb").c_str(), &first));
  EXPECT_EQ(187, first.st_size);

  THldProject project;
  project.FileName = dir / "Kunden.kdb";
  project.LoadFromFile();
  EXPECT_EQ("Kunden", project.Name);
  EXPECT_EQ("", project.Database().Name());
  EXPECT_EQ(dir / "Daten/", project.Database().Location());
  EXPECT_EQ("", project.GetMasterPassword());
  ASSERT_EQ(2, project.GetFamilyCount());
  const char* names[] = {"Kunde", "Auftrag"};
  for (int32_t i = 0; i < 2; ++i) {
    const THldProjectFamily& family = *project.GetFamily(i);
    EXPECT_EQ(names[i], family.Name());
    EXPECT_EQ(dir / ("Daten/" + std::string(names[i]) + ".dat"), family.FileName());
    EXPECT_EQ(15, family.Rights().Value());
    EXPECT_FALSE(family.Exclusive());
    EXPECT_EQ(TTablePosition::tpProject, family.Position());
    EXPECT_EQ(0, family.GetElementCount());
  }

  RegisterKdbLanguageCore();
  {
    std::unique_ptr<TKdbSession> owned = std::make_unique<TKdbLocalSession>();
    auto& session = static_cast<TKdbLocalSession&>(*owned);
    const int32_t number = SessionList().Add(owned);
    ASSERT_EQ(0, session.Open(int16_t(number)));
    session.SetLocation(project.GetDatabaseLocation());
    ASSERT_EQ(0, session.OpenDatabase()) << session.Services().GetErrorMessage();
    const std::vector<std::string> kunden = TableRows(session, "Kunde");
    ASSERT_EQ(5u, kunden.size());
    EXPECT_EQ("1|Bäckerei Huber|München", kunden[0]);
    const std::vector<std::string> auftraege = TableRows(session, "Auftrag");
    ASSERT_EQ(8u, auftraege.size());
    EXPECT_EQ("101|1|250|03.02.2025", auftraege[0]);
    SessionList().Remove(number);
  }
  ResetSessionList();
  ResetKdbLanguageCore();

  // A second run leaves the sample as it is.
  ASSERT_EQ(0, RunMakeSample(dir.Path()));
  struct stat second;
  ASSERT_EQ(0, stat((dir / "Kunden.kdb").c_str(), &second));
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
}

}  // namespace
