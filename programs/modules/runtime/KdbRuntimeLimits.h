#pragma once
// Limits the interpreter's activations and record walks share.

#include <cstddef>
#include <cstdint>

// Code that cannot be read (an undefined opcode, an operand or record that
// leaves the code) ends the run with this error.
constexpr int32_t KdbErrorBadCode = 82;

// The stack an activation or a sub-report wants left before it runs: more
// than the evaluator's own margin, so that the nested evaluation, its error
// report and the way back out all fit.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t KdbActivationHeadroom = 2 * 1024 * 1024;
#else
constexpr size_t KdbActivationHeadroom = 512 * 1024;
#endif
