// The module component: one module or job file compiled, inspected and run
// through its scripting host.
#include <array>
#include <utility>

#include "access/KdbDataSetErrors.h"
#include "access/KdbTableComponent.h"
#include "foundation/LineList.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/host/scripting/KdbEvaluateToVariant.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/FileNames.h"

using namespace KdbDataSet;

namespace {

// The two limits count characters without the terminator; ProcedureText allocates one byte more
// than the limit it passes on.
constexpr int32_t ProcedureNameMax = 80;
constexpr int32_t ProcedureParamsMax = 255;

// Puts a module's renderer into the host for a run and gives the host its
// own back on every way out.
class TRendererSwap {
public:
  // FPrevious takes the host's renderer before the body replaces it. A null Renderer leaves the
  // host's own in place, and the destructor then merely sets the same one again.
  TRendererSwap(TKdbEasyScripting& Host, TcvRenderer* Renderer) : FHost(Host), FPrevious(Host.Renderer()) {
    if (Renderer) Host.SetRenderer(Renderer);
  }
  ~TRendererSwap() { FHost.SetRenderer(FPrevious); }
  TRendererSwap(const TRendererSwap&) = delete;
  TRendererSwap& operator=(const TRendererSwap&) = delete;

private:
  TKdbEasyScripting& FHost;
  TcvRenderer* FPrevious;
};

// Callback for KdbEnumMembers, with the target TStringList as UserData. Each member becomes one
// line "name=description|signature", which GetSymbolName and GetSymbolHelp take apart again, so
// the two separators must stay the same in all three places. Null texts count as empty: name "Sum"
// with description "Total" and no signature gives "Sum=Total|".
void AddMember(const char* Name, const char* Description, const char* Signature, void* UserData) {
  static_cast<TStringList*>(UserData)->Add(std::string(Name ? Name : "") + "=" + (Description ? Description : "") +
                                           "|" + (Signature ? Signature : ""));
}

}  // namespace

TKdbEasyModule::TKdbEasyModule(TComponent* AOwner) : TComponent(AOwner) {}

// Both setters are called with null so that a table or host which outlives the module no longer
// has it on its notification list.
TKdbEasyModule::~TKdbEasyModule() {
  Destroying();
  SetPrimaryTable(nullptr);
  SetScripting(nullptr);
}

// Clears the pointer to a table or host that is being destroyed, so that no later call follows it.
// The setters asked for this notice through FreeNotification.
void TKdbEasyModule::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove) return;
  if (AComponent == FPrimaryTable) FPrimaryTable = nullptr;
  if (AComponent == FScripting) FScripting = nullptr;
}

// The free notification moves along with the pointer: the old table forgets this module before the
// new one learns of it. Assigning FPrimaryTable directly would leave Notification without word of
// the new table's end. The module does not own the table.
void TKdbEasyModule::SetPrimaryTable(KdbDataSet::TKdbTable* Value) {
  if (Value == FPrimaryTable) return;
  if (FPrimaryTable) FPrimaryTable->RemoveFreeNotification(this);
  FPrimaryTable = Value;
  if (FPrimaryTable) FPrimaryTable->FreeNotification(this);
}

void TKdbEasyModule::SetScripting(TKdbEasyScripting* Value) {
  if (Value == FScripting) return;
  if (FScripting) FScripting->RemoveFreeNotification(this);
  FScripting = Value;
  if (FScripting) FScripting->FreeNotification(this);
}

// Calls that cannot work without a host go through here and get an exception instead of a null
// pointer. GetSessionHandle below answers 0 in the same situation and does not throw.
TKdbEasyScripting& TKdbEasyModule::Host() const {
  if (!FScripting) throw EEasyModule(std::string("The module has no scripting host."));
  return *FScripting;
}

TKdbSessionHandle TKdbEasyModule::GetSessionHandle() const { return FScripting ? FScripting->GetSessionHandle() : 0; }

// ---------------------------------------------------------------------------
// Text

std::vector<std::string> TKdbEasyModule::ModuleText() const {
  std::vector<std::string> lines;
  if (FFileName.empty()) return lines;
  TLineList list;
  // A file that cannot be loaded yields the same empty result as a missing file name, so callers
  // cannot tell the two from an empty module.
  if (LoadLineList(FFileName, list, 0, LineListNoWrap) != 0) return lines;
  for (const TLineListNode* node = list.get(); node; node = node->Next.get()) lines.push_back(node->Line);
  return lines;
}

// Replaces the whole file, each line ended by CR LF including the last one, and then compiles.
// Compile is given only the file name, so the text has to be on disk first; it stays there
// whatever the compilation reports.
void TKdbEasyModule::SetModuleText(const std::vector<std::string>& Lines) {
  if (FFileName.empty()) throw EEasyModule(std::string("You must set a file name before modifying the text."));
  std::string text;
  for (const std::string& line : Lines) text += line + "\r\n";
  if (SaveLineText(FFileName, text) != 0) throw EInOutError("Cannot write " + FFileName, 0);
  Compile();
}

// ---------------------------------------------------------------------------
// Compiling and running

void TKdbEasyModule::Compile() { Host().CompileModule(FPrimaryTable, FFileName); }

void TKdbEasyModule::Run(bool UseMarks) {
  TKdbEasyScripting& host = Host();
  // Lives until the function returns or throws, so the host has its own renderer back even after a
  // failed run.
  TRendererSwap swap(host, FRenderer);
  host.RunProgram(FPrimaryTable, UseMarks, FFileName);
}

void TKdbEasyModule::RunWithOutput(int16_t Mode, const std::string& OutputFile, bool UseMarks) {
  TKdbEasyScripting& host = Host();
  TRendererSwap swap(host, FRenderer);
  host.RunWithOutput(FPrimaryTable, *this, Mode, OutputFile, UseMarks);
}

TKdbResult TKdbEasyModule::Execute(int16_t ObjectHandle, const std::u16string& Text) {
  return Host().Execute(ObjectHandle, Text, *this);
}

void TKdbEasyModule::Evaluate(int16_t ObjectHandle, const std::u16string& Text, TVariant& Value) {
  Host().Evaluate(ObjectHandle, Text, Value, this);
}

// Works on the session and this module's table handles directly. The session comes from Host(), so
// a module without a host throws here, where its own GetSessionHandle would pass 0 on.
std::vector<uint8_t> TKdbEasyModule::CompileExpression(int16_t ObjectHandle, const std::u16string& Text) {
  return CompileToCode(Host().GetSessionHandle(), FTableHandles, ObjectHandle, Text);
}

void TKdbEasyModule::EvaluateCompiled(int16_t ObjectHandle, const std::vector<uint8_t>& Code,
                                      const std::u16string& Text, TVariant& Value) {
  EvaluateCodeToVariant(Host().GetSessionHandle(), FTableHandles, ObjectHandle, Code, Value, Text);
}

bool TKdbEasyModule::EvaluateCondition(int16_t ObjectHandle, const std::u16string& Text) {
  return Host().EvaluateCondition(ObjectHandle, Text, *this);
}

void TKdbEasyModule::CheckCondition(int16_t ObjectHandle, const std::u16string& Text) {
  Host().CheckCondition(ObjectHandle, Text, *this);
}

void TKdbEasyModule::CheckExpression(int16_t ObjectHandle, const std::u16string& Text) {
  Host().CheckExpression(ObjectHandle, Text, this);
}

TKdbResult TKdbEasyModule::CompileUpTo(const std::vector<std::string>& Lines, int32_t Line, int32_t Column) {
  TKdbEasyScripting& host = Host();
  const size_t before = std::min(static_cast<size_t>(std::max(Line, 0)), Lines.size());
  std::string text;
  for (size_t i = 0; i < before; ++i) text += Lines[i] + "\r\n";
  // With Line at or past the end there is no partial line, and indexing it would run out of the
  // vector. A Column beyond the line's length takes the whole line.
  if (before < Lines.size()) text += Lines[before].substr(0, static_cast<size_t>(std::max(Column, 0)));
  const TKdbResult result = KdbCompileText(GetSessionHandle(), "", text.c_str(), 0, host.SearchPaths().c_str());
  if (result < 0) host.RaiseCompilerError(result);
  return result;
}

// ---------------------------------------------------------------------------
// Procedures and breakpoints

void TKdbEasyModule::EnsureProgram() { Host().EnsureProgram(); }

// The engine's answer is returned unchecked, so a negative result is an error code and not a
// count.
TKdbResult TKdbEasyModule::GetProcedureCount() {
  EnsureProgram();
  return KdbGetProcedureCount(GetSessionHandle(), FFileName.c_str());
}

std::string TKdbEasyModule::GetProcedureName(int32_t Index) {
  return ProcedureText(Index, KdbGetProcedureName, ProcedureNameMax, "Retrieving procedure name");
}

std::string TKdbEasyModule::GetProcedureParams(int32_t Index) {
  return ProcedureText(Index, KdbGetProcedureParams, ProcedureParamsMax, "Retrieving procedure parameters");
}

// Shared by the name and the parameter getters, which differ in the engine call, the length limit
// and the action named in an error. Index counts from zero while the engine counts from one, so
// Index 0 asks for procedure 1. The first call's answer is then the procedure's index for the
// second.
std::string TKdbEasyModule::ProcedureText(int32_t Index, TProcedureTextCall Call, int32_t MaxLen,
                                          const char* Action) {
  EnsureProgram();
  const TKdbSessionHandle session = GetSessionHandle();
  TKdbResult result = KdbGetProcedureIndex(session, FFileName.c_str(), Index + 1);
  if (result < 0) RaiseEngineError(session, Action, result);
  // The buffer starts zeroed and has one byte beyond MaxLen, so a text of full length still ends
  // in a zero.
  std::vector<char> text(static_cast<size_t>(MaxLen) + 1);
  result = Call(session, result, text.data(), MaxLen);
  if (result < 0) RaiseEngineError(session, Action, result);
  return text.data();
}

void TKdbEasyModule::LoadBreakpoints() {
  const TKdbSessionHandle session = GetSessionHandle();
  const TKdbResult count = KdbGetBreakpointCount(session, FFileName.c_str());
  if (count < 0) RaiseEngineError(session, "Retrieving module breakpoints", count);
  std::string folder, name;
  SplitFilePath(FFileName, folder, name);
  // The array must have its full size before the engine fills it, since only its data pointer and
  // count are passed.
  FBreakpoints.assign(static_cast<size_t>(count), 0);
  const TKdbResult total = KdbGetBreakpoints(session, name.c_str(), FBreakpoints.data(), count);
  // Breakpoints set meanwhile do not fit; fewer leave the array short.
  if (total >= 0 && total < count) FBreakpoints.resize(static_cast<size_t>(total));
}

// Index counts from zero over the lines fetched by the last LoadBreakpoints; nothing is read from
// the engine here.
int32_t TKdbEasyModule::GetBreakpointLine(int32_t Index) const {
  if (Index < 0 || Index >= GetBreakpointCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FBreakpoints[static_cast<size_t>(Index)];
}

// ---------------------------------------------------------------------------
// Symbols

void TKdbEasyModule::ListSymbols(int32_t Category) {
  // Without clearing, the members of an earlier category would stay in front of the new ones.
  FSymbols.Clear();
  KdbEnumMembers(GetSessionHandle(), Category, AddMember, &FSymbols);
}

std::string TKdbEasyModule::GetSymbolName(int32_t Index) const {
  const std::string& line = FSymbols.Get(Index);
  return line.substr(0, line.find('='));
}

// Finds the name without regard to case and returns what follows the first bar after the equals
// sign: "Add=Adds one|Value: Integer" gives "Value: Integer". The first line with that name
// decides.
std::string TKdbEasyModule::GetSymbolHelp(const std::string& Name) const {
  std::string help;
  for (const std::string& line : FSymbols.Strings()) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos || CompareText(line.substr(0, equals), Name) != 0) continue;
    const size_t bar = line.find('|', equals);
    if (bar != std::string::npos) help = line.substr(bar + 1);
    break;
  }
  // An unknown name and a member with an empty text get the same answer.
  return help.empty() ? Utf8ToAnsi("Keine Hilfe verfügbar") : help;
}

// ---------------------------------------------------------------------------
// Owner's tables

void TKdbEasyModule::PostOwnerTables() {
  TComponent* owner = Owner();
  if (!owner) return;
  const int32_t count = owner->ComponentCount();
  // The slots run parallel to the owner's component list, so slot i remembers what was found for
  // component i.
  if (FOwnerSlots.size() != static_cast<size_t>(count)) FOwnerSlots.resize(count);
  for (int32_t i = 0; i < count; ++i) {
    TComponent* component = owner->Components(i);
    TOwnerSlot& slot = FOwnerSlots[i];
    const std::type_info* type = &typeid(*component);
    // The cast is repeated only when the component at this position has changed. The address alone
    // is not enough, because a new component of another type may occupy the memory of a freed one.
    if (slot.Component != component || slot.Type != type)
      slot = {component, type, dynamic_cast<KdbDataSet::TKdbTable*>(component)};
    if (slot.Table && slot.Table->Active()) slot.Table->SyncCursorToActiveRecord();
  }
}
