/*
 * Checks class modules end to end: source files are written to the fixture's folder, compiled
 * together with a main module that creates objects, run, and then judged by variable values and by
 * the class registry. The usual order is Write, Compile, Run, Value, since Run starts whatever
 * code the compiler holds and Value reads the variables it left. EasyObjectClasses() is one
 * registry for the sessions used here, so the later tests open a second session and watch which
 * classes and objects appear and vanish with their compiler, a reset, a load or an unload.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbVariant.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/EasyClasses.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"

namespace {

// A counter class: two properties and a method that counts.
const std::vector<std::string> ZaehlerSource = {
    "class",
    "dim Stand: Integer",
    "dim Name: String",
    "procedure Erhoehe(um: Integer): Integer",
    "Stand := Stand + um",
    "return Stand",
    "endproc",
};

class ClassModuleTest : public CompilerTest {
protected:
  // Binary mode lets the explicit CR LF reach the file unchanged on any platform. An existing file
  // of that name is replaced, and the last line gets its line end too.
  void Write(const std::string& Name, const std::vector<std::string>& Lines) {
    std::ofstream out(FDir / Name, std::ios::binary);
    for (const std::string& line : Lines) out << line << "\r\n";
  }
  // Compiles the modules (files in FDir) with Compiler; "" or the first
  // error as "code 'text'".
  std::string Compile(TKdbCompiler& Compiler, const std::vector<std::string>& Modules,
                      const std::string& ProgramFile = {}) {
    std::vector<std::string> files;
    for (const std::string& name : Modules) files.push_back(FDir / name);
    // The negative result only tells that something failed. What failed comes from FirstError,
    // which CompileModules clears at its start and which must still be readable after the
    // ResetProgram on its error path.
    if (Compiler.CompileModules(files, {}, false, ProgramFile, {}, {}) == 0) return {};
    const TKdbFirstError& first = Compiler.FirstError();
    // Only the bare file name is kept, so expected texts do not depend on the test folder. Without
    // a slash, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    return std::to_string(first.Code) + " '" + Compiler.ErrorText() + "' " +
           first.ModuleFile.substr(first.ModuleFile.find_last_of('/') + 1) + ":" + std::to_string(first.Line);
  }
  // Code positions count from 1, so the run begins with the first byte of the compiled program.
  // RunFlag is raised beforehand, and the program's own result is dropped; callers look at the
  // error number and the variables.
  static int32_t Run(TKdbCompiler& Compiler) {
    TKdbVariant result;
    Compiler.Solver()->RunFlag = true;
    return Compiler.RunByteCode(0, 1, result, TKdbByteSet{});
  }
  // Variable Name of Compiler's session as "I 2", "S x" ...
  static std::string Value(TKdbCompiler& Compiler, const std::string& Name) {
    // By slot: a loaded program's names are found through its modules.
    int32_t number = 0;
    std::string name;
    uint16_t type = 0;
    // Slots count from 1, and the loop stops at the first match, so the lowest slot wins if a name
    // occurs twice. The comparison is case-sensitive.
    for (int32_t n = 1; n <= Compiler.Variables()->GetVariableCount() && number == 0; ++n)
      if (Compiler.Variables()->GetVariableInfo(n, name, type) && name == Name) number = n;
    if (number == 0) return "none";
    TKdbVariant value;
    Compiler.Variables()->GetVariable(number)->GetValue(value);
    return FormatValue(value);
  }
  // Writes a class as one comparable line. In "3M Erhoehe(:1/1,um:1/0)1" the member has code 3 and
  // is a method; its first, nameless signature entry is the Integer result (type 1, flags 1), then
  // comes the parameter um (type 1, flags 0), and the final 1 counts the required arguments.
  static std::string Members(uint16_t ClassId) {
    TEasyObjectClass* cls = EasyObjectClasses().GetClass(ClassId);
    if (!cls) return "no class";
    std::string text;
    TMemberAttributes member;
    for (int32_t n = 1; n <= cls->MemberCount(); ++n) {
      // A gap in the numbering ends the text at once, so a failed comparison shows the members
      // found so far and the number that could not be read.
      if (!cls->GetMember(n, member)) return text + " missing " + std::to_string(n);
      text += (text.empty() ? "" : " ") + std::to_string(member.Code) + (member.IsProperty ? "P " : "M ") +
              member.Name + "(";
      for (size_t i = 0; i < member.Signature.size(); ++i)
        text += (i ? "," : "") + member.Signature[i].Name + ":" + std::to_string(member.Signature[i].Type) + "/" +
                std::to_string(member.Signature[i].Flags);
      text += ")" + std::to_string(member.RequiredCount);
    }
    return text;
  }
};

// Properties first, then the methods with their signatures; an object
// counts, and each property keeps its own type.
TEST_F(ClassModuleTest, AClassModuleMakesObjectsWithPropertiesAndMethods) {
  Write("Zaehler.mod", ZaehlerSource);
  // Stand goes from 0 to 1 to 2, so r and s are both 2; the last line multiplies the property
  // through the object and leaves 20. The first call drops its result, the second uses it.
  Write("haupt.mod", {"dim z: Zaehler", "dim s, r: Integer", "dim n: String", "z := CreateObject('Zaehler')",
                      "z.Erhoehe(1)", "r := z.Erhoehe(1)", "s := z.Stand", "z.Name := 'x'", "n := z.Name",
                      "z.Stand := z.Stand * 10"});
  ASSERT_EQ(Compile(*FCompiler, {"Zaehler.mod", "haupt.mod"}), "");
  const uint16_t id = EasyObjectClasses().IndexOf("Zaehler");
  ASSERT_NE(id, 0);
  EXPECT_EQ(Members(id), "1P Stand(:1/0)0 2P Name(:3/0)0 3M Erhoehe(:1/1,um:1/0)1");
  EXPECT_EQ(Variables().FindVariable("Stand"), 0);  // no program variable
  ASSERT_EQ(Run(*FCompiler), 0) << FCompiler->ErrorText() << " " << Message() << Listing();
  EXPECT_EQ(Value(*FCompiler, "r"), "I 2");
  EXPECT_EQ(Value(*FCompiler, "s"), "I 2");
  EXPECT_EQ(Value(*FCompiler, "n"), "S x");
  EXPECT_EQ(RunText("z.Stand"), "I 20");
}

// Each class's methods are its own module's procedures, however the
// modules' procedures lie in the procedure table.
TEST_F(ClassModuleTest, TwoClassModulesEachOwnTheirProcedures) {
  // "uses B" stands between A's two procedures on purpose: when A is compiled first, B is compiled
  // at that point, and its procedures come between Wert and Zwei.
  Write("A.mod", {"class", "dim a: Integer", "procedure Wert: Integer", "return 1", "endproc", "uses B",
                  "procedure Zwei: Integer", "return 12", "endproc"});
  Write("B.mod", {"class", "procedure Wert: Integer", "return 2", "endproc", "procedure Nur", "endproc"});
  Write("haupt.mod", {"dim x, y, z: Integer", "dim a: A", "dim b: B", "a := CreateObject('A')",
                      "b := CreateObject('B')", "x := a.Wert", "y := b.Wert", "z := a.Zwei"});
  // In the first order B is compiled from inside A; in the second it is already compiled when A
  // names it, and "uses" merely makes its names visible. The members and results must be the same
  // both times.
  for (const auto& order : {std::vector<std::string>{"A.mod", "B.mod", "haupt.mod"},
                            std::vector<std::string>{"B.mod", "A.mod", "haupt.mod"}}) {
    SCOPED_TRACE(order[0]);
    ASSERT_EQ(Compile(*FCompiler, order), "");
    EXPECT_EQ(Members(EasyObjectClasses().IndexOf("A")), "1P a(:1/0)0 2M Wert(:1/1)0 3M Zwei(:1/1)0");
    // Nur returns nothing, yet its signature still starts with a result entry, here with type 0.
    EXPECT_EQ(Members(EasyObjectClasses().IndexOf("B")), "1M Wert(:1/1)0 2M Nur(:0/1)0");
    ASSERT_EQ(Run(*FCompiler), 0) << FCompiler->ErrorText();
    EXPECT_EQ(Value(*FCompiler, "x"), "I 1");
    EXPECT_EQ(Value(*FCompiler, "y"), "I 2");
    EXPECT_EQ(Value(*FCompiler, "z"), "I 12");
  }
}

// Class variables of each type are read and written as that type.
TEST_F(ClassModuleTest, PropertiesKeepTheirTypes) {
  Write("Werte.mod", {"class", "dim i: Integer", "dim r: Real", "dim s: String"});
  Write("haupt.mod", {"dim w: Werte", "w := CreateObject('Werte')", "w.i := 7", "w.r := 2.5", "w.s := 'Text'"});
  ASSERT_EQ(Compile(*FCompiler, {"Werte.mod", "haupt.mod"}), "");
  ASSERT_EQ(Run(*FCompiler), 0) << FCompiler->ErrorText();
  EXPECT_EQ(RunText("w.i + 1"), "I 8");
  // The product is a whole number, but the R shows that the property was stored and read as Real,
  // not turned into an Integer.
  EXPECT_EQ(RunText("w.r * 2"), "R 5");
  EXPECT_EQ(RunText("w.s + '!'"), "S Text!");
}

// A class whose name another class has is refused; "class" stands in the
// first line only.
TEST_F(ClassModuleTest, ClassNamesAndPlaces) {
  Write("Exception.mod", {"class", "dim a: Integer"});
  EXPECT_EQ(Compile(*FCompiler, {"Exception.mod"}), "71 'Exception' Exception.mod:1");
  Write("spaet.mod", {"dim a: Integer", "class"});
  // The reported line is that of the misplaced "class", counted from 1.
  EXPECT_EQ(Compile(*FCompiler, {"spaet.mod"}), "86 '' spaet.mod:2");
}

// Members are looked up in the session that compiled the class, whatever
// program or database session 1 holds.
TEST_F(ClassModuleTest, AClassWorksInTheSessionThatCompiledIt) {
  // This gives the first session a procedure with a telltale result: a method call resolved in
  // that session's tables could come out as 99 instead of the 5 expected below.
  Write("erst.mod", {"dim e: Integer", "procedure Eins: Integer", "return 99", "endproc"});
  ASSERT_EQ(Compile(*FCompiler, {"erst.mod"}), "");
  TKdbLocalSession* second = OpenFolderDatabase("zweite");
  ASSERT_TRUE(second);
  ASSERT_NE(second->GetSessionNo(), FSession->GetSessionNo());
  auto compiler = std::make_unique<TKdbCompiler>(second->GetSessionNo());
  Write("Zaehler.mod", ZaehlerSource);
  Write("haupt.mod", {"dim z: Zaehler", "dim s: Integer", "z := CreateObject('Zaehler')", "z.Erhoehe(4)",
                      "s := z.Erhoehe(1)"});
  ASSERT_EQ(Compile(*compiler, {"Zaehler.mod", "haupt.mod"}), "");
  EXPECT_EQ(Members(EasyObjectClasses().IndexOf("Zaehler")), "1P Stand(:1/0)0 2P Name(:3/0)0 3M Erhoehe(:1/1,um:1/0)1");
  ASSERT_EQ(Run(*compiler), 0) << compiler->ErrorText();
  EXPECT_EQ(Value(*compiler, "s"), "I 5");
  // Session 1 makes no object of another session's class.
  EXPECT_EQ(RunText("Assigned(CreateObject('Zaehler'))"), "I 0");
  // Destroying the compiler must take its class out of the shared registry, although the session
  // it worked in is still open.
  compiler.reset();
  EXPECT_EQ(EasyObjectClasses().IndexOf("Zaehler"), 0);
}

// Resetting one program frees its own objects and classes only: the other
// session's objects, Exception and a running program's objects live on.
TEST_F(ClassModuleTest, AResetUnregistersOnlyItsOwnClasses) {
  Write("Zaehler.mod", ZaehlerSource);
  // Stand is 1 after this program. The checks at the end of the test count on from there, so they
  // notice an object that was lost or made anew.
  Write("haupt.mod", {"dim z: Zaehler", "dim s: Integer", "z := CreateObject('Zaehler')", "z.Erhoehe(1)"});
  ASSERT_EQ(Compile(*FCompiler, {"Zaehler.mod", "haupt.mod"}), "");
  ASSERT_EQ(Run(*FCompiler), 0);

  TKdbLocalSession* second = OpenFolderDatabase("zweite");
  ASSERT_TRUE(second);
  auto compiler = std::make_unique<TKdbCompiler>(second->GetSessionNo());
  Write("Andere.mod", {"class", "dim w: Integer"});
  Write("neben.mod", {"dim a: Andere", "a := CreateObject('Andere')", "a.w := 5"});
  ASSERT_EQ(Compile(*compiler, {"Andere.mod", "neben.mod"}), "");
  ASSERT_EQ(Run(*compiler), 0);
  // The id is kept because the name can no longer be looked up after the reset, while the object
  // slots must still be searched for that class.
  const uint16_t other = EasyObjectClasses().IndexOf("Andere");
  ASSERT_NE(other, 0);
  auto* solver = dynamic_cast<TKdbCoreSolver*>(second->GetSolver());
  ASSERT_TRUE(solver);
  const auto objectsOf = [](TKdbCoreSolver& Solver, uint16_t ClassId) {
    int32_t count = 0;
    // Handles count from 1. The comparison adds 1 for a slot whose object has this class and 0 for
    // the others.
    for (int32_t h = 1; h <= Solver.ObjectSlotCount(); ++h) count += Solver.GetObjectClassId(h) == ClassId;
    return count;
  };
  EXPECT_EQ(objectsOf(*solver, other), 1);

  compiler->ResetProgram();
  EXPECT_EQ(EasyObjectClasses().IndexOf("Andere"), 0);
  EXPECT_EQ(objectsOf(*solver, other), 0);
  EXPECT_NE(EasyObjectClasses().IndexOf("Exception"), 0);
  ASSERT_NE(EasyObjectClasses().IndexOf("Zaehler"), 0);
  // The call uses the object made before the second session was opened: its Stand goes from 1 to
  // 2, which takes both the old object and its class.
  EXPECT_EQ(FSolver->HostHooks.RunProgram({"s := z.Erhoehe(1)"}), 0) << Message();
  EXPECT_EQ(Value(*FCompiler, "s"), "I 2");

  // A running program that compiles another keeps its classes and objects.
  Write("extra.mod", {"dim q: Integer", "q := 1"});
  // The text compiles another file and then calls the method within the same run. The result 3
  // shows that z still has its Stand of 2 after the nested compile.
  ASSERT_EQ(FSolver->HostHooks.RunProgram({"Compile('" + (FDir / "extra.mod") + "')", "s := z.Erhoehe(1)"}), 0)
      << Message();
  EXPECT_EQ(Value(*FCompiler, "s"), "I 3");
}

// A loaded program registers its class modules again; unloading it drops
// the classes it registered.
TEST_F(ClassModuleTest, ALoadedProgramRegistersItsClasses) {
  Write("Zaehler.mod", ZaehlerSource);
  Write("haupt.mod", {"dim s: Integer", "dim z: Zaehler", "z := CreateObject('Zaehler')", "z.Erhoehe(3)",
                      "s := z.Erhoehe(4)"});
  const std::string program = FDir / "haupt.prg";
  ASSERT_EQ(Compile(*FCompiler, {"Zaehler.mod", "haupt.mod"}, program), "");
  // The reset empties the registry of Zaehler first, so finding the class after LoadProgram proves
  // that the program file alone brought it back.
  FCompiler->ResetProgram();
  ASSERT_EQ(EasyObjectClasses().IndexOf("Zaehler"), 0);
  ASSERT_EQ(FCompiler->LoadProgram(program), 0);
  ASSERT_NE(EasyObjectClasses().IndexOf("Zaehler"), 0);
  ASSERT_EQ(Run(*FCompiler), 0) << FCompiler->ErrorText();
  // The loaded code made a fresh object: 0 + 3 + 4 gives 7.
  EXPECT_EQ(Value(*FCompiler, "s"), "I 7");
  FCompiler->UnloadProgram();
  EXPECT_EQ(EasyObjectClasses().IndexOf("Zaehler"), 0);
}

}  // namespace
