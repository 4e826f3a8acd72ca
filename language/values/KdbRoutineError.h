// The error a built-in routine leaves for its dispatcher: the engine
// message number and the text for its "%s".  The single routines take one
// of these, so the dispatchers of the language and the SQL functions read
// the same failure.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbError.h"

struct TKdbRoutineError {
  int32_t Code = 0;  // 0 no error, else the positive message number
  std::u16string Detail;

  void Clear() {
    Code = 0;
    Detail.clear();
  }
  // Records Number with Text and returns -Number.
  TKdbResult Fail(int32_t Number, std::u16string Text = {}) {
    Code = Number;
    Detail = std::move(Text);
    return -Number;
  }
};
