/*
 * Gathers what three engine error calls report into one TCompileFailure, each through a zeroed
 * stack buffer copied into a string.
 */
#include "app/datawindows/CompileFailure.h"

#include "access/KdbEngineInterface.h"
#include "access/KdbSessionCalls.h"
#include "platform/classlib/CodePages.h"

TCompileFailure ReadCompileFailure(int16_t Session, TKdbResult Code, TKdbResult NotCompiled) {
  TCompileFailure failure;
  char16_t source[1024] = {};
  KdbGetErrorSource(Session, source, static_cast<int16_t>(std::size(source) - 1));
  failure.Source = WideToAnsi(source);
  char text[256] = {};
  // A Code of 0 or more, say error position 12, is no result code, so NotCompiled takes its place.
  KdbGetErrorText(static_cast<int16_t>(Code < 0 ? Code : NotCompiled), text, static_cast<int16_t>(sizeof text - 1));
  failure.CodeText = text;
  int16_t number = 0;
  char message[512] = {};
  KdbGetLastError(Session, &number, message, static_cast<int16_t>(sizeof message - 1));
  failure.LastError = message;
  return failure;
}
