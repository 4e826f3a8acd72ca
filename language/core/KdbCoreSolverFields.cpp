// Field references of the core solver: plain fields (185) and field paths
// through link columns (254).
#include "engine/KdbAccessor.h"
#include "foundation/KdbErrorCodes.h"
#include "language/core/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"

void TKdbCoreSolver::ReadField(TKdbVariant&) {
  uint8_t table = 0;
  uint16_t column = 0;
  // The operands are a table byte and then a column word; if either read fails, the item ends
  // here.
  if (!ReadByte(table) || !ReadWord(column)) return;
  if (GetAccessor(table) == nullptr) {
    Fail(KdbErrorInvalidTable, u"#" + AnsiToWide(std::to_string(table)));
    return;
  }
  EnterLevel(static_cast<uint16_t>(ContextTableNo(table)));
  Fail(KdbErrorNotSupported, u"");
}

void TKdbCoreSolver::ReadFieldPath(TKdbVariant&) {
  std::vector<TKdbCodeColumnRef> refs;
  // FPos is already past the opcode, but the reader starts at the item's first byte. It works on a
  // copy, so FPos moves on only after a successful read.
  int32_t pos = FPos - 1;
  if (CodeFailed(ReadCodeColumnRefs(*FCode, pos, refs))) return;
  FPos = pos;
  EnterLevel(static_cast<uint16_t>(ContextTableNo(refs.front().Table)));
  MarkVolatile();
  Fail(KdbErrorNotSupported, u"");
}
