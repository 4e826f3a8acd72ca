/*
 * Runs a batch move between a KestrelDB dataset and either a file or a second dataset, and checks
 * the rows, counters, file bytes and message texts that result. A test builds its tables, opens
 * datasets on them, sets the properties of the move and calls Execute; Raised catches the
 * exception and hands back its text for comparison. The properties stay on the move from one
 * Execute to the next, so several tests change one of them and run again, and their later
 * expectations include the rows that earlier runs left behind. Table data and text files hold ANSI
 * bytes, while the German messages are compared as UTF-8.
 */
#include "access/KdbBatchMove.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbTableComponent.h"
#include "access/tests/support/DataSetFixture.h"
#include "access/tests/support/FileBytes.h"
#include "foundation/EasyTypes.h"
#include "platform/data/Fields.h"
#include "platform/data/tests/support/MemoryDataSet.h"
#include "storage/KdbColumnDef.h"

using KdbDataSet::TKdbBatchMode, KdbDataSet::TKdbBatchMove, KdbDataSet::TKdbTableFormat, KdbDataSet::bmdExport,
    KdbDataSet::tbmAppendUpdate, KdbDataSet::tbmCopy, KdbDataSet::tbmDelete, KdbDataSet::tbmUpdate,
    KdbDataSet::tffMyBase, KdbDataSet::tffSDF;

namespace {

// Builds the list that SetMappings takes, one "target=source" item per line. Either side is a
// column name or "$n", the column's number counted from 1.
TStringList Lines(const std::vector<std::string>& Items) {
  TStringList list;
  for (const std::string& item : Items) list.Add(item);
  return list;
}

// Holds one move for the tests that need a single one. The tables, the datasets and the test
// folder come from the base fixture.
class BatchMoveTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    FMove = std::make_unique<TKdbBatchMove>();
    FMove->SetName("Move");
  }
  void TearDown() override {
    // The move points at datasets without owning them, so it is destroyed before the base class
    // tears down its part.
    FMove.reset();
    DataSetTest::TearDown();
  }

  // "Kunde": Nr, Name, Ort with three rows, key on Nr.
  void MakeCustomers() {
    // Name and Ort fit their 20 characters, and K\xF6ln holds its umlaut as one ANSI byte. Rows 1
    // and 3 share the Ort Bonn, which lets the delete test pick two of the three by a filter.
    MakeTable("Kunde",
              {{"Nr", ctLongInt, 0, KdbColNullable},
               {"Name", ctString, 20, KdbColNullable},
               {"Ort", ctString, 20, KdbColNullable}},
              {{{"Nr", "1"}, {"Name", "Meier"}, {"Ort", "Bonn"}},
               {{"Nr", "2"}, {"Name", "Adler"}, {"Ort", "K\xF6ln"}},
               {{"Nr", "3"}, {"Name", "Zorn"}, {"Ort", "Bonn"}}},
              {{true, "ByNr", "Nr"}});
    Database();
  }

  // Only joins the test folder and the name; the file need not exist yet.
  std::string File(const std::string& Name) { return FDir / Name; }

  std::unique_ptr<TKdbBatchMove> FMove;
};

TEST_F(BatchMoveTest, EachRefusalRaisesItsText) {
  MakeCustomers();
  KdbDataSet::TKdbTable& kunde = Table("Kunde");
  // Has a name for the message but no database, and is not open.
  KdbDataSet::TKdbTable unbound;
  unbound.SetName("Lose");
  // Stays closed through the whole test, which the "closed source" case at the end relies on.
  TMemoryDataSet memory;
  memory.AddColumn("Nr", ftInteger);
  // Setup prepares a fresh move, and Text is the complete message Execute must raise, compared for
  // equality and not searched for a part.
  struct Case {
    const char* Name;
    std::function<void(TKdbBatchMove&)> Setup;
    std::string Text;
  };
  // The order of the cases matters although each gets its own move: they share kunde, and "export
  // format" opens it for all cases after it. A case that needs kunde closed has to stand before
  // that one.
  const std::vector<Case> cases = {
      {"no KestrelDB dataset", [](TKdbBatchMove&) {}, "No KestrelDB data set defined for batch move Move."},
      {"no database", [&](TKdbBatchMove& M) { M.SetKdbDataSet(&unbound); },
       "KestrelDB data set Lose must be open or have database set."},
      {"neither file nor dataset", [&](TKdbBatchMove& M) { M.SetKdbDataSet(&kunde); },
       "Move: Either FileName or DataSet must be set for batch move."},
      {"export of a closed dataset",
       [&](TKdbBatchMove& M) {
         M.SetKdbDataSet(&kunde);
         M.SetFileName(File("x.txt"));
         M.SetDirection(bmdExport);
       },
       "KestrelDB data set " + kunde.Name() + " is not open."},
      {"export format",
       [&](TKdbBatchMove& M) {
         // Opened so that the format is what gets refused; with a closed dataset the message of
         // the case before would come instead.
         kunde.Open();
         M.SetKdbDataSet(&kunde);
         M.SetFileName(File("x.txt"));
         M.SetDirection(bmdExport);
         M.SetFileType(TKdbTableFormat(4));
       },
       "Cannot export to this data format."},
      {"import of an XML packet",
       [&](TKdbBatchMove& M) {
         M.SetKdbDataSet(&kunde);
         M.SetFileName(File("x.xml"));
         M.SetFileType(tffMyBase);
       },
       "Cannot import from this table format."},
      {"target name", [&](TKdbBatchMove& M) {
         M.SetKdbDataSet(&kunde);
         // The test writes no x.txt, so the expected text also shows that the mappings are checked
         // before the lack of the file is noticed. This holds for the four mapping cases.
         M.SetFileName(File("x.txt"));
         M.SetFileType(tffSDF);
         M.SetMappings(Lines({"Nix=$1"}));
       },
       "Wrong target column name 'Nix'"},
      {"target number beyond the fields", [&](TKdbBatchMove& M) {
         M.SetKdbDataSet(&kunde);
         M.SetFileName(File("x.txt"));
         M.SetFileType(tffSDF);
         // Kunde has three fields, so $3 is the last valid number and $4 the first one beyond.
         M.SetMappings(Lines({"$4=$1"}));
       },
       "Wrong target column name '$4'"},
      {"source name", [&](TKdbBatchMove& M) {
         M.SetKdbDataSet(&kunde);
         M.SetFileName(File("x.txt"));
         M.SetFileType(tffSDF);
         M.SetMappings(Lines({"Name=Vorname"}));
       },
       "Wrong source column name 'Vorname'"},
      {"source number 0", [&](TKdbBatchMove& M) {
         M.SetKdbDataSet(&kunde);
         M.SetFileName(File("x.txt"));
         M.SetFileType(tffSDF);
         // Column numbers start at 1, which makes $0 invalid. The blanks around both sides are
         // trimmed: the target "Name" is accepted, and the message quotes '$0' without them.
         M.SetMappings(Lines({" Name = $0 "}));
       },
       "Wrong source column name '$0'"},
      {"non-KestrelDB target in update mode",
       [&](TKdbBatchMove& M) {
         M.SetKdbDataSet(&kunde);
         M.SetDataSet(&memory);
         M.SetDirection(bmdExport);
         // The source and target are judged by mode first: memory is closed here too, yet the
         // message is about the append mode.
         M.SetMode(tbmUpdate);
       },
       "Export to non-KestrelDB table only works in append mode"},
      {"closed source",
       [&](TKdbBatchMove& M) {
         M.SetKdbDataSet(&kunde);
         M.SetDataSet(&memory);
       },
       "Source data set must be open for the batch move"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKdbBatchMove move;
    // Some of the expected texts contain this name, for instance "batch move Move."
    move.SetName("Move");
    c.Setup(move);
    EXPECT_EQ(Raised([&] { move.Execute(); }), c.Text);
  }
}

TEST_F(BatchMoveTest, FreedDatasetsAreForgottenAndMappingsAreCopied) {
  auto memory = std::make_unique<TMemoryDataSet>();
  auto table = std::make_unique<KdbDataSet::TKdbTable>();
  FMove->SetDataSet(memory.get());
  FMove->SetKdbDataSet(table.get());
  // Freed while the move still points at them. Both properties must fall back to null, or a later
  // Execute would use a dangling pointer.
  memory.reset();
  table.reset();
  EXPECT_EQ(FMove->DataSet(), nullptr);
  EXPECT_EQ(FMove->KdbDataSet(), nullptr);
  TStringList lines = Lines({"Name=$1"});
  FMove->SetMappings(lines);
  // Added after SetMappings, so this line must not show up in the move, which keeps its own copy
  // of the list.
  lines.Add("Ort=$2");
  EXPECT_EQ(FMove->Mappings().Strings(), (std::vector<std::string>{"Name=$1"}));
}

TEST_F(BatchMoveTest, AnExportWithMappingsExportsEveryColumnInTableOrder) {
  MakeCustomers();
  KdbDataSet::TKdbTable& kunde = Table("Kunde");
  kunde.Open();
  FMove->SetKdbDataSet(&kunde);
  FMove->SetDirection(bmdExport);
  FMove->SetFileType(tffSDF);
  FMove->SetSeparator(';');
  // Given without an extension; the text format adds ".txt", as the name read back below shows.
  FMove->SetFileName(File("kunden"));
  // Maps one column only, and the export still writes all three: mappings have no effect in this
  // direction.
  FMove->SetMappings(Lines({"Name=$1"}));
  FMove->Execute();
  EXPECT_EQ(FMove->MovedCount(), 3);
  EXPECT_EQ(ReadFileBytes(File("kunden.txt")), "1;Meier;Bonn\r\n2;Adler;K\xF6ln\r\n3;Zorn;Bonn\r\n");
}

TEST_F(BatchMoveTest, FileImportsMapByPositionOrByTheMappings) {
  MakeTable("Person",
            {{"Id", ctRecordId, 1}, {"Name", ctString, 20, KdbColNullable}, {"Ort", ctString, 20, KdbColNullable}});
  Database();
  // The numbers 7 and 8 stand at the position of the AutoInc column. They are skipped without
  // shifting the rest, so the second value still goes to Name and the third to Ort, and the engine
  // numbers the records 1 and 2.
  WriteFileBytes(File("p.txt"), "7;Meier;Bonn\r\n8;Adler;K\xF6ln\r\n");
  TTestDataSet& person = Opened("Person");
  FMove->SetKdbDataSet(&person);
  FMove->SetFileType(tffSDF);
  FMove->SetSeparator(';');
  FMove->SetFileName(File("p.txt"));
  // The AutoInc column is the engine's; the others by position.
  FMove->Execute();
  EXPECT_EQ(FMove->MovedCount(), 2);
  EXPECT_EQ(ColumnValues(person, "Id"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(ColumnValues(person, "Name"), (std::vector<std::string>{"Meier", "Adler"}));
  EXPECT_EQ(ColumnValues(person, "Ort"), (std::vector<std::string>{"Bonn", "K\xF6ln"}));

  // Name=$3 takes the file's third column.
  FMove->SetMappings(Lines({"Name=$3", "$3 = $2"}));
  // "$3 = $2" fills Ort from the file's second column, so this run swaps the two texts:
  // "7;Meier;Bonn" becomes Name Bonn, Ort Meier. The rows are appended after the two of the first
  // run.
  FMove->Execute();
  EXPECT_EQ(ColumnValues(person, "Name"), (std::vector<std::string>{"Meier", "Adler", "Bonn", "K\xF6ln"}));
  EXPECT_EQ(ColumnValues(person, "Ort"), (std::vector<std::string>{"Bonn", "K\xF6ln", "Meier", "Adler"}));

  // By position the AutoInc column is passed over silently, but naming it as a target is an error.
  FMove->SetMappings(Lines({"Id=$1"}));
  EXPECT_EQ(Raised([&] { FMove->Execute(); }),
            "Must not import into AutoInc field \"Id\" if property RecalcAutoInc is set");
}

TEST_F(BatchMoveTest, AFailedImportNamesTheFileTheRowsDoneAndTheValue) {
  MakeCustomers();
  // The first row is good, the second has a word where Nr needs a number.
  WriteFileBytes(File("bad.txt"), "4;Neu\r\nvier;Falsch\r\n");
  TTestDataSet& kunde = Opened("Kunde");
  FMove->SetKdbDataSet(&kunde);
  FMove->SetFileType(tffSDF);
  FMove->SetSeparator(';');
  FMove->SetFileName(File("bad.txt"));
  FMove->SetMappings(Lines({"Nr=$1", "Name=$2"}));
  const std::string text = Raised([&] { FMove->Execute(); });
  EXPECT_NE(text.find("Importing from file " + File("bad.txt") + " into table"), std::string::npos) << text;
  // The number counts the rows written before the failure, and "Feld" is followed by the refused
  // value, not by a column name.
  EXPECT_NE(text.find("Erfolgreich importiert: 1, Feld: vier"), std::string::npos) << text;
  EXPECT_EQ(FMove->ImportCount(), 1);
  // The controls follow the dataset again, and it shows the record the
  // import wrote before the failure.
  EXPECT_FALSE(kunde.ControlsDisabled());
  // Record 4 stays, because all or nothing is not set for this move.
  EXPECT_EQ(Integers(kunde, "Nr"), (std::vector<int32_t>{1, 2, 3, 4}));
}

// A ".dbf" of the Clipper kind written by hand: TEXT C(300), its length
// 300 in the length byte (44) and the decimals byte (1), then ZAHL N(3,0);
// one record holding 300 "L" and 7.  RecordSize as the header states it.
std::string ClipperDbf(uint16_t RecordSize) {
  // RecordSize must be at least 304, the sum of the deletion byte, 300 for TEXT and 3 for ZAHL. A
  // smaller value would make the padding count below negative, which turns into a huge string
  // length.
  std::string file(32, '\0');
  file[0] = 0x03;
  file[1] = 99;
  file[2] = 1;
  file[3] = 2;
  file[4] = 1;  // one record
  // The 32-byte file header, two 32-byte field descriptors and the 0x0D that closes them.
  file[8] = 97;  // header: 32 * 3 + 1
  // Low byte first: 304 is 0x0130 and is stored as 30 01.
  file[10] = char(RecordSize & 0xFF);
  file[11] = char(RecordSize >> 8);
  // Makes one 32-byte field descriptor; unset bytes stay zero, which also ends the name. Offset
  // counts from the start of the record, whose byte 0 is the deletion flag.
  const auto descriptor = [](const std::string& Name, char Type, int32_t Offset, uint8_t Length, uint8_t Decimals) {
    std::string d(32, '\0');
    d.replace(0, Name.size(), Name);
    d[11] = Type;
    d[12] = char(Offset);
    d[13] = char(Offset >> 8);
    d[16] = char(Length);
    d[17] = char(Decimals);
    return d;
  };
  // A length of 300 does not fit one byte, so it is split as 1 * 256 + 44, with the 1 in the
  // decimals byte. TEXT starts at 1 and ZAHL at 1 + 300 = 301.
  file += descriptor("TEXT", 'C', 1, 44, 1) + descriptor("ZAHL", 'N', 301, 3, 0) + "\x0D";
  // The leading blank marks the record as not deleted. The padding is empty for 304 and six blanks
  // for 310, so the file really has the record length its header states.
  file += " " + std::string(300, 'L') + "  7" + std::string(RecordSize - 304, ' ') + "\x1A";
  return file;
}

TEST_F(BatchMoveTest, AClipperDbaseFileGivesItsLongTextWholeOrIsRefused) {
  MakeTable("Clip", {{"Text", ctString, 300, KdbColNullable}, {"Zahl", ctSmallInt, 0, KdbColNullable}});
  Database();
  TTestDataSet& clip = Opened("Clip");
  FMove->SetKdbDataSet(&clip);
  FMove->SetFileType(KdbDataSet::tffDBase);
  FMove->SetMappings(Lines({"Text=$1", "Zahl=$2"}));
  FMove->SetAllOrNothing(true);
  WriteFileBytes(File("clip.dbf"), ClipperDbf(304));
  FMove->SetFileName(File("clip.dbf"));
  FMove->Execute();
  EXPECT_EQ(FMove->MovedCount(), 1);
  EXPECT_EQ(ColumnValues(clip, "Text"), std::vector<std::string>{std::string(300, 'L')});
  EXPECT_EQ(ColumnValues(clip, "Zahl"), std::vector<std::string>{"7"});

  // Lengths that make up no record length the header states: nothing is
  // read out of step.
  WriteFileBytes(File("schief.dbf"), ClipperDbf(310));
  FMove->SetFileName(File("schief.dbf"));
  // The fields add up to 304 but the header says 310, and the message names TEXT as the field that
  // does not fit.
  const std::string text = Raised([&] { FMove->Execute(); });
  EXPECT_NE(text.find("Die L\xC3\xA4nge des Feldes TEXT passt nicht zur Satzl\xC3\xA4nge der dBase-Datei."),
            std::string::npos)
      << text;
  // Still the single row of the first file, so the refused import added nothing.
  EXPECT_EQ(ColumnValues(clip, "Zahl"), std::vector<std::string>{"7"});
}

TEST_F(BatchMoveTest, AFileTransferWithNothingToDoReportsZeroPercent) {
  MakeTable("Leer", {{"Nr", ctLongInt, 0, KdbColNullable}});
  Database();
  TTestDataSet& leer = Opened("Leer");
  std::vector<int> heard;
  FMove->OnProgress = [&](TObject* Sender, uint8_t Percent, bool&) {
    EXPECT_EQ(Sender, FMove.get());
    heard.push_back(Percent);
  };
  FMove->SetKdbDataSet(&leer);
  FMove->SetDirection(bmdExport);
  FMove->SetFileType(tffSDF);
  FMove->SetSeparator(';');
  FMove->SetFileName(File("leer.txt"));
  FMove->Execute();
  EXPECT_EQ(FMove->MovedCount(), 0);
  // Without this check the loop below would pass even if OnProgress were never called.
  ASSERT_FALSE(heard.empty());
  for (const int percent : heard) EXPECT_EQ(percent, 0);
}

TEST_F(BatchMoveTest, AStoppedExportLeavesTheOldFile) {
  MakeCustomers();
  TTestDataSet& kunde = Opened("Kunde");
  WriteFileBytes(File("halb.txt"), "alt\r\n");
  // A report of 0 percent lets the export begin; the first one above 0 stops it.
  FMove->OnProgress = [](TObject*, uint8_t Percent, bool& Stop) { Stop = Percent > 0; };
  FMove->SetKdbDataSet(&kunde);
  FMove->SetDirection(bmdExport);
  FMove->SetFileType(tffSDF);
  FMove->SetSeparator(';');
  FMove->SetFileName(File("halb.txt"));
  // The stop raises nothing here. Execute returns normally, Cancelled tells what happened, and the
  // count is 0 whatever had been exported by then.
  FMove->Execute();
  EXPECT_EQ(FMove->MovedCount(), 0);
  EXPECT_TRUE(FMove->Cancelled());
  EXPECT_EQ(ReadFileBytes(File("halb.txt")), "alt\r\n");
}

TEST_F(BatchMoveTest, AnExportNeverReplacesAnOpenTable) {
  MakeCustomers();
  MakeTable("Ziel", {{"Nr", ctLongInt, 0, KdbColNullable}});
  TTestDataSet& kunde = Opened("Kunde");
  TTestDataSet& ziel = Opened("Ziel");
  // The literal is split after \xB6 because the following "f" is a hex digit and would be read as
  // part of the escape.
  const std::string refused = "Die Zieltabelle %s ist ge\xC3\xB6" "ffnet und kann nicht ersetzt werden.";
  const auto text = [&](const std::string& Name) { return Format(refused, {Name}); };
  // Into the source's own file, named in another case: the table would be
  // deleted while it is exported.
  FMove->SetKdbDataSet(&kunde);
  FMove->SetDirection(bmdExport);
  FMove->SetFileType(KdbDataSet::tffKdb);
  std::string own = Folder() + "/KUNDE";
  FMove->SetFileName(own);
  EXPECT_EQ(Raised([&] { FMove->Execute(); }), text(own));
  // A text export into that file would replace it just the same.
  FMove->SetFileType(KdbDataSet::tffSDF);
  const std::string ownFile = Folder() + "/KUNDE.DAT";
  FMove->SetFileName(ownFile);
  EXPECT_EQ(Raised([&] { FMove->Execute(); }), text(ownFile));
  FMove->SetFileType(KdbDataSet::tffKdb);
  // A copy into a table component whose table is open elsewhere.
  KdbDataSet::TKdbTable& copy = Table("Ziel");
  // An empty file name makes the move use DataSet instead. The direction is still export, so kunde
  // remains the source and copy becomes the target.
  FMove->SetFileName("");
  FMove->SetDataSet(&copy);
  FMove->SetMode(tbmCopy);
  EXPECT_EQ(Raised([&] { FMove->Execute(); }), text("Ziel"));
  // The refusal leaves both sides as they were: the target is still open and the source has its
  // three rows.
  EXPECT_TRUE(ziel.Active());
  EXPECT_EQ(Integers(kunde, "Nr"), (std::vector<int32_t>{1, 2, 3}));
  // Closed, it is replaced.
  ziel.Close();
  FMove->Execute();
  EXPECT_EQ(FMove->MovedCount(), 3);
}

// Dataset transfers -------------------------------------------------------------

TEST_F(BatchMoveTest, ADatasetTransferFillsTheTargetByNameOrNumber) {
  MakeCustomers();
  MakeTable("Ziel", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Stadt", ctString, 20, KdbColNullable}}, {},
            {{true, "ByNr", "Nr"}});
  TTestDataSet& kunde = Opened("Kunde");
  TTestDataSet& ziel = Opened("Ziel");
  FMove->SetKdbDataSet(&ziel);
  FMove->SetDataSet(&kunde);
  // Stadt has no column of that name in the source, so it is mapped by number: the target's second
  // field from the source's third, Ort.
  FMove->SetMappings(Lines({"Nr=Nr", "$2=$3"}));
  FMove->Execute();
  EXPECT_EQ(FMove->MovedCount(), 3);
  EXPECT_EQ(ColumnValues(ziel, "Stadt"), (std::vector<std::string>{"Bonn", "K\xF6ln", "Bonn"}));

  // tbmDelete removes the records whose key a source record holds.
  kunde.SetFilter("$Nr <> 2");
  kunde.SetFiltered(true);
  // The delete looks up target records by key, and this index supplies it.
  ziel.SetIndexName("ByNr");
  FMove->SetMode(tbmDelete);
  FMove->SetFilter(u"$Ort = 'Bonn'");
  FMove->Execute();
  // Deleted records do not count as moved. Of the keys 1, 2 and 3 the two with Ort Bonn, 1 and 3,
  // are removed, which leaves 2.
  EXPECT_EQ(FMove->MovedCount(), 0);
  EXPECT_EQ(ColumnValues(ziel, "Nr"), (std::vector<std::string>{"2"}));
  // The source's own filter is back.
  EXPECT_EQ(kunde.Filter(), "$Nr <> 2");
  EXPECT_TRUE(kunde.Filtered());

  // Also after a failure.
  FMove->SetMappings(Lines({"Nr=Unbekannt"}));
  EXPECT_EQ(Raised([&] { FMove->Execute(); }), "Unknown source column name \"Unbekannt\".");
  EXPECT_EQ(kunde.Filter(), "$Nr <> 2");
  EXPECT_TRUE(kunde.Filtered());
  FMove->SetMappings(Lines({"$9=Nr"}));
  // Ziel has two fields. Dataset transfers word their column errors differently from file imports,
  // so the texts here are not those of the refusal table above.
  EXPECT_EQ(Raised([&] { FMove->Execute(); }), "Unknown target column name \"$9\".");
}

TEST_F(BatchMoveTest, ADatasetTransferLeavesAutoIncFieldsToTheEngine) {
  MakeCustomers();
  MakeTable("Person", {{"Id", ctRecordId, 1}, {"Name", ctString, 20, KdbColNullable}});
  TTestDataSet& kunde = Opened("Kunde");
  TTestDataSet& person = Opened("Person");
  FMove->SetKdbDataSet(&person);
  FMove->SetDataSet(&kunde);
  FMove->SetMappings(Lines({"Id=Nr", "Name=Name"}));
  EXPECT_EQ(Raised([&] { FMove->Execute(); }),
            "KdbBatchMove cannot assign to AutoInc field \"Id\", if property RecalcAutoInc is set");
  // $2 is Name in the source. The ids then start at 1, so the refused run before used up no
  // number.
  FMove->SetMappings(Lines({"Name=$2"}));
  FMove->Execute();
  EXPECT_EQ(ColumnValues(person, "Id"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(ColumnValues(person, "Name"), (std::vector<std::string>{"Meier", "Adler", "Zorn"}));
}

TEST_F(BatchMoveTest, UpdateAndAppendUpdateFindTheTargetByItsKey) {
  MakeCustomers();
  MakeTable("Ziel", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Name", ctString, 20, KdbColNullable}},
            {{{"Nr", "2"}, {"Name", "alt"}}}, {{true, "ByNr", "Nr"}});
  TTestDataSet& kunde = Opened("Kunde");
  TTestDataSet& ziel = Opened("Ziel");
  ziel.SetIndexName("ByNr");
  FMove->SetKdbDataSet(&ziel);
  FMove->SetDataSet(&kunde);
  // Only key 2 exists in the target. The source rows 1 and 3 are passed over without an error, and
  // one record counts as moved. Fields pair up by name, so Ort, which Ziel lacks, is left out.
  FMove->SetMode(tbmUpdate);
  FMove->Execute();
  EXPECT_EQ(FMove->MovedCount(), 1);
  EXPECT_EQ(ColumnValues(ziel, "Name"), (std::vector<std::string>{"Adler"}));
  // Now 2 is updated again and 1 and 3 are appended, three in all. ColumnValues lists them in the
  // order 2, 1, 3, not by the index, so the new records come after the old one.
  FMove->SetMode(tbmAppendUpdate);
  FMove->Execute();
  EXPECT_EQ(FMove->MovedCount(), 3);
  EXPECT_EQ(ColumnValues(ziel, "Nr"), (std::vector<std::string>{"2", "1", "3"}));
}

TEST_F(BatchMoveTest, AnExportToAnotherDatasetWorksInAppendMode) {
  MakeCustomers();
  TTestDataSet& kunde = Opened("Kunde");
  TMemoryDataSet memory;
  // Nothing in Kunde is called Nummer and no mapping names it; the export accepts such a column
  // and still adds its three rows.
  memory.AddColumn("Nummer", ftInteger);
  memory.AddColumn("Name", ftString, 20);
  memory.Open();
  FMove->SetKdbDataSet(&kunde);
  FMove->SetDataSet(&memory);
  FMove->SetDirection(bmdExport);
  FMove->Execute();
  EXPECT_EQ(FMove->MovedCount(), 3);
  EXPECT_EQ(memory.RowCount(), 3);
  memory.First();
  EXPECT_EQ(memory.FieldByName("Name")->AsString(), "Meier");
  // memory is open and the append run has just succeeded, so the mode alone causes these refusals.
  for (const TKdbBatchMode mode : {tbmUpdate, tbmAppendUpdate, tbmCopy, tbmDelete}) {
    FMove->SetMode(mode);
    EXPECT_EQ(Raised([&] { FMove->Execute(); }), "Export to non-KestrelDB table only works in append mode");
  }
}

TEST_F(BatchMoveTest, CopyIntoLevelThreeMakesTheFieldNamesValid) {
  // A table component as source gives the copy its level.
  MakeTable("Alt", {{"Nr", ctLongInt, 0, KdbColNullable}, {"Name", ctString, 20, KdbColNullable},
                    {"Ort", ctString, 20, KdbColNullable}},
            {{{"Nr", "1"}, {"Name", "Meier"}, {"Ort", "Bonn"}}, {{"Nr", "2"}, {"Name", "Adler"}, {"Ort", "Ulm"}},
             {{"Nr", "3"}, {"Name", "Zorn"}, {"Ort", "Bonn"}}},
            {}, 3);
  Database();
  TTestDataSet& kunde = Opened("Alt");
  // No table Kopie has been made; the copy creates it and takes level 3 from the source table.
  KdbDataSet::TKdbTable& kopie = Table("Kopie");
  FMove->SetKdbDataSet(&kopie);
  FMove->SetDataSet(&kunde);
  FMove->SetMode(tbmCopy);
  // In a copy the left side gives the names of the new fields. In these three a blank becomes an
  // underscore, a first character that is no letter becomes "A", and the dot is dropped: "1.
  // Nummer" turns into "A_Nummer".
  FMove->SetMappings(Lines({"1. Nummer=Nr", "Voller Name=Name", "_Ort=Ort"}));
  FMove->Execute();
  EXPECT_EQ(FMove->MovedCount(), 3);
  // The copy leaves the target open, so its fields can be read without a call to Open. The check
  // stops the test before an index beyond the fields is used.
  ASSERT_EQ(kopie.FieldCount(), 3);
  EXPECT_EQ(kopie.Fields()[0]->FieldName(), "A_Nummer");
  EXPECT_EQ(kopie.Fields()[1]->FieldName(), "Voller_Name");
  EXPECT_EQ(kopie.Fields()[2]->FieldName(), "AOrt");
  kopie.First();
  EXPECT_EQ(kopie.Fields()[1]->AsString(), "Meier");
}

}  // namespace
