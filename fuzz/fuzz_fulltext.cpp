// Fuzz target: a full-text index file (".ift") and its dictionary table
// (data file and keyword index).  The table and its dictionary are opened,
// searched with texts of every kind of term (words, prefixes, wildcards,
// or-lists, negations), changed, and both integrity checks run.  A search
// that does not end is a finding (libFuzzer's timeout).
//
// Input: a selector byte, then the file.  The selector (modulo the count)
// names the file among the index file and the dictionary's files, in name
// order, that the bytes replace; bit 7: a record is appended and deleted
// before the searches.
#include "engine/KdbTable.h"
#include "fuzz/FuzzTable.h"
#include "storage/KdbFulltextResult.h"
#include "storage/RelationList.h"

using namespace kdbfuzz;

namespace {

constexpr int16_t TableNo = 1;
constexpr int16_t DictionaryNo = 2;

std::vector<TTestNewColumn> DictionaryColumns() { return {{"Word", ctString, 30, 0, ""}, {"Id", ctRecordId, 1, 0, ""}}; }

const char16_t* const Searches[] = {u"haus", u"ha*", u"*", u"g?rten", u"haus, see", u"auto + boot / see",
                                    u"-haus", u"haus -see", u"z*", u",", u"-"};

// The tables and the index, open: the dictionary in the relation list
// where the table finds it by name.
struct TOpened {
  std::unique_ptr<TKdbTable> Dictionary;
  std::unique_ptr<TKdbTable> Table;
};

TOpened OpenBoth(TFuzzTables& Tables) {
  TOpened opened;
  TTableEnvironment& env = Tables.Env();
  opened.Dictionary = env.Open("D.dat", KdbOpenEverything, nullptr, DictionaryNo);
  if (!opened.Dictionary) return opened;
  GetRelationList().SetRelation(opened.Dictionary->GetHandle(), opened.Dictionary.get());
  env.Session.Handles["D"] = opened.Dictionary->GetHandle();
  opened.Table = env.Open("T.dat", KdbOpenEverything, nullptr, TableNo);
  if (opened.Table) GetRelationList().SetRelation(opened.Table->GetHandle(), opened.Table.get());
  return opened;
}

// The healthy files, made once.
const TFileSet& HealthyFiles() {
  static const TFileSet made = [] {
    const std::string dir = FreshDir("make");
    {
      TFuzzTables tables(dir);
      TTableEnvironment& env = tables.Env();
      env.Create("T.dat", 5, StandardColumns(), {{true, "", "Id"}}, "Name", {}, TableNo);
      env.Create("D.dat", 5, DictionaryColumns(), {}, "", {}, DictionaryNo);
      {
        auto dictionary = env.Open("D.dat", KdbOpenEverything, nullptr, DictionaryNo);
        if (dictionary) dictionary->AddIndex("Wort", u"Word", nullptr, 0, false);
      }
      TOpened opened = OpenBoth(tables);
      if (opened.Table) {
        const char* const notes[] = {"rotes Haus am See", "ein Garten", "Auto und Boot", "Hausboot"};
        int32_t id = 0;
        for (const char* note : notes) {
          ++id;
          AppendRow(*opened.Table, {id, "Name" + std::to_string(id), id, note});
        }
        opened.Table->CreateFulltextIndex("Worte", "Name, Note", nullptr, "D");
      }
    }
    TFileSet files = ReadFolder(dir);
    return files;
  }();
  return made;
}

KDB_FUZZ_PREPARATION([] { HealthyFiles(); });

// The files an input may replace: the index file and the dictionary's.
std::vector<std::string> Targets(const TFileSet& Files) {
  std::vector<std::string> names = FilesEndingIn(Files, ".ift");
  for (const auto& [name, bytes] : Files)
    if (name.rfind("D.", 0) == 0 || name.rfind("D!", 0) == 0) names.push_back(name);
  return names;
}

void Search(TKdbTable& Table) {
  for (const char16_t* text : Searches) {
    TKdbRelationLock lock(Table, false);
    if (lock.Result() < 0) return;
    TKdbFulltextResult result("", text, std::max(Table.GetRecordCount(), 0));
    Table.SearchFulltext("", text, 1, result);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  TFileSet files = HealthyFiles();
  const std::vector<std::string> targets = Targets(files);
  if (targets.empty()) return 0;
  files[targets[(selector & 0x7F) % targets.size()]] = std::string(input.Rest());
  const std::string dir = FreshDir("work");
  WriteFolder(dir, files);
  TFuzzTables tables(dir);
  TOpened opened = OpenBoth(tables);
  if (!opened.Table) return 0;
  if (selector & 0x80) {
    const TKdbResult appended = AppendRow(*opened.Table, {9, "Neu", 9, "neues Haus"});
    if (appended > 0) opened.Table->DeleteRecord({}, appended);
  }
  Search(*opened.Table);
  opened.Table->CheckIntegrity(nullptr);
  if (opened.Dictionary) opened.Dictionary->CheckIntegrity(nullptr);
  opened.Table.reset();
  opened.Dictionary.reset();
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  const TFileSet& files = HealthyFiles();
  const std::vector<std::string> targets = Targets(files);
  for (size_t i = 0; i < targets.size(); ++i)
    WriteSeed(Dir, "file" + std::to_string(i) + "-" + targets[i], std::string(1, char(i)) + files.at(targets[i]));
}
