// Fuzz target: a whole database, a folder or a single file, with its
// catalog.  The database is opened by a local session, its tables listed
// from the catalog, and every table read through a cursor: every field as a
// value and as text, every memo, blob and wide memo.
//
// Input: a selector byte, then the bytes.  Selector bit 0: the single-file
// database, whose container the bytes are; else the folder database, whose
// file number (selector >> 1) in name order the bytes replace.
#include "engine/KdbTable.h"
#include "fuzz/FuzzSession.h"

using namespace kdbfuzz;

namespace {

const char* const FolderName = "db";
const char* const ContainerName = "db.kdbd";


// Two catalogued tables with records, memos, blobs and wide memos.
void FillDatabase(TFuzzSessions& Sessions, TKdbLocalSession& Session) {
  const struct {
    const char* Name;
    int16_t Level;
  } tables[] = {{"T", 5}, {"U", 4}};
  for (const auto& t : tables) {
    if (Sessions.CreateTable(Session, std::string(t.Name) + ".dat", t.Level) < 0) continue;
    const int32_t handle = Session.OpenAndCatalogTable(t.Name, false, KdbOpenAccessMask, u"");
    TKdbTable* table = handle > 0 ? SessionTable(Session, handle) : nullptr;
    if (!table) continue;
    for (int32_t id = 1; id <= 3; ++id)
      AppendRow(*table, {id, "N" + std::to_string(id), id * 10, std::string(size_t(id) * 50, 'm'),
                         std::string("\x01\x00", 2) + std::string(size_t(id) * 70, 'b'), u"Breit"});
  }
}

// The healthy database of each kind, made once: the folder's files, and
// the container.
struct TDatabases {
  TFileSet Folder;
  std::string Container;
};

const TDatabases& Databases() {
  static const TDatabases made = [] {
    TDatabases result;
    TFuzzSessions sessions;
    for (const bool singleFile : {false, true}) {
      TKdbLocalSession& session = sessions.NewSession();
      const std::string location = FreshDir(singleFile ? "make-one" : "make") + (singleFile ? "/db.kdbd" : "/db");
      session.CreateDatabase(singleFile ? KdbSingleFileDatabase : KdbFolderDatabase, location, u"", 0, true);
      session.SetLocation(location);
      if (session.OpenDatabase() == 0) {
        FillDatabase(sessions, session);
        session.CloseDatabase();
      }
      if (singleFile)
        result.Container = ReadWholeFile(location);
      else
        result.Folder = ReadFolder(location);
    }
    return result;
  }();
  return made;
}

KDB_FUZZ_PREPARATION([] { Databases(); });

// Opens the database at Location, reads every listed table and closes it.
void OpenAndReadDatabase(const std::string& Location) {
  TFuzzSessions sessions;
  TKdbLocalSession& session = sessions.NewSession();
  session.SetLocation(Location);
  if (session.OpenDatabase() != 0) return;
  for (const std::string& name : session.ListTables()) {
    int32_t handle = session.FindRelationNo(name);
    if (handle <= 0) handle = session.OpenTable(name, u"", KdbOpenAccessMask, false, true, false);
    if (handle > 0) ReadThroughCursor(session, handle);
  }
  session.CloseDatabase();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  const TDatabases& databases = Databases();
  if (selector & 1) {
    const std::string path = FreshDir("one") + "/" + ContainerName;
    WriteWholeFile(path, input.Rest());
    OpenAndReadDatabase(path);
    return 0;
  }
  if (databases.Folder.empty()) return 0;
  TFileSet files = databases.Folder;
  auto picked = files.begin();
  std::advance(picked, (selector >> 1) % files.size());
  picked->second = std::string(input.Rest());
  const std::string folder = FreshDir(FolderName);
  WriteFolder(folder, files);
  OpenAndReadDatabase(folder);
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  const TDatabases& databases = Databases();
  WriteSeed(Dir, "single-file", std::string(1, '\x01') + databases.Container);
  uint8_t n = 0;
  for (const auto& [name, bytes] : databases.Folder) {
    WriteSeed(Dir, "folder-" + name, std::string(1, char(n << 1)) + bytes);
    ++n;
  }
}
