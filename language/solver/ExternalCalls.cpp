// Declared procedures of shared libraries and their calls; see
// ExternalCalls.h.
#include "language/solver/ExternalCalls.h"

#include <algorithm>
#include <cctype>

#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbStack.h"
#include "foundation/MemoryStream.h"
#include "foundation/StreamStrings.h"
#include "language/values/UserStack.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/ForeignCall.h"

namespace {

constexpr size_t kMinAnsiBuffer = 256;
// The parameters the argument block holds beside the result and the object.
constexpr size_t kMaxParameters = UserStackMaxArguments;

// The index of a name is its TKdbNativeType value, because NativeTypeFromName casts one to the
// other. The order here must therefore follow the enum.
const char* const kNativeNames[] = {"",   "I1", "I2", "I4", "I8",    "R4",    "R8",
                                    "U1", "U2", "U4", "U8", "LPStr", "LPWStr"};

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes above 127 can be.
std::string UpperName(std::string Name) {
  for (char& c : Name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Name;
}

bool EndsWithDll(const std::string& Name) {
  // The length test keeps the subtraction from wrapping for names of fewer than four characters.
  return Name.size() >= 4 && UpperName(Name.substr(Name.size() - 4)) == ".DLL";
}

// Sets Slot to an integer or double value in the width of Native.
void PutNumber(TForeignValue& Slot, TKdbNativeType Native, int64_t I, double X, bool IsDouble) {
  // A double loses its fraction toward zero before it is narrowed, so 2.9 becomes 2. Narrowing
  // then keeps the low bits: 300 as tntU1 becomes 44.
  auto integer = [&]() { return IsDouble ? static_cast<int64_t>(X) : I; };
  auto& v = Slot.Value;
  switch (Native) {
    case tntI1: Slot.Kind = TForeignKind::Int8; v.Int8 = static_cast<int8_t>(integer()); break;
    case tntI2: Slot.Kind = TForeignKind::Int16; v.Int16 = static_cast<int16_t>(integer()); break;
    case tntI4: Slot.Kind = TForeignKind::Int32; v.Int32 = static_cast<int32_t>(integer()); break;
    case tntI8: Slot.Kind = TForeignKind::Int64; v.Int64 = integer(); break;
    case tntU1: Slot.Kind = TForeignKind::UInt8; v.UInt8 = static_cast<uint8_t>(integer()); break;
    case tntU2: Slot.Kind = TForeignKind::UInt16; v.UInt16 = static_cast<uint16_t>(integer()); break;
    case tntU4: Slot.Kind = TForeignKind::UInt32; v.UInt32 = static_cast<uint32_t>(integer()); break;
    case tntU8: Slot.Kind = TForeignKind::UInt64; v.UInt64 = static_cast<uint64_t>(integer()); break;
    case tntR4: Slot.Kind = TForeignKind::Float; v.Float = static_cast<float>(IsDouble ? X : static_cast<double>(I)); break;
    case tntR8: Slot.Kind = TForeignKind::Double; v.Double = IsDouble ? X : static_cast<double>(I); break;
    // Without a numeric native type, a double keeps its full width while an integer is passed as
    // its low 32 bits.
    default:
      if (IsDouble) {
        Slot.Kind = TForeignKind::Double;
        v.Double = X;
      } else {
        Slot.Kind = TForeignKind::Int32;
        v.Int32 = static_cast<int32_t>(I);
      }
  }
}

// The kind of entry 0's result in the width of its native type.
TForeignKind ResultKind(const TExternalArg& Result, TKdbNativeType Native) {
  if (Result.Kind == TExternalArg::Text || Result.Kind == TExternalArg::Array) return TForeignKind::Pointer;
  // Storing a zero through PutNumber yields the kind it would choose for an argument, so results
  // and arguments share one mapping of native types.
  TForeignValue slot;
  PutNumber(slot, Native, 0, 0.0, Result.Kind == TExternalArg::Double);
  return slot.Kind;
}

// A returned number as an integer and as a double.
int64_t IntegerOf(const TForeignValue& Returned) {
  const auto& v = Returned.Value;
  switch (Returned.Kind) {
    case TForeignKind::Int8: return v.Int8;
    case TForeignKind::Int16: return v.Int16;
    case TForeignKind::Int32: return v.Int32;
    case TForeignKind::Int64: return v.Int64;
    case TForeignKind::UInt8: return v.UInt8;
    case TForeignKind::UInt16: return v.UInt16;
    case TForeignKind::UInt32: return v.UInt32;
    // Values from 2^63 up keep their bits and so come out negative; DoubleOf handles this kind
    // itself for that reason.
    case TForeignKind::UInt64: return static_cast<int64_t>(v.UInt64);
    case TForeignKind::Float: return static_cast<int64_t>(v.Float);
    case TForeignKind::Double: return static_cast<int64_t>(v.Double);
    case TForeignKind::Pointer: break;
  }
  return 0;
}

// Floating kinds are taken directly to keep their fraction, and UInt64 to keep its upper half
// positive. The remaining kinds fit in int64_t and go through IntegerOf.
double DoubleOf(const TForeignValue& Returned) {
  switch (Returned.Kind) {
    case TForeignKind::UInt64: return static_cast<double>(Returned.Value.UInt64);
    case TForeignKind::Float: return Returned.Value.Float;
    case TForeignKind::Double: return Returned.Value.Double;
    default: return static_cast<double>(IntegerOf(Returned));
  }
}

// A by-reference number of a declared native type is passed as that type
// in Scratch and read back from it after the call; without a native type
// the argument's own 8-byte value is passed.
void* ReferenceTo(TExternalArg& Arg, TKdbNativeType Native, TForeignValue& Scratch) {
  const bool isDouble = Arg.Kind == TExternalArg::Double;
  // The range test relies on the numeric types, R4 and R8 among them, lying together in the enum
  // from tntI1 to tntU8.
  if (Native < tntI1 || Native > tntU8) {
    Scratch.Kind = TForeignKind::Pointer;  // nothing to read back
    // The procedure gets the address of the field inside the argument, so whatever it writes is in
    // Args at once. The Pointer kind set above tells TakeReference to leave that field alone.
    return isDouble ? static_cast<void*>(&Arg.RealValue) : &Arg.IntValue;
  }
  PutNumber(Scratch, Native, Arg.IntValue, Arg.RealValue, isDouble);
  // The address points into Scratch, which must stay in place until TakeReference has read it
  // after the call.
  return &Scratch.Value;
}

void TakeReference(TExternalArg& Arg, const TForeignValue& Scratch) {
  if (Scratch.Kind == TForeignKind::Pointer) return;
  if (Arg.Kind == TExternalArg::Double) Arg.RealValue = DoubleOf(Scratch);
  else Arg.IntValue = IntegerOf(Scratch);
}

// Stores a returned number into entry 0; a text or array result is not
// taken.
void TakeResult(TExternalArg& Result, const TForeignValue& Returned) {
  if (Result.Kind == TExternalArg::Integer) Result.IntValue = IntegerOf(Returned);
  else if (Result.Kind == TExternalArg::Double) Result.RealValue = DoubleOf(Returned);
}

// Little-endian integers on a stream.
template <typename T>
void Put(TStream& Stream, T Value) {
  uint8_t bytes[sizeof(T)];
  // Widening to 64 bits first extends the sign, so -1 as int32_t gives four bytes of 255, and the
  // shifts make the result independent of the machine's byte order.
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(Value) >> (8 * i));
  Stream.WriteBuffer(bytes, sizeof(T));
}

template <typename T>
T Get(TStream& Stream) {
  uint8_t bytes[sizeof(T)];
  Stream.ReadBuffer(bytes, sizeof(T));
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  // The bytes are gathered unsigned and narrowed last, so four bytes of 255 read as int32_t give
  // -1 again.
  return static_cast<T>(v);
}

[[noreturn]] void RefuseStream() { RaiseKdbEngineError(KdbErrorInvalidParameter, u"Stream"); }

// A count read from the stream, refused when the rest of the stream cannot
// hold that many items of at least MinItemSize bytes.
int32_t GetCount(TStream& Stream, int64_t MinItemSize) {
  const int32_t n = Get<int32_t>(Stream);
  // The product is taken in 64 bits so that a large count cannot overflow it. A count of 1000 with
  // items of 10 bytes needs 10000 bytes left, which bounds what a caller allocates or loops over.
  if (n < 0 || static_cast<int64_t>(n) * MinItemSize > Stream.GetSize() - Stream.GetPosition()) RefuseStream();
  return n;
}

}  // namespace

// Compares without regard to case, and leaves Type untouched when no name matches. An empty name
// matches the first entry.
bool NativeTypeFromName(const std::string& Name, TKdbNativeType& Type) {
  for (size_t i = 0; i < std::size(kNativeNames); ++i) {
    if (UpperName(Name) == UpperName(kNativeNames[i])) {
      Type = static_cast<TKdbNativeType>(i);
      return true;
    }
  }
  return false;
}

TExternalCalls::~TExternalCalls() { UnloadDlls(); }

// Returns 1 for a new declaration and 0 when the name is already declared in any case of letters;
// the earlier declaration then stays as it is. A signature too long for the argument block raises
// an error before anything is stored.
int32_t TExternalCalls::AddFunction(const std::string& DllName, const TMemberAttributes& Attributes,
                                    const TKdbNativeTypes& NativeTypes) {
  if (Attributes.Signature.size() > kMaxParameters + 1)
    RaiseKdbEngineError(KdbErrorExpressionTooLong, AnsiToWide(Attributes.Name));
  const std::string key = UpperName(Attributes.Name);
  if (FNames.count(key) != 0) return 0;
  TFunction function;
  function.Attributes = Attributes;
  function.NativeTypes = NativeTypes;
  // Keeps one native type per signature entry, the result included. The stack form of CallFunction
  // indexes this list by parameter without a bounds check.
  function.NativeTypes.resize(Attributes.Signature.size(), tntNone);
  if (!DllName.empty()) {
    // Library names are compared exactly, unlike procedure names. Functions of the same library
    // share one entry, so BindDll can resolve them together.
    auto found = std::find_if(FDllNames.begin(), FDllNames.end(),
                              [&](const TLoadedDllEntry& e) { return e.FileName == DllName; });
    if (found == FDllNames.end()) found = FDllNames.insert(FDllNames.end(), TLoadedDllEntry{DllName, nullptr});
    function.DllIndex = static_cast<int32_t>(found - FDllNames.begin());
  }
  FFunctions.push_back(std::move(function));
  // Taken after the push, the size is the function's number counting from 1: the first declaration
  // gets 1 and lies at index 0.
  FNames[key] = static_cast<int32_t>(FFunctions.size());
  return 1;
}

bool TExternalCalls::FindFunction(const std::string& Name, int32_t& Number, TMemberAttributes& Attributes) const {
  auto found = FNames.find(UpperName(Name));
  if (found == FNames.end()) return false;
  Number = found->second;
  return GetFunctionAttributes(Number, Attributes);
}

bool TExternalCalls::GetFunctionAttributes(int32_t Number, TMemberAttributes& Attributes) const {
  if (Number < 1 || Number > FunctionCount()) return false;
  Attributes = FFunctions[static_cast<size_t>(Number) - 1].Attributes;
  return true;
}

void TExternalCalls::SetBasePath(const std::string& Folder) {
  FBasePath = Folder;
  // LoadDll joins folder and file name directly, so the folder must end in a slash; "lib" becomes
  // "lib/". An empty folder stays empty and means no folder is tried.
  if (!FBasePath.empty() && FBasePath.back() != '/') FBasePath += '/';
}

TLibrary* TExternalCalls::LoadDll(const std::string& FileName) {
  // Libraries are remembered under the name asked for, not the path that worked, so a second
  // request needs no search.
  for (auto& [name, library] : FLoadedDlls)
    if (name == FileName) return library.get();
  std::vector<std::string> names{FileName};
  // With a base path of "lib/", calc.dll is tried as lib/calc.dll, calc.dll, lib/calc.so and
  // calc.so, in that order. A name that holds a slash is tried without the base path.
  if (EndsWithDll(FileName)) names.push_back(FileName.substr(0, FileName.size() - 4) + ".so");
  std::unique_ptr<TLibrary> library;
  for (const std::string& name : names) {
    if (name.find('/') != std::string::npos) {
      library = TLibrary::Load(name);
    } else {
      if (!FBasePath.empty()) library = TLibrary::Load(FBasePath + name);
      if (!library) library = TLibrary::Load(name);
    }
    if (library) break;
  }
  // A failure is not remembered, so a later call searches again.
  if (!library) return nullptr;
  FLoadedDlls.emplace_back(FileName, std::move(library));
  // The pointer goes to the library object owned by the list, so it stays valid when the list
  // grows, until UnloadDlls clears it.
  return FLoadedDlls.back().second.get();
}

// Loads the library if needed and resolves the functions declared for it, returning 1 when all
// were found. It stops at the first name the library lacks, and addresses found before that stay
// set. An index outside the list, as for a function without a library, gives 0.
int32_t TExternalCalls::BindDll(int32_t DllIndex) {
  if (DllIndex < 0 || DllIndex >= static_cast<int32_t>(FDllNames.size())) return 0;
  TLoadedDllEntry& entry = FDllNames[static_cast<size_t>(DllIndex)];
  TLibrary* library = entry.Module ? entry.Module : LoadDll(entry.FileName);
  if (!library) return 0;
  for (TFunction& function : FFunctions) {
    if (function.DllIndex != DllIndex) continue;
    function.Address = library->GetProcAddress(function.Attributes.Name);
    if (!function.Address) return 0;
  }
  entry.Module = library;
  return 1;
}

// Args holds the result at 0 and the parameters from 1 on, and is updated in place. Returns 0
// after a completed call, -1 when the procedure raised, and -2 when the number is unknown, no
// address was found or the call was refused.
int32_t TExternalCalls::CallFunction(int32_t Number, std::vector<TExternalArg>& Args) {
  if (Number < 1 || Number > FunctionCount()) return -2;
  TFunction& function = FFunctions[static_cast<size_t>(Number) - 1];
  // Binding waits for the first call. Its return value is not used, since the test below asks only
  // whether this one function has its address.
  if (!function.Address) BindDll(function.DllIndex);
  if (!function.Address) return -2;
  // Supplies a result entry when the caller gave none; otherwise the subtraction below would wrap
  // around.
  if (Args.empty()) Args.emplace_back();

  const size_t count = Args.size() - 1;
  auto native = [&](size_t I) { return I < function.NativeTypes.size() ? function.NativeTypes[I] : tntNone; };
  // These four lists run in parallel, with index i standing for Args[i + 1]. They get their full
  // size before the loop because the slots keep pointers into their elements, which growth would
  // move.
  std::vector<TForeignValue> slots(count);
  std::vector<TForeignValue> referenced(count);
  std::vector<std::string> ansi(count);
  std::vector<std::u16string> wide(count);
  for (size_t i = 0; i < count; ++i) {
    TExternalArg& arg = Args[i + 1];
    TForeignValue& slot = slots[i];
    // Pointer is the kind for references, texts and arrays; for a number passed by value PutNumber
    // replaces it.
    slot.Kind = TForeignKind::Pointer;
    switch (arg.Kind) {
      case TExternalArg::Integer:
        if (arg.ByReference) slot.Value.Pointer = ReferenceTo(arg, native(i + 1), referenced[i]);
        else PutNumber(slot, native(i + 1), arg.IntValue, 0.0, false);
        break;
      case TExternalArg::Double:
        if (arg.ByReference) slot.Value.Pointer = ReferenceTo(arg, native(i + 1), referenced[i]);
        else PutNumber(slot, native(i + 1), 0, arg.RealValue, true);
        break;
      case TExternalArg::Text:
        if (native(i + 1) == tntLPStr) {
          // A buffer the procedure may fill: 255 characters and a zero at least.
          ansi[i] = WideToAnsi(arg.TextValue);
          ansi[i].resize(std::max(ansi[i].size() + 1, kMinAnsiBuffer), '\0');
          slot.Value.Pointer = ansi[i].data();
        } else {
          // A reference gives the procedure the room of a by-reference text
          // of the argument block.
          wide[i] = arg.TextValue;
          // The string's own terminator adds one unit, so the procedure sees UserStackTextRoom
          // units in all. A text passed by value is handed over as a copy of its own length.
          if (arg.ByReference && wide[i].size() < static_cast<size_t>(UserStackTextRoom - 1))
            wide[i].resize(UserStackTextRoom - 1, u'\0');
          slot.Value.Pointer = wide[i].data();
        }
        break;
      case TExternalArg::Array:
        // The procedure gets the address of the ArrayData field, not the pointer held in it, and
        // so can replace that pointer.
        slot.Value.Pointer = &arg.ArrayData;
        break;
    }
  }

  TForeignValue result;
  // The kind must be set before the call, as it tells CallForeignFunction in which form to take
  // the returned value.
  result.Kind = ResultKind(Args[0], native(0));
  switch (CallForeignFunction(function.Address, slots, result)) {
    case TForeignCallStatus::Done: break;
    // Whatever the procedure threw ended the call; the caller reports it
    // with the procedure's name.
    case TForeignCallStatus::Raised: return -1;
    case TForeignCallStatus::Refused: return -2;
  }
  TakeResult(Args[0], result);
  for (size_t i = 0; i < count; ++i) {
    TExternalArg& arg = Args[i + 1];
    if (arg.ByReference && (arg.Kind == TExternalArg::Integer || arg.Kind == TExternalArg::Double))
      TakeReference(arg, referenced[i]);
    if (arg.Kind != TExternalArg::Text) continue;
    // Reading up to the first zero drops the padding: a 256-byte buffer that holds "abc" gives a
    // text of 3 characters. An LPStr text is taken back even when passed by value, other texts
    // only by reference.
    if (native(i + 1) == tntLPStr) arg.TextValue = AnsiToWide(std::string(ansi[i].c_str()));
    else if (arg.ByReference) arg.TextValue = std::u16string(wide[i].c_str());
  }
  return 0;
}

// Copies the argument block into a list, makes the call through the other overload and writes the
// changed values back. The negative codes are passed on, and then nothing is written to the block.
int32_t TExternalCalls::CallFunction(int32_t Number, TUserStack& Stack) {
  if (Number < 1 || Number > FunctionCount()) return -2;
  // The signature counts the result as its first entry, so three entries mean two parameters.
  const size_t parameters = FFunctions[static_cast<size_t>(Number) - 1].Attributes.Signature.size() - 1;
  // Entry 0 the result, entries 2 and on the parameters.
  auto entryOf = [](size_t I) { return I == 0 ? 0 : static_cast<int32_t>(I) + 1; };
  std::vector<TExternalArg> args(parameters + 1);
  for (size_t i = 0; i <= parameters; ++i) {
    const int32_t e = entryOf(i);
    TExternalArg& arg = args[i];
    const uint16_t flags = Stack.Flags(e);
    arg.ByReference = i > 0 && (flags & UsfReference) == UsfReference;
    // The array flag is tested before the kind because such an entry is passed as a pointer,
    // whatever its kind says.
    if ((flags & UsfArray) == UsfArray) {
      arg.Kind = TExternalArg::Array;
      arg.ArrayData = Stack.Pointer(e);
    } else if (Stack.Kind(e) == UskDouble) {
      arg.Kind = TExternalArg::Double;
      arg.RealValue = Stack.Double(e);
    } else if (Stack.Kind(e) == UskText) {
      arg.Kind = TExternalArg::Text;
      arg.TextValue = Stack.Text(e);
    } else {
      // Every remaining kind, an empty entry included, is read as a 64-bit integer, with Kind left
      // at its default.
      arg.IntValue = Stack.Int64(e);
    }
  }
  const int32_t called = CallFunction(Number, args);
  if (called < 0) return called;
  const TKdbNativeTypes& natives = FFunctions[static_cast<size_t>(Number) - 1].NativeTypes;
  for (size_t i = 0; i <= parameters; ++i) {
    const int32_t e = entryOf(i);
    const TExternalArg& arg = args[i];
    // An empty result entry stays empty, so the returned value is dropped.
    if (i == 0 && Stack.Kind(0) == UskEmpty) continue;
    // Parameters passed by value keep their entries, apart from LPStr texts, whose buffer the
    // procedure may have filled.
    if (i > 0 && !arg.ByReference && !(arg.Kind == TExternalArg::Text && natives[i] == tntLPStr)) continue;
    switch (arg.Kind) {
      case TExternalArg::Integer: Stack.SetInt64(e, arg.IntValue); break;
      case TExternalArg::Double: Stack.SetDouble(e, arg.RealValue); break;
      case TExternalArg::Text:
        // A text result is not written back, because TakeResult never stores one in args[0].
        if (i > 0) Stack.SetText(e, arg.TextValue);
        break;
      case TExternalArg::Array: Stack.SetPointer(e, arg.ArrayData); break;
    }
  }
  return 0;
}

std::vector<std::string> TExternalCalls::DllNames() const {
  std::vector<std::string> names;
  for (const TLoadedDllEntry& entry : FDllNames) names.push_back(entry.FileName);
  return names;
}

// Forgets the declarations but keeps the loaded libraries. One that is declared again is found by
// LoadDll without being loaded a second time.
void TExternalCalls::Clear() {
  FNames.clear();
  FFunctions.clear();
  FDllNames.clear();
}

void TExternalCalls::UnloadDlls() {
  // The module pointers and addresses lead into the libraries, so they are reset before the list
  // that owns these is cleared. The declarations stay, and the next call binds them anew.
  for (auto& entry : FDllNames) entry.Module = nullptr;
  for (TFunction& function : FFunctions) function.Address = nullptr;
  FLoadedDlls.clear();
}

// Writes three tables, each led by a 32-bit count: names with their numbers, functions, then
// library names. ReadDeclarations reads the same fields in the same order and widths, so both must
// change together.
void TExternalCalls::SaveToStream(TStream& Stream) const {
  Put<int32_t>(Stream, static_cast<int32_t>(FNames.size()));
  std::vector<std::pair<int32_t, std::string>> byName;
  for (const auto& [key, number] : FNames) byName.emplace_back(number, key);
  for (const auto& [number, key] : byName) {
    // The name goes out as it was declared, not as the upper-case key; loading forms the key
    // again.
    WriteStr16(Stream, FFunctions[static_cast<size_t>(number) - 1].Attributes.Name);
    Put<uint16_t>(Stream, static_cast<uint16_t>(number));
  }
  Put<int32_t>(Stream, FunctionCount());
  for (const TFunction& function : FFunctions) {
    const TMemberAttributes& a = function.Attributes;
    WriteStr16(Stream, a.Name);
    Put<uint16_t>(Stream, static_cast<uint16_t>(a.Signature.size()));
    for (const TEasyMemberParam& p : a.Signature) {
      Put<uint8_t>(Stream, static_cast<uint8_t>(p.Flags));
      Put<uint16_t>(Stream, p.Type);
    }
    Put<uint16_t>(Stream, a.RequiredCount);
    for (size_t i = 0; i < a.Signature.size(); ++i)
      Put<uint8_t>(Stream, i < function.NativeTypes.size() ? function.NativeTypes[i] : tntNone);
    Put<int32_t>(Stream, function.DllIndex);
  }
  Put<int32_t>(Stream, static_cast<int32_t>(FDllNames.size()));
  for (const TLoadedDllEntry& entry : FDllNames) {
    WriteStr16(Stream, entry.FileName);
    // Four zero bytes fill the place of the handle that the reader skips, since a module pointer
    // means nothing in another process.
    Put<uint32_t>(Stream, 0);
  }
}

// Replaces all declarations or, on a refused or truncated stream, leaves none. A read past the end
// is reported as the same invalid stream error as bad contents.
void TExternalCalls::LoadFromStream(TStream& Stream) {
  Clear();
  try {
    ReadDeclarations(Stream);
  } catch (const EKdbEngine&) {
    Clear();
    throw;
  } catch (const EReadError&) {
    Clear();
    RefuseStream();
  }
}

void TExternalCalls::ReadDeclarations(TStream& Stream) {
  // The minimum of 4 is an empty name's 2 bytes and a 2-byte number. The pairs are held back until
  // the number of functions is known.
  std::vector<std::pair<std::string, int32_t>> names(static_cast<size_t>(GetCount(Stream, 4)));
  for (auto& [name, number] : names) {
    name = ReadStr16(Stream);
    number = Get<uint16_t>(Stream);
  }
  // The minimum of 10 counts the name, the signature's length and the required count at 2 bytes
  // each, and the library index at 4.
  const int32_t functions = GetCount(Stream, 10);
  for (int32_t n = 0; n < functions; ++n) {
    TFunction function;
    TMemberAttributes& a = function.Attributes;
    a.Name = ReadStr16(Stream);
    a.Signature.resize(Get<uint16_t>(Stream));
    // A signature holds the result and at most as many parameters as an
    // argument block holds: anything else cannot come from a declaration.
    if (a.Signature.empty() || a.Signature.size() > kMaxParameters + 1) RefuseStream();
    for (TEasyMemberParam& p : a.Signature) {
      p.Flags = Get<uint8_t>(Stream);
      p.Type = Get<uint16_t>(Stream);
    }
    a.RequiredCount = Get<uint16_t>(Stream);
    for (size_t i = 0; i < a.Signature.size(); ++i) {
      const uint8_t native = Get<uint8_t>(Stream);
      // Checked before the cast, so NativeTypes holds only values the enum defines.
      if (native > tntLPWStr) RefuseStream();
      function.NativeTypes.push_back(static_cast<TKdbNativeType>(native));
    }
    function.DllIndex = Get<int32_t>(Stream);
    FFunctions.push_back(std::move(function));
  }
  const int32_t dlls = GetCount(Stream, 6);
  for (int32_t n = 0; n < dlls; ++n) {
    TLoadedDllEntry entry;
    entry.FileName = ReadStr16(Stream);
    Get<uint32_t>(Stream);  // a handle of the writing process: never used
    FDllNames.push_back(std::move(entry));
  }
  // The library table comes after the functions, so their indexes can be checked only now. The
  // value -1 stands for a function without a library.
  for (const TFunction& function : FFunctions)
    if (function.DllIndex < -1 || function.DllIndex >= dlls) RefuseStream();
  for (const auto& [name, number] : names) {
    // The names are put in upper case again, so two that differ only in case, such as Beep and
    // BEEP, count as duplicates and refuse the stream.
    if (number < 1 || number > functions || !FNames.emplace(UpperName(name), number).second) RefuseStream();
  }
}

// Pushes the whole stream as one string, binary zeros included, because the view carries its
// length. RestoreFromStack pops it as one block.
void TExternalCalls::SaveToStack(TKdbStack& Stack) const {
  TcvMemoryStream stream;
  SaveToStream(stream);
  Stack.PushString(std::string_view(reinterpret_cast<const char*>(stream.Memory()),
                                    static_cast<size_t>(stream.GetSize())));
}

void TExternalCalls::RestoreFromStack(TKdbStack& Stack) {
  std::string block;
  Stack.PopString(block);
  TcvMemoryStream stream;
  if (!block.empty()) stream.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
  // Writing leaves the position at the end, so it must return to 0 before loading. An empty block
  // is loaded too, and is refused because its first count cannot be read.
  stream.SetPosition(0);
  LoadFromStream(stream);
}
