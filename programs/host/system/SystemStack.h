// Reading arguments from and writing results into the argument block of a
// ":System" or ":Comm" member: entry 0 the result, entry 1 the object,
// parameter n in entry n + 1.
#pragma once

#include <cstdint>
#include <string>

#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"

inline int64_t IntArg(const TUserStack& Stack, int32_t Param) { return Stack.Int64(Param + 1); }
inline double RealArg(const TUserStack& Stack, int32_t Param) { return Stack.Double(Param + 1); }
inline std::u16string TextArg(const TUserStack& Stack, int32_t Param) { return Stack.Text(Param + 1); }
// The text as single-byte (Windows-1252) text, as file names are given.
inline std::string AnsiArg(const TUserStack& Stack, int32_t Param) { return WideToAnsi(Stack.Text(Param + 1)); }

// Entry I made a text entry when it is not one, so its buffer is never a
// number taken for a pointer.
inline void SetTextEntry(TUserStack& Stack, int32_t I, const std::u16string& Text, int32_t Minimum = 0) {
  if (Stack.Kind(I) != UskText) {
    Stack.SetPointer(I, nullptr);
    Stack.SetKind(I, UskText);
  }
  Stack.SetText(I, Text, Minimum);
}

inline void SetIntParam(TUserStack& Stack, int32_t Param, int64_t Value) { Stack.SetInt64(Param + 1, Value); }
inline void SetTextParam(TUserStack& Stack, int32_t Param, const std::u16string& Text) {
  SetTextEntry(Stack, Param + 1, Text, UserStackTextRoom - 1);
}

inline void SetIntResult(TUserStack& Stack, int64_t Value) { Stack.SetInt64(0, Value); }
inline void SetRealResult(TUserStack& Stack, double Value) { Stack.SetDouble(0, Value); }
inline void SetTextResult(TUserStack& Stack, const std::u16string& Text) { SetTextEntry(Stack, 0, Text); }
