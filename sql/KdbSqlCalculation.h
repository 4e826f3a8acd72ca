// Calculated columns, defaults, checks and filters written in SQL: the
// slot-1 objects of the calculation and condition factories.  They parse
// their text on the session's SQL parser when prepared, resolve it in the
// solver's database context and evaluate the tree on the current records.
// Every failure, a syntax error included, raises EKdbEngine with the
// engine message and its argument, since their callers catch nothing else.
#pragma once

#include <memory>
#include <string>

#include "engine/KdbDbContext.h"
#include "sql/KdbSqlExpressions.h"

class TKdbSearchCondition;

class TKdbSqlCalculation : public TKdbContextCalculation {
public:
  // The factory's calculations resolve with the prefix compare; a select
  // item compiles with its statement's flags.
  TKdbSqlCalculation(TKdbServices* Services, std::u16string Text, TKdbSqlResolveFlags Flags = sqlPrefixMatch);
  ~TKdbSqlCalculation() override;

  bool IsSql() const override { return true; }
  // Compiles for TableNo, whose own columns win over those of the same
  // name in other tables of the context.
  void Prepare(int16_t TableNo) override;
  void Unprepare() override;
  // Parses the whole text as one expression and resolves it in Context.
  void CompileInContext(TKdbDbContext& Context) override;
  // 161 with the text when the calculation was never compiled.
  void EvaluateInContext(TKdbDbContext& Context, TKdbVariant& Value) override;
  TKdbExpression* Expression() const { return FExpression.get(); }

  TKdbSqlResolveFlags ResolveFlags;

private:
  std::unique_ptr<TKdbExpression> FExpression;
  int16_t FOwnTable = 0;  // while Prepare compiles
};

class TKdbSqlCondition : public TKdbContextCondition {
public:
  TKdbSqlCondition(TKdbServices* Services, std::u16string Text);
  ~TKdbSqlCondition() override;

  bool IsSql() const override { return true; }
  // The services and text, and a copy of the compiled condition.
  std::unique_ptr<TKdbCondition> Clone() const override;
  // As the calculation's.
  void Prepare(int16_t TableNo) override;
  void Unprepare() override;
  TKdbSearchCondition* Condition() const { return FCondition.get(); }

protected:
  TKdbSqlCondition(const TKdbSqlCondition& Other);
  // Parses the whole text as one search condition (text after it is 56)
  // and resolves it in Context with case-sensitive compares; a failure
  // leaves nothing compiled.
  void CompileInContext(TKdbDbContext& Context) override;
  // True only for true; 7 with the text when never compiled.
  bool EvaluateInContext(TKdbDbContext& Context) override;

private:
  std::unique_ptr<TKdbSearchCondition> FCondition;
  int16_t FOwnTable = 0;
};

// Installs the two classes as the slot-1 factories; Unregister empties
// the slots.
void RegisterSqlFactories();
void UnregisterSqlFactories();
