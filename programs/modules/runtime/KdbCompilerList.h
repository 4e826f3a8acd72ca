// The compilers of the sessions: one per session, made on first use and
// kept until ResetKdbCompilers (run by ResetKdbLanguageModules).
#pragma once

#include <cstdint>

class TKdbCompiler;

// The compiler of session SessionNo (from 1), made and set up on first
// use; null for a number below 1.  Its debugger pauses go to the host's
// DebugPaused procedure (PrintSlots.h).
TKdbCompiler* KdbSessionCompiler(int32_t SessionNo);
// The compiler of session SessionNo when it has been made; null otherwise.
TKdbCompiler* FindKdbSessionCompiler(int32_t SessionNo);
// Frees the compiler of session SessionNo and empties its entry; false when
// there is none.
bool FreeKdbSessionCompiler(int32_t SessionNo);
// The number of entries of the list, empty ones included.
int32_t KdbCompilerListSize();
// Frees every compiler of the list.
void ResetKdbCompilers();
