/*
 * Keeps one process-wide table of print procedures and hands it out as shared, read-only
 * snapshots. Installing completes a table with defaults and swaps it in under a mutex; clearing
 * swaps in null, which readers get as the default table. A published table is not modified, so its
 * procedures are called without the lock.
 */
#include "programs/modules/printout/PrintSlots.h"

#include <mutex>
#include <utility>

namespace {

std::mutex GSlotsLock;
std::shared_ptr<const TKdbPrintSlots> GInstalled;  // null while nothing is installed

// Fills each empty slot of Slots, DebugPaused excepted, with its default.
void FillDefaults(TKdbPrintSlots& Slots) {
  if (!Slots.BeginDocument) Slots.BeginDocument = [] { return 0; };
  if (!Slots.EndDocument) Slots.EndDocument = [] {};
  if (!Slots.BeginPage) Slots.BeginPage = [] { return 0; };
  if (!Slots.EndPage) Slots.EndPage = [](int32_t) { return 0; };
  if (!Slots.SetFont) Slots.SetFont = [](const std::u16string&, int32_t, int32_t, int32_t, int32_t) { return 0; };
  if (!Slots.SetBold) Slots.SetBold = [](int32_t) { return 0; };
  if (!Slots.SetItalic) Slots.SetItalic = [](int32_t) { return 0; };
  if (!Slots.GetPageSize) {
    Slots.GetPageSize = [](int32_t& Width, int32_t& Height) {
      Width = 10000;
      Height = 10000;
    };
  }
  if (!Slots.GetResolution) {
    Slots.GetResolution = [](int32_t& Horizontal, int32_t& Vertical) {
      Horizontal = 300;
      Vertical = 300;
    };
  }
  if (!Slots.TextOut) Slots.TextOut = [](int32_t, int32_t, const std::u16string&) {};
  // Width counts UTF-16 code units: "Hallo" gives 5 by 1, and a character stored as a surrogate
  // pair counts as 2.
  if (!Slots.GetTextExtent) {
    // Texts longer than the int range do not reach a page; clamp anyway.
    Slots.GetTextExtent = [](const std::u16string& Text, int32_t& Width, int32_t& Height) {
      Width = Text.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(Text.size());
      Height = 1;
    };
  }
  if (!Slots.MoveTo) Slots.MoveTo = [](int32_t, int32_t) { return 0; };
  if (!Slots.LineTo) Slots.LineTo = [](int32_t, int32_t) { return 0; };
  if (!Slots.DrawPicture) {
    Slots.DrawPicture = [](const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; };
  }
}

// Built on first use, while PrintSlots() already holds GSlotsLock, so building the defaults must
// not take that lock.
const std::shared_ptr<const TKdbPrintSlots>& DefaultTable() {
  static const std::shared_ptr<const TKdbPrintSlots> table =
      std::make_shared<const TKdbPrintSlots>(DefaultPrintSlots());
  return table;
}

}  // namespace

TKdbPrintSlots DefaultPrintSlots() {
  TKdbPrintSlots slots;
  FillDefaults(slots);
  return slots;
}

std::shared_ptr<const TKdbPrintSlots> PrintSlots() {
  std::lock_guard<std::mutex> guard(GSlotsLock);
  // The result is copied before guard unlocks, so a concurrent swap cannot free the table in
  // between.
  return GInstalled ? GInstalled : DefaultTable();
}

void InstallPrintSlots(TKdbPrintSlots Slots) {
  FillDefaults(Slots);
  std::shared_ptr<const TKdbPrintSlots> table = std::make_shared<const TKdbPrintSlots>(std::move(Slots));
  // The table replaced is freed outside the lock.
  std::lock_guard<std::mutex> guard(GSlotsLock);
  table.swap(GInstalled);
}

void ClearPrintSlots() {
  // Declared before guard because locals die in reverse order: the lock is released first, then
  // the old table. Captured objects destroyed under the lock would deadlock if they called back
  // into PrintSlots().
  std::shared_ptr<const TKdbPrintSlots> old;
  std::lock_guard<std::mutex> guard(GSlotsLock);
  old.swap(GInstalled);
}
