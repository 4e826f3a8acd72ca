// Language classes and objects: the class descriptions, the objects behind
// object handles, and the one registry of classes for the whole program.
//
// Class ids: 0 no class, 32 the root class Object (written as type code 7),
// 1000 + n the class in slot n of the registry.  A removed class leaves its
// slot empty, and the slot, with its id, is given to the next class added.
//
// Members of a class are numbered 1 to its own member count, then its
// parent's members follow (parent member k is number own count + k), then
// the grandparent's, and so on.  A member code names one own member of one
// class across the program: (class id - 1000) * 110 + (member number - 1).
// Classes whose name begins with ":" hold global functions, called by name
// without an object.
//
// The registry is used from the user-interface thread only and has no lock:
// classes are registered and removed while no language code runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/EasyTypes.h"
#include "foundation/MemberAttributes.h"
#include "platform/classlib/SysUtils.h"

// The argument block of member calls.
struct TUserStack;

constexpr uint16_t EasyObjectClassId = 32;
constexpr int32_t EasyMembersPerClass = 110;

// 32 gives Object (7), 0 gives 0, ids from 1000 stay; any other id raises
// EcvPreconditionFailed.
uint16_t ClassIdToEasyType(uint16_t ClassId);
// Object (7) gives 32, other types below 1000 give 0, class ids stay.
uint16_t EasyTypeToClassId(uint16_t TypeCode);

// The member code of member MemberNo (1 to 110) of a registered class id;
// -1 for a class id below 1000, a member number outside 1 to 110, or a code
// that does not fit 16 bits (slots above 296).
int16_t EasyMemberCode(uint16_t ClassId, int32_t MemberNo);
// The class id of a member code (code div 110 + 1000); 0 for a negative code.
uint16_t EasyMemberCodeClassId(int16_t Code);
// The member number of a member code (code mod 110 + 1); 0 for a negative code.
int32_t EasyMemberCodeMemberNo(int16_t Code);

// The instance behind an object handle; it belongs to the solver that
// created it.
class TEasyObject : public TObject {
public:
  TEasyObject(uint16_t Session, uint16_t ClassId) : ClassId(ClassId), Session(Session) {}

  // The one entry to all members: MemberNo as numbered above, the argument
  // block, Mode handed through from the caller, Read true to read a property
  // (false to call a method or write a property).  Returns 0 or a negative
  // engine message number; the base does nothing.
  virtual int32_t CallMember(int32_t MemberNo, TUserStack& Stack, bool Mode, bool Read);

  uint16_t ClassId;
  uint16_t Handle = 0;  // in the owning solver's object table; 0 until entered there
  uint16_t Session;
};

// A member list classes share; it never changes once made.
using TSharedMemberList = std::shared_ptr<const TMemberAttributesList>;

// The description of a language class.
class TEasyObjectClass : public TObject {
public:
  // Takes Members; every member name must be a valid identifier, else
  // EKdbEngine KdbErrorNotAllowedHere with the name.  Name and ParentName are
  // cut to 255 characters; an empty parent name means no parent.
  TEasyObjectClass(std::string_view Name, TMemberAttributesList Members, std::string_view ParentName);
  // The same over a list that other classes may share (nobody changes it);
  // null for none.
  struct TSharedMembers {};
  TEasyObjectClass(std::string_view Name, TSharedMemberList Members, std::string_view ParentName, TSharedMembers);

  const std::string& Name() const { return FName; }
  const std::string& ParentName() const { return FParentName; }
  const TMemberAttributesList& Members() const { return *FMembers; }

  // The number of own members.
  virtual int32_t MemberCount() const;
  // A copy of own member N (from 1); false when there is none.
  virtual bool GetMember(int32_t N, TMemberAttributes& Attributes) const;
  // A new object of this class for a session.
  virtual std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) = 0;

private:
  std::string FName;
  std::string FParentName;
  TSharedMemberList FMembers;
};

class TEasyObjectClasses : public IEasyClassNames {
public:
  TEasyObjectClasses() = default;
  TEasyObjectClasses(const TEasyObjectClasses&) = delete;
  TEasyObjectClasses& operator=(const TEasyObjectClasses&) = delete;

  // Puts Class into the first empty slot, or a new one, and returns its
  // class id; the registry owns it then.  Returns 0 and leaves Class with the
  // caller when it is empty or every class id is taken.
  uint16_t Add(std::unique_ptr<TEasyObjectClass>&& Class);
  // The class id of the first class named Name (collating comparison,
  // without case); 0 when none.
  uint16_t IndexOf(std::string_view Name) const;
  // The class of an id, nullptr for an empty slot and for every other id.
  TEasyObjectClass* GetClass(uint16_t ClassId) const;
  // The number of slots, empty ones included.
  int32_t Count() const { return static_cast<int32_t>(FSlots.size()); }
  // Member N of a class, inherited members included.  False for an unknown
  // class, a member number below 1 or beyond the last inherited member, and
  // a parent that is not registered or that is the class itself or one of
  // its descendants.
  bool GetMember(uint16_t ClassId, int32_t N, TMemberAttributes& Attributes) const;
  // Frees the class of a slot and empties the slot; other ids do nothing.
  void Remove(uint16_t ClassId);
  // Frees every class and every slot.
  void Clear() {
    FSlots.clear();
    FByKey.clear();
    FFirstFree = 0;
    ++FChanges;
  }
  // Counts every Add, Remove and Clear of any registry: an answer of
  // IndexOf holds while it stays the same.
  static uint64_t Changes() { return FChanges.load(std::memory_order_relaxed); }

  bool GetEasyClassName(uint16_t ClassId, std::string& Name) override;

  // The hash of a name that names equal under IndexOf's comparison share.
  static uint32_t NameKey(std::string_view Name);

private:
  std::vector<std::unique_ptr<TEasyObjectClass>> FSlots;
  size_t FFirstFree = 0;  // no slot below it is empty
  // The occupied slots by the key of their class's name, each list
  // ascending, so that IndexOf compares only names of its key.
  std::unordered_map<uint32_t, std::vector<size_t>> FByKey;
  static inline std::atomic<uint64_t> FChanges{0};
};

// The program's registry, created on first use.  While it exists it answers
// the class names of EasyTypeName.
TEasyObjectClasses& EasyObjectClasses();
// Frees every registered class (for tests).
void ResetEasyObjectClasses();

// Adds Class when no class of its name is registered and returns its class
// id (the registry owns it then); otherwise returns 0 and Class stays with
// the caller.  A member with more than 18 parameters, which no argument
// block can carry, raises EKdbEngine 60 naming it.
uint16_t RegisterEasyClass(std::unique_ptr<TEasyObjectClass>&& Class);
// Removes the class of that name, if any.
void UnregisterEasyClass(std::string_view Name);

// The class id of the class's parent; 0 when it has none.
uint16_t GetParentClassId(uint16_t ClassId);
// True when AncestorId is Object or a parent, grandparent ... of ClassId
// (not ClassId itself).
bool InheritsFromClass(uint16_t ClassId, uint16_t AncestorId);
// The member code of the first member named Name (or so aliased) of a
// global-function class (name beginning with ":"); -1 when none.
int16_t FindMemberCode(std::string_view Name);
// The own member of a member code; false for an invalid code.
bool GetMemberAttributes(int16_t Code, TMemberAttributes& Attributes);
// The language type of a declared type name, without regard to case:
// Integer 1, Real and Number 2, Time 4, Date 5, DateTime 6, String 3,
// Object 7, OleObject 8, Bit 10; else the class id of a registered class
// of that name; else 0.
uint16_t EasyTypeFromName(std::string_view Name);
