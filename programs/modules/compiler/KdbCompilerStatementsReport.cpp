// The statement compiler's report statements: the module header line, the
// sections of a job with their entry points, the group variable,
// sub-reports and the data section's record, the implicit section of a job
// without sections, and the table and font statements.
//
// A section begins by ending the previous one (opcode 2) and records its
// first position as its entry point.  A sub-report is opcode 8 and the room
// of its record; the record is filled in at `endsub` (record 0 of the data
// section at `epilog` or at the end of the compile), when its end position
// and the tables of its body are known.
#include "engine/KdbAdlModel.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/compiler/KdbCompilerText.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

// The only table of Set (1 to 254); 0 for none or several.
int16_t SingleTable(const TKdbByteSet& Set) {
  int16_t found = 0;
  for (int32_t t = 1; t <= 254; ++t) {
    if (!ByteSetContains(Set, t)) continue;
    if (found != 0) return 0;
    found = int16_t(t);
  }
  return found;
}

bool HasTables(const TKdbByteSet& Set) {
  for (int32_t t = 1; t <= 254; ++t)
    if (ByteSetContains(Set, t)) return true;
  return false;
}

// The key length of a key definition: the sizes of its parts.
int16_t KeyLength(const TKdbKeyPartList& Parts) {
  int32_t sum = 0;
  for (int32_t i = 0; i < KdbShortKeyParts; ++i) {
    const uint8_t* part = Parts.data() + i * KdbKeyPartSize;
    const uint16_t column = uint16_t(part[0] | (part[1] << 8));
    if (column == 0) break;
    sum += part[2] | (part[3] << 8);
    // An expression key keeps its text in the parts that follow.
    if (column == 0xFFFF) break;
  }
  return int16_t(sum);
}

}  // namespace

// ---------------------------------------------------------------------------
// Header line and sections

bool TKdbCompiler::CompileHeader(TKdbCompileRun& Run, uint8_t Token) {
  if (Run.Line != Run.FirstLine) return Fail(KdbErrorReportSections);
  switch (Token) {
    case KdbTokClass: {
      // The module's code runs in the context of its own class.
      TKdbVariables* vars = Variables();
      TKdbEasyUnit* unit = vars ? vars->GetCurrentModule() : nullptr;
      if (!unit) return Fail(KdbErrorCommandNotAllowed, FWord);
      const uint16_t id = RegisterModuleClass(unit->Name);
      if (id == 0) return false;
      unit->Kind = KdbModuleKindClass;
      Run.ClassId = id;
      FModuleMode = 1;
      Run.MinLineLength = 1;
      break;
    }
    case KdbTokModule:
      FModuleMode = 1;
      Run.MinLineLength = 1;
      break;
    case KdbTokReport:
      WriteReportSetting(FPrintOut->ReportBlock(), TKdbReportField::Report, 1);
      FSectionKind = KdbSectionReport;
      break;
    default:  // letter
      WriteReportSetting(FPrintOut->ReportBlock(), TKdbReportField::Report, 0);
      break;
  }
  Run.Position = FColumnBase;
  return true;
}

bool TKdbCompiler::CompileSection(TKdbCompileRun& Run, uint8_t Section) {
  Run.Position = FColumnBase;
  if (FModuleMode || Run.Continuation) return Fail(KdbErrorReportSections);
  if (!Run.Blocks.empty()) return Fail(KdbErrorBlockNotClosed, OpenBlockName(Run));
  // A section would end the open sub-report's body or procedure.
  if (Run.SubReports.size() > 1) {
    ReportCompileError(Run.FirstLine, Run.SubReports.back()->Line, 1, {}, KdbErrorSubreportEnd);
    return false;
  }
  if (Run.ProcedureOpen) return Fail(KdbErrorEndprocExpected);
  if (Section <= FSectionKind) return Fail(KdbErrorReportSections);
  const int32_t end = FCodePos;
  if (!EmitByte(KdbMopEnd)) return false;
  if (Section == KdbSectionEpilog && Run.DataSeen) CompleteDataRecord(Run, end);
  FSectionKind = Section;
  FEntryPoints[Section] = FCodePos;
  return true;
}

bool TKdbCompiler::CompileGroup(TKdbCompileRun& Run) {
  if (!CompileSection(Run, KdbSectionGroupHeader)) return false;
  TKdbCode code;
  TKdbByteSet tables{};
  if (!CompileCoderText(Run, FArgument, FColumnBase, code, tables)) return false;
  // A formula variable: every read evaluates the expression on the current
  // record, so the group check sees each record's value.
  TKdbVariables& vars = *Variables();
  const int32_t number = vars.DeclareHostVariable("G_Neu", tables);
  if (number < 0) return Fail(-number);
  TKdbCoreSolver& solver = *Solver();
  TKdbDbContext* saved = solver.SwapContext(DbContext());
  const TKdbResult defined = vars.DefineHostVariable(number, code);
  solver.SwapContext(saved);
  if (defined < 0) return Fail(-defined, FArgument);
  WriteReportSetting(FPrintOut->ReportBlock(), TKdbReportField::GroupVariable, number);
  Run.UsedTables = ByteSetUnion(Run.UsedTables, tables);
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

void TKdbCompiler::CompleteDataRecord(TKdbCompileRun& Run, int32_t EndPos) {
  TKdbSubReportRecord& record = *Run.SubReports.front();
  record.Table = DbContext()->CurrentTable();
  record.BodyTables = Run.UsedTables;
  record.TopLevel = 1;
  record.RunTime = 1;
  record.Selection = 1;
  record.EndPos = EndPos;
  PutSubReportRecord(record);
  Run.DataSeen = false;
}

bool TKdbCompiler::MakeImplicitSection(TKdbCompileRun& Run, int32_t FinalEnd) {
  FEntryPoints[KdbSectionReport] = 0;
  if (!HasTables(Run.UsedTables)) {
    FEntryPoints[KdbSectionProlog] = Run.StartPos;
    return true;
  }
  // The code becomes the body of a loop over the records of the selection.
  TKdbSubReportRecord record;
  record.BodyTables = Run.UsedTables;
  record.Table = DbContext()->CurrentTable();
  record.TopLevel = 1;
  record.RunTime = 1;
  record.Selection = 1;
  const int32_t size = 1 + KdbSubRecordSize;
  record.EndPos = FinalEnd + size;
  const TKdbCode bytes = TKdbCode(1, char(KdbMopSubReport)).append(EncodeSubReportRecord(record));
  if (!InsertCode(Run.StartPos, bytes)) return false;
  FEntryPoints[KdbSectionData] = Run.StartPos;
  // Procedure entries are absolute positions: those compiled by this run
  // moved with the code.
  TKdbVariables& vars = *Variables();
  for (int32_t p = Run.FirstProcedure; p <= vars.GetProcedureCount(); ++p)
    if (TKdbEasyProc* proc = vars.GetProcedure(p); proc && proc->CodePos() >= Run.StartPos)
      proc->SetCodePos(proc->CodePos() + size);
  return true;
}

// ---------------------------------------------------------------------------
// Sub-reports

bool TKdbCompiler::OpenSubReport(TKdbCompileRun& Run, bool DataSection) {
  if (DataSection) {
    TKdbSubReportRecord& record = *Run.SubReports.front();
    record = TKdbSubReportRecord();
    record.Line = Run.Line;
    record.LineNo = FCurrentLine;
    record.TopLevel = 1;
    record.RunTime = 1;
    record.Selection = 1;
    if (!EmitSubReportRoom(record)) return false;
    Run.DataSeen = true;
    return true;
  }
  Run.Position = FColumnBase;
  if (!FModuleMode && FSectionKind < KdbSectionProlog) return Fail(KdbErrorReportSections);
  auto record = std::make_unique<TKdbSubReportRecord>();
  record->Line = Run.Line;
  record->LineNo = FCurrentLine;
  record->RunTime = FRunTimeArgument ? 1 : 0;
  record->TopLevel =
      Run.SubReports.size() == 1 &&
      (FModuleMode || FSectionKind == KdbSectionProlog || FSectionKind == KdbSectionEpilog);
  if (TrimmedBlanks(FArgument).empty() && !FRunTimeArgument) {
    // No condition: every record of the body's tables.
  } else {
    TKdbCode code;
    TKdbByteSet tables{};
    if (!CompileCoderText(Run, FArgument, FColumnBase, code, tables)) return false;
    if (record->RunTime) {
      Run.UsedTables = ByteSetUnion(Run.UsedTables, tables);
    } else {
      if (!CheckCompiledCode(Run, code, FColumnBase)) return false;
      record->ConditionTables = tables;
    }
    // The record keeps the code behind a length byte: a longer one would
    // run cut.
    if (code.size() > size_t(KdbSubMaxCondition)) {
      Run.Position = FColumnBase;
      return Fail(KdbErrorExpressionTooLong);
    }
    record->Condition = code;
  }
  if (!EmitSubReportRoom(*record)) return false;
  // The body's tables are those used from here to its end.
  record->OuterTables = Run.UsedTables;
  Run.UsedTables = {};
  Run.SubReports.push_back(std::move(record));
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

bool TKdbCompiler::CloseSubReport(TKdbCompileRun& Run) {
  Run.Position = int32_t(Run.Text.size()) + 1;
  if (Run.SubReports.size() <= 1) return Fail(KdbErrorCommandNotAllowed, FWord);
  TKdbSubReportRecord& record = *Run.SubReports.back();
  const TKdbSubReportRecord& enclosing = *Run.SubReports[Run.SubReports.size() - 2];
  if (!EmitByte(KdbMopEnd)) return false;
  record.EndPos = FCodePos;
  record.BodyTables = Run.UsedTables;
  ByteSetRemove(record.BodyTables, enclosing.ConditionTables);
  record.Table = SingleTable(record.BodyTables);
  const int16_t current = DbContext()->CurrentTable();
  if (record.Table == 0 && Solver()->ReportErrors && ByteSetContains(record.BodyTables, current))
    if (TKdbLocalSession* session = Session()) record.Table = int16_t(session->LinkModel().PrimaryTable());
  if (const std::string sort = TrimmedBlanks(FArgument); !sort.empty()) {
    Run.Position = FColumnBase;
    if (record.Table == 0) return Fail(KdbErrorFaultyIndexDef, sort);
    TKdbKeyPartList definition{};
    const TKdbResult built = Coder()->BuildOldIndexDefinition(AnsiToWide(sort), record.Table, definition);
    if (built < 0) return Fail(-built, sort);
    record.Sorted = 1;
    record.IndexDef = definition;
    record.KeyLength = KeyLength(definition);
  }
  PutSubReportRecord(record);
  // The nested walk reads its own tables: joined into the enclosing walk
  // they would repeat each enclosing record once per nested one.
  Run.UsedTables = record.OuterTables;
  Run.SubReports.pop_back();
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

// ---------------------------------------------------------------------------
// Tables

bool TKdbCompiler::CompileSortBy(TKdbCompileRun& Run) {
  Run.Position = FColumnBase;
  if (!CheckPermittedPlace()) return false;
  FSortText = FArgument;
  std::string text = FArgument;
  if (!text.empty() && text[0] == '!') text.erase(0, 1);
  TKdbKeyPartArray definition{};
  if (Coder()->BuildIndexDefinition(AnsiToWide(text), DbContext()->CurrentTable(), definition) < 0)
    return Fail(KdbErrorAlreadyReported);
  if (!EmitCode(KdbMopText, text) || !EmitByte(KdbMopSortBy)) return false;
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

bool TKdbCompiler::CompilePrimaryTable(TKdbCompileRun& Run) {
  Run.Position = FColumnBase;
  if (!CheckPermittedPlace()) return false;
  const std::string name = TrimmedBlanks(FArgument);
  TKdbLocalSession* session = Session();
  const int32_t handle = session && !name.empty() ? session->FindRelationNo(name) : 0;
  if (handle < 1 || handle > 254) return Fail(KdbErrorTableNotFound, name);
  if (!EmitByte(KdbMopTable) || !EmitByte(uint8_t(handle))) return false;
  DbContext()->SetCurrentTable(handle);
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

bool TKdbCompiler::CompileTableStatement(TKdbCompileRun& Run, uint8_t Token) {
  Run.Position = FColumnBase;
  const bool placed = Token == KdbTokAppend || Token == KdbTokReplace;
  if (!placed && !CheckPermittedPlace()) return false;
  switch (Token) {
    case KdbTokRelation:
      if (const int32_t error = SetRelations(FArgument, false); error < 0) return Fail(-error, FArgument);
      if (!EmitCode(KdbMopText, FArgument) || !EmitByte(KdbMopRelation)) return false;
      break;
    case KdbTokFilter:
      if (!EmitCode(KdbMopText, FArgument) || !EmitByte(KdbMopFilter)) return false;
      break;
    case KdbTokSetAccess:
      if (!EmitCode(KdbMopText, FArgument) || !EmitByte(KdbMopAccess)) return false;
      break;
    case KdbTokSelection: {
      if (!EmitCode(KdbMopText, FArgument)) return false;
      TKdbCode code;
      TKdbByteSet tables{};
      if (!CompileCoderText(Run, FArgument, FColumnBase, code, tables)) return false;
      // A condition that fails its check is kept as text, not made the
      // selection.
      if (!CheckCompiledCode(Run, code, FColumnBase)) {
        ClearError();
        break;
      }
      Run.UsedTables = ByteSetUnion(Run.UsedTables, tables);
      if (!EmitByte(KdbMopSelection)) return false;
      break;
    }
    default: {  // append, replace
      TKdbCode code;
      TKdbByteSet tables{};
      if (!CompileCoderText(Run, FArgument, FColumnBase, code, tables)) return false;
      int32_t error = 0;
      TKdbCoreSolver& solver = *Solver();
      if (Token == KdbTokAppend)
        solver.ExecuteInsert(code, true, error, tables, DbContext());
      else
        solver.ExecuteUpdate(code, true, error, DbContext());
      if (error > 0) return Fail(error, FArgument);
      Run.UsedTables = ByteSetUnion(Run.UsedTables, tables);
      if (!EmitCode(KdbMopText, code) || !EmitByte(Token == KdbTokAppend ? KdbMopAppend : KdbMopReplace))
        return false;
      break;
    }
  }
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

// ---------------------------------------------------------------------------
// Fonts

bool TKdbCompiler::CompileFont(TKdbCompileRun& Run) {
  Run.Position = FColumnBase;
  switch (FPrintOut->DefineFont(AnsiToWide(FArgument))) {
    case 0:
      break;
    case 1:
      return Fail(KdbErrorNoMemory);
    default:
      return Fail(KdbErrorExpected, "=");
  }
  if (!EmitCode(KdbMopFont, FArgument)) return false;
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}

bool TKdbCompiler::CompileSetFont(TKdbCompileRun& Run) {
  Run.Position = FColumnBase;
  const std::string name = TrimmedBlanks(FArgument);
  const std::u16string wide = AnsiToWide(name);
  if (name.empty() || FPrintOut->FindStyle(wide) == nullptr) return Fail(KdbErrorUnknownName, name);
  FPrintOut->SelectStyle(wide, false);
  if (!EmitCode(KdbMopSetFont, name)) return false;
  Run.Position = int32_t(Run.Text.size()) + 1;
  return true;
}
