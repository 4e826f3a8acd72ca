/*
 * Connects the form controls with the scripting host through a pair of installed calls, so that a
 * control can become a language object without holding the host itself. A program's use of a
 * member arrives as the member's place in its class, is turned into the number the control's own
 * table uses, and goes on to the control's handler. Registration with the host and this
 * translation read the same class list, so the places agree. The calls must be installed and the
 * classes registered before a control asks to become an object.
 */
#include "app/datawindows/HldDataWindows.h"

#include "app/datawindows/HldDataWnd.h"

#include "app/datawindows/HldDataGrid.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldInspectorHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/SysUtils.h"

namespace {

// Turns a missing host into an exception naming the class, so that callers can go on with a
// reference.
TKdbEasyScripting& HostOf(TKdbEasyScripting* Scripting, const std::string& ClassName) {
  if (Scripting == nullptr)
    throw Exception(Format("No scripting host to register easy object for class %s", {ClassName}));
  return *Scripting;
}

// The control classes as the language sees them: "DataGrid" with the data
// controller's members after those of "Control".
const std::vector<THldControlLanguageClass>& LanguageClasses() {
  // Built once, on the first call. The member lists and the pointers that FindControlClass gives
  // out therefore stay valid until the program ends.
  static const std::vector<THldControlLanguageClass> Classes = [] {
    std::vector<THldControlLanguageClass> classes = ControlLanguageClasses();
    // The grid's entry is replaced where it stands, which keeps the order and length of the list.
    for (THldControlLanguageClass& Class : classes)
      if (Class.Name == THldDataGrid::ElementTypeName()) Class = THldDataGrid::LanguageClass();
    return classes;
  }();
  return Classes;
}

const THldControlLanguageClass* FindControlClass(const std::string& Name) {
  for (const THldControlLanguageClass& Class : LanguageClasses())
    if (Class.Name == Name) return &Class;
  return nullptr;
}

}  // namespace

uint16_t ControlMemberNumber(const std::string& ClassName, uint16_t MemberNo) {
  size_t place = MemberNo;
  // At most one step per class: the chain of parents ends.
  size_t steps = LanguageClasses().size();
  for (const THldControlLanguageClass* Class = FindControlClass(ClassName);
       place > 0 && Class != nullptr && steps-- > 0;
       Class = Class->Parent.empty() ? nullptr : FindControlClass(Class->Parent)) {
    // Places count from 1. With 8 members in the class itself, place 11 is past its list, becomes
    // place 3 of the parent and gives the number of the parent's third member.
    if (place <= Class->Members.size()) return Class->Members[place - 1].Number;
    place -= Class->Members.size();
  }
  // The untouched argument is returned, since place may already have been reduced on the way up.
  return MemberNo;
}

void InitializeDataWindows() {
  // What the object inspector shows of the controls and the window.
  RegisterControlTypeInfo();
  THldDataGrid::RegisterTypeInfo();
  THldDataWindow::RegisterTypeInfo();
  // The factory makes the grid of a sub-form element through the registry.
  RegisterMaskControlClass("THldDataGrid", [](const THldControlCreateArgs& Args) { return new THldDataGrid(Args.Owner); });
  THldEasyObjectCalls calls;
  calls.RegisterObject = [](TKdbEasyScripting* Scripting, const std::string& ClassName,
                            THldEasyMemberHandler Handler) -> int32_t {
    // The class name and the handler are held by the inner function, because both must outlive
    // this call: the host runs it at each later access to the object.
    return HostOf(Scripting, ClassName)
        .RegisterObject(ClassName, [ClassName, Handler = std::move(Handler)](int16_t Group, int16_t Command,
                                                                             bool ExtMode, TUserStack& Stack,
                                                                             int16_t& Error) {
          Handler(static_cast<uint16_t>(Group), ControlMemberNumber(ClassName, static_cast<uint16_t>(Command)), Error,
                  Stack, ExtMode ? 1 : 0);
        });
  };
  calls.UnregisterObject = [](TKdbEasyScripting* Scripting, int32_t Handle) {
    // Giving back an object without a host does nothing, unlike registering one, which raises.
    if (Scripting != nullptr) Scripting->UnregisterObject(static_cast<int16_t>(Handle));
  };
  SetHldEasyObjectCalls(std::move(calls));
}

// Only the two calls are replaced by empty ones. The type information and the grid's entry in the
// control registry stay.
void FinalizeDataWindows() { SetHldEasyObjectCalls({}); }

void RegisterControlClasses(TKdbEasyScripting& Scripting) {
  for (const THldControlLanguageClass& Class : LanguageClasses())
    Scripting.RegisterClass(Class.Name, Class.Parent, Class.Members);
}

void UnregisterControlClasses(TKdbEasyScripting& Scripting) {
  for (const THldControlLanguageClass& Class : LanguageClasses()) Scripting.UnregisterClass(Class.Name);
}

void RegisterDataWindowClass(TKdbEasyScripting& Scripting) {
  Scripting.RegisterClass("DataWnd", "", THldDataWindow::MemberDefinitions());
}
