// The project's classes and objects as KestrelPL sees them: registering
// them with the scripting component, and the dispatchers of the project,
// its families and their elements.
//
// Member numbers: a family class numbers its elements by position + 1 and
// its indexes from 50, so an element from position 49 on has no member
// (its object still answers GetFileName).  A class name the language
// already holds (two family names alike in their first 40 characters)
// leaves that family without class and member, told in the message list.
#include <QApplication>
#include <cstring>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldGlobalTable.h"
#include "app/shell/HldScriptNames.h"
#include "app/shell/HldShellRegistry.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"

namespace {

// Publishes an open project to the scripting component as classes and objects, and answers the
// calls programs make on them. RegisterObjectModel visits the families before it builds the
// Project class, because RegisterFamily appends to the member list that class is made from. At run
// time a call passes through ByMemberNumber to a dispatcher: ProjectMethodCall and
// FamilyMethodCall answer the handle of the next object, and ElementMethodCall turns an element's
// handle into text. The handles are kept in the frame, the families and the elements, and
// UnregisterObjectModel uses them to take the objects down before their classes.
constexpr int32_t ClassNameLength = 40;
// RegisterFamily numbers with this constant and FamilyMethodCall splits by it, so both must agree:
// number 49 is the element at position 48, number 50 the index at position 0.
constexpr int32_t FirstIndexMember = 50;

// A member built here: a method without parameters answering an object of
// TypeName.  Texts are cut to their fields; the table holds UTF-8.
TMemberDefinition ObjectMember(int32_t Number, const std::string& Name, const std::string& TypeName) {
  // The empty initializer matters for the texts: strncpy adds no terminator when it cuts, so the
  // last byte of each field has to be zero already.
  TMemberDefinition member{};
  member.Number = uint16_t(Number);
  const std::string name = AnsiToUtf8(Name), type = AnsiToUtf8(TypeName);
  std::strncpy(member.Name, name.c_str(), sizeof member.Name - 1);
  std::strncpy(member.ResultType, type.c_str(), sizeof member.ResultType - 1);
  return member;
}

// The language calls a member by its place in the class's table; the
// dispatchers answer by the member's number.
TEasyCallEvent ByMemberNumber(std::span<const TMemberDefinition> Members, TEasyCallEvent Handler) {
  // The numbers are copied because the returned handler outlives the caller's member list, which
  // for projects and families is a local vector.
  std::vector<uint16_t> numbers;
  for (const TMemberDefinition& member : Members) numbers.push_back(member.Number);
  return [numbers = std::move(numbers), Handler = std::move(Handler)](int16_t Group, int16_t Place, bool Ext,
                                                                     TUserStack& Stack, int16_t& Error) {
    // Places count from 1 without gaps, numbers may have gaps. If a family's second element has no
    // member, its table holds the numbers 1 and 3, and place 2 becomes number 3. A place outside
    // the table passes unchanged, so 0 still reaches the dispatcher as 0.
    const int16_t number = Place >= 1 && size_t(Place) <= numbers.size() ? int16_t(numbers[Place - 1]) : Place;
    Handler(Group, number, Ext, Stack, Error);
  };
}

// The prefix takes 12 of the 40 characters, so 28 characters of the family name remain. Names that
// differ only from the 29th character on give the same class name.
std::string FamilyClassName(const THldProjectFamily& Family) {
  return ("FamilyClass_" + Family.Name()).substr(0, ClassNameLength);
}

// The global class's members: the global functions, then the data
// window's members numbered after them.  Made once for the window members
// the registry gives (the same at every opening).
const std::vector<TMemberDefinition>& GlobalClassMembers(std::span<const TMemberDefinition> WindowMembers) {
  // The returned reference points into these statics, so its contents change when a later call
  // brings other window members.
  static std::vector<TMemberDefinition> windows, members;
  // The sum of the sizes tells an unbuilt list from a built one: on a first call without window
  // members, windows is empty and would match by itself. The empty test keeps memcmp from being
  // given a null pointer.
  const bool same = members.size() == GlobalFunctionDefinitions().size() + WindowMembers.size() &&
                    windows.size() == WindowMembers.size() &&
                    (WindowMembers.empty() ||
                     std::memcmp(windows.data(), WindowMembers.data(), WindowMembers.size_bytes()) == 0);
  if (same) return members;
  windows.assign(WindowMembers.begin(), WindowMembers.end());
  members.assign(GlobalFunctionDefinitions().begin(), GlobalFunctionDefinitions().end());
  members.reserve(members.size() + WindowMembers.size());
  for (size_t i = 0; i < WindowMembers.size(); ++i) {
    members.push_back(WindowMembers[i]);
    // Only the copy is renumbered. The windows list keeps the numbers the registry gave, since the
    // memcmp above compares against those.
    members.back().Number = uint16_t(GlobalFunctionCount + 1 + i);
  }
  return members;
}

// The result goes into slot 0, its kind set first. Slot 1 is where the family and element
// dispatchers read the handle of the called object.
void SetResultInt(TUserStack& Stack, int64_t Value) {
  Stack.SetKind(0, UskInt64);
  Stack.SetInt64(0, Value);
}

void SetResultText(TUserStack& Stack, const std::u16string& Text) {
  Stack.SetKind(0, UskText);
  Stack.SetText(0, Text);
}

}  // namespace

// Looks through the frame's components for the family's table and answers the first match, open or
// not, or null. Folder and case do not count: for the family Kunde, "/db/KUNDE.DAT" matches, but
// "Kunde2.dat" does not, because "2.dat" is left after the name.
KdbDataSet::TKdbTable* THldFrame::FamilyTable(const THldProjectFamily& Family) const {
  // Asked once per family while registering: compared in place, without
  // building texts.
  const std::string_view name = Family.Name();
  for (int32_t i = 0; i < ComponentCount(); ++i) {
    auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(Components(i));
    if (table == nullptr) continue;
    std::string_view file = table->TableName();
    if (const size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    // The length test also protects the next substr, which throws when its start lies past the
    // end.
    if (file.size() < name.size() || !SameText(file.substr(0, name.size()), name)) continue;
    const std::string_view extension = file.substr(name.size());
    if (extension.empty() || SameText(extension, ".dat") || SameText(extension, ".rel")) return table;
  }
  return nullptr;
}

// Needs a scripting component and a loaded project, both used without a test. The model shows the
// families, elements and indexes as they are now; later changes appear only after unregistering
// and registering again.
void THldFrame::RegisterObjectModel() {
  THourglassGuard hourglass;
  FScriptClassNames.clear();
  const TMemberDefinition elementMembers[] = {ObjectMember(1, "FileName", "String"),
                                              ObjectMember(2, "CompleteName", "String")};
  // Comes before the families, whose members answer this class and whose elements and indexes
  // become objects of it.
  FElementClassId = FScripting->RegisterClass("ProjectElement", "", elementMembers);
  RegisterControlClasses(*FScripting);
  std::span<const TMemberDefinition> windowMembers;
  // Without a registry function the span stays empty, and DataWnd is registered without members.
  if (const auto& members = THldShellRegistry::Instance().DataWindowMembers) windowMembers = members();
  FScripting->RegisterClass("DataWnd", "", windowMembers);
  FScripting->RegisterClass("Report", "", {});

  std::vector<TMemberDefinition> projectMembers;
  // Position i counts skipped families too, so ProjectMethodCall can turn a member number back
  // into a family by subtracting 1.
  for (int32_t i = 0; i < FProject->GetFamilyCount(); ++i) RegisterFamily(*FProject->GetFamily(i), i, projectMembers);
  FScripting->RegisterClass("Project", "", projectMembers);

  const std::vector<TMemberDefinition>& globalMembers = GlobalClassMembers(windowMembers);
  FGlobalClassId = FScripting->RegisterClass(":HldGlobal", "", globalMembers);
  FGlobalObject = FScripting->RegisterObject(
      ":HldGlobal",
      ByMemberNumber(globalMembers, [this](int16_t Group, int16_t Command, bool Ext, TUserStack& Stack,
                                           int16_t& Error) { GlobalMethodCall(Group, Command, Ext, Stack, Error); }));
  FProjectObject = FScripting->RegisterObject(
      "Project",
      ByMemberNumber(projectMembers, [this](int16_t Group, int16_t Command, bool Ext, TUserStack& Stack,
                                            int16_t& Error) { ProjectMethodCall(Group, Command, Ext, Stack, Error); }));
  FObjectModelRegistered = true;
}

void THldFrame::RegisterFamily(THldProjectFamily& Family, int32_t Position,
                               std::vector<TMemberDefinition>& ProjectMembers) {
  // Unregistering leaves the old handles in the family and its elements. They are cleared before
  // the early return below, so a family or element that is skipped this time answers 0 and not a
  // handle from the previous model.
  Family.SetScriptClass(0);
  Family.SetScriptObject(0);
  for (int32_t i = 0; i < Family.GetIndexObjectCount(); ++i) Family.SetIndexObject(i, 0);
  for (int32_t i = 0; i < Family.GetElementCount(); ++i) {
    Family.GetElement(i)->SetScriptObject(0);
    if (auto* form = dynamic_cast<THldProjectForm*>(Family.GetElement(i))) form->SetScriptClass(0);
  }
  KdbDataSet::TKdbTable* table = FamilyTable(Family);
  if (table == nullptr || !table->Active()) return;

  // Passed on without ByMemberNumber, because the two ProjectElement members have the numbers 1
  // and 2 at the places 1 and 2.
  const auto elementCall = [this](int16_t Group, int16_t Command, bool Ext, TUserStack& Stack, int16_t& Error) {
    ElementMethodCall(Group, Command, Ext, Stack, Error);
  };
  const std::string className = FamilyClassName(Family);
  std::vector<TMemberDefinition> members;
  for (int32_t i = 0; i < Family.GetElementCount(); ++i) {
    THldProjectElement* element = Family.GetElement(i);
    const std::string id = ScriptIdentifier(element->Name());
    // A name that makes no identifier gets neither object nor member, but it still uses up its
    // position, so the elements after it keep their numbers.
    if (id.empty()) continue;
    element->SetScriptObject(FScripting->RegisterObject("ProjectElement", elementCall));
    // Numbers from 50 belong to the indexes.
    if (i + 1 < FirstIndexMember) members.push_back(ObjectMember(i + 1, id, "ProjectElement"));
    if (auto* form = dynamic_cast<THldProjectForm*>(element))
      RegisterFormClass(*form, "FormClass_" + Family.Name() + "_" + form->Name());
  }
  TIndexDefs& indexes = table->IndexDefs();
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    const std::string id = ScriptIndexIdentifier(indexes[i]->Name());
    if (id.empty()) continue;
    // The handle is kept as an index of the family, not in an element, so ElementMethodCall finds
    // no element for it and reports an error.
    Family.SetIndexObject(i, FScripting->RegisterObject("ProjectElement", elementCall));
    members.push_back(ObjectMember(FirstIndexMember + i, id, "ProjectElement"));
  }
  const int32_t classId = FScripting->RegisterClass(className, "", members);
  // The element and index objects made above stay registered. UnregisterObjectModelObjects
  // releases them later, since it walks the families whether or not they have a class.
  if (classId <= 0) {
    AddMessage(Format(Utf8ToAnsi("Tabellenfamilie %s ist in KestrelPL nicht erreichbar: Name zu lang."),
                      {Family.Name()}));
    return;
  }
  // Noted only after success: when two families share a class name, it stands in the list once,
  // for the family that got the class.
  FScriptClassNames.push_back(className);
  Family.SetScriptClass(classId);
  Family.SetScriptObject(FScripting->RegisterObject(
      className, ByMemberNumber(members, [this](int16_t Group, int16_t Command, bool Ext, TUserStack& Stack,
                                                int16_t& Error) { FamilyMethodCall(Group, Command, Ext, Stack, Error); })));
  const std::string id = ScriptIdentifier(Family.Name());
  if (!id.empty()) ProjectMembers.push_back(ObjectMember(Position + 1, id, className));
}

void THldFrame::RegisterFormClass(THldProjectForm& Form, const std::string& ClassName) {
  // The form file is read without a data window: a window, its menus, tool
  // bars and DDE server are made when the form opens.
  const auto& registerClass = THldShellRegistry::Instance().RegisterFormClass;
  // The form's class stays 0 then, as RegisterFamily set it.
  if (!registerClass) return;
  try {
    const int32_t classId = registerClass(*FScripting, ClassName, Form.Name(), Form.FileName());
    Form.SetScriptClass(classId);
    if (classId > 0) FScriptClassNames.push_back(ClassName);
  } catch (const Exception& e) {
    // The exception ends here, so a form that fails does not keep the remaining elements and
    // families from being registered.
    ShowErrorBox(Utf8ToWide(Format("Fehler beim Registrieren der Formularklasse %s", {WideToUtf8(e.Message())})));
  }
}

void THldFrame::UnregisterObjectModel() {
  // The program is ended first, even when no model is registered, so that it is not running while
  // its objects and classes are removed.
  if (FScripting != nullptr) FScripting->EndProgram();
  if (!FObjectModelRegistered) return;
  FObjectModelRegistered = false;
  UnregisterObjectModelObjects();
  for (const char* name : {":HldGlobal", "Project", "ProjectElement"}) FScripting->UnregisterClass(name);
  UnregisterControlClasses(*FScripting);
  FScripting->UnregisterClass("DataWnd");
  FScripting->UnregisterClass("Report");
  for (const std::string& name : FScriptClassNames) FScripting->UnregisterClass(name);
  FScriptClassNames.clear();
  FElementClassId = FGlobalClassId = 0;
}

void THldFrame::UnregisterObjectModelObjects() {
  // These two handles belong to the frame and are released before the project is tested, so they
  // go even when no project is loaded.
  for (int16_t* object : {&FGlobalObject, &FProjectObject}) {
    if (*object > 0) FScripting->UnregisterObject(*object);
    *object = 0;
  }
  if (!FProject) return;
  for (int32_t f = 0; f < FProject->GetFamilyCount(); ++f) {
    THldProjectFamily& family = *FProject->GetFamily(f);
    for (int32_t i = 0; i < family.GetIndexObjectCount(); ++i)
      if (family.GetIndexObject(i) > 0) FScripting->UnregisterObject(int16_t(family.GetIndexObject(i)));
    for (int32_t i = 0; i < family.GetElementCount(); ++i)
      if (family.GetElement(i)->ScriptObject() > 0)
        FScripting->UnregisterObject(int16_t(family.GetElement(i)->ScriptObject()));
    if (family.ScriptObject() > 0) FScripting->UnregisterObject(int16_t(family.ScriptObject()));
  }
}

// ---------------------------------------------------------------------------
// The dispatchers of the project, its families and their elements

void THldFrame::ProjectMethodCall(int16_t, int16_t CommandID, bool, TUserStack& Stack, int16_t& Error) {
  Error = 0;
  // Must return before SetLastError, which would clear the text being asked for.
  if (CommandID == 0) return SetResultText(Stack, FLastErrorText);
  SetLastError(0, {});
  const int32_t position = CommandID - 1;
  const bool known = FProject && position >= 0 && position < FProject->GetFamilyCount();
  // An unknown number and a family without a script object both answer 0, with Error left at 0.
  SetResultInt(Stack, known ? FProject->GetFamily(position)->ScriptObject() : 0);
}

void THldFrame::FamilyMethodCall(int16_t, int16_t CommandID, bool, TUserStack& Stack, int16_t& Error) {
  Error = 0;
  if (CommandID == 0) return SetResultText(Stack, FLastErrorText);
  SetLastError(0, {});
  const THldProjectFamily* family = FProject ? FProject->FindFamilyByScriptObject(int32_t(Stack.Int64(1))) : nullptr;
  int64_t object = 0;
  if (family != nullptr && CommandID < FirstIndexMember) {
    // Number 4 answers the element at position 3. A position past the end, an element without an
    // object and an unknown family all give 0 and no error.
    if (CommandID - 1 < family->GetElementCount()) object = family->GetElement(CommandID - 1)->ScriptObject();
  } else if (family != nullptr && CommandID - FirstIndexMember < family->GetIndexObjectCount()) {
    object = family->GetIndexObject(CommandID - FirstIndexMember);
  }
  SetResultInt(Stack, object);
}

void THldFrame::ElementMethodCall(int16_t, int16_t CommandID, bool, TUserStack& Stack, int16_t& Error) {
  const THldProjectElement* element =
      FProject ? FProject->FindElementByScriptObject(int32_t(Stack.Int64(1))) : nullptr;
  // Unlike the project and family dispatchers, this one fails the call when the handle is unknown,
  // as there is no element to take a text from.
  if (element == nullptr) {
    Error = -1;
    return;
  }
  Error = 0;
  if (CommandID == 0) SetResultText(Stack, FLastErrorText);
  if (CommandID == 1) SetResultText(Stack, AnsiToWide(element->FileName()));
  if (CommandID == 2) SetResultText(Stack, AnsiToWide(element->CompleteName()));
}
