// The parts of CREATE TABLE and ALTER TABLE that the grammar reads before
// any command holds them: a column definition and a CHECK constraint; and
// the exception that the SQL trees raise at resolve and run time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/KdbError.h"

class TKdbExpression;
class TKdbSearchCondition;
class TKdbFieldSpec;

// An engine error raised by an SQL node.
class ESqlCommand : public EKdbEngine {
public:
  using EKdbEngine::EKdbEngine;
};

// Raises ESqlCommand with Code and Text as its description.
[[noreturn]] void RaiseSqlCommandError(int32_t Code, const std::string& Text);

// One column of CREATE TABLE or ALTER TABLE.
class TKdbSqlColumnDefinition : public TObject {
public:
  TKdbSqlColumnDefinition(std::string Name, uint8_t SqlType);
  ~TKdbSqlColumnDefinition() override;
  // Every field, the default cloned.
  static std::unique_ptr<TKdbSqlColumnDefinition> CreateCopy(const TKdbSqlColumnDefinition& Source);
  // Frees the previous default.
  void SetDefault(std::unique_ptr<TKdbExpression> Default);
  // Writes the column into a zero-filled record for a table of Level; a name
  // over 40 characters raises ESqlCommand 173, a text over 255 characters 75.
  void ToFieldSpec(int16_t Level, TKdbFieldSpec& Record) const;

  std::string Name;
  uint8_t SqlType;  // of the data-type table; 0 for a rename's placeholder
  int32_t Length = 0;
  int32_t Precision = 0;
  std::string Text;  // AUTOINC display, LINK/RELATION target, ENUM values
  uint8_t Nullable = 1;
  std::unique_ptr<TKdbExpression> Default;
};

class TKdbSqlCheckConstraint : public TObject {
public:
  explicit TKdbSqlCheckConstraint(std::string Name);
  ~TKdbSqlCheckConstraint() override;
  void SetCondition(std::unique_ptr<TKdbSearchCondition> Condition);

  std::string Name;
  std::unique_ptr<TKdbSearchCondition> Condition;
};
