// The database context: the tables an expression or a program statement
// sees.  It holds one record accessor per relation handle (owned), the
// order in which the tables are visited and the current table, whose
// columns unqualified names refer to first.  Each local session owns one
// context with the default accessor of every handle; programs, queries and
// print jobs make further contexts with accessors of their own and save
// and restore them around nested evaluations.
//
// The same unit holds the calculations and conditions written against a
// context: they evaluate in the solver's current context, with the record
// being computed put into its table's accessor for the evaluation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/KdbServices.h"
#include "foundation/KdbVariant.h"
#include "storage/KdbCalculation.h"

class TKdbLocalSession;
class TKdbAccessor;
class TKdbStack;

// Kinds of context.
constexpr uint8_t KdbOtherContext = 0;
constexpr uint8_t KdbSessionContext = 1;

class TKdbDbContext : public TObject {
public:
  TKdbDbContext(TKdbLocalSession& Session, uint8_t Kind);
  // Kind 0 with Accessor (now owned) added.
  TKdbDbContext(TKdbLocalSession& Session, std::unique_ptr<TKdbAccessor> Accessor);
  // Frees every accessor.
  ~TKdbDbContext() override;
  TKdbDbContext(const TKdbDbContext&) = delete;
  TKdbDbContext& operator=(const TKdbDbContext&) = delete;

  TKdbLocalSession& Session() const { return FSession; }
  uint8_t Kind() const { return FKind; }

  // Takes Accessor under its handle (an accessor there before is freed),
  // appends the handle to the table order; the first accessor added also
  // becomes the current table.
  void AddAccessor(std::unique_ptr<TKdbAccessor> Accessor);
  // Takes the handle out of the table order (when listed) and frees its
  // accessor.  The current table stays.
  void RemoveAccessor(int32_t Handle);
  // Frees every accessor; no tables, no current table.
  void Clear();
  // Gives up every accessor without freeing it (their owner is another);
  // no tables.
  void Reset();

  // Nil for an empty handle and outside 1 to 254.
  TKdbAccessor* GetAccessor(int32_t Handle) const;
  // The accessor of the table at Position (0-based) of the table order.
  TKdbAccessor* GetAccessorAt(int32_t Position) const;
  // Nil when the current table is 0 or has no accessor.
  TKdbAccessor* GetCurrentAccessor() const;
  TKdbByteSet GetTableSet() const;
  void SetTableOrder(const std::array<int16_t, 254>& Order) { FTableOrder = Order; }
  const std::array<int16_t, 254>& TableOrder() const { return FTableOrder; }
  int32_t TableCount() const { return FTableCount; }
  void SetCurrentTable(int32_t Handle) { FCurrentTable = int16_t(Handle); }
  int16_t CurrentTable() const { return FCurrentTable; }

  // Clears the context and gives it an accessor named Name on every handle
  // that has a default accessor in the session, each on its first record;
  // then CurrentTable.
  void CreateAccessors(int32_t CurrentTable, const std::string& Name);
  // Name among the context's tables; with SearchSession also among all
  // tables of the session, where a column found outside the context is
  // answered by the context's column that originates from it.
  bool FindColumn(const std::string& Name, bool SearchSession, int32_t& ColumnNo, int32_t& Handle) const;

private:
  friend void PushDbContext(TKdbDbContext& Context, TKdbStack& Stack);
  friend void PopDbContext(TKdbDbContext& Context, TKdbStack& Stack);

  TKdbLocalSession& FSession;
  uint8_t FKind;
  // Index n holds the accessor of handle n (0 and 255 stay empty), owned.
  // Plain pointers: an array of owning pointers would visit all 256 places
  // when the context ends, where Clear visits those up to FHighestHandle.
  std::array<TKdbAccessor*, 256> FAccessors{};
  // No accessor lies above this handle: a statement's context holds a few
  // tables, and clearing need not visit all 256 places.
  int16_t FHighestHandle = 0;
  std::array<int16_t, 254> FTableOrder{};
  int32_t FTableCount = 0;
  int16_t FCurrentTable = 0;
};

// The position of Handle among the table order; TableCount when absent.
int32_t IndexOfContextTable(const TKdbDbContext& Context, int32_t Handle);

// Saves the context's current table, table order, the positions of its
// accessors and its table count on Stack; PopDbContext restores them.  The
// two nest with the stack's other users.  The saved state records whose
// positions it holds: the pop restores exactly those, and an accessor
// added between the two keeps its position.
void PushDbContext(TKdbDbContext& Context, TKdbStack& Stack);
void PopDbContext(TKdbDbContext& Context, TKdbStack& Stack);

// A calculation written against the context: the language classes derive
// from it and compile and evaluate in the context.
class TKdbContextCalculation : public TKdbCalculation {
public:
  using TKdbCalculation::TKdbCalculation;

  // Compiles with TableNo the context's current table for the time of it.
  void Prepare(int16_t TableNo) override;
  void Calculate(int16_t TableNo, const uint8_t* RecordBuffer, TKdbVariant& Value) override;
  // The solver's current context.
  virtual TKdbDbContext& GetContext();
  // Record put into the accessor of TableNo of Context for the evaluation;
  // the accessor gets its own buffer back also when the evaluation raises.
  void CalculateInContext(int16_t TableNo, const uint8_t* RecordBuffer, TKdbVariant& Value, TKdbDbContext& Context);

protected:
  virtual void CompileInContext(TKdbDbContext& Context) = 0;
  virtual void EvaluateInContext(TKdbDbContext& Context, TKdbVariant& Value) = 0;
};

class TKdbContextCondition : public TKdbCondition {
public:
  using TKdbCondition::TKdbCondition;

  void Prepare(int16_t TableNo) override;
  bool Evaluate() override;
  bool EvaluateRecord(int16_t TableNo, const uint8_t* RecordBuffer) override;
  bool EvaluateRecordInContext(int16_t TableNo, const uint8_t* RecordBuffer, TKdbDbContext& Context);
  virtual TKdbDbContext& GetContext();

protected:
  virtual void CompileInContext(TKdbDbContext& Context) = 0;
  virtual bool EvaluateInContext(TKdbDbContext& Context) = 0;
};
