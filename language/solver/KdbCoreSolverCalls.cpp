// Member and external calls of the core solver: the byte-code items 231
// (external procedure), 232 (global function), 233 to 235 (property read,
// property write, method call).  The arguments travel on the argument
// block (UserStack.h): entry 0 the result, entry 1 the object handle, then
// the arguments.  Arguments are read and checked in every pass; the member
// is called only when executing.
#include <cmath>

#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/solver/ExternalCalls.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/KdbVars.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"

namespace {

// "T-Eingabe": takes an omitted by-reference String.
constexpr int32_t InputTextVariable = KdbMaxProgramVariables + 9;
// Lower limits for Date and DateTime arguments passed by value while executing: day 366 is refused
// and 367 passes.
constexpr int64_t EarliestDayNo = 367;
// Compared with the date part of a time stamp only, so the time of day plays no role.
constexpr TKdbDate EarliestPackedDate = 545;
constexpr size_t MaxObjectText = 255;

bool IsObjectType(int32_t Type) { return IsObjectTypeId(TKdbValueType(Type)); }

// Entry 0 for a result of Type.
void PushResultSlot(TUserStackBuilder& Builder, int32_t Type) {
  // The slot starts with the default of the result type, so a pass that calls nothing still yields
  // a correctly typed value. Object handles travel as 64-bit integers and DateTime as a double.
  if (IsObjectType(Type) || Type == KdbVtInteger || Type == KdbVtTime || Type == KdbVtDate)
    Builder.PushInt64(0);
  else if (Type == KdbVtReal || Type == KdbVtDateTime)
    Builder.PushFloat(0);
  else if (Type == KdbVtString)
    Builder.PushString(u"");
  else
    Builder.PushEmpty();
}

// The 64-bit payload of an Integer, Time or Date value.
int64_t IntegerPayload(const TKdbVariant& V) {
  // Any other type, Null included, counts as 0, so a Null variable reaches the callee as zero.
  switch (V.VType) {
    case KdbVtTime: return V.VTicks;
    case KdbVtDate: return V.VDayNo;
    case KdbVtInteger: return V.VInteger;
    default: return 0;
  }
}

// A value of Type from what a callee left in an entry.
void TypedFromEntry(TKdbVariant& Value, int32_t Type, uint16_t Kind, int64_t Integer, double Real,
                    const std::u16string& Text) {
  // A callee may leave a double where an Integer is declared, or the reverse. For Integer the
  // double is rounded, halves away from zero: 2.5 becomes 3. For Real an integer entry 7 becomes
  // 7.0. Time and Date take the integer payload whatever the kind.
  const bool isDouble = Kind == UskDouble;
  switch (Type) {
    case KdbVtInteger: KdbVarSetInt(Value, false, isDouble ? std::llround(Real) : Integer); break;
    case KdbVtTime: KdbVarSetTime(Value, Integer); break;
    case KdbVtDate: KdbVarSetDate(Value, Integer); break;
    case KdbVtReal: KdbVarSetReal(Value, false, isDouble ? Real : double(Integer)); break;
    case KdbVtDateTime: KdbVarSetDateTime(Value, FloatToKdbTimeStamp(isDouble ? Real : double(Integer))); break;
    case KdbVtString: KdbVarSetString(Value, Text, false); break;
    default:
      // The handle is the low 32 bits of the entry. A type that matches no case clears the value.
      if (IsObjectType(Type))
        KdbVarSetObject(Value, TKdbValueType(Type), static_cast<int32_t>(Integer & 0xFFFFFFFF), false);
      else
        KdbVarClear(Value);
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Member calls on objects and classes

int32_t TKdbCoreSolver::CallClassMember(int16_t MemberCode, TUserStack& Stack, bool Mode) {
  // The member code holds both the class and the member. The class leads to its static object,
  // whose handle replaces the 0 that CallMemberItem pushed as entry 1. Failures come back as
  // negative error codes.
  const int32_t handle = FindStaticObject(EasyMemberCodeClassId(MemberCode));
  TEasyObject* object = GetObject(handle);
  if (object == nullptr) return -KdbErrorInvalidObject;
  Stack.SetInt64(1, handle);
  const int32_t remainder = MemberCode % EasyMembersPerClass;
  // The remainders are shifted by one against the member numbers: remainder 0 is member 1,
  // remainder 1 is member 2, and the last remainder of a class wraps to member 0, the one
  // ObjectToText calls.
  return object->CallMember(remainder == EasyMembersPerClass - 1 ? 0 : remainder + 1, Stack, Mode, false);
}

int32_t TKdbCoreSolver::InvokeObjectMember(int32_t Handle, int32_t MemberNo, bool Mode, TUserStack& Stack) {
  TEasyObject* object = GetObject(Handle);
  return object ? object->CallMember(MemberNo, Stack, Mode, false) : -KdbErrorInvalidObject;
}

// Differs from InvokeObjectMember only in the last flag, which tells CallMember that a property is
// read.
int32_t TKdbCoreSolver::ReadObjectMember(int32_t Handle, int32_t MemberNo, bool Mode, TUserStack& Stack) {
  TEasyObject* object = GetObject(Handle);
  return object ? object->CallMember(MemberNo, Stack, Mode, true) : -KdbErrorInvalidObject;
}

// Calls member 0 on a small argument block of its own. The return code is not looked at: for a
// handle without an object nothing is called, and the empty string pushed as entry 0 is the
// answer.
std::u16string TKdbCoreSolver::ObjectToText(int32_t Handle) {
  TUserStackBuilder builder;
  builder.Reset();
  builder.PushString(u"");
  builder.PushInt64(Handle);
  InvokeObjectMember(Handle, 0, true, builder.Entries());
  // The handle lies above the result and has to go first, so that PopString takes entry 0.
  builder.Drop();
  return builder.PopString().substr(0, MaxObjectText);
}

// ---------------------------------------------------------------------------
// The call item

void TKdbCoreSolver::ReadCallItem(uint8_t Opcode, TKdbVariant& Result) {
  // Result works both ways: for a property or method it comes in holding the object to the left,
  // and it leaves holding the value of the call.
  switch (Opcode) {
    case ocProperty:
    case ocMethod: {
      // A zero handle is caught here for KdbVtObject alone. For the other object types
      // CallMemberItem tests the handle, and only when executing.
      const bool noObject = Result.VType == KdbVtNull || !IsObjectTypeId(Result.VType) ||
                            (Result.VType == KdbVtObject && Result.VObject == 0);
      if (noObject) {
        Fail(KdbErrorObjectNeeded, u"");
        return;
      }
      uint8_t item = ocMethodCall;
      // Looks past the two-byte member number for an assignment, without moving FPos. FPos is
      // 1-based: with FPos 10 the number fills positions 10 and 11, and the byte after it is
      // position 12, which is index 11 or FPos + 1 in the code string.
      if (Opcode == ocProperty)
        item = FPos + 2 <= static_cast<int32_t>(FCode->size()) &&
                       static_cast<uint8_t>((*FCode)[FPos + 1]) == ocAssign
                   ? ocPropertyWrite
                   : ocPropertyRead;
      CallMemberItem(item, Result);
      return;
    }
    case ocExternalCall:
    case ocGlobalFunction:
      CallMemberItem(Opcode, Result);
      return;
    case ocProcedure:
      CallProcedureItem(Result);
      return;
    case ocLateMember:
      // A checking pass may hold no automation object yet.
      if (Result.VType == KdbVtOleObject || Result.VType == KdbVtDefinition || Result.VType == KdbVtNull ||
          !IsExecuting())
        CallLateMember(Result);
      else
        Fail(KdbErrorObjectNeeded, u"");
      return;
    default:
      Fail(KdbErrorObjectNeeded, u"");
      return;
  }
}

bool TKdbCoreSolver::GetCallAttributes(uint8_t Opcode, uint16_t Number, const TKdbVariant& Value,
                                       TMemberAttributes& Attributes) {
  bool found = false;
  if (Opcode == ocExternalCall) {
    // If the service is not a TExternalCalls the cast gives null, and the function is reported as
    // not found.
    auto* calls = dynamic_cast<TExternalCalls*>(&FServices.ExternalCalls());
    found = calls && calls->GetFunctionAttributes(Number, Attributes);
  } else if (Opcode == ocGlobalFunction) {
    found = GetMemberAttributes(static_cast<int16_t>(Number), Attributes);
  } else {
    found = GetClassMember(EasyTypeToClassId(uint16_t(Value.VType)), Number, Attributes);
  }
  // Entry 0 of a signature describes the result, so an empty signature cannot be used even when
  // the lookup succeeded. Callers may rely on Signature[0] after a true return.
  if (!found || Attributes.Signature.empty())
    return Fail(KdbErrorMemberNotFound, AnsiToWide(std::to_string(Number)));
  // A property's type stands in entry 0, as the result of reading it. For a write it moves to
  // entry 1 as the single required argument, with a default entry as the result. Clearing the
  // flags makes it a by-value parameter, so PushArgument reads an expression and not a variable.
  if (Opcode == ocPropertyWrite) {
    TEasyMemberParam parameter = Attributes.Signature[0];
    parameter.Flags = 0;
    Attributes.Signature = {TEasyMemberParam{}, parameter};
    Attributes.RequiredCount = 1;
  }
  return true;
}

// Builds the argument block in the order result, handle, arguments, then calls the member, and
// takes the block apart from the top down until the result is left. Any error while reading
// arguments ends the item before the call, so no variable is written back.
void TKdbCoreSolver::CallMemberItem(uint8_t Opcode, TKdbVariant& Result) {
  uint16_t number = 0;
  if (!ReadWord(number)) return;
  TMemberAttributes attributes;
  if (!GetCallAttributes(Opcode, number, Result, attributes)) return;
  const TEasyMemberSignature& signature = attributes.Signature;
  const int32_t resultType = signature[0].Type;
  // Relies on the order of the opcodes: the three member items 233 to 235 lie above the external
  // and global calls, which have no object to their left.
  const bool onObject = Opcode >= ocPropertyRead;
  const int32_t handle = onObject ? Result.VObject : 0;
  TUserStackBuilder builder;
  builder.Reset();
  PushResultSlot(builder, resultType);
  builder.PushInt64(handle);
  const auto count = static_cast<int32_t>(signature.size()) - 1;
  if (count > UserStackMaxArguments) {
    Fail(KdbErrorExpressionTooLong, AnsiToWide(attributes.Name));
    return;
  }
  bool anyPresent = false;
  for (int32_t i = 1; i <= count && FErrorCode <= 0; ++i) {
    bool present = true;
    if (Opcode == ocPropertyWrite) {
      if (!AcceptChar(ocAssign)) {
        Fail(KdbErrorExpected, u":=");
        break;
      }
    } else if (attributes.RequiredCount == 0 || i > attributes.RequiredCount) {
      // A parameter beyond the required ones is present only if its separator comes next. With one
      // required parameter out of three, "(a" followed by the closing sign leaves the second and
      // third omitted.
      present = AcceptChar(i == 1 ? ocOpen : ocComma);
    } else if (!ExpectArgument(i == 1 ? ocOpen : ocComma)) {
      break;
    }
    anyPresent = anyPresent || present;
    // Omitted parameters are pushed too, which keeps parameter i in entry i + 1 for the callee and
    // for CopyBackArguments.
    PushArgument(signature[size_t(i)], present, builder);
  }
  // A closing sign is due only if some argument was read; a call with all its arguments omitted
  // has no parentheses.
  if (FErrorCode <= 0 && anyPresent && Opcode != ocPropertyWrite) ExpectChar(ocClose);
  if (FErrorCode > 0) return;
  if (IsExecuting()) {
    int32_t called = 0;
    if (Opcode == ocGlobalFunction) {
      called = CallClassMember(static_cast<int16_t>(number), builder.Entries(), true);
      if (called < 0)
        Fail(-called, ObjectToText(FindStaticObject(EasyMemberCodeClassId(static_cast<int16_t>(number)))));
    } else if (Opcode == ocExternalCall) {
      auto* calls = dynamic_cast<TExternalCalls*>(&FServices.ExternalCalls());
      // Without the service the code is -2, which is reported like an unknown procedure; only -1
      // means that the procedure itself failed.
      called = calls ? calls->CallFunction(number, builder.Entries()) : -2;
      if (called < 0)
        Fail(called == -1 ? KdbErrorExternalProcFailed : KdbErrorExternalProcNotFound, AnsiToWide(attributes.Name));
    } else if (handle <= 0 || !IsValidObject(handle)) {
      Fail(KdbErrorInvalidObject, u"");
      return;
    } else {
      called = Opcode == ocPropertyRead ? ReadObjectMember(handle, number, true, builder.Entries())
                                        : InvokeObjectMember(handle, number, true, builder.Entries());
      if (called < 0) Fail(-called, ObjectToText(handle));
    }
  }
  // Also reached in a checking pass and after a failed call, to remove the arguments. The
  // following Drop removes the handle, which leaves the result as the one entry.
  CopyBackArguments(signature, builder);
  builder.Drop();
  TUserStack& stack = builder.Entries();
  TypedFromEntry(Result, resultType, stack.Kind(0), stack.Int64(0), stack.Double(0),
                 stack.Kind(0) == UskText ? stack.Text(0) : std::u16string());
  builder.Clear();
}

// Pushes the argument of one parameter; Present tells whether the code has
// it.
void TKdbCoreSolver::PushArgument(const TEasyMemberParam& Parameter, bool Present, TUserStackBuilder& Builder) {
  // Success adds exactly one entry to the block. Failure adds none and sets the error that ends
  // the loop in CallMemberItem.
  const int32_t type = Parameter.Type;
  const bool byReference = (Parameter.Flags & EasyParamByReference) != 0;
  if (Parameter.Dimensions > 0) {
    PushArrayArgument(Parameter, Builder);
    return;
  }
  if (IsObjectType(type)) {
    if (!Present) {
      Builder.PushInt64(0);
      return;
    }
    TKdbVariant value;
    ReadExpression(value);
    if (FErrorCode > 0) return;
    // Any object type is accepted for any object parameter; the classes are not compared here.
    // Null is passed as handle 0.
    if (value.VType != KdbVtNull && !IsObjectTypeId(value.VType)) {
      Fail(KdbErrorTypeMismatch, EasyTypeName(uint16_t(value.VType)) + u"->" + EasyTypeName(uint16_t(type)));
      return;
    }
    Builder.PushInt64(value.VType == KdbVtNull ? 0 : value.VObject);
    return;
  }
  const bool integer = type == KdbVtInteger || type == KdbVtTime || type == KdbVtDate;
  const bool real = type == KdbVtReal || type == KdbVtDateTime;
  if (!integer && !real && type != KdbVtString) {
    Fail(KdbErrorTypeMismatch, EasyTypeName(uint16_t(type)));
    return;
  }
  if (!Present) {
    // This omitted argument does have a variable: the entry refers to InputTextVariable, so the
    // text the callee leaves is stored there by CopyBackArguments.
    if (type == KdbVtString && byReference) {
      TKdbVariant text;
      uint16_t level = 0;
      FVariables.ReadVariable(InputTextVariable, FMode, level, text);
      Builder.PushStringVar(InputTextVariable, text.VType == KdbVtString ? text.Text : std::u16string());
    } else if (integer) {
      Builder.PushInt64(0);
    } else if (real) {
      Builder.PushFloat(0);
    } else {
      Builder.PushString(u"");
    }
    return;
  }
  TKdbVariant value;
  uint32_t variable = 0;
  // The code must name a plain variable here, since the callee's value needs a place to return to.
  // An expression fails with KdbErrorVariableExpected.
  if (byReference) {
    uint16_t number = 0;
    if (!AcceptChar(ocVariable) || !ReadWord(number)) {
      Fail(KdbErrorVariableExpected, u"");
      return;
    }
    variable = number;
    uint16_t level = 0;
    const TKdbResult read = FVariables.ReadVariable(number, FMode, level, value);
    if (read < 0) {
      Fail(-read, u"");
      return;
    }
    EnterLevel(level);
    // Converts the local copy, not the variable, for example an Integer variable given to a Real
    // parameter. Null is left alone and goes out as zero or empty text.
    if (value.VType != type && value.VType != KdbVtNull && IsTypeCompatible(type, value.VType, false)) {
      const TKdbResult cast = CastValue(value, value, false, type);
      if (cast < 0) {
        Fail(-cast);
        return;
      }
    }
  } else if (!ReadArgument(type, value)) {
    return;
  }
  if (type == KdbVtString) {
    const std::u16string text = value.VType == KdbVtString ? value.Text : std::u16string();
    if (byReference)
      Builder.PushStringVar(variable, text);
    else
      Builder.PushString(text);
    return;
  }
  // Limited to execution, as a checking pass works with default values such as day 0, which would
  // be refused. A Null value is not of type Date, so it passes and is sent as 0.
  if (!byReference && IsExecuting() &&
      ((type == KdbVtDate && value.VType == KdbVtDate && value.VDayNo < EarliestDayNo) ||
       (type == KdbVtDateTime && value.VType == KdbVtDateTime && value.VTimeStamp.Date < EarliestPackedDate))) {
    Fail(KdbErrorInvalidParameter, AnsiToWide(Parameter.Name));
    return;
  }
  if (integer) {
    if (byReference)
      Builder.PushInt64Var(variable, IntegerPayload(value));
    else
      Builder.PushInt64(IntegerPayload(value));
    return;
  }
  // DateTime travels as a double, which TypedFromEntry turns back into a time stamp. A value of
  // none of these types, such as Null, is sent as 0.
  double number = 0;
  if (value.VType == KdbVtDateTime)
    number = KdbTimeStampToFloat(value.VTimeStamp);
  else if (value.VType == KdbVtReal)
    number = value.VReal;
  else if (value.VType == KdbVtInteger)
    number = double(value.VInteger);
  if (byReference)
    Builder.PushFloatVar(variable, number);
  else
    Builder.PushFloat(number);
}

void TKdbCoreSolver::PushArrayArgument(const TEasyMemberParam& Parameter, TUserStackBuilder& Builder) {
  uint16_t number = 0;
  uint8_t dimensions = 0;
  // The dimension byte is read to move past it; the comparison below uses the array's own
  // descriptor.
  if (!AcceptChar(ocArray) || !ReadWord(number) || !ReadByte(dimensions)) {
    Fail(KdbErrorArrayExpected, u"");
    return;
  }
  TKdbArrayVariable* array = FVariables.GetArrayVariable(number);
  // The element type must match exactly: an Integer array is not converted for a Real parameter.
  if (array == nullptr || array->LanguageType() != Parameter.Type ||
      array->Descriptor().DimCount != Parameter.Dimensions ||
      (Parameter.Type != KdbVtInteger && Parameter.Type != KdbVtReal)) {
    Fail(KdbErrorArrayExpected, u"");
    return;
  }
  const int32_t count = FVariables.GetArrayItemCount(number);
  TKdbVariant element;
  if (Parameter.Type == KdbVtInteger) {
    // The lower limit of 0 matters because a negative count cast to size_t would ask for a huge
    // vector. Elements that cannot be read keep the value 0.
    std::vector<int64_t> values(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
      if (array->GetElementAt(i, element) == 0) values[size_t(i)] = element.VInteger;
    Builder.PushInt64ArrayVar(number, values.data(), count);
  } else {
    std::vector<double> values(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
      if (array->GetElementAt(i, element) == 0) values[size_t(i)] = element.VReal;
    Builder.PushFloatArrayVar(number, values.data(), count);
  }
}

// From the last parameter to the first: by-reference values go back into
// their variables, the rest is dropped.  An omitted by-reference parameter
// has no variable, so nothing is stored for it.
void TKdbCoreSolver::CopyBackArguments(const TEasyMemberSignature& Signature, TUserStackBuilder& Builder) {
  // Runs backwards because the last argument lies on top. Stopping at two entries protects the
  // result and the handle.
  for (auto i = static_cast<int32_t>(Signature.size()) - 1; i >= 1 && Builder.Count() > 2; --i) {
    const TEasyMemberParam& parameter = Signature[size_t(i)];
    const bool byReference = (parameter.Flags & EasyParamByReference) != 0;
    if (parameter.Dimensions > 0 && byReference) {
      uint32_t ref = 0;
      if (parameter.Type == KdbVtInteger) {
        std::vector<int64_t> values = Builder.PopInt64ArrayVar(ref);
        StoreArray(ref, values.size(), [&](size_t k, TKdbVariant& v) { KdbVarSetInt(v, false, values[k]); });
      } else {
        std::vector<double> values = Builder.PopFloatArrayVar(ref);
        StoreArray(ref, values.size(), [&](size_t k, TKdbVariant& v) { KdbVarSetReal(v, false, values[k]); });
      }
      continue;
    }
    TUserStack& stack = Builder.Entries();
    const int32_t top = Builder.Count() - 1;
    const uint32_t ref = stack.Ref(top);
    // Objects are dropped even when declared by reference, matching PushArgument, which stores no
    // variable number for them. In a checking pass no variable changes.
    if (!byReference || IsObjectType(parameter.Type) || ref == 0 || !IsExecuting()) {
      Builder.Drop();
      continue;
    }
    TKdbVariant value;
    // The entry has to be read before Drop removes it.
    TypedFromEntry(value, parameter.Type, stack.Kind(top), stack.Int64(top), stack.Double(top),
                   stack.Kind(top) == UskText ? stack.Text(top) : std::u16string());
    Builder.Drop();
    // StoreResult reports through its own parameter, so the current error is handed in and the
    // outcome taken back.
    int32_t error = FErrorCode;
    StoreResult(static_cast<int32_t>(ref), value, error);
    FErrorCode = error;
  }
}

void TKdbCoreSolver::StoreArray(uint32_t Variable, size_t Count,
                                const std::function<void(size_t, TKdbVariant&)>& Element) {
  if (!IsExecuting() || Variable == 0) return;
  TKdbArrayBounds bounds{};
  // A bound is the highest index, counted from 0: five values give bound 4. The array thus takes
  // the length the callee returned, while a count of 0 leaves it as it was.
  bounds[0] = static_cast<int32_t>(Count) - 1;
  if (Count == 0 || FVariables.ResizeArray(static_cast<int32_t>(Variable), bounds) != 0) return;
  TKdbArrayVariable* array = FVariables.GetArrayVariable(static_cast<int32_t>(Variable));
  TKdbVariant value;
  for (size_t k = 0; array && k < Count; ++k) {
    Element(k, value);
    array->SetElementAt(static_cast<int32_t>(k), value);
  }
}
