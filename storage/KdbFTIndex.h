// The full-text index of a table: for every word of the indexed text
// columns, in which records it occurs and how often.
//
// Words live in a dictionary table (FulltextDictionary.h); the index file
// holds only postings, (keyword id, record number) -> count, as 10-byte
// keys of a B-tree (KdbBTree.h) made with page size 4096 and the owning
// table's level:
//    0  int32  record number in the indexed table
//    4  int32  keyword id: the RecordId of the keyword's dictionary record
//    8  int16  how often the keyword occurs in that record (above 0)
// ordered by keyword id, then record number, both signed; the count takes
// no part, so each pair is stored once.
//
// The tree header's owner's area (from header offset 30 at table levels 4
// and 5, 14 below):
//    0       int16     n: the number of indexed columns
//    2       n x int16 their column numbers
//    2 + 2n  int16     L: the length of the dictionary table's name
//    4 + 2n  L bytes   the name (single-byte, no terminator)
//    4+2n+L  int16     flags: bit 0 update the dictionary (unknown words
//                      are added to it when flushed)
//
// Word changes gather in a keyword buffer (KeywordBuffer.h) and go into
// the tree when the owner flushes, under the dictionary's write lock.  The
// table owns its full-text indexes, names their files and feeds them the
// texts of changed records; searching is KdbFullTextSearchCondition.h.
//
// Failures raise EKdbEngine: creating or opening the tree with the tree's
// status as code (on open with the file name), a header that does not add
// up 95 with the file name, a tree that fails while it is read 91 or
// written 90, and what the dictionary refuses with its own number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KdbServices.h"
#include "foundation/KdbTypes.h"
#include "storage/ClientStorage.h"
#include "storage/FulltextDictionary.h"
#include "storage/KdbBTree.h"
#include "storage/KdbIndexDef.h"
#include "storage/KeywordBuffer.h"

class TKdbFulltextResult;

// The posting key.
constexpr int32_t KdbPostingKeyLength = 10;
constexpr int32_t KdbPostingRecNoOffset = 0;
constexpr int32_t KdbPostingKeywordOffset = 4;
constexpr int32_t KdbPostingCountOffset = 8;
constexpr int32_t KdbFulltextPageSize = 4096;
// Owner's-area flag: unknown words are added to the dictionary.
constexpr int16_t KdbFulltextUpdateDictionary = 1;

// The characters that end a word: the same 34 for single-byte and UTF-16
// text.  Every other character, digits included, belongs to a word.
bool IsFulltextSeparator(char16_t Ch);
// The next word from Start (1-based): separators skipped, then the run of
// other characters.  True with the word and Start just after it; false at
// the end of the text.
bool NextWord(std::string_view Text, int32_t& Start, std::string_view& Word);
bool NextWordW(std::u16string_view Text, int32_t& Start, std::u16string_view& Word);

struct TKdbPostingKey {
  int32_t RecNo = 0;
  int32_t KeywordId = 0;
  int16_t Count = 0;
};
void ReadPostingKey(const uint8_t* Key, TKdbPostingKey& Posting);
void WritePostingKey(uint8_t* Key, const TKdbPostingKey& Posting);
// The order of posting keys (the B-tree's compare).
bool PostingKeyLess(const void* KeyA, const void* KeyB, uint8_t& Distinct, void* Context);

class TKdbFulltextIndex : public TObject {
public:
  // The B-tree made on Storage with the posting order; update dictionary on.
  TKdbFulltextIndex(std::string Name, std::unique_ptr<TKdbClientStorage> Storage);
  ~TKdbFulltextIndex() override;
  TKdbFulltextIndex(const TKdbFulltextIndex&) = delete;
  TKdbFulltextIndex& operator=(const TKdbFulltextIndex&) = delete;

  // --- Set by the owner before CreateFile or Open ---------------------------
  const std::string& GetIndexName() const { return FIndexName; }
  void SetFileName(std::u16string FileName) { FFileName = std::move(FileName); }
  const std::u16string& GetFileName() const { return FFileName; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  // The indexed column names as text, kept for the owner.
  void SetFieldListText(std::string Text) { FFieldListText = std::move(Text); }
  const std::string& GetFieldListText() const { return FFieldListText; }
  void SetDictionaryName(std::string Name) { FDictionaryName = std::move(Name); }
  const std::string& GetDictionaryName() const { return FDictionaryName; }
  void SetUpdateDictionary(bool Value) { FUpdateDictionary = Value; }
  bool GetUpdateDictionary() const { return FUpdateDictionary; }
  void SetTableLevel(int16_t Level) { FTree->SetTableLevel(Level); }
  void SetColumns(std::vector<int16_t> Columns) { FColumns = std::move(Columns); }
  const std::vector<int16_t>& GetColumns() const { return FColumns; }
  int32_t GetColumnCount() const { return int32_t(FColumns.size()); }
  bool IndexesColumn(int32_t Column) const;
  // The dictionary the owner opened by the name in the header: its index on
  // column 1 is looked up (EKdbEngine 6 when there is none) and decides the
  // unicode mode.  The relation must outlive the index or a later call.
  void SetDictionary(TKdbRelation& Dictionary);
  TKdbFulltextDictionary* Dictionary() const { return FDictionary.get(); }
  bool IsUnicode() const { return FUnicode; }

  // --- The file ----------------------------------------------------------------
  void CreateFile();
  void Open();
  void Close();
  bool IsOpen() const { return FOpen; }
  // Writes the owner's area and flushes the tree.
  void SaveAndFlush();
  // Forwarded to the tree; 0 or its status.
  int32_t Reload();
  int32_t ReopenFile();
  // Empties the tree.
  void ClearKeys();
  TKdbBTree& Tree() const { return *FTree; }
  int32_t GetKeyLength() const { return KdbPostingKeyLength; }
  // The posting key as an index definition: the keyword id (column 1,
  // RecordId) and the count (column 2, SmallInt).
  const TKdbIndexDef& GetKeyDefinition() const { return FKeyDefinition; }

  // --- Words -------------------------------------------------------------------
  // Each word of the indexed entries' texts (single-byte and wide) counted
  // +1 / -1 for RecNo.
  void IndexBlobWords(const TKdbBlobDataList& List, int32_t RecNo);
  void UnindexBlobWords(const TKdbBlobDataList& List, int32_t RecNo);
  void IndexText(std::string_view Text, int32_t RecNo, int16_t Change);
  void IndexTextW(std::u16string_view Text, int32_t RecNo, int16_t Change);
  // Writes the buffered changes into the tree under the dictionary's write
  // lock and clears the buffer.  0; the refused lock's result with nothing
  // written and the buffer kept.  A failure of the tree or the dictionary
  // raises (the lock is given back).
  TKdbResult Flush();
  void ClearKeywordBuffer() { FBuffer.Clear(); }
  int32_t GetBufferedCount() const { return FBuffer.GetNodeCount(); }
  // Every buffered word whose node number is above N loses its postings.
  // Node numbers stay 0, so this leaves every chain in place.
  void ResetPostingsAbove(int32_t N);
  void SetRecordNo(int32_t RecNo) { FRecordNo = RecNo; }
  int32_t GetRecordNo() const { return FRecordNo; }

  // Looks Word up in the dictionary: True with Id its RecordId.  A failure
  // of the dictionary raises.
  bool FindKeyword(std::string_view Word, int32_t& Id);
  bool FindKeywordW(std::u16string_view Word, int32_t& Id);

  // Parses Text (KdbFullTextSearchCondition.h) and sets in Result the
  // records it finds.
  void Search(const std::u16string& Text, TKdbFulltextResult& Result);

  // Raises EKdbEngine Code with the file name.
  [[noreturn]] void RaiseFileError(int32_t Code) const;

private:
  void RequireDictionary() const;
  void WriteHeader();
  void ReadHeader();
  // The buffered postings of Node go into the tree.
  void FlushNode(TKeywordNode& Node);
  void ApplyPosting(int32_t KeywordId, const TKeywordPosting& Posting);
  bool FindKeywordText(const std::u16string& Word, int32_t& Id);

  std::string FIndexName;
  std::u16string FFileName;
  bool FReadOnly = false;
  bool FExclusive = false;
  std::string FFieldListText;
  std::string FDictionaryName;
  bool FOpen = false;
  std::unique_ptr<TKdbFulltextDictionary> FDictionary;
  std::unique_ptr<TKdbBTree> FTree;
  TKdbIndexDef FKeyDefinition{};
  TKeywordBuffer FBuffer;
  int32_t FRecordNo = 0;
  bool FUpdateDictionary = true;
  bool FUnicode = false;
  std::vector<int16_t> FColumns;
};
