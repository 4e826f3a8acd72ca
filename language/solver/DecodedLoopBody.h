// The body of an NLoop decoded once per loop run, for the rounds that
// follow.  Only bodies made wholly of assignments of number expressions to
// program variables are decoded:
//   item   = "," (variable | element) ":=" sum
//   sum    = product {("+" | "-") product}
//   product = factor {("*" | Mod | Div) factor}
//   factor = literal number | variable | element | "(" sum ")"
//            | ("+" | "-") factor
//   element = array of one dimension "[" sum "]"
// Each item keeps the byte positions it came from.  A round evaluates an
// item from its decoded form only while every operand is an Integer or a
// Real of a plain variable or an array element, every index lies inside
// its array and no step overflows or divides by zero; any
// other item is read from the code as before, which gives every error,
// detail and position as the reader gives it.  Reading a plain variable has
// no side effect, so handing an item over to the reader repeats nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "language/code/ByteCode.h"

struct TDecodedNode {
  enum TKind : uint8_t { Integer, Real, Variable, Element, Negate, Binary };
  TKind Kind = Integer;
  uint8_t Op = 0;        // Binary: the operator's opcode
  uint16_t Number = 0;   // Variable, Element: the number the code gives
  int32_t Left = -1;     // Negate, Binary: operand nodes; Element: index
  int32_t Right = -1;
  int64_t IntValue = 0;
  double RealValue = 0;
};

struct TDecodedItem {
  int32_t Start = 0;   // position of the item's first byte (after the ",")
  int32_t End = 0;     // position after the item
  uint16_t Target = 0; // the assigned variable's or array's number
  int32_t Index = -1;  // an element's index node; -1 for a variable
  int32_t Root = -1;   // the sum's node
};

struct TDecodedLoopBody {
  std::vector<TDecodedNode> Nodes;
  std::vector<TDecodedItem> Items;
  size_t CodeSize = 0;  // the code's size when decoded
};

// Decodes the items from Body (the position of the first ",") up to the
// loop's closing zero byte at ZeroPos; false when the body holds anything
// else.
bool DecodeLoopBody(const TKdbCode& Code, int32_t Body, int32_t ZeroPos, TDecodedLoopBody& Out);
