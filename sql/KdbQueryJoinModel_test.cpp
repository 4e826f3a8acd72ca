// Whole SELECT statements over small tables, from the text to the rows of
// the result set: parsed and resolved, given their join order and indexes
// (BuildAccessPaths), filled (Execute) and read row by row.  Each query is
// run in every FROM order of the same join (the FROM items permuted, each
// join written either way round) and compared, as a multiset of rows, with
// a naive nested-loop model written here: three-valued WHERE and ON, texts
// compared as the statement compares them, outer joins with the missing
// side on no record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/Collation.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQueryAccessPaths.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbResultSet.h"
#include "sql/KdbSqlConditions.h"
#include "sql/tests/support/NaiveJoin.h"
#include "sql/tests/support/SqlQueryFixture.h"
#include "storage/KdbRelation.h"

namespace {

// Columns of every table: K, V nullable LongInt, S nullable String, W
// nullable WideString.
constexpr int32_t ColumnK = 1, ColumnV = 2, ColumnS = 3, ColumnW = 4;
const char16_t* const ColumnNames[] = {u"", u"K", u"V", u"S", u"W"};
bool IsTextColumn(int32_t Column) { return Column >= ColumnS; }

// A value of the model.
struct TValue {
  bool Null = true;
  bool IsText = false;
  int64_t Number = 0;
  std::u16string Text;
};

TValue NumberValue(int64_t N) { return {false, false, N, {}}; }
TValue TextValue(std::u16string T) { return {false, true, 0, std::move(T)}; }

std::string Format(const TValue& V) {
  if (V.Null) return "null";
  return V.IsText ? "'" + WideToAnsi(V.Text) + "'" : std::to_string(V.Number);
}

using TTruth = uint8_t;  // sqlFalse, sqlTrue, sqlUnknown

TTruth Not(TTruth T) { return T == sqlUnknown ? T : T == sqlTrue ? sqlFalse : sqlTrue; }
TTruth Both(TTruth A, TTruth B) {
  if (A == sqlFalse || B == sqlFalse) return sqlFalse;
  return A == sqlUnknown || B == sqlUnknown ? sqlUnknown : sqlTrue;
}
TTruth Either(TTruth A, TTruth B) { return Not(Both(Not(A), Not(B))); }

// The tables of the model: rows of values by table handle (columns from 1),
// and the row of the join being tested: a record number per handle, 0 for a
// table on no record.
struct TModel {
  std::map<int16_t, std::vector<std::array<TValue, 5>>> Tables;
  std::map<int16_t, int32_t> Row;
  bool IgnoreCase = false;

  TValue Column(int16_t Table, int32_t Column) const {
    const int32_t r = Row.at(Table);
    return r > 0 ? Tables.at(Table)[size_t(r - 1)][size_t(Column)] : TValue{};
  }
  // -1, 0, 1: numbers by value; texts in the engine's text order, with
  // case unless IgnoreCase.
  int Compare(const TValue& A, const TValue& B) const {
    if (!A.IsText) return A.Number < B.Number ? -1 : A.Number > B.Number ? 1 : 0;
    return CollateCompareBufW(A.Text.data(), B.Text.data(), int32_t(A.Text.size()), IgnoreCase ? 0 : cfCaseSensitive,
                              int32_t(B.Text.size()));
  }
  // LIKE with "%" and "_" (patterns of ASCII letters); a null reads as the
  // empty text.
  bool Like(const TValue& V, const std::u16string& Pattern) const {
    std::u16string text = V.Null ? u"" : V.Text, pattern = Pattern;
    if (IgnoreCase)
      for (std::u16string* t : {&text, &pattern})
        for (char16_t& c : *t) c = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    std::function<bool(size_t, size_t)> match = [&](size_t T, size_t P) {
      if (P == pattern.size()) return T == text.size();
      if (pattern[P] == u'%') return match(T, P + 1) || (T < text.size() && match(T + 1, P));
      return T < text.size() && (pattern[P] == u'_' || pattern[P] == text[T]) && match(T + 1, P + 1);
    };
    return match(0, 0);
  }
};

// An operand: a column, a literal, or an expression no index serves.
struct TOperand {
  enum TKind { Column, Number, Text, Null, PlusZero, Minus, Sum } Kind = Number;
  int16_t Table = 0, Table2 = 0;
  int32_t Col = 0, Col2 = 0;
  int64_t N = 0;
  std::u16string T;

  std::u16string Sql(const std::vector<std::u16string>& Names) const {
    auto column = [&](int16_t Tb, int32_t C) { return Names[size_t(Tb)] + u"." + ColumnNames[C]; };
    switch (Kind) {
      case Column: return column(Table, Col);
      case Number: return AnsiToWide(std::to_string(N));
      case Text: return u"'" + T + u"'";
      case Null: return u"NULL";
      case PlusZero: return column(Table, Col) + u" + 0";
      case Minus: return u"-" + column(Table, Col);
      case Sum: return column(Table, Col) + u" + " + column(Table2, Col2);
    }
    return u"";
  }
  TValue Value(const TModel& M) const {
    switch (Kind) {
      case Column:
      case PlusZero: return M.Column(Table, Col);
      case Number: return NumberValue(N);
      case Text: return TextValue(T);
      case Null: return {};
      case Minus: {
        TValue v = M.Column(Table, Col);
        v.Number = -v.Number;
        return v;
      }
      case Sum: {
        const TValue a = M.Column(Table, Col), b = M.Column(Table2, Col2);
        return a.Null || b.Null ? TValue{} : NumberValue(a.Number + b.Number);
      }
    }
    return {};
  }
};

// A search condition of the model.
struct TCondition {
  enum TKind { Compare, Between, In, IsNull, Like, Not, And, Or } Kind = Compare;
  uint8_t Op = sqlOpEqual;
  bool Negated = false;  // NOT before a comparison, BETWEEN or IN; IS NOT NULL
  TOperand Left, Right, Low;
  std::vector<TOperand> List;
  std::u16string Pattern;
  std::vector<TCondition> Parts;

  std::u16string Sql(const std::vector<std::u16string>& Names) const {
    const std::u16string no = Negated ? u"NOT " : u"";
    switch (Kind) {
      case Compare: return no + Left.Sql(Names) + u" " + SqlComparisonName(Op) + u" " + Right.Sql(Names);
      case Between: return no + Left.Sql(Names) + u" BETWEEN " + Low.Sql(Names) + u" AND " + Right.Sql(Names);
      case In: {
        std::u16string items;
        for (const TOperand& o : List) items += (items.empty() ? u"" : u", ") + o.Sql(Names);
        return no + Left.Sql(Names) + u" IN (" + items + u")";
      }
      case IsNull: return Left.Sql(Names) + (Negated ? u" IS NOT NULL" : u" IS NULL");
      case Like: return Left.Sql(Names) + u" LIKE '" + Pattern + u"'";
      case Not: return u"NOT (" + Parts[0].Sql(Names) + u")";
      case And:
      case Or: {
        std::u16string text;
        for (const TCondition& p : Parts) {
          const bool bracket = p.Kind == Or || (Kind == And && p.Kind == And);
          text += (text.empty() ? u"" : Kind == And ? u" AND " : u" OR ") +
                  (bracket ? u"(" + p.Sql(Names) + u")" : p.Sql(Names));
        }
        return text;
      }
    }
    return u"";
  }

  TTruth Truth(const TModel& M) const {
    auto compare = [&](const TOperand& L, const TOperand& R, uint8_t Operator) -> TTruth {
      const TValue l = L.Value(M), r = R.Value(M);
      if (l.Null || r.Null) return sqlUnknown;
      const int c = M.Compare(l, r);
      bool holds = false;
      switch (Operator) {
        case sqlOpEqual: holds = c == 0; break;
        case sqlOpNotEqual: holds = c != 0; break;
        case sqlOpLess: holds = c < 0; break;
        case sqlOpLessEqual: holds = c <= 0; break;
        case sqlOpGreater: holds = c > 0; break;
        default: holds = c >= 0; break;
      }
      return holds ? sqlTrue : sqlFalse;
    };
    TTruth t = sqlFalse;
    switch (Kind) {
      case Compare: t = compare(Left, Right, Op); break;
      case Between: t = Both(compare(Left, Right, sqlOpLessEqual), compare(Left, Low, sqlOpGreaterEqual)); break;
      case In:
        for (const TOperand& o : List) t = Either(t, compare(Left, o, sqlOpEqual));
        break;
      case IsNull: return Left.Value(M).Null != Negated ? sqlTrue : sqlFalse;
      case Like: return M.Like(Left.Value(M), Pattern) ? sqlTrue : sqlFalse;
      case Not: return ::Not(Parts[0].Truth(M));
      case And:
        t = sqlTrue;
        for (const TCondition& p : Parts) t = Both(t, p.Truth(M));
        return t;
      case Or:
        if (IsNullSafeEquality()) {
          const TValue l = Parts[0].Left.Value(M), r = Parts[0].Right.Value(M);
          if (l.Null || r.Null) return l.Null && r.Null ? sqlTrue : sqlFalse;
          return M.Compare(l, r) == 0 ? sqlTrue : sqlFalse;
        }
        for (const TCondition& p : Parts) t = Either(t, p.Truth(M));
        return t;
    }
    return Negated ? ::Not(t) : t;
  }

  // X = Y OR (X IS NULL AND Y IS NULL), which the statement simplifies to
  // one equality that holds on two nulls (either part may stand in
  // brackets).
  bool IsNullSafeEquality() const {
    if (Kind != Or || Parts.size() != 2) return false;
    auto unbracket = [](const TCondition* C) {
      while (C->Kind == And && C->Parts.size() == 1) C = &C->Parts[0];
      return C;
    };
    const TCondition &eq = *unbracket(&Parts[0]), &nulls = *unbracket(&Parts[1]);
    if (eq.Kind != Compare || eq.Op != (eq.Negated ? sqlOpNotEqual : sqlOpEqual)) return false;
    if (nulls.Kind != And || nulls.Parts.size() != 2) return false;
    for (const TCondition& n : nulls.Parts)
      if (n.Kind != IsNull || n.Negated) return false;
    const TOperand &x = nulls.Parts[0].Left, &y = nulls.Parts[1].Left;
    return (Same(eq.Left, x) && Same(eq.Right, y)) || (Same(eq.Left, y) && Same(eq.Right, x));
  }
  static bool Same(const TOperand& A, const TOperand& B) {
    return A.Kind == B.Kind && A.Table == B.Table && A.Col == B.Col && A.Table2 == B.Table2 && A.Col2 == B.Col2 &&
           A.N == B.N && A.T == B.T;
  }
};

class QueryJoinModelTest : public SqlQueryTest {
protected:
  // Four tables with 3 to 5 records each: numbers -1 to 3, texts of mixed
  // case (some with umlauts, ß beside ss), nulls and repeated records; each with up to two indexes, some with
  // descending fields.
  void MakeTables(std::mt19937& Random) {
    const char16_t* const texts[] = {u"a", u"A", u"ab", u"aB", u"Ab", u"b", u"B", u"ba", u"", u"ä", u"Äb", u"ss", u"ß"};
    const char16_t* const indexes[] = {u"K",    u"-K",    u"V,K",     u"K,-V",   u"S",      u"-S",     u"S,K",
                                       u"-W",   u"W,-K",  u"V,-S",    u"K,-V,S", u"-K,V,-W", u"-V,K,W", u"S,-K,V",
                                       u"-S,W,K"};
    FNames = {u""};
    for (int16_t t = 1; t <= 4; ++t) {
      FNames.push_back(std::u16string(1, char16_t(u'A' + t - 1)));
      ASSERT_EQ(AddTable(WideToAnsi(FNames.back()), 5,
                         {{"K", ctLongInt, 0, KdbColNullable, ""},
                          {"V", ctLongInt, 0, KdbColNullable, ""},
                          {"S", ctString, 10, KdbColNullable, ""},
                          {"W", ctWideString, 10, KdbColNullable, ""}}),
                t);
      auto& rows = FModel.Tables[t];
      TKdbAccessor& a = *FSession->GetAccessor(t);
      for (uint32_t n = 3 + Random() % 3; n > 0; --n) {
        std::array<TValue, 5> row;
        if (!rows.empty() && Random() % 4 == 0) {
          row = rows.back();
        } else {
          for (int32_t c = 1; c <= 4; ++c) {
            const uint32_t pick = Random() % 14;
            if (pick == 13) continue;  // null
            row[size_t(c)] = IsTextColumn(c) ? TextValue(texts[pick]) : NumberValue(int64_t(pick % 5) - 1);
          }
        }
        ASSERT_EQ(a.NewRecord(), 0);
        for (int32_t c = 1; c <= 4; ++c) {
          const TValue& v = row[size_t(c)];
          TKdbVariant value;
          if (IsTextColumn(c))
            KdbVarSetString(value, v.Text, v.Null);
          else
            KdbVarSetInt(value, v.Null, v.Number);
          ASSERT_EQ(a.SetFieldAsVariant(c, value), 0);
        }
        ASSERT_EQ(a.Post(), 0) << Message();
        rows.push_back(row);
      }
      for (uint32_t n = Random() % 3; n > 0; --n) {
        const std::u16string index = indexes[Random() % std::size(indexes)];
        ASSERT_GE(FSession->GetRelation(t)->CreateIndexFromText("I" + std::to_string(FIndexCount++), index, {}, 0,
                                                                false),
                  0)
            << Message();
      }
    }
  }

  // --- Conditions ----------------------------------------------------------
  int16_t AnyOf(std::mt19937& Random, const std::vector<int16_t>& Tables) { return Tables[Random() % Tables.size()]; }
  TOperand ColumnOf(std::mt19937& Random, int16_t Table, bool Text) {
    TOperand o;
    o.Kind = TOperand::Column;
    o.Table = Table;
    o.Col = Text ? (Random() % 2 ? ColumnS : ColumnW) : (Random() % 2 ? ColumnK : ColumnV);
    return o;
  }
  TOperand NumberOf(int64_t N) {
    TOperand o;
    o.N = N;
    return o;
  }
  TOperand TextOf(std::mt19937& Random) {
    const char16_t* const texts[] = {u"a", u"A", u"ab", u"aB", u"b", u"B", u"Ab", u"ba", u"c", u"ä", u"äB", u"ss", u"ß"};
    TOperand o;
    o.Kind = TOperand::Text;
    o.T = texts[Random() % std::size(texts)];
    return o;
  }
  static uint8_t AnyComparison(std::mt19937& Random) {
    const uint8_t ops[] = {sqlOpEqual, sqlOpNotEqual, sqlOpLess, sqlOpLessEqual, sqlOpGreater, sqlOpGreaterEqual};
    return ops[Random() % 6];
  }
  static TCondition Comparison(uint8_t Op, TOperand L, TOperand R, bool Negated = false) {
    TCondition c;
    c.Op = Op;
    c.Left = std::move(L);
    c.Right = std::move(R);
    c.Negated = Negated;
    return c;
  }
  static TCondition IsNullOf(TOperand X, bool Negated = false) {
    TCondition c;
    c.Kind = TCondition::IsNull;
    c.Left = std::move(X);
    c.Negated = Negated;
    return c;
  }
  static TCondition List(TCondition::TKind Kind, std::vector<TCondition> Parts) {
    TCondition c;
    c.Kind = Kind;
    c.Parts = std::move(Parts);
    return c;
  }
  // One predicate over Tables: comparisons of columns with values and with
  // each other (texts too), ranges, IS NULL, LIKE, IN, terms no index
  // serves, equality or both null, negations.
  TCondition Predicate(std::mt19937& Random, const std::vector<int16_t>& Tables, int32_t Depth) {
    const bool text = Random() % 3 == 0;
    auto column = [&] { return ColumnOf(Random, AnyOf(Random, Tables), text); };
    auto value = [&] { return text ? TextOf(Random) : NumberOf(int64_t(Random() % 5) - 1); };
    switch (Random() % 15) {
      case 0:
      case 1: return Comparison(AnyComparison(Random), column(), value());
      case 2:
      case 3: return Comparison(AnyComparison(Random), column(), column());
      case 4: return Comparison(AnyComparison(Random), value(), column());
      case 5: {
        TCondition c;
        c.Kind = TCondition::Between;
        c.Left = column();
        c.Low = value();
        c.Right = value();
        c.Negated = Random() % 4 == 0;
        return c;
      }
      case 6: return IsNullOf(ColumnOf(Random, AnyOf(Random, Tables), Random() % 2 == 0), Random() % 3 == 0);
      case 7: {
        const char16_t* const patterns[] = {u"a%", u"A%", u"ab%", u"%b", u"_b%", u"%", u"a_", u"ab", u"%B%", u"b%"};
        TCondition c;
        c.Kind = TCondition::Like;
        c.Left = ColumnOf(Random, AnyOf(Random, Tables), true);
        c.Pattern = patterns[Random() % std::size(patterns)];
        return c;
      }
      case 8: {
        TCondition c;
        c.Kind = TCondition::In;
        c.Left = column();
        for (uint32_t n = 1 + Random() % 3; n > 0; --n) {
          c.List.push_back(value());
          if (Random() % 6 == 0) c.List.back().Kind = TOperand::Null;
        }
        c.Negated = Random() % 3 == 0;
        return c;
      }
      case 9: {
        // No index serves these.
        TOperand x = ColumnOf(Random, AnyOf(Random, Tables), false);
        switch (Random() % 3) {
          case 0: x.Kind = TOperand::PlusZero; return Comparison(AnyComparison(Random), x, NumberOf(int64_t(Random() % 4)));
          case 1: x.Kind = TOperand::Minus; return Comparison(AnyComparison(Random), x, ColumnOf(Random, AnyOf(Random, Tables), false));
          default: {
            const TOperand y = ColumnOf(Random, AnyOf(Random, Tables), false);
            x.Kind = TOperand::Sum;
            x.Table2 = y.Table;
            x.Col2 = y.Col;
            return Comparison(AnyComparison(Random), x, NumberOf(int64_t(Random() % 6)));
          }
        }
      }
      case 10: {
        const TOperand x = column(), y = column();
        return List(TCondition::Or, {Comparison(sqlOpEqual, x, y), List(TCondition::And, {IsNullOf(x), IsNullOf(y)})});
      }
      case 11: return Comparison(AnyComparison(Random), column(), Random() % 2 ? value() : column(), true);
      case 12:
      case 13: {
        // Bounds on several columns of one table, so that an index of more
        // fields may serve them.
        const int16_t table = AnyOf(Random, Tables);
        TCondition c = List(TCondition::And, {});
        for (uint32_t n = 2 + Random() % 2; n > 0; --n) {
          const bool isText = Random() % 3 == 0;
          const TOperand x = ColumnOf(Random, table, isText);
          const TOperand y = Random() % 4 ? (isText ? TextOf(Random) : NumberOf(int64_t(Random() % 4)))
                                          : ColumnOf(Random, AnyOf(Random, Tables), isText);
          c.Parts.push_back(Comparison(Random() % 2 ? sqlOpEqual : AnyComparison(Random), x, y));
        }
        return c;
      }
      default:
        if (Depth > 0) return Predicate(Random, Tables, Depth);
        return List(TCondition::Not, {Condition(Random, Tables, Depth + 1)});
    }
  }
  // An AND of one or two predicates, sometimes ORed with another, and
  // sometimes with a bracketed OR inside.
  TCondition Condition(std::mt19937& Random, const std::vector<int16_t>& Tables, int32_t Depth = 0) {
    auto term = [&] {
      TCondition t = List(TCondition::And, {});
      for (uint32_t n = 1 + Random() % 2; n > 0; --n)
        t.Parts.push_back(Depth == 0 && Random() % 6 == 0
                              ? List(TCondition::Or, {Predicate(Random, Tables, 1), Predicate(Random, Tables, 1)})
                              : Predicate(Random, Tables, Depth));
      return t;
    };
    TCondition c = List(TCondition::Or, {term()});
    if (Random() % 5 == 0) c.Parts.push_back(term());
    return c;
  }
  // The ON condition of a join: mostly an equality of a column of each side
  // with more predicates; sometimes anything over both.
  TCondition OnCondition(std::mt19937& Random, const std::vector<int16_t>& Left, const std::vector<int16_t>& Right) {
    std::vector<int16_t> both = Left;
    both.insert(both.end(), Right.begin(), Right.end());
    if (Random() % 4 == 0) return Condition(Random, both);
    const bool text = Random() % 3 == 0;
    TCondition on = List(TCondition::And, {Comparison(Random() % 5 ? sqlOpEqual : AnyComparison(Random),
                                                      ColumnOf(Random, AnyOf(Random, Left), text),
                                                      ColumnOf(Random, AnyOf(Random, Right), text))});
    for (uint32_t n = Random() % 2; n > 0; --n) on.Parts.push_back(Predicate(Random, both, 0));
    return List(TCondition::Or, {on});
  }

  // --- Joins -----------------------------------------------------------------
  // A random join tree over Tables[From, To) with ON conditions in FOn;
  // these may also read the tables Tables[0, Outside).
  std::unique_ptr<TJoinTree> Tree(std::mt19937& Random, const std::vector<int16_t>& Tables, size_t From, size_t To,
                                  size_t Outside) {
    auto tree = std::make_unique<TJoinTree>();
    if (To - From == 1) {
      tree->Table = Tables[From];
      return tree;
    }
    const size_t split = From + 1 + Random() % (To - From - 1);
    tree->Left = Tree(Random, Tables, From, split, Outside);
    tree->Right = Tree(Random, Tables, split, To, Outside);
    tree->Kind = uint8_t(1 + Random() % 4);
    std::vector<int16_t> left, right;
    tree->Left->Leaves(left);
    tree->Right->Leaves(right);
    TCondition& on = FOn[tree.get()] = OnCondition(Random, left, right);
    if (Outside > 0 && Random() % 4 == 0) {
      const bool text = Random() % 3 == 0;
      const uint8_t op = Random() % 2 ? sqlOpEqual : AnyComparison(Random);
      on.Parts.back().Parts.push_back(Comparison(op, ColumnOf(Random, AnyOf(Random, right), text),
                                                 ColumnOf(Random, Tables[Random() % Outside], text)));
    }
    tree->On = FOn[tree.get()].Sql(FNames);
    return tree;
  }
  // The FROM item Tree written with the joins whose bit is set in Mirror
  // (bits taken from the root down, left before right) the other way
  // round.
  std::u16string FromText(const TJoinTree& Tree, uint32_t& Mirror) const {
    static const char16_t* const kinds[] = {u"", u" JOIN ", u" LEFT JOIN ", u" RIGHT JOIN ", u" FULL JOIN "};
    if (Tree.Table) return FNames[size_t(Tree.Table)];
    const bool swap = Mirror & 1;
    Mirror >>= 1;
    std::u16string left = FromText(*Tree.Left, Mirror), right = FromText(*Tree.Right, Mirror);
    if (!Tree.Left->Table) left = u"(" + left + u")";
    if (!Tree.Right->Table) right = u"(" + right + u")";
    const uint8_t kind = swap ? SwappedJoinKind(Tree.Kind) : Tree.Kind;
    return (swap ? right : left) + kinds[kind] + (swap ? left : right) + u" ON " + Tree.On;
  }
  static int32_t JoinCount(const TJoinTree& Tree) {
    return Tree.Table ? 0 : 1 + JoinCount(*Tree.Left) + JoinCount(*Tree.Right);
  }

  // --- Rows ------------------------------------------------------------------
  // "A1 B- | 2 'ab'": the record of each of Tables (by handle; "-" on no
  // record), then the values of the selected columns.
  std::string RowText(const std::map<int16_t, int32_t>& Records, const std::vector<std::string>& Values) const {
    std::string text;
    for (const auto& [table, record] : Records)
      text += (text.empty() ? "" : " ") + WideToAnsi(FNames[size_t(table)]) +
              (record > 0 ? std::to_string(record) : "-");
    text += " |";
    for (const std::string& v : Values) text += " " + v;
    return text;
  }
  // The model's rows of the FROM items Items (a cross product) that pass
  // Where, sorted.
  std::vector<std::string> ModelRows(const std::vector<std::unique_ptr<TJoinTree>>& Items, const TCondition* Where,
                                     const std::vector<std::pair<int16_t, int32_t>>& Selected) {
    auto holds = [&](const TCondition& Condition, const std::vector<int16_t>& Tables, const TJoinRow& Row) {
      for (size_t i = 0; i < Tables.size(); ++i) FModel.Row[Tables[i]] = Row[i];
      return Condition.Truth(FModel) == sqlTrue;
    };
    auto records = [&](int16_t Table) { return int32_t(FModel.Tables.at(Table).size()); };
    auto on = [&](const TJoinTree& Join, const std::vector<int16_t>& Tables, const TJoinRow& Row) {
      return holds(FOn.at(&Join), Tables, Row);
    };
    std::vector<int16_t> tables;
    TJoinRows rows{{}};
    for (const auto& item : Items) {
      // An ON condition may read the items before: the join is made anew for
      // each of their rows.
      const std::vector<int16_t> before = tables;
      item->Leaves(tables);
      TJoinRows product;
      for (const TJoinRow& r : rows) {
        for (size_t i = 0; i < before.size(); ++i) FModel.Row[before[i]] = r[i];
        for (const TJoinRow& i : NaiveJoinRows(*item, records, on)) {
          product.push_back(r);
          product.back().insert(product.back().end(), i.begin(), i.end());
        }
      }
      rows = std::move(product);
    }
    std::vector<std::string> texts;
    for (const TJoinRow& row : rows) {
      if (Where && !holds(*Where, tables, row)) continue;
      for (size_t i = 0; i < tables.size(); ++i) FModel.Row[tables[i]] = row[i];
      std::vector<std::string> values;
      for (const auto& [table, column] : Selected) values.push_back(Format(FModel.Column(table, column)));
      std::map<int16_t, int32_t> records;
      for (int16_t t : tables) records[t] = FModel.Row[t];
      texts.push_back(RowText(records, values));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  // The rows of the result set of Query, sorted; the plan's text in Plan.
  // The rows of a second Execute must be the same.
  std::vector<std::string> ResultRows(const std::u16string& Query, TKdbSqlResolveFlags Flags,
                                      const std::vector<int16_t>& Tables,
                                      const std::vector<std::pair<int16_t, int32_t>>& Selected, std::string& Plan) {
    TKdbQueryAccessPaths& paths = Paths(Query, Flags);
    TKdbResultSet result(*FSession, "Ergebnis");
    TKdbColumnDefList columns;
    TKdbColumnOrigins origins;
    for (const auto& [table, column] : Selected) {
      columns.push_back(MakeSourceColumnDef(*FSession, table, column));
      origins.push_back(std::make_unique<TKdbColumnOrigin>());
    }
    result.SetColumns(std::move(columns), std::move(origins));
    result.SetContext(std::move(FContext));
    EXPECT_EQ(paths.BuildAccessPaths(result), 0);
    EXPECT_EQ(result.Open(KdbOpenAccessMask), 0);
    EXPECT_EQ(result.Execute(), 0) << Message();
    Plan = result.GetPlan()->GetPlanText();
    std::vector<uint8_t> buffer(size_t(result.GetRecordSize()));
    auto read = [&](int32_t Row) {
      EXPECT_EQ(result.ReadRecord(Row, buffer), 0) << Message();
      std::map<int16_t, int32_t> records;
      for (int16_t t : Tables) {
        const TKdbAccessor& a = *result.GetContext()->GetAccessor(t);
        records[t] = a.RecNo() > 0 ? a.RecNo() : 0;
      }
      std::vector<std::string> values;
      for (size_t i = 0; i < Selected.size(); ++i) {
        TKdbVariant v;
        EXPECT_EQ(result.GetAsVariant(buffer, int32_t(i + 1), v), 0);
        values.push_back(KdbVarIsNull(v)           ? "null"
                         : v.VType == KdbVtString ? "'" + WideToAnsi(v.Text) + "'"
                                                  : std::to_string(v.VInteger));
      }
      return RowText(records, values);
    };
    std::vector<std::string> texts, again;
    for (int32_t row = 1; row <= result.GetRowCount(); ++row) texts.push_back(read(row));
    std::sort(texts.begin(), texts.end());
    // Filled once more and read from the last row to the first: the same.
    EXPECT_EQ(result.Execute(), 0) << Message();
    for (int32_t row = result.GetRowCount(); row >= 1; --row) again.push_back(read(row));
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, texts) << WideToAnsi(Query);
    return texts;
  }

  static std::string Lines(const std::vector<std::string>& Rows) {
    std::string text;
    for (const std::string& r : Rows) text += "\n  " + r;
    return text + "\n";
  }

  // Runs a join of Items with Where (may be null) in every FROM order;
  // false after the first disagreement, reported with Description.
  bool RunEveryOrder(const std::vector<std::unique_ptr<TJoinTree>>& Items, const TCondition* Where,
                     TKdbSqlResolveFlags Flags, std::mt19937& Random, const std::string& Description) {
    std::vector<int16_t> tables;
    for (const auto& item : Items) item->Leaves(tables);
    std::sort(tables.begin(), tables.end());
    std::vector<std::pair<int16_t, int32_t>> selected;
    std::u16string select;
    for (int16_t t : tables) {
      selected.emplace_back(t, int32_t(1 + Random() % 4));
      select += (select.empty() ? u"" : u", ") + FNames[size_t(t)] + u"." + ColumnNames[selected.back().second];
    }
    FModel.IgnoreCase = (Flags & sqlIgnoreCase) != 0;
    const std::vector<std::string> expected = ModelRows(Items, Where, selected);
    int32_t joins = 0;
    for (const auto& item : Items) joins += JoinCount(*item);
    std::vector<size_t> order(Items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    do {
      for (uint32_t mirror = 0; mirror < (1u << joins); ++mirror) {
        uint32_t bits = mirror;
        std::u16string from;
        for (size_t i : order) from += (from.empty() ? u"" : u", ") + FromText(*Items[i], bits);
        const std::u16string query =
            u"SELECT " + select + u" FROM " + from + (Where ? u" WHERE " + Where->Sql(FNames) : u"");
        std::string plan;
        const std::vector<std::string> found = ResultRows(query, Flags, tables, selected, plan);
        if (found != expected) {
          std::replace(plan.begin(), plan.end(), '\r', ' ');
          std::replace(plan.begin(), plan.end(), '\n', ' ');
          ADD_FAILURE() << Description << ": " << WideToAnsi(query) << "\nflags " << int(Flags) << ", plan "
                        << plan << "\nresult set:" << Lines(found) << "model:" << Lines(expected);
          return false;
        }
        ++FQueries;
      }
    } while (std::next_permutation(order.begin(), order.end()));
    return true;
  }

  std::vector<std::u16string> FNames;
  TModel FModel;
  std::map<const TJoinTree*, TCondition> FOn;
  int32_t FIndexCount = 0;
  int32_t FQueries = 0;
};

TEST_F(QueryJoinModelTest, EveryFromOrderGivesTheRowsOfANaiveNestedLoopJoin) {
  const uint32_t seed = 20261213;
  std::mt19937 random(seed);
  MakeTables(random);
  for (int32_t round = 0; round < 160; ++round) {
    std::vector<int16_t> tables = {1, 2, 3, 4};
    std::shuffle(tables.begin(), tables.end(), random);
    tables.resize(3 + random() % 2);
    // The tables cut into FROM items, each a join tree or one table.
    std::vector<std::unique_ptr<TJoinTree>> items;
    FOn.clear();
    for (size_t from = 0; from < tables.size();) {
      const size_t to = std::min(tables.size(), from + 1 + random() % 4);
      items.push_back(Tree(random, tables, from, to, from));
      from = to;
    }
    std::unique_ptr<TCondition> where;
    if (random() % 4 != 0) where = std::make_unique<TCondition>(Condition(random, tables));
    const TKdbSqlResolveFlags flags = random() % 3 == 0 ? sqlIgnoreCase : 0;
    if (!RunEveryOrder(items, where.get(), flags, random,
                       "seed " + std::to_string(seed) + " round " + std::to_string(round)))
      break;
  }
  // Every order of every round ran unless one disagreed.
  EXPECT_TRUE(HasFailure() || FQueries > 500) << FQueries;
}

}  // namespace
