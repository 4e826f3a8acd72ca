// How much machine stack the running thread has left.  The evaluator and
// the code printer descend once per nesting level of a code; they count the
// levels of one code against a fixed bound, and before each descent they
// also ask whether enough stack remains, which guards what the count does
// not see (evaluations nested in one another, a thread with a small stack):
// a deep recursion then fails with an engine error instead of overflowing
// the stack.
#pragma once

#include <cstddef>

// The bytes between the caller's frame and the end of the thread's stack.
size_t KdbStackHeadroom();
// True when less than the safety margin remains: room enough for the
// deepest frames of an error report, also under the sanitizers, whose
// frames are several times larger.
bool KdbStackIsLow();
