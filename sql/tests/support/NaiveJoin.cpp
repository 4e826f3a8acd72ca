/*
 * Computes a join tree bottom-up: the rows of both sides are built in full, each left row is
 * paired with each right row, and rows without partner are padded with zeros. Columns follow the
 * order that Leaves gives, which ties a row to its table list.
 */
#include "sql/tests/support/NaiveJoin.h"

#include "platform/classlib/CodePages.h"

void TJoinTree::Leaves(std::vector<int16_t>& Tables) const {
  // A nonzero Table ends the descent, so a join node must keep Table 0 and have both children.
  if (Table) {
    Tables.push_back(Table);
    return;
  }
  Left->Leaves(Tables);
  Right->Leaves(Tables);
}

std::string TJoinTree::Text(const std::vector<std::string>& Names) const {
  static const char* const Kinds[] = {" CROSS ", " JOIN ", " LEFT ", " RIGHT ", " FULL "};
  if (Table) return Names[size_t(Table)];
  // Kind indexes Kinds unchecked and must stay within 0 to 4.
  return "(" + Left->Text(Names) + Kinds[Kind] + Right->Text(Names) + (On.empty() ? "" : " ON " + WideToAnsi(On)) + ")";
}

TJoinRows NaiveJoinRows(const TJoinTree& Tree, const std::function<int32_t(int16_t Table)>& Records,
                        const TJoinOnHolds& On) {
  if (Tree.Table) {
    TJoinRows rows;
    for (int32_t r = 1; r <= Records(Tree.Table); ++r) rows.push_back({r});
    return rows;
  }
  std::vector<int16_t> tables, rightTables;
  Tree.Leaves(tables);
  Tree.Right->Leaves(rightTables);
  const TJoinRows left = NaiveJoinRows(*Tree.Left, Records, On);
  const TJoinRows right = NaiveJoinRows(*Tree.Right, Records, On);
  // Taken from the tree because left may have no rows to measure: (A JOIN B) FULL C gives 3 - 1 =
  // 2.
  const size_t leftWidth = tables.size() - rightTables.size();
  const bool keepLeft = Tree.Kind == 2 || Tree.Kind == 4, keepRight = Tree.Kind == 3 || Tree.Kind == 4;
  TJoinRows rows;
  std::vector<bool> rightMatched(right.size(), false);
  for (const TJoinRow& l : left) {
    bool matched = false;
    for (size_t i = 0; i < right.size(); ++i) {
      TJoinRow row = l;
      row.insert(row.end(), right[i].begin(), right[i].end());
      if (Tree.Kind != 0 && !On(Tree, tables, row)) continue;
      rows.push_back(row);
      matched = true;
      rightMatched[i] = true;
    }
    if (!matched && keepLeft) {
      TJoinRow row = l;
      row.resize(tables.size(), 0);
      rows.push_back(row);
    }
  }
  // Only after every left row has been tried is a right row known to be unmatched.
  if (keepRight)
    for (size_t i = 0; i < right.size(); ++i) {
      if (rightMatched[i]) continue;
      TJoinRow row(leftWidth, 0);
      row.insert(row.end(), right[i].begin(), right[i].end());
      rows.push_back(row);
    }
  return rows;
}
