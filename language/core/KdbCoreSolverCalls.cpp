// Member, procedure and external calls of the core solver (182 to 184,
// 223, 231, 232).
#include "foundation/KdbErrorCodes.h"
#include "language/core/KdbCoreSolver.h"

void TKdbCoreSolver::ReadCallItem(uint8_t Opcode, TKdbVariant& Result) {
  const bool needsObject = Opcode == ocProperty || Opcode == ocMethod || Opcode == ocLateMember;
  if (needsObject && (Result.VType == KdbVtNull || (IsObjectTypeId(Result.VType) && Result.VObject == 0))) {
    Fail(KdbErrorObjectNeeded, u"");
    return;
  }
  Fail(KdbErrorNotSupported, u"");
}
