// The compilers of the sessions: one per session, made on first use and
// kept until ResetKdbCompilers (run by ResetKdbLanguageModules).
#pragma once

#include <cstdint>

class TKdbCompiler;

// The compiler of session SessionNo (from 1), made and set up on first
// use; null for a number below 1.
TKdbCompiler* KdbSessionCompiler(int32_t SessionNo);
// Frees every compiler of the list.
void ResetKdbCompilers();
