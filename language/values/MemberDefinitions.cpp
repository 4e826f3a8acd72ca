/*
 * Turns member tables into attribute records whose signatures come from parsed declaration text.
 * Both table builders go through BuildMemberSignature, which resolves the result type first, then
 * hands the parameter text to the Easy parser and turns its exception into a negative return code.
 * The builder for constant tables converts its fixed UTF-8 fields to ANSI on the way, while the
 * one for built-in names passes its strings on as they are.
 */
#include "language/values/MemberDefinitions.h"

#include <cstring>

#include "language/values/EasyParser.h"
#include "language/values/EasyClasses.h"
#include "platform/classlib/CodePages.h"

namespace {

// N is deduced from the array, so strnlen cannot run on into the next field.
template <size_t N>
std::string FieldText(const char (&Field)[N]) {
  return Utf8ToAnsi(std::string_view(Field, strnlen(Field, N)));
}

}  // namespace

TKdbResult BuildMemberSignature(std::string_view ResultTypeName, std::string_view ParamText,
                                TEasyMemberSignature& Signature) {
  Signature.clear();
  TEasyMemberParam result;
  if (!ResultTypeName.empty()) {
    result.Type = EasyTypeFromName(ResultTypeName);
    // Type 0 marks an unknown name here, so an empty name has to bypass the lookup. This return
    // leaves Signature empty.
    if (result.Type == 0) return -KdbErrorUnknownName;
  }
  Signature.push_back(result);
  if (ParamText.empty()) return 0;
  TEasyParameterList params;
  try {
    ParseEasyParameters(ParamText, params);
  } catch (const EParser& e) {
    // The parser fills a local list, so after a refusal Signature holds the result entry alone.
    return -e.Code;
  }
  for (const TEasyParameter& p : params)
    Signature.push_back({p.Name, p.TypeCode, p.ByReference ? EasyParamByReference : uint16_t(0), p.DimensionCount});
  return 0;
}

TKdbResult BuildMemberAttributes(std::span<const TMemberDefinition> Definitions, TMemberAttributesList& List) {
  // Sized up front: after a failure the list keeps its full length, with default records behind
  // the failing one.
  List.assign(Definitions.size(), TMemberAttributes());
  for (size_t i = 0; i < Definitions.size(); ++i) {
    const TMemberDefinition& d = Definitions[i];
    TMemberAttributes& a = List[i];
    a.Code = static_cast<int16_t>(d.Number);
    a.Name = FieldText(d.Name);
    a.Alias = FieldText(d.Alias);
    a.IsProperty = (d.Flags & EasyMemberProperty) != 0;
    a.Reserved = false;
    a.FlagBit1 = (d.Flags & EasyMemberFlagBit1) != 0;
    a.RequiredCount = d.RequiredCount;
    a.Description = FieldText(d.Description);
    TKdbResult r = BuildMemberSignature(FieldText(d.ResultType), FieldText(d.Params), a.Signature);
    if (r != 0) return r;
  }
  return 0;
}

TKdbResult BuildBuiltinMemberAttributes(const TKdbResWords& Words, TMemberAttributesList& List) {
  List.clear();
  TKdbResult result = 0;
  for (const TKdbResWord& w : Words) {
    if (w.Kind != bkFunction) continue;
    TMemberAttributes a;
    a.Code = static_cast<int16_t>(w.Group * 256 + w.Code);
    a.Name = w.Name;
    a.Alias = w.Name;
    // A member's count 0 leaves every parameter optional.
    a.RequiredCount = w.RequiredArgs == KdbBuiltinNoneRequired ? 0 : w.RequiredArgs;
    a.Description = w.Description;
    // Tested ahead of BuildMemberSignature, which returns the same code for an unknown type in the
    // parameters; only a bad result type may be skipped.
    if (!w.ResultType.empty() && EasyTypeFromName(w.ResultType) == 0) {
      result = -KdbErrorUnknownName;
      continue;
    }
    const TKdbResult r = BuildMemberSignature(w.ResultType, w.ParamText, a.Signature);
    if (r != 0) return r;
    List.push_back(std::move(a));
  }
  return result;
}

const TMemberAttributesList& BuiltinMemberAttributes() {
  static const TMemberAttributesList list = [] {
    TKdbResWords words;
    CopyBuiltinTable(words);
    TMemberAttributesList built;
    BuildBuiltinMemberAttributes(words, built);
    return built;
  }();
  return list;
}
