// The value of a Relation field: the records of another table that a record
// is linked to through a relation table of pairs (owner id, linked id).
//
// A TRelations holds one entry per link of one record buffer.  An entry
// keeps the linked id as the relation table stores it (-1 while the link
// is new) beside the id the user chose (0 for a link to remove), so that a
// post writes only the differences.  The text of the value is the display
// texts of the linked records joined with "/".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace KdbDataSet {

// The separator between the display texts of a relation value.
constexpr char RelationTextSeparator = '/';

// One link of a relation value.
struct TRelationEntry {
  // The linked id in the relation table; -1 for a link not stored yet.
  int32_t StoredRecordId = -1;
  // The linked id after the next post; 0 removes the link.
  int32_t NewRecordId = 0;
  // Display text of the linked record (Windows-1252).
  std::string Text;
};

// One change of the relation table: the pair (owner, StoredRecordId)
// becomes (owner, NewRecordId); stored -1 appends a pair, new 0 deletes it.
struct TRelationLinkChange {
  int32_t Index = 0;  // of the entry in its TRelations
  int32_t StoredRecordId = -1;
  int32_t NewRecordId = 0;
};

// The owning list of the entries of one relation value.  Places emptied by
// Clear stay in the list and count, but hold no entry.
class TRelations {
public:
  TRelations() = default;
  TRelations(const TRelations&) = delete;
  TRelations& operator=(const TRelations&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The entry at Index; nil for an emptied place or an index outside.
  TRelationEntry* Items(int32_t Index) const;
  // Appends an entry.
  TRelationEntry& Add(int32_t StoredRecordId, int32_t NewRecordId, std::string Text);
  // Frees every entry and leaves empty places.
  void Clear();
  // The display texts of the entries with a new id above 0 and a text,
  // joined with "/".
  std::string GetText() const;
  // Marks every entry for removal (new id 0).
  void ClearNewIds();
  // Entry Index takes the new id and the text; places up to Index that do
  // not hold an entry get one that is not stored yet (stored id -1).
  void SetItem(int32_t Index, int32_t NewRecordId, std::string Text);

  // The changes a post must write: every entry whose new id differs from
  // its stored one, except a new entry that was removed again.
  std::vector<TRelationLinkChange> PendingChanges() const;
  // After the change of entry Index was written: its stored id takes the
  // new one.
  void CommitChange(int32_t Index);

private:
  std::vector<std::unique_ptr<TRelationEntry>> FItems;
};

// The parts of a relation text between the separators; empty parts are
// left out.
std::vector<std::string> SplitRelationText(std::string_view Text);

// A part of a relation text resolved to its linked record: the record id
// and its display text.
struct TResolvedRelationPart {
  int32_t RecordId = 0;
  std::string Text;
};

// Sets Relations from a relation text.  Resolve turns one part into its
// record and raises when it cannot; every part is resolved before the
// value changes, so a part that fails leaves Relations as it was.  Then
// every entry is marked for removal and entry k takes part k.
void AssignRelationText(TRelations& Relations, std::string_view Text,
                        const std::function<TResolvedRelationPart(const std::string& Part)>& Resolve);

}  // namespace KdbDataSet
