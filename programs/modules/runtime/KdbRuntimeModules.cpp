// Modules compiled once per compile: "uses" and module lists.  A module's
// code follows the code compiled before it; its names join the search list
// of the module that uses it.
#include <algorithm>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/EasyClasses.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/SysUtils.h"

namespace {

// Both kinds of slash count as separators: "a/b\c.mod" gives "c.mod". A path that ends in a slash
// gives an empty name.
std::string NameOnly(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The separator stays at the end, so the result can be put directly before a file name:
// "src/a.mod" gives "src/". It is empty when the path has no folder.
std::string FolderPart(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

// The length check keeps the start iterator inside the text. The casts are needed because tolower
// is undefined for negative char values, which bytes above 127 can have.
bool EndsWithNoCase(const std::string& Text, std::string_view Tail) {
  if (Text.size() < Tail.size()) return false;
  return std::equal(Tail.begin(), Tail.end(), Text.end() - std::ptrdiff_t(Tail.size()),
                    [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

// A list item without its double quotes.
std::string Unquoted(const std::string& Item) {
  // Quotes go only as a pair; a lone quote stays. Blanks are trimmed outside the quotes, not
  // inside them.
  std::string text = Trim(Item);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

// Compiles one module at the current end of the code, or only makes its names visible when it is
// already compiled. A "uses" line inside the module leads back here through CompileLines and
// CompileUses, so the state of the enclosing module is put aside and restored. Returns 0 or the
// error number; Tables grows only on success.
int32_t TKdbCompiler::CompileModule(const std::string& ModuleFile, int16_t PrimaryTable, bool Persistent,
                                    bool LineList, const std::string& ContextClass, TKdbByteSet& Tables) {
  (void)LineList;  // the reader's own error names the file either way
  TKdbVariables* vars = Variables();
  TKdbLocalSession* session = Session();
  if (!vars || !session) return Fail(KdbErrorNotSupported, "Compiler"), KdbErrorNotSupported;
  // The depth is raised only around CompileLines, so it counts modules nested in each other, not
  // modules compiled one after another.
  if (FIncludeDepth >= KdbMaxIncludeDepth) {
    ReportError(KdbErrorNoMemory, {}, 0, 0, {}, FFileName);
    return KdbErrorNoMemory;
  }
  std::string name = NameOnly(ModuleFile);
  // The extension is added before the lookup, so "uses B" finds the entry that a module list made
  // for "B.mod".
  if (name.find('.') == std::string::npos) name += ".mod";
  const bool job = EndsWithNoCase(name, ".job") || EndsWithNoCase(name, ".txt");

  int16_t module = vars->FindModule(name);
  if (module == 0) {
    std::string file = ModuleFile;
    if (NameOnly(file).find('.') == std::string::npos) file += ".mod";
    // A name without a folder is taken to lie beside the file being compiled: "uses B" in
    // "src/A.mod" gives "src/B.mod".
    if (FolderPart(file).empty()) file = FolderPart(FFileName) + file;
    int32_t error = 0;
    module = vars->AddModule(name, file, {}, {}, job ? 2 : 0, error);
    if (module == 0) {
      ReportError(error, name, 0, 0, {}, FFileName);
      return error;
    }
  }
  TKdbEasyUnit& unit = *vars->GetModule(module);
  // An entry still being compiled is met again when modules use each other in a circle, such as A,
  // B and A again. Going on would recurse without end.
  if (unit.State == KdbModuleCompiling) {
    ReportError(KdbErrorModuleUsesItself, unit.Name, 0, 0, {}, unit.FileName);
    return KdbErrorModuleUsesItself;
  }
  if (unit.State == KdbModuleCompiled) {
    vars->InsertUsedModule(module);
    return 0;
  }

  // The lines: the entry's file, else the module name in each search path.
  TLineList lines;
  std::string found = unit.FileName;
  int32_t error = LoadSourceLines(found, lines);
  // The search stops at the first path that works. If none does, error still holds the result for
  // the entry's own file, and that is what gets reported.
  for (size_t i = 0; error != 0 && i < FSearchPaths.size(); ++i) {
    const std::string& path = FSearchPaths[i];
    if (path.empty()) continue;
    const char last = path.back();
    const std::string candidate = path + (last == '/' || last == '\\' ? "" : "/") + unit.Name;
    // Each attempt reads into its own list, so lines is replaced only by a file that was read
    // successfully.
    TLineList other;
    if (LoadSourceLines(candidate, other) == 0) {
      lines = std::move(other);
      found = candidate;
      error = 0;
    }
  }
  if (error != 0) {
    ReportError(error, unit.Name + " (" + unit.FileName + ")", 0, 0, {}, unit.FileName);
    FErrorText = ModuleFile;
    return error;
  }
  // The entry's own primary table goes before the caller's. If no relation has that name, the
  // caller's table stays.
  if (const std::string primary = unit.FirstText; !primary.empty())
    if (const int32_t table = session->FindRelationNo(primary); table > 0) PrimaryTable = int16_t(table);

  // The state of the enclosing compile comes back on every path.
  TKdbCoreSolver* solver = Solver();
  const auto savedEntries = FEntryPoints;
  const uint8_t savedSection = FSectionKind;
  const uint8_t savedModuleMode = FModuleMode;
  const bool savedStrict = solver && solver->StrictTyping;
  const int16_t savedTable = FDbContext ? FDbContext->CurrentTable() : 0;
  const std::string savedFile = FFileName;
  const int16_t savedLine = FCurrentLine;
  const int16_t savedModule = FCurrentModule;
  // The module collects its own entry points from zero; they are packed into its settings below
  // before the enclosing ones return.
  FEntryPoints.fill(0);
  FSectionKind = KdbSectionNone;
  session->SetAbortFlag(false);
  session->SetCancelFlag(false);
  if (solver) solver->StrictTyping = false;
  if (FDbContext) FDbContext->SetCurrentTable(PrimaryTable);
  FModuleMode = job ? 0 : 1;
  FFileName = found;
  FCurrentLine = 0;
  vars->BeginModule(module);
  FCurrentModule = module;
  ++FIncludeDepth;
  // The error is cleared so that CompileLines starts without an earlier one. The old value returns
  // only on success; after a failure the new error stays for the caller.
  const int16_t savedError = FError;
  FError = 0;
  // The context class: the entry's, else the caller's; a name that is no
  // class gives none.
  const std::string& className = unit.SecondText.empty() ? ContextClass : unit.SecondText;
  const uint16_t classType = className.empty() ? 0 : EasyTypeFromName(className);
  const int32_t classId = classType >= KdbVtFirstClassId ? classType : 0;
  error = CompileLines(classId, lines, Persistent, !job, found);
  --FIncludeDepth;
  if (error == 0) {
    Tables = ByteSetUnion(Tables, FRunTables);
    // A module's final opcode 2 goes: the next module's code follows.  A
    // job keeps it, its sections end there.
    if (!job && FCodePos > 1 && FCode[size_t(FCodePos - 2)] == KdbMopEnd) TruncateCode(FCodePos - 1);
    FError = savedError;
  }
  TKdbModuleSettings settings{};
  // Each entry point takes four bytes, lowest first. An entry 0x0102 at index 1 puts 0x02 into
  // settings[4] and 0x01 into settings[5], with zeros in the next two.
  for (size_t i = 0; i < FEntryPoints.size(); ++i)
    for (size_t b = 0; b < 4; ++b) settings[i * 4 + b] = uint8_t(uint32_t(FEntryPoints[i]) >> (8 * b));
  // The module is closed after a failed compile as well, to match BeginModule. This must come
  // before FCurrentModule and the entry points are set back.
  vars->EndModule(FPrintOut->ReportBlock(), settings, FPrintOut->PageSettings());
  FCurrentModule = savedModule;
  FFileName = savedFile;
  FCurrentLine = savedLine;
  if (solver) solver->StrictTyping = savedStrict;
  FModuleMode = savedModuleMode;
  if (FDbContext) FDbContext->SetCurrentTable(savedTable);
  FSectionKind = savedSection;
  FEntryPoints = savedEntries;
  return error;
}

bool TKdbCompiler::CompileUses(TKdbCompileRun& Run) {
  if (!CheckPermittedPlace()) return false;
  std::string name = Trim(FArgument);
  // One closing semicolon is allowed, so "uses B;" and "uses B" name the same module.
  if (!name.empty() && name.back() == ';') name = Trim(name.substr(0, name.size() - 1));
  if (name.empty()) return Fail(KdbErrorSyntax, FArgument);
  // One file name and nothing behind it.
  if (name.find_first_of(" \t:=\"'") != std::string::npos) return Fail(KdbErrorExpected, "<end of Line>");
  const int16_t table = FDbContext ? FDbContext->CurrentTable() : int16_t(0);
  // The used module gets the current table and no context class, and the tables it needs are added
  // to those of the using run.
  const int32_t error = CompileModule(name, table, Run.Persistent, false, {}, Run.UsedTables);
  if (error != 0) {
    FError = int16_t(error);
    return false;
  }
  // Positions count from 1, so this one lies just behind the text and marks the whole line as
  // read.
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

// Works in two passes: first the listed files are entered with their table and class, then they
// are compiled. Thus a "uses" in an early module finds the entry of a later one with its settings.
// Returns 0, -61 when a module fails, or -54 when the program file cannot be written.
int32_t TKdbCompiler::CompileModules(const std::vector<std::string>& ModuleFiles,
                                     const std::vector<std::string>& PrimaryTables, bool Debug,
                                     const std::string& ProgramFile, const std::vector<std::string>& SearchPaths,
                                     const std::vector<std::string>& ContextClasses) {
  TKdbLocalSession* session = Session();
  if (!session || !Solver() || !Variables()) return -KdbErrorNotSupported;
  InstallCallbacks();
  BeginCompile();
  ClearError();
  FFirstError = TKdbFirstError();
  FSearchPaths = SearchPaths;
  FDebugInfo = Debug ? 1 : 0;
  TKdbVariables& vars = *Variables();
  int32_t error = 0;
  for (size_t i = 0; i < ModuleFiles.size() && error == 0; ++i) {
    const std::string file = Unquoted(ModuleFiles[i]);
    // Skipping an empty item does not shift the others, because tables and classes are taken by
    // the same index i.
    if (file.empty()) continue;
    const std::string name = NameOnly(file);
    // If two items have the same file name, the first one counts, even when their folders differ.
    if (vars.FindModule(name) != 0) continue;
    const bool job = EndsWithNoCase(file, ".job");
    const std::string table = i < PrimaryTables.size() ? Unquoted(PrimaryTables[i]) : std::string();
    const std::string cls = i < ContextClasses.size() ? Unquoted(ContextClasses[i]) : std::string();
    if (vars.AddModule(name, file, table, cls, job ? 2 : 0, error) == 0) ReportError(error, name, 0, 0, {}, file);
  }
  // The count is read again in each round because "uses" can add entries during the loop. Modules
  // compiled that way are no longer new and are passed over.
  for (int16_t m = 1; m <= vars.GetModuleCount() && error == 0; ++m) {
    TKdbEasyUnit* unit = vars.GetModule(m);
    if (!unit || unit->State != KdbModuleNew) continue;
    ResetRunState(false);
    FFileName = unit->FileName;
    TKdbByteSet used{};
    error = CompileModule(unit->Name, session->Context().CurrentTable(), true, false, unit->SecondText, used);
  }
  if (error != 0) {
    // Modules compiled before the failing one go too, so no partial program is left to run.
    ResetProgram();
    return -61;
  }
  // A failed write does not reset anything: the compiled program stays in memory although an error
  // is returned.
  if (!ProgramFile.empty() && WriteProgramFile(ProgramFile) != 0) {
    ReportError(KdbErrorWriteFile, ProgramFile, 0, 0, {}, ProgramFile);
    return -54;
  }
  return 0;
}
