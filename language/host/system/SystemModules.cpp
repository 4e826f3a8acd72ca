/*
 * Registers the built-in classes of the language host and removes the system and comm classes
 * again. IndexOf gives 0 for an unregistered name, so repeated registration adds neither of those
 * two twice.
 */
#include "language/host/system/SystemModules.h"

#include "language/host/system/CommEasyObject.h"
#include "language/host/system/SystemEasyObject.h"
#include "language/host/system/SystemMembers.h"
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
