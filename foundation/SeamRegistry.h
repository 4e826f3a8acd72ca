// The process-wide slot through which a higher layer installs its factory
// for a lower one at start-up (the language core, the SQL engine).
//
// Each slot has one owner, the slot itself; registering again replaces the
// factory.  Registration happens at start-up, before any session exists;
// Reset is for tests, so that each test case starts without a factory.  Code
// that needs a factory that nobody installed gets engine error
// KdbErrorNotSupported ("Dieses Funktionsmerkmal wird nicht unterstützt")
// naming what is missing, never a silent no-op.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "foundation/KdbError.h"

template <class TFactory>
class TKdbSeamRegistry {
public:
  // Missing names the service in the error raised by Require.
  explicit TKdbSeamRegistry(std::u16string Missing) : FMissing(std::move(Missing)) {}

  void Register(std::unique_ptr<TFactory> Factory) {
    std::lock_guard<std::mutex> guard(FLock);
    FFactory = std::move(Factory);
  }
  // The installed factory, or null.
  TFactory* Get() {
    std::lock_guard<std::mutex> guard(FLock);
    return FFactory.get();
  }
  // The installed factory; raises EKdbEngine KdbErrorNotSupported when there
  // is none.
  TFactory& Require() {
    TFactory* factory = Get();
    if (!factory) RaiseKdbEngineError(KdbErrorNotSupported, FMissing);
    return *factory;
  }
  void Reset() { Register(nullptr); }

private:
  std::mutex FLock;
  std::unique_ptr<TFactory> FFactory;
  std::u16string FMissing;
};
