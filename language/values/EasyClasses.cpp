/*
 * Keeps the program's language classes and translates between class ids, type codes, member codes
 * and names. Registering checks a class and puts it into a slot; the slot number plus
 * KdbVtFirstClassId is its id. A parent is stored by name and looked up anew on each walk, so a
 * chain follows what is registered at that moment. Removing a class frees its slot for the next
 * one, so an id is good only while its class stays registered.
 */
#include "language/values/EasyClasses.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "foundation/Collation.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Precondition.h"
#include "language/values/EasyIdentifiers.h"
#include "platform/classlib/CodePages.h"

namespace {

constexpr size_t kMaxClassName = 255;
constexpr int32_t kMaxMemberArguments = 18;
// Class ids are 16-bit: slots 0 to 64535.
constexpr size_t kMaxSlots = 65535 - KdbVtFirstClassId + 1;

}  // namespace

// Only the general object class has a type code that differs from its id; 0 and ids from
// KdbVtFirstClassId up pass unchanged. Any other id breaks the precondition.
uint16_t ClassIdToEasyType(uint16_t ClassId) {
  if (ClassId == EasyObjectClassId) return KdbVtObject;
  CheckPrecondition(ClassId == 0 || ClassId >= KdbVtFirstClassId, "Invalid class id in ClassIdToEasyType");
  return ClassId;
}

// Built-in types belong to no class and give 0.
uint16_t EasyTypeToClassId(uint16_t TypeCode) {
  if (TypeCode == KdbVtObject) return EasyObjectClassId;
  return TypeCode < KdbVtFirstClassId ? 0 : TypeCode;
}

// Numbers members through all classes in blocks of EasyMembersPerClass. With the first class id at
// 1000, member 1 of class 1002 gets 2 * EasyMembersPerClass; the two functions below divide that
// back into 2 + 1000 and take the remainder 0 + 1. Codes end at INT16_MAX, so members of classes
// in high slots have none and give -1.
int16_t EasyMemberCode(uint16_t ClassId, int32_t MemberNo) {
  if (ClassId < KdbVtFirstClassId || MemberNo < 1 || MemberNo > EasyMembersPerClass) return -1;
  const int32_t code = (ClassId - KdbVtFirstClassId) * EasyMembersPerClass + (MemberNo - 1);
  return code > INT16_MAX ? int16_t(-1) : static_cast<int16_t>(code);
}

uint16_t EasyMemberCodeClassId(int16_t Code) {
  return Code < 0 ? 0 : static_cast<uint16_t>(Code / EasyMembersPerClass + KdbVtFirstClassId);
}

int32_t EasyMemberCodeMemberNo(int16_t Code) { return Code < 0 ? 0 : Code % EasyMembersPerClass + 1; }

int32_t TEasyObject::CallMember(int32_t, TUserStack&, bool, bool) { return 0; }

// ---------------------------------------------------------------------------
// TEasyObjectClass

TEasyObjectClass::TEasyObjectClass(std::string_view Name, TMemberAttributesList Members, std::string_view ParentName)
    : TEasyObjectClass(Name, std::make_shared<const TMemberAttributesList>(std::move(Members)), ParentName,
                       TSharedMembers{}) {}

// Shares the member list instead of copying it; a null list becomes an empty one, so FMembers can
// be read without a check. Both names are cut at the same length, which lets an overlong parent
// name still match its class. One invalid member name makes the construction fail with an error.
TEasyObjectClass::TEasyObjectClass(std::string_view Name, TSharedMemberList Members, std::string_view ParentName,
                                   TSharedMembers)
    : FName(Name.substr(0, kMaxClassName)),
      FParentName(ParentName.substr(0, kMaxClassName)),
      FMembers(Members ? std::move(Members) : std::make_shared<const TMemberAttributesList>()) {
  for (const TMemberAttributes& m : *FMembers)
    if (!IsValidEasyIdentifier(m.Name)) RaiseKdbEngineError(KdbErrorNotAllowedHere, AnsiToWide(m.Name));
}

int32_t TEasyObjectClass::MemberCount() const { return static_cast<int32_t>(FMembers->size()); }

// N counts from 1; outside the range Attributes stays untouched.
bool TEasyObjectClass::GetMember(int32_t N, TMemberAttributes& Attributes) const {
  if (N < 1 || N > MemberCount()) return false;
  Attributes = (*FMembers)[N - 1];
  return true;
}

// ---------------------------------------------------------------------------
// TEasyObjectClasses

uint32_t TEasyObjectClasses::NameKey(std::string_view Name) { return CollateNameKey(Name); }

// Takes the lowest free slot and returns its id, or 0 for a null class or a full registry. Equal
// names are not refused here; RegisterEasyClass does that before calling.
uint16_t TEasyObjectClasses::Add(std::unique_ptr<TEasyObjectClass>&& Class) {
  if (!Class) return 0;
  size_t slot = FFirstFree;
  while (slot < FSlots.size() && FSlots[slot]) ++slot;
  // No slot below FFirstFree is free, so the search can start there; Remove lowers it again.
  FFirstFree = slot;
  // Slot 64536 would need the id 65536, which wraps to 0 in 16 bits.
  if (slot == kMaxSlots) return 0;
  std::vector<size_t>& same = FByKey[NameKey(Class->Name())];
  // Slots stay in ascending order, so among equal names IndexOf finds the lowest. The key is taken
  // before the class is moved away below.
  same.insert(std::lower_bound(same.begin(), same.end(), slot), slot);
  if (slot == FSlots.size())
    FSlots.push_back(std::move(Class));
  else
    FSlots[slot] = std::move(Class);
  ++FChanges;
  return static_cast<uint16_t>(slot + KdbVtFirstClassId);
}

uint16_t TEasyObjectClasses::IndexOf(std::string_view Name) const {
  const auto found = FByKey.find(NameKey(Name));
  if (found == FByKey.end()) return 0;
  // Different names can share a key, so the full comparison decides.
  for (const size_t i : found->second)
    if (CollateCompareStr(FSlots[i]->Name(), Name) == 0) return static_cast<uint16_t>(i + KdbVtFirstClassId);
  return 0;
}

// The registry keeps ownership. Null comes back for an id below the first, beyond the slots or of
// a removed class.
TEasyObjectClass* TEasyObjectClasses::GetClass(uint16_t ClassId) const {
  if (ClassId < KdbVtFirstClassId || size_t(ClassId - KdbVtFirstClassId) >= FSlots.size()) return nullptr;
  return FSlots[ClassId - KdbVtFirstClassId].get();
}

// Counts through the class's own members first and then on through its ancestors. With 3 own
// members and 5 in the parent, N = 4 leaves an offset of 3 and gives the parent's member 1; N = 9
// runs past all 8 and fails.
bool TEasyObjectClasses::GetMember(uint16_t ClassId, int32_t N, TMemberAttributes& Attributes) const {
  if (N < 1) return false;
  const TEasyObjectClass* cls = GetClass(ClassId);
  int64_t offset = 0;
  // A parent chain that comes back to a class it has passed has no end.
  std::vector<const TEasyObjectClass*> passed;
  while (cls != nullptr && std::find(passed.begin(), passed.end(), cls) == passed.end()) {
    passed.push_back(cls);
    const int32_t count = cls->MemberCount();
    if (N - offset <= count) return cls->GetMember(static_cast<int32_t>(N - offset), Attributes);
    offset += count;
    if (cls->ParentName().empty()) return false;
    cls = GetClass(IndexOf(cls->ParentName()));
  }
  return false;
}

void TEasyObjectClasses::Remove(uint16_t ClassId) {
  if (GetClass(ClassId) == nullptr) return;
  const size_t slot = ClassId - KdbVtFirstClassId;
  const auto same = FByKey.find(NameKey(FSlots[slot]->Name()));
  // Must come before the reset, since the key is made from the name of the class. The emptied slot
  // stays in the list, so the ids of the other classes do not shift.
  std::erase(same->second, slot);
  if (same->second.empty()) FByKey.erase(same);
  FSlots[slot].reset();
  FFirstFree = std::min(FFirstFree, slot);
  ++FChanges;
}

bool TEasyObjectClasses::GetEasyClassName(uint16_t ClassId, std::string& Name) {
  const TEasyObjectClass* cls = GetClass(ClassId);
  if (cls == nullptr) return false;
  Name = cls->Name();
  return true;
}

// ---------------------------------------------------------------------------
// The program's registry

namespace {

// At the end of the program the name lookup is unhooked before the registry it points to is
// destroyed.
struct TRegistryHolder {
  std::unique_ptr<TEasyObjectClasses> Registry;
  ~TRegistryHolder() {
    if (Registry) SetEasyClassNames(nullptr);
  }
};

// A local static is made at the first call, so classes can be registered during static
// initialisation in any order.
TRegistryHolder& Holder() {
  static TRegistryHolder holder;
  return holder;
}

}  // namespace

TEasyObjectClasses& EasyObjectClasses() {
  TRegistryHolder& holder = Holder();
  if (!holder.Registry) {
    holder.Registry = std::make_unique<TEasyObjectClasses>();
    SetEasyClassNames(holder.Registry.get());
  }
  return *holder.Registry;
}

// Empties the registry but keeps the object, so references to it and the name hook stay valid.
void ResetEasyObjectClasses() { EasyObjectClasses().Clear(); }

// Returns 0 for a null class, a name already taken or a full registry; in these cases the caller
// still owns the class, as it is moved only into a slot.
uint16_t RegisterEasyClass(std::unique_ptr<TEasyObjectClass>&& Class) {
  if (!Class) return 0;
  // A call passes the result, the object and at most 18 arguments.
  const auto check = [&](const TMemberAttributes& Member) {
    // The signature lists the result too, hence the + 1: 19 entries pass, 20 raise the error.
    if (Member.Signature.size() > size_t(kMaxMemberArguments) + 1)
      RaiseKdbEngineError(KdbErrorExpressionTooLong, AnsiToWide(Class->Name() + "." + Member.Name));
  };
  // The members of a table are looked at where they are; a class that
  // answers for its members itself (a class module's) is asked for each.
  const TMemberAttributesList& table = Class->Members();
  if (size_t(Class->MemberCount()) == table.size()) {
    for (const TMemberAttributes& member : table) check(member);
  } else {
    TMemberAttributes member;
    for (int32_t n = 1; n <= Class->MemberCount(); ++n)
      if (Class->GetMember(n, member)) check(member);
  }
  TEasyObjectClasses& registry = EasyObjectClasses();
  if (registry.IndexOf(Class->Name()) != 0) return 0;
  return registry.Add(std::move(Class));
}

void UnregisterEasyClass(std::string_view Name) {
  TEasyObjectClasses& registry = EasyObjectClasses();
  // An unknown name gives the id 0, which Remove ignores.
  registry.Remove(registry.IndexOf(Name));
}

// ---------------------------------------------------------------------------
// Classes and members by id, code and name

uint16_t GetParentClassId(uint16_t ClassId) {
  const TEasyObjectClass* cls = EasyObjectClasses().GetClass(ClassId);
  if (cls == nullptr || cls->ParentName().empty()) return 0;
  // A parent that is not registered gives 0, just like having no parent, and so ends the chain.
  return EasyObjectClasses().IndexOf(cls->ParentName());
}

// The walk starts at the parent, so a class does not count as its own ancestor unless its chain is
// a cycle. Every id, even an unregistered one, inherits from the general object class.
bool InheritsFromClass(uint16_t ClassId, uint16_t AncestorId) {
  if (AncestorId == EasyObjectClassId) return true;
  if (ClassId == EasyObjectClassId) return false;
  // No chain is longer than the registry; a longer walk has met a cycle.
  int32_t steps = EasyObjectClasses().Count();
  for (uint16_t id = GetParentClassId(ClassId); id != 0 && steps-- > 0; id = GetParentClassId(id))
    if (id == AncestorId) return true;
  return false;
}

// Searches only classes whose name begins with a colon, and only their own members. The lowest
// slot wins; a match that has no valid code is passed over and the search goes on.
int16_t FindMemberCode(std::string_view Name) {
  const TEasyObjectClasses& registry = EasyObjectClasses();
  for (int32_t slot = 0; slot < registry.Count(); ++slot) {
    const uint16_t id = static_cast<uint16_t>(slot + KdbVtFirstClassId);
    const TEasyObjectClass* cls = registry.GetClass(id);
    if (cls == nullptr || cls->Name().empty() || cls->Name()[0] != ':') continue;
    const TMemberAttributesList& members = cls->Members();
    for (size_t m = 0; m < members.size(); ++m) {
      const TMemberAttributes& a = members[m];
      // Without the check for an empty alias, an empty Name would match each member that has none.
      if (CollateCompareStr(a.Name, Name) != 0 && (a.Alias.empty() || CollateCompareStr(a.Alias, Name) != 0))
        continue;
      const int16_t code = EasyMemberCode(id, static_cast<int32_t>(m) + 1);
      if (code >= 0) return code;
    }
  }
  return -1;
}

// Reaches only members the class itself answers for; an inherited one has the code of the class
// that declares it.
bool GetMemberAttributes(int16_t Code, TMemberAttributes& Attributes) {
  if (Code < 0) return false;
  const TEasyObjectClass* cls = EasyObjectClasses().GetClass(EasyMemberCodeClassId(Code));
  return cls != nullptr && cls->GetMember(EasyMemberCodeMemberNo(Code), Attributes);
}

// Built-in names come first, so a class with such a name cannot be found here. A name that is
// neither gives 0.
uint16_t EasyTypeFromName(std::string_view Name) {
  static constexpr struct {
    const char* Name;
    uint16_t Type;
  } kTypes[] = {
      {"Integer", KdbVtInteger},     {"Real", KdbVtReal},         {"Number", KdbVtReal},   {"Time", KdbVtTime},
      {"Date", KdbVtDate},           {"DateTime", KdbVtDateTime}, {"String", KdbVtString}, {"Object", KdbVtObject},
      {"OleObject", KdbVtOleObject}, {"Bit", EasyTypeBit},
  };
  for (const auto& t : kTypes)
    if (SameText(Name, t.Name)) return t.Type;
  return EasyObjectClasses().IndexOf(Name);
}
