/*
 * Adds the built-in modules to the class registry, passing over a module name already present so
 * that repeated calls add no second class, and on reset closes the channels before removing the
 * classes.
 */
#include "programs/host/system/SystemModules.h"

#include "programs/host/system/CommEasyObject.h"
#include "programs/host/system/SystemEasyObject.h"
#include "programs/host/system/SystemMembers.h"
#include "language/values/ExceptionObjectClass.h"

void RegisterSystemModules() {
  RegisterExceptionClass();
  if (EasyObjectClasses().IndexOf(SystemClassName) == 0) RegisterEasyClass(std::make_unique<TSystemEasyObjectClass>());
  if (EasyObjectClasses().IndexOf(CommClassName) == 0) RegisterEasyClass(std::make_unique<TCommEasyObjectClass>());
}

void ResetSystemModules() {
  CloseAllCommChannels();
  UnregisterEasyClass(SystemClassName);
  UnregisterEasyClass(CommClassName);
}
