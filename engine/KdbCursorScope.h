// What the cursor's search and bulk operations restore on every path: a
// step run when the scope ends, however it ends.
#pragma once

#include <utility>

template <class TStep>
class TKdbCursorRestore {
public:
  explicit TKdbCursorRestore(TStep Step) : FStep(std::move(Step)) {}
  ~TKdbCursorRestore() { FStep(); }
  TKdbCursorRestore(const TKdbCursorRestore&) = delete;
  TKdbCursorRestore& operator=(const TKdbCursorRestore&) = delete;

private:
  TStep FStep;
};
