// The keyboard test of the string routines.  The core has no keyboard
// queue: the host answers through a hook.
#pragma once

#include <functional>
#include <string>

// Takes one key press waiting for the program and answers it as a
// one-character text when it passes Filter (empty: any key) and is still
// down; otherwise the empty text.
using TKdbTestKeysHook = std::function<std::u16string(const std::u16string& Filter)>;

// Installs the host's hook (empty: no key ever waits).
void SetTestKeysHook(TKdbTestKeysHook Hook);
// TestKeys(Filter): the hook's answer, the empty text without a hook.
std::u16string BuiltinTestKeys(const std::u16string& Filter);
