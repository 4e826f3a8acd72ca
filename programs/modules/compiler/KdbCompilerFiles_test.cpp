/*
 * Checks the byte image of a compiled program and the switching of visible module names. The
 * fixture saves the program to a RAM file and, separately, the variables' tables to another, so a
 * test can put the expected image together from the tables and hand-written bytes. The same image
 * is then compared with the file written to disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/RamFile.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "programs/modules/tests/support/ModuleDisassembler.h"
#include "language/values/KdbVars.h"

namespace {

std::string SavedFileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

class ProgramFileTest : public CompilerTest {
protected:
  // What SaveProgram writes into a RAM file.
  std::string Saved() {
    // The bytes are copied out before the close, with Offset as their count. The close gets false,
    // which WriteProgramFile passes when saving has failed.
    TRamFile file;
    RamFileCreate(file, FDir / "scratch.prg");
    EXPECT_EQ(FCompiler->SaveProgram(file), 0);
    std::string bytes(reinterpret_cast<const char*>(file.Data.get()), size_t(file.Offset));
    RamFileClose(file, false);
    return bytes;
  }
  // The three tables as the session's variables write them.
  std::string Tables() {
    TRamFile file;
    RamFileCreate(file, FDir / "tables.bin");
    // The calls stand in the order SaveProgram uses; another order would give a different image.
    TKdbVariables& vars = *FCompiler->Variables();
    EXPECT_EQ(vars.SaveModules(file), 0);
    EXPECT_EQ(vars.SaveVariables(file), 0);
    EXPECT_EQ(vars.SaveProcedures(file), 0);
    std::string bytes(reinterpret_cast<const char*>(file.Data.get()), size_t(file.Offset));
    RamFileClose(file, false);
    return bytes;
  }
};

// Format byte and debug flag, the module, variable and procedure tables,
// the external procedures (three empty counts), the code size and the code.
TEST_F(ProgramFileTest, AProgramIsItsTablesFollowedByItsCode) {
  int32_t error = 0;
  ASSERT_GT(FCompiler->Variables()->AddModule("liste.job", FDir / "liste.job", {}, {}, 2, error), 0);
  FCompiler->EmitCode(KdbMopText, "ab");
  FCompiler->EmitByte(KdbMopEnd);
  const std::string tables = Tables();
  const std::string noExternals(12, '\0');
  // Opcode 09, the length 2 as 02 00, "ab" and the end opcode 02 make six bytes, hence the size 06
  // 00 00 00. The literal is split because "ab" would otherwise be read as part of the hex escape.
  const std::string code("\x09\x02\x00" "ab\x02", 6);
  const std::string size("\x06\x00\x00\x00", 4);
  const std::string expected = std::string("\x21\x00", 2) + tables + noExternals + size + code;
  EXPECT_EQ(ModuleCodeHex(Saved()), ModuleCodeHex(expected));

  FCompiler->SetDebugInfo(1);
  EXPECT_EQ(ModuleCodeHex(Saved().substr(0, 2)), "21 01");

  const std::string name = FDir / "liste.dbj";
  EXPECT_EQ(FCompiler->WriteProgramFile(name), 0);
  EXPECT_EQ(ModuleCodeHex(SavedFileBytes(name)), ModuleCodeHex(Saved()));
}

TEST_F(ProgramFileTest, AProgramThatCannotBeStoredIsAnError) {
  FCompiler->EmitByte(KdbMopEnd);
  EXPECT_NE(FCompiler->WriteProgramFile(FDir / "kein/ordner/x.prg"), 0);
}

// ExecMacro makes one module's names visible and gives the search list
// back afterwards.
TEST_F(CompilerTest, UseModuleNamesLeavesOnlyThatModuleVisible) {
  TKdbVariables& vars = *FCompiler->Variables();
  int32_t error = 0;
  const int16_t first = vars.AddModule("a.mod", "a.mod", {}, {}, 0, error);
  const int16_t second = vars.AddModule("b.mod", "b.mod", {}, {}, 0, error);
  vars.AddUsedModule(first);
  // An unknown module gives 0 and leaves the search list alone.
  EXPECT_EQ(FCompiler->UseModuleNames("/irgendwo/nichts.mod"), 0);
  EXPECT_EQ(vars.UsedModules(), TKdbModuleList{first});
  // The folder and the letter case differ from the registered "b.mod", yet the module is found.
  EXPECT_EQ(FCompiler->UseModuleNames("/irgendwo/B.mod"), 1);
  EXPECT_EQ(vars.UsedModules(), TKdbModuleList{second});
  FCompiler->RestoreModuleNames();
  EXPECT_EQ(vars.UsedModules(), TKdbModuleList{first});
}
