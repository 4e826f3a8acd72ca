// A session over a folder database with the real language core and a
// module compiler on it, for the compiler's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/LineList.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "programs/modules/compiler/KdbCompiler.h"

class TKdbDbContext;

class CompilerTest : public LanguageSessionTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Lines as a line list, each ended by a line break.
  static TLineList Lines(const std::vector<std::string>& Texts);
  // The compiled code as a listing (ModuleDisassembler.h).
  std::string Listing() const;

  std::unique_ptr<TKdbCompiler> FCompiler;
};

// CompilerTest with what report runs need: text and HTML files for the
// print-out, the string, number and text routines, and the SQL engine that
// record walks join through.
class JobRunTest : public CompilerTest {
protected:
  void SetUp() override;
  void TearDown() override;

  static std::string ReadFile(const std::string& Path);
  // A context over every table with Current the current one, as a host
  // makes it for a run.
  std::unique_ptr<TKdbDbContext> HostContext(int32_t Current) const;
  // Compiles the job of Texts ("liste.job") over the session context's
  // current table and runs it with RunJob in a host context into a text
  // file: the file's bytes, Result the run's result.  A compile error is
  // a test failure.
  std::string RunJobToFile(const std::vector<std::string>& Texts, int32_t& Result);
};

