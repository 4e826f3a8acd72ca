#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/tests/support/SessionFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Memory.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "storage/KdbDataFileFormat.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"

namespace {

class LocalSessionCatalogTest : public SessionTest {
protected:
  // A session over a new catalogued database, open.
  TKdbLocalSession& OpenCatalogued(bool ReadOnly = false) {
    TKdbLocalSession& session = NewSession();
    FLocation = FDir / "db";
    EXPECT_EQ(session.CreateDatabase(KdbFolderDatabase, FLocation, u"", 0, true), 0)
        << session.Services().GetErrorMessage();
    Reopen(session, ReadOnly);
    return session;
  }

  void Reopen(TKdbLocalSession& Session, bool ReadOnly = false) {
    Session.CloseDatabase();
    Session.SetLocation(FLocation);
    Session.SetReadOnly(ReadOnly);
    EXPECT_EQ(Session.OpenDatabase(), 0) << Session.Services().GetErrorMessage();
    UseSessionColumns(Session);
  }

  // Creates Name (Id, Name) and catalogues it through the interface's path.
  TKdbResult CreateListed(TKdbLocalSession& Session, const std::string& Name, const std::u16string& Password = u"") {
    const TKdbResult created =
        Session.CreateTable(Name, "", nullptr, true, nullptr, nullptr, nullptr,
                            {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Name", ctString, 20)}, 0, 5,
                            Password, Password.empty() ? temNone : temBlowfish);
    if (created < 0) return created;
    const int32_t handle = Session.OpenAndCatalogTable(Name, false, KdbOpenEverything, Password);
    if (handle < 0) return handle;
    Session.CloseRelation(handle, true, true);
    return 0;
  }

  // The rows of handle's relation: the text columns 1 to Columns joined by
  // "|", one row each.
  static std::vector<std::string> Rows(TKdbLocalSession& Session, int32_t Handle, int32_t Columns) {
    std::vector<std::string> rows;
    TKdbAccessor* accessor = Session.GetAccessor(Handle);
    for (TKdbResult moved = accessor->First(); moved >= 0; moved = accessor->Next()) {
      std::string row;
      for (int32_t column = 1; column <= Columns; ++column) {
        std::string text;
        accessor->GetFieldAsString(column, text);
        row += (column > 1 ? "|" : "") + text;
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::string FLocation;
};

TEST_F(LocalSessionCatalogTest, TheCatalogTablesHaveTheirLayout) {
  TKdbLocalSession& session = OpenCatalogued();
  ASSERT_TRUE(session.HasCatalog());
  TKdbTable* tables = SessionTable(session, 1);
  TKdbTable* columns = SessionTable(session, 2);
  ASSERT_TRUE(tables && columns);
  EXPECT_EQ(tables->Name(), "sys_UserTables");
  EXPECT_EQ(columns->Name(), "sys_UserColumns");
  EXPECT_EQ(tables->DataFile().Capacity(), 1000);
  EXPECT_EQ(columns->DataFile().Capacity(), 10000);
  struct Case {
    TKdbTable* Table;
    int32_t Column;
    std::string Name;
    int16_t Type;
    int32_t Length;
  } cases[] = {
      {tables, 1, "Name", ctWideString, 44},      {tables, 2, "FileName", ctWideString, 255},
      {tables, 3, "Key", ctWideString, 40},       {columns, 1, "Table", ctWideString, 44},
      {columns, 2, "Name", ctWideString, 40},     {columns, 3, "DataType", ctSmallInt, 0},
      {columns, 4, "Param", ctLongInt, 0},        {columns, 5, "SelectOrLink", ctWideString, 128},
      {columns, 6, "RangeOrFormula", ctWideString, 128}, {columns, 7, "Default", ctWideString, 128},
  };
  EXPECT_EQ(tables->GetColumnCount(), 3);
  EXPECT_EQ(columns->GetColumnCount(), 7);
  for (const Case& c : cases) {
    TKdbFieldSpec info;
    c.Table->GetColumnInfo(c.Column, info);
    EXPECT_EQ(info.Name(), c.Name);
    EXPECT_EQ(info.Type(), c.Type) << c.Name;
    if (c.Length > 0) {
      EXPECT_EQ(info.Length(), c.Length) << c.Name;
    }
  }
  TKdbFieldSpec key;
  tables->GetColumnInfo(3, key);
  EXPECT_EQ(key.Flags() & KdbCatalogKeyFlag, KdbCatalogKeyFlag);
}

TEST_F(LocalSessionCatalogTest, ACataloguedTableIsListedOnceAndOpenedWithTheDatabase) {
  TKdbLocalSession& session = OpenCatalogued();
  ASSERT_EQ(CreateListed(session, "Kunden", u"geheim"), 0) << session.Services().GetErrorMessage();
  ASSERT_EQ(CreateListed(session, "Artikel"), 0);
  // The same name again (another case) adds no rows.
  const int32_t again = session.OpenAndCatalogTable("KUNDEN", false, KdbOpenEverything, u"geheim");
  ASSERT_GT(again, 0);
  session.CloseRelation(again, true, true);
  EXPECT_EQ(session.ListTables(), (std::vector<std::string>{"Kunden", "Artikel"}));
  EXPECT_EQ(Rows(session, 2, 3), (std::vector<std::string>{"Kunden|Id|9", "Kunden|Name|1", "Artikel|Id|9",
                                                           "Artikel|Name|1"}));
  std::vector<std::string> tableRows = Rows(session, 1, 3);
  ASSERT_EQ(tableRows.size(), 2u);
  EXPECT_EQ(tableRows[0], "Kunden|" + FLocation + "/Kunden.dat|geheim");

  // Opening the database opens both, Kunden with its stored password; a
  // listed table whose files are gone is passed over.
  ASSERT_EQ(CreateListed(session, "Weg"), 0);
  session.CloseDatabase();
  ASSERT_TRUE(SysDeleteFile(FLocation + "/Weg.dat"));
  Reopen(session);
  EXPECT_GT(session.FindRelationNo("Kunden"), 2);
  EXPECT_GT(session.FindRelationNo("Artikel"), 2);
  EXPECT_EQ(session.FindRelationNo("Weg"), 0);
}

TEST_F(LocalSessionCatalogTest, WithoutCatalogTheFilesAreListed) {
  TKdbLocalSession* session = OpenFolderDatabase();
  ASSERT_TRUE(session);
  UseSessionColumns(*session);
  ASSERT_EQ(session->CreateTable("Lager", "", nullptr, true, nullptr, nullptr, nullptr,
                                 {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Teile", ctRelation, 0, 0, "@")},
                                 0, 5, u"", temNone),
            0);
  std::vector<std::string> names = session->ListTables();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Lager", "Teile.rel"}));
  EXPECT_FALSE(session->HasCatalog());
}

TEST_F(LocalSessionCatalogTest, DropAndRenameMatchNamesIgnoringCase) {
  TKdbLocalSession& session = OpenCatalogued();
  ASSERT_EQ(CreateListed(session, "Kunden"), 0);
  ASSERT_EQ(CreateListed(session, "Artikel"), 0);

  // A rename to the same name in another case renames each row once.
  ASSERT_EQ(session.RenameTable("Kunden", "KUNDEN", u""), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(Rows(session, 2, 1), (std::vector<std::string>{"KUNDEN", "KUNDEN", "Artikel", "Artikel"}));

  // A drop under another case leaves no row behind.
  ASSERT_EQ(session.DropTable("kunden", u"", {}, 1), 0) << session.Services().GetErrorMessage();
  EXPECT_EQ(session.ListTables(), std::vector<std::string>{"Artikel"});
  EXPECT_EQ(Rows(session, 2, 1), (std::vector<std::string>{"Artikel", "Artikel"}));
  ASSERT_EQ(CreateListed(session, "Kunden"), 0);
  EXPECT_EQ(session.ListTables(), (std::vector<std::string>{"Artikel", "Kunden"}));
}

TEST_F(LocalSessionCatalogTest, ACatalogThatCannotBeWrittenFailsTheOperation) {
  TKdbLocalSession& session = OpenCatalogued();
  ASSERT_EQ(CreateListed(session, "Kunden"), 0);
  // A read-only session opens its catalog read-only.
  Reopen(session, true);
  ASSERT_TRUE(session.HasCatalog());
  ASSERT_EQ(session.CreateTable("Neu", "", nullptr, true, nullptr, nullptr, nullptr,
                                {MakeFieldSpec(0, "Name", ctString, 20)}, 0, 5, u"", temNone),
            0);
  EXPECT_LT(session.OpenAndCatalogTable("Neu", false, KdbOpenEverything, u""), 0);
  EXPECT_TRUE(SysFileExists(FLocation + "/Neu.dat"));
  EXPECT_EQ(session.ListTables(), std::vector<std::string>{"Kunden"});

}

TEST_F(LocalSessionCatalogTest, ACatalogThatCannotBeCreatedFailsTheDatabase) {
  TKdbLocalSession& session = NewSession();
  const std::string location = FDir / "db";
  // A folder where the catalog's data file would go.
  ASSERT_TRUE(SysCreateDirectory(location));
  ASSERT_TRUE(SysCreateDirectory(location + "/sys_UserTables.dat"));
  EXPECT_LT(session.CreateDatabase(KdbFolderDatabase, location, u"", 0, true), 0);
}

TEST_F(LocalSessionCatalogTest, ADropWhoseRowsCannotGoDeletesNoFile) {
  TKdbLocalSession& session = OpenCatalogued();
  ASSERT_EQ(CreateListed(session, "Kunden"), 0);
  // Somebody edits the table's catalog row: its record lock refuses the
  // delete.
  TKdbAccessor editor(uint16_t(session.GetSessionNo()), "Editor", 1);
  ASSERT_GE(editor.First(), 0);
  ASSERT_GE(editor.ModifyRecord(), 0);
  EXPECT_EQ(session.DropTable("Kunden", u"", {}, 1), -KdbErrorRecordInEdit);
  EXPECT_TRUE(SysFileExists(FLocation + "/Kunden.dat"));
  editor.Cancel();
  EXPECT_EQ(session.ListTables(), std::vector<std::string>{"Kunden"});
  EXPECT_EQ(Rows(session, 2, 1), (std::vector<std::string>{"Kunden", "Kunden"}));
}

}  // namespace

namespace {

namespace fsys = std::filesystem;

// A database folder copied elsewhere opens the copy's own tables: changes
// there leave the original alone; a listed table found nowhere is reported.
TEST_F(LocalSessionCatalogTest, ACopiedDatabaseOpensItsOwnTables) {
  TKdbLocalSession& session = OpenCatalogued();
  ASSERT_EQ(CreateListed(session, "Kunden"), 0);
  session.CloseDatabase();
  const std::string original = FLocation;
  const std::string copy = FDir / "copy";
  fsys::copy(original, copy, fsys::copy_options::recursive);
  const TBytes before = ReadWholeFile(original + "/Kunden.dat");

  FLocation = copy;
  Reopen(session);
  const int32_t handle = session.FindRelationNo("Kunden");
  ASSERT_GT(handle, 0);
  TKdbAccessor* accessor = session.GetAccessor(handle);
  ASSERT_EQ(accessor->NewRecord(), 0);
  ASSERT_EQ(accessor->SetFieldAsWideString(2, u"Neu", false), 0);
  ASSERT_EQ(accessor->Post(), 0);
  session.CloseDatabase();
  EXPECT_EQ(ReadWholeFile(original + "/Kunden.dat"), before);
  EXPECT_NE(ReadWholeFile(copy + "/Kunden.dat"), before);

  fsys::remove_all(original);
  Reopen(session);
  EXPECT_GT(session.FindRelationNo("Kunden"), 0);
  session.CloseDatabase();
  fsys::remove(copy + "/Kunden.dat");
  session.SetLocation(copy);
  ASSERT_EQ(session.OpenDatabase(), 0);
  EXPECT_EQ(session.Services().ErrorCode(), -KdbErrorTableNotFound);
  EXPECT_LE(session.FindRelationNo("Kunden"), 0);
}

// A catalog of 24 KB whose header counts 16,000,000 rows: the count is
// corrected to the rows the file holds when the catalog opens, so neither
// the open nor a listing walks over millions of rows that are not there.
TEST_F(LocalSessionCatalogTest, ACatalogCountFarBeyondItsFileIsCorrectedWhenItOpens) {
  TKdbLocalSession& session = OpenCatalogued();
  ASSERT_EQ(CreateListed(session, "Kunden"), 0);
  const std::vector<std::string> listed = session.ListTables();
  ASSERT_EQ(listed, std::vector<std::string>{"Kunden"});
  session.CloseDatabase();
  const std::string catalog = FLocation + "/" + KdbCatalogTables + ".dat";
  TBytes bytes = ReadWholeFile(catalog);
  ASSERT_EQ(bytes.size(), 24u * 1024);
  TcvMemory::WriteInt32(bytes.data(), size_t(RecordCountOffset(5)), 16000000);
  WriteWholeFile(catalog, bytes);
  session.SetLocation(FLocation);
  ASSERT_EQ(session.OpenDatabase(), 0) << session.Services().GetErrorMessage();
  EXPECT_GT(session.FindRelationNo("Kunden"), 0);
  EXPECT_EQ(session.ListTables(), listed);
  TKdbTable* tables = SessionTable(session, 1);
  ASSERT_TRUE(tables);
  // The rows the file holds whole (zeros after the listed one).
  EXPECT_EQ(tables->GetRecordCount(), int32_t((24 * 1024 - tables->DataFile().DataStart()) / tables->GetRecordSize()));
}

}  // namespace

namespace {

// A single-file database whose directory gives the catalog a negative size
// is refused with the answer for a damaged file, never an exception.
TEST_F(LocalSessionCatalogTest, ADamagedDirectoryEntryOfTheCatalogGives37) {
  TKdbLocalSession& session = NewSession();
  const std::string path = FDir / "one.kdbd";
  ASSERT_EQ(session.CreateDatabase(KdbSingleFileDatabase, path, u"", 0, true), 0)
      << session.Services().GetErrorMessage();
  TBytes bytes = ReadWholeFile(path);
  const std::string name = std::string(KdbCatalogTables) + ".dat";
  const auto entry = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  ASSERT_NE(entry, bytes.end());
  // The entry's 8-byte size follows its 80 name bytes and its kind.
  TcvMemory::WriteInt64(&*entry, 81, -4096);
  WriteWholeFile(path, bytes);
  session.SetLocation(path);
  EXPECT_EQ(session.OpenDatabase(), -KdbErrorFileNotFound);
}

}  // namespace
