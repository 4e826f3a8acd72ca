// The base of the KestrelPL evaluator: one per session.  It holds what
// every evaluation shares: the value arithmetic with its error text and
// strict-typing flag (TKdbValueArithmetic), the mode flags, and the table of
// the language objects the session's programs create.  The evaluation
// itself is the core solver's.
//
// Object table: slot i (from 0) has the handle i + 1; handle 0 is no
// object.  The table grows to 32,766 slots; after that a new object takes
// the first empty slot, and none is made when every slot is taken.  Until
// then a freed slot keeps its place and its handle is not given again.  The
// first slots hold the static objects of the global-function classes (names
// beginning with ":"), made for the session when the solver is created.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/Collation.h"
#include "foundation/LanguageServices.h"
#include "foundation/MemberAttributes.h"
#include "language/values/EasyClasses.h"
#include "language/values/ValueArithmetic.h"

constexpr int32_t KdbMaxObjectSlots = 32766;

class TKdbSolver : public TKdbValueArithmetic, public IKdbSolverServices {
public:
  // Makes the static object of every global-function class for Session.
  explicit TKdbSolver(uint16_t Session);
  // Frees the objects from the last slot to the first.
  ~TKdbSolver() override;
  TKdbSolver(const TKdbSolver&) = delete;
  TKdbSolver& operator=(const TKdbSolver&) = delete;

  // 1 less, 2 equal, 3 greater, 0 no answer (a null), -KdbErrorTypeMismatch
  // types that do not compare (ErrorText names them).
  virtual int16_t CompareVariants(const TKdbVariant& Left, const TKdbVariant& Right, TKdbCollateFlags Flags) = 0;

  // --- Flags --------------------------------------------------------------------
  // Returns the previous value.
  // Final and inline: a procedure call sets it twice.
  bool SetStrictTyping(bool On) final {
    const bool previous = StrictTyping;
    StrictTyping = On;
    return previous;
  }
  void SetReportErrors(bool On) { ReportErrors = On; }
  void SetIndexSelection(bool On) override { IndexSelection = On; }

  TKdbResult CastValue(TKdbVariant& Dest, const TKdbVariant& Source, bool AllowNull, int32_t TargetType) override;

  // --- Object table -------------------------------------------------------------
  // A new object of a registered class: its handle, 0 for an unknown class
  // or a full table.
  int32_t NewObject(int32_t ClassId) override;
  // Frees the object of a handle and empties its slot; other handles do
  // nothing.
  void FreeObject(int32_t Handle);
  // The object of a handle; nullptr for an invalid one.
  TEasyObject* GetObject(int32_t Handle) const;
  bool IsValidObject(int32_t Handle) const;
  uint16_t GetObjectClassId(int32_t Handle) const override;
  // The handle of the first object of that class; 0 when none.
  int32_t FindStaticObject(uint16_t ClassId) const;
  // The static object of a member code's class.
  int32_t StaticObjectOf(int16_t MemberCode) const;
  // The number of slots, empty ones included.
  int32_t ObjectSlotCount() const { return static_cast<int32_t>(FObjects.size()); }

  // --- Classes ------------------------------------------------------------------
  static uint16_t FindClass(std::string_view Name);
  static bool GetMemberAttributes(int16_t Code, TMemberAttributes& Attributes);
  static bool GetClassMember(uint16_t ClassId, int32_t MemberNo, TMemberAttributes& Attributes);

  const uint16_t Session;
  bool IndexSelection = false;
  bool ReportErrors = false;

private:
  // Enters Object into a slot; 0 when none is free.
  int32_t AddObject(std::unique_ptr<TEasyObject> Object);

  std::vector<std::unique_ptr<TEasyObject>> FObjects;
};
