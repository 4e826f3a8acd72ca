// Calculations and conditions: the values of computed columns and the truth
// values of checks and filters, written in KestrelPL or in SQL.
//
// The storage layers must not depend on either language.  They work with
// the two abstract classes below and get objects of them from a registry
// of factories that the language layers fill at start-up: slot 0 holds the
// KestrelPL factory (the language core), slot 1 the SQL factory (the SQL
// engine).  The registry is process-wide, owned by this unit, empty at
// start, and has a reset for tests.  A slot without a factory makes
// nothing: the caller gets nullptr and decides what that means for it.
//
// Which language a text is in: a text whose first character is "@" is
// KestrelPL, with the "@" removed; any other text is SQL in tables above
// level 4 and KestrelPL in the others.
//
// Life of an object: created unprepared (prepared table 0), prepared for
// one table (which compiles it), evaluated any number of times, unprepared
// and prepared again when the table or its schema changes, and freed by its
// owner (a column definition owns its calculation, a check its condition).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/KdbServices.h"
#include "foundation/KdbVariant.h"

// The factory slots.
constexpr int32_t KdbKplFactorySlot = 0;
constexpr int32_t KdbSqlFactorySlot = 1;
constexpr int32_t KdbFactorySlotCount = 2;

// A value computed for a record of a table.
class TKdbCalculation : public TObject {
public:
  // Makes a new calculation of Text for a session; the caller owns it.
  using TFactory = std::function<std::unique_ptr<TKdbCalculation>(TKdbServices* Services, const std::u16string& Text)>;

  TKdbCalculation(TKdbServices* Services, std::u16string Text);
  TKdbCalculation(const TKdbCalculation&) = delete;
  TKdbCalculation& operator=(const TKdbCalculation&) = delete;

  // True for calculations written in SQL.
  virtual bool IsSql() const = 0;
  // Compiles the text for the session table TableNo and remembers it;
  // raises the language's error when the text does not compile.
  virtual void Prepare(int16_t TableNo) = 0;
  // Drops the compiled form.
  virtual void Unprepare() = 0;
  // The value of the expression for the record in RecordBuffer (a record of
  // TableNo).
  virtual void Calculate(int16_t TableNo, const uint8_t* RecordBuffer, TKdbVariant& Value) = 0;

  TKdbServices* Services() const { return FServices; }
  const std::u16string& Text() const { return FText; }
  // 0 while unprepared.
  int16_t PreparedTable() const { return FPreparedTable; }
  // The session tables the prepared calculation reads; the stored table
  // read-locks them before it computes.
  const TKdbByteSet& TableSet() const { return FTableSet; }

  // Stores Factory in Slot (0 or 1), replacing an earlier one; a null
  // factory empties the slot.  Another slot is EcvPreconditionFailed.
  static void RegisterCalculationFactory(int32_t Slot, TFactory Factory);
  // A new calculation from the slot's factory; nullptr when the slot has
  // none or does not exist.
  static std::unique_ptr<TKdbCalculation> CallCalculationFactory(int32_t Slot, TKdbServices* Services,
                                                                 const std::u16string& Text);
  // The calculation of Text for a table of TableLevel, from the slot the
  // "@" rule chooses; nullptr when that slot has no factory.
  static std::unique_ptr<TKdbCalculation> CreateCalculation(TKdbServices* Services, const std::u16string& Text,
                                                            int16_t TableLevel);
  // Empties both slots (tests).
  static void ResetCalculationFactories();

protected:
  TKdbServices* FServices;
  std::u16string FText;
  int16_t FPreparedTable = 0;
  TKdbByteSet FTableSet{};
};

// A truth value for a record of a table.
class TKdbCondition : public TObject {
public:
  using TFactory = std::function<std::unique_ptr<TKdbCondition>(TKdbServices* Services, const std::u16string& Text)>;

  TKdbCondition(TKdbServices* Services, std::u16string Text);
  TKdbCondition& operator=(const TKdbCondition&) = delete;

  virtual bool IsSql() const = 0;
  // A new condition of the same class with the same services and text, not
  // prepared.
  virtual std::unique_ptr<TKdbCondition> Clone() const = 0;
  virtual void Prepare(int16_t TableNo) = 0;
  virtual void Unprepare() = 0;
  // For the current records of the session's database context.
  virtual bool Evaluate() = 0;
  // For the record in RecordBuffer, a record of TableNo.
  virtual bool EvaluateRecord(int16_t TableNo, const uint8_t* RecordBuffer) = 0;

  TKdbServices* Services() const { return FServices; }
  const std::u16string& Text() const { return FText; }
  int16_t PreparedTable() const { return FPreparedTable; }

  static void RegisterConditionFactory(int32_t Slot, TFactory Factory);
  // A new condition from the slot's factory; nullptr when the slot has none
  // or does not exist.
  static std::unique_ptr<TKdbCondition> CallConditionFactory(int32_t Slot, TKdbServices* Services,
                                                             const std::u16string& Text);
  // As CreateCalculation; an empty text follows the level rule.
  static std::unique_ptr<TKdbCondition> CreateCondition(TKdbServices* Services, const std::u16string& Text,
                                                        int16_t TableLevel);
  static void ResetConditionFactories();

protected:
  // CreateCopy: the services and text of Other, not prepared; the
  // implementations' Clone use it.
  TKdbCondition(const TKdbCondition& Other);

  TKdbServices* FServices;
  int16_t FPreparedTable = 0;
  std::u16string FText;
};

// The slot the "@" rule chooses for Text at TableLevel, and the text the
// factory gets (without the "@").
int32_t CalculationFactorySlot(const std::u16string& Text, int16_t TableLevel, std::u16string& FactoryText);
