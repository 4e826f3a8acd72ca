/*
 * Holds the clipboard text in one process-wide variable, which each function touches only under
 * the lock.
 */
#include "platform/os/Clipboard.h"

#include <mutex>
#include <optional>

namespace {

std::mutex gClipboardLock;
// No value means no content; a stored empty string still counts as text.
std::optional<std::u16string> gClipboardText;

}  // namespace

bool SysSetClipboardText(const std::u16string& Text) {
  std::lock_guard<std::mutex> guard(gClipboardLock);
  gClipboardText = Text;
  return true;
}

bool SysGetClipboardText(std::u16string& Text) {
  std::lock_guard<std::mutex> guard(gClipboardLock);
  if (!gClipboardText) return false;
  Text = *gClipboardText;
  return true;
}

void SysClearClipboard() {
  std::lock_guard<std::mutex> guard(gClipboardLock);
  gClipboardText.reset();
}
