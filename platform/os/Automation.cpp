// Automation values, the dispatch base and the in-process registry of
// automation classes; see Automation.h.
#include "platform/os/Automation.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/classlib/SysUtils.h"

namespace {

// Makes the registry's keys independent of case. The cast to unsigned char is needed because
// toupper is undefined for negative char values.
std::string UpperId(const std::string& Id) {
  std::string s = Id;
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct TRegistry {
  std::mutex Lock;
  std::map<std::string, TAutomationFactory> Factories;
};

TRegistry& Registry() {
  // Built on first use, so classes can register from static initialisers in other files whatever
  // their order.
  static TRegistry registry;
  return registry;
}

}  // namespace

bool OleVariantToInt64(const TOleVariant& V, int64_t& Result) {
  switch (V.VType) {
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varUInt64:
      Result = V.Int;
      return true;
    case varCurrency:
      // Currency is held as a whole number of ten-thousandths: 125000 stands for 12.5.
      return TryRoundToInt64(static_cast<double>(V.Int) / 10000.0, Result);
    case varSingle: case varDouble: case varDate:
      return TryRoundToInt64(V.Real, Result);
    default:
      return false;
  }
}

std::string OleErrorMessage(int32_t Code) {
  switch (Code) {
    case OleMemberNotFound: return "Member not found.";
    case OleTypeMismatch: return "Type mismatch.";
    case OleUnknownName: return "Unknown name.";
    case OleBadParamCount: return "Invalid number of parameters.";
    case OleNotImplemented: return "Not implemented.";
    default: {
      char text[40];
      // The cast prints a negative code as its eight hex digits; -1 gives FFFFFFFF.
      std::snprintf(text, sizeof text, "OLE error %08X", static_cast<uint32_t>(Code));
      return text;
    }
  }
}

// The base knows no names and no members; a class that offers some overrides both methods.
int32_t IDispatch::GetIDOfName(const std::u16string&, int32_t&) { return OleUnknownName; }

int32_t IDispatch::Invoke(int32_t, uint16_t, const std::vector<TOleVariant>&, const std::vector<int32_t>&,
                          TOleVariant&) {
  return OleMemberNotFound;
}

void RegisterAutomationClass(const std::string& ProgId, TAutomationFactory Factory) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  // Registering the same id again replaces the earlier factory.
  r.Factories[UpperId(ProgId)] = std::move(Factory);
}

void UnregisterAutomationClass(const std::string& ProgId) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Factories.erase(UpperId(ProgId));
}

std::shared_ptr<IDispatch> CreateAutomationObject(const std::string& ProgId) {
  // The factory is copied under the lock and called after it is released. The mutex is not
  // recursive, so a factory that itself registers or creates a class would otherwise deadlock.
  TAutomationFactory factory;
  {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto found = r.Factories.find(UpperId(ProgId));
    // An unregistered id gives a null pointer, not an exception.
    if (found == r.Factories.end()) return nullptr;
    factory = found->second;
  }
  return factory();
}
