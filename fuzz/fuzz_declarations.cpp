// Fuzz target: the declaration parser of member tables (parameter lists
// such as "Text: String; var Count: Integer[]"), the short-string token
// scanner and token values, and member signatures built from a result type
// name and a parameter text.
//
// Input: a text; a "|" splits off a result type name in front of it for the
// signature.  The parser raises EParser (and token values EConvertError)
// for what it refuses; nothing else may leave it.
#include "fuzz/FuzzSupport.h"
#include "language/values/EasyParser.h"
#include "language/values/MemberDefinitions.h"

using namespace kdbfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  try {
    TEasyParameterList params;
    ParseEasyParameters(text, params);
  } catch (const EParser&) {
  }
  int32_t pos = 1;
  for (int32_t steps = 0; pos <= int32_t(text.size()); ++steps) {
    if (steps > int32_t(text.size()) + 1) Finding("ScanEasyToken does not come to the end");
    std::string token;
    const int32_t before = pos;
    const uint8_t kind = ScanEasyToken(text, pos, token, int32_t(steps % 256));
    if (kind == 21 || kind == 22 || kind == 23) {
      try {
        EasyTokenToFloat(token, kind);
      } catch (const EConvertError&) {
      }
    }
    if (pos == before) ++pos;
  }
  const size_t bar = text.find('|');
  const std::string_view result = bar == std::string_view::npos ? std::string_view() : text.substr(0, bar);
  const std::string_view parameters = bar == std::string_view::npos ? text : text.substr(bar + 1);
  TEasyMemberSignature signature;
  BuildMemberSignature(result, parameters, signature);
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  WriteSeed(Dir, "parameters", "Text, Caption: String; var Count: Integer[]; M: Real[2, 3]; D: Date; O: Object");
  WriteSeed(Dir, "signature", "Integer|X: Real; Digits: Integer");
  WriteSeed(Dir, "tokens", "a := 12.5; t = 12:30; d = 24.12.2026 'text' \"more\" <= >= # ..Kommentar");
}
