// The batch move component: copies records between a KestrelDB dataset and
// either a file (through the engine's export and import drivers) or another
// dataset of the class library (record by record, by Mode).
//
// Direction always names the KestrelDB side: bmdImport moves from the file
// or DataSet into KdbDataSet, bmdExport from KdbDataSet into the file or
// DataSet.
//
// Mappings: one line "target=source" per column.  For a file import the
// target is a field name of KdbDataSet or "$" and its number, the source
// "$" and the file's column number.  For a dataset transfer both sides are
// a field name or "$" and a field number.  Without Mappings columns go by
// position, AutoInc columns left to the engine while RecalcAutoInc is set.
//
// Sources: KdbBatchMove.cpp (Execute, file transfer, progress),
// KdbBatchMoveDataSets.cpp (dataset transfer).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access/KdbDatabase.h"
#include "access/KdbExportImport.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/Components.h"
#include "platform/classlib/Variants.h"

class TDataSet;
class TField;

namespace KdbDataSet {

class TKdbDataSet;
class TKdbTable;

enum TKdbTableFormat : uint8_t { tffDBase, tffSDF, tffMyBase, tffKdb };
// tcsUtf8: text files as Linux writes them; names and values are converted
// to the engine's Windows-1252.
enum TKdbCharSet : uint8_t { tcsAnsi, tcsOem, tcsUtf8 };
enum TBatchMoveDirection : uint8_t { bmdImport, bmdExport };
enum TKdbBatchMode : uint8_t { tbmAppend, tbmUpdate, tbmAppendUpdate, tbmCopy, tbmDelete };

// A row an import refused. Line: the file line the row starts on (from 1,
// a header line counted), or the record number of a table source. Texts
// in UTF-8.
struct TKdbTransferProblem {
  int32_t Line = 0;
  std::string Column;
  std::string Value;
  std::string Reason;
};

class TKdbBatchMove : public TComponent {
public:
  explicit TKdbBatchMove(TComponent* AOwner = nullptr);
  ~TKdbBatchMove() override;

  // --- Published properties ---
  TKdbDataSet* KdbDataSet() const { return FKdbDataSet; }
  void SetKdbDataSet(TKdbDataSet* Value);
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  TKdbTableFormat FileType() const { return FFileType; }
  void SetFileType(TKdbTableFormat Value) { FFileType = Value; }
  TKdbCharSet CharSet() const { return FCharSet; }
  void SetCharSet(TKdbCharSet Value) { FCharSet = Value; }
  char Quote() const { return FQuote; }
  void SetQuote(char Value) { FQuote = Value; }
  char Separator() const { return FSeparator; }
  void SetSeparator(char Value) { FSeparator = Value; }
  TBatchMoveDirection Direction() const { return FDirection; }
  void SetDirection(TBatchMoveDirection Value) { FDirection = Value; }
  bool RecalcAutoInc() const { return FRecalcAutoInc; }
  void SetRecalcAutoInc(bool Value) { FRecalcAutoInc = Value; }
  bool ColumnNames() const { return FColumnNames; }
  void SetColumnNames(bool Value) { FColumnNames = Value; }
  const std::u16string& Filter() const { return FFilter; }
  void SetFilter(const std::u16string& Value) { FFilter = Value; }
  TStringList& Mappings() { return *FMappings; }
  // Copies the lines.
  void SetMappings(const TStringList& Value);
  TKdbBatchMode Mode() const { return FMode; }
  void SetMode(TKdbBatchMode Value) { FMode = Value; }
  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);
  TKdbProgressEvent OnProgress;

  // --- Public state ---
  int32_t MovedCount() const { return FMovedCount; }
  int32_t ImportCount() const { return FImportCount; }
  // An all-or-nothing import writes nothing when one row is refused or the
  // progress callback stops it: the rest of the source is still checked,
  // then the run is undone and Execute raises.
  bool AllOrNothing() const { return FAllOrNothing; }
  void SetAllOrNothing(bool Value) { FAllOrNothing = Value; }
  // The refused rows of the last import, the first MaxKeptProblems of them;
  // ProblemCount() counts them all.
  static constexpr int32_t MaxKeptProblems = 1000;
  const std::vector<TKdbTransferProblem>& Problems() const { return FProblems; }
  int32_t ProblemCount() const { return FProblemCount; }
  // A refused row as one line of text: 'Zeile 4, Spalte Nr: "zz" – Zahl
  // erwartet'; a reason naming its line stands alone.  UTF-8.
  static std::string ProblemText(const TKdbTransferProblem& Problem);
  // The last Execute was stopped by its progress callback.
  bool Cancelled() const { return FCancelled; }
  // Link columns travel as their record numbers and Relation columns stay
  // out (dataset transfer only).
  bool LinksAsNumbers = true;

  // Raises "Die Zieltabelle ... ist geöffnet ..." with Name when a table
  // open in this process is kept in the file Path (the same file, case
  // ignored, links resolved): replacing it would pull it from under its
  // users, the source among them.
  static void CheckTargetNotOpen(const std::string& Path, const std::string& Name);
  // Runs the move; raises EDatabaseError (or EKestrelDBError) on every
  // failure.
  void Execute();
  // The database of KdbDataSet; nil without one.
  TKdbDatabase* GetDatabase();

  // The answer of a file transfer's progress callback for (Done, Total)
  // through OnProgress of the running batch move: 1 to stop.
  static int16_t ProgressCallback(int32_t Done, int32_t Total);

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void FileExport();
  void FileImport();
  // The column list of a file import from Mappings (or by position).
  TColumnList ImportColumns();
  void ResetReport();
  void TakeReport(const std::vector<TKdbImportProblem>& Problems, int32_t Count, bool Cancelled);
  void AddProblem(int32_t Line, const std::string& Column, const std::string& Value, const std::string& Reason);
  // After an all-or-nothing import was undone: "nothing transferred" with
  // the refused rows, or "cancelled".
  [[noreturn]] void RaiseUndone();
  // Raises the failure Code of a driver call with the driver's summary
  // after the message.
  [[noreturn]] void RaiseDriverError(const std::string& Message, TKdbResult Code);

  // A mapping line's trimmed target (before the first "=") and source
  // (after it; empty without "=").
  static void SplitMapping(const std::string& Line, std::string& Target, std::string& Source);
  // The number of a "$n" reference, 1 to 32767; 0 for any other text.
  static int32_t MappingFieldNumber(const std::string& Text);

  // Dataset transfer (KdbBatchMoveDataSets.cpp).
  void DataSetMove();
  void CopyStructure(TDataSet& Source, TKdbTable& Target);
  // The target field and the source field of each mapped pair.
  std::vector<std::pair<TField*, TField*>> FieldMap(TDataSet& Source, TDataSet& Target);
  void MoveRecords(TDataSet& Source, TDataSet& Target);
  TVariant ReadValue(TDataSet& Source, TField& Field);
  // Raises the reason, in the engine's words, when Field does not hold
  // Value whole: a text longer than its column, a text that is no number
  // or date.
  void WriteValue(TDataSet& Target, TField& Field, const TVariant& Value);
  // Moves the source's current record; a refusal raises.
  void MoveRecord(TDataSet& Source, TDataSet& Target, const std::vector<std::pair<TField*, TField*>>& Map);

  TKdbDataSet* FKdbDataSet = nullptr;
  std::string FFileName;
  TKdbTableFormat FFileType = tffDBase;
  TKdbCharSet FCharSet = tcsAnsi;
  char FQuote = 0;
  char FSeparator = 0;
  TBatchMoveDirection FDirection = bmdImport;
  bool FRecalcAutoInc = true;
  bool FColumnNames = false;
  std::u16string FFilter;
  std::unique_ptr<TStringList> FMappings;
  TKdbBatchMode FMode = tbmAppend;
  TDataSet* FDataSet = nullptr;
  int32_t FMovedCount = 0;
  int32_t FImportCount = 0;
  bool FAllOrNothing = false;
  std::vector<TKdbTransferProblem> FProblems;
  int32_t FProblemCount = 0;
  bool FCancelled = false;
  // The target field being written in a dataset transfer and the value
  // read for it (UTF-8); empty between.
  std::string FFailedField;
  std::string FFailedValue;
};

}  // namespace KdbDataSet
