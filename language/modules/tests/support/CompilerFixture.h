// A session over a folder database with the real language core and a
// module compiler on it, for the compiler's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/LineList.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "language/modules/compiler/KdbCompiler.h"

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
