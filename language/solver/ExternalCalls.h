// Procedures of shared libraries that KestrelPL programs declare and call
// like built-in functions: the session's declaration table (which the
// coder, the code printer and the call item 231 look procedures up in), the
// libraries they come from and the libraries loaded so far.  Procedure
// numbers count from 1 in order of declaration; names are unique without
// regard to case; library names are kept once each (compared with case).
// A library is loaded and its procedures bound at the first call of any of
// them, and stays loaded until UnloadDlls.
//
// Library names: a name with a "/" is loaded as it stands; any other is
// tried under BasePath, then through the system's search.  A name ending
// in ".dll" (any case) that is not found is tried again ending in ".so",
// so a program written for Windows finds its rebuilt library.
//
// Calls go through the platform's foreign calls (CallForeignFunction) with
// its default calling convention.  Every argument is passed, and the result
// taken, by its declared native type (I1 to U8 in their widths, R4 a float,
// R8 a double); an integer without a native type passes its low 32 bits.  A C++ exception reaching
// the call gives -1; a crash inside foreign code ends the program.
//
// Stream of declarations (little-endian; Str16 a 16-bit length and that
// many Windows-1252 bytes):
//   Int32 names;      each: Str16 name, UInt16 procedure number
//   Int32 procedures; each in number order: Str16 name, UInt16 N entries
//                     (result and parameters), N x (UInt8 flags, UInt16
//                     type), UInt16 required count, N x UInt8 native type,
//                     Int32 library index (-1 none)
//   Int32 libraries;  each: Str16 file name, UInt32 module handle
// Handles are written as 0 and ignored when read: a loaded library belongs
// to the process that loaded it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbTypes.h"
#include "foundation/LanguageServices.h"
#include "foundation/MemberAttributes.h"
#include "platform/os/Library.h"

class TStream;
class TKdbStack;
struct TUserStack;

using TKdbNativeTypes = std::vector<TKdbNativeType>;

// The declaration name of a native type ("" for tntNone); false for names
// that are none of them.
bool NativeTypeFromName(const std::string& Name, TKdbNativeType& Type);

// One entry of the argument block as the evaluator hands it over: entry 0
// the result, then the parameters in order.  The kind follows the
// parameter's language type: integers (Integer, Time, Date, object
// handles), doubles (Real, DateTime as a float date-time), texts, arrays.
struct TExternalArg {
  enum TKind : uint8_t { Integer, Double, Text, Array } Kind = Integer;
  bool ByReference = false;
  int64_t IntValue = 0;
  double RealValue = 0.0;
  std::u16string TextValue;
  void* ArrayData = nullptr;  // the first element of a counted array
};

struct TFunction {
  TMemberAttributes Attributes;
  TKdbNativeTypes NativeTypes;  // index 0 the result, then the parameters
  int32_t DllIndex = -1;        // into the library names; -1 for none
  void* Address = nullptr;      // none until bound
};

struct TLoadedDllEntry {
  std::string FileName;
  TLibrary* Module = nullptr;  // none until bound
};

class TExternalCalls : public IKdbExternalCallsServices {
public:
  TExternalCalls() = default;
  ~TExternalCalls() override;
  TExternalCalls(const TExternalCalls&) = delete;
  TExternalCalls& operator=(const TExternalCalls&) = delete;

  // 1, or 0 when a procedure of that name (any case) is declared already.
  // A signature with more parameters than the argument block holds (18) is
  // refused with EKdbEngine 60 naming the procedure.
  int32_t AddFunction(const std::string& DllName, const TMemberAttributes& Attributes,
                      const TKdbNativeTypes& NativeTypes);
  // The number and attributes of a declared procedure; false when none.
  bool FindFunction(const std::string& Name, int32_t& Number, TMemberAttributes& Attributes) const;
  // False for a number that names no procedure.
  bool GetFunctionAttributes(int32_t Number, TMemberAttributes& Attributes) const;
  // Binds when needed, then calls: 0, -1 when the procedure raised an
  // exception, -2 when it has no address (unknown number, no library, not
  // loadable, a name not exported).  Args as TExternalArg says; LPStr texts
  // and references come back changed.
  int32_t CallFunction(int32_t Number, std::vector<TExternalArg>& Args);
  // The same with the argument block of a call (entry 0 the result, entry 1
  // unused, then the declared parameters): the result and what the
  // procedure wrote into references and LPStr texts come back into the
  // entries.
  int32_t CallFunction(int32_t Number, TUserStack& Stack);
  // Loads the library of entry DllIndex unless it is bound and looks up
  // every procedure of it: 1, or 0 at the first failure.
  int32_t BindDll(int32_t DllIndex);
  // The library of FileName, loaded once; nullptr when it cannot be loaded.
  TLibrary* LoadDll(const std::string& FileName);
  // Stores Folder with a trailing "/".
  void SetBasePath(const std::string& Folder) override;
  const std::string& BasePath() const { return FBasePath; }
  // Forgets every declaration and library name.
  void Clear();
  // Unbinds everything and frees every loaded library.
  void UnloadDlls();
  int32_t FunctionCount() const { return static_cast<int32_t>(FFunctions.size()); }
  // The declared library file names in index order.
  std::vector<std::string> DllNames() const;
  int32_t LoadedDllCount() const { return static_cast<int32_t>(FLoadedDlls.size()); }

  // The declarations in the stream format above.  Loading clears first and
  // raises EKdbEngine 49 ("Stream") for a stream that is cut short, whose
  // numbers and indexes lie outside its own tables or that declares more
  // than 18 parameters for a procedure (the list is then empty).
  void SaveToStream(TStream& Stream) const;
  void LoadFromStream(TStream& Stream);
  // The same format as one block of the engine stack.
  void SaveToStack(TKdbStack& Stack) const;
  void RestoreFromStack(TKdbStack& Stack);

private:
  void ReadDeclarations(TStream& Stream);

  std::string FBasePath;
  std::vector<TLoadedDllEntry> FDllNames;
  std::map<std::string, int32_t> FNames;  // upper-case name -> procedure number
  std::vector<TFunction> FFunctions;  // number n at n - 1
  std::vector<std::pair<std::string, std::unique_ptr<TLibrary>>> FLoadedDlls;
};
