#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/KdbTable.h"
#include "engine/tests/support/TableChild.h"
#include "engine/tests/support/TableFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbFulltextResult.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

namespace {

using TNumbers = std::vector<int32_t>;
using TStrings = std::vector<std::string>;
using TProgress = std::vector<std::pair<int32_t, int32_t>>;

// The dictionary tables' columns: the keyword, then its id.
std::vector<TTestNewColumn> DictionaryColumns() { return {{"Word", ctString, 30, 0, ""}, {"Id", ctRecordId, 1, 0, ""}}; }

class TableFulltextTest : public TableProcessTest {
protected:
  void TearDown() override {
    TKdbTable::SetFulltextFlushLimit(0);
    Tables.clear();
    TableProcessTest::TearDown();
  }

  // Name (a table of the standard schema, or a dictionary "D...") created
  // at Level and opened in the relation list under TableNo; the session
  // finds it by its name without extension.
  TKdbTable* Add(const std::string& Name, int16_t TableNo, int16_t Level = 5) {
    const bool dictionary = Name[0] == 'D';
    EXPECT_EQ(dictionary ? FEnv.Create(Name, Level, DictionaryColumns(), {}, "", {}, TableNo)
                         : FEnv.Create(Name, Level, StandardColumns(), {{true, "", "Id"}}, "Name", {}, TableNo),
              0);
    auto table = FEnv.Open(Name, KdbOpenEverything, nullptr, TableNo);
    if (!table) return nullptr;
    if (dictionary) {
      EXPECT_EQ(table->AddIndex("Wort", u"Word", nullptr, 0, false), 0);
    }
    GetRelationList().SetRelation(table->GetHandle(), table.get());
    FEnv.Session.Handles[Name.substr(0, Name.find('.'))] = table->TableNo();
    Tables.push_back(std::move(table));
    return Tables.back().get();
  }

  // The files of every open table keep their invariants, looked at under a
  // read lock; the kept locks go again.
  void ExpectInvariants() {
    for (auto& table : Tables) {
      ASSERT_EQ(table->BeginRead(), 0);
      EXPECT_EQ(InvariantProblems(*table), "") << table->Name();
      table->EndRead();
      table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
    }
  }

  // The records whose words match Text.
  // The read lock brings other programs' changes first.
  static TNumbers Hits(TKdbTable& Table, const std::u16string& Text, const std::string& Index = "") {
    TKdbRelationLock lock(Table, false);
    TKdbFulltextResult result(Index, Text, Table.GetRecordCount());
    const TKdbResult searched = Table.SearchFulltext(Index, Text, 1, result);
    EXPECT_EQ(searched, 0) << WideToAnsi(Text);
    TNumbers hits;
    for (int32_t recNo = 1; recNo <= Table.GetRecordCount(); ++recNo)
      if (result.IsHit(recNo)) hits.push_back(recNo);
    return hits;
  }

  // Every posting of index N as "record:keyword id:count".
  static TStrings Postings(TKdbTable& Table, int32_t N) {
    TStrings postings;
    TKdbFulltextIndex* index = Table.GetFulltextIndex(N);
    if (!index || !Table.IsFulltextIndexOpen(N)) return {"no index"};
    uint8_t key[KdbPostingKeyLength];
    for (int32_t found = index->Tree().FirstKey(key); found == KdbBTreeDone; found = index->Tree().NextKey(key)) {
      TKdbPostingKey posting;
      ReadPostingKey(key, posting);
      postings.push_back(std::to_string(posting.RecNo) + ":" + std::to_string(posting.KeywordId) + ":" +
                         std::to_string(posting.Count));
    }
    return postings;
  }

  static TKdbResult Append(TKdbTable& Table, int32_t Id, const std::string& Name, const std::string& Note = "") {
    return AppendRow(Table, {Id, Name, Id, Note});
  }

  std::vector<std::unique_ptr<TKdbTable>> Tables;
};

TEST_F(TableFulltextTest, AnIndexIsCreatedFromTheRecordsAndKeptUpByEveryChange) {
  TKdbTable* table = Add("T.dat", 1);
  ASSERT_TRUE(Add("D.dat", 2));
  ASSERT_EQ(Append(*table, 1, "Haus", "rotes Haus am See"), 1);
  ASSERT_EQ(Append(*table, 2, "Garten", "ein e-mail"), 2);
  TProgress progress;
  const auto record = [&](int32_t Done, int32_t Total) {
    progress.push_back({Done, Total});
    return 0;
  };
  ASSERT_EQ(table->CreateFulltextIndex("Worte", "Name, Note", record, "D"), 1);
  EXPECT_EQ(progress, (TProgress{{0, 2}, {2, 2}}));
  EXPECT_TRUE(std::filesystem::exists(FEnv.Path("T!Worte.ift")));
  EXPECT_EQ(table->GetFulltextIndex(1)->GetFieldListText(), "Name,Note");
  EXPECT_EQ(Hits(*table, u"haus"), (TNumbers{1}));
  EXPECT_EQ(Hits(*table, u"mail"), (TNumbers{2}));

  // Append, modify, delete: the last record's words move to the gap.
  ASSERT_EQ(Append(*table, 3, "Auto", "blaues Haus"), 3);
  EXPECT_EQ(Hits(*table, u"haus"), (TNumbers{1, 3}));
  ASSERT_EQ(ModifyRow(*table, 1, {1, "Boot", 1, "am See"}), 0);
  EXPECT_EQ(Hits(*table, u"haus"), (TNumbers{3}));
  EXPECT_EQ(Hits(*table, u"boot"), (TNumbers{1}));
  ASSERT_EQ(table->DeleteRecord({}, 1), 0);
  EXPECT_EQ(Hits(*table, u"auto"), (TNumbers{1}));
  EXPECT_EQ(Hits(*table, u"see"), TNumbers{});
  EXPECT_EQ(Hits(*table, u"garten"), (TNumbers{2}));
  const TStrings postings = Postings(*table, 1);

  // A later open attaches the index from the index list.
  Tables.front().reset();
  auto reopened = FEnv.Open("T.dat");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->FulltextNames(), TStrings{"Worte"});
  EXPECT_EQ(Hits(*reopened, u"haus"), (TNumbers{1}));
  EXPECT_EQ(Postings(*reopened, 1), postings);
}

TEST_F(TableFulltextTest, AnIndexOverNoRecordsReportsProgressTwice) {
  TKdbTable* table = Add("T.dat", 1);
  ASSERT_TRUE(Add("D.dat", 2));
  TProgress progress;
  EXPECT_EQ(table->CreateFulltextIndex("Worte", "Name", [&](int32_t Done, int32_t Total) {
    progress.push_back({Done, Total});
    return 0;
  }, "D"), 1);
  EXPECT_EQ(progress, (TProgress{{0, 0}, {0, 0}}));
  EXPECT_EQ(table->AddFulltextIndex("Mehr", "Note", nullptr, "D"), 0);
  EXPECT_EQ(table->GetFulltextIndexCount(), 2);
}

// A dictionary record whose keyword no longer gives its key (one damaged
// byte) ends every search that reaches it with the damage, in order
// before and after it alike.
TEST_F(TableFulltextTest, AKeywordThatDisagreesWithItsKeyIsDamageNotALoop) {
  TKdbTable* table = Add("T.dat", 1);
  TKdbTable* dictionary = Add("D.dat", 2);
  ASSERT_TRUE(table && dictionary);
  ASSERT_EQ(Append(*table, 1, "12"), 1);
  ASSERT_EQ(Append(*table, 2, "30"), 2);
  ASSERT_EQ(table->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1);
  std::vector<uint8_t> record(size_t(dictionary->GetRecordSize()));
  ASSERT_EQ(dictionary->ReadRecord(1, record), 0);
  std::string word;
  dictionary->GetString(record, 1, word);
  ASSERT_EQ(word, "12");
  dictionary->SetString(record, 1, "02", false);
  ASSERT_GE(dictionary->DataFile().WriteRecord(1, record.data()), 0);
  struct Case {
    const char16_t* Text;
    TKdbResult Expected;  // the word range reaches the key "12" or not
  };
  const Case cases[] = {{u"*", -KdbErrorIndexDefective}, {u"1*", -KdbErrorIndexDefective},
                        {u"-1?", -KdbErrorIndexDefective}, {u"0*", 0}, {u"30", 0}, {u"-3*", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.Text));
    TKdbRelationLock lock(*table, false);
    TKdbFulltextResult result("", c.Text, table->GetRecordCount());
    EXPECT_EQ(table->SearchFulltext("", c.Text, 1, result), c.Expected);
  }
  // The check of the dictionary lists the record, and only it.
  auto results = OpenCheckResults(FEnv, 3);
  ASSERT_TRUE(results);
  EXPECT_EQ(dictionary->CheckIntegrity(results.get()), 0);
  const std::string keywordIndex = dictionary->GetIndexFile(dictionary->GetLastIndexNo())->GetIndexName();
  EXPECT_EQ(CheckResultRows(*results), TStrings{"D|Index|" + keywordIndex + "|2|Record 1 - Key does not match the record"});
  EXPECT_EQ(table->CheckIntegrity(results.get()), 0);
  EXPECT_EQ(CheckResultRows(*results).size(), 1u);
}

TEST_F(TableFulltextTest, CreateAndSearchRefusalsComeAsTheirErrors) {
  TKdbTable* table = Add("T.dat", 1);
  TKdbTable* old = Add("A.dat", 3, 3);
  ASSERT_TRUE(table && old);
  ASSERT_TRUE(Add("D.dat", 2));
  ASSERT_EQ(table->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1);
  ASSERT_EQ(table->AddIndex("Namen", u"Name", nullptr, 0, false), 0);
  std::filesystem::copy_file(FEnv.Path("T!Worte.ift"), FEnv.Path("T!Da.ift"));
  struct Case {
    const char* What;
    TKdbRelation* Table;
    std::string Name, Columns, Dictionary;
    TKdbResult Result;
    std::string Argument;
  } cases[] = {
      {"file exists", table, "Da", "Name", "D", -KdbErrorIndexFileExists, FEnv.Path("T!Da.ift")},
      {"index name used", table, "namen", "Name", "D", -KdbErrorIndexAlreadyOpen, "namen"},
      {"no dictionary", table, "Neu", "Name", "Fehlt", -KdbErrorTableNotFound, "Fehlt"},
      {"unknown column", table, "Neu", "Name,Farbe", "D", -KdbErrorNotAColumn, "Farbe"},
      {"below level 4", old, "Neu", "Name", "D", -KdbErrorNotSupported, FEnv.Path("A!Neu.ift")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto& target = static_cast<TKdbTable&>(*c.Table);
    EXPECT_EQ(target.CreateFulltextIndex(c.Name, c.Columns, nullptr, c.Dictionary), c.Result);
    EXPECT_EQ(FEnv.Services.ErrorArg(), c.Argument);
    EXPECT_EQ(target.FindFulltextIndex("Neu"), 0);
    EXPECT_FALSE(std::filesystem::exists(FEnv.Path("T!Neu.ift")));
  }
  EXPECT_EQ(table->AddFulltextIndex("Neu", "Farbe", nullptr, "D"), -KdbErrorTextFileHandle);

  // Searches of an index that is not there, or cannot be opened.
  TKdbTable* bare = Add("B.dat", 4);
  TKdbFulltextResult result("", u"x", 0);
  EXPECT_EQ(bare->SearchFulltext("", u"x", 1, result), -KdbErrorIndexMissing);
  EXPECT_EQ(FEnv.Services.ErrorArg(), "<full-text index>");
  EXPECT_EQ(table->SearchFulltext("Andere", u"x", 1, result), -KdbErrorIndexMissing);
  EXPECT_EQ(FEnv.Services.ErrorArg(), "Andere");
  EXPECT_EQ(table->RebuildFulltextIndex(7, nullptr), -KdbErrorIndexMissing);
  FEnv.Services.ClearError();
  table->GetFulltextIndex(1)->Close();
  std::filesystem::remove(FEnv.Path("T!Worte.ift"));
  EXPECT_EQ(table->SearchFulltext("Worte", u"x", 1, result), -KdbErrorAlreadyReported);
  EXPECT_EQ(FEnv.Services.ErrorCode(), 0);
}

TEST_F(TableFulltextTest, AColumnBeyondTheTablesOnOpenGives28) {
  TKdbTable* table = Add("T.dat", 1);
  ASSERT_TRUE(Add("D.dat", 2));
  ASSERT_EQ(table->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1);
  TKdbFulltextIndex& index = *table->GetFulltextIndex(1);
  index.SetColumns({2, 99});
  index.SaveAndFlush();
  index.Close();
  EXPECT_EQ(table->OpenFulltextIndex(1), -KdbErrorIndexDefinition);
  EXPECT_EQ(FEnv.Services.ErrorArg(), "Worte");
  EXPECT_FALSE(index.IsOpen());
  // A table that cannot keep an index up changes nothing.
  EXPECT_EQ(Append(*table, 1, "Haus"), -KdbErrorIndexDefinition);
  EXPECT_EQ(table->GetRecordCount(), 0);
}

// The definition of an index lives only in its file: a lost file cannot be
// made anew, so the table refuses changes, says which file is missing and
// what to do, and the integrity check reports it.
TEST_F(TableFulltextTest, ALostIndexFileIsNamedWithItsRemedyAndReportedByTheCheck) {
  TKdbTable* table = Add("T.dat", 1);
  ASSERT_TRUE(Add("D.dat", 2));
  ASSERT_EQ(table->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1);
  table->GetFulltextIndex(1)->Close();
  ASSERT_TRUE(std::filesystem::remove(FEnv.Path("T!Worte.ift")));
  EXPECT_EQ(Append(*table, 1, "Haus"), -KdbErrorReadFile);
  EXPECT_EQ(table->GetRecordCount(), 0);
  const std::string arg = FEnv.Services.ErrorArg();
  EXPECT_NE(arg.find(FEnv.Path("T!Worte.ift")), std::string::npos) << arg;
  EXPECT_NE(arg.find(Utf8ToAnsi("Volltextindex \"Worte\" löschen")), std::string::npos) << arg;

  auto results = OpenCheckResults(FEnv, 3);
  ASSERT_TRUE(results);
  EXPECT_EQ(table->CheckIntegrity(results.get()), 0);
  const TStrings rows = CheckResultRows(*results);
  EXPECT_EQ(rows, TStrings{"T|Index|Worte|1|Full-text index file is missing; drop the index"});
}

TEST_F(TableFulltextTest, DroppingAnIndexTakesItOffTheIndexList) {
  TKdbTable* table = Add("T.dat", 1);
  ASSERT_TRUE(Add("D.dat", 2));
  ASSERT_EQ(table->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1);
  ASSERT_EQ(table->CreateFulltextIndex("Notizen", "Note", nullptr, "D"), 2);
  EXPECT_EQ(table->DropFulltextIndex(1), 0);
  EXPECT_FALSE(std::filesystem::exists(FEnv.Path("T!Worte.ift")));
  EXPECT_EQ(table->FulltextNames(), TStrings{"Notizen"});
  EXPECT_FALSE(table->IsFulltextIndexOpen(1));
  Tables.front().reset();
  auto reopened = FEnv.Open("T.dat");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->FulltextNames(), TStrings{"Notizen"});
  EXPECT_EQ(reopened->FindFulltextIndex("Worte"), 0);
}

// Postings name keywords by their ids: a rebuild that emptied the shared
// dictionary would give the words new ids, and every other index using it
// would then find the wrong records.
TEST_F(TableFulltextTest, IndexesSharingADictionarySurviveARebuild) {
  TKdbTable* table = Add("T.dat", 1);
  TKdbTable* other = Add("U.dat", 3);
  TKdbTable* dictionary = Add("D.dat", 2);
  ASSERT_TRUE(table && other && dictionary);
  ASSERT_EQ(Append(*table, 1, "Haus", "Garten"), 1);
  ASSERT_EQ(Append(*table, 2, "Garten", "Auto"), 2);
  ASSERT_EQ(Append(*other, 1, "Auto", "Haus"), 1);
  ASSERT_EQ(table->CreateFulltextIndex("Namen", "Name", nullptr, "D"), 1);
  ASSERT_EQ(table->CreateFulltextIndex("Notizen", "Note", nullptr, "D"), 2);
  ASSERT_EQ(other->CreateFulltextIndex("Alles", "Name,Note", nullptr, "D"), 1);
  // This one keeps to the keywords the dictionary has.
  table->GetFulltextIndex(2)->SetUpdateDictionary(false);
  table->GetFulltextIndex(2)->SaveAndFlush();
  const TStrings names = Postings(*table, 1), notes = Postings(*table, 2), all = Postings(*other, 1);
  const int32_t keywords = dictionary->GetRecordCount();

  ASSERT_EQ(table->RebuildFulltextIndex(1, nullptr), 0);
  ASSERT_EQ(table->RebuildFulltextIndexes(), 0);
  EXPECT_EQ(Postings(*table, 1), names);
  EXPECT_EQ(Postings(*table, 2), notes);
  EXPECT_EQ(Postings(*other, 1), all);
  EXPECT_EQ(dictionary->GetRecordCount(), keywords);
  EXPECT_EQ(Hits(*table, u"garten", "Notizen"), (TNumbers{1}));
  EXPECT_EQ(Hits(*table, u"garten", "Namen"), (TNumbers{2}));
  EXPECT_EQ(Hits(*other, u"haus"), (TNumbers{1}));
  // An emptied table's indexes lose their postings, not the keywords.
  ASSERT_EQ(table->EmptyTable(), 0);
  EXPECT_EQ(Postings(*table, 1), TStrings{});
  EXPECT_EQ(dictionary->GetRecordCount(), keywords);
  EXPECT_EQ(Hits(*other, u"auto"), (TNumbers{1}));
}

// With a low limit the rebuild flushes while it reads: postings of the
// first thousand records are in the file when their progress is reported.
TEST_F(TableFulltextTest, ARebuildFlushesAboveTheLimitAndReportsEveryThousandRecords) {
  TKdbTable* table = Add("T.dat", 1);
  ASSERT_TRUE(Add("D.dat", 2));
  ASSERT_EQ(table->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1);
  ASSERT_EQ(table->BeginWrite(), 0);
  for (int32_t id = 1; id <= 2100; ++id) ASSERT_EQ(Append(*table, id, "W" + std::to_string(id % 50)), id);
  ASSERT_EQ(table->EndWrite(), 0);
  for (const int32_t limit : {0, 20}) {
    SCOPED_TRACE(limit);
    TKdbTable::SetFulltextFlushLimit(limit);
    TProgress progress;
    size_t postingsAt1000 = 0;
    ASSERT_EQ(table->RebuildFulltextIndex(1, [&](int32_t Done, int32_t Total) {
      progress.push_back({Done, Total});
      if (Done == 1000) postingsAt1000 = Postings(*table, 1).size();
      return 0;
    }), 0);
    EXPECT_EQ(progress, (TProgress{{0, 2100}, {1000, 2100}, {2000, 2100}, {2100, 2100}}));
    EXPECT_EQ(postingsAt1000 > 0, limit != 0);
    EXPECT_EQ(Postings(*table, 1).size(), 2100u);
    EXPECT_EQ(Hits(*table, u"w7").size(), 42u);
  }
}

// The append writes its words before the data file appends; when that
// fails, the words written for the new record number are taken back.
TEST_F(TableFulltextTest, AnAppendThatFailsInTheDataFileTakesBackItsWords) {
  TKdbTable* table = Add("T.dat", 1);
  TKdbTable* dictionary = Add("D.dat", 2);
  ASSERT_TRUE(table && dictionary);
  // Enough records that the next one lies in a page not read yet.
  for (int32_t id = 1; id <= 200; ++id) ASSERT_EQ(Append(*table, id, "N" + std::to_string(id)), id);
  ASSERT_EQ(table->CreateFulltextIndex("Worte", "Name,Note", nullptr, "D"), 1);
  const TStrings postings = Postings(*table, 1);
  ASSERT_EQ(table->FlushBuffers(), 0);
  ASSERT_EQ(table->RefreshBuffers(), 0);
  FEnv.FileSystem.FailReadsOf = "T.dat";
  EXPECT_EQ(Append(*table, 201, "N7", "Fehlschlag"), -KdbErrorWriteFile);
  FEnv.FileSystem.FailReadsOf.clear();
  EXPECT_EQ(table->GetRecordCount(), 200);
  EXPECT_EQ(Postings(*table, 1), postings);
  EXPECT_EQ(Hits(*table, u"n7"), (TNumbers{7}));
  // The next record takes the number and none of the words.
  ASSERT_EQ(Append(*table, 202, "Neu"), 201);
  EXPECT_EQ(Hits(*table, u"n7"), (TNumbers{7}));
  EXPECT_EQ(Hits(*table, u"fehlschlag"), TNumbers{});
  EXPECT_EQ(Hits(*table, u"neu"), (TNumbers{201}));
}

// Another program holds the dictionary's write lock: a change fails with
// the lock's error before it writes anything, so no word is left behind.
TEST_F(TableFulltextTest, ARefusedDictionaryLockFailsTheChangeAndWritesNothing) {
  TKdbTable* table = Add("T.dat", 1);
  ASSERT_TRUE(Add("D.dat", 2));
  ASSERT_EQ(Append(*table, 1, "Haus"), 1);
  ASSERT_EQ(table->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1);
  ASSERT_EQ(table->FlushBuffers(), 0);
  const std::string state = TableState(*table);
  const TStrings postings = Postings(*table, 1);
  // Our kept table locks go, so the other program can open the dictionary.
  for (auto& open : Tables) open->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  TChildProcess child([this](TChildProcess& Self) {
    return RunTableChild(Self, FLanguage.Core(), FDir.Path(), "D.dat",
                         [](TTableEnvironment&, std::unique_ptr<TKdbTable>& Dictionary, const std::string& Command,
                            std::istringstream&) {
                           TKdbResult result = 0;
                           if (Command == "write") result = Dictionary->BeginWrite();
                           if (Command == "endwrite") result = Dictionary->EndWrite();
                           if (Command == "idle") Dictionary->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
                           return std::to_string(result);
                         });
  });
  ASSERT_EQ(child.Receive(), "open");
  Watch(Tables[1]);
  ASSERT_EQ(Do(child, "write"), "0");
  struct Case {
    const char* What;
    std::function<TKdbResult()> Change;
  } cases[] = {
      {"append", [&] { return Append(*table, 2, "Garten"); }},
      {"modify", [&] { return ModifyRow(*table, 1, {1, "Auto", 1}); }},
      {"delete", [&] { return table->DeleteRecord({}, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(c.Change(), -KdbErrorTableLocked);
    EXPECT_EQ(TableState(*table), state);
    EXPECT_EQ(Postings(*table, 1), postings);
  }
  ASSERT_EQ(Do(child, "endwrite"), "0");
  ASSERT_EQ(Do(child, "idle"), "0");
  EXPECT_EQ(Append(*table, 2, "Garten"), 2);
  EXPECT_EQ(Hits(*table, u"garten"), (TNumbers{2}));
  ExpectInvariants();
  child.Send("exit");
}

// Two programs change one table: each sees the other's words, and neither
// writes into pages the other replaced.
TEST_F(TableFulltextTest, AnotherProgramsChangesReachTheIndexAndKeepIt) {
  TKdbTable* table = Add("T.dat", 1);
  ASSERT_TRUE(Add("D.dat", 2));
  ASSERT_EQ(Append(*table, 1, "Haus"), 1);
  ASSERT_EQ(table->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1);
  for (auto& open : Tables) open->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  auto dictionary = std::make_shared<std::unique_ptr<TKdbTable>>();
  auto child = StartChild([dictionary](TTableEnvironment& Env, std::unique_ptr<TKdbTable>& Table,
                                       const std::string& Command, std::istringstream& Line) -> std::string {
    if (Command == "dictionary") {
      *dictionary = Env.Open("D.dat", KdbOpenEverything, nullptr, 2);
      if (!*dictionary) return "none";
      GetRelationList().SetRelation((*dictionary)->GetHandle(), dictionary->get());
      Env.Session.Handles["D"] = (*dictionary)->TableNo();
    } else if (Command == "append") {
      int32_t id = 0;
      std::string name;
      Line >> id >> name;
      const TKdbResult appended = Append(*Table, id, name);
      return std::to_string(appended) + (appended < 0 ? " " + Env.Services.GetErrorMessage() : "");
    } else if (Command == "search") {
      std::string word;
      Line >> word;
      std::string hits;
      for (const int32_t recNo : Hits(*Table, AnsiToWide(word))) hits += std::to_string(recNo) + ",";
      return hits;
    }
    Table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
    if (*dictionary) (*dictionary)->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
    return "0";
  });
  Watch(Tables[0]);
  ASSERT_EQ(Do(*child, "dictionary"), "0");
  for (int32_t round = 0; round < 3; ++round) {
    const int32_t mine = 2 + 2 * round, theirs = mine + 1;
    ASSERT_EQ(Append(*table, mine, "Haus"), mine);
    for (auto& open : Tables) open->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
    ASSERT_EQ(Do(*child, "append " + std::to_string(theirs) + " Garten"), std::to_string(theirs));
    ASSERT_EQ(Do(*child, "idle"), "0");
    ExpectInvariants();
  }
  EXPECT_EQ(Hits(*table, u"garten"), (TNumbers{3, 5, 7}));
  EXPECT_EQ(Hits(*table, u"haus"), (TNumbers{1, 2, 4, 6}));
  for (auto& open : Tables) open->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  EXPECT_EQ(Do(*child, "search haus"), "1,2,4,6,");
  child->Send("exit");
}

// A transaction's words are written with its records; a rollback takes
// them back with the records.
TEST_F(TableFulltextTest, ARollbackTakesBackTheTransactionsWords) {
  TKdbTable* table = Add("T.dat", 1);
  ASSERT_TRUE(Add("D.dat", 2));
  ASSERT_EQ(Append(*table, 1, "Haus"), 1);
  ASSERT_EQ(Append(*table, 2, "Boot"), 2);
  ASSERT_EQ(table->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1);
  // Keywords the dictionary has before, so its own ids stay as they are.
  ASSERT_EQ(Append(*table, 3, "Garten"), 3);
  ASSERT_EQ(table->DeleteRecord({}, 3), 0);
  const TStrings postings = Postings(*table, 1);
  FEnv.Services.SetTransactionState(2);
  ASSERT_EQ(Append(*table, 3, "Garten"), 3);
  ASSERT_EQ(ModifyRow(*table, 1, {1, "Garten", 1}), 0);
  ASSERT_EQ(table->DeleteRecord({}, 2), 0);
  FEnv.Services.SetTransactionState(0);
  ASSERT_EQ(table->Rollback(), 0);
  table->EndWrite();
  EXPECT_EQ(Postings(*table, 1), postings);
  ASSERT_EQ(Append(*table, 4, "Auto"), 3);
  EXPECT_EQ(Hits(*table, u"garten"), TNumbers{});
  EXPECT_EQ(Hits(*table, u"haus"), (TNumbers{1}));
  EXPECT_EQ(Hits(*table, u"boot"), (TNumbers{2}));
}

TEST_F(TableFulltextTest, OnlyUserIndex1Or2BecomesARelationIndex) {
  TKdbTable* table = Add("T.dat", 1);
  ASSERT_TRUE(table);
  for (const int32_t index : {0, 3}) EXPECT_EQ(table->RebuildRelationIndex(index, false), KdbErrorIndexMismatch);
}

}  // namespace
