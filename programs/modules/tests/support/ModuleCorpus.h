// Programs that cover what the module compiler writes: modules with
// procedures, classes, blocks and records, libraries compiled last, jobs
// with sections, groups, print lines and procedures.  Tests compile each
// with and without debug information, hold the code to the operand table,
// and load and run the program files.
//
// The programs read the table Kunde of LanguageSessionTest::MakeKunde with
// the index ByName on Name, and use the string routines.
#pragma once

#include <string>
#include <vector>

#include "programs/modules/tests/support/CompilerFixture.h"

struct TCorpusModule {
  std::string FileName;  // "name.mod", or "name.job" for a job
  std::vector<std::string> Lines;
};

struct TCorpusProgram {
  const char* Name;
  // Compiled in this order; the last is the one that runs.
  std::vector<TCorpusModule> Modules;
};

const std::vector<TCorpusProgram>& ModuleCorpus();

// Writes the modules of Program into Dir and compiles them into
// ProgramFile (none when empty), with line markers when Debug is set: the
// result of CompileModules.
int32_t CompileCorpusProgram(TKdbCompiler& Compiler, const TCorpusProgram& Program, const std::string& Dir,
                             bool Debug, const std::string& ProgramFile);

// The run tests' surroundings with what the corpus reads: Kunde with the
// index ByName.
class ModuleCorpusTest : public JobRunTest {
protected:
  void SetUp() override;
};
