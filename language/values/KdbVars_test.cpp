/*
 * Drives a `TKdbVariables` table through its public operations and checks the numbers, error codes
 * and bytes that come back. Tests declare variables, modules and procedures, open and leave
 * frames, then read values again through absolute or frame-relative numbers. The second half
 * compares saved tables with hand-written byte strings, loads those strings back, and feeds the
 * loaders truncated and damaged variants of them. RAM files report failure through one status that
 * all files share, so helpers and tests set it back to 0 before the next file is used. Program
 * variables are numbered from 1, session-wide ones from 8193, and numbers from 32769 count from
 * the base of the running frame.
 */
#include "language/values/KdbVars.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/FileUtils.h"
#include "foundation/KdbSorter.h"
#include "foundation/KdbStack.h"
#include "foundation/Precondition.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "language/solver/tests/support/TestSolver.h"
#include "platform/classlib/CodePages.h"

namespace {

// The bytes of hand-written hex, as a string that texts can be added to.
std::string Bytes(std::string_view HexText) {
  // The hex may hold blanks between groups, which the table fixtures use to set one field apart
  // from the next.
  TBytes bytes = Hex(HexText);
  return std::string(bytes.begin(), bytes.end());
}

// Readable when a comparison fails.
std::string AsHex(const std::string& Bytes) {
  return ToHex(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

// Made from a count because a literal holding zero bytes would end at the first of them when
// turned into a string.
std::string Zeros(size_t Count) { return std::string(Count, '\0'); }

// Gives a file positioned for reading from its first byte. The buffer is one byte longer than
// `Size`, so there is an element to point at even when the input is empty. The shared status is
// cleared here, which lets a loop load one damaged table after another without the previous
// failure showing in the next result.
TRamFile RamFileOf(const std::string& Bytes) {
  TRamFile f;
  f.Data = std::make_unique<uint8_t[]>(Bytes.size() + 1);
  std::copy(Bytes.begin(), Bytes.end(), f.Data.get());
  f.Size = static_cast<int32_t>(Bytes.size());
  f.Open = true;
  SetRamFileStatus(0);
  return f;
}

std::string WrittenBytes(const TRamFile& F) {
  // `Offset` is where the next write would go, so it bounds what was written; `Size` is the room
  // in the buffer. The length is passed along because the data contains zero bytes.
  return std::string(reinterpret_cast<const char*>(F.Data.get()), F.Offset);
}

// Builds a descriptor from the upper bounds of an array. The bounds are zeroed first, so
// dimensions that are not given stay 0, as the saved layout expects. The list must not be longer
// than `TKdbArrayBounds`, since the copy does not check. EXPECT is used because ASSERT cannot
// return from a function that gives a value.
TKdbArrayDescriptor Descriptor(uint16_t Type, std::initializer_list<int32_t> Bounds) {
  TKdbArrayBounds bounds{};
  std::copy(Bounds.begin(), Bounds.end(), bounds.begin());
  TKdbArrayDescriptor descriptor;
  EXPECT_EQ(MakeArrayDescriptor(Type, static_cast<int32_t>(Bounds.size()), bounds, descriptor), 0);
  return descriptor;
}

// Reads through the same call a program would use, so the number may be absolute, session-wide or
// frame-relative. A failed read is reported but the function still returns, so the caller's own
// comparison may fail as well.
int64_t IntegerOf(TKdbVariables& Variables, int32_t VariableNo) {
  TKdbVariant value;
  uint16_t level = 0;
  EXPECT_EQ(Variables.ReadVariable(VariableNo, 3, level, value), 0);
  EXPECT_EQ(value.VType, KdbVtInteger);
  return value.VInteger;
}

// A failed ASSERT leaves only this helper; the calling test goes on and would then read the old
// value.
void SetInteger(TKdbVariables& Variables, int32_t VariableNo, int64_t Number) {
  TKdbVariant value;
  KdbVarSetInt(value, false, Number);
  ASSERT_EQ(Variables.SetVariable(VariableNo, value), 0);
}

// Gives each test a fresh variable table that already holds variable 1, so the first declaration
// in a test gets number 2.
class KdbVarsTest : public ::testing::Test {
protected:
  // The status is not part of the fixture's members, so it would otherwise carry over from the
  // test before.
  void SetUp() override { SetRamFileStatus(0); }

  // A module added and begun: it is current and the only one searched.
  int16_t BeginModule(const std::string& Name) {
    // Starts at a value that is not success, so the check for 0 also proves that `AddModule`
    // writes the error on success.
    int32_t error = -1;
    int16_t module = Vars.AddModule(Name, "/prg/" + Name, "", "", 2, error);
    EXPECT_EQ(error, 0);
    Vars.BeginModule(module);
    return module;
  }

  void EndModule() { Vars.EndModule(TKdbReportBlock(), TKdbModuleSettings{}, TKdbPageSettings{}); }

  // Members are built in the order they stand and destroyed in reverse: the sorter needs the
  // stack, and the variables need both. Changing the order would hand out references to objects
  // not yet built.
  TKdbStack Stack;
  TKdbSorter Sorter{Stack};
  TKdbVariables Vars{Stack, Sorter};
};

// ---------------------------------------------------------------------------
// Construction and system variables

// A kept frame scalar renewed for the next call is as a new declaration
// makes it, whatever its value held: every field of the value, the table
// set, the module.
TEST(KdbSingleVariableTest, RenewMakesWhatADeclarationMakes) {
  struct TCase {
    uint16_t Type;
    bool Text;  // the old value holds a text (the general path)
  };
  // The two Integer rows differ only in the text, so the quick way and the general way of renewing
  // are both run for the same type.
  for (const TCase c : {TCase{KdbVtInteger, false}, TCase{KdbVtReal, false}, TCase{KdbVtInteger, true},
                        TCase{KdbVtString, true}, TCase{KdbVtDate, false}}) {
    // The third argument is the module. The used variable starts in module 1 and is renewed for
    // module 3, so a `Renew` that left the module alone would be caught at the end.
    const TKdbSingleVariable fresh("v", 0, 3, c.Type);
    TKdbSingleVariable used("v", 0, 1, c.Type);
    TKdbVariant& old = *used.Value();
    // Each field gets a value unlike its default, whatever the type of the variable, so a field
    // that `Renew` forgets differs from the fresh one. A new field in `TKdbVariant` needs a line
    // here and one among the comparisons.
    old.VInteger = 7;
    old.VReal = 2.5;
    old.VTicks = 9;
    old.VDayNo = 11;
    old.VTimeStamp = TKdbTimeStamp{4, 5};
    old.VObject = 6;
    old.VBlobSize = 8;
    if (c.Text) old.Text = u"text";
    TKdbByteSet tables{};
    tables[0] = 1;
    used.SetTableSet(tables);
    used.Renew(3);
    const TKdbVariant& a = *used.Value();
    const TKdbVariant& b = *fresh.Value();
    // Added to each failure message, since all rows run through the same lines.
    const std::string where = "type " + std::to_string(c.Type) + (c.Text ? " with a text" : "");
    EXPECT_EQ(a.VType, b.VType) << where;
    EXPECT_EQ(a.Text, b.Text) << where;
    EXPECT_EQ(a.VInteger, b.VInteger) << where;
    EXPECT_EQ(a.VReal, b.VReal) << where;
    EXPECT_EQ(a.VTicks, b.VTicks) << where;
    EXPECT_EQ(a.VDayNo, b.VDayNo) << where;
    EXPECT_TRUE(a.VTimeStamp == b.VTimeStamp) << where;
    EXPECT_EQ(a.VObject, b.VObject) << where;
    EXPECT_EQ(a.VBlobSize, b.VBlobSize) << where;
    EXPECT_EQ(a.VIntList.Count, 0) << where;
    EXPECT_TRUE(used.TableSet() == fresh.TableSet()) << where;
    EXPECT_EQ(used.Module(), 3) << where;
  }
}

// SetPlainNumber gives what KdbVarSetInt and KdbVarSetReal give over a used
// value, and leaves a value holding a text to them.
TEST(KdbSingleVariableTest, SetPlainNumberMakesWhatTheVariantRoutinesMake) {
  // Runs the four combinations of Integer or Real with and without a text.
  for (const bool real : {false, true}) {
    for (const bool text : {false, true}) {
      TKdbVariant a, b;
      // Both values get the same leftovers. One is then set by the quick routine and the other by
      // the general one, so a leftover that only one of them clears shows up as a difference.
      for (TKdbVariant* v : {&a, &b}) {
        KdbVarSetDate(*v, 12);
        v->VReal = 1.5;
        v->VTicks = 3;
        v->VObject = 4;
        v->VBlobSize = 5;
        if (text) v->Text = u"t";
      }
      // The argument for the other number type is passed as zero. For the Integer case -9 is the
      // value that counts, for the Real case 2.25.
      const bool set = real ? SetPlainNumber(a, KdbVtReal, 0, 2.25) : SetPlainNumber(a, KdbVtInteger, -9, 0.0);
      EXPECT_EQ(set, !text);
      // A refused value was not set, so there is nothing to compare; the caller is expected to use
      // the general routine instead.
      if (!set) continue;
      if (real)
        KdbVarSetReal(b, false, 2.25);
      else
        KdbVarSetInt(b, false, -9);
      EXPECT_EQ(a.VType, b.VType);
      EXPECT_EQ(a.VInteger, b.VInteger);
      EXPECT_EQ(a.VReal, b.VReal);
      EXPECT_EQ(a.VTicks, b.VTicks);
      EXPECT_EQ(a.VDayNo, b.VDayNo);
      EXPECT_TRUE(a.VTimeStamp == b.VTimeStamp);
      EXPECT_EQ(a.VObject, b.VObject);
      EXPECT_EQ(a.VBlobSize, b.VBlobSize);
    }
  }
}

TEST_F(KdbVarsTest, StartsWithTheInputVariableAndMakesTheNineSystemVariables) {
  EXPECT_EQ(Vars.GetLastVariableNo(), 1);
  EXPECT_EQ(Vars.GetVariableAt(1)->Name(), "T-Eingabe");
  EXPECT_EQ(Vars.GetVariableType(1), KdbVtString);
  EXPECT_FALSE(Vars.IsConstant(1));

  Vars.CreateSystemVariables();
  struct Case {
    const char* Name;
    uint16_t Type;
    uint16_t Kind;
    bool Constant;
  };
  // The order matters: the row index gives the number, so row 0 is 8193 and row 8 is 8201.
  // "T-Eingabe" appears both as program variable 1 and as the last session-wide variable.
  const Case cases[] = {
      {"Fehler", KdbVtInteger, 1, true},
      {"heute", 254, 4, true},
      {"jetzt", 254, 4, true},
      {"Zeile", KdbVtInteger, 1, true},
      {"Seite", KdbVtInteger, 1, true},
      {"KDB-Pfad", KdbVtString, 1, true},
      {"ToMargin", KdbVtInteger, 1, true},
      {"SysBrowser", KdbVtObject, 1, true},
      {"T-Eingabe", KdbVtString, 1, false},
  };
  // ASSERT, because the loop below reads nine variables and would only repeat the same failure.
  ASSERT_EQ(Vars.GetGlobalVariableCount(), 9);
  for (int32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(cases[i].Name);
    // Session-wide numbers start right above the 8192 program variables, so the first one is 8192
    // + 1.
    int32_t number = 8193 + i;
    std::string name;
    uint16_t type = 0;
    ASSERT_TRUE(Vars.GetVariableInfo(number, name, type));
    EXPECT_EQ(name, cases[i].Name);
    EXPECT_EQ(type, cases[i].Type);
    EXPECT_EQ(Vars.GetVariableKind(number), cases[i].Kind);
    EXPECT_EQ(Vars.IsConstant(number), cases[i].Constant);
  }
  // 8199 is 8193 + 6, the row "ToMargin".
  EXPECT_EQ(IntegerOf(Vars, 8199), -2);
  TKdbVariant path;
  // Starts at 9 so that the 0 expected below must have been written by the read. A stored value
  // comes back with level 0, unlike the formula variables in the next test.
  uint16_t level = 9;
  ASSERT_EQ(Vars.ReadVariable(8198, 3, level, path), 0);
  EXPECT_EQ(path.Text, AnsiToWide(ProgramFileDir()));
  EXPECT_EQ(level, 0);

  // The constant names the "Zeile" row: index 3, so the new value is read back from 8196. The flag
  // that marks it constant does not stop this call.
  Vars.SetSystemVariable(KdbSysVarLine, 17);
  EXPECT_EQ(IntegerOf(Vars, 8196), 17);
  // Session-wide names are found when no program variable has them.
  EXPECT_EQ(Vars.FindVariable("Seite"), 8197);
  // Variable names are compared exactly, so a different first letter finds nothing.
  EXPECT_EQ(Vars.FindVariable("seite"), 0);
}

TEST_F(KdbVarsTest, FormulaVariablesAreEvaluatedByTheInstalledSolver) {
  Vars.CreateSystemVariables();
  TKdbVariant value;
  uint16_t level = 0;
  // 8194 and 8195 are "heute" and "jetzt", which hold a definition instead of a value. Reading
  // them needs a solver, and without one the read fails with -187.
  EXPECT_EQ(Vars.ReadVariable(8194, 3, level, value), -187);  // no solver yet

  TKdbServices services(1);
  TTestSolver solver(1, services);
  // The test solver hands back `Answer` for what it is asked and records the code it was given, so
  // the test can tell what was evaluated from what was returned.
  KdbVarSetString(solver.Answer, u"12.03.2024", false);
  Vars.SetEvaluationHook(&solver);
  ASSERT_EQ(Vars.ReadVariable(8194, 3, level, value), 0);
  EXPECT_EQ(value.Text, u"12.03.2024");
  // The level passed in comes back for a formula, where a stored value gives 0.
  EXPECT_EQ(level, 3);
  ASSERT_EQ(Vars.ReadVariable(8195, 3, level, value), 0);
  // Two reads must mean two evaluations: the result of a formula is not kept between reads. ASSERT
  // guards the indexing that follows.
  ASSERT_EQ(solver.Codes.size(), 2u);
  EXPECT_EQ(solver.Codes[0], Bytes("C8 05 28 CF 21 29"));  // DateStr(Today)
  EXPECT_EQ(solver.Codes[1], Bytes("C8 04 28 CF 22 29"));  // TimeStr(Now)

  // A host variable takes its type from a checking pass of its definition.
  int32_t host = Vars.DeclareHostVariable("Total", ByteSetOf(3));
  // Type 254 stands until a definition is given, the same type the undefined-by-value system
  // formulas report.
  EXPECT_EQ(Vars.GetVariableType(host), 254);
  // The answer must be set before the definition, because the checking pass takes the variable's
  // type from what the solver returns: a Real answer makes a Real variable.
  KdbVarSetReal(solver.Answer, false, 1.5);
  ASSERT_EQ(Vars.DefineHostVariable(host, Bytes("40 000000000000F83F")), 0);
  EXPECT_EQ(solver.Modes.back(), 0);
  EXPECT_EQ(Vars.GetVariableType(host), KdbVtReal);
  EXPECT_TRUE(ByteSetEquals(Vars.GetVariableTableSet(host), ByteSetOf(3)));
  // An error from the solver reaches the reader unchanged.
  solver.Failure = -44;
  EXPECT_EQ(Vars.ReadVariable(host, 3, level, value), -44);

  // Neither formula nor scalar.
  int32_t array = Vars.DeclareArrayVariable("A", false, Descriptor(KdbVtInteger, {3}), KdbVtInteger);
  // An array has no single value to read, so it gives the same -25 as a number that belongs to no
  // variable. 9999 lies above 8704, the highest session-wide number. Writing to the array gives a
  // different code, -56.
  EXPECT_EQ(Vars.ReadVariable(array, 3, level, value), -25);
  EXPECT_EQ(Vars.ReadVariable(9999, 3, level, value), -25);
  EXPECT_EQ(Vars.SetVariable(array, value), -56);
  // The table holds a plain pointer to the solver, which is a local of this test and is destroyed
  // before the fixture's `Vars`. Taking it out keeps the table from pointing at a dead object.
  Vars.SetEvaluationHook(nullptr);
}

TEST_F(KdbVarsTest, AReadVariableGivesItsValueInKeyForm) {
  int32_t number = Vars.DeclareVariable("N", false, KdbVtInteger);
  // Eight different bytes make the order visible: the key holds them lowest first, so 08 leads and
  // 01 ends. A number like 1 would not tell a wrong order from a short copy as clearly.
  SetInteger(Vars, number, 0x0102030405060708);
  int16_t keyType = 0;
  uint8_t key[KdbKeyValueSize] = {};
  // Starts true so that the read has to clear it.
  bool isNull = true;
  ASSERT_EQ(Vars.ReadVariableKey(number, 3, keyType, key, isNull), 0);
  EXPECT_EQ(keyType, 1);
  EXPECT_FALSE(isNull);
  // Takes eight bytes of the key buffer, the width of an Integer, with an explicit length.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 8), Bytes("0807060504030201"));
}

// ---------------------------------------------------------------------------
// Modules and procedures

TEST_F(KdbVarsTest, TheFiveHundredFirstModuleAndTheFiveThousandFirstProcedureAreRefused) {
  int32_t error = -1;
  // Module numbers run from 1 in the order of adding, so the number returned equals the loop
  // counter up to the limit of 500.
  for (int32_t i = 1; i <= 500; ++i)
    ASSERT_EQ(Vars.AddModule("M" + std::to_string(i) + ".mod", "", "", "", 0, error), i);
  // A refused module gives number 0, which no module has, and error 99; the count stays at 500.
  EXPECT_EQ(Vars.AddModule("Full.mod", "", "", "", 0, error), 0);
  EXPECT_EQ(error, 99);
  EXPECT_EQ(Vars.GetModuleCount(), 500);

  // Procedures are added to the current module, so one has to be begun first.
  Vars.BeginModule(1);
  for (int32_t i = 1; i <= 5000; ++i) ASSERT_NE(Vars.AddProcedure("P" + std::to_string(i), error), nullptr);
  // The limit for procedures is reported by a null pointer together with the same error 99.
  EXPECT_EQ(Vars.AddProcedure("Another", error), nullptr);
  EXPECT_EQ(error, 99);
  EXPECT_EQ(Vars.GetProcedureCount(), 5000);
}

TEST_F(KdbVarsTest, ModulesAreFoundByFileNameIgnoringCase) {
  int32_t error = 0;
  Vars.AddModule("Main.mod", "", "", "", 0, error);
  Vars.AddModule("Lib.mod", "", "", "", 0, error);
  Vars.AddModule("Text.txt", "", "", "", 0, error);
  EXPECT_EQ(Vars.FindModule("Lib.mod"), 2);
  // A name without an extension is looked up with ".mod" added, so "LIB" matches "Lib.mod". For
  // the same reason "Text" below does not find "Text.txt".
  EXPECT_EQ(Vars.FindModule("LIB"), 2);
  EXPECT_EQ(Vars.FindModule("text.TXT"), 3);
  EXPECT_EQ(Vars.FindModule("Text"), 0);  // "Text.mod"
  EXPECT_EQ(Vars.FindModule("Other"), 0);
  // Numbers 0 and 4 lie just outside the three modules; both give null, so a caller can pass on
  // the 0 of a failed search.
  EXPECT_EQ(Vars.GetModule(0), nullptr);
  EXPECT_EQ(Vars.GetModule(4), nullptr);
  // Adding a module does not begin it, so its state is still new.
  EXPECT_EQ(Vars.GetModule(2)->State, KdbModuleNew);
}

TEST_F(KdbVarsTest, ANestedModuleIsSearchedAfterTheModuleThatUsesIt) {
  int16_t main = BeginModule("Main.mod");
  int32_t error = 0;
  ASSERT_NE(Vars.AddProcedure("Run", error), nullptr);
  // A second procedure of the same name in the same module is refused with error 71, and no number
  // is used up, as the numbers found below show.
  EXPECT_EQ(Vars.AddProcedure("Run", error), nullptr);
  EXPECT_EQ(error, 71);

  int16_t lib = BeginModule("Lib.mod");
  // Beginning Lib leaves Main compiling; it becomes current again when Lib ends.
  EXPECT_EQ(Vars.GetModule(main)->State, KdbModuleCompiling);
  ASSERT_NE(Vars.AddProcedure("Run", error), nullptr);  // the same name in another module
  ASSERT_NE(Vars.AddProcedure("Helper", error), nullptr);
  TKdbReportBlock report;
  report.Settings[0] = 7;
  TKdbModuleSettings settings{};
  // Index 35 is the last of the 36 module settings, so a copy that stops early would lose it.
  settings[35] = 9;
  Vars.EndModule(report, settings, TKdbPageSettings{});
  EXPECT_EQ(Vars.GetModule(lib)->State, KdbModuleCompiled);
  EXPECT_EQ(Vars.GetModule(lib)->ReportBlock.Settings[0], 7);
  EXPECT_EQ(Vars.GetModule(lib)->Settings[35], 9);
  EXPECT_EQ(Vars.CurrentModule(), main);
  // The list is searched from its end. Main stands last, so its names win over those of Lib, and a
  // module used later is put in front of the one using it.
  EXPECT_EQ(Vars.UsedModules(), (TKdbModuleList{lib, main}));

  EXPECT_EQ(Vars.FindProcedure("Run"), 1);  // Main is searched first
  // A name with a module in front skips the search order and looks in that module alone.
  EXPECT_EQ(Vars.FindProcedure("Lib.Run"), 2);
  EXPECT_EQ(Vars.FindProcedure("Helper"), 3);
  EXPECT_EQ(Vars.FindProcedure("Nowhere.Run"), 0);
  // Searching by file name ignores case in both parts, so "RUN" finds "Run" in Lib.
  EXPECT_EQ(Vars.FindProcedureInFile("lib.MOD", "RUN"), 2);
  EXPECT_EQ(Vars.FindProcedureInFile("Missing", "Run"), 0);
  EndModule();
  // Ending Main drops the modules it used from the list and keeps Main itself.
  EXPECT_EQ(Vars.UsedModules(), TKdbModuleList{main});
}

TEST_F(KdbVarsTest, ParameterCodesFollowTheParameterDefinitions) {
  BeginModule("Main.mod");
  int32_t error = 0;
  TKdbEasyProc* proc = Vars.AddProcedure("P", error);
  TKdbArrayDescriptor none;
  // An empty set; none of the definitions in this test is tied to a table.
  TKdbByteSet noTables{};
  Vars.AddProcLocalVar(1, "n", none, noTables, KdbVarFlagReference, KdbVarKindScalar, KdbVtInteger);
  Vars.AddProcLocalVar(1, "s", none, noTables, 0, KdbVarKindScalar, KdbVtString);
  Vars.AddProcLocalVar(1, "a", Descriptor(KdbVtReal, {4}), noTables, KdbVarFlagReference, KdbVarKindArray, KdbVtReal);
  Vars.AddProcLocalVar(1, "n", none, noTables, 0, KdbVarKindScalar, KdbVtReal);  // already there
  Vars.AddProcLocalVar(1, "r", none, noTables, 0, KdbVarKindScalar, KdbVtReal);
  Vars.AddProcLocalVar(1, "d", none, noTables, 0, KdbVarKindScalar, KdbVtDate);
  Vars.AddProcLocalVar(1, "local", none, noTables, 0, KdbVarKindScalar, KdbVtDate);
  // Parameters are the first five definitions and the rest are locals. The count is set after the
  // definitions were added, since it refers to them by position.
  proc->SetParamCount(5);
  // Seven calls give six definitions: the second "n" finds the name taken and changes nothing, so
  // the first definition stays an Integer by reference.
  EXPECT_EQ(proc->LocalDefs().size(), 6u);
  // The first two parameters give "iResult", just as the same pair does for the procedure "Add"
  // further down. The array, the Real and the Date add "AR?". The definition "local" is past the
  // parameter count and adds nothing.
  EXPECT_EQ(Vars.GetProcParamCodes(1), "iResultAR?");
  // The first argument is a procedure number; with 0 the current module is asked instead, as in
  // the next test.
  EXPECT_TRUE(Vars.IsNameDeclared(1, "local"));
  EXPECT_FALSE(Vars.IsNameDeclared(1, "LOCAL"));
}

// ---------------------------------------------------------------------------
// Variables, names and frames

TEST_F(KdbVarsTest, QualifiedNamesLookInTheNamedModuleOnly) {
  int16_t main = BeginModule("Main.mod");
  int32_t mainCount = Vars.DeclareVariable("Count", false, KdbVtInteger);
  int16_t lib = BeginModule("Lib.mod");
  int32_t libCount = Vars.DeclareVariable("Count", false, KdbVtInteger);
  int32_t libOnly = Vars.DeclareVariable("Limit", false, KdbVtInteger);
  EndModule();
  ASSERT_EQ(Vars.CurrentModule(), main);
  // A variable remembers the module that was current when it was declared, which is what a
  // qualified name is checked against.
  EXPECT_EQ(Vars.GetVariableAt(libCount)->Module(), lib);

  // Main is current again, so its own "Count" comes before the one of Lib.
  EXPECT_EQ(Vars.FindVariable("Count"), mainCount);
  EXPECT_EQ(Vars.FindVariable("Lib.Count"), libCount);
  EXPECT_EQ(Vars.FindVariable("Main.Count"), mainCount);
  // Main has no "Limit", so the search goes on to the used module Lib. The qualified form below
  // does not go on and gives 0.
  EXPECT_EQ(Vars.FindVariable("Limit"), libOnly);
  EXPECT_EQ(Vars.FindVariable("Main.Limit"), 0);
  EXPECT_EQ(Vars.FindVariable("Nowhere.Count"), 0);
  EXPECT_EQ(Vars.FindVariable("count"), 0);  // exact names
  // Only the current module's names count as declared in it.
  EXPECT_TRUE(Vars.IsNameDeclared(0, "Count"));
  EXPECT_FALSE(Vars.IsNameDeclared(0, "Limit"));
}

TEST_F(KdbVarsTest, FrameRelativeNumbersResolveAgainstTheFrameBase) {
  BeginModule("Main.mod");
  // Variable 1 exists from the start, so these names fill 2 to 100 and put the frame base at a
  // round number.
  for (int32_t i = 2; i <= 100; ++i) ASSERT_EQ(Vars.DeclareVariable("V" + std::to_string(i), false, 1), i);
  Vars.BeginProcedureCompile(Vars.CurrentModule());
  // Returns the frame base that was in force before, for a later `RestoreFrame`; -1 means that no
  // frame was running.
  EXPECT_EQ(Vars.ActivateCompileFrame(), -1);
  // The base is the highest number in use when the compile began, so the first local is base + 1.
  EXPECT_EQ(Vars.FrameBase(), 100);
  // 32769 is 32768 + 1: the part above 32768 is an offset from the base, so this is 100 + 1 = 101.
  // A number without that bit, like 100, is taken as it is.
  EXPECT_EQ(Vars.ResolveVariableNo(32769), 101);
  EXPECT_EQ(Vars.ResolveVariableNo(100), 100);
  int32_t local = Vars.DeclareVariable("x", false, KdbVtInteger);
  ASSERT_EQ(local, 101);
  // A variable above the base is given back in frame-relative form, one below it by its absolute
  // number. Code compiled with the first form works for any base the procedure is later called
  // with.
  EXPECT_EQ(Vars.FindVariable("x"), 32769);
  EXPECT_EQ(Vars.FindVariable("V100"), 100);
  // Written through the relative number and read through the absolute one: both must reach the
  // same slot.
  SetInteger(Vars, 32769, 5);
  EXPECT_EQ(IntegerOf(Vars, 101), 5);
  EXPECT_EQ(Vars.GetVisibleVariableCount(), 1);
  // With false as the second argument the relative number gives null, although the frame has a
  // variable there.
  EXPECT_EQ(Vars.GetVariable(32769, false), nullptr);

  // Without a frame a frame-relative number names nothing.
  Vars.RestoreFrame(Vars.CurrentModule(), -1, -1);
  // Restoring to no base also freed the local, so 100 is the highest number again.
  EXPECT_EQ(Vars.GetLastVariableNo(), 100);
  EXPECT_EQ(Vars.ResolveVariableNo(32769), 0);
  EXPECT_FALSE(Vars.IsValidVariable(32769));
}

// A declaration takes the lowest empty slot however it was emptied: freed,
// replaced by nothing, or left empty by pushed variables; one in a frame
// being made takes none below the frame.
TEST_F(KdbVarsTest, ADeclarationTakesTheLowestEmptySlot) {
  auto declare = [&](const char* Name) { return Vars.DeclareVariable(Name, false, KdbVtInteger); };
  // Takes slots 2 to 6, since slot 1 is filled from the start.
  for (const char* name : {"v2", "v3", "v4", "v5", "v6"}) declare(name);
  // Freed in descending order on purpose: the next declaration must take 3, the lowest, and not
  // the slot freed last or first.
  Vars.FreeVariable(5);
  Vars.FreeVariable(3);
  EXPECT_EQ(declare("a"), 3);
  EXPECT_EQ(declare("b"), 5);
  // Both gaps are filled, so the table grows by one slot.
  EXPECT_EQ(declare("c"), 7);
  Vars.ReplaceVariable(4, nullptr);
  Vars.ReplaceVariable(2, nullptr);
  EXPECT_EQ(declare("d"), 2);
  EXPECT_EQ(declare("e"), 4);
  // The pushed table is put aside whole and an empty one takes its place, so "f" gets slot 1.
  // After the pop the old table is full from 1 to 7 again and "g" has to go to 8.
  Vars.PushVariables();
  EXPECT_EQ(declare("f"), 1);
  Vars.PopVariables();
  EXPECT_EQ(declare("g"), 8);
  Vars.FreeVariable(1);
  EXPECT_EQ(declare("h"), 1);
  // A frame being made declares above its base, where the running body's
  // frame-relative numbers look; the empty slot below stays for the
  // declarations outside it.
  Vars.FreeVariable(3);
  // Slots 1 to 8 exist and 3 is empty. "local" must therefore get 9 and "inner" 10, though 3 is
  // free.
  const int32_t highest = Vars.GetLastVariableNo();
  const int16_t compileBase = Vars.BeginProcedureCompile(Vars.CurrentModule());
  EXPECT_EQ(declare("local"), highest + 1);
  const int16_t frameBase = Vars.ActivateCompileFrame();
  // The base is 8, so offset 1 is slot 9, the variable declared before the frame was made active.
  EXPECT_EQ(Vars.ResolveVariableNo(KdbFrameRelative | 1), highest + 1);
  EXPECT_EQ(declare("inner"), highest + 2);
  // Puts back the bases returned by the two calls above and frees slots 9 and 10. Only now may a
  // declaration use the gap at 3.
  Vars.RestoreFrame(Vars.CurrentModule(), compileBase, frameBase);
  EXPECT_EQ(Vars.GetVariableAt(3), nullptr);
  EXPECT_EQ(declare("i"), 3);
}

// The layout version moves with every free or replacement but that of a
// running frame's own variables.
TEST_F(KdbVarsTest, TheLayoutVersionMovesWhereAVariableInUseMayGo) {
  BeginModule("Main.mod");
  const int32_t global = Vars.DeclareVariable("g", false, KdbVtInteger);
  int32_t error = 0;
  Vars.AddProcedure("P", error);
  Vars.AddProcLocalVar(1, "x", {}, {}, 0, KdbVarKindScalar, KdbVtInteger);
  // Makes and leaves one call of the procedure. The old bases are saved on the way in and put back
  // on the way out, and the definitions then forget the numbers of this call. With `Activate`
  // false the frame is left before it ever ran.
  auto call = [&](bool Activate) {
    const int16_t module = Vars.CurrentModule();
    const int16_t frameBase = Vars.FrameBase();
    const int16_t compileBase = Vars.BeginProcedureCompile(module);
    EXPECT_EQ(Vars.DeclareLocalVarDefs(Vars.GetProcedure(1)->LocalDefs(), true), 0);
    if (Activate) Vars.ActivateCompileFrame();
    Vars.RestoreFrame(module, compileBase, frameBase);
    Vars.PopLocalNumbers(Vars.GetProcedure(1)->LocalDefs());
  };
  // Code that remembers where a variable lives can compare this number to learn whether that may
  // have changed. Each check below compares with the version read just before its step.
  uint32_t version = Vars.LayoutVersion();
  call(true);
  EXPECT_EQ(Vars.LayoutVersion(), version) << "a running frame left";
  EXPECT_NE(Vars.GetVariableAt(global), nullptr);
  // The slot keeps its number but holds a different object, now of type Real, so anything
  // remembered about the old one no longer fits.
  Vars.ReplaceVariable(global, std::make_unique<TKdbSingleVariable>("g", 0, 0, KdbVtReal));
  EXPECT_NE(Vars.LayoutVersion(), version);
  version = Vars.LayoutVersion();
  Vars.FreeVariable(global);
  EXPECT_NE(Vars.LayoutVersion(), version);
  version = Vars.LayoutVersion();
  // Put back without a running frame, a compile frame frees from the base.
  call(false);
  EXPECT_NE(Vars.LayoutVersion(), version) << "a frame never made active";
}

TEST_F(KdbVarsTest, ALocalScopeFreesItsVariablesAndTheirSlotsAreReused) {
  BeginModule("Main.mod");
  int32_t global = Vars.DeclareVariable("g", false, KdbVtInteger);
  int32_t error = 0;
  Vars.AddProcedure("P", error);
  // Fixes the base at `global`, number 2, so the locals get 3 and 4.
  Vars.BeginProcedureCompile(Vars.CurrentModule());
  Vars.BeginLocalScope();
  int32_t a = Vars.DeclareVariable("a", false, KdbVtInteger);
  int32_t b = Vars.DeclareVariable("b", false, KdbVtString);
  EXPECT_EQ(a, global + 1);
  // While the procedure compiles, its locals are found through its
  // definitions, not by name.
  EXPECT_EQ(Vars.FindVariable("a"), 0);
  // Turns the absolute number into an offset from the base and adds a definition to the procedure:
  // 3 - 2 = 1 for "a" and 4 - 2 = 2 for "b". "g" is not above the base, so its number comes back
  // unchanged and no definition is made, which the count of two confirms.
  EXPECT_EQ(Vars.MakeLocalVariable(1, "a", a), KdbFrameRelative | 1);
  EXPECT_EQ(Vars.MakeLocalVariable(1, "b", b), KdbFrameRelative | 2);
  EXPECT_EQ(Vars.MakeLocalVariable(1, "g", global), global);
  ASSERT_EQ(Vars.GetProcedure(1)->LocalDefs().size(), 2u);
  EXPECT_EQ(Vars.GetProcedure(1)->LocalDefs()[1].LanguageType, KdbVtString);
  // Frees the locals but keeps their definitions with the procedure, which a later call uses to
  // declare them again.
  Vars.EndLocalScope();
  EXPECT_EQ(Vars.GetVariableAt(a), nullptr);
  EXPECT_EQ(Vars.GetLastVariableNo(), global);
  // The compile frame was never made active, so there is no running frame.
  EXPECT_EQ(Vars.FrameBase(), -1);
  EXPECT_EQ(Vars.DeclareVariable("c", false, KdbVtInteger), a);
}

// A freed scalar is used again for a later declaration: it comes as a new
// variable would (name, type, zero value, no table set, no constant), and
// a value another variable still sees is never taken along.
TEST_F(KdbVarsTest, AFreedScalarComesBackAsANewVariable) {
  BeginModule("Main.mod");
  // Declared before the scope, so it stays when the locals are freed.
  const int32_t shared = Vars.DeclareVariable("shared", false, KdbVtInteger);
  Vars.BeginProcedureCompile(Vars.CurrentModule());
  Vars.BeginLocalScope();
  const int32_t text = Vars.DeclareVariable("t", false, KdbVtString);
  const int32_t seen = Vars.DeclareVariable("s", false, KdbVtInteger);
  const int32_t reference = Vars.DeclareVariable("r", true, KdbVtInteger);
  TKdbVariant value;
  KdbVarSetString(value, u"old text", false);
  Vars.SetVariable(text, value);
  // A table set on the local that will be freed; the variable made from it later must not carry it
  // over.
  TKdbByteSet tables{};
  tables[3] = 1;
  dynamic_cast<TKdbSingleVariable*>(Vars.GetVariableAt(text))->SetTableSet(tables);
  // The global sees the local's value, which outlives the local.
  Vars.GetVariableAt(shared)->ShareValue(*Vars.GetVariableAt(seen));
  // Three variables now lead to this one value: the local itself, the global and the reference,
  // which shares it by way of the global.
  SetInteger(Vars, seen, 42);
  Vars.GetVariableAt(reference)->ShareValue(*Vars.GetVariableAt(shared));
  Vars.EndLocalScope();
  // The local that first held the value is gone, yet the global still reads 42. The value belongs
  // to all who share it and not to one variable.
  EXPECT_EQ(IntegerOf(Vars, shared), 42);

  // Several types in turn, so that a freed variable has to change its type as well as lose its old
  // content.
  for (const uint16_t type : {KdbVtInteger, KdbVtString, KdbVtReal, KdbVtDate}) {
    Vars.BeginProcedureCompile(Vars.CurrentModule());
    Vars.BeginLocalScope();
    const int32_t fresh = Vars.DeclareVariable("n", false, type);
    auto* variable = dynamic_cast<TKdbSingleVariable*>(Vars.GetVariableAt(fresh));
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->Name(), "n");
    EXPECT_EQ(variable->LanguageType(), type);
    EXPECT_EQ(variable->Flags(), 0);
    EXPECT_EQ(variable->TableSet(), TKdbByteSet{});
    // Made by the general routine for the type, so the test need not know what an empty date looks
    // like.
    TKdbVariant zero;
    KdbVarInitAsType(zero, TKdbValueType(type));
    ASSERT_NE(variable->Value(), nullptr);
    EXPECT_EQ(variable->Value()->VType, zero.VType);
    EXPECT_TRUE(variable->Value()->Text.empty());
    EXPECT_EQ(variable->Value()->VInteger, 0);
    EXPECT_EQ(variable->Value()->VDayNo, zero.VDayNo);
    // Written to the global while the new variable exists. If both led to the same value, a write
    // to either would show in the other, so the pointers are compared too.
    SetInteger(Vars, shared, 7);
    EXPECT_NE(variable->Value(), dynamic_cast<TKdbSingleVariable*>(Vars.GetVariableAt(shared))->Value());
    Vars.EndLocalScope();
    EXPECT_EQ(IntegerOf(Vars, shared), 7);
  }
}

TEST_F(KdbVarsTest, RecursiveCallsEachGetTheirOwnLocals) {
  BeginModule("Main.mod");
  int32_t error = 0;
  TKdbEasyProc* proc = Vars.AddProcedure("Fact", error);
  TKdbArrayDescriptor none;
  TKdbByteSet noTables{};
  Vars.AddProcLocalVar(1, "n", none, noTables, 0, KdbVarKindScalar, KdbVtInteger);
  Vars.AddProcLocalVar(1, "r", none, noTables, KdbVarFlagReference, KdbVarKindScalar, KdbVtInteger);
  proc->SetParamCount(2);
  // Number 2, which makes it the base of the first call.
  int32_t result = Vars.DeclareVariable("result", false, KdbVtInteger);

  // Two nested calls, as the procedure-call routine makes them.
  struct TCall {
    int16_t CompileBase, FrameBase;
  };
  std::vector<TCall> calls;
  // Each round declares two locals above the previous ones. The first call has base 2 and slots 3
  // and 4, the second base 4 and slots 5 and 6.
  for (int32_t depth = 0; depth < 2; ++depth) {
    TCall call;
    call.CompileBase = Vars.BeginProcedureCompile(Vars.CurrentModule());
    ASSERT_EQ(Vars.DeclareLocalVarDefs(proc->LocalDefs(), true), 0);
    // `Numbers.back()` is the slot of the newest call, so "r" of this call is tied to `result`. It
    // is done before the frame becomes active, while the caller's base is still in force.
    Vars.GetVariableAt(proc->LocalDefs()[1].Numbers.back())->ShareValue(*Vars.GetVariableAt(result));
    call.FrameBase = Vars.ActivateCompileFrame();
    // Offset 1 is "n" of the running call, so slot 3 gets 10 and slot 5 gets 11.
    SetInteger(Vars, KdbFrameRelative | 1, 10 + depth);
    calls.push_back(call);
  }
  // Each definition keeps one number per call that is still open, the newest last.
  EXPECT_EQ(proc->LocalDefs()[0].Numbers.size(), 2u);
  EXPECT_EQ(IntegerOf(Vars, KdbFrameRelative | 1), 11);
  SetInteger(Vars, KdbFrameRelative | 2, 99);  // through the reference
  EXPECT_EQ(IntegerOf(Vars, result), 99);
  // Calls must be left newest first, because each one put its bases and numbers on top of the one
  // before.
  for (int32_t depth = 1; depth >= 0; --depth) {
    Vars.RestoreFrame(Vars.CurrentModule(), calls[depth].CompileBase, calls[depth].FrameBase);
    Vars.PopLocalNumbers(proc->LocalDefs());
    // After the inner call is left the base is 2 again and offset 1 reads the 10 of the outer
    // call. After the outer one there is no frame for a relative number to refer to, so the check
    // is made for depth 1 only.
    if (depth == 1) {
      EXPECT_EQ(IntegerOf(Vars, KdbFrameRelative | 1), 10);
    }
  }
  EXPECT_TRUE(proc->LocalDefs()[0].Numbers.empty());
  EXPECT_EQ(Vars.GetLastVariableNo(), result);
  // Freeing the reference in both calls left the variable it pointed to, and the 99 written
  // through it, in place.
  EXPECT_EQ(IntegerOf(Vars, result), 99);
}

TEST_F(KdbVarsTest, The8193rdVariableIsRefusedAndNothingChanges) {
  // All get the same name: a declaration takes a slot and does not look for duplicates.
  for (int32_t i = 2; i <= KdbMaxProgramVariables; ++i) ASSERT_EQ(Vars.DeclareVariable("v", false, 1), i);
  // Both kinds of declaration report a full table with -53, a negative number that cannot be
  // mistaken for a slot.
  EXPECT_EQ(Vars.DeclareVariable("w", false, KdbVtInteger), -53);
  EXPECT_EQ(Vars.DeclareArrayVariable("a", false, Descriptor(KdbVtInteger, {1}), KdbVtInteger), -53);
  EXPECT_EQ(Vars.GetLastVariableNo(), KdbMaxProgramVariables);
  Vars.FreeVariable(77);
  // A freed slot makes room again even when the table is at its limit.
  EXPECT_EQ(Vars.DeclareVariable("w", false, KdbVtInteger), 77);
}

TEST_F(KdbVarsTest, ConstantsTakeOnlyPlainTypes) {
  TKdbVariant value;
  KdbVarSetString(value, u"abc", false);
  int32_t text = Vars.DeclareConstant("T", value);
  EXPECT_TRUE(Vars.IsConstant(text));
  TKdbVariant read;
  uint16_t level = 0;
  ASSERT_EQ(Vars.ReadVariable(text, 3, level, read), 0);
  EXPECT_EQ(read.Text, u"abc");
  // A null value and an object cannot be constants; both give -44, and the last check shows that
  // neither took a slot.
  KdbVarSetNull(value);
  EXPECT_EQ(Vars.DeclareConstant("N", value), -44);
  KdbVarSetObject(value, KdbVtObject, 3, false);
  EXPECT_EQ(Vars.DeclareConstant("O", value), -44);
  EXPECT_EQ(Vars.GetLastVariableNo(), text);
}

TEST_F(KdbVarsTest, FreeingAnObjectVariableReleasesItsObjectUnlessItIsAReference) {
  std::vector<int32_t> released;
  // The hook gets the handle of an object whose owning variable goes away. Here it only records
  // it, so the test can count the releases.
  Vars.SetObjectReleaseHook([&](int32_t Handle) { released.push_back(Handle); });
  int32_t owner = Vars.DeclareVariable("o", false, KdbVtObject);
  int32_t alias = Vars.DeclareVariable("p", true, KdbVtObject);
  TKdbVariant object;
  KdbVarSetObject(object, KdbVtObject, 42, false);
  Vars.SetVariable(owner, object);
  // Both variables now hold handle 42. The alias was declared as a reference, so freeing it must
  // leave the object to its owner.
  Vars.GetVariableAt(alias)->ShareValue(*Vars.GetVariableAt(owner));
  Vars.FreeVariable(alias);
  EXPECT_TRUE(released.empty());
  // Frees all variables, the input variable included, which is why the highest number afterwards
  // is 0. The handle is released exactly once.
  Vars.Reset();
  EXPECT_EQ(released, std::vector<int32_t>{42});
  EXPECT_EQ(Vars.GetLastVariableNo(), 0);
}

// The release hook may run code that declares variables: the slot table
// grows while a slot is freed, and the slot is found again after the hook.
TEST_F(KdbVarsTest, AReleaseHookMayDeclareVariables) {
  std::vector<int32_t> declared;
  // 300 declarations are enough to make the slot table grow while the free is still at work, which
  // would leave any pointer into it stale.
  Vars.SetObjectReleaseHook([&](int32_t) {
    for (int32_t i = 0; i < 300; ++i) declared.push_back(Vars.DeclareVariable("t", false, KdbVtInteger));
  });
  const int32_t owner = Vars.DeclareVariable("o", false, KdbVtObject);
  TKdbVariant object;
  KdbVarSetObject(object, KdbVtObject, 42, false);
  Vars.SetVariable(owner, object);
  // The owner's slot still counts as taken while the hook runs. With the owner at 2 the new
  // variables get 3 to 302, and only then is slot 2 emptied.
  Vars.FreeVariable(owner);
  EXPECT_EQ(Vars.GetVariableAt(owner), nullptr);
  ASSERT_EQ(declared.size(), 300u);
  for (size_t i = 0; i < declared.size(); ++i) {
    EXPECT_EQ(declared[i], owner + 1 + int32_t(i));
    EXPECT_NE(Vars.GetVariableAt(declared[i]), nullptr);
  }
  EXPECT_EQ(Vars.GetLastVariableNo(), owner + 300);
}

TEST_F(KdbVarsTest, PushedStatesComeBackWhole) {
  BeginModule("Main.mod");
  int32_t a = Vars.DeclareVariable("a", false, KdbVtInteger);
  SetInteger(Vars, a, 7);
  Vars.PushVariables();
  // Even the input variable is put aside, so the first declaration gets number 1.
  EXPECT_EQ(Vars.GetLastVariableNo(), 0);
  EXPECT_EQ(Vars.DeclareVariable("b", false, KdbVtInteger), 1);
  Vars.PopVariables();
  EXPECT_EQ(Vars.GetLastVariableNo(), a);
  EXPECT_EQ(IntegerOf(Vars, a), 7);

  int32_t error = 0;
  Vars.AddProcedure("P", error);
  // Modules and procedures are put aside, but the variables stay: the next declaration goes above
  // `a`. The pop drops what was declared since, so `a` is the highest number again.
  Vars.PushCompileState();
  EXPECT_EQ(Vars.GetModuleCount(), 0);
  EXPECT_EQ(Vars.GetProcedureCount(), 0);
  Vars.AddModule("Other.mod", "", "", "", 0, error);
  int32_t added = Vars.DeclareVariable("c", false, KdbVtInteger);
  EXPECT_EQ(added, a + 1);
  Vars.PopCompileState();
  EXPECT_EQ(Vars.GetLastVariableNo(), a);
  EXPECT_EQ(Vars.GetModuleCount(), 1);
  EXPECT_EQ(Vars.GetModule(1)->Name, "Main.mod");
  EXPECT_EQ(Vars.GetProcName(1), "P");
  // Nothing was pushed by a matching call, so a pop breaks its precondition and throws.
  EXPECT_THROW(Vars.PopModules(), EcvPreconditionFailed);
}

TEST_F(KdbVarsTest, SessionWideVariablesStopAt512) {
  // Adding returns the position among the session-wide variables, from 1, and not the number
  // programs use.
  for (int32_t i = 1; i <= KdbMaxGlobalVariables; ++i)
    ASSERT_EQ(Vars.AddGlobalVariable(Vars.CreateSingleVariable("G", 0, 0, KdbVtInteger)), i);
  EXPECT_EQ(Vars.AddGlobalVariable(Vars.CreateSingleVariable("G", 0, 0, KdbVtInteger)), -53);
  // The last position is 512, and 8192 + 512 = 8704. `GetGlobalVariable` below takes the position
  // itself, so 513 is the first one outside.
  EXPECT_TRUE(Vars.IsValidVariable(8704));
  EXPECT_FALSE(Vars.IsValidVariable(8705));
  EXPECT_EQ(Vars.GetGlobalVariable(513), nullptr);
}

// ---------------------------------------------------------------------------
// Compiled-program tables

// One module "Lib.mod" with a scalar and an array definition.
std::string ModuleTableBytes() {
  // Numbers are stored lowest byte first and texts follow a four-byte length, so the 11 characters
  // of the file name are preceded by 0B000000. A definition list ends with a name length of zero.
  // A table set is 32 bytes with one bit per table: table 4 is bit 4 of the first byte, 10. An
  // upper bound of 4 means five elements from 0 to 4, so the data size is 5 * 8 = 40.
  return Bytes("0100") +                                    // one module
         Bytes("07000000") + "Lib.mod" +                    // name
         Bytes("0B000000") + "/p/Lib.mods" +                // file name
         Bytes("02") +                                      // kind
         Bytes("05") + Zeros(23) +                          // report settings
         Bytes("00000000 00000000 0100 000000000000") +     // value: Integer (references 0)
         Bytes("2A00000000000000") +                        //   42
         Bytes("09") + Zeros(35) +                          // settings
         Zeros(539) + Bytes("0B") +                         // page settings
         Bytes("05000000") + "Count" +                      // definition: name
         Bytes("0100 0100 00") + Zeros(32) +                //   Integer, scalar, flags, tables
         Bytes("03000000") + "Tab" +                        // definition: name
         Bytes("0200 0200 00") + Bytes("10") + Zeros(31) +  //   Real, array, flags, table 4
         Bytes("04000000") + Zeros(36) +                    //   bounds 4
         Bytes("08000000 28000000 01 000000") +             //   8 bytes each, 40, 1 dimension
         Bytes("00000000");                                 // end of the list
}

// One procedure "Add" of module 1 with two parameters and a local.
std::string ProcedureTableBytes() {
  // Parameters and locals stand in one list, parameters first; the parameter count of 2 is what
  // makes "tmp" a local. The list ends with an empty name, like the one of a module.
  return Bytes("0100") +                                                  // one procedure
         Bytes("03000000") + "Add" +                                      // name
         Bytes("0100") +                                                  // flags: strict typing
         Bytes("01") +                                                    // module
         Bytes("10000000") +                                              // code position
         Bytes("0200") +                                                  // parameters
         Bytes("0100") +                                                  // result Integer
         Bytes("01000000") + "a" + Bytes("0100 0100 01") + Zeros(32) +    // by reference
         Bytes("01000000") + "b" + Bytes("0300 0100 00") + Zeros(32) +    // String
         Bytes("03000000") + "tmp" + Bytes("0200 0100 00") + Zeros(32) +  // a local
         Bytes("00000000");                                               // end of the list
}

// T-Eingabe, a scalar, an Integer and a String constant, an array, a
// formula and a statistic function.
std::string VariableTableBytes() {
  // Each record starts with its kind and a flags byte, and the slot number is its position in the
  // table. A value follows only where the constant flag, 10, is set: eight bytes for the Integer,
  // a length and one byte per character for the String. The formula carries the same flag and is
  // followed by the length and code of its definition.
  return Bytes("0700") +                                                                         // highest number
         Bytes("0100 00") +                                                                      // 1: scalar, flags
         Bytes("09000000") + "T-Eingabe" + Bytes("0300 00") +                                    //   String, module 0
         Zeros(32) +                                                                             //   tables
         Bytes("0100 00") +                                                                      // 2: scalar
         Bytes("05000000") + "Count" + Bytes("0100 01") + Zeros(32) + Bytes("0100 10") +         // 3: constant
         Bytes("03000000") + "Max" + Bytes("0100 01") + Zeros(32) + Bytes("6400000000000000") +  //   100
         Bytes("0100 10") +                                                                      // 4: constant
         Bytes("04000000") + "Name" + Bytes("0300 01") + Zeros(32) + Bytes("02000000 4BE4") +    //   "Kä"
         Bytes("0200 02") +                                                                      // 5: array
         Bytes("03000000") + "Tab" + Bytes("0200 01") +                                          //   Real, module 1
         Bytes("04000000") + Zeros(36) +                                                         //   bounds 4
         Bytes("08000000 28000000 01 000000") +           //   8 bytes each, 40, 1 dimension
         Bytes("0400 10") +                               // 6: formula
         Bytes("01000000") + "F" + Bytes("0200 01") +     //   Real, module 1
         Bytes("08") + Zeros(31) +                        //   table 3
         Bytes("03000000 42 0100") +                      //   definition code
         Bytes("0300 08") +                               // 7: statistic function
         Bytes("04000000 E3070041") + Bytes("0200 01") +  //   its code as name, Real
         Bytes("08") + Zeros(31);                         //   table 3
}

// Builds in memory the program that the byte strings above describe, so saving can be compared
// with them and loading can be checked against known values.
class KdbVarsTablesTest : public KdbVarsTest {
protected:
  // The program the three fixtures describe, made through the operations
  // of the module compiler.
  void BuildProgram() {
    int16_t lib = BeginModule("Lib.mod");
    TKdbEasyUnit* unit = Vars.GetModule(lib);
    unit->FileName = "/p/Lib.mods";
    // These definitions are what the module itself stores; the variables declared below are
    // separate and go into the variable table.
    AddLocalVarDef(unit->LocalDefs, "Count", TKdbArrayDescriptor(), TKdbByteSet{}, 0, KdbVarKindScalar, KdbVtInteger);
    AddLocalVarDef(unit->LocalDefs, "Tab", Descriptor(KdbVtReal, {4}), ByteSetOf(4), 0, KdbVarKindArray, KdbVtReal);
    // Each expected number is the position of the record in `VariableTableBytes`, so the order of
    // these declarations must not change.
    ASSERT_EQ(Vars.DeclareVariable("Count", false, KdbVtInteger), 2);
    TKdbVariant value;
    KdbVarSetInt(value, false, 100);
    ASSERT_EQ(Vars.DeclareConstant("Max", value), 3);
    KdbVarSetString(value, u"K\u00e4", false);
    ASSERT_EQ(Vars.DeclareConstant("Name", value), 4);
    ASSERT_EQ(Vars.DeclareArrayVariable("Tab", false, Descriptor(KdbVtReal, {4}), KdbVtReal), 5);
    int32_t formula = Vars.DeclareHostVariable("F", ByteSetOf(3));
    ASSERT_EQ(formula, 6);
    Vars.DefineHostVariable(formula, Bytes("420100"));
    // No solver is installed here that could find the type in a checking pass, so it is set by
    // hand.
    Vars.GetVariableAt(formula)->SetType(KdbVtReal);
    ASSERT_EQ(Vars.DeclareStatistic(Bytes("E3070041"), KdbVtReal, ByteSetOf(3)), 7);

    int32_t error = 0;
    TKdbEasyProc* proc = Vars.AddProcedure("Add", error);
    proc->SetStrictTyping(true);
    // 16 is the 10000000 of the procedure table.
    proc->SetCodePos(16);
    proc->SetResultType(KdbVtInteger);
    TKdbArrayDescriptor none;
    Vars.AddProcLocalVar(1, "a", none, TKdbByteSet{}, KdbVarFlagReference, KdbVarKindScalar, KdbVtInteger);
    Vars.AddProcLocalVar(1, "b", none, TKdbByteSet{}, 0, KdbVarKindScalar, KdbVtString);
    Vars.AddProcLocalVar(1, "tmp", none, TKdbByteSet{}, 0, KdbVarKindScalar, KdbVtReal);
    proc->SetParamCount(2);

    TKdbReportBlock report;
    // First entry of the report settings here, and first of the module settings and last of the
    // 540 page settings below: a block written at the wrong place or length shifts a byte that is
    // not zero.
    report.Settings[0] = 5;
    KdbVarSetInt(report.Value, false, 42);
    TKdbModuleSettings settings{};
    settings[0] = 9;
    TKdbPageSettings page{};
    page[539] = 11;
    Vars.EndModule(report, settings, page);
  }
};

TEST_F(KdbVarsTablesTest, SavedTablesAreTheLayoutsByteForByte) {
  BuildProgram();
  TRamFile f;
  // A new file for each table, so its write position starts at 0 and `WrittenBytes` holds that
  // table alone.
  RamFileCreate(f, "");
  ASSERT_EQ(Vars.SaveModules(f), 0);
  EXPECT_EQ(AsHex(WrittenBytes(f)), AsHex(ModuleTableBytes()));

  RamFileCreate(f, "");
  ASSERT_EQ(Vars.SaveProcedures(f), 0);
  EXPECT_EQ(AsHex(WrittenBytes(f)), AsHex(ProcedureTableBytes()));

  RamFileCreate(f, "");
  ASSERT_EQ(Vars.SaveVariables(f), 0);
  EXPECT_EQ(AsHex(WrittenBytes(f)), AsHex(VariableTableBytes()));
}

TEST_F(KdbVarsTablesTest, LoadedTablesGiveBackTheProgram) {
  // The three tables stand in one file, and each loader reads on from where the one before
  // stopped. A loader that read a byte too few or too many would spoil the next table, and the
  // end-of-file check covers the last one.
  TRamFile f = RamFileOf(ModuleTableBytes() + VariableTableBytes() + ProcedureTableBytes());
  ASSERT_EQ(Vars.LoadModules(f), 0);
  ASSERT_EQ(Vars.LoadVariables(f), 0);
  ASSERT_EQ(Vars.LoadProcedures(f), 0);
  EXPECT_TRUE(RamFileEof(f));

  ASSERT_EQ(Vars.GetModuleCount(), 1);
  TKdbEasyUnit* unit = Vars.GetModule(1);
  EXPECT_EQ(unit->Name, "Lib.mod");
  EXPECT_EQ(unit->FileName, "/p/Lib.mods");
  EXPECT_EQ(unit->Kind, 2);
  // The table has no field for the state; a module that was loaded counts as compiled.
  EXPECT_EQ(unit->State, KdbModuleCompiled);
  EXPECT_EQ(unit->ReportBlock.Settings[0], 5);
  EXPECT_EQ(unit->ReportBlock.Value.VType, KdbVtInteger);
  EXPECT_EQ(unit->ReportBlock.Value.VInteger, 42);
  EXPECT_EQ(unit->Settings[0], 9);
  EXPECT_EQ(unit->PageSettings[539], 11);
  ASSERT_EQ(unit->LocalDefs.size(), 2u);
  EXPECT_EQ(unit->LocalDefs[1].Name, "Tab");
  EXPECT_EQ(unit->LocalDefs[1].Descriptor.DataSize, 40);
  EXPECT_TRUE(ByteSetContains(unit->LocalDefs[1].TableSet, 4));

  TKdbEasyProc* proc = Vars.GetProcedure(1);
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->Name(), "Add");
  EXPECT_TRUE(proc->IsStrictTyping());
  EXPECT_EQ(proc->Module(), 1);
  EXPECT_EQ(proc->CodePos(), 16);
  EXPECT_EQ(proc->ResultType(), KdbVtInteger);
  EXPECT_EQ(Vars.GetProcParamCodes(1), "iResult");
  EXPECT_EQ(proc->LocalDefs().size(), 3u);

  EXPECT_EQ(Vars.GetLastVariableNo(), 7);
  // Names are looked for in the used modules, and loading does not add any, so the module is put
  // on the list first.
  Vars.AddUsedModule(1);
  EXPECT_EQ(Vars.FindVariable("Lib.Count"), 2);
  EXPECT_EQ(IntegerOf(Vars, 3), 100);
  EXPECT_TRUE(Vars.IsConstant(3));
  TKdbVariant name;
  uint16_t level = 0;
  ASSERT_EQ(Vars.ReadVariable(4, 3, level, name), 0);
  EXPECT_EQ(name.Text, u"K\u00e4");
  // Five items for an upper bound of 4, because elements count from 0.
  EXPECT_EQ(Vars.GetArrayItemCount(5), 5);
  EXPECT_EQ(Vars.GetVariableKind(6), KdbVarKindFormula);
  EXPECT_EQ(Vars.GetVariableType(6), KdbVtReal);
  EXPECT_EQ(static_cast<TKdbDefVariable*>(Vars.GetVariableAt(6))->Definition(), Bytes("420100"));
  auto* statistic = dynamic_cast<TKdbStatisticFunction*>(Vars.GetVariableAt(7));
  ASSERT_NE(statistic, nullptr);
  EXPECT_TRUE(statistic->IsActive());
  EXPECT_EQ(statistic->AggregateCode(), 7);
  EXPECT_EQ(statistic->Values().size(), 2u);
  EXPECT_TRUE(ByteSetEquals(Vars.GetVariableTableSet(7), ByteSetOf(3)));

  // Saved again, the same bytes.
  TRamFile out;
  RamFileCreate(out, "");
  ASSERT_EQ(Vars.SaveModules(out), 0);
  ASSERT_EQ(Vars.SaveVariables(out), 0);
  ASSERT_EQ(Vars.SaveProcedures(out), 0);
  // Same order as the file that was loaded, so the two strings can be compared whole.
  EXPECT_EQ(AsHex(WrittenBytes(out)), AsHex(ModuleTableBytes() + VariableTableBytes() + ProcedureTableBytes()));
}

TEST_F(KdbVarsTablesTest, EveryTruncatedTableIsRefusedAndChangesNothing) {
  BuildProgram();
  struct Table {
    const char* Name;
    std::string Data;
    // A pointer to the loader, so one loop can serve all three tables.
    int32_t (TKdbVariables::*Load)(TRamFile&);
  };
  const Table tables[] = {
      {"modules", ModuleTableBytes(), &TKdbVariables::LoadModules},
      {"procedures", ProcedureTableBytes(), &TKdbVariables::LoadProcedures},
      {"variables", VariableTableBytes(), &TKdbVariables::LoadVariables},
  };
  for (const Table& table : tables) {
    SCOPED_TRACE(table.Name);
    // Runs every length from 0 to one byte short of the whole, so the cut falls once inside or
    // between all fields. Each must give 2, the result for data that ends too early.
    for (size_t length = 0; length < table.Data.size(); ++length) {
      TRamFile f = RamFileOf(table.Data.substr(0, length));
      ASSERT_EQ((Vars.*table.Load)(f), 2) << "length " << length;
    }
  }
  // The last failed load left its status behind, and the checks below are to start from a clear
  // one.
  SetRamFileStatus(0);
  EXPECT_EQ(Vars.GetModule(1)->FileName, "/p/Lib.mods");
  EXPECT_EQ(Vars.GetModule(1)->State, KdbModuleCompiled);
  EXPECT_EQ(Vars.GetProcedureCount(), 1);
  EXPECT_EQ(Vars.GetLastVariableNo(), 7);
  EXPECT_EQ(IntegerOf(Vars, 3), 100);
}

TEST_F(KdbVarsTablesTest, DamagedCountsLengthsAndRecordsGiveTheLoadersError) {
  struct Case {
    const char* Name;
    std::string Data;
    int32_t (TKdbVariables::*Load)(TRamFile&);
    int32_t Expected;
  };
  // The record without its two-byte count, so that cases can put another count in front of it.
  const std::string module = ModuleTableBytes().substr(2);
  const std::string procedure = ProcedureTableBytes().substr(2);
  // A complete Integer scalar named "X" in module 0; `substr(3)` in a case below drops its kind
  // and flags.
  const std::string scalar = Bytes("0100 00") + Bytes("01000000") + "X" + Bytes("0100 00") + Zeros(32);
  // A count beyond its limit gives 1 before any record is read; damage or missing data gives 2.
  // F401 is 500 and F501 is 501. The array beyond 16 MB has sizes that agree, (2097152 + 1) * 8 =
  // 16777224, so it is the limit that refuses it and not the comparison. The time constant is one
  // tick more than the 864000000000 ticks of 100 ns in a day.
  const Case cases[] = {
      // Counts at 0, at the limit (with too little data) and beyond.
      {"no modules", Bytes("0000"), &TKdbVariables::LoadModules, 0},
      {"500 modules, one there", Bytes("F401") + module, &TKdbVariables::LoadModules, 2},
      {"501 modules", Bytes("F501") + module, &TKdbVariables::LoadModules, 1},
      {"32767 modules", Bytes("FF7F"), &TKdbVariables::LoadModules, 1},
      {"negative module count", Bytes("FFFF") + module, &TKdbVariables::LoadModules, 1},
      {"no procedures", Bytes("0000"), &TKdbVariables::LoadProcedures, 0},
      {"5000 procedures, one there", Bytes("8813") + procedure, &TKdbVariables::LoadProcedures, 2},
      {"5001 procedures", Bytes("8913") + procedure, &TKdbVariables::LoadProcedures, 1},
      {"65535 procedures", Bytes("FFFF"), &TKdbVariables::LoadProcedures, 1},
      {"no variables", Bytes("0000"), &TKdbVariables::LoadVariables, 0},
      {"8192 variables, one there", Bytes("0020") + scalar, &TKdbVariables::LoadVariables, 2},
      {"8193 variables", Bytes("0120") + scalar, &TKdbVariables::LoadVariables, 1},
      // Lengths beyond the data, negative and beyond a short name.
      {"module name beyond the data", Bytes("0100 FFFFFF7F") + "Lib.mod", &TKdbVariables::LoadModules, 2},
      {"negative module name length", Bytes("0100 FFFFFFFF") + module.substr(4), &TKdbVariables::LoadModules, 2},
      {"module name of 256", Bytes("0100 00010000") + std::string(256, 'm') + module.substr(11),
       &TKdbVariables::LoadModules, 2},
      {"procedure name beyond the data", Bytes("0100 00000100") + "Add", &TKdbVariables::LoadProcedures, 2},
      {"variable name beyond the data", Bytes("0100 0100 00 10000000") + "X", &TKdbVariables::LoadVariables, 2},
      {"constant text beyond the data",
       Bytes("0100 0100 10 01000000") + "S" + Bytes("0300 00") + Zeros(32) + Bytes("05000000") + "abc",
       &TKdbVariables::LoadVariables, 2},
      // Records no compiler writes.
      {"unknown variable kind", Bytes("0100 0500 00") + scalar.substr(3), &TKdbVariables::LoadVariables, 2},
      {"scalar of type 9", Bytes("0100 0100 00 01000000") + "X" + Bytes("0900 00") + Zeros(32),
       &TKdbVariables::LoadVariables, 2},
      {"Object constant", Bytes("0100 0100 10 01000000") + "X" + Bytes("0700 00") + Zeros(32) + Bytes("00000000"),
       &TKdbVariables::LoadVariables, 2},
      {"array without array flag",
       Bytes("0100 0200 00 01000000") + "A" + Bytes("0100 00") + Bytes("04000000") + Zeros(36) +
           Bytes("08000000 28000000 01 000000"),
       &TKdbVariables::LoadVariables, 2},
      {"array sizes that disagree",
       Bytes("0100 0200 02 01000000") + "A" + Bytes("0100 00") + Bytes("04000000") + Zeros(36) +
           Bytes("08000000 FFFFFF7F 01 000000"),
       &TKdbVariables::LoadVariables, 2},
      {"array beyond 16 MB",
       Bytes("0100 0200 02 01000000") + "A" + Bytes("0100 00") + Bytes("00002000") + Zeros(36) +
           Bytes("08000000 08000001 01 000000"),
       &TKdbVariables::LoadVariables, 2},
      {"array of eleven dimensions",
       Bytes("0100 0200 02 01000000") + "A" + Bytes("0100 00") + Zeros(40) + Bytes("08000000 08000000 0B 000000"),
       &TKdbVariables::LoadVariables, 2},
      {"Time constant past midnight",
       Bytes("0100 0100 10 01000000") + "T" + Bytes("0400 00") + Zeros(32) + Bytes("01C0692AC9000000"),
       &TKdbVariables::LoadVariables, 2},
      {"definition of kind 7",
       Bytes("0100 01000000") + "p" + Bytes("0000 01 00000000 0000 0000") + Bytes("01000000") + "x" +
           Bytes("0100 0700 00") + Zeros(32) + Bytes("00000000"),
       &TKdbVariables::LoadProcedures, 2},
      {"more parameters than definitions",
       Bytes("0100 01000000") + "p" + Bytes("0000 01 00000000 0100 0000") + Bytes("00000000"),
       &TKdbVariables::LoadProcedures, 2},
      {"negative code position", Bytes("0100 01000000") + "p" + Bytes("0000 01 FFFFFFFF 0000 0000") + Bytes("00000000"),
       &TKdbVariables::LoadProcedures, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new table for each case, so an earlier load cannot influence a later one.
    TKdbStack stack;
    TKdbSorter sorter(stack);
    TKdbVariables variables(stack, sorter);
    TRamFile f = RamFileOf(c.Data);
    EXPECT_EQ((variables.*c.Load)(f), c.Expected);
    // A refused table leaves the table in memory as it was.
    EXPECT_EQ(variables.GetLastVariableNo(), c.Expected == 0 && c.Load == &TKdbVariables::LoadVariables ? 0 : 1);
  }
}

// Each kind with every flags byte: only the flags a compiler gives that
// kind load; every other byte is refused as damage, and nothing raises.
TEST_F(KdbVarsTablesTest, EveryFlagsByteAKindCannotHaveIsRefused) {
  struct Kind {
    uint16_t Kind;
    std::string Record;  // after kind and flags
    std::string Value;   // follows when the constant flag is set
    std::vector<uint8_t> Allowed;
  };
  const std::string tables = Zeros(32);
  // The flags go with the kind: an array must carry 02, a statistic function 08 and a formula 10.
  // A scalar or an array may add 01 for a reference, while a scalar may have 10 for a constant but
  // not both together.
  const Kind kinds[] = {
      {KdbVarKindScalar, Bytes("01000000") + "X" + Bytes("0100 00") + tables, Bytes("2A00000000000000"),
       {0x00, 0x01, 0x10}},
      {KdbVarKindArray,
       Bytes("01000000") + "A" + Bytes("0100 00") + Bytes("04000000") + Zeros(36) +
           Bytes("08000000 28000000 01 000000"),
       Bytes("2A00000000000000"), {0x02, 0x03}},
      {KdbVarKindStatistic, Bytes("04000000 E3010041") + Bytes("0100 00") + tables, Bytes("2A00000000000000"),
       {0x08}},
      {KdbVarKindFormula, Bytes("01000000") + "F" + Bytes("0200 00") + tables, Bytes("03000000 42 0100"), {0x10}},
  };
  for (const Kind& kind : kinds) {
    for (int32_t flags = 0; flags <= 0xFF; ++flags) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind.Kind << ", flags " << flags);
      const bool allowed =
          std::find(kind.Allowed.begin(), kind.Allowed.end(), uint8_t(flags)) != kind.Allowed.end();
      // Puts together count, two-byte kind, flags and the rest of the record. The kind is small
      // enough for its low byte, so the high byte is written as zero.
      std::string data = Bytes("0100") + char(kind.Kind) + '\0' + char(flags) + kind.Record;
      // The value is added whenever the constant flag is set, even for kinds that may not have it.
      // The record is then complete, so a refusal comes from the flags and not from missing data.
      if (flags & KdbVarFlagConstant) data += kind.Value;
      TKdbStack stack;
      TKdbSorter sorter(stack);
      TKdbVariables variables(stack, sorter);
      TRamFile f = RamFileOf(data);
      // Stays -1 if the load throws, so the next check fails as well.
      int32_t result = -1;
      EXPECT_NO_THROW(result = variables.LoadVariables(f));
      EXPECT_EQ(result, allowed ? 0 : 2);
      // A loaded record replaces variable 1, so its kind shows there. After a refusal variable 1
      // is still the input variable, a scalar.
      EXPECT_EQ(variables.GetVariableKind(1), allowed ? kind.Kind : KdbVarKindScalar);
      SetRamFileStatus(0);
    }
  }
}

// A statistic function marked constant, of a type no constant has: the
// 46-byte table is damage, reported through the RAM file's status.
TEST_F(KdbVarsTablesTest, AStatisticFunctionMarkedConstantIsDamage) {
  // The flags byte 18 joins 10 for a constant with 08 for a statistic function. The length adds up
  // as 2 for the count, 12 for the record up to its module, and 32 for the table set.
  const std::string table = Bytes("0100 0300 18 02000000 E301 0800 00") + Zeros(32);
  ASSERT_EQ(table.size(), 46u);
  TRamFile f = RamFileOf(table);
  int32_t result = -1;
  EXPECT_NO_THROW(result = Vars.LoadVariables(f));
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Vars.GetLastVariableNo(), 1);
  EXPECT_EQ(Vars.GetVariableAt(1)->Name(), "T-Eingabe");
  SetRamFileStatus(0);
}

TEST_F(KdbVarsTablesTest, AModuleNumberTheByteOfTheLayoutCannotHoldIsNotSaved) {
  int32_t error = 0;
  // 256 modules are allowed in memory, where the limit is 500; the one-byte module field of a
  // saved variable ends at 255.
  for (int32_t i = 1; i <= 256; ++i) Vars.AddModule("M" + std::to_string(i), "", "", "", 0, error);
  Vars.BeginModule(255);
  Vars.DeclareVariable("fits", false, KdbVtInteger);
  TRamFile f;
  RamFileCreate(f, "");
  EXPECT_EQ(Vars.SaveVariables(f), 0);
  Vars.BeginModule(256);
  // Stored in one byte, 256 would become 0 and the variable would come back as belonging to no
  // module.
  Vars.DeclareVariable("wraps", false, KdbVtInteger);
  RamFileCreate(f, "");
  EXPECT_EQ(Vars.SaveVariables(f), 1);
  // The check comes before the first write, so a refused save leaves no part of a table behind.
  EXPECT_EQ(f.Offset, 0);
  // The module table stores its count in two bytes and no module numbers for these modules, so it
  // is not affected.
  EXPECT_EQ(Vars.SaveModules(f), 0);
}

TEST_F(KdbVarsTablesTest, AnEmptySlotIsKeptAndAFullRamFileStopsTheSave) {
  Vars.DeclareVariable("a", false, KdbVtInteger);
  Vars.DeclareVariable("b", false, KdbVtInteger);
  Vars.FreeVariable(2);
  TRamFile f;
  RamFileCreate(f, "");
  ASSERT_EQ(Vars.SaveVariables(f), 0);
  // The count is the highest number, 3, and not the number of variables, 2. The empty slot is
  // written as kind 0 with nothing after it, which keeps "b" at number 3 when the table is loaded.
  EXPECT_EQ(WrittenBytes(f), Bytes("0300") + Bytes("0100 00") + Bytes("09000000") + "T-Eingabe" + Bytes("0300 00") +
                                 Zeros(32) + Bytes("0000") + Bytes("0100 00") + Bytes("01000000") + "b" +
                                 Bytes("0100 00") + Zeros(32));
  // Copies the written bytes into a file of their own, since the first one stands at its end after
  // the save.
  TRamFile loaded = RamFileOf(WrittenBytes(f));
  ASSERT_EQ(Vars.LoadVariables(loaded), 0);
  EXPECT_EQ(Vars.GetVariableAt(2), nullptr);
  EXPECT_EQ(Vars.GetVariableAt(3)->Name(), "b");

  RamFileCreate(f, "");
  // Lowered after the file was created, so the save runs out of room before the table is complete.
  f.Size = 40;  // room for the count and the first variable only
  EXPECT_EQ(Vars.SaveVariables(f), 2);
  EXPECT_EQ(Vars.SaveModules(f), 2);  // the status stays until reset
  SetRamFileStatus(0);
}

}  // namespace
