// The compiler's db context replaced for one compile or evaluation by a new
// one over the session's tables, and given back on every path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/KdbDbContext.h"
#include "programs/modules/compiler/KdbCompiler.h"

class TKdbContextSwap {
public:
  // A context named Name with an accessor on every table of Session,
  // CurrentTable its current table.
  TKdbContextSwap(TKdbCompiler& Compiler, TKdbLocalSession& Session, int32_t CurrentTable, const std::string& Name)
      : FCompiler(Compiler) {
    auto context = std::make_unique<TKdbDbContext>(Session, KdbOtherContext);
    context->CreateAccessors(CurrentTable, Name);
    FSaved = FCompiler.ReleaseContext();
    FCompiler.SetContext(std::move(context));
  }
  ~TKdbContextSwap() { FCompiler.SetContext(std::move(FSaved)); }
  TKdbContextSwap(const TKdbContextSwap&) = delete;
  TKdbContextSwap& operator=(const TKdbContextSwap&) = delete;

private:
  TKdbCompiler& FCompiler;
  std::unique_ptr<TKdbDbContext> FSaved;
};
