// The stored table's integrity check: its memo and blob files block by
// block against the records that point into them, and every index against
// the data file.  Findings are rows of a result relation (table name,
// object type, object name, severity, description), not failures; the
// check goes on after each.
#include <algorithm>
#include <vector>

#include "engine/KdbTable.h"
#include "foundation/Memory.h"
#include "platform/classlib/CodePages.h"

namespace {

// Object types of the result rows.
constexpr int32_t ObjectIndex = 3;
constexpr int32_t ObjectBlobFile = 4;

// Result codes of a memo or blob file check, from the mildest.
constexpr int32_t BlobChecked = 2;
constexpr int32_t BlobFreeCycle = 4;
constexpr int32_t BlobOutside = 5;
constexpr int32_t BlobUnused = 6;
constexpr int32_t BlobTwice = 7;
constexpr int32_t BlobDamaged = 8;

// Marks of the block table.
constexpr int32_t MarkFree = -1;

// Appends a finding to Results (nothing without them).
void AppendFinding(TKdbRelation* Results, const std::string& Table, int32_t ObjectType, const std::string& Object,
                   int32_t Severity, const std::string& Description) {
  if (!Results) return;
  std::vector<uint8_t> row(static_cast<size_t>(Results->GetRecordSize()), 0);
  TKdbVariant value;
  KdbVarSetString(value, AnsiToWide(Table), false);
  Results->SetAsVariant(row, 1, value);
  KdbVarSetInt(value, false, ObjectType);
  Results->SetAsVariant(row, 2, value);
  KdbVarSetString(value, AnsiToWide(Object), false);
  Results->SetAsVariant(row, 3, value);
  KdbVarSetInt(value, false, Severity);
  Results->SetAsVariant(row, 4, value);
  KdbVarSetString(value, AnsiToWide(Description), false);
  Results->SetAsVariant(row, 5, value);
  KdbVarClear(value);
  Results->AppendRecord(row, {});
}

// The block a stored link leads to; 0 after the last block of a chain.
int32_t LinkedBlock(int32_t Link) { return Link == KdbEndOfChain ? 0 : Link & KdbBlockLinkMask; }

}  // namespace


TKdbResult TKdbTable::CheckIntegrity(TKdbRelation* Results) {
  FlushBuffers();
  TKdbRelationLock lock(*this, false);
  if (lock.Result() < 0) return lock.Result();
  return RunKdbEntryPoint(Services(), [&] {
    if (FDataFile->HasMemoColumn()) CheckBlobFile(Results, ctMemo, FMemoFile.get());
    if (FDataFile->HasBlobColumn()) CheckBlobFile(Results, ctBlob, FBlobFile.get());
    const int32_t records = GetRecordCount();
    for (int32_t slot = GetFirstIndexNo(); slot <= GetLastIndexNo(); ++slot) {
      TKdbIndexFile* index = GetIndexFile(slot);
      if (!index) continue;
      const std::string name = index->GetIndexName();
      auto finding = [&](int32_t Severity, const char* Text) {
        AppendFinding(Results, Name(), ObjectIndex, name, Severity, Text);
      };
      if (!CheckIndexOpen(slot, false)) {
        finding(1, "Index cannot be found");
        continue;
      }
      int32_t keys = 0, unordered = 0;
      index->Tree().CheckKeyOrder(keys, unordered);
      if (index->Tree().GetStatus() != 0) {
        finding(2, "Index ist corrupt");
      } else {
        if (keys != records) finding(2, "Index has wrong number of items");
        if (unordered > 0) finding(2, "Index has unordered sequence");
      }
      // The walk a reader makes: it must end, and in order, and each key
      // must be the one its record gives (a search trusts the key, a walk
      // resumes from it).
      const TKdbIndexDef& definition = index->GetDefinition();
      TKdbIndexKey key(size_t(index->GetKeyLength()), 0), prior, own;
      std::vector<uint8_t> record(static_cast<size_t>(GetRecordSize()));
      int32_t walked = 0;
      for (TKdbResult step = index->FirstKey(key); step == 0; step = index->NextKey(key)) {
        if (++walked > records) {
          finding(2, "Index contains loop");
          break;
        }
        bool distinct = true;
        if (!prior.empty() && !CompareKeys(prior, key, distinct, definition)) finding(2, "Index is not correctly sorted");
        prior = key;
        const int32_t recNo = key.size() >= 4 ? TcvMemory::ReadInt32(key.data(), 0) : 0;
        if (recNo < 1 || recNo > records || ReadRecord(recNo, record) < 0) continue;
        BuildKey(record, definition, own, recNo);
        if (own != key)
          AppendFinding(Results, Name(), ObjectIndex, name, 2, Format("Record %d - Key does not match the record", {recNo}));
      }
      if (walked < records) finding(1, "Index does not include all table records");
    }
    for (const std::string& name : FulltextNames()) {
      TcvFileSystem* files = FulltextFileSystem();
      if (files && !files->FileExists(FulltextFileName(name)))
        AppendFinding(Results, Name(), ObjectIndex, name, 1, "Full-text index file is missing; drop the index");
    }
    return TKdbResult(0);
  });
}

TKdbResult TKdbTable::CheckBlobFile(TKdbRelation* Results, int32_t ColumnType, TKdbBlockedBinaryFile* File) {
  if (!File || !File->IsOpen()) return BlobChecked;
  TKdbRelationLock lock(*this, false);
  if (lock.Result() < 0) return lock.Result();
  const std::string object = ColumnType == ctMemo ? "Memo" : "Blob";
  int32_t result = 0;
  auto finding = [&](int32_t Severity, const std::string& Text, int32_t Code) {
    AppendFinding(Results, Name(), ObjectBlobFile, object, Severity, Text);
    result = std::max(result, Code);
  };
  if (File->IsDamaged()) {
    finding(2, "Storage file is corrupt", BlobDamaged);
    return result;
  }
  std::vector<TKdbBlockTableEntry> blocks;
  int32_t count = 0, head = 0;
  const TKdbResult read = File->ReadBlockTable(blocks, count, head);
  if (read < 0) {
    finding(2, "Read error", 0);
    return read;
  }
  if (read == 1) finding(1, "Wrong block count", 0);
  // Blocks the file does not hold count as outside it.
  count = std::min(count, int32_t(blocks.size()));
  result = BlobChecked;

  for (int32_t block = head; block >= 1 && block <= count; block = LinkedBlock(blocks[size_t(block) - 1].Link)) {
    TKdbBlockTableEntry& entry = blocks[size_t(block) - 1];
    if (entry.Mark != 0) {
      finding(1, "Freelist contains cycles", BlobFreeCycle);
      break;
    }
    entry.Mark = MarkFree;
  }

  const bool blob = ColumnType != ctMemo;
  const int32_t blockSize = File->GetBlockSize();
  std::vector<uint8_t> record(static_cast<size_t>(GetRecordSize()));
  for (int32_t recNo = 1; recNo <= GetRecordCount(); ++recNo) {
    if (FDataFile->ReadRecord(recNo, record.data()) < 0) {
      finding(2, Format("Record %d - Read error", {recNo}), 0);
      continue;
    }
    for (int32_t column = 1; column <= GetColumnCount(); ++column) {
      const int16_t type = GetColumnType(column);
      if (blob ? type != ctBlob && type != ctWideMemo : type != ctMemo) continue;
      const int32_t first = GetBlobNo(record, column);
      if (first == 0) continue;
      auto text = [&](const char* What) {
        return Format("Record %d, field %s - ", {recNo, GetColumnName(column)}) + What;
      };
      if (first < 0 || first > count) {
        // Nothing after it can be trusted to say which blocks are in use.
        finding(2, text("Points to non-existing block."), BlobOutside);
        return result;
      }
      int32_t length = 0;
      int64_t covered = 0;
      for (int32_t block = first; block != 0 && block != count + 1;) {
        if (block < 0 || block > count) {
          finding(2, text("Invalid block in chain."), BlobOutside);
          break;
        }
        TKdbBlockTableEntry& entry = blocks[size_t(block) - 1];
        if (entry.Mark == MarkFree) {
          finding(2, text("Chain contains unused block."), BlobUnused);
          break;
        }
        if (entry.Mark != 0) {
          finding(2, text("Block is used twice."), BlobTwice);
          break;
        }
        entry.Mark = recNo;
        entry.Column = column;
        if (blob) {
          if (block == first) length = entry.FirstBlockInfo;
          covered += block == first ? blockSize - 8 : blockSize - 4;
          if (covered >= length) break;
        } else if (entry.EndFlag) {
          break;
        }
        block = LinkedBlock(entry.Link);
      }
    }
  }
  return result;
}
