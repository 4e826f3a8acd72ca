/*
 * Keeps each link as a stored and a new record id and derives from their difference what a post
 * must write. Edits change only the new id and the text, so the stored id keeps naming the
 * existing pair until CommitChange moves it on. AssignRelationText drives an edit from text:
 * split, resolve, mark for removal, refill by position. Emptied places are null, so loops that
 * read entries test the pointer first.
 */
#include "access/KdbRelations.h"

#include <utility>

namespace KdbDataSet {

TRelationEntry* TRelations::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

// The returned reference survives later growth of the list, because the entry has its own heap
// block; Clear ends its life.
TRelationEntry& TRelations::Add(int32_t StoredRecordId, int32_t NewRecordId, std::string Text) {
  FItems.push_back(std::make_unique<TRelationEntry>(TRelationEntry{StoredRecordId, NewRecordId, std::move(Text)}));
  return *FItems.back();
}

void TRelations::Clear() {
  // The stored ids go with the entries, so PendingChanges reports nothing for the emptied places.
  for (auto& item : FItems) item.reset();
}

std::string TRelations::GetText() const {
  std::string text;
  bool first = true;
  for (const auto& item : FItems) {
    if (!item || item->NewRecordId <= 0 || item->Text.empty()) continue;
    if (!first) text += RelationTextSeparator;
    text += item->Text;
    first = false;
  }
  return text;
}

void TRelations::ClearNewIds() {
  for (auto& item : FItems)
    if (item) item->NewRecordId = 0;
}

void TRelations::SetItem(int32_t Index, int32_t NewRecordId, std::string Text) {
  if (Index < 0) return;
  // Growing adds null places, and only the one at Index gets an entry below. With 4 places and
  // Index 5 the count becomes 6 and place 4 stays empty.
  if (Index >= Count()) FItems.resize(static_cast<size_t>(Index) + 1);
  auto& item = FItems[static_cast<size_t>(Index)];
  if (!item) item = std::make_unique<TRelationEntry>();
  item->NewRecordId = NewRecordId;
  item->Text = std::move(Text);
}

std::vector<TRelationLinkChange> TRelations::PendingChanges() const {
  std::vector<TRelationLinkChange> changes;
  for (int32_t i = 0; i < Count(); ++i) {
    const TRelationEntry* item = FItems[static_cast<size_t>(i)].get();
    if (!item || item->StoredRecordId == item->NewRecordId) continue;
    // A link that was added and removed again before any post: nothing
    // stands in the relation table to change.
    if (item->StoredRecordId <= 0 && item->NewRecordId <= 0) continue;
    changes.push_back({i, item->StoredRecordId, item->NewRecordId});
  }
  return changes;
}

void TRelations::CommitChange(int32_t Index) {
  if (TRelationEntry* item = Items(Index)) item->StoredRecordId = item->NewRecordId;
}

std::vector<std::string> SplitRelationText(std::string_view Text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find(RelationTextSeparator, start);
    if (end == std::string_view::npos) end = Text.size();
    // In "/Meier//Schulz/" the ranges 0-0, 7-7 and 15-15 are empty and dropped; 1-6 and 8-14
    // become parts.
    if (end > start) parts.emplace_back(Text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void AssignRelationText(TRelations& Relations, std::string_view Text,
                        const std::function<TResolvedRelationPart(const std::string& Part)>& Resolve) {
  // Resolve first: a part that fails raises before any entry changed.
  std::vector<TResolvedRelationPart> resolved;
  for (const std::string& part : SplitRelationText(Text)) resolved.push_back(Resolve(part));
  // Must come before the refill: entries beyond the last part then keep new id 0 and are deleted
  // by the post.
  Relations.ClearNewIds();
  for (size_t k = 0; k < resolved.size(); ++k)
    Relations.SetItem(static_cast<int32_t>(k), resolved[k].RecordId, std::move(resolved[k].Text));
}

}  // namespace KdbDataSet
