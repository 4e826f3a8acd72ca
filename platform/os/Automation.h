// Automation objects, reached through their dispatch interface.  Engine
// values hold them by shared reference: the last holder releases the
// object.
//
// There is no COM here: an automation object is an IDispatch of this
// process, made by a factory registered under its programmatic identifier.
// Automation servers of other programs, objects outside the process and
// type libraries cannot be reached.  Members are bound late: a name is
// looked up to a dispatch id, and the id is invoked as a method or property
// get (kind 3) or as a property put (kind 4, whose value comes with the
// named argument DispIdPropertyPut).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/VarTypes.h"

class IDispatch;

// A small automation value (type codes in VarTypes.h): integers of every
// width, Booleans and currency in Int, reals and dates in Real.
struct TOleVariant {
  uint16_t VType = varEmpty;
  int64_t Int = 0;
  double Real = 0.0;
  std::u16string Text;
  std::shared_ptr<IDispatch> Disp;
};

// The value as a 64-bit integer: integers and Booleans as they stand
// (true is -1), currency rounded to whole units, reals rounded; false for
// other types and reals beyond the 64-bit range.
bool OleVariantToInt64(const TOleVariant& V, int64_t& Result);

// Result codes of the calls (OLE's HRESULT values; 0 success).
constexpr int32_t OleOk = 0;
constexpr int32_t OleMemberNotFound = static_cast<int32_t>(0x80020003);
constexpr int32_t OleTypeMismatch = static_cast<int32_t>(0x80020005);
constexpr int32_t OleUnknownName = static_cast<int32_t>(0x80020006);
constexpr int32_t OleBadParamCount = static_cast<int32_t>(0x8002000E);
constexpr int32_t OleNotImplemented = static_cast<int32_t>(0x80004001);
// The text of a result code, as the system would show it.
std::string OleErrorMessage(int32_t Code);

// Call kinds of Invoke.
constexpr uint16_t DispatchMethod = 1;
constexpr uint16_t DispatchPropertyGet = 2;
constexpr uint16_t DispatchPropertyPut = 4;
// The named argument that carries the value of a property put.
constexpr int32_t DispIdPropertyPut = -3;

class IDispatch {
public:
  virtual ~IDispatch() = default;
  // The dispatch id of a member name (compared without regard to case by
  // the objects here); OleUnknownName when there is none.
  virtual int32_t GetIDOfName(const std::u16string& Name, int32_t& DispId);
  // Calls member DispId.  Args come last argument first; NamedArgs names
  // the ids of the first entries (a put's value: DispIdPropertyPut).  The
  // base knows no member.
  virtual int32_t Invoke(int32_t DispId, uint16_t Flags, const std::vector<TOleVariant>& Args,
                         const std::vector<int32_t>& NamedArgs, TOleVariant& Result);
};

// The in-process registry of automation classes.
using TAutomationFactory = std::function<std::shared_ptr<IDispatch>()>;
// Registers (or replaces) the factory of a programmatic identifier; the
// identifier compares without regard to case.
void RegisterAutomationClass(const std::string& ProgId, TAutomationFactory Factory);
void UnregisterAutomationClass(const std::string& ProgId);
// A new object of a registered class; null for an unknown identifier.
std::shared_ptr<IDispatch> CreateAutomationObject(const std::string& ProgId);
