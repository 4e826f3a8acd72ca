// The compiler object: creation, the keyword table and its lookup, error
// reporting, resetting the program, and the hooks the compiler installs in
// the session's core coder and core solver.
#include "programs/modules/compiler/KdbCompiler.h"

#include <algorithm>
#include <typeinfo>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/CharRules.h"
#include "foundation/Collation.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/compiler/KdbDecodedStatements.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "language/solver/ExternalCalls.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "language/values/UserStack.h"

// ---------------------------------------------------------------------------
// Keyword table

namespace {

// Keywords in Windows-1252: "\xE4" is ä, "\xDF" is ß.
constexpr std::array<TKdbKeyword, KdbKeywordCount> KeywordsUnsorted = {{
    {"aggregates", KdbTokAggregates},  {"append", KdbTokAppend},
    {"until", KdbTokUntil},            {"bis", KdbTokUntil},
    {"class", KdbTokClass},            {"const", KdbTokConst},
    {"data", KdbTokData},              {"daten", KdbTokData},
    {"def", KdbTokDef},                {"dllproc", KdbTokDllProc},
    {"elsif", KdbTokElsif},            {"andernfalls", KdbTokElsif},
    {"include", KdbTokInclude},        {"end", KdbTokEnd},
    {"ende", KdbTokEnd},               {"endproc", KdbTokEndProc},
    {"endproz", KdbTokEndProc},        {"endsub", KdbTokEndSub},
    {"epilog", KdbTokEpilog},          {"epilogue", KdbTokEpilog},
    {"replace", KdbTokReplace},        {"except", KdbTokExcept},
    {"exit", KdbTokExit},              {"if", KdbTokIf},
    {"falls", KdbTokIf},               {"filter", KdbTokFilter},
    {"finally", KdbTokFinally},        {"for", KdbTokFor},
    {"footer", KdbTokFooter},          {"fuss", KdbTokFooter},
    {"fu\xDF", KdbTokFooter},          {"group", KdbTokGroup},
    {"gruppe", KdbTokGroup},           {"header", KdbTokHeader},
    {"kopf", KdbTokHeader},            {"letter", KdbTokLetter},
    {"serienbrief", KdbTokLetter},     {"next", KdbTokNext},
    {"module", KdbTokModule},          {"prim\xE4rdatei", KdbTokPrimaryTable},
    {"prim\xE4rtabelle", KdbTokPrimaryTable}, {"primtableis", KdbTokPrimaryTable},
    {"prolog", KdbTokProlog},          {"prologue", KdbTokProlog},
    {"procedure", KdbTokProcedure},    {"prozedur", KdbTokProcedure},
    {"relation", KdbTokRelation},      {"report", KdbTokReport},
    {"return", KdbTokReturn},          {"selection", KdbTokSelection},
    {"selektion", KdbTokSelection},    {"while", KdbTokWhile},
    {"solange", KdbTokWhile},          {"else", KdbTokElse},
    {"sonst", KdbTokElse},             {"do", KdbTokDo},
    {"solve", KdbTokDo},               {"sub", KdbTokSub},
    {"subreport", KdbTokSub},          {"try", KdbTokTry},
    {"uses", KdbTokUses},              {"let", KdbTokLet},
    {"var", KdbTokLet},                {"dim", KdbTokDim},
    {"vardef", KdbTokDim},             {"repeat", KdbTokRepeat},
    {"wiederhole", KdbTokRepeat},      {"setaccess", KdbTokSetAccess},
    {"zugriff", KdbTokSetAccess},      {"font", KdbTokFont},
    {"setfont", KdbTokSetFont},        {"groupheader", KdbTokGroupHeader},
    {"gruppenkopf", KdbTokGroupHeader}, {"groupfooter", KdbTokGroupFooter},
    {"gruppenfuss", KdbTokGroupFooter}, {"gruppenfu\xDF", KdbTokGroupFooter},
    {"sortby", KdbTokSortBy},
}};

// A character of a keyword: letters (the German ones too), digits, ".".
bool IsWordChar(char Ch) {
  // The letter is upcased first, so ä (0xE4) is tested as Ä (0xC4). From 0xC0 on the Latin-1
  // characters are letters, except the multiplication sign 0xD7. The cast to uint8_t is needed
  // because a plain char may be signed, and such a letter would then compare as negative.
  const char up = UpCaseLatin1(Ch);
  return IsGermanLetter(up) || IsDigitChar(Ch) || Ch == '.' || (uint8_t(up) >= 0xC0 && uint8_t(up) != 0xD7);
}

}  // namespace

const std::array<TKdbKeyword, KdbKeywordCount>& KdbKeywordTable() {
  // Sorted once by the collation the lookup uses; keywords that collate
  // equal ("fuss", "fuß") carry the same token.
  static const std::array<TKdbKeyword, KdbKeywordCount> table = [] {
    std::array<TKdbKeyword, KdbKeywordCount> sorted = KeywordsUnsorted;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TKdbKeyword& A, const TKdbKeyword& B) {
      return CollateCompareShort(A.Text, B.Text) < 0;
    });
    return sorted;
  }();
  return table;
}

// ---------------------------------------------------------------------------
// Creation

TKdbCompiler::TKdbCompiler(int16_t SessionNo)
    : FSessionNo(SessionNo), FServices(nullptr), FPrintOut(std::make_unique<TKdbPrintOut>(SessionNo)) {
  // Without a session FServices and FDbContext stay null, which is why the error methods test
  // FServices before they use it.
  TKdbLocalSession* session = GetLocalSession(SessionNo);
  if (session) {
    FServices = &session->Services();
    FDbContext = std::make_unique<TKdbDbContext>(*session, KdbOtherContext);
  }
  // A new print-out has no fonts and a cleared page layout; a print line
  // may end at once.
  WriteReportSetting(FPrintOut->ReportBlock(), TKdbReportField::LineOpen, 1);
}

TKdbCompiler::~TKdbCompiler() {
  // Hooks into this compiler must not outlive it.
  if (TKdbCoreSolver* solver = Solver(); solver && solver == FHookedSolver) {
    // Reached only while the session's solver is still the one noted in FHookedSolver. A solver
    // that has taken its place is left alone, since its hooks may belong to someone else.
    solver->SetPrintHook(nullptr);
    solver->EnterModule = nullptr;
    solver->LeaveModule = nullptr;
    solver->HostHooks.SetParam = nullptr;
    solver->HostHooks.GetParam = nullptr;
    solver->HostHooks.InitFont = nullptr;
    solver->HostHooks.Compile = nullptr;
    solver->HostHooks.RunProgram = nullptr;
    solver->SetProcedureHook(nullptr);
    if (TKdbCoreCoder* coder = Coder()) {
      coder->HostNameCheck = nullptr;
      coder->ModuleNameCheck = nullptr;
      coder->EndOfMacro = nullptr;
    }
  }
  while (!FSavedModuleLists.empty()) RestoreModuleNames();
  // So must its classes, the hidden programs' too.
  UnregisterProgramClasses();
  for (TLoadedProgram& hidden : FLoadedPrograms) {
    // UnregisterProgramClasses takes its list from FProgramClasses, so each hidden program's list
    // is moved there in turn. The current program's classes must be unregistered before the loop,
    // because the first move overwrites them.
    FProgramClasses = std::move(hidden.Classes);
    UnregisterProgramClasses();
  }
}

namespace {

// Raw as T, cast again only when Raw is another object or of another type
// than the one cast last (an object freed and another of the same type made
// at its address casts alike).
template <class T, class TBase>
T* CastCached(TBase* Raw, const void*& Seen, const std::type_info*& Type, void*& Cast) {
  // Null has to be sorted out first, as typeid on a null object throws.
  if (!Raw) return nullptr;
  const std::type_info& type = typeid(*Raw);
  if (Raw != Seen || &type != Type) {
    Seen = Raw;
    Type = &type;
    // A failed cast is kept as null too, so an object of the wrong type is not cast again on each
    // call.
    Cast = dynamic_cast<T*>(Raw);
  }
  // Correct only because Cast was stored from a T pointer. One cache must therefore serve one
  // target type; with two types the pointer would be read as the wrong class.
  return static_cast<T*>(Cast);
}

}  // namespace

TKdbLocalSession* TKdbCompiler::Session() const {
  // No session found is never kept: one may come.
  const uint64_t generation = LocalSessionGeneration();
  // The kept pointer holds only as long as the generation is unchanged. The generation is read
  // before the lookup below, so a change in between makes the next call look again instead of
  // keeping an outdated session.
  if (FCachedSession && FCachedGeneration == generation) return FCachedSession;
  FCachedSession = GetLocalSession(FSessionNo);
  FCachedGeneration = generation;
  return FCachedSession;
}

// Gives null without a session, and also when the session's coder is not a TKdbCoreCoder; callers
// have to test for it.
TKdbCoreCoder* TKdbCompiler::Coder() const {
  TKdbLocalSession* session = Session();
  if (!session) return nullptr;
  TCastCache& c = FCachedCoder;
  return CastCached<TKdbCoreCoder>(session->Services().Coder(), c.Seen, c.Type, c.Cast);
}

TKdbCoreSolver* TKdbCompiler::Solver() const { return SolverOf(Session()); }

// Takes the session as an argument for callers that already have it, which spares a second lookup.
// The cache may be shared between sessions, since CastCached compares the object and casts again
// when it differs.
TKdbCoreSolver* TKdbCompiler::SolverOf(TKdbLocalSession* Session) const {
  if (!Session) return nullptr;
  TCastCache& c = FCachedSolver;
  return CastCached<TKdbCoreSolver>(Session->Services().Solver(), c.Seen, c.Type, c.Cast);
}

// The solver is tested first because Variables() returns a reference and so cannot itself report
// that there is nothing to use.
TKdbVariables* TKdbCompiler::Variables() const {
  TKdbLocalSession* session = Session();
  if (!session || !session->Services().Solver()) return nullptr;
  TCastCache& c = FCachedVariables;
  return CastCached<TKdbVariables>(&session->Services().Variables(), c.Seen, c.Type, c.Cast);
}

void TKdbCompiler::DropDecodedStatements() {
  if (FDecodedStatements) FDecodedStatements->Clear();
}

void TKdbCompiler::CodeChangedInPlace() {
  if (FDecodedStatements) FDecodedStatements->CodeChanged();
}

// Makes the buffers up to Depth on demand: with none there, Depth 2 creates three. Each lies
// behind its own pointer, so a reference handed out stays valid when a deeper level makes the list
// grow. A buffer keeps its old text until the user overwrites it. Depth must not be negative.
std::string& TKdbCompiler::OperandBuffer(int32_t Depth) {
  while (FOperandBuffers.size() <= size_t(Depth)) FOperandBuffers.push_back(std::make_unique<std::string>());
  return *FOperandBuffers[size_t(Depth)];
}

// ---------------------------------------------------------------------------
// Keyword lookup

uint8_t TKdbCompiler::LookupKeyword(const std::string& Line) {
  // Besides the token the method leaves its findings in FWord, FArgument, FColumnBase and
  // FRunTimeArgument. FColumnBase is the column, counted from 1, at which the argument begins in
  // Line, so that errors can be placed. The flag is cleared first, since only one path below sets
  // it.
  FRunTimeArgument = false;
  // A leading "!" is short for let and needs no word: "!x" gives the argument "x", which begins in
  // column 2.
  if (!Line.empty() && Line[0] == '!') {
    FArgument = Line.substr(1);
    FColumnBase = 2;
    FWord.assign(1, '!');
    return KdbTokLet;
  }
  const size_t length = Line.size();
  size_t pos = FModuleMode ? 0 : 1;  // a job's statement begins behind "."
  while (pos < length && Line[pos] == ' ') ++pos;
  const size_t wordStart = pos;
  while (pos < length && IsWordChar(Line[pos])) ++pos;
  // Only the kept word is cut to 255 characters; pos already stands behind the whole word, so the
  // argument still begins in the right place.
  FWord = Line.substr(wordStart, std::min<size_t>(pos - wordStart, 255));

  const auto& table = KdbKeywordTable();
  int32_t low = 0;
  int32_t high = KdbKeywordCount - 1;
  uint8_t token = KdbTokNone;
  // A binary search, which works only because the table is sorted by the same comparison. An empty
  // word, as in a blank line, skips it and stays without a token.
  while (low <= high && !FWord.empty()) {
    const int32_t middle = (low + high) / 2;
    const int cmp = CollateCompareShort(FWord, table[size_t(middle)].Text);
    if (cmp < 0) {
      high = middle - 1;
    } else if (cmp > 0) {
      low = middle + 1;
    } else {
      token = table[size_t(middle)].Token;
      break;
    }
  }
  // For an unknown word the argument is the word itself and not the rest of the line. In module
  // mode "  foo bar" gives the argument "foo" and column 3.
  if (token == KdbTokNone) {
    FArgument = FWord;
    FColumnBase = int32_t(wordStart) + 1;
    return token;
  }
  while (pos < length && Line[pos] == ' ') ++pos;
  size_t end = length;
  while (end > pos && Line[end - 1] == ' ') --end;
  // Spaces on both sides are dropped. For a job line ".include  _Name " the argument starts at
  // index 10, so FColumnBase becomes 11.
  FArgument = Line.substr(pos, end - pos);
  FColumnBase = int32_t(pos) + 1;
  // The underscore only marks the argument and is taken off: "_Name" becomes "Name" with
  // FRunTimeArgument set. FColumnBase is not moved and still points at the underscore.
  if (!FArgument.empty() && FArgument[0] == '_') {
    FArgument.erase(0, 1);
    FRunTimeArgument = true;
  }
  return token;
}

// ---------------------------------------------------------------------------
// Errors

bool TKdbCompiler::Fail(int32_t Code, const std::string& Argument) {
  FError = int16_t(Code);
  FErrorText = Argument;
  // Returning false lets a caller set the error and leave in one statement. Neither FFirstError
  // nor the session's services hear of an error set this way.
  return false;
}

// Not a plain query: the code -1 does not count as an error and is reset to 0 by asking.
bool TKdbCompiler::HasError() {
  if (FError == -1) FError = 0;
  return FError != 0;
}

// FFirstError is left as it is, so GetCompileError can still name the place after the current
// error has been cleared.
void TKdbCompiler::ClearError() {
  FError = 0;
  FErrorText.clear();
  FErrorReported = 0;
}

int16_t TKdbCompiler::GetCompileError(std::string& ModuleFile, int32_t& Line, int32_t& Column) const {
  // Code 0 marks an empty record, and the outputs are then cleared so that the caller sees no old
  // place.
  if (FFirstError.Code == 0) {
    ModuleFile.clear();
    Line = 0;
    Column = 0;
    return 0;
  }
  ModuleFile = FFirstError.ModuleFile;
  Line = FFirstError.Line;
  Column = FFirstError.Column;
  return FFirstError.Code;
}

void TKdbCompiler::ReportCompileError(const TLineListNode* FirstLine, const TLineListNode* CurrentLine,
                                      int32_t Column, const std::string& Argument, int32_t Code) {
  // Read before the flag is set further down; otherwise even the first error would look as if it
  // had been reported.
  const bool alreadyReported = FErrorReported != 0;
  FError = int16_t(Code);
  FErrorText = Argument;
  // Later errors replace FError and FErrorText but not this record, so the place shown stays that
  // of the first error.
  if (FFirstError.Code == 0) {
    int32_t lineNo = 0;
    int32_t offset = 0;
    if (CurrentLine) {
      // Lines from the first, each counted with its line break.
      for (const TLineListNode* node = FirstLine; node; node = node->Next.get()) {
        ++lineNo;
        // The current line is counted but its length is not added. Should it not be in the list,
        // lineNo ends as the number of all lines.
        if (node == CurrentLine) break;
        // The 2 stands for the line break. With the lines "ab" and "cde" and an error at column 1
        // of the second, offset is 4 here and 5 is stored, with line number 2.
        offset += int32_t(node->Line.size()) + 2;
      }
    }
    FFirstError.Code = int16_t(Code);
    FFirstError.ModuleFile = FFileName;
    FFirstError.Line = int16_t(lineNo);
    FFirstError.Column = int16_t(Column);
    // Without a current line there is no place in the text, which -1 tells apart from a real
    // offset.
    FFirstError.Offset = CurrentLine ? offset + Column : -1;
  }
  FErrorReported = 1;
  // The services get only the first error until ClearError resets the flag, so errors that follow
  // from it do not replace its message.
  if (alreadyReported || !FServices) return;
  if (CurrentLine)
    FServices->SetErrorAt(Code, Argument, false, CurrentLine->Line, Column);
  else
    FServices->SetError(Code, Argument);
}

// For errors whose line is already known as a number. No line list is at hand, so the offset stays
// -1. In contrast to ReportCompileError, each call reaches the services, even after an earlier
// error.
void TKdbCompiler::ReportError(int32_t Code, const std::string& Argument, int32_t Column, int32_t Line,
                               const std::string& SourceText, const std::string& ModuleFile) {
  FError = int16_t(Code);
  FErrorText = Argument;
  if (FFirstError.Code == 0) {
    FFirstError.Code = int16_t(Code);
    FFirstError.ModuleFile = ModuleFile;
    FFirstError.Line = int16_t(Line);
    FFirstError.Column = int16_t(Column);
    FFirstError.Offset = -1;
  }
  FErrorReported = 1;
  if (!FServices) return;
  if (!SourceText.empty())
    FServices->SetErrorAt(Code, Argument, false, SourceText, Column);
  else
    FServices->SetError(Code, Argument);
}

// ---------------------------------------------------------------------------
// Program

void TKdbCompiler::ResetProgram() {
  UnregisterProgramClasses();
  if (TKdbLocalSession* session = Session()) {
    if (session->Services().Solver()) {
      // External calls of another class are passed over, since the cast then gives null.
      if (auto* calls = dynamic_cast<TExternalCalls*>(&session->Services().ExternalCalls())) calls->Clear();
      if (TKdbVariables* vars = Variables()) {
        vars->ClearProcedures();
        vars->ClearModules();
      }
    }
    // A stop requested for the old program must not end the next one at its start.
    session->SetAbortFlag(false);
    session->SetCancelFlag(false);
  }
  while (!FSavedModuleLists.empty()) RestoreModuleNames();
  FHeldLines.clear();
  // The code is freed last, after the classes, procedures and modules of the program have been
  // taken out of the session.
  FreeCode();
}

// The previous context is destroyed by the assignment, along with its accessors; take it out with
// ReleaseContext first if it is still needed.
void TKdbCompiler::SetContext(std::unique_ptr<TKdbDbContext> Context) { FDbContext = std::move(Context); }

// Ownership passes to the caller, and the compiler has no context until SetContext gives it one.
std::unique_ptr<TKdbDbContext> TKdbCompiler::ReleaseContext() { return std::move(FDbContext); }

std::unique_ptr<TUserStackBuilder> TKdbCompiler::GetStackBuilder() const {
  return std::make_unique<TUserStackBuilder>();
}

// ---------------------------------------------------------------------------
// Hooks

bool TKdbCompiler::HostNameKnown(const std::string& Name) const {
  // "@" names are the print-out's styles.
  return FPrintOut->FindStyle(AnsiToWide(Name)) != nullptr;
}

// Returns 1 when the old list of used modules was put aside, and the caller then owes one
// RestoreModuleNames. After 0 nothing was saved, and a restore would take back the list of an
// outer call.
int32_t TKdbCompiler::UseModuleNames(const std::string& FileName) {
  TKdbVariables* vars = Variables();
  if (!vars) return 0;
  const size_t slash = FileName.find_last_of("/\\");
  // Modules are looked up by the bare file name with its extension, so "lib/Tools.mod" is sought
  // as "Tools.mod"; both kinds of slash count.
  const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  const int16_t module = vars->FindModule(name);
  if (module == 0) return 0;
  std::unique_ptr<TKdbModuleList> saved;
  // Saved before the module is added, so that restoring brings back the list without it. The saved
  // lists form a stack, which lets such calls be nested.
  vars->SaveUsedModules(saved);
  FSavedModuleLists.push_back(std::move(saved));
  vars->AddUsedModule(module);
  return 1;
}

void TKdbCompiler::RestoreModuleNames() {
  if (FSavedModuleLists.empty()) return;
  std::unique_ptr<TKdbModuleList> saved = std::move(FSavedModuleLists.back());
  // One entry is removed on each call, even when there are no variables to restore into. The loops
  // in ResetProgram and in the destructor rely on this to end.
  FSavedModuleLists.pop_back();
  if (TKdbVariables* vars = Variables()) vars->RestoreUsedModules(saved);
}
