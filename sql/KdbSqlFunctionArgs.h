// What the SQL calls share: the argument values in the routines' own types,
// and expressions made of one factor.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "foundation/KdbDateTime.h"
#include "foundation/KdbVariant.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlExpressions.h"

// Hands the evaluated arguments of a call to the SQL routines as text, whole numbers, reals or
// time stamps, and wraps single factors as full expressions. The readers convert what each
// argument expression already holds in Value, so the arguments must be evaluated first. The call
// is held by reference and must outlive the reader.
class TKdbSqlCallArgs {
public:
  explicit TKdbSqlCallArgs(const TKdbFunction& Function) : FFunction(Function) {}
  const TKdbVariant& Value(int32_t I) const { return FFunction.GetArgument(I)->Value; }
  std::u16string Text(int32_t I) const {
    const TKdbVariant& v = Value(I);
    return v.VType == KdbVtString ? v.Text : AnsiToWide(KdbVarToStr(v));
  }
  int64_t Whole(int32_t I) const {
    const TKdbVariant& v = Value(I);
    if (v.VType == KdbVtInteger) return v.VInteger;
    // Saturate, so that no real is cast out of range.
    const long double x = KdbVarToFloat(v);
    // NaN compares false with both limits, so the clamp would let it through to the cast.
    if (std::isnan(x)) return 0;
    // Rounds toward zero: 2.9 gives 2 and -2.9 gives -2. The limits lie just inside the 64-bit
    // range.
    return int64_t(std::clamp<long double>(std::trunc(x), -9.2e18L, 9.2e18L));
  }
  double Real(int32_t I) const { return double(KdbVarToFloat(Value(I))); }
  TKdbTimeStamp Stamp(int32_t I) const {
    TKdbTimeStamp stamp;
    KdbVarToTimeStamp(Value(I), stamp);
    return stamp;
  }

private:
  const TKdbFunction& FFunction;
};

// Null when the lone factor is of another kind; the expression keeps ownership.
inline TKdbSimpleFactor* LoneSimpleFactor(const TKdbExpression& Expression) {
  return dynamic_cast<TKdbSimpleFactor*>(Expression.LoneFactor());
}

inline std::unique_ptr<TKdbExpression> ExpressionOfFactor(std::unique_ptr<TKdbFactor> Factor) {
  auto expression = std::make_unique<TKdbExpression>();
  expression->Term = std::make_unique<TKdbTerm>();
  expression->Term->Factor = std::move(Factor);
  return expression;
}

// An expression of one literal.
inline std::unique_ptr<TKdbExpression> LiteralExpression(const std::u16string& Text, uint8_t ColumnType,
                                                         TKdbLiteralForm Form) {
  auto factor = std::make_unique<TKdbSimpleFactor>();
  factor->SetLiteral(Text, ColumnType, Form);
  return ExpressionOfFactor(std::move(factor));
}
