// The clipboard's Unicode text.  On Linux the engine keeps it inside the
// process; the application joins it to the desktop's clipboard.  Safe to
// call from any thread.
#pragma once

#include <string>

// Replaces the clipboard's content by Text.  True when the clipboard took it.
bool SysSetClipboardText(const std::u16string& Text);
// The clipboard's Unicode text; false, with Text unchanged, when it holds
// none.
bool SysGetClipboardText(std::u16string& Text);
// Leaves the clipboard without content.
void SysClearClipboard();
