// Calls of functions whose signature is known only at run time, such as the
// exports of a library that a program declares itself: the caller puts each
// argument into a value of its native kind, names the kind of the result
// and calls the function's address (as TLibrary::GetProcAddress gives it)
// with the platform's default calling convention.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The native kinds an argument or a result can have.
enum class TForeignKind : uint8_t {
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  Float,
  Double,
  Pointer
};

// One argument or result: its kind and the value in the member of that kind.
struct TForeignValue {
  TForeignKind Kind = TForeignKind::Int32;
  union {
    int8_t Int8;
    int16_t Int16;
    int32_t Int32;
    int64_t Int64;
    uint8_t UInt8;
    uint16_t UInt16;
    uint32_t UInt32;
    uint64_t UInt64;
    float Float;
    double Double;
    void* Pointer;
  } Value{};
};

enum class TForeignCallStatus : uint8_t {
  Done,     // the function returned; its result is in Result
  Raised,   // a C++ exception came out of the function and ended the call
  Refused,  // the call cannot be described (a kind outside TForeignKind):
            // nothing was called
};

// Calls the function at Address with Args in order, each passed as its kind
// says; Result.Kind names what the function returns, and its value comes
// back into Result.Value (Result is left as it was unless Done).  Needs no
// heap memory for up to ForeignCallInlineArguments arguments.  A crash
// inside the function ends the program.
TForeignCallStatus CallForeignFunction(void* Address, std::span<const TForeignValue> Args, TForeignValue& Result);

constexpr size_t ForeignCallInlineArguments = 20;
