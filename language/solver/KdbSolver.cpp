/*
 * Keeps a session's table of objects and gives out handles to them, while casts and class queries
 * are passed on to shared code. A handle is the slot index plus 1, so 0 can mean "none", and a
 * freed slot stays in the table as null. The constructor fills the first slots with one object for
 * each registered class whose name starts with ':'; FindStaticObject later finds these by class
 * id.
 */
#include "language/solver/KdbSolver.h"

#include "language/coder/KdbCoder.h"

TKdbSolver::TKdbSolver(uint16_t Session) : Session(Session) {
  const TEasyObjectClasses& registry = EasyObjectClasses();
  for (int32_t slot = 0; slot < registry.Count(); ++slot) {
    const uint16_t id = static_cast<uint16_t>(slot + KdbVtFirstClassId);
    TEasyObjectClass* cls = registry.GetClass(id);
    if (cls != nullptr && !cls->Name().empty() && cls->Name()[0] == ':') AddObject(cls->CreateObject(Session, id));
  }
}

// Removes objects from the last slot to the first; clearing the vector would leave the order of
// destruction open.
TKdbSolver::~TKdbSolver() {
  while (!FObjects.empty()) FObjects.pop_back();
}

TKdbResult TKdbSolver::CastValue(TKdbVariant& Dest, const TKdbVariant& Source, bool AllowNull, int32_t TargetType) {
  return TKdbValueArithmetic::CastValue(Dest, Source, AllowNull, TargetType);
}

// ---------------------------------------------------------------------------
// Object table

int32_t TKdbSolver::AddObject(std::unique_ptr<TEasyObject> Object) {
  if (!Object) return 0;
  size_t slot = FObjects.size();
  // Freed slots are reused only once the table has reached its limit. If none is free then, the
  // result is 0 and the object is destroyed with the parameter.
  if (slot >= static_cast<size_t>(KdbMaxObjectSlots)) {
    slot = 0;
    while (slot < FObjects.size() && FObjects[slot]) ++slot;
    if (slot == FObjects.size()) return 0;
  } else {
    FObjects.emplace_back();
  }
  // Set before the move, which leaves Object null.
  Object->Handle = static_cast<uint16_t>(slot + 1);
  FObjects[slot] = std::move(Object);
  return static_cast<int32_t>(slot + 1);
}

int32_t TKdbSolver::NewObject(int32_t ClassId) {
  // Checked before narrowing to 16 bits, where 65536 would turn into 0.
  if (ClassId < KdbVtFirstClassId || ClassId > 65535) return 0;
  const uint16_t id = static_cast<uint16_t>(ClassId);
  TEasyObjectClass* cls = EasyObjectClasses().GetClass(id);
  if (cls == nullptr) return 0;
  return AddObject(cls->CreateObject(Session, id));
}

void TKdbSolver::FreeObject(int32_t Handle) {
  // The slot is emptied, not erased, so the handles of later objects stay valid.
  if (IsValidObject(Handle)) FObjects[Handle - 1].reset();
}

TEasyObject* TKdbSolver::GetObject(int32_t Handle) const {
  return Handle >= 1 && Handle <= ObjectSlotCount() ? FObjects[Handle - 1].get() : nullptr;
}

bool TKdbSolver::IsValidObject(int32_t Handle) const { return GetObject(Handle) != nullptr; }

uint16_t TKdbSolver::GetObjectClassId(int32_t Handle) const {
  const TEasyObject* object = GetObject(Handle);
  return object != nullptr ? object->ClassId : 0;
}

int32_t TKdbSolver::FindStaticObject(uint16_t ClassId) const {
  // The lowest slot wins, so an object made by the constructor is found before a later one of its
  // class.
  for (size_t i = 0; i < FObjects.size(); ++i)
    if (FObjects[i] && FObjects[i]->ClassId == ClassId) return static_cast<int32_t>(i + 1);
  return 0;
}

int32_t TKdbSolver::StaticObjectOf(int16_t MemberCode) const {
  return MemberCode < 0 ? 0 : FindStaticObject(EasyMemberCodeClassId(MemberCode));
}

// ---------------------------------------------------------------------------
// Classes

uint16_t TKdbSolver::FindClass(std::string_view Name) { return EasyObjectClasses().IndexOf(Name); }

bool TKdbSolver::GetMemberAttributes(int16_t Code, TMemberAttributes& Attributes) {
  // The leading :: picks the global function; without it the method would call itself.
  return ::GetMemberAttributes(Code, Attributes);
}

bool TKdbSolver::GetClassMember(uint16_t ClassId, int32_t MemberNo, TMemberAttributes& Attributes) {
  return TKdbCoder::GetClassMember(ClassId, MemberNo, Attributes);
}
