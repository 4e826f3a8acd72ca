// Column definitions and CHECK constraints of the data-definition grammar.
#include "sql/KdbSqlDefinitions.h"

#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlExpressions.h"

// Engine errors carry wide text, hence the conversion. It does not return, so callers need no path
// behind it.
void RaiseSqlCommandError(int32_t Code, const std::string& Text) { throw ESqlCommand(Code, AnsiToWide(Text)); }

TKdbSqlColumnDefinition::TKdbSqlColumnDefinition(std::string Name, uint8_t SqlType)
    : Name(std::move(Name)), SqlType(SqlType) {}

// Defined here because the header only declares TKdbExpression, and deleting the default needs the
// full type.
TKdbSqlColumnDefinition::~TKdbSqlColumnDefinition() = default;

std::unique_ptr<TKdbSqlColumnDefinition> TKdbSqlColumnDefinition::CreateCopy(const TKdbSqlColumnDefinition& Source) {
  // A field added to the class must be added here too, or copies lose it silently.
  auto copy = std::make_unique<TKdbSqlColumnDefinition>(Source.Name, Source.SqlType);
  copy->Length = Source.Length;
  copy->Precision = Source.Precision;
  copy->Text = Source.Text;
  copy->Nullable = Source.Nullable;
  // Each definition owns its default, so the tree is cloned; a missing default stays missing.
  if (Source.Default) copy->Default = Source.Default->Clone();
  return copy;
}

void TKdbSqlColumnDefinition::SetDefault(std::unique_ptr<TKdbExpression> NewDefault) { Default = std::move(NewDefault); }

TKdbSqlCheckConstraint::TKdbSqlCheckConstraint(std::string Name) : Name(std::move(Name)) {}

TKdbSqlCheckConstraint::~TKdbSqlCheckConstraint() = default;

void TKdbSqlCheckConstraint::SetCondition(std::unique_ptr<TKdbSearchCondition> NewCondition) {
  Condition = std::move(NewCondition);
}
