/*
 * Sets up compiler tests in two layers: a compiler bound to an open session, then the process-wide
 * registrations that running a report needs. Each SetUp runs its base first and stops if that
 * failed fatally, and each TearDown undoes its own layer before the base's. A job run goes from
 * text lines through a line list and a compiled job file to an output file, whose bytes come back
 * for comparison.
 */
#include "programs/modules/tests/support/CompilerFixture.h"

#include <fstream>
#include <iterator>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "programs/modules/printout/KdbPrintFiles.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/tests/support/ModuleDisassembler.h"
#include "language/routines/KdbRoutineGlue.h"
#include "sql/KdbSql.h"

void CompilerTest::SetUp() {
  LanguageSessionTest::SetUp();
  // A fatal assertion in the base only returns from the base, so without this check FSession would
  // be used although it may not be set up.
  if (HasFatalFailure()) return;
  FCompiler = std::make_unique<TKdbCompiler>(FSession->GetSessionNo());
}

void CompilerTest::TearDown() {
  // The compiler was made from the session's number, so it goes before the base takes the session
  // down.
  FCompiler.reset();
  LanguageSessionTest::TearDown();
}

TLineList CompilerTest::Lines(const std::vector<std::string>& Texts) {
  TLineList list;
  TLineListBuilder builder(list);
  for (const std::string& text : Texts) builder.Add(text, LineHardBreak);
  return list;
}

std::string CompilerTest::Listing() const { return ModuleListing(FCompiler->Code(), &Coder()); }

void JobRunTest::SetUp() {
  CompilerTest::SetUp();
  if (HasFatalFailure()) return;
  // The creator is static state of the print-out class and outlives this fixture, so TearDown sets
  // it back to null.
  TKdbPrintOut::SetFileCreator(CreateKdbPrintFile);
  RegisterStringRoutines();
  RegisterNumericRoutines();
  RegisterTextRoutines();
  RegisterKdbSql();
}

void JobRunTest::TearDown() {
  ResetKdbSql();
  TKdbPrintOut::SetFileCreator(nullptr);
  CompilerTest::TearDown();
}

std::string JobRunTest::ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  // Binary mode keeps line ends as written. A file that cannot be opened gives an empty string,
  // not a failure.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<TKdbDbContext> JobRunTest::HostContext(int32_t Current) const {
  auto context = std::make_unique<TKdbDbContext>(*FSession, KdbOtherContext);
  context->CreateAccessors(Current, "Compiler_Context");
  return context;
}

std::string JobRunTest::RunJobToFile(const std::vector<std::string>& Texts, int32_t& Result) {
  const std::string job = FDir / "liste.job";
  Result = FCompiler->CompileDirect(Lines(Texts), job, true, {}, "");
  // Result still holds the compiler's code here; after a successful compile the run's result
  // overwrites it. ADD_FAILURE does not leave the function, hence the explicit return.
  if (Result != 0) {
    ADD_FAILURE() << "compile " << Result << " '" << FCompiler->ErrorText() << "'";
    return {};
  }
  const std::string output = FDir / "liste.txt";
  auto context = HostContext(FSession->Context().CurrentTable());
  Result = FCompiler->RunJob(job, output, false, context.get(), 0);
  return ReadFile(output);
}
