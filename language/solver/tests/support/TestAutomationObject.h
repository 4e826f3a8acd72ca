// An automation class of the tests: it keeps what the last call brought.
// Members (any case): Name (a text property, "start" at first), Add (two
// numbers), Nothing (no result), NullResult (a null variant), Child (a new
// object), Fails (a failed call), Throws (an exception), Flag (a true
// Boolean), Price (currency 1.2345), Ghost (the id 65535).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <iterator>

#include "platform/classlib/SysUtils.h"
#include "platform/os/Automation.h"

class TTestObject final : public IDispatch {
public:
  int32_t GetIDOfName(const std::u16string& Name, int32_t& DispId) override {
    static const std::u16string kNames[] = {u"NAME", u"ADD", u"NOTHING", u"NULLRESULT", u"CHILD", u"FAILS",
                                            u"THROWS", u"FLAG", u"PRICE", u"GHOST"};
    std::u16string upper = Name;
    for (char16_t& c : upper) c = (c >= u'a' && c <= u'z') ? c - 32 : c;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kNames)); ++i) {
      if (kNames[i] != upper) continue;
      DispId = i == 9 ? 65535 : i + 1;
      return OleOk;
    }
    return OleUnknownName;
  }

  int32_t Invoke(int32_t DispId, uint16_t Flags, const std::vector<TOleVariant>& Args,
                 const std::vector<int32_t>& NamedArgs, TOleVariant& Result) override {
    ++Calls;
    LastFlags = Flags;
    LastArgs = Args;
    LastNamed = NamedArgs;
    switch (DispId) {
      case 1:
        if (Flags == DispatchPropertyPut) {
          Name = Args.at(0).Text;
        } else {
          Result.VType = varOleStr;
          Result.Text = Name;
        }
        return OleOk;
      case 2:
        if (Args.size() != 2) return OleBadParamCount;
        Result.VType = varInt64;
        Result.Int = Args[0].Int + Args[1].Int;
        return OleOk;
      case 3: return OleOk;
      case 4: Result.VType = varNull; return OleOk;
      case 5: Result.VType = varDispatch; Result.Disp = std::make_shared<TTestObject>(); return OleOk;
      case 6: return OleTypeMismatch;
      case 7: throw Exception(std::string("kaputt"));
      case 8: Result.VType = varBoolean; Result.Int = -1; return OleOk;
      case 9: Result.VType = varCurrency; Result.Int = 12345; return OleOk;
      default: return OleMemberNotFound;
    }
  }

  std::u16string Name = u"start";
  int Calls = 0;
  uint16_t LastFlags = 0;
  std::vector<TOleVariant> LastArgs;
  std::vector<int32_t> LastNamed;
};

