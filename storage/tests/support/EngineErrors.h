// Test aid: the engine error an operation raises.
#pragma once

#include <cstdint>
#include <functional>

// The ErrorCode of the EKdbEngine that Call raises; 0 when it raises none.
int32_t EngineErrorOf(const std::function<void()>& Call);
