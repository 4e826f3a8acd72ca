/*
 * Passes each call to the wrapped TCriticalSection, which does the locking.
 */
#include "foundation/CriticalSection.h"

void TcvCriticalSection::Enter() { FSection.Enter(); }

void TcvCriticalSection::Leave() { FSection.Leave(); }

bool TcvCriticalSection::TryEnter() { return FSection.TryEnter(); }
