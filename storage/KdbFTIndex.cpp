/*
 * Splits text into words and keeps, in a B-tree, how often each dictionary keyword occurs in each
 * record. Text goes through the word splitter into a keyword buffer as counted changes, and a
 * flush turns each buffered word into a keyword id and merges its changes into the stored counts.
 * Columns, dictionary name and the update flag live in the tree's owner's area, written on create
 * and save and read back on open. Flushing, keyword lookup and searching need a dictionary, so the
 * owner opens the index, then sets the dictionary, then flushes or searches.
 */
#include "storage/KdbFTIndex.h"

#include <algorithm>
#include <array>

#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Memory.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbFullTextSearchCondition.h"
#include "storage/KdbFulltextResult.h"
#include "storage/KdbRelation.h"

namespace {

// All values lie below 0x100, so the one table serves single bytes and UTF-16 units alike.
constexpr std::array<char16_t, 34> Separators = {
    0x20, 0x09, 0x0A, 0x0D, 0xB0, 0x5E, 0x21, 0x22, 0xA7, 0x24, 0x25, 0x26, 0x2F, 0x5C, 0x28, 0x29, 0x5B,
    0x5D, 0x7B, 0x7D, 0x3D, 0xB4, 0x60, 0x2B, 0x2D, 0x7E, 0x27, 0x23, 0x2C, 0x2E, 0x3B, 0x3A, 0x40, 0x7C};

// Case ignored, sharp s kept: how a word meets a dictionary keyword.
constexpr TKdbCollateFlags KeywordMatch = cfNoSharpS;

// Word is a view into Text, so Text must outlive it. With "ab, cd" and Start 1 the first call
// gives "ab" and Start 3; the second skips the comma and the blank, gives "cd" and Start 7; the
// third finds nothing and returns false.
template <class TChar>
bool NextWordOf(std::basic_string_view<TChar> Text, int32_t& Start, std::basic_string_view<TChar>& Word) {
  const int32_t length = int32_t(Text.size());
  // Positions count from 1, and a smaller Start would make Pos - 1 wrap around as size_t.
  int32_t s = std::max(Start, 1);
  auto separator = [&](int32_t Pos) {
    // Where char is signed, byte 0xA7 would widen to 0xFFA7 and miss the table; going through the
    // unsigned type keeps it 0xA7.
    return IsFulltextSeparator(char16_t(static_cast<std::make_unsigned_t<TChar>>(Text[size_t(Pos - 1)])));
  };
  while (s <= length && separator(s)) ++s;
  int32_t e = s;
  while (e <= length && !separator(e)) ++e;
  // Start moves on even when no word is left, so a repeated call at the end returns false again.
  Start = e;
  if (s >= e) return false;
  Word = Text.substr(size_t(s - 1), size_t(e - s));
  return true;
}

}  // namespace

bool IsFulltextSeparator(char16_t Ch) {
  return std::find(Separators.begin(), Separators.end(), Ch) != Separators.end();
}

bool NextWord(std::string_view Text, int32_t& Start, std::string_view& Word) { return NextWordOf(Text, Start, Word); }

bool NextWordW(std::u16string_view Text, int32_t& Start, std::u16string_view& Word) {
  return NextWordOf(Text, Start, Word);
}

void ReadPostingKey(const uint8_t* Key, TKdbPostingKey& Posting) {
  Posting.RecNo = TcvMemory::ReadInt32(Key, KdbPostingRecNoOffset);
  Posting.KeywordId = TcvMemory::ReadInt32(Key, KdbPostingKeywordOffset);
  Posting.Count = TcvMemory::ReadInt16(Key, KdbPostingCountOffset);
}

void WritePostingKey(uint8_t* Key, const TKdbPostingKey& Posting) {
  TcvMemory::WriteInt32(Key, KdbPostingRecNoOffset, Posting.RecNo);
  TcvMemory::WriteInt32(Key, KdbPostingKeywordOffset, Posting.KeywordId);
  TcvMemory::WriteInt16(Key, KdbPostingCountOffset, Posting.Count);
}

// Keyword 3 in record 900 sorts before keyword 4 in record 1, so the postings of one keyword lie
// together in rising record order.
bool PostingKeyLess(const void* KeyA, const void* KeyB, uint8_t&, void*) {
  TKdbPostingKey a;
  TKdbPostingKey b;
  ReadPostingKey(static_cast<const uint8_t*>(KeyA), a);
  ReadPostingKey(static_cast<const uint8_t*>(KeyB), b);
  if (a.KeywordId != b.KeywordId) return a.KeywordId < b.KeywordId;
  return a.RecNo < b.RecNo;
}

TKdbFulltextIndex::TKdbFulltextIndex(std::string Name, std::unique_ptr<TKdbClientStorage> Storage)
    : FIndexName(std::move(Name)), FTree(std::make_unique<TKdbBTree>(std::move(Storage))) {
  // The order is set before the tree is created or opened, because finding, inserting and deleting
  // keys all depend on it.
  FTree->SetCompare(nullptr, PostingKeyLess);
  SetIndexDefField(FKeyDefinition, 0, 1, 4, uint8_t(ctRecordId));
  SetIndexDefField(FKeyDefinition, 1, 2, 2, uint8_t(ctSmallInt));
}

TKdbFulltextIndex::~TKdbFulltextIndex() = default;

bool TKdbFulltextIndex::IndexesColumn(int32_t Column) const {
  return std::find(FColumns.begin(), FColumns.end(), Column) != FColumns.end();
}

// Call this after Open, which resets the unicode mode; from here on the mode decides in which form
// words are buffered and compared.
void TKdbFulltextIndex::SetDictionary(TKdbRelation& Dictionary) {
  FDictionary = std::make_unique<TKdbFulltextDictionary>(Dictionary);
  FUnicode = FDictionary->IsUnicode();
}

void TKdbFulltextIndex::RaiseFileError(int32_t Code) const { RaiseKdbEngineError(Code, FFileName); }

void TKdbFulltextIndex::RequireDictionary() const {
  if (!FDictionary) RaiseKdbEngineError(KdbErrorIndexMissing, AnsiToWide(FDictionaryName));
}

// --- The file ---------------------------------------------------------------

void TKdbFulltextIndex::CreateFile() {
  const int32_t status = FTree->CreateFile(FFileName, KdbFulltextPageSize, KdbPostingKeyLength, 0, nullptr);
  if (status != 0) {
    FTree->Reload();
    RaiseFileError(status);
  }
  // The owner's area belongs to the tree, so it can be written only once the tree's file exists.
  // The index counts as open only after the flush has succeeded.
  WriteHeader();
  if (FTree->Flush() != 0) RaiseFileError(KdbErrorIndexWrite);
  FOpen = true;
}

void TKdbFulltextIndex::Open() {
  const int32_t opened = FTree->OpenFile(FFileName, FReadOnly, FExclusive);
  // A negative result is the negated error number; zero or above counts as opened.
  if (opened < 0) RaiseFileError(-opened);
  // Keys are read and written at fixed offsets in buffers of KdbPostingKeyLength bytes, so a tree
  // with another key length can't be used.
  if (FTree->GetKeyLength() != KdbPostingKeyLength) {
    FTree->Close();
    RaiseFileError(KdbErrorIndexDefective);
  }
  try {
    ReadHeader();
  } catch (const EKdbEngine&) {
    FTree->Close();
    throw;
  }
  FUnicode = false;
  FOpen = true;
}

void TKdbFulltextIndex::Close() {
  FTree->Close();
  FOpen = false;
}

void TKdbFulltextIndex::SaveAndFlush() {
  WriteHeader();
  if (FTree->Flush() != 0) RaiseFileError(KdbErrorIndexWrite);
}

int32_t TKdbFulltextIndex::Reload() { return FTree->Reload(); }

int32_t TKdbFulltextIndex::ReopenFile() { return FTree->ReopenFile(); }

void TKdbFulltextIndex::ClearKeys() {
  if (FTree->Clear() != 0) RaiseFileError(KdbErrorIndexWrite);
}

void TKdbFulltextIndex::WriteHeader() {
  // Both counts are stored as int16; a larger one would read back negative or wrong.
  if (FColumns.size() > 0x7FFF || FDictionaryName.size() > 0x7FFF) RaiseFileError(KdbErrorIndexWrite);
  const size_t n = FColumns.size();
  const size_t l = FDictionaryName.size();
  // With 2 columns and a 5-character name the area takes 15 bytes: the count at 0, the columns at
  // 2 and 4, the name length at 6, the name at 8 and the flags at 13.
  std::vector<uint8_t> area(4 + 2 * n + l + 2, 0);
  TcvMemory::WriteInt16(area.data(), 0, int16_t(n));
  for (size_t i = 0; i < n; ++i) TcvMemory::WriteInt16(area.data(), int32_t(2 + 2 * i), FColumns[i]);
  TcvMemory::WriteInt16(area.data(), int32_t(2 + 2 * n), int16_t(l));
  std::copy(FDictionaryName.begin(), FDictionaryName.end(), area.begin() + ptrdiff_t(4 + 2 * n));
  TcvMemory::WriteInt16(area.data(), int32_t(4 + 2 * n + l), FUpdateDictionary ? KdbFulltextUpdateDictionary : 0);
  if (!FTree->WriteUserArea(0, area.data(), int32_t(area.size()))) RaiseFileError(KdbErrorIndexWrite);
}

// Every count is checked against the room of the header page: the tree
// refuses a range beyond it, which makes the header defective.
void TKdbFulltextIndex::ReadHeader() {
  uint8_t word[2];
  auto readInt16 = [&](int32_t Offset) {
    if (!FTree->ReadUserArea(Offset, word, 2)) RaiseFileError(KdbErrorIndexDefective);
    return TcvMemory::ReadInt16(word, 0);
  };
  const int16_t n = readInt16(0);
  if (n < 0) RaiseFileError(KdbErrorIndexDefective);
  std::vector<int16_t> columns(size_t(n), 0);
  for (int32_t i = 0; i < n; ++i) columns[size_t(i)] = readInt16(2 + 2 * i);
  const int16_t l = readInt16(2 + 2 * n);
  if (l < 0) RaiseFileError(KdbErrorIndexDefective);
  std::string name(size_t(l), '\0');
  if (l > 0 && !FTree->ReadUserArea(4 + 2 * n, name.data(), l)) RaiseFileError(KdbErrorIndexDefective);
  const int16_t flags = readInt16(4 + 2 * n + l);
  // The members change only after the whole header has been read, so a defective one leaves the
  // earlier settings in place.
  FColumns = std::move(columns);
  FDictionaryName = std::move(name);
  FUpdateDictionary = (flags & KdbFulltextUpdateDictionary) != 0;
}

// --- Words ------------------------------------------------------------------

void TKdbFulltextIndex::IndexText(std::string_view Text, int32_t RecNo, int16_t Change) {
  if (FUnicode) {
    // The two methods hand over to each other on opposite values of FUnicode, so a text is
    // converted at most once and the buffer gets words in the form the dictionary uses.
    IndexTextW(AnsiToWide(Text), RecNo, Change);
    return;
  }
  int32_t start = 1;
  std::string_view word;
  while (NextWord(Text, start, word)) FBuffer.AddWord(word, RecNo, Change);
}

void TKdbFulltextIndex::IndexTextW(std::u16string_view Text, int32_t RecNo, int16_t Change) {
  if (!FUnicode) {
    IndexText(WideToAnsi(Text), RecNo, Change);
    return;
  }
  int32_t start = 1;
  std::u16string_view word;
  while (NextWordW(Text, start, word)) FBuffer.AddWordW(word, RecNo, Change);
}

void TKdbFulltextIndex::IndexBlobWords(const TKdbBlobDataList& List, int32_t RecNo) {
  for (const TKdbBlobData& item : List) {
    if (item.FieldNo == 0 || !IndexesColumn(item.FieldNo)) continue;
    // Both texts are fed without a test of which one is filled, since an empty text yields no
    // words.
    IndexText(item.Data, RecNo, 1);
    IndexTextW(item.WideData, RecNo, 1);
  }
}

// Needs the same text and columns that were indexed before; otherwise the counts taken off don't
// match those stored.
void TKdbFulltextIndex::UnindexBlobWords(const TKdbBlobDataList& List, int32_t RecNo) {
  for (const TKdbBlobData& item : List) {
    if (item.FieldNo == 0 || !IndexesColumn(item.FieldNo)) continue;
    IndexText(item.Data, RecNo, -1);
    IndexTextW(item.WideData, RecNo, -1);
  }
}

void TKdbFulltextIndex::ResetPostingsAbove(int32_t N) {
  FBuffer.ForEachNode([N](TKeywordNode& Node) {
    if (Node.Number > N) Node.Newest = KeywordNone;
  });
}

// --- The dictionary and the flush ---------------------------------------------

bool TKdbFulltextIndex::FindKeyword(std::string_view Word, int32_t& Id) {
  return FindKeywordText(AnsiToWide(Word), Id);
}

bool TKdbFulltextIndex::FindKeywordW(std::u16string_view Word, int32_t& Id) {
  return FindKeywordText(std::u16string(Word), Id);
}

bool TKdbFulltextIndex::FindKeywordText(const std::u16string& Word, int32_t& Id) {
  RequireDictionary();
  const std::u16string cut = Word.substr(0, size_t(std::max(FDictionary->KeywordLength(), 0)));
  // The range, over all record numbers, only narrows the candidates; each entry is compared again
  // below, and the first match gives the id.
  TKdbResult result = FDictionary->SetRange(Word, 0, Word, KdbHighestRecNo);
  if (result < 0) RaiseKdbEngineError(-result);
  TKdbDictionaryEntry entry;
  for (result = FDictionary->First(entry); result == 0; result = FDictionary->Next(entry)) {
    int order;
    if (FUnicode) {
      order = CollateCompareBufW(cut.data(), entry.Keyword.data(), int32_t(cut.size()), KeywordMatch,
                                 int32_t(entry.Keyword.size()));
    } else {
      // In single-byte mode both sides go back to the code page, so they are compared by its
      // rules, with the word already cut to the keyword length.
      const std::string word = WideToAnsi(cut);
      const std::string keyword = WideToAnsi(entry.Keyword);
      order = CollateCompareBuf(word.data(), keyword.data(), int32_t(word.size()), KeywordMatch,
                                int32_t(keyword.size()));
    }
    if (order == 0) {
      Id = entry.RecordId;
      return true;
    }
  }
  // The loop ends on any result other than 0: a negative one is a failure, a positive one means no
  // entry is left.
  if (result < 0) RaiseKdbEngineError(-result);
  return false;
}

TKdbResult TKdbFulltextIndex::Flush() {
  RequireDictionary();
  TKdbRelationLock lock(FDictionary->Relation(), true);
  if (lock.Result() < 0) return lock.Result();
  FBuffer.ForEachNode([this](TKeywordNode& Node) { FlushNode(Node); });
  FBuffer.Clear();
  return 0;
}

// A node's postings are dropped once written, so a flush that stops on a
// failure never writes them twice.
void TKdbFulltextIndex::FlushNode(TKeywordNode& Node) {
  if (Node.Newest == KeywordNone) return;
  const std::u16string word = FUnicode ? Node.WideWord : AnsiToWide(Node.Word);
  int32_t id = 0;
  if (!FindKeywordText(word, id)) {
    // With dictionary updates off, an unknown word has no id to store postings under, so its
    // changes are dropped.
    if (!FUpdateDictionary) {
      Node.Newest = KeywordNone;
      return;
    }
    const TKdbResult added = FDictionary->AppendKeyword(word, id);
    if (added < 0) RaiseKdbEngineError(-added);
  }
  for (int32_t item = Node.Newest; item != KeywordNone; item = FBuffer.Posting(item).Next) {
    // A change of 0 would leave the stored count as it is, so the tree isn't touched.
    if (FBuffer.Posting(item).Change != 0) ApplyPosting(id, FBuffer.Posting(item));
  }
  Node.Newest = KeywordNone;
}

// The count is part of the key, so changing it means deleting the old key and inserting a new one.
// A stored 3 with change -1 becomes a key with 2; with change -3 the key is only deleted.
void TKdbFulltextIndex::ApplyPosting(int32_t KeywordId, const TKeywordPosting& Posting) {
  uint8_t key[KdbPostingKeyLength];
  // The count of 0 plays no part in the search, as the compare ignores it.
  WritePostingKey(key, TKdbPostingKey{Posting.RecNo, KeywordId, 0});
  const int32_t found = FTree->FindKey(key);
  if (found == KdbBTreeError) RaiseFileError(KdbErrorIndexRead);
  int32_t old = 0;
  TKdbPostingKey stored;
  ReadPostingKey(key, stored);
  // The key buffer is read back after the search, and its count is used only if both record and
  // keyword match; otherwise the old count is 0.
  if (found == KdbBTreeDone && stored.RecNo == Posting.RecNo && stored.KeywordId == KeywordId) {
    old = stored.Count;
    if (FTree->Delete(key) == KdbBTreeError) RaiseFileError(KdbErrorIndexWrite);
  }
  // The sum is formed in 32 bits and capped at the int16 limit: 32760 plus 10 is stored as 32767.
  const int32_t count = std::min<int32_t>(old + Posting.Change, 32767);
  // Stored counts stay above 0, so a pair whose count falls to 0 or below has no key in the tree.
  if (count <= 0) return;
  WritePostingKey(key, TKdbPostingKey{Posting.RecNo, KeywordId, int16_t(count)});
  if (FTree->Insert(key) == KdbBTreeError) RaiseFileError(KdbErrorIndexWrite);
}

// --- Search -------------------------------------------------------------------

void TKdbFulltextIndex::Search(const std::u16string& Text, TKdbFulltextResult& Result) {
  RequireDictionary();
  TKdbFullTextSearchConditionParser parser;
  parser.SetText(Text);
  std::unique_ptr<TKdbFullTextSearchCondition> condition = parser.Parse();
  condition->Prepare(*this);
  try {
    condition->Evaluate(Result);
  } catch (const EKdbEngine&) {
    // The condition is released from this index before the error passes on, as it is after a
    // successful evaluation.
    condition->Unprepare();
    throw;
  }
  condition->Unprepare();
}
