/*
 * Compares GUIDs group by group through a table of byte ranges, where the first differing group
 * decides.
 */
#include "foundation/Guids.h"

TGUID GetNullGuid() { return TGUID{}; }

namespace {

uint32_t LittleEndian(const TGUID& G, int First, int Count) {
  uint32_t v = 0;
  // Starts at the highest byte, so the bytes 01 02 give 0x0201.
  for (int i = Count - 1; i >= 0; --i) v = (v << 8) | G.Bytes[First + i];
  return v;
}

// Compares instead of subtracting, since a 32-bit difference may not fit an int.
int Sign(uint32_t A, uint32_t B) { return A < B ? -1 : (A > B ? 1 : 0); }

}  // namespace

int CompareGuids(const TGUID& A, const TGUID& B) {
  struct TGroup {
    int First;
    int Count;
  };
  static constexpr TGroup groups[] = {{0, 4}, {4, 2}, {6, 2}, {8, 2}, {15, 1},
                                      {14, 1}, {13, 1}, {12, 1}, {11, 1}, {10, 1}};
  for (const TGroup& g : groups) {
    int r = Sign(LittleEndian(A, g.First, g.Count), LittleEndian(B, g.First, g.Count));
    if (r != 0) return r;
  }
  return 0;
}
