// The keyword buffer of a full-text index: the word changes of records
// gathered in memory until the index flushes them into its file.
//
// Words form a binary search tree ordered by the collation (case ignored,
// sharp s not expanded, a stored word ending in "*" taking every word that
// begins with the part before it); words that compare equal share one node,
// which keeps the spelling that made it.  Each node has a chain of posting
// items, newest first: a record number and the change of the word's count
// in that record.  Consecutive changes for one record fold into one item.
//
// Nodes live in one pool and name their subtrees by index, so neither
// freeing nor walking the tree recurses however deep it grows; cleared
// nodes go to a free list and are used again.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <string>
#include <vector>

// No node, no posting item.
constexpr int32_t KeywordNone = -1;

struct TKeywordNode {
  std::string Word;        // the word in single-byte mode
  std::u16string WideWord;  // the word in unicode mode
  // 0 when made and never set otherwise (see TKdbFulltextIndex).
  int32_t Number = 0;
  int32_t Newest = KeywordNone;   // the newest posting item
  int32_t Smaller = KeywordNone;  // subtree of smaller words
  int32_t Greater = KeywordNone;  // subtree of greater words
};

struct TKeywordPosting {
  int32_t RecNo = 0;
  int16_t Change = 0;
  int32_t Next = KeywordNone;  // the next older item of the same word
};

class TKeywordBuffer {
public:
  TKeywordBuffer();

  // Counts Word (single-byte, or UTF-16 in unicode mode) with Change for
  // record RecNo.  Changes are saturated to the range of int16.
  void AddWord(std::string_view Word, int32_t RecNo, int16_t Change);
  void AddWordW(std::u16string_view Word, int32_t RecNo, int16_t Change);
  // Every node back to the free list; postings emptied; node count 0.
  void Clear();
  // The nodes made since the last Clear.
  int32_t GetNodeCount() const { return FNodeCount; }
  // Calls Visit for every node in ascending word order.
  void ForEachNode(const std::function<void(TKeywordNode&)>& Visit);
  const TKeywordPosting& Posting(int32_t Index) const { return FPostings.at(size_t(Index)); }

private:
  template <class TChar>
  void Add(std::basic_string_view<TChar> Word, int32_t RecNo, int16_t Change);
  int32_t NewNode();
  void AddPosting(TKeywordNode& Node, int32_t RecNo, int16_t Change);

  std::vector<TKeywordNode> FNodes;
  std::vector<int32_t> FFreeNodes;
  int32_t FRoot = KeywordNone;
  std::vector<TKeywordPosting> FPostings;
  int32_t FNodeCount = 0;
};
