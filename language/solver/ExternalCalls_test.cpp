/*
 * Checks the table of external procedures from outside: the cases declare procedures of a test
 * library, call them with argument blocks built by hand and compare the return code and the
 * entries that come back. Small helpers build the declarations, the argument entries and raw
 * stream bytes, so a case states just what matters to it. Procedure numbers follow the order of
 * the declarations, which is why the calls use plain numbers such as 1 and 2. The stream cases
 * compare with bytes written independently of the saving code, so a change of the format shows up
 * even where saving and loading still agree with each other.
 */
#include "language/solver/ExternalCalls.h"

#include <gtest/gtest.h>

#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbStack.h"
#include "foundation/KdbVariant.h"
#include "foundation/MemoryStream.h"
#include "storage/tests/support/EngineErrors.h"

namespace {

// A declaration: the result type and the parameter types (by reference
// when marked), with their native types.
TMemberAttributes Declare(const std::string& Name, std::vector<std::pair<uint16_t, bool>> Entries) {
  TMemberAttributes a;
  a.Name = Name;
  for (auto [type, byRef] : Entries) {
    TEasyMemberParam p;
    p.Type = type;
    p.Flags = byRef ? EasyParamByReference : 0;
    a.Signature.push_back(p);
  }
  // Makes every parameter required. Entries has to hold at least the result, since an empty list
  // would wrap to 65535 here.
  a.RequiredCount = static_cast<uint16_t>(Entries.size() - 1);
  return a;
}

// Both number fields and the text are set in each entry, whichever Kind it has; ArrayData stays
// null.
TExternalArg Arg(TExternalArg::TKind Kind, bool ByRef, int64_t N, double X, std::u16string S) {
  TExternalArg a;
  a.Kind = Kind;
  a.ByReference = ByRef;
  a.IntValue = N;
  a.RealValue = X;
  a.TextValue = std::move(S);
  return a;
}
TExternalArg Int(int64_t N, bool ByRef = false) { return Arg(TExternalArg::Integer, ByRef, N, 0, u""); }
TExternalArg Real(double X, bool ByRef = false) { return Arg(TExternalArg::Double, ByRef, 0, X, u""); }
TExternalArg Text(std::u16string S, bool ByRef = false) { return Arg(TExternalArg::Text, ByRef, 0, 0, std::move(S)); }

// Takes the stream's memory from its start whatever the position is, and passes the size along so
// that zero bytes stay in the string.
std::string Bytes(TcvMemoryStream& S) {
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.GetSize()));
}

const std::string kLibrary = KDB_EXTERNAL_TEST_LIBRARY;

TMemberAttributes Procedure(const char* Name, int32_t Parameters) {
  TMemberAttributes attributes;
  attributes.Name = Name;
  // One entry more than the parameters, because entry 0 is the result: 18 parameters make a
  // signature of 19 entries. The result keeps its default type.
  attributes.Signature.resize(size_t(Parameters) + 1);
  for (int32_t i = 1; i <= Parameters; ++i) attributes.Signature[size_t(i)].Type = 1;
  return attributes;
}

TEST(ExternalCallsTest, DeclarationsByNameAndNumber) {
  TExternalCalls calls;
  EXPECT_EQ(calls.AddFunction("user32.dll", Procedure("MessageBeep", 1), {tntNone, tntI4}), 1);
  EXPECT_EQ(calls.AddFunction("kernel.dll", Procedure("GetTick", 0), {tntI4}), 1);
  EXPECT_EQ(calls.AddFunction("user32.dll", Procedure("Other", 2), {}), 1);
  EXPECT_EQ(calls.AddFunction("x.dll", Procedure("messagebeep", 0), {}), 0) << "names ignore case";
  // user32.dll appears once although two procedures name it, and the refused declaration has left
  // no x.dll behind.
  EXPECT_EQ(calls.DllNames(), (std::vector<std::string>{"user32.dll", "kernel.dll"}));
  int32_t number = 0;
  TMemberAttributes attributes;
  ASSERT_TRUE(calls.FindFunction("GETTICK", number, attributes));
  EXPECT_EQ(number, 2);
  EXPECT_EQ(attributes.Name, "GetTick");
  EXPECT_FALSE(calls.FindFunction("Missing", number, attributes));
  ASSERT_TRUE(calls.GetFunctionAttributes(3, attributes));
  EXPECT_EQ(attributes.Name, "Other");
  EXPECT_FALSE(calls.GetFunctionAttributes(4, attributes));
  EXPECT_FALSE(calls.GetFunctionAttributes(0, attributes));
  // The block holds just a result entry although procedure 1 declares a parameter: what is
  // expected back is the missing address, -2.
  std::vector<TExternalArg> none{TExternalArg{}};
  EXPECT_EQ(calls.CallFunction(1, none), -2);
  // More parameters than the argument block holds.
  EXPECT_THROW(calls.AddFunction("", Procedure("Wide", 19), {}), EKdbEngine);
  // The largest signature accepted. The limit counts parameters, so the result comes on top of the
  // 18.
  EXPECT_EQ(calls.AddFunction("", Procedure("Fits", 18), {}), 1);
  calls.SetBasePath("/data/db");
  EXPECT_EQ(calls.BasePath(), "/data/db/");
  calls.Clear();
  EXPECT_EQ(calls.FunctionCount(), 0);
  EXPECT_TRUE(calls.DllNames().empty());
  // The name index has to be emptied together with the procedures, or GetTick would still lead to
  // number 2 of an empty table.
  EXPECT_FALSE(calls.FindFunction("GetTick", number, attributes));
}

TEST(ExternalCallsTest, DeclaringTwiceInAnotherCaseIsRefused) {
  TExternalCalls calls;
  EXPECT_EQ(1, calls.AddFunction(kLibrary, Declare("AddI4", {{KdbVtInteger, false}}), {}));
  EXPECT_EQ(0, calls.AddFunction(kLibrary, Declare("ADDi4", {{KdbVtInteger, false}}), {}));
  int32_t number = 0;
  TMemberAttributes a;
  // The refused second declaration must change neither the number nor the spelling that the first
  // one stored.
  ASSERT_TRUE(calls.FindFunction("addi4", number, a));
  EXPECT_EQ(1, number);
  EXPECT_EQ("AddI4", a.Name);
  EXPECT_FALSE(calls.FindFunction("Other", number, a));
}

TEST(ExternalCallsTest, LibrariesLoadAtTheFirstCallAndAgainAfterUnloading) {
  TExternalCalls calls;
  calls.AddFunction(kLibrary, Declare("AddI4", {{KdbVtInteger, false}, {KdbVtInteger, false}, {KdbVtInteger, false}}), {});
  calls.AddFunction(kLibrary, Declare("Negative", {{KdbVtInteger, false}}), {});
  EXPECT_EQ(0, calls.LoadedDllCount());
  // Entry 0 receives the result and the parameters follow it, so 2 and 3 go in and the sum 5 comes
  // back in args[0].
  std::vector<TExternalArg> args{Int(0), Int(2), Int(3)};
  ASSERT_EQ(0, calls.CallFunction(1, args));
  EXPECT_EQ(5, args[0].IntValue);
  EXPECT_EQ(1, calls.LoadedDllCount());
  std::vector<TExternalArg> none{Int(0)};
  ASSERT_EQ(0, calls.CallFunction(2, none));
  EXPECT_EQ(-7, none[0].IntValue);  // a 32-bit result, sign-extended
  // Both procedures share one library, so the second call adds no load.
  EXPECT_EQ(1, calls.LoadedDllCount());
  calls.UnloadDlls();
  EXPECT_EQ(0, calls.LoadedDllCount());
  // Unloading drops the bindings but keeps the declarations: number 2 is still valid, and calling
  // it loads the library again.
  ASSERT_EQ(0, calls.CallFunction(2, none));
  EXPECT_EQ(1, calls.LoadedDllCount());
}

TEST(ExternalCallsTest, ArgumentsAndResultsByNativeType) {
  // 4294967301, a value whose low 32 bits are 5, so that a cut to 32 bits can be told from a whole
  // 64-bit pass.
  const int64_t big = (int64_t(1) << 32) + 5;
  // Result and Param are the declared native types and Arg is the value passed. Expected does
  // double duty: its Kind also picks the language type of the result and the field compared. For
  // example, 0x1FF passed as U1 keeps its low byte and comes back as 0xFF.
  struct Case {
    const char* Name;
    TKdbNativeType Result, Param;
    TExternalArg Arg;
    TExternalArg Expected;
  } cases[] = {
      {"EchoI8", tntI8, tntI4, Int(big), Int(5)},        // declared I4: the low 32 bits
      {"EchoI8", tntI8, tntI8, Int(big), Int(big)},      // declared I8: whole
      {"EchoI8", tntI8, tntI4, Real(7.9), Int(7)},       // a real declared I4: its integer part
      {"EchoI8", tntI4, tntI8, Int(-3), Real(-3)},       // an I4 result into a real
      {"EchoU1AsI8", tntI8, tntU1, Int(0x1FF), Int(0xFF)},
      {"EchoI8", tntNone, tntI8, Int(big), Int(5)},       // no native result type: the low 32 bits
      {"Big", tntU4, tntNone, Int(0), Int(3)},
      {"Half", tntR8, tntR8, Real(5), Real(2.5)},
      {"Half", tntNone, tntNone, Real(5), Real(2.5)},
      {"HalfR4", tntR4, tntR4, Real(5), Real(2.5)},
      {"HalfR4", tntR4, tntR4, Int(9), Real(4.5)},
  };
  // Each case gets its own table: EchoI8 and the Half names occur several times, and a second
  // declaration of a name would be refused. The procedure is therefore number 1 each time.
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TExternalCalls calls;
    // The parameter is declared Integer below even when Arg is a real. Half without native types
    // still expects 2.5 from Real(5), so the kind of the entry has to decide there, not the
    // declared type.
    const uint16_t resultType = c.Expected.Kind == TExternalArg::Double ? KdbVtReal : KdbVtInteger;
    // Big takes no parameter, so the signature, the native types and the argument block all have
    // to be one entry shorter.
    const bool noParam = std::string(c.Name) == "Big";
    calls.AddFunction(kLibrary,
                      noParam ? Declare(c.Name, {{resultType, false}})
                              : Declare(c.Name, {{resultType, false}, {KdbVtInteger, false}}),
                      noParam ? std::vector<TKdbNativeType>{c.Result} : std::vector<TKdbNativeType>{c.Result, c.Param});
    std::vector<TExternalArg> args;
    // The result entry starts at zero, which no case expects, so a result that was not written
    // back fails the comparison.
    args.push_back(c.Expected.Kind == TExternalArg::Double ? Real(0) : Int(0));
    if (!noParam) args.push_back(c.Arg);
    ASSERT_EQ(0, calls.CallFunction(1, args));
    if (c.Expected.Kind == TExternalArg::Double) EXPECT_DOUBLE_EQ(c.Expected.RealValue, args[0].RealValue);
    else EXPECT_EQ(c.Expected.IntValue, args[0].IntValue);
  }
}

TEST(ExternalCallsTest, ReferencesAndTextsComeBack) {
  TExternalCalls calls;
  // Result type 0 declares a procedure without a result; what it does is seen in its two
  // references, 41 becoming 42 and 1.5 becoming 3.0.
  calls.AddFunction(kLibrary, Declare("SetRefs", {{0, false}, {KdbVtInteger, true}, {KdbVtReal, true}}), {});
  calls.AddFunction(kLibrary, Declare("FillAnsi", {{KdbVtInteger, false}, {KdbVtString, true}}),
                    {tntI4, tntLPStr});
  calls.AddFunction(kLibrary, Declare("WideLength", {{KdbVtInteger, false}, {KdbVtString, false}}),
                    {tntI4, tntLPWStr});
  calls.AddFunction(kLibrary, Declare("TextResult", {{KdbVtString, false}}), {});
  std::vector<TExternalArg> refs{Int(0), Int(41, true), Real(1.5, true)};
  ASSERT_EQ(0, calls.CallFunction(1, refs));
  EXPECT_EQ(42, refs[1].IntValue);
  EXPECT_EQ(3.0, refs[2].RealValue);
  // A reference of a declared narrower type points at a value of that type.
  TExternalCalls narrow;
  narrow.AddFunction(kLibrary,
                     Declare("SetNarrowRefs", {{0, false}, {KdbVtInteger, true}, {KdbVtReal, true},
                                               {KdbVtInteger, true}, {KdbVtInteger, true}}),
                     {tntNone, tntI4, tntR4, tntI2, tntU1});
  // The start values differ from the expected ones, so a reference that is not written back is
  // noticed.
  std::vector<TExternalArg> narrowRefs{Int(0), Int(0, true), Real(-3.0, true), Int(0, true), Int(-1, true)};
  ASSERT_EQ(0, narrow.CallFunction(1, narrowRefs));
  // A 32-bit -1 has to be sign-extended into the 64-bit entry; without that it would read
  // 4294967295. The I2 reference below needs the same from 16 bits.
  EXPECT_EQ(-1, narrowRefs[1].IntValue);
  EXPECT_EQ(-0.75, narrowRefs[2].RealValue);
  EXPECT_EQ(-1, narrowRefs[3].IntValue);
  // The entry started at -1. If just its lowest byte were replaced by the U1 value 0, it would
  // read -256, so the whole entry has to be rewritten.
  EXPECT_EQ(0, narrowRefs[4].IntValue);
  // The procedure writes 200 bytes into a one-character text: it had 256.
  std::vector<TExternalArg> fill{Int(0), Text(u"a", true)};
  ASSERT_EQ(0, calls.CallFunction(2, fill));
  EXPECT_EQ(1, fill[0].IntValue);
  // Eight characters and 192 more make the 200 written, one byte each in the ANSI text.
  EXPECT_EQ(u"\u00E4nderung" + std::u16string(192, u'x'), fill[1].TextValue);
  // The first letter, U+0141, has no place in Windows-1252, so the text shows that LPWStr hands
  // over wide characters.
  std::vector<TExternalArg> wide{Int(0), Text(u"\u0141\u00E4z")};
  ASSERT_EQ(0, calls.CallFunction(3, wide));
  EXPECT_EQ(3, wide[0].IntValue);
  std::vector<TExternalArg> text{Text(u"")};
  ASSERT_EQ(0, calls.CallFunction(4, text));
  EXPECT_EQ(u"", text[0].TextValue);
}

TEST(ExternalCallsTest, UnboundProceduresAndExceptions) {
  TExternalCalls calls;
  calls.AddFunction(kLibrary, Declare("NotExported", {{KdbVtInteger, false}}), {});
  calls.AddFunction("", Declare("NoLibrary", {{KdbVtInteger, false}}), {});
  calls.AddFunction("/nowhere/lib.so", Declare("Missing", {{KdbVtInteger, false}}), {});
  calls.AddFunction(kLibrary, Declare("Throws", {{KdbVtInteger, false}}), {});
  std::vector<TExternalArg> args{Int(0)};
  // In order: a name the library does not export, no library at all, a library that cannot be
  // loaded, and two numbers outside the table.
  for (int32_t n : {1, 2, 3, 99, 0}) EXPECT_EQ(-2, calls.CallFunction(n, args)) << n;
  // The one unexported name keeps the whole library unbound.
  EXPECT_EQ(-2, calls.CallFunction(4, args));
  // Throws needs a table of its own, where every declared name is exported, so that the library
  // binds. Then -1 reports the exception, as distinct from the -2 of an unbound procedure.
  TExternalCalls good;
  good.AddFunction(kLibrary, Declare("Throws", {{KdbVtInteger, false}}), {});
  EXPECT_EQ(-1, good.CallFunction(1, args));
}

TEST(ExternalCallsTest, DllNamesFindSharedLibrariesInTheBaseFolder) {
  TExternalCalls calls;
  calls.SetBasePath(KDB_EXTERNAL_TEST_DIR);
  // The ending in capitals must be recognised and the file then found under the base folder with
  // the ending .so.
  calls.AddFunction("KdbExtTest.DLL", Declare("Negative", {{KdbVtInteger, false}}), {});
  std::vector<TExternalArg> args{Int(0)};
  ASSERT_EQ(0, calls.CallFunction(1, args));
  EXPECT_EQ(-7, args[0].IntValue);
  // A name with a folder is loaded from that folder only.
  TExternalCalls elsewhere;
  elsewhere.SetBasePath(KDB_EXTERNAL_TEST_DIR);
  elsewhere.AddFunction("/nowhere/KdbExtTest.dll", Declare("Negative", {{KdbVtInteger, false}}), {});
  EXPECT_EQ(-2, elsewhere.CallFunction(1, args));
}

// Declarations written by hand from the stream format.
std::string Fixture(uint32_t Handle, int32_t DllIndex, uint16_t Number, int32_t DllCount) {
  // DllIndex and Number are written unchecked, so the damaged-stream case can ask for values that
  // do not fit the tables.
  std::string s;
  // Shifting puts the lowest byte first whatever the byte order of the machine; a negative index
  // arrives here as its two's complement.
  auto i32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&](uint16_t v) { s += static_cast<char>(v & 0xFF); s += static_cast<char>(v >> 8); };
  auto str = [&](const std::string& t) { u16(static_cast<uint16_t>(t.size())); s += t; };
  i32(1);
  str("Negative");
  u16(Number);
  i32(1);
  str("Negative");
  u16(2);                 // result and one parameter
  s += '\0'; u16(1);      // result: flags 0, Integer
  s += '\2'; u16(2);      // parameter: by reference, Real
  u16(1);                 // required
  s += '\3'; s += '\6';   // I4, R8
  i32(static_cast<uint32_t>(DllIndex));
  i32(static_cast<uint32_t>(DllCount));
  for (int32_t i = 0; i < DllCount; ++i) {
    str(kLibrary);
    i32(Handle);
  }
  return s;
}

TEST(ExternalCallsTest, StreamLayout) {
  TExternalCalls empty;
  TcvMemoryStream none;
  empty.SaveToStream(none);
  // An empty table is its three Int32 counts, all zero: 12 bytes.
  EXPECT_EQ(std::string(12, '\0'), Bytes(none));

  TExternalCalls calls;
  calls.AddFunction(kLibrary, Declare("Negative", {{KdbVtInteger, false}, {KdbVtReal, true}}), {tntI4, tntR8});
  std::vector<TExternalArg> args{Int(0), Real(0, true)};
  ASSERT_EQ(0, calls.CallFunction(1, args));  // bound: the handle is still written as 0
  TcvMemoryStream written;
  calls.SaveToStream(written);
  EXPECT_EQ(Fixture(0, 0, 1, 1), Bytes(written));

  // A stored handle is never taken as bound: the call loads the library.
  const std::string stored = Fixture(0xDEADBEEF, 0, 1, 1);
  TcvMemoryStream in;
  in.WriteBuffer(stored.data(), static_cast<int32_t>(stored.size()));
  // Writing leaves the position at the end, so it has to go back before the loader can read.
  in.SetPosition(0);
  TExternalCalls loaded;
  loaded.LoadFromStream(in);
  TMemberAttributes a;
  ASSERT_TRUE(loaded.GetFunctionAttributes(1, a));
  EXPECT_EQ(2u, a.Signature.size());
  EXPECT_EQ(EasyParamByReference, a.Signature[1].Flags);
  EXPECT_EQ(0, loaded.LoadedDllCount());
  ASSERT_EQ(0, loaded.CallFunction(1, args));
  EXPECT_EQ(-7, args[0].IntValue);

  // The loaded table is bound by now and came from a stream with a handle in it, yet after the
  // trip through the stack the bytes must show handle 0 again.
  TKdbStack stack;
  loaded.SaveToStack(stack);
  TExternalCalls restored;
  restored.RestoreFromStack(stack);
  TcvMemoryStream again;
  restored.SaveToStream(again);
  EXPECT_EQ(Fixture(0, 0, 1, 1), Bytes(again));
}

// One procedure without a library whose signature has 19 parameters.
std::string TooManyParameters() {
  // The length 13 is given because the zeros would otherwise end the text. The bytes are no names,
  // one procedure, the name W, and 20 entries (0x14), which are the result and 19 parameters, one
  // too many.
  std::string s("\0\0\0\0\1\0\0\0\1\0W\x14\0", 13);
  for (int i = 0; i < 20; ++i) s += std::string("\0\1\0", 3);  // flags 0, Integer
  s += std::string("\0\0", 2);                                  // none required
  s += std::string(20, '\0');                                    // no native types
  s += std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8);              // no library; no libraries
  return s;
}

TEST(ExternalCallsTest, DamagedStreamsAreRefused) {
  const std::string good = Fixture(0, 0, 1, 1);
  // Each entry spoils one thing. Cutting three bytes leaves one byte of the four-byte module
  // handle, and the huge count announces 2147483647 names that the stream cannot hold.
  struct Case {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"cut short", good.substr(0, good.size() - 3)},
      {"procedure number 0", Fixture(0, 0, 0, 1)},
      {"procedure number past the table", Fixture(0, 0, 2, 1)},
      {"library index past the table", Fixture(0, 1, 1, 1)},
      {"library index below -1", Fixture(0, -2, 1, 1)},
      {"huge count", std::string("\xFF\xFF\xFF\x7F", 4) + good.substr(4)},
      {"negative count", std::string("\xFF\xFF\xFF\xFF", 4) + good.substr(4)},
      {"more parameters than the argument block holds", TooManyParameters()},
      // A signature holds at least the result.
      {"empty signature", std::string("\0\0\0\0\1\0\0\0\1\0W\0\0\0\0\xFF\xFF\xFF\xFF\0\0\0\0", 23)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TcvMemoryStream in;
    in.WriteBuffer(c.Bytes.data(), static_cast<int32_t>(c.Bytes.size()));
    in.SetPosition(0);
    TExternalCalls calls;
    // Gives the table something to lose: the count of 0 below then shows that a failed load leaves
    // the list empty.
    calls.AddFunction(kLibrary, Declare("Before", {{KdbVtInteger, false}}), {});
    EXPECT_EQ(KdbErrorInvalidParameter, EngineErrorOf([&] { calls.LoadFromStream(in); }));
    EXPECT_EQ(0, calls.FunctionCount());
  }
}

TEST(ExternalCallsTest, NativeTypeNames) {
  TKdbNativeType t;
  ASSERT_TRUE(NativeTypeFromName("lpstr", t));
  EXPECT_EQ(tntLPStr, t);
  ASSERT_TRUE(NativeTypeFromName("R8", t));
  EXPECT_EQ(tntR8, t);
  // The empty name is valid and means no native type, so true comes back with tntNone.
  ASSERT_TRUE(NativeTypeFromName("", t));
  EXPECT_EQ(tntNone, t);
  // The digits in a type name count bytes, as I2 is the 16-bit type; I16 is no name.
  EXPECT_FALSE(NativeTypeFromName("I16", t));
}

}  // namespace
