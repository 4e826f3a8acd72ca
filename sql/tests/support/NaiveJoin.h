// A join tree over table handles and the rows that a naive nested-loop join
// of it gives: the reference the plan and query tests compare with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One row: a record number per table in the tree's leaf order; 0 for a
// table on no record (the missing side of an outer join).
using TJoinRow = std::vector<int32_t>;
using TJoinRows = std::vector<TJoinRow>;

// A leaf (Table above 0) or a join of Kind (the plan's join kinds: 0 cross,
// 1 inner, 2 left, 3 right, 4 full) with its ON text.
struct TJoinTree {
  int16_t Table = 0;
  uint8_t Kind = 0;
  std::u16string On;
  std::unique_ptr<TJoinTree> Left, Right;

  // Appends the leaves' tables, left to right.
  void Leaves(std::vector<int16_t>& Tables) const;
  // "(A LEFT B ON ...)", the tables by Names[handle].
  std::string Text(const std::vector<std::string>& Names) const;
};

// Tells whether the ON condition of Join holds on Row, whose record numbers
// belong to Tables (the join's leaves, in order).
using TJoinOnHolds = std::function<bool(const TJoinTree& Join, const std::vector<int16_t>& Tables, const TJoinRow& Row)>;

// The rows of Tree by nested loops over every record (1 to Records (table)
// of each leaf): every pair of rows of a join's two sides for which its ON
// holds; a left or full join adds each left row without partner once with
// the right side on no record, a right or full join each right row
// without partner with the left side on no record.  A cross product asks
// no ON.
TJoinRows NaiveJoinRows(const TJoinTree& Tree, const std::function<int32_t(int16_t Table)>& Records,
                        const TJoinOnHolds& On);
