// Bit-set arrays combined and kept in slots (see BitSetOperation.h).
#include "language/routines/BitSetOperation.h"

#include <memory>

#include "foundation/KdbBitArray.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/KdbArrayVariable.h"
#include "language/values/KdbVars.h"

namespace {

// A bit array over the storage of a bit-set array variable, bits 0 to the
// first dimension's upper bound; nil for any other variable.
std::unique_ptr<TKdbBitArray> BitsOf(TKdbVariables& Variables, int32_t Number) {
  TKdbArrayVariable* array = Variables.GetArrayVariable(Number);
  if (!array || array->LanguageType() != KdbVtBitSet || !array->Value()) return nullptr;
  std::vector<uint8_t>& data = array->Value()->Data();
  const int32_t maxBit = array->GetBound(1);
  // The storage holds (upper bound + 8) div 8 bytes; a smaller one is not
  // laid over.
  if (maxBit < 0 || static_cast<int64_t>(data.size()) < (int64_t(maxBit) + 8) / 8) return nullptr;
  return TKdbBitArray::CreateOnBuffer(maxBit, data.data());
}

}  // namespace

int32_t BitSetOperation(TKdbVariables& Variables, int32_t Operation, int32_t First, int32_t Argument) {
  std::unique_ptr<TKdbBitArray> bits = BitsOf(Variables, First);
  if (!bits) return -KdbErrorTypeMismatch;
  switch (Operation) {
    case BitSetSaveSlot:
      bits->SaveToSlot(Argument & 15);
      break;
    case BitSetLoadSlot:
      bits->LoadFromSlot(Argument & 15);
      break;
    case BitSetAnd:
    case BitSetAndNot:
    case BitSetOr: {
      std::unique_ptr<TKdbBitArray> second = BitsOf(Variables, Argument);
      if (!second) return -KdbErrorTypeMismatch;
      if (Operation == BitSetAnd) TKdbBitArray::Intersect(*bits, *second);
      else if (Operation == BitSetAndNot) TKdbBitArray::Subtract(*bits, *second);
      else TKdbBitArray::Union(*bits, *second);
      break;
    }
    default:
      break;
  }
  return bits->CountBits();
}
