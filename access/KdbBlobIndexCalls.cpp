// The blob, index and full-text calls: each classifies its handle, sends a
// remote handle to its remote session and runs the local work inside the
// entry frame, on the cursor, the relation or the stored table.
#include "access/KdbBlobIndexCalls.h"

#include <algorithm>
#include <span>
#include <string>

#include "access/KdbRemoteSession.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "engine/KeywordSearch.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbFTIndex.h"
#include "storage/KdbIndexFile.h"

namespace {

// The longest definition text a caller gets.
constexpr size_t MaxDefinitionText = 255;
// The marks become the hits of a search over tables.
constexpr int32_t ReplaceMarksWithHits = 1;
// -100: the engine failed (the cursor names the code for its blobs).
constexpr TKdbResult EngineFailed = KdbCursorBlobFailed;

// A call on a cursor handle: Local runs on the cursor inside the entry
// frame, Remote on the remote session of the handle.
template <class TLocal, class TRemote>
TKdbResult OnBlobCursor(TKdbCursorHandle Handle, TLocal&& Local, TRemote&& Remote) {
  // The kind is settled before any lookup, so a remote handle never reaches the local cursor
  // table. A handle that is neither remote nor local, and a local one without a cursor, both end
  // as a null cursor and get the same KdbErrInvalidCursor. Local can therefore rely on an existing
  // cursor.
  const int32_t kind = KdbCursorHandleKind(Handle);
  if (kind == KdbHandleRemote) return Remote(*KdbCursorRemoteSession(Handle));
  TKdbCursor* cursor = kind == KdbHandleLocal ? KdbLocalCursor(Handle) : nullptr;
  if (!cursor) return KdbErrInvalidCursor;
  return KdbRunLocal(cursor->Session(), [&] { return Local(*cursor); });
}

// A call on a relation handle: Local runs on the open relation with its
// session inside the entry frame.
template <class TLocal, class TRemote>
TKdbResult OnRelation(TKdbRelationHandle Handle, TLocal&& Local, TRemote&& Remote) {
  const int32_t kind = KdbRelationHandleKind(Handle);
  if (kind == KdbHandleRemote) return Remote(*KdbRelationRemoteSession(Handle));
  // Each step yields null when the one before it failed: a kind that is not local gives no
  // session, and no session gives no relation. The single test below then covers a bad handle, a
  // missing relation and a closed one, and Local may take an open relation for granted.
  TKdbLocalSession* session = kind == KdbHandleLocal ? KdbRelationLocalSession(Handle) : nullptr;
  TKdbRelation* relation = session ? session->GetRelation(KdbRelationTableNo(Handle)) : nullptr;
  if (!relation || !relation->IsOpen()) return KdbErrInvalidRelation;
  return KdbRunLocal(*session, [&] { return Local(*session, *relation); });
}

// OnRelation for calls that need a stored table: -17 for another relation.
template <class TLocal, class TRemote>
TKdbResult OnTable(TKdbRelationHandle Handle, TLocal&& Local, TRemote&& Remote) {
  // The type test is wrapped around Local and so runs after OnRelation has found the relation
  // open. Remote is passed on untouched: for a remote handle no table type is checked on this
  // side.
  return OnRelation(
      Handle,
      [&](TKdbLocalSession& Session, TKdbRelation& Relation) {
        auto* table = dynamic_cast<TKdbTable*>(&Relation);
        return table ? Local(Session, *table) : KdbErrInvalidRelation;
      },
      std::forward<TRemote>(Remote));
}

// The keyword search of tables below level 4 answers with codes of its own;
// the caller gets the interface's codes for them, a faulty search text
// reported.
TKdbResult KeywordSearchResult(TKdbCursor& Cursor, TKdbResult Result, const std::u16string& Text) {
  // Results pass through unchanged without a relation or from table level 4 up. Below that, only
  // the four codes named in the switch are translated; any other result, successes included, falls
  // to the default and reaches the caller as it is.
  TKdbRelation* relation = Cursor.GetRelation();
  if (!relation || relation->GetTableLevel() >= 4) return Result;
  switch (Result) {
    case KdbSearchOpenParenthesis:
    case KdbSearchTextLeftOver:
      // The error carries the search text itself, converted to ANSI, which is why the callers keep
      // the text and hand it in. The other translated codes set no error here.
      Cursor.Session().Services().SetError(KdbErrorInvalidCondition, WideToAnsi(Text));
      return KdbCursorBadCondition;
    case KdbSearchNoRecordId:
      return KdbErrNoRecordIdColumn;
    case KdbSearchNoRelationTable:
      return KdbErrInvalidRelation;
    default:
      return Result;
  }
}

// The Relation column Name of Relation: its definition, or nil after
// reporting message 50 with the name.
const TKdbAdlColumnDef* RelationColumnOf(TKdbLocalSession& Session, TKdbRelation& Relation, const std::string& Name) {
  // An empty name skips the lookup and counts as column 0, which the test below refuses because
  // columns count from 1. GetColumnDef is thus reached only with a column that was found and has
  // the type ctRelation.
  const int32_t column = Name.empty() ? 0 : Relation.FindColumn(Name);
  const auto* def = column > 0 && Relation.GetColumnType(column) == ctRelation
                        ? dynamic_cast<const TKdbAdlColumnDef*>(&Relation.GetColumnDef(column))
                        : nullptr;
  // Every null result has set this error, the one for an empty name included, so callers can
  // return their own code without reporting again.
  if (!def) Session.Services().SetError(KdbErrorUnknownName, Name);
  return def;
}

}  // namespace

// ---------------------------------------------------------------------------
// Memo and blob contents

TKdbResult KdbOpenBlob(TKdbCursorHandle Cursor, int16_t Column, int32_t MaxLength, uint16_t* TypeWord) {
  return OnBlobCursor(
      Cursor, [&](TKdbCursor& cursor) {
        // The cursor writes to a local variable, so a caller may pass null for TypeWord. The word
        // is copied out even when opening fails; it is then 0 unless the cursor changed it.
        uint16_t typeWord = 0;
        const TKdbResult opened = cursor.OpenBlob(Column, MaxLength, typeWord);
        if (TypeWord) *TypeWord = typeWord;
        return opened;
      },
      [&](TKdbRemoteSession& remote) { return remote.OpenBlob(Cursor, Column, MaxLength, TypeWord); });
}

TKdbResult KdbReadBlob(TKdbCursorHandle Cursor, uint8_t* Buffer, int32_t Size) {
  return OnBlobCursor(
      Cursor, [&](TKdbCursor& cursor) {
        // A null Buffer or a negative Size becomes a length of 0, so the span and the count given
        // to the cursor always agree. For example, Size -5 asks for 0 bytes, and so does Size 100
        // with a null Buffer.
        const size_t size = Buffer ? size_t(std::max(Size, 0)) : 0;
        return cursor.ReadBlob(std::span<uint8_t>(Buffer, size), int32_t(size));
      },
      [&](TKdbRemoteSession& remote) { return remote.ReadBlob(Cursor, Buffer, Size); });
}

TKdbResult KdbWriteBlob(TKdbCursorHandle Cursor, int16_t Column, const uint8_t* Buffer, int32_t Length) {
  return OnBlobCursor(
      Cursor, [&](TKdbCursor& cursor) {
        // A caller without bytes for its length would get a value of zeros.
        if (Length > 0 && !Buffer) return KdbCursorBlobFailed;
        // A null Buffer gets this far only with a Length of 0 or less, where the span is empty.
        // The span's size is clamped, because a negative Length cast to size_t would become a huge
        // count, but the cursor still receives Length itself, negative or not.
        return cursor.WriteBlob(Column, std::span<const uint8_t>(Buffer, size_t(std::max(Length, 0))), Length);
      },
      [&](TKdbRemoteSession& remote) { return remote.WriteBlob(Cursor, Column, Buffer, Length); });
}

// ---------------------------------------------------------------------------
// Index definitions

TKdbResult KdbGetIndexNames(TKdbRelationHandle Relation, char* Buffer, int16_t MaxLength) {
  return OnRelation(
      Relation, [&](TKdbLocalSession&, TKdbRelation& relation) {
        std::string names;
        // Both ends of the slot range are inclusive, and a slot without an index file is skipped.
        // The comma goes in front of a name only when the list already holds something, so slots
        // with "A", nothing and "B" give "A,B". A relation without index files gives an empty text
        // and still 0.
        for (int32_t slot = relation.GetFirstIndexNo(); slot <= relation.GetLastIndexNo(); ++slot) {
          const TKdbIndexFile* index = relation.GetIndexFile(slot);
          if (!index) continue;
          if (!names.empty()) names += ',';
          names += index->GetIndexName();
        }
        KdbCopyText(Buffer, MaxLength, names);
        return TKdbResult(0);
      },
      [&](TKdbRemoteSession& remote) { return remote.GetIndexNames(Relation, Buffer, MaxLength); });
}

TKdbResult KdbGetIndexDefinition(TKdbRelationHandle Relation, const char* Name, char* Buffer, int16_t MaxLength,
                                 uint8_t UseNames, uint8_t SizeMode) {
  // The result is held back instead of returned at once, because the buffer still has to be
  // emptied for an invalid relation, whether that answer came from the local or the remote side.
  const TKdbResult result = OnRelation(
      Relation, [&](TKdbLocalSession&, TKdbRelation& relation) {
        const TKdbResult slot = relation.GetIndexNo(KdbText(Name));
        // This return and the next one leave Buffer as the caller passed it; only a usable index
        // or an invalid relation leads to a write here.
        if (slot < 0) return KdbCursorNoIndex;
        if (!relation.CheckIndexOpen(slot, false)) return KdbErrIndexUnavailable;
        std::string text = relation.GetIndexDefText(slot, UseNames != 0, SizeMode, false);
        // The cut comes before the caller's own limit: a text of 300 characters is shortened to
        // 255, and KdbCopyText then receives those with MaxLength.
        if (text.size() > MaxDefinitionText) text.resize(MaxDefinitionText);
        KdbCopyText(Buffer, MaxLength, text);
        const TKdbIndexFile* index = relation.GetIndexFile(slot);
        // The primary slot is tested before uniqueness, so a primary key answers 2 even though its
        // index may be unique as well. Swapping the two tests would report it as 1.
        if (slot == relation.SysPrimarySlot()) return TKdbResult(2);
        return TKdbResult(index && index->IsUnique() ? 1 : 0);
      },
      [&](TKdbRemoteSession& remote) {
        return remote.GetIndexDefinition(Relation, Name, Buffer, MaxLength, UseNames, SizeMode);
      });
  if (result == KdbErrInvalidRelation) KdbCopyText(Buffer, MaxLength, "");
  return result;
}

TKdbResult KdbCreateIndex(TKdbRelationHandle Relation, const char* Name, const char* Definition, uint8_t Unique,
                          int32_t Capacity, TKdbProgressCallback Progress) {
  return OnTable(
      Relation, [&](TKdbLocalSession&, TKdbTable& table) {
        const TKdbResult added =
            table.AddIndex(KdbText(Name), AnsiToWide(KdbText(Definition)), KdbProgressEventOf(Progress), Capacity,
                           Unique != 0);
        // Any negative result of AddIndex becomes the one code for a bad definition, and any other
        // result becomes 0, so the value AddIndex returned is not visible to the caller.
        return added < 0 ? KdbErrBadIndexDefinition : TKdbResult(0);
      },
      [&](TKdbRemoteSession& remote) {
        return remote.CreateIndex(Relation, Name, Definition, Unique, Capacity, Progress);
      });
}

TKdbResult KdbDropIndex(TKdbRelationHandle Relation, const char* Name) {
  return OnTable(
      Relation, [&](TKdbLocalSession&, TKdbTable& table) {
        const TKdbResult slot = table.GetIndexNo(KdbText(Name));
        if (slot < 0) {
          // A missing name is an ordinary answer of this call, so an error set by the lookup must
          // not stay behind for the caller to find.
          table.Services().ClearError();
          return KdbCursorNoIndex;
        }
        return table.DeleteIndex(slot) < 0 ? KdbErrCannotDropIndex : TKdbResult(0);
      },
      [&](TKdbRemoteSession& remote) { return remote.DropIndex(Relation, Name); });
}

TKdbResult KdbRegenerateIndexes(TKdbRelationHandle Relation, const char* Name, TKdbProgressCallback Progress) {
  return OnTable(
      Relation, [&](TKdbLocalSession& session, TKdbTable& table) {
        const TKdbProgressEvent progress = KdbProgressEventOf(Progress);
        const std::string name = KdbText(Name);
        // A name limits the work to one index of this table and returns from inside this block;
        // the Relation columns further down are visited only when the name is empty.
        if (!name.empty()) {
          const TKdbResult slot = table.GetIndexNo(name);
          if (slot < 0) return KdbCursorNoIndex;
          return table.BuildIndex(slot, table.GetMaxRecords(), progress, true) < 0 ? EngineFailed : TKdbResult(0);
        }
        // The flag starts from the table's own rebuild and can only fall to false afterwards. A
        // failure does not end the loop: if the table fails and two relation tables succeed, all
        // three have been processed and the answer is EngineFailed.
        bool rebuilt = table.RebuildIndexes(progress) >= 0;
        // Then the indexes of the relation tables of its Relation columns.
        for (int32_t column = 1; column <= table.GetColumnCount(); ++column) {
          if (table.GetColumnType(column) != ctRelation) continue;
          const auto* def = dynamic_cast<const TKdbAdlColumnDef*>(&table.GetColumnDef(column));
          // A linked relation that is missing, is no stored table or is not open is passed over
          // and does not count as a failure.
          auto* relationTable = def ? dynamic_cast<TKdbTable*>(session.GetRelation(def->LinkedTableNo())) : nullptr;
          if (relationTable && relationTable->IsOpen() && relationTable->RebuildIndexes(progress) < 0) rebuilt = false;
        }
        return rebuilt ? TKdbResult(0) : EngineFailed;
      },
      [&](TKdbRemoteSession& remote) { return remote.RegenerateIndexes(Relation, Name, Progress); });
}

TKdbResult KdbGetIndexInfo(TKdbRelationHandle Relation, const char* Name, TKdbIndexInfo* Info) {
  // Clearing comes before the handle is looked at, so the caller finds a zeroed block after an
  // invalid handle too, and a remote session also receives it cleared.
  if (Info) Info->Clear();
  return OnRelation(
      Relation, [&](TKdbLocalSession&, TKdbRelation& relation) {
        const std::string name = KdbText(Name);
        const TKdbResult slot = relation.GetIndexNo(name);
        // An unknown or unusable index is no error here: the result is 0 and the cleared block
        // shows that nothing was found.
        if (!Info || slot < 0 || !relation.CheckIndexOpen(slot, false)) return TKdbResult(0);
        const TKdbIndexFile* index = relation.GetIndexFile(slot);
        // The tree is taken only from an index file that exists and is open; everything below
        // reads from it.
        if (!index || !index->IsOpen()) return TKdbResult(0);
        TKdbBTree& tree = index->Tree();
        Info->SetName(name);
        // The key length of the index file includes KdbKeyRecNoSize bytes that are not part of the
        // caller's key, so they are subtracted before the value is narrowed to 16 bits.
        Info->SetKeyLength(int16_t(index->GetKeyLength() - KdbKeyRecNoSize));
        Info->SetOrder(int16_t(tree.GetHalf()));
        Info->SetDepth(int16_t(tree.GetDepth()));
        Info->SetCapacity(tree.GetCapacity());
        Info->SetPageSize(tree.GetPageSize());
        return TKdbResult(0);
      },
      [&](TKdbRemoteSession& remote) { return remote.GetIndexInfo(Relation, Name, Info); });
}

// ---------------------------------------------------------------------------
// Access order of a cursor

TKdbResult KdbSetIndex(TKdbCursorHandle Cursor, const char* Name, uint8_t SwapMarks) {
  return OnBlobCursor(
      Cursor, [&](TKdbCursor& cursor) { return cursor.SetIndex(KdbText(Name), SwapMarks != 0); },
      [&](TKdbRemoteSession& remote) { return remote.SetIndex(Cursor, Name, SwapMarks); });
}

TKdbResult KdbSetSortIndex(TKdbCursorHandle Cursor, const char* Name) {
  return OnBlobCursor(
      Cursor, [&](TKdbCursor& cursor) { return cursor.SetSortIndex(KdbText(Name)); },
      [&](TKdbRemoteSession& remote) { return remote.SetSortIndex(Cursor, Name); });
}

TKdbResult KdbGetCurrentIndex(TKdbCursorHandle Cursor) {
  // The return type is spelled out because a lambda with several returns must otherwise deduce the
  // same type from each; this way the constants and the slot number all convert to TKdbResult.
  return OnBlobCursor(
      Cursor, [&](TKdbCursor& cursor) -> TKdbResult {
        const TKdbAccessor& accessor = cursor.Accessor();
        // The codes for record order and mark list are -1 and -2, while slot numbers are not
        // negative, so the one return value can carry either without confusion.
        switch (accessor.AccessMode()) {
          case KdbAccessRecordOrder:
            return KdbCurrentIndexRecordOrder;
          case KdbAccessMarkList:
            return KdbCurrentIndexMarkList;
          case KdbAccessIndex:
            return accessor.IndexNo();
          default:
            return KdbCursorEvaluationFailed;
        }
      },
      [&](TKdbRemoteSession& remote) { return remote.GetCurrentIndex(Cursor); });
}

TKdbResult KdbGetCurrentIndexName(TKdbCursorHandle Cursor, char* Buffer, int16_t MaxLength) {
  return OnBlobCursor(
      Cursor, [&](TKdbCursor& cursor) {
        const TKdbAccessor& accessor = cursor.Accessor();
        std::string name;
        // The two fixed names are the ones KdbSetIndex accepts for the same orders, so a name read
        // here can be handed back to restore the order. Changing one side alone would break that.
        if (accessor.AccessMode() == KdbAccessRecordOrder) {
          name = "Nummer";
        } else if (accessor.AccessMode() == KdbAccessMarkList) {
          name = "Markierung";
        } else if (TKdbRelation* relation = cursor.GetRelation()) {
          // Without a relation or an index file for the slot the name stays empty, and the call
          // still returns 0. An access mode that KdbGetCurrentIndex answers with an error code
          // also takes this branch.
          if (const TKdbIndexFile* index = relation->GetIndexFile(accessor.IndexNo())) name = index->GetIndexName();
        }
        KdbCopyText(Buffer, MaxLength, name);
        return TKdbResult(0);
      },
      [&](TKdbRemoteSession& remote) { return remote.GetCurrentIndexName(Cursor, Buffer, MaxLength); });
}

// ---------------------------------------------------------------------------
// Full-text indexes

TKdbResult KdbGetFulltextIndexCount(TKdbRelationHandle Relation) {
  return OnTable(
      Relation, [&](TKdbLocalSession&, TKdbTable& table) { return TKdbResult(table.GetFulltextIndexCount()); },
      [&](TKdbRemoteSession& remote) { return remote.GetFulltextIndexCount(Relation); });
}

TKdbResult KdbGetFulltextIndex(TKdbRelationHandle Relation, int16_t N, TKdbFulltextIndexInfo* Info) {
  return OnTable(
      Relation, [&](TKdbLocalSession&, TKdbTable& table) {
        const TKdbFulltextIndex* index = table.GetFulltextIndex(N);
        // An unknown N and a null Info share one code, and both are refused before anything is
        // written.
        if (!index || !Info) return KdbCursorNoIndex;
        // The name is set ahead of the open test so that a caller who gets KdbErrIndexUnavailable
        // still learns which index is meant. Columns and dictionary are filled in only once the
        // index is open.
        Info->SetName(index->GetIndexName());
        if (!table.IsFulltextIndexOpen(N)) return KdbErrIndexUnavailable;
        Info->SetColumns(index->GetFieldListText());
        Info->SetDictionary(index->GetDictionaryName());
        return TKdbResult(0);
      },
      [&](TKdbRemoteSession& remote) { return remote.GetFulltextIndex(Relation, N, Info); });
}

TKdbResult KdbCreateFulltextIndex(TKdbRelationHandle Relation, const char* Name, const char* Columns,
                                  const char* Dictionary, TKdbProgressCallback Progress) {
  return OnTable(
      Relation, [&](TKdbLocalSession&, TKdbTable& table) {
        // The result of AddFulltextIndex goes back unchanged, unlike in KdbCreateIndex, where
        // every failure is folded into one code.
        return table.AddFulltextIndex(KdbText(Name), KdbText(Columns), KdbProgressEventOf(Progress),
                                      KdbText(Dictionary));
      },
      [&](TKdbRemoteSession& remote) {
        return remote.CreateFulltextIndex(Relation, Name, Columns, Dictionary, Progress);
      });
}

TKdbResult KdbCreateKeywordIndex(TKdbRelationHandle Relation, TKdbKeywordIndexSpec* Definition,
                                 TKdbProgressCallback Progress) {
  return OnRelation(
      Relation, [&](TKdbLocalSession& session, TKdbRelation& relation) {
        if (!Definition) return KdbErrInvalidRelation;
        // The table number stands for this table in all later steps: compiling the columns,
        // checking which tables they read, and building the index.
        const int32_t handle = KdbRelationTableNo(Relation);
        const int32_t keywords = session.FindRelationNo(WideToAnsi(Definition->KeywordTable()));
        if (keywords <= 0) return KdbErrInvalidRelation;
        // The Relation column must lead through its open relation table to
        // the keyword table.
        const std::string columnName = WideToAnsi(Definition->RelationColumn());
        const TKdbAdlColumnDef* def = RelationColumnOf(session, relation, columnName);
        // LinkedTable() names the keyword table at the far end, while LinkedTableNo() further down
        // is the relation table in between. A genuine Relation column that leads to another
        // keyword table is reported like an unknown one: the error is set here and the definition
        // dropped, so both cases leave through the next return.
        if (def && session.FindRelationNo(def->LinkedTable()) != keywords) {
          session.Services().SetError(KdbErrorUnknownName, columnName);
          def = nullptr;
        }
        if (!def) return KdbCursorBadColumn;
        if (!session.IsRelationOpen(def->LinkedTableNo())) {
          session.Services().SetError(KdbErrorUnknownName, columnName);
          return KdbErrInvalidRelation;
        }
        // The indexed columns compile as an expression list over this table.
        std::u16string columns;
        // Names are joined with a comma before each one but the first: "A" and "B" become "A,B".
        // The same text is compiled below and later passed to the build.
        for (const std::u16string& name : Definition->Columns()) columns += (columns.empty() ? u"" : u",") + name;
        IKdbCoderServices* coder = session.GetCoder();
        if (!coder) return KdbCursorBadAssignments;
        int32_t position = 1;
        TKdbByteSet tables{};
        TKdbCode code;
        // The compile serves as a check. The build receives the text, not the code, and of the
        // outputs only the set of tables read is used afterwards.
        if (coder->Compile(0, int16_t(handle), position, columns, tables, code, session.GetOpenRelationSet()) < 0)
          return KdbCursorBadAssignments;
        // A list can compile and still read nothing from this table, for instance when it names
        // only columns of another open table. Such a list is refused before the build starts.
        if (!ByteSetContains(tables, handle)) {
          session.Services().SetError(KdbErrorNotAColumn, WideToAnsi(columns));
          return KdbCursorBadColumn;
        }
        int32_t sources = 0, words = 0;
        TKdbResult scanned = 0;
        const TKdbProgressEvent progress = KdbProgressEventOf(Progress);
        const TKdbResult built = session.BuildFulltextIndex(
            WideToAnsi(Definition->StopWords()), handle, columnName, sources, words, scanned,
            [&](int32_t Done, int32_t Total) {
              // The caller may have passed no callback, so the event is tested before each use.
              if (progress) progress(Done, Total);
            },
            Definition->FirstSetting(), Definition->BuilderFlags(), Definition->SecondSetting(),
            Definition->WordChars(), columns);
        // The counts are stored before the result is tested, so the caller's definition holds them
        // after a failed build as well.
        Definition->SetCount(0, sources);
        Definition->SetCount(1, words);
        Definition->SetCount(2, scanned);
        if (built < 0) return built;
        // After a successful build every cursor handle from 1 to KdbMaxCursorHandle is tried. Only
        // cursors of this very session that stand on the keyword table are moved to the first
        // record; those of other sessions keep their position, even if their table has the same
        // number.
        for (int32_t cursorHandle = 1; cursorHandle <= KdbMaxCursorHandle; ++cursorHandle) {
          TKdbCursor* cursor = GetCursor(cursorHandle);
          if (cursor && &cursor->Session() == &session && cursor->Handle() == keywords) cursor->MoveFirst();
        }
        return TKdbResult(0);
      },
      [&](TKdbRemoteSession& remote) { return remote.CreateKeywordIndex(Relation, Definition, Progress); });
}

TKdbResult KdbFullTextSearch(TKdbCursorHandle Cursor, const char* IndexName, const char16_t* Expression,
                             int16_t Option) {
  return OnBlobCursor(
      Cursor, [&](TKdbCursor& cursor) {
        // A null Expression becomes an empty text, since a string must not be constructed from a
        // null pointer. The copy serves both the search and the error message that
        // KeywordSearchResult may set.
        const std::u16string text = Expression ? std::u16string(Expression) : std::u16string();
        return KeywordSearchResult(cursor, cursor.SearchFulltext(KdbText(IndexName), text, Option), text);
      },
      [&](TKdbRemoteSession& remote) { return remote.FullTextSearch(Cursor, IndexName, Expression, Option); });
}

TKdbResult KdbFullTextSearchTables(TKdbCursorHandle Cursor, const TKdbFullTextSearchBlock* Block, uint8_t Flag,
                                   TKdbProgressCallback Progress) {
  return OnBlobCursor(
      Cursor, [&](TKdbCursor& cursor) {
        TKdbRelation* relation = cursor.GetRelation();
        if (!Block || !relation) return KdbErrInvalidRelation;
        TKdbLocalSession& session = cursor.Session();
        // The block's first name is the Relation column leading to the
        // keyword table; the further table names serve a server only.
        const std::string columnName = WideToAnsi(Block->RelationColumn());
        const TKdbAdlColumnDef* def = RelationColumnOf(session, *relation, columnName);
        if (!def) return KdbCursorBadColumn;
        // Both tables of the column's definition have to be open before the search runs, the
        // linked one and the partner. No message is set for this, unlike for a wrong column name,
        // which RelationColumnOf has already reported.
        if (!session.IsRelationOpen(def->LinkedTableNo()) || !session.IsRelationOpen(def->PartnerTableNo()))
          return KdbErrInvalidRelation;
        const std::u16string text = Block->Expression();
        // The column name takes the place of the index name here, and the option is fixed, so the
        // hits replace the earlier marks instead of being combined with them as a caller of
        // KdbFullTextSearch can choose.
        return KeywordSearchResult(cursor, cursor.SearchFulltext(columnName, text, ReplaceMarksWithHits), text);
      },
      [&](TKdbRemoteSession& remote) { return remote.FullTextSearchTables(Cursor, Block, Flag, Progress); });
}
