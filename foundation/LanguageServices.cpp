/*
 * Holds the process's one language core in a registry built on first use, so registration during
 * start-up finds it ready in whatever order static objects are built; every function here goes
 * through it.
 */
#include "foundation/LanguageServices.h"

#include "foundation/SeamRegistry.h"

namespace {

TKdbSeamRegistry<IKdbLanguageCore>& LanguageCoreRegistry() {
  static TKdbSeamRegistry<IKdbLanguageCore> registry(u"no KestrelPL language core registered");
  return registry;
}

}  // namespace

void RegisterLanguageCore(std::unique_ptr<IKdbLanguageCore> Core) { LanguageCoreRegistry().Register(std::move(Core)); }

IKdbLanguageCore* LanguageCore() { return LanguageCoreRegistry().Get(); }

IKdbLanguageCore& RequireLanguageCore() { return LanguageCoreRegistry().Require(); }

void ResetLanguageCore() { LanguageCoreRegistry().Reset(); }
