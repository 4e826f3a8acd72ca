// The statements and conditions of the running module code in the
// evaluator's decoded form, made at their first run and kept by the
// position of their opcode, so that a round of a loop finds them without
// hashing their code.  Each keeps the bytes it was decoded from and is
// decoded anew when the code at its position differs (a program loaded,
// compiled or run over another); the host drops them all when its code
// goes.  The bytes are compared only after the host said its code changed
// where it stood (CodeChanged): until then an entry found at a position
// with the same view of the code is taken as it is, which spares a call
// the comparison of each of its statements.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "language/code/ByteCode.h"

struct TDecodedStatement;
struct TDecodedCondition;
struct TDecodedRoundStep;

class TKdbDecodedStatements {
public:
  TKdbDecodedStatements();
  ~TKdbDecodedStatements();
  TKdbDecodedStatements(const TKdbDecodedStatements&) = delete;
  TKdbDecodedStatements& operator=(const TKdbDecodedStatements&) = delete;

  // The decoded form of the statement code Code whose opcode stands at
  // Pos; nil when it has none.  ReaderOnly: nor has the evaluator a
  // decoded form of the whole code (DecodeNumberCode), so that only its
  // reader runs it.
  TDecodedStatement* Statement(int32_t Pos, std::string_view Code, bool* ReaderOnly = nullptr) {
    if (const TEntry* entry = Known(Pos, Code)) {
      if (ReaderOnly != nullptr) *ReaderOnly = entry->ReaderOnly;
      return entry->Statement.get();
    }
    return DecodeStatement(Pos, Code, ReaderOnly);
  }
  // For the form Statement gave for Pos last, when the reader reads in its
  // place (a sum with calls): a copy of its code that the reader may read
  // while the form is held, which stays where it is until the hold ends;
  // nil where there is none.
  const TKdbCode* HeldCode(int32_t Pos) const {
    const int32_t slot = size_t(Pos) < FIndex.size() ? FIndex[size_t(Pos)] : 0;
    return slot > 0 ? FEntries[size_t(slot - 1)].Held.get() : nullptr;
  }
  // The same for a condition code.
  TDecodedCondition* Condition(int32_t Pos, std::string_view Code) {
    if (const TEntry* entry = Known(Pos, Code)) return entry->Condition.get();
    return DecodeCondition(Pos, Code);
  }
  void Clear();
  // While a statement form is held (a sum whose calls run the program on
  // while its form is read), forms dropped or replaced stay alive until
  // the last hold ends.
  void Hold() { ++FHolds; }
  void Release();
  // The host's code changed in place (bytes patched, inserted or cut off
  // behind a position): every entry is compared with its bytes again.
  void CodeChanged() { ++FStamp; }
  // Changed by CodeChanged and Clear alone; never 0.
  uint32_t Stamp() const { return FStamp; }

  // Whether the loop whose bytes from its start to its jump back are
  // Code, the jump's operand at Pos, was found not to run its rounds from
  // decoded forms; RefuseRounds notes it.
  bool RoundsRefused(int32_t Pos, std::string_view Code);
  void RefuseRounds(int32_t Pos, std::string_view Code);

  // The steps of the round being run (the interpreter's
  // RunDecodedRounds), kept for their room.
  std::vector<TDecodedRoundStep>& RoundSteps() { return FRoundSteps; }

private:
  struct TEntry {
    TKdbCode Code;
    std::unique_ptr<TDecodedStatement> Statement;
    std::unique_ptr<TDecodedCondition> Condition;
    // Statement's Held copy of Code, when it has one.
    std::unique_ptr<TKdbCode> Held;
    bool RoundsRefused = false;
    bool ReaderOnly = false;
    // The view of the code and the stamp under which Code was last found
    // equal to the code at the position.
    const char* Data = nullptr;
    uint32_t Stamp = 0;
  };
  // The entry at Pos when it was found equal to the code there under the
  // present stamp and the same view; else nil.
  const TEntry* Known(int32_t Pos, std::string_view Code) const {
    if (size_t(Pos) >= FIndex.size()) return nullptr;
    const int32_t slot = FIndex[size_t(Pos)];
    if (slot == 0) return nullptr;
    const TEntry& entry = FEntries[size_t(slot - 1)];
    return entry.Stamp == FStamp && entry.Data == Code.data() && entry.Code.size() == Code.size() ? &entry : nullptr;
  }
  TDecodedStatement* DecodeStatement(int32_t Pos, std::string_view Code, bool* ReaderOnly);
  TDecodedCondition* DecodeCondition(int32_t Pos, std::string_view Code);
  // The entry for Pos holding Code's bytes; Fresh when it must be decoded.
  TEntry& EntryAt(int32_t Pos, std::string_view Code, bool& Fresh);

  // By code position: 0 none yet, else the entry's index + 1.
  std::vector<int32_t> FIndex;
  std::vector<TEntry> FEntries;
  std::vector<TDecodedRoundStep> FRoundSteps;
  uint32_t FStamp = 1;
  int32_t FHolds = 0;
  std::vector<std::unique_ptr<TDecodedStatement>> FRetired;
  std::vector<std::unique_ptr<TKdbCode>> FRetiredCodes;
  // Frees the entry's statement form and its held code, or keeps them
  // among the retired while a form is held.
  void Drop(TEntry& Entry);
};
