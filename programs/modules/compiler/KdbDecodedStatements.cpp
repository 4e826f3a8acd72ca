// The decoded statements of the running module code (KdbDecodedStatements.h).
#include "programs/modules/compiler/KdbDecodedStatements.h"

#include "language/solver/DecodedLoopBody.h"
#include "language/solver/DecodedRoutineCalls.h"

TKdbDecodedStatements::TKdbDecodedStatements() = default;
TKdbDecodedStatements::~TKdbDecodedStatements() = default;

void TKdbDecodedStatements::Drop(TEntry& Entry) {
  if (FHolds > 0 && Entry.Statement) FRetired.push_back(std::move(Entry.Statement));
  if (FHolds > 0 && Entry.Held) FRetiredCodes.push_back(std::move(Entry.Held));
  Entry.Statement.reset();
  Entry.Held.reset();
}

void TKdbDecodedStatements::Release() {
  if (--FHolds > 0) return;
  FRetired.clear();
  FRetiredCodes.clear();
}

void TKdbDecodedStatements::Clear() {
  for (TEntry& entry : FEntries) Drop(entry);
  FIndex.clear();
  FEntries.clear();
  ++FStamp;
}

TKdbDecodedStatements::TEntry& TKdbDecodedStatements::EntryAt(int32_t Pos, std::string_view Code, bool& Fresh) {
  if (size_t(Pos) >= FIndex.size()) FIndex.resize(size_t(Pos) + 1024, 0);
  int32_t& slot = FIndex[size_t(Pos)];
  if (slot == 0) {
    FEntries.emplace_back();
    slot = int32_t(FEntries.size());
    Fresh = true;
  }
  TEntry& entry = FEntries[size_t(slot - 1)];
  entry.Data = Code.data();
  entry.Stamp = FStamp;
  if (!Fresh && std::string_view(entry.Code) == Code) return entry;
  entry.Code.assign(Code);
  Drop(entry);
  entry.Condition.reset();
  entry.RoundsRefused = false;
  entry.ReaderOnly = false;
  Fresh = true;
  return entry;
}

namespace {

// The form in Slot, decoded from Code when the entry is Fresh.
template <class TForm>
TForm* FormOf(std::unique_ptr<TForm>& Slot, const TKdbCode& Code, bool Fresh,
              bool (*Decode)(const TKdbCode&, TForm&)) {
  if (Fresh) {
    auto form = std::make_unique<TForm>();
    if (Decode(Code, *form)) Slot = std::move(form);
  }
  return Slot.get();
}

// A sum of numbers, else a statement of built-in routine calls.
bool DecodeAnyStatement(const TKdbCode& Code, TDecodedStatement& Out) {
  return DecodeStatementCode(Code, Out) || DecodeRoutineStatement(Code, Out);
}

}  // namespace

TDecodedStatement* TKdbDecodedStatements::DecodeStatement(int32_t Pos, std::string_view Code, bool* ReaderOnly) {
  bool fresh = false;
  TEntry& entry = EntryAt(Pos, Code, fresh);
  TDecodedStatement* form = FormOf(entry.Statement, entry.Code, fresh, &DecodeAnyStatement);
  // Routine calls have no form of the evaluator's own either.
  if (fresh && (form == nullptr || form->Routines)) {
    TDecodedLoopBody scratch;
    entry.ReaderOnly = !DecodeNumberCode(entry.Code, scratch);
  }
  // The entry's own code moves with the entries; the reader reading in the
  // form's place (whose calls may add entries) gets a copy of its own.
  if (fresh && form != nullptr && form->ReaderTree) entry.Held = std::make_unique<TKdbCode>(entry.Code);
  if (ReaderOnly != nullptr) *ReaderOnly = entry.ReaderOnly;
  return form;
}

TDecodedCondition* TKdbDecodedStatements::DecodeCondition(int32_t Pos, std::string_view Code) {
  bool fresh = false;
  TEntry& entry = EntryAt(Pos, Code, fresh);
  return FormOf(entry.Condition, entry.Code, fresh, &DecodeNumberComparison);
}

bool TKdbDecodedStatements::RoundsRefused(int32_t Pos, std::string_view Code) {
  bool fresh = false;
  return EntryAt(Pos, Code, fresh).RoundsRefused;
}

void TKdbDecodedStatements::RefuseRounds(int32_t Pos, std::string_view Code) {
  bool fresh = false;
  EntryAt(Pos, Code, fresh).RoundsRefused = true;
}
