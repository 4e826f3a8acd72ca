/*
 * Evaluates hand-built code that makes calls and checks the error, the value and the variables
 * left behind. The code is assembled byte by byte with TCodeWriter and names members and
 * procedures by number, so the order in which a fixture registers them is part of each test.
 * Object and global calls end in TProbe, which copies its argument stack into GSeen for the test
 * to read afterwards. Module procedures have no stored body here: a C++ hook plays it, working on
 * the locals through frame-relative numbers and returning 0 or a negated error code. The later
 * fixtures let these hooks evaluate further calls, to show that frames nest, start fresh and
 * disappear.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <functional>
#include <tuple>

#include "foundation/KdbErrorCodes.h"
#include "language/solver/ExternalCalls.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "language/solver/tests/support/CoreSolverFixture.h"
#include "language/values/tests/support/TestValues.h"

namespace {

using W = TCodeWriter;

// What the probe's members saw in their last call.
struct TSeen {
  // Stays -1 until a member is called, so a test that resets GSeen can prove that nothing was
  // called.
  int32_t Member = -1;
  bool Read = false;
  int32_t Count = 0;
  std::vector<std::vector<uint8_t>> Entries;
  int32_t TextRoom = 0;
};
// Shared by all probes because the solver creates them through CreateObject and the tests hold no
// pointer to them. It keeps the last call alone: a second call overwrites the first.
TSeen GSeen;

TEasyMemberParam Param(const char* Name, uint16_t Type, bool Reference = false, int32_t Dimensions = 0) {
  return TEasyMemberParam{Name, Type, Reference ? EasyParamByReference : uint16_t(0), Dimensions};
}

// Builds the description of one member. Result 0 declares no result; Required is the number of
// leading arguments a call must supply, so Sum with 1 may leave out b and c.
TMemberAttributes Member(const char* Name, uint16_t Result, std::vector<TEasyMemberParam> Params,
                         uint16_t Required = 0, bool Property = false) {
  TMemberAttributes m;
  m.Name = Name;
  m.IsProperty = Property;
  m.RequiredCount = Required;
  // Entry 0 of the signature is the result, so the parameters start at entry 1.
  m.Signature.push_back(TEasyMemberParam{"", Result, 0, 0});
  for (auto& p : Params) m.Signature.push_back(p);
  return m;
}

// Object whose members answer in fixed ways, chosen by member number. It serves both "Probe" and
// ":Glob", so the same numbers arrive with different signatures.
class TProbe : public TEasyObject {
public:
  using TEasyObject::TEasyObject;
  // Entry 0 of the stack takes the result and the arguments start at entry 2. A return of 0 is
  // success; a failure returns the negated error code.
  int32_t CallMember(int32_t MemberNo, TUserStack& Stack, bool, bool Read) override {
    GSeen.Member = MemberNo;
    GSeen.Read = Read;
    // The entries are copied since the stack belongs to the call. Entries 0 and 1 are taken
    // whatever their kind, then copying stops at the first entry of kind 0: three arguments give 5
    // copies, one gives 3.
    GSeen.Entries.clear();
    for (int32_t i = 0; i < UserStackEntries && (i < 2 || Stack.Kind(i) != 0); ++i)
      GSeen.Entries.emplace_back(Stack.Entry(i), Stack.Entry(i) + UserStackEntrySize);
    switch (MemberNo) {
      case 1:  // Sum(a, b, c)
        // The kind is tested because member 1 of ":Glob" comes here too, and its result is
        // declared as an integer.
        if (Stack.Kind(0) == UskText) Stack.SetText(0, u"ok");
        break;
      case 2:  // Prop
        // A write passes the new value in entry 2 and expects no result, so entry 0 is left alone.
        if (Read) Stack.SetInt64(0, 42);
        break;
      case 3: {  // Fill(var s)
        // For a by-reference text, entry 2 points to a buffer of UTF-16 units that the member
        // changes in place.
        auto* buffer = static_cast<char16_t*>(Stack.Pointer(2));
        GSeen.TextRoom = 0;
        while (buffer[GSeen.TextRoom] != 0 || GSeen.TextRoom < 2) ++GSeen.TextRoom;
        // 1023 units and the terminating zero take 1024 units, or 2048 bytes, of the buffer.
        std::u16string text(1023, u'y');
        std::memcpy(buffer, text.data(), text.size() * 2);
        buffer[1023] = 0;
        break;
      }
      case 4: {  // Shrink(var a[])
        void* elements = Stack.Pointer(2);
        // Lowers the element count to 3; the caller's array is expected to take over this count.
        // Elements count from 0, so index 2 below is the last one left.
        SetCountedArray(elements, UskInt64, 3);
        static_cast<int64_t*>(elements)[2] = 33;
        Stack.SetPointer(2, elements);
        break;
      }
      case 5:  // Stamp(var d DateTime)
        // A date and time travels as a double; on the way back it must become a time stamp again,
        // equal to FloatToKdbTimeStamp(2.5).
        Stack.SetDouble(2, 2.5);
        break;
      case 7:
        // Evaluation reports this as the positive KdbErrorReadFile, after a further call of member
        // 0.
        return -KdbErrorReadFile;
      default:
        break;
    }
    return 0;
  }
};

// Hands the member list to the solver and creates a probe for each object asked for.
class TProbeClass : public TEasyObjectClass {
public:
  TProbeClass(const char* Name, TMemberAttributesList Members) : TEasyObjectClass(Name, Members, "") {}
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override {
    return std::make_unique<TProbe>(Session, ClassId);
  }
};

class CoreSolverCallsTest : public CoreSolverTest {
protected:
  // FClass has to be set by the time the base SetUp returns, because SetUp below declares a
  // variable of that class.
  void RegisterClasses() override {
    // The position in this list, counted from 1, is the member number in the code and in the
    // switch of CallMember: Sum is 1, Fails is 7. Inserting a member in between shifts those after
    // it.
    TMemberAttributesList members = {
        Member("Sum", KdbVtString, {Param("a", KdbVtInteger), Param("b", KdbVtReal), Param("c", KdbVtString)}, 1),
        Member("Prop", KdbVtInteger, {}, 0, true),
        Member("Fill", 0, {Param("s", KdbVtString, true)}, 1),
        Member("Shrink", 0, {Param("a", KdbVtInteger, true, 1)}, 1),
        Member("Stamp", 0, {Param("d", KdbVtDateTime, true)}, 1),
        Member("Day", 0, {Param("d", KdbVtDate)}, 1),
        Member("Fails", 0, {}),
    };
    FClass = RegisterEasyClass(std::make_unique<TProbeClass>("Probe", members));
    TMemberAttributesList globals;
    // 110 members are needed so that the last one, number 110, exists for the test that expects it
    // to arrive as member 0.
    for (int i = 1; i <= 110; ++i) globals.push_back(Member(("G" + std::to_string(i)).c_str(), KdbVtInteger, {}));
    FGlobals = RegisterEasyClass(std::make_unique<TProbeClass>(":Glob", globals));
  }
  void SetUp() override {
    CoreSolverTest::SetUp();
    FObject = FVars->DeclareVariable("o", false, FClass);
    TKdbVariant object;
    // The class number doubles as the value type of an object variable.
    KdbVarSetObject(object, TKdbValueType(FClass), FSolver->NewObject(FClass), false);
    FVars->SetVariable(FObject, object);
    // Comes last, so that nothing done while setting up shows in the record.
    GSeen = TSeen();
  }
  // o.<member>
  W OnObject(uint8_t Opcode, uint16_t Member) {
    W w;
    // Writes the variable, the member operator and the opcode; the member number follows as a raw
    // two-byte word. Callers append the argument list or an assignment to the result.
    w.Var(FObject).Op(ocMember).Op(Opcode);
    AppendCodeWord(w.Bytes, Member);
    return w;
  }
  uint16_t FClass = 0;
  uint16_t FGlobals = 0;
  int32_t FObject = 0;
};

TEST_F(CoreSolverCallsTest, OptionalArgumentsArriveAsZeroValues) {
  // Sum with one, two and three arguments; the index n is thus the number of optional arguments
  // given.
  const TKdbCode calls[] = {
      OnObject(ocMethod, 1).Op(ocOpen).Int(5).Op(ocClose),
      OnObject(ocMethod, 1).Op(ocOpen).Int(5).Op(ocComma).Real(1.5).Op(ocClose),
      OnObject(ocMethod, 1).Op(ocOpen).Int(5).Op(ocComma).Real(1.5).Op(ocComma).Str(u"x").Op(ocClose),
  };
  for (int32_t n = 0; n < 3; ++n) {
    TEvaluation e = Eval(calls[n]);
    ASSERT_EQ(e.Error, 0) << n;
    EXPECT_EQ(e.Value.Text, u"ok");
    ASSERT_EQ(GSeen.Member, 1);
    // Entries 0 and 1 plus three arguments: the count is 5 even when b and c are left out.
    ASSERT_EQ(GSeen.Entries.size(), 5u);
    // Puts the copied entries back into a stack so that its typed accessors can read them after
    // the call.
    TUserStack seen;
    for (int i = 0; i < 5; ++i) std::memcpy(seen.Bytes.data() + i * 16, GSeen.Entries[size_t(i)].data(), 16);
    EXPECT_EQ(seen.Int64(2), 5);
    EXPECT_EQ(seen.Kind(3), UskDouble);
    // For n = 0 the argument b was left out and must still arrive as a double, with the value 0.0.
    EXPECT_EQ(seen.Double(3), n >= 1 ? 1.5 : 0.0);
    EXPECT_EQ(seen.Kind(4), UskText);
  }
  // Without an argument list even the one required argument is missing.
  EXPECT_EQ(Eval(OnObject(ocMethod, 1)).Error, KdbErrorTooFewArguments);
}

TEST_F(CoreSolverCallsTest, PropertiesReadAndWrite) {
  TEvaluation e = Eval(OnObject(ocProperty, 2));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VInteger, 42);
  EXPECT_TRUE(GSeen.Read);
  // The same property code followed by an assignment turns the read into a write.
  e = Eval(OnObject(ocProperty, 2).Op(ocAssign).Int(7));
  ASSERT_EQ(e.Error, 0);
  EXPECT_FALSE(GSeen.Read);
  ASSERT_EQ(GSeen.Entries.size(), 3u);
  EXPECT_EQ(GSeen.Entries[0][4], 0) << "no result";
  // The value of an entry starts at byte 8, so on a little-endian machine this is the low byte of
  // the assigned 7.
  EXPECT_EQ(GSeen.Entries[2][8], 7);
}

TEST_F(CoreSolverCallsTest, ByReferenceArgumentsComeBack) {
  const int32_t s = FVars->DeclareVariable("s", false, KdbVtString);
  ASSERT_EQ(Eval(OnObject(ocMethod, 3).Op(ocOpen).Var(s).Op(ocClose)).Error, 0);
  // The variable had no text before the call, yet it receives all 1023 characters, so the buffer's
  // room doesn't depend on the text passed in.
  EXPECT_EQ(ValueOf(s).Text, std::u16string(1023, u'y'));

  const int32_t a = NewIntArray("a", 9);
  ASSERT_EQ(Eval(OnObject(ocMethod, 4).Op(ocOpen).Array(a, 1).Op(ocClose)).Error, 0);
  // The array variable itself must shrink to the count the member set, not just receive changed
  // elements.
  EXPECT_EQ(FVars->GetArrayItemCount(a), 3);
  TKdbVariant element;
  FVars->GetArrayVariable(a)->GetElementAt(2, element);
  EXPECT_EQ(element.VInteger, 33);

  const int32_t d = FVars->DeclareVariable("d", false, KdbVtDateTime);
  ASSERT_EQ(Eval(OnObject(ocMethod, 5).Op(ocOpen).Var(d).Op(ocClose)).Error, 0);
  EXPECT_EQ(ValueOf(d).VType, KdbVtDateTime);
  EXPECT_EQ(ValueOf(d).VTimeStamp, FloatToKdbTimeStamp(2.5));

  // A constant has no variable to write back to, so it is refused for a by-reference parameter.
  EXPECT_EQ(Eval(OnObject(ocMethod, 3).Op(ocOpen).Str(u"x").Op(ocClose)).Error, KdbErrorVariableExpected);
}

TEST_F(CoreSolverCallsTest, EarlyDatesAndInvalidObjects) {
  // 1 January of year 0 as a packed date: year 0, month 1, day 1.
  TKdbCode early = OnObject(ocMethod, 6).Op(ocOpen).Op(ocDate);
  // The day fills bits 0 to 4, the month starts at bit 5 and the year at bit 9: 0 + 32 + 1 = 33.
  AppendCodeInt32(early, (0 << 9) | (1 << 5) | 1);
  early += W().Op(ocClose).Bytes;
  // Makes the -1 checks below meaningful: the record must stay untouched by the refused date and
  // by the empty object.
  GSeen = TSeen();
  EXPECT_EQ(Eval(early).Error, KdbErrorInvalidParameter);
  // The error text names the parameter whose argument was refused.
  EXPECT_EQ(FSolver->ErrorText, u"d");
  EXPECT_EQ(GSeen.Member, -1);
  // Mode 1 checks the code without calling the member, and the date is then accepted: its refusal
  // belongs to the execution of the call.
  EXPECT_EQ(Eval(early, 1).Error, 0);

  // Declared with the class but never given an object.
  const int32_t empty = FVars->DeclareVariable("e", false, FClass);
  TKdbCode call = W().Var(empty).Op(ocMember).Op(ocMethod);
  AppendCodeWord(call, 7);
  EXPECT_EQ(Eval(call).Error, KdbErrorInvalidObject);
  EXPECT_EQ(GSeen.Member, -1) << "nothing is called";
  // A class's own failure.
  EXPECT_EQ(Eval(OnObject(ocMethod, 7)).Error, KdbErrorReadFile);
  // Member 7 ran first and failed; the record shows the later call of member 0.
  EXPECT_EQ(GSeen.Member, 0) << "its text is asked for";
  // No object in hand.
  EXPECT_EQ(Eval(W().Op(ocMethod).Op(1).Op(0)).Error, KdbErrorObjectNeeded);
}

// The heaviest level measured is the argument of a method call.  Nested
// one level below the bound, calls are evaluated on the smallest stack an
// evaluation runs on (the threads library's default without a stack limit;
// under the sanitizers the 8 MB their tests run on), without the stack
// probe stepping in; at the bound they fail with 60.
TEST_F(CoreSolverCallsTest, TheDeepestNestingFitsTheSmallestThreadStack) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t SmallestStack = 8 << 20;
#else
  constexpr size_t SmallestStack = 2 << 20;
#endif
  // Each level opens Sum(1, 1.5, and leaves its third argument to the next level; the innermost
  // gets "x". Two levels give o.Sum(1, 1.5, o.Sum(1, 1.5, "x")). This works because Sum returns a
  // text, which is what c expects.
  auto nested = [&](int32_t Levels) {
    TKdbCode code;
    for (int32_t i = 0; i < Levels; ++i) code += OnObject(ocMethod, 1).Op(ocOpen).Int(1).Op(ocComma).Real(1.5).Op(ocComma);
    code += W().Str(u"x");
    // The closing code is a single byte, so a run of Levels such bytes closes all the calls.
    return code + TKdbCode(size_t(Levels), char(ocClose));
  };
  const TKdbCode deepest = nested(KdbMaxCodeNesting - 1);
  const TKdbCode tooDeep = nested(KdbMaxCodeNesting);
  TEvaluation answers[2];
  // A thread starts at a plain function pointer, so the static Run gets the job as its argument
  // and calls the stored lambda. The job lives on this stack frame and has to outlast the thread.
  struct TJob {
    std::function<void()> Body;
    static void* Run(void* Job) {
      static_cast<TJob*>(Job)->Body();
      return nullptr;
    }
  } job{[&] {
    // The thread stores its answers and the checks wait until it is joined; after the join they
    // can be read without a lock.
    answers[0] = Eval(deepest);
    answers[1] = Eval(tooDeep);
  }};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The size must be in the attributes before the thread is created; a running thread keeps the
  // stack it started with.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, SmallestStack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, &TJob::Run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(answers[0].Error, 0);
  // The "ok" of the outermost call shows that each inner result was passed outwards as an
  // argument.
  EXPECT_EQ(answers[0].Value.Text, u"ok");
  EXPECT_EQ(answers[1].Error, KdbErrorExpressionTooLong);
}

TEST_F(CoreSolverCallsTest, GlobalFunctionOfRemainder109ReachesMemberZero) {
  TKdbCode call = W().Op(ocGlobalFunction);
  // The class and the member are packed into one 16-bit code, so a global function needs no object
  // in front of it.
  AppendCodeWord(call, uint16_t(EasyMemberCode(FGlobals, 110)));
  ASSERT_EQ(Eval(call).Error, 0);
  EXPECT_EQ(GSeen.Member, 0);
  TKdbCode first = W().Op(ocGlobalFunction);
  AppendCodeWord(first, uint16_t(EasyMemberCode(FGlobals, 1)));
  ASSERT_EQ(Eval(first).Error, 0);
  // The lowest member keeps its own number, in contrast to 110, which arrives as 0.
  EXPECT_EQ(GSeen.Member, 1);
  // An undeclared external procedure.
  TKdbCode external = W().Op(ocExternalCall);
  AppendCodeWord(external, 1);
  EXPECT_EQ(Eval(external).Error, KdbErrorMemberNotFound);
}

// Item 231 calls procedures of the test library through the argument
// block: results, references and LPStr texts come back into the program.
TEST_F(CoreSolverCallsTest, ExternalProceduresOfALibrary) {
  // The services hand out an interface; AddFunction needs the concrete class behind it.
  auto* calls = dynamic_cast<TExternalCalls*>(&FServices->ExternalCalls());
  ASSERT_NE(calls, nullptr);
  const std::string library = KDB_EXTERNAL_TEST_LIBRARY;
  // The order of these declarations gives the numbers used with external() below: AddI4 is 1,
  // Negative is 7.
  calls->AddFunction(library, Member("AddI4", KdbVtInteger, {Param("a", KdbVtInteger), Param("b", KdbVtInteger)}, 2),
                     {});
  calls->AddFunction(library, Member("SetRefs", 0, {Param("i", KdbVtInteger, true), Param("x", KdbVtReal, true)}, 2),
                     {});
  // The native types list the result first and then the parameters: here a 4-byte integer and an
  // ANSI text. An empty list, as for AddI4, leaves the types to the declared signature.
  calls->AddFunction(library, Member("FillAnsi", KdbVtInteger, {Param("s", KdbVtString, true)}, 1),
                     {tntI4, tntLPStr});
  calls->AddFunction(library, Member("Half", KdbVtReal, {Param("x", KdbVtReal)}, 1), {});
  calls->AddFunction(library, Member("FillWide", 0, {Param("s", KdbVtString, true)}, 1), {tntNone, tntLPWStr});
  calls->AddFunction(library, Member("Throws", KdbVtInteger, {}), {});
  // The library name is deliberately wrong. Declaring the function raises nothing here; the error
  // appears when it is called.
  calls->AddFunction(library + ".missing", Member("Negative", KdbVtInteger, {}), {});
  auto external = [](uint16_t Number) {
    W w;
    w.Op(ocExternalCall);
    AppendCodeWord(w.Bytes, Number);
    return w;
  };

  TEvaluation e = Eval(external(1).Op(ocOpen).Int(2).Op(ocComma).Int(3).Op(ocClose));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VType, KdbVtInteger);
  EXPECT_EQ(e.Value.VInteger, 5);

  const int32_t i = FVars->DeclareVariable("i", false, KdbVtInteger);
  const int32_t x = FVars->DeclareVariable("x", false, KdbVtReal);
  TKdbVariant value;
  KdbVarSetInt(value, false, 41);
  FVars->SetVariable(i, value);
  KdbVarSetReal(value, false, 1.5);
  FVars->SetVariable(x, value);
  ASSERT_EQ(Eval(external(2).Op(ocOpen).Var(i).Op(ocComma).Var(x).Op(ocClose)).Error, 0);
  // SetRefs adds 1 to i and doubles x: 41 becomes 42 and 1.5 becomes 3.0.
  EXPECT_EQ(ValueOf(i).VInteger, 42);
  EXPECT_EQ(ValueOf(x).VReal, 3.0);

  const int32_t s = FVars->DeclareVariable("s", false, KdbVtString);
  KdbVarSetString(value, u"a", false);
  FVars->SetVariable(s, value);
  e = Eval(external(3).Op(ocOpen).Var(s).Op(ocClose));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VInteger, 1);
  // The text comes back longer than the "a" passed in, with 8 + 192 = 200 characters, and its
  // first letter shows that the ANSI bytes were converted to UTF-16.
  EXPECT_EQ(ValueOf(s).Text, u"\u00E4nderung" + std::u16string(192, u'x'));

  e = Eval(external(4).Op(ocOpen).Real(5).Op(ocClose));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VReal, 2.5);

  // A by-reference wide text has the room of the argument block.
  KdbVarSetString(value, std::u16string(20, u'a'), false);
  FVars->SetVariable(s, value);
  ASSERT_EQ(Eval(external(5).Op(ocOpen).Var(s).Op(ocClose)).Error, 0);
  // 20 characters went in and 1023 come back: the length of the passed text doesn't limit the
  // answer.
  EXPECT_EQ(ValueOf(s).Text, std::u16string(1023, u'y'));

  EXPECT_EQ(Eval(external(6)).Error, KdbErrorExternalProcFailed);
  // For a failed call the error text is the name of the procedure.
  EXPECT_EQ(FSolver->ErrorText, u"Throws");
  EXPECT_EQ(Eval(external(7)).Error, KdbErrorExternalProcNotFound);
  EXPECT_EQ(FSolver->ErrorText, u"Negative");
  // Checking the code calls nothing.
  KdbVarSetInt(value, false, 41);
  FVars->SetVariable(i, value);
  // i was set back to 41 because the earlier call left 42 in it; a call made during the check
  // would raise it again.
  ASSERT_EQ(Eval(external(2).Op(ocOpen).Var(i).Op(ocComma).Var(x).Op(ocClose), 1).Error, 0);
  EXPECT_EQ(ValueOf(i).VInteger, 41);
}

// Procedures declared in modules.
class CoreSolverProceduresTest : public CoreSolverTest {
protected:
  // Declares Twice(x, r) in a module. The module has to be begun before the procedure is added,
  // and the locals go to the newest procedure, whose number is the current procedure count.
  void SetUp() override {
    CoreSolverTest::SetUp();
    int32_t error = 0;
    FModule = FVars->AddModule("Main.mod", "", "", "", 0, error);
    FVars->BeginModule(FModule);
    FProc = FVars->AddProcedure("Twice", error);
    FVars->AddProcLocalVar(FVars->GetProcedureCount(), "x", {}, {}, 0, KdbVarKindScalar, KdbVtInteger);
    // The reference flag ties r to the caller's variable, so an assignment to r inside the
    // procedure must reach that variable.
    FVars->AddProcLocalVar(FVars->GetProcedureCount(), "r", {}, {}, KdbVarFlagReference, KdbVarKindScalar,
                           KdbVtInteger);
    // The first two locals are the parameters; as there are no others, Twice has no private
    // locals.
    FProc->SetParamCount(2);
    FProc->SetResultType(KdbVtInteger);
    // Called in place of the body, once the arguments are bound and the frame stands.
    FSolver->SetProcedureHook([this](int16_t, TKdbDbContext*, TKdbVariant& Result, int32_t) {
      ++FRuns;
      // Captured during the run, since the solver's setting is expected to be restored when the
      // call ends.
      FStrictInside = FSolver->StrictTyping;
      // r := x * 2 through the frame-relative numbers of the locals.
      TKdbVariant x;
      uint16_t level = 0;
      FVars->ReadVariable(KdbFrameRelative | 1, 3, level, x);
      KdbVarSetInt(x, false, x.VInteger * 2);
      FVars->SetVariable(KdbFrameRelative | 2, x);
      // The result differs from what r receives, so the test can tell the two ways back apart.
      KdbVarSetInt(Result, false, 1);
      return 0;
    });
  }
  // Builds a call of procedure 1 with two arguments given as ready-made code, so a test can pass a
  // constant, a variable or an expression.
  TKdbCode Call(const TKdbCode& First, const TKdbCode& Second) {
    TKdbCode code = W().Op(ocProcedure);
    AppendCodeWord(code, 1);
    code += W().Op(ocOpen).Code(First).Op(ocComma).Code(Second).Op(ocClose).Bytes;
    return code;
  }
  int16_t FModule = 0;
  TKdbEasyProc* FProc = nullptr;
  int32_t FRuns = 0;
  bool FStrictInside = false;
};

TEST_F(CoreSolverProceduresTest, ArgumentsAreBoundInTheProceduresFrame) {
  const int32_t r = NewVariable("res", KdbVtInteger, 0);
  // The highest number in use before the call; the frame's locals are numbered above it and must
  // be gone afterwards.
  const int32_t highest = FVars->GetLastVariableNo();
  TEvaluation e = Eval(Call(W().Int(21), W().Var(r)));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VInteger, 1);
  EXPECT_EQ(ValueOf(r).VInteger, 42);
  EXPECT_EQ(FRuns, 1);
  EXPECT_EQ(FVars->GetLastVariableNo(), highest) << "the frame is gone";
  // -1 means that no procedure frame is active.
  EXPECT_EQ(FVars->FrameBase(), -1);

  // A checking pass runs nothing and gives the zero value.
  e = Eval(Call(W().Int(21), W().Var(r)), 1);
  // KdbEvaluateVolatile isn't a failure: it says that the value is known only at execution.
  // EvaluateAtCompileTime also takes it as success.
  EXPECT_EQ(e.Error, KdbEvaluateVolatile);
  EXPECT_EQ(e.Value.VType, KdbVtInteger);
  EXPECT_EQ(e.Value.VInteger, 0);
  EXPECT_EQ(FRuns, 1);

  // A constant for a by-reference parameter.
  EXPECT_EQ(Eval(Call(W().Int(21), W().Int(3))).Error, KdbErrorVariableExpected);
  // The frame must also be removed when binding fails halfway: x was already given its 21 when r
  // was refused.
  EXPECT_EQ(FVars->GetLastVariableNo(), highest);
}

TEST_F(CoreSolverProceduresTest, StrictProceduresBindUnderStrictTyping) {
  const int32_t r = NewVariable("res", KdbVtInteger, 0);
  FProc->SetStrictTyping(true);
  // Under strict typing a real isn't converted for an integer parameter; the call fails before the
  // body runs.
  EXPECT_EQ(Eval(Call(W().Real(2.5), W().Var(r))).Error, KdbErrorTypeMismatch);
  // The solver takes on the procedure's setting for the call and has to get its own back, after a
  // failed binding as well as after a completed call.
  EXPECT_FALSE(FSolver->StrictTyping);
  EXPECT_EQ(FRuns, 0);
  ASSERT_EQ(Eval(Call(W().Int(2), W().Var(r))).Error, 0);
  EXPECT_TRUE(FStrictInside);
  EXPECT_FALSE(FSolver->StrictTyping);
  FProc->SetStrictTyping(false);
  // The same argument is accepted once the procedure is no longer strict.
  ASSERT_EQ(Eval(Call(W().Real(2.5), W().Var(r))).Error, 0);
  EXPECT_FALSE(FStrictInside);
}

// Procedures that call themselves through another, each call with locals
// of its own:
//   Down(n: Integer; a: Integer; t: String; s, k: Integer): Integer
//     a := n * 10, t := "v" + n; for n > 0 it adds Via(n - 1) to a copy of
//     a, read from a code (n even) or from a loop over its locals s and k
//     (n odd); the result is a plus what Via gave
//   Via(m: Integer; b: Integer): Integer   b := m, then Down(m)
// Every call must find its locals fresh (zero, empty text) and, after the
// calls it made, as it left them.
class CoreSolverRecursionTest : public CoreSolverTest {
protected:
  static TKdbVariant IntValue(int64_t N) {
    TKdbVariant value;
    KdbVarSetInt(value, false, N);
    return value;
  }
  static TKdbVariant TextValue(std::u16string Text) {
    TKdbVariant value;
    KdbVarSetString(value, std::move(Text), false);
    return value;
  }
  // Compares the type too, so an unset value doesn't pass for an integer 0.
  static bool IsInt(const TKdbVariant& Value, int64_t N) { return Value.VType == KdbVtInteger && Value.VInteger == N; }
  static bool IsText(const TKdbVariant& Value, const std::u16string& Text) {
    return Value.VType == KdbVtString && Value.Text == Text;
  }
  // Numbers relative to the running frame: the flag plus the position of the local, counted from
  // 1. The same number therefore means another variable in each nested call.
  static constexpr uint16_t First = KdbFrameRelative | 1, Second = KdbFrameRelative | 2,
                            Third = KdbFrameRelative | 3, Fourth = KdbFrameRelative | 4,
                            Fifth = KdbFrameRelative | 5;
  void SetUp() override {
    CoreSolverTest::SetUp();
    int32_t error = 0;
    FVars->BeginModule(FVars->AddModule("Main.mod", "", "", "", 0, error));
    // A failed ASSERT here leaves just this lambda, not SetUp; it compiles because the lambda
    // returns nothing.
    auto add = [&](const char* Name, std::vector<std::pair<const char*, uint16_t>> Locals) {
      TKdbEasyProc* procedure = FVars->AddProcedure(Name, error);
      ASSERT_NE(procedure, nullptr);
      for (const auto& [name, type] : Locals)
        FVars->AddProcLocalVar(FVars->GetProcedureCount(), name, {}, {}, 0, KdbVarKindScalar, type);
      // Just the first local is a parameter; the others aren't bound by the call and must start at
      // their zero values.
      procedure->SetParamCount(1);
      procedure->SetResultType(KdbVtInteger);
    };
    add("Down", {{"n", KdbVtInteger}, {"a", KdbVtInteger}, {"t", KdbVtString}, {"s", KdbVtInteger},
                 {"k", KdbVtInteger}});
    add("Via", {{"m", KdbVtInteger}, {"b", KdbVtInteger}});
    // Down was added first and is procedure 1; Via is 2. FCalls counts the runs of both.
    FSolver->SetProcedureHook([this](int16_t, TKdbDbContext*, TKdbVariant& Result, int32_t Procedure) {
      ++FCalls;
      return Procedure == 1 ? RunDown(Result) : RunVia(Result);
    });
  }
  TKdbVariant Local(uint16_t Number) {
    TKdbVariant value;
    uint16_t level = 0;
    EXPECT_EQ(FVars->ReadVariable(Number, KdbModeExecute, level, value), 0);
    return value;
  }
  void SetLocal(uint16_t Number, TKdbVariant Value) { EXPECT_EQ(FVars->SetVariable(Number, Value), 0); }
  static TKdbCode Call(uint16_t Procedure, const TKdbCode& Argument) {
    TKdbCode code = W().Op(ocProcedure);
    AppendCodeWord(code, Procedure);
    code += W().Op(ocOpen).Code(Argument).Op(ocClose).Bytes;
    return code;
  }
  // Checks that the locals are fresh, fills them, makes the nested call and checks them again.
  // Down(2) sets a to 20 and gets 10 from Via(1), which gives 30.
  int32_t RunDown(TKdbVariant& Result) {
    const int64_t n = Local(First).VInteger;
    const std::string where = "Down(" + std::to_string(n) + ")";
    // Looking up a name inside the body must give the frame-relative number, not the absolute
    // slot.
    EXPECT_EQ(FVars->FindVariable("a"), Second) << where;
    // n is left out because it already holds the argument.
    for (const uint16_t fresh : {Second, Fourth, Fifth}) EXPECT_TRUE(IsInt(Local(fresh), 0)) << where;
    EXPECT_TRUE(IsText(Local(Third), u"")) << where;
    SetLocal(Second, IntValue(n * 10));
    SetLocal(Third, TextValue(u"v" + AnsiToWide(std::to_string(n))));
    int64_t inner = 0;
    if (n > 0) {
      // The argument n - 1 uses a frame-relative number, so it must be evaluated in this frame,
      // before the number starts to mean the local of Via.
      const TKdbCode call = Call(2, W().Var(First).Op(ocMinus).Int(1));
      TKdbVariant value;
      uint16_t level = 0;
      if (n % 2 == 0) {
        // EvaluateCode reports errors as positive codes, while a hook returns them negated.
        if (const int32_t error = FSolver->EvaluateCode(level, call, value); error != 0) return -error;
        inner = value.VInteger;
      } else {
        // NLoop(k, 0, s := s + Via(n - 1)) over the locals s and k.
        const TKdbCode loop =
            W().Loop(Fifth, W().Int(0).Op(ocComma).Var(Fourth).Op(ocAssign).Var(Fourth).Op(ocPlus).Code(call));
        if (const int32_t error = FSolver->EvaluateCode(level, loop, value); error != 0) return -error;
        // The loop's limit is inclusive, so a limit of 0 gives one pass, and as s starts at 0 it
        // ends with just what Via gave.
        inner = Local(Fourth).VInteger;
      }
    }
    EXPECT_TRUE(IsInt(Local(First), n)) << where;
    EXPECT_TRUE(IsInt(Local(Second), n * 10)) << where;
    EXPECT_TRUE(IsText(Local(Third), u"v" + AnsiToWide(std::to_string(n)))) << where;
    KdbVarSetInt(Result, false, Local(Second).VInteger + inner);
    return 0;
  }
  int32_t RunVia(TKdbVariant& Result) {
    const int64_t m = Local(First).VInteger;
    EXPECT_TRUE(IsInt(Local(Second), 0)) << "Via(" << m << ")";
    SetLocal(Second, IntValue(m));
    uint16_t level = 0;
    const int32_t error = FSolver->EvaluateCode(level, Call(1, W().Var(First)), Result);
    // Checked even if the inner call failed, since b has to survive that too.
    EXPECT_TRUE(IsInt(Local(Second), m)) << "Via(" << m << ")";
    return error > 0 ? -error : 0;
  }
  int32_t FCalls = 0;
};

TEST_F(CoreSolverRecursionTest, EveryCallHasLocalsOfItsOwn) {
  // These have the same names as two locals of Down, so a mix-up between program variables and
  // locals would show in the sums.
  const int32_t s = NewVariable("s", KdbVtInteger, 0);
  const int32_t k = NewVariable("k", KdbVtInteger, 0);
  const int32_t highest = FVars->GetLastVariableNo();
  // Down(7) = 10 * (7 + 6 + ... + 1); each run again finds the locals the
  // runs before left.
  for (int run = 0; run < 3; ++run) {
    FCalls = 0;
    TEvaluation e = Eval(Call(1, W().Int(7)));
    ASSERT_EQ(e.Error, 0) << run;
    EXPECT_EQ(e.Value.VInteger, 280) << run;
    // Down runs for 7 down to 0, which is 8 times, and Via 7 times between them. The value is 10 *
    // 28 = 280, as Down(0) adds nothing.
    EXPECT_EQ(FCalls, 15) << run;
    // From a loop of the program: NLoop(k, 2, s := s + Down(k + 5)).
    FVars->SetVariable(s, IntValue(0));
    e = Eval(W().Loop(uint16_t(k), W().Int(2).Op(ocComma).Var(uint16_t(s)).Op(ocAssign).Var(uint16_t(s)).Op(ocPlus)
                                      .Code(Call(1, W().Var(uint16_t(k)).Op(ocPlus).Int(5)))));
    ASSERT_EQ(e.Error, 0) << run;
    // k takes 0, 1 and 2, so the loop adds Down(5), Down(6) and Down(7): 640 in all.
    EXPECT_EQ(ValueOf(s).VInteger, 150 + 210 + 280) << run;
    EXPECT_EQ(FVars->GetLastVariableNo(), highest) << run;
    EXPECT_EQ(FVars->FrameBase(), -1) << run;
    EXPECT_EQ(FVars->CompileFrameBase(), -1) << run;
  }
}

// A procedure whose locals change between calls (compiled anew with
// another type) gets the new ones, and a local declared in its frame by
// the running body goes with the frame.
TEST_F(CoreSolverRecursionTest, ChangedLocalsAreDeclaredAnew) {
  TKdbEasyProc* via = FVars->GetProcedure(2);
  int calls = 0;
  // Replaces the hook from SetUp. It holds references to locals of this test, so it is valid only
  // until the test body ends.
  FSolver->SetProcedureHook([&](int16_t, TKdbDbContext*, TKdbVariant& Result, int32_t) {
    ++calls;
    const TKdbVariant b = Local(Second);
    // The definition is read at each call, so the expected type follows the change made between
    // the calls.
    EXPECT_EQ(b.VType, via->LocalDefs()[1].LanguageType) << calls;
    EXPECT_TRUE(b.VType == KdbVtReal ? b.VReal == 0.0 : IsInt(b, 0)) << calls;
    TKdbVariant value;
    // Leaves a value other than zero in b, which the next call would find if the local weren't
    // reset.
    KdbVarSetInt(value, false, 5);
    SetLocal(Second, std::move(value));
    // Declared anew in each call; it must get a number each time and vanish with the frame, or the
    // last variable number would grow.
    EXPECT_GT(FVars->DeclareVariable("extra", false, KdbVtInteger), 0);
    KdbVarSetInt(Result, false, 1);
    return 0;
  });
  const int32_t highest = FVars->GetLastVariableNo();
  ASSERT_EQ(Eval(Call(2, W().Int(1))).Error, 0);
  // Two calls before and two after the change: the second of each pair meets locals that have
  // already been used with the same type.
  ASSERT_EQ(Eval(Call(2, W().Int(1))).Error, 0);
  // Index 1 counts from 0 and is b, the local that the body reaches as Second.
  via->LocalDefs()[1].LanguageType = KdbVtReal;
  ASSERT_EQ(Eval(Call(2, W().Int(1))).Error, 0);
  ASSERT_EQ(Eval(Call(2, W().Int(1))).Error, 0);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(FVars->GetLastVariableNo(), highest);
}

// A slot left free among the variables in use (a variable freed, or an
// empty slot of a loaded table) lies below the frame of the next call:
// the call's locals must still lie above its frame base, where the body's
// frame-relative numbers find them, and the slot stays free.
//   Pair(a: Integer; b: Integer): Integer   a * 10 + b, read by the
//     frame-relative numbers of a and b
//   Outer(x: Integer; y: Integer): Integer  declares t1 and t2 in its
//     frame, frees t1, then gives Pair(x, y)
class CoreSolverFrameGapTest : public CoreSolverTest {
protected:
  static constexpr uint16_t First = KdbFrameRelative | 1, Second = KdbFrameRelative | 2;
  void SetUp() override {
    CoreSolverTest::SetUp();
    int32_t error = 0;
    FVars->BeginModule(FVars->AddModule("Main.mod", "", "", "", 0, error));
    // Pair becomes procedure 1 and Outer procedure 2; the hook and Call rely on this order.
    for (const auto& [name, a, b] : {std::tuple{"Pair", "a", "b"}, std::tuple{"Outer", "x", "y"}}) {
      TKdbEasyProc* procedure = FVars->AddProcedure(name, error);
      ASSERT_NE(procedure, nullptr);
      for (const char* local : {a, b})
        FVars->AddProcLocalVar(FVars->GetProcedureCount(), local, {}, {}, 0, KdbVarKindScalar, KdbVtInteger);
      procedure->SetParamCount(2);
      procedure->SetResultType(KdbVtInteger);
    }
    FSolver->SetProcedureHook([this](int16_t, TKdbDbContext*, TKdbVariant& Result, int32_t Procedure) {
      return Procedure == 1 ? RunPair(Result) : RunOuter(Result);
    });
  }
  static TKdbCode Call(uint16_t Procedure, const TKdbCode& A, const TKdbCode& B) {
    TKdbCode code = W().Op(ocProcedure);
    AppendCodeWord(code, Procedure);
    code += W().Op(ocOpen).Code(A).Op(ocComma).Code(B).Op(ocClose).Bytes;
    return code;
  }
  // The local of that frame-relative number, which must carry Name.
  bool Local(uint16_t Number, const char* Name, int64_t& Value) {
    // The name is checked as well as the value, because a number off by one slot could still find
    // a variable that happens to hold a plausible value.
    const TKdbVariable* variable = FVars->GetVariable(Number);
    EXPECT_TRUE(variable != nullptr && variable->Name() == Name) << "local " << Name;
    TKdbVariant value;
    uint16_t level = 0;
    if (variable == nullptr || FVars->ReadVariable(Number, KdbModeExecute, level, value) != 0) return false;
    Value = value.VInteger;
    return true;
  }
  int32_t RunPair(TKdbVariant& Result) {
    ++FPairRuns;
    int64_t a = 0, b = 0;
    // Stops with an error when a local can't be read, so the evaluation fails instead of computing
    // with zeros.
    if (!Local(First, "a", a) || !Local(Second, "b", b)) return -KdbErrorVariableExpected;
    KdbVarSetInt(Result, false, a * 10 + b);
    return 0;
  }
  int32_t RunOuter(TKdbVariant& Result) {
    int64_t x = 0, y = 0;
    if (!Local(First, "x", x) || !Local(Second, "y", y)) return -KdbErrorVariableExpected;
    const int32_t t1 = FVars->DeclareVariable("t1", false, KdbVtInteger);
    // t2 has to lie above t1; freeing t1 then leaves a hole inside the frame instead of shortening
    // the table at its end.
    EXPECT_GT(FVars->DeclareVariable("t2", false, KdbVtInteger), t1);
    FVars->FreeVariable(t1);
    uint16_t level = 0;
    // x and y are read in Outer's frame and handed to Pair, whose own frame starts above the hole:
    // 7 and 5 give 75.
    const int32_t error = FSolver->EvaluateCode(level, Call(1, W().Var(First), W().Var(Second)), Result);
    EXPECT_EQ(FVars->GetVariableAt(t1), nullptr) << "the freed slot stays free";
    return error > 0 ? -error : 0;
  }
  int32_t FPairRuns = 0;
};

TEST_F(CoreSolverFrameGapTest, LocalsLieAboveTheFrameBaseBesideAFreeSlot) {
  const int32_t k = NewVariable("k", KdbVtInteger);
  const int32_t s = NewVariable("s", KdbVtInteger);
  const int32_t gap = NewVariable("gap", KdbVtInteger);
  // Keeps the highest number above the gap, so that freeing the gap leaves a hole in the middle of
  // the table.
  NewVariable("last", KdbVtInteger);
  FVars->FreeVariable(gap);
  const int32_t highest = FVars->GetLastVariableNo();
  // After each call the slot must still be free, the table no longer than before and no frame
  // active.
  auto unchanged = [&](const std::string& Where) {
    EXPECT_EQ(FVars->GetVariableAt(gap), nullptr) << Where;
    EXPECT_EQ(FVars->GetLastVariableNo(), highest) << Where;
    EXPECT_EQ(FVars->FrameBase(), -1) << Where;
    EXPECT_EQ(FVars->CompileFrameBase(), -1) << Where;
  };
  auto calls = [&](const std::string& Where) {
    // The second run meets whatever the first one left behind.
    for (int run = 0; run < 2; ++run) {
      const std::string where = Where + ", run " + std::to_string(run);
      // NLoop(k, 2, s := s + Pair(k, 3)), numbers handed to the call.
      TKdbVariant zero;
      KdbVarSetInt(zero, false, 0);
      FVars->SetVariable(s, zero);
      TEvaluation e =
          Eval(W().Loop(uint16_t(k), W().Int(2).Op(ocComma).Var(uint16_t(s)).Op(ocAssign).Var(uint16_t(s))
                                         .Op(ocPlus).Code(Call(1, W().Var(uint16_t(k)), W().Int(3)))));
      EXPECT_EQ(e.Error, 0) << where;
      // Pair(k, 3) for k = 0, 1 and 2 gives 3, 13 and 23, 39 together.
      EXPECT_EQ(ValueOf(s).VInteger, 3 + 13 + 23) << where;
      unchanged(where);
      e = Eval(Call(1, W().Int(4), W().Int(2)));
      EXPECT_EQ(e.Error, 0) << where;
      EXPECT_EQ(e.Value.VInteger, 42) << where;
      unchanged(where);
      // A gap inside a running frame, below the inner call's.
      e = Eval(Call(2, W().Int(7), W().Int(5)));
      EXPECT_EQ(e.Error, 0) << where;
      EXPECT_EQ(e.Value.VInteger, 75) << where;
      unchanged(where);
    }
  };
  calls("freed slot");

  // The same gap as an empty slot of a loaded table.
  TRamFile f;
  RamFileCreate(f, "");
  ASSERT_EQ(FVars->SaveVariables(f), 0);
  // Saving leaves the position behind the written data, so the file is rewound before loading.
  RamFileSeek(f, 0);
  ASSERT_EQ(FVars->LoadVariables(f), 0);
  // The calls use the old numbers of k, s and gap, so loading has to keep the variables in their
  // slots, the empty one included.
  calls("loaded table");
  // Each run calls Pair 3 times from the loop, once directly and once through Outer: 5 calls, in 2
  // runs, for 2 tables, 20 in all.
  EXPECT_EQ(FPairRuns, 2 * 2 * 5);

  // The next declaration outside a frame takes the free slot.
  EXPECT_EQ(FVars->DeclareVariable("new", false, KdbVtInteger), gap);
}

}  // namespace
