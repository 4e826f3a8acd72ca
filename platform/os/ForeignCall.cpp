// Foreign calls through libffi; see ForeignCall.h.
#include "platform/os/ForeignCall.h"

#include <ffi.h>

#include <cstring>
#include <vector>

namespace {

// The libffi type of Kind; null for a value outside the enumeration.
ffi_type* FfiType(TForeignKind Kind) {
  switch (Kind) {
    case TForeignKind::Int8: return &ffi_type_sint8;
    case TForeignKind::Int16: return &ffi_type_sint16;
    case TForeignKind::Int32: return &ffi_type_sint32;
    case TForeignKind::Int64: return &ffi_type_sint64;
    case TForeignKind::UInt8: return &ffi_type_uint8;
    case TForeignKind::UInt16: return &ffi_type_uint16;
    case TForeignKind::UInt32: return &ffi_type_uint32;
    case TForeignKind::UInt64: return &ffi_type_uint64;
    case TForeignKind::Float: return &ffi_type_float;
    case TForeignKind::Double: return &ffi_type_double;
    case TForeignKind::Pointer: return &ffi_type_pointer;
  }
  return nullptr;
}

// Stores what libffi wrote for a result of Result.Kind.  It widens an
// integer narrower than a register to a whole ffi_arg; every other result
// fills the start of the buffer in its own width.
void TakeResult(TForeignValue& Result, const ffi_arg* Raw) {
  auto& v = Result.Value;
  switch (Result.Kind) {
    case TForeignKind::Int8: v.Int8 = static_cast<int8_t>(*Raw); return;
    case TForeignKind::Int16: v.Int16 = static_cast<int16_t>(*Raw); return;
    case TForeignKind::Int32: v.Int32 = static_cast<int32_t>(*Raw); return;
    case TForeignKind::UInt8: v.UInt8 = static_cast<uint8_t>(*Raw); return;
    case TForeignKind::UInt16: v.UInt16 = static_cast<uint16_t>(*Raw); return;
    case TForeignKind::UInt32: v.UInt32 = static_cast<uint32_t>(*Raw); return;
    case TForeignKind::Int64: std::memcpy(&v.Int64, Raw, sizeof v.Int64); return;
    case TForeignKind::UInt64: std::memcpy(&v.UInt64, Raw, sizeof v.UInt64); return;
    case TForeignKind::Float: std::memcpy(&v.Float, Raw, sizeof v.Float); return;
    case TForeignKind::Double: std::memcpy(&v.Double, Raw, sizeof v.Double); return;
    case TForeignKind::Pointer: std::memcpy(&v.Pointer, Raw, sizeof v.Pointer); return;
  }
}

}  // namespace

TForeignCallStatus CallForeignFunction(void* Address, std::span<const TForeignValue> Args, TForeignValue& Result) {
  // libffi takes the argument types and the places of the values as two
  // arrays: on the stack for the usual few arguments, on the heap beyond.
  ffi_type* inlineTypes[ForeignCallInlineArguments];
  void* inlineValues[ForeignCallInlineArguments];
  std::vector<ffi_type*> moreTypes;
  std::vector<void*> moreValues;
  ffi_type** types = inlineTypes;
  void** values = inlineValues;
  if (Args.size() > ForeignCallInlineArguments) {
    moreTypes.resize(Args.size());
    moreValues.resize(Args.size());
    types = moreTypes.data();
    values = moreValues.data();
  }
  for (size_t i = 0; i < Args.size(); ++i) {
    types[i] = FfiType(Args[i].Kind);
    if (!types[i]) return TForeignCallStatus::Refused;
    // libffi only reads the arguments.
    values[i] = const_cast<void*>(static_cast<const void*>(&Args[i].Value));
  }
  ffi_type* resultType = FfiType(Result.Kind);
  ffi_cif cif;
  if (!resultType ||
      ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(Args.size()), resultType, types) != FFI_OK)
    return TForeignCallStatus::Refused;

  ffi_arg raw[2] = {0, 0};  // room for a result of any of the kinds
  // Foreign code is an entry into this program: whatever it throws ends
  // the call here.
  try {
    ffi_call(&cif, reinterpret_cast<void (*)()>(Address), raw, values);
  } catch (...) {
    return TForeignCallStatus::Raised;
  }
  TakeResult(Result, raw);
  return TForeignCallStatus::Done;
}
