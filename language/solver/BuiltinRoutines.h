// The table of built-in routines behind the group dispatchers: for each
// group opcode (200 to 209) and routine code, the routine that reads its
// arguments through the routine API (RoutineApi.h, which routine files
// include for this header) and leaves its value in the result.
// Each routine file registers its routines here, one row per routine under
// its named code (RoutineCodes.h).  A group may have a default routine for
// the codes without one of their own; a code with neither is one that the
// dispatcher passes over without effect.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/KdbVariant.h"
#include "language/code/RoutineCodes.h"

class TKdbRoutineApi;

// Runs with the code position behind the routine code; leaves it behind
// the routine's closing parenthesis, any error set through Api.
using TKdbBuiltinRoutine = void (*)(TKdbRoutineApi& Api, TKdbVariant& Result);

// One row of a routine file's table: a named routine code (its type names
// the group) and its body.
struct TKdbRoutineEntry {
  template <class TCode>
  constexpr TKdbRoutineEntry(TCode ACode, TKdbBuiltinRoutine ABody)
      : Group(KdbRoutineGroup(ACode)), Code(static_cast<uint8_t>(ACode)), Body(ABody) {}
  uint8_t Group;
  uint8_t Code;
  TKdbBuiltinRoutine Body;
};

// Installs each entry's body, replacing what its code had.
void RegisterBuiltinRoutines(std::span<const TKdbRoutineEntry> Entries);
// Installs Routine for Group and Code, replacing what was there; nil
// removes it.  Group must lie in 200 to 209.
void RegisterBuiltinRoutine(uint8_t Group, uint8_t Code, TKdbBuiltinRoutine Routine);
// Installs the routine of the codes of Group that have none of their own;
// nil removes it.
void RegisterBuiltinDefault(uint8_t Group, TKdbBuiltinRoutine Routine);
// The routine the dispatcher runs for Group and Code: the code's own, else
// the group's default; nil when there is neither.
TKdbBuiltinRoutine FindBuiltinRoutine(uint8_t Group, uint8_t Code);
// True when Code has a routine of its own in Group.
bool HasOwnBuiltinRoutine(uint8_t Group, uint8_t Code);

// A routine of two Integer arguments whose value is a function of their
// values alone (no error, no state, no level): where the table still runs
// Body for Group and Code, a decoded call of two Integers computes
// Function itself, which gives what Body gives.
using TKdbIntegerPairFunction = int64_t (*)(int64_t, int64_t);
void RegisterIntegerPairFunction(uint8_t Group, uint8_t Code, TKdbBuiltinRoutine Body,
                                 TKdbIntegerPairFunction Function);
// The function of Group and Code; nil when there is none or the table runs
// another routine for them now.
TKdbIntegerPairFunction FindIntegerPairFunction(uint8_t Group, uint8_t Code);
// A routine that may be run from a decoded statement with its arguments
// read in place: Args are their values as held (variables, literals), Count
// of them.  It leaves the value the routine's body would give in Result and
// answers true; or answers false, with nothing changed but Result, where
// the body must read the arguments (another type than it takes here, a null,
// a count it does not take, a failure), so that the reader then gives the
// value or the error.  It changes no state and sets no error.
using TKdbInPlaceRoutine = bool (*)(TKdbRoutineApi& Api, const TKdbVariant* const* Args, int32_t Count,
                                    TKdbVariant& Result);
// The most arguments a routine is run with in place.
constexpr int32_t KdbMaxInPlaceArgs = 4;
void RegisterInPlaceRoutine(uint8_t Group, uint8_t Code, TKdbBuiltinRoutine Body, TKdbInPlaceRoutine Function);
// A row of a routine file's in-place forms: the routine as registered and
// its form.
struct TKdbInPlaceEntry {
  TKdbRoutineEntry Entry;
  TKdbInPlaceRoutine InPlace;
};
void RegisterInPlaceRoutines(std::span<const TKdbInPlaceEntry> Entries);
// The in-place form of Group and Code; nil when there is none or the table
// runs another routine for them now.
TKdbInPlaceRoutine FindInPlaceRoutine(uint8_t Group, uint8_t Code);
// Removes every routine and every default (tests).
void ResetBuiltinRoutines();
