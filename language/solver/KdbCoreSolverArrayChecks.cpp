// The check that a program variable is a numeric array, for the routines
// that take marks from arrays.
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/KdbArrayVariable.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"

int32_t TKdbCoreSolver::CheckNumericArray(int32_t VariableNo) {
  TKdbArrayVariable* array = FVariables.GetArrayVariable(VariableNo);
  if (!array) return KdbErrorArrayExpected;
  const uint16_t type = array->LanguageType();
  if (type == KdbVtInteger || type == KdbVtReal || type == KdbVtBitSet) return 0;
  ErrorText = EasyTypeName(type) + u" -> " + EasyTypeName(KdbVtInteger) + u"/" + EasyTypeName(KdbVtReal) + u"/" +
              EasyTypeName(KdbVtBitSet);
  return KdbErrorTypeMismatch;
}
