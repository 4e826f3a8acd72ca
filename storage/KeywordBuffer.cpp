/*
 * Collects word changes in an unbalanced search tree kept in two growing arrays, one of nodes and
 * one of posting items. Both public add calls end in one template, which finds the word's node or
 * hangs a new leaf where the search stopped, then records the change there. Links are indices, so
 * they stay valid when an array reallocates, while references into it do not.
 */
#include "storage/KeywordBuffer.h"

#include <algorithm>

#include "foundation/Collation.h"

namespace {

// Case ignored, sharp s kept, a trailing "*" of the stored word a prefix.
constexpr TKdbCollateFlags WordOrder = cfPrefixMatch | cfNoSharpS;
constexpr int32_t InitialPostings = 1000;

int Compare(std::string_view Word, const TKeywordNode& Node) {
  return CollateCompareBuf(Word.data(), Node.Word.data(), int32_t(Word.size()), WordOrder, int32_t(Node.Word.size()));
}

int Compare(std::u16string_view Word, const TKeywordNode& Node) {
  return CollateCompareBufW(Word.data(), Node.WideWord.data(), int32_t(Word.size()), WordOrder,
                            int32_t(Node.WideWord.size()));
}

void SetWord(TKeywordNode& Node, std::string_view Word) {
  Node.Word = Word;
  Node.WideWord.clear();
}

void SetWord(TKeywordNode& Node, std::u16string_view Word) {
  Node.WideWord = Word;
  Node.Word.clear();
}

}  // namespace

TKeywordBuffer::TKeywordBuffer() { FPostings.reserve(InitialPostings); }

void TKeywordBuffer::AddWord(std::string_view Word, int32_t RecNo, int16_t Change) { Add(Word, RecNo, Change); }

void TKeywordBuffer::AddWordW(std::u16string_view Word, int32_t RecNo, int16_t Change) { Add(Word, RecNo, Change); }

template <class TChar>
void TKeywordBuffer::Add(std::basic_string_view<TChar> Word, int32_t RecNo, int16_t Change) {
  int32_t parent = KeywordNone;
  bool smaller = false;
  for (int32_t current = FRoot; current != KeywordNone;) {
    TKeywordNode& node = FNodes[size_t(current)];
    int order = Compare(Word, node);
    if (order == 0) {
      AddPosting(node, RecNo, Change);
      return;
    }
    parent = current;
    smaller = order < 0;
    current = smaller ? node.Smaller : node.Greater;
  }
  // NewNode may reallocate FNodes, so the parent is remembered by index and looked up again
  // afterwards.
  int32_t index = NewNode();
  SetWord(FNodes[size_t(index)], Word);
  if (parent == KeywordNone) {
    FRoot = index;
  } else if (smaller) {
    FNodes[size_t(parent)].Smaller = index;
  } else {
    FNodes[size_t(parent)].Greater = index;
  }
  ++FNodeCount;
  AddPosting(FNodes[size_t(index)], RecNo, Change);
}

int32_t TKeywordBuffer::NewNode() {
  int32_t index;
  if (!FFreeNodes.empty()) {
    index = FFreeNodes.back();
    FFreeNodes.pop_back();
  } else {
    index = int32_t(FNodes.size());
    FNodes.emplace_back();
  }
  // A reused slot still holds its old word, subtrees and posting index; without this reset they
  // would leak into the new tree.
  FNodes[size_t(index)] = TKeywordNode();
  return index;
}

void TKeywordBuffer::AddPosting(TKeywordNode& Node, int32_t RecNo, int16_t Change) {
  // Only the newest item is compared: changes for records 5, 5, 7, 5 leave three items, the last 5
  // apart from the first.
  if (Node.Newest != KeywordNone && FPostings[size_t(Node.Newest)].RecNo == RecNo) {
    TKeywordPosting& item = FPostings[size_t(Node.Newest)];
    // The sum is formed in int, so 32000 + 1000 gives 33000 and is cut to 32767 instead of
    // wrapping.
    item.Change = int16_t(std::clamp<int32_t>(item.Change + Change, -32768, 32767));
    return;
  }
  FPostings.push_back(TKeywordPosting{RecNo, Change, Node.Newest});
  Node.Newest = int32_t(FPostings.size()) - 1;
}

void TKeywordBuffer::Clear() {
  FFreeNodes.clear();
  // Pushed from high to low, so NewNode, taking from the back, hands out slot 0 first.
  for (int32_t i = int32_t(FNodes.size()) - 1; i >= 0; --i) FFreeNodes.push_back(i);
  FRoot = KeywordNone;
  FPostings.clear();
  FNodeCount = 0;
}

void TKeywordBuffer::ForEachNode(const std::function<void(TKeywordNode&)>& Visit) {
  std::vector<int32_t> stack;
  stack.reserve(30);
  int32_t current = FRoot;
  while (current != KeywordNone || !stack.empty()) {
    while (current != KeywordNone) {
      stack.push_back(current);
      current = FNodes[size_t(current)].Smaller;
    }
    // The top of the stack is now the smallest word not yet visited.
    current = stack.back();
    stack.pop_back();
    Visit(FNodes[size_t(current)]);
    current = FNodes[size_t(current)].Greater;
  }
}
