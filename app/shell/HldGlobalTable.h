// The member table of the global functions of ":HldGlobal": numbers 1 to
// 43, in order, without 31.
#pragma once

#include <cstdint>
#include <span>

struct TMemberDefinition;

constexpr int16_t GlobalFunctionCount = 43;

std::span<const TMemberDefinition> GlobalFunctionDefinitions();
