// The class library's horizontal alignment of a text: left, right, centre.
// Fields and controls share it.
#pragma once

#include <cstdint>

enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
