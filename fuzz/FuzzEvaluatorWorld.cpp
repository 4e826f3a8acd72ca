/*
 * Builds one database session for the process, fills its tables, and keeps a snapshot of the
 * folder's files to compare with or copy back later. The first call to EvaluatorWorld does all the
 * set-up; later calls return the same object. RestoreTables and CheckTablesUnchanged both close
 * the tables, read the folder and reopen the tables, and they rely on the reopened tables getting
 * their first handles back. ResetWorld is the light step: it moves cursors and clears session
 * state but leaves the files alone, so changed records stay until RestoreTables runs.
 */
#include "fuzz/FuzzEvaluatorWorld.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "foundation/EasyTypes.h"
#include "foundation/SessionList.h"
#include "fuzz/FuzzSession.h"
#include "language/values/KdbArrayVariable.h"
#include "language/values/KdbVars.h"
#include "language/coder/tests/support/SessionCore.h"
#include "platform/os/Clock.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

namespace kdbfuzz {

// The target named in set-up failures.
static std::string WorldTarget;

// Being noreturn, this relies on Finding to end the run; callers go on without a check of their
// own. With a Session, its last error message is appended.
[[noreturn]] static void SetUpFailed(const std::string& What, TKdbLocalSession* Session = nullptr) {
  std::string text = WorldTarget + " set-up: " + What;
  if (Session) text += ": " + Session->Services().GetErrorMessage();
  Finding(text);
}

// Appends to TableNames and Handles together, so entry i of both means the same table. The order
// of the calls matters: FillTables picks its tables by index.
static void CreateTable(TEvaluatorWorld& World, const std::string& Name, const std::vector<TTestNewColumn>& Columns,
                 const std::vector<TTestKey>& Keys) {
  World.Core->Tables = &World.TableCore;
  {
    // The block ends env's life before the session opens the same table below.
    TTableEnvironment env(World.TableCore, World.Session->Location(), 1);
    World.Core->Tables = nullptr;
    if (env.Create(Name + ".dat", 5, Columns, Keys, "", {}, 1) != 0)
      SetUpFailed("create " + Name + ": " + env.Services.GetErrorMessage());
  }
  World.TableNames.push_back(Name);
  const int32_t handle = World.Session->OpenTable(Name, u"", 15, false, false, false);
  if (handle <= 0) SetUpFailed("open " + Name, World.Session);
  World.Handles.push_back(handle);
}

// The set of open relations is taken first, so what is closed does not depend on the closing
// itself.
static void CloseTables(TEvaluatorWorld& W) {
  const TKdbByteSet open = W.Session->GetOpenRelationSet();
  W.Session->CloseRelationSet(open);
}

// Reopens in the order of creation and insists on the old handle numbers, since W.Handles is not
// updated and ResetWorld and the inputs go on using it.
static void OpenTables(TEvaluatorWorld& W) {
  for (size_t i = 0; i < W.TableNames.size(); ++i)
    if (W.Session->OpenTable(W.TableNames[i], u"", 15, false, false, false) != W.Handles[i])
      SetUpFailed("reopen " + W.TableNames[i], W.Session);
}

// The tables closed and their files as they are now.
static TFileSet CloseAndReadTables(TEvaluatorWorld& W) {
  W.Session->EndTransaction(false);
  CloseTables(W);
  // Locks held kept a transaction going through the first try.
  W.Session->EndTransaction(false);
  return ReadFolder(W.Folder);
}

// The tables as they were made: an executed input may have changed them.
void RestoreTables(TEvaluatorWorld& W) {
  // From here to OpenTables the tables are closed, so files can be removed and rewritten. A file
  // missing from the snapshot is deleted; one that is gone or differs in any byte is written
  // whole.
  const TFileSet now = CloseAndReadTables(W);
  for (const auto& [name, bytes] : now)
    if (!W.Files.count(name)) std::filesystem::remove(W.Folder + "/" + name);
  // Only the files that changed are written: a truncation costs the most.
  for (const auto& [name, bytes] : W.Files) {
    const auto found = now.find(name);
    if (found == now.end() || found->second != bytes) WriteWholeFile(W.Folder + "/" + name, bytes);
  }
  OpenTables(W);
}

// A checking pass leaves every file of the database as it was.
void CheckTablesUnchanged(TEvaluatorWorld& W) {
  // The comparison covers names and contents, so an added or missing file counts as a change too.
  if (CloseAndReadTables(W) != W.Files) Finding("a checking pass changed the database's files");
  OpenTables(W);
}

static void SetField(TKdbAccessor& Accessor, int32_t Column, const TKdbVariant& Value) {
  if (Accessor.SetFieldAsVariant(Column, Value) != 0) SetUpFailed("set a field");
}

// Expects the handles in the order Kunde, Info, Haus. Column numbers start at 1, in the order of
// the column lists given to CreateTable.
static void FillTables(TEvaluatorWorld& World) {
  TKdbAccessor& kunde = *World.Session->GetAccessor(World.Handles[0]);
  // Not in alphabetical order, so the index on Name gives another sequence (Adler, Meier, Schulz,
  // Zander) than the order of entry.
  const char16_t* names[] = {u"Meier", u"Schulz", u"Adler", u"Zander"};
  const char16_t* towns[] = {u"Bonn", u"K\u00F6ln", u"Bonn", u"Aachen"};
  for (int32_t i = 0; i < 4; ++i) {
    if (kunde.NewRecord() != 0) SetUpFailed("new Kunde record", World.Session);
    TKdbVariant v;
    KdbVarSetInt(v, false, i + 1);
    SetField(kunde, 1, v);
    KdbVarSetString(v, names[i], false);
    SetField(kunde, 2, v);
    KdbVarSetString(v, towns[i], false);
    SetField(kunde, 3, v);
    // The flag is true just for i = 1 (Schulz), in the one column declared KdbColNullable; the
    // other records get 0, 5 and 7.5.
    KdbVarSetReal(v, i == 1, 2.5 * i);
    SetField(kunde, 4, v);
    KdbVarSetString(v, u"Zeile eins\r\nZeile zwei " + std::u16string(names[i]), false);
    SetField(kunde, 5, v);
    if (kunde.Post() != 0) SetUpFailed("post Kunde", World.Session);
  }
  TKdbAccessor& info = *World.Session->GetAccessor(World.Handles[1]);
  for (int32_t i = 0; i < 2; ++i) {
    if (info.NewRecord() != 0) SetUpFailed("new Info record", World.Session);
    TKdbVariant v;
    KdbVarSetString(v, i == 0 ? u"Haus am See" : u"Garten", false);
    // Column 1, the record id, is not set here.
    SetField(info, 2, v);
    if (info.Post() != 0) SetUpFailed("post Info", World.Session);
  }
  TKdbAccessor& haus = *World.Session->GetAccessor(World.Handles[2]);
  for (int32_t i = 0; i < 2; ++i) {
    if (haus.NewRecord() != 0) SetUpFailed("new Haus record", World.Session);
    TKdbVariant v;
    KdbVarSetInt(v, false, i + 1);
    SetField(haus, 1, v);
    if (haus.Post() != 0) SetUpFailed("post Haus", World.Session);
  }
}

static void DeclareVariables(TKdbVariables& Variables) {
  int32_t error = 0;
  const int16_t module = Variables.AddModule("Fuzz", "Fuzz.mod", "", "", 0, error);
  if (module <= 0) SetUpFailed("module");
  Variables.BeginModule(module);
  Variables.DeclareVariable("I", false, KdbVtInteger);
  Variables.DeclareVariable("B", false, KdbVtString);
  Variables.DeclareVariable("X", false, KdbVtReal);
  const struct {
    const char* Name;
    uint16_t Type;
    int32_t Bound;
  } arrays[] = {{"A", KdbVtInteger, 10}, {"S", KdbVtString, 5}, {"Arr", KdbVtString, 5}};
  for (const auto& a : arrays) {
    // Bounds start zeroed and one is filled in, matching the dimension count of 1 passed below.
    TKdbArrayBounds bounds{};
    bounds[0] = a.Bound;
    TKdbArrayDescriptor descriptor;
    if (MakeArrayDescriptor(a.Type, 1, bounds, descriptor) != 0) SetUpFailed("array");
    Variables.DeclareArrayVariable(a.Name, false, descriptor, a.Type);
  }
}

TEvaluatorWorld& EvaluatorWorld(const std::string& Target) {
  // The static initializer runs once, so Target matters on the first call alone. The world is not
  // deleted, which keeps the installed clock valid while the exit handler runs.
  static TEvaluatorWorld* world = [&Target] {
    WorldTarget = Target;
    auto* w = new TEvaluatorWorld;
    // Installed before the session is opened. The clock remembers the thread that constructed it,
    // so the first call must come from the thread that runs the inputs.
    SetTimeSource(&w->Clock);
    TKdbLocalSession& session = OpenRealCoreDatabase(Target, w->Core);
    const std::string location = session.Location();
    w->Session = &session;
    CreateTable(*w, "Kunde",
                {{"Nr", ctLongInt, 0, 0, ""},
                 {"Name", ctString, 20, 0, ""},
                 {"Ort", ctString, 20, 0, ""},
                 {"Bonus", ctFloat, 0, KdbColNullable, ""},
                 {"Notiz", ctMemo, 0, 0, ""},
                 {"Bild", ctBlob, 0, 0, ""}},
                {{false, "Name", "Name"}});
    CreateTable(*w, "Info", {{"Id", ctRecordId, 4, 0, ""}, {"Text", ctMemo, 0, 0, ""}}, {{true, "", "Id"}});
    // Comes after Info, the table its link column names.
    CreateTable(*w, "Haus", {{"Verweis", ctLink, 4, 0, "Info"}}, {});
    FillTables(*w);
    w->Folder = location;
    // The snapshot is read with the tables closed, the same state in which later reads are
    // compared with it.
    CloseTables(*w);
    w->Files = ReadFolder(location);
    OpenTables(*w);
    w->Solver = dynamic_cast<TKdbCoreSolver*>(session.GetSolver());
    if (!w->Solver) SetUpFailed("solver");
    DeclareVariables(dynamic_cast<TKdbVariables&>(session.Services().Variables()));
    w->Solver->SetReportErrors(false);
    session.Services().SetCollateFlags(1);
    // The session closes its tables before the page cache and the
    // scratch folder go.
    std::atexit([] {
      ResetSessionList();
      ResetRelationList();
      ResetPageManager();
    });
    return w;
  }();
  return *world;
}

// Every table back on its first record, table CurrentTable current, no
// error left from the input before.
void ResetWorld(TEvaluatorWorld& W, int32_t CurrentTable) {
  // Needs the tables open, as RestoreTables and CheckTablesUnchanged leave them.
  for (int32_t handle : W.Handles) W.Session->GetAccessor(handle)->First();
  W.Session->Context().SetCurrentTable(int16_t(CurrentTable));
  W.Session->Services().ClearError();
  W.Session->SetAbortFlag(false);
  W.Solver->RunFlag = false;
}

}  // namespace kdbfuzz
