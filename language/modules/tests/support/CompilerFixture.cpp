/*
 * Sets up and tears down the compiler around the language session, and turns test input into line
 * lists and compiled code into a listing.
 */
#include "language/modules/tests/support/CompilerFixture.h"

#include "engine/KdbLocalSession.h"
#include "language/modules/tests/support/ModuleDisassembler.h"

void CompilerTest::SetUp() {
  LanguageSessionTest::SetUp();
  // A fatal failure in the base only leaves that function; FSession must not be used after it.
  if (HasFatalFailure()) return;
  FCompiler = std::make_unique<TKdbCompiler>(FSession->GetSessionNo());
}

void CompilerTest::TearDown() {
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
