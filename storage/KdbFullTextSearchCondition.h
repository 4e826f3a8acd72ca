// Full-text search conditions: a search text such as "haus, garten -zaun"
// or "auto + wagen" parsed into terms that must all hold, each an or-list
// of words of which one must occur or a negated word that must not occur,
// and evaluated against one full-text index (KdbFTIndex.h) into a hit set.
//
// Tokens: the separators of the full-text index end words; "," "+" "/"
// and "-" are operators ("/" reads as "+"); "*" (any run) and "?" (any one
// character) are wildcards inside words.  "a b", "a, b" and "a,b" are two
// terms; "a + b / c" one or-list; "-a" a negated word.  Every text parses:
// a "-" at the end negates the empty word, a "," at the start is a word.
//
// A word finds the dictionary keywords that match it (case ignored,
// wildcards as above, the word cut to the keyword column's length) through
// a range of the keyword index bounded by the part before its first
// wildcard, and the records of their postings.  Besides evaluation, terms
// offer a stepping protocol over their hits (Reset, Next, GetRecordNo,
// Contains).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/SysUtils.h"
#include "storage/KdbFTIndex.h"

class TKdbFulltextResult;

class TKdbFullTextTerm : public TObject {
public:
  virtual int32_t GetRecordNo() = 0;
  virtual int32_t GetRank() = 0;
  virtual void Prepare(TKdbFulltextIndex& Index) = 0;
  virtual void Unprepare() = 0;
  virtual bool Contains(int32_t RecNo) = 0;
  virtual void Reset() = 0;
  virtual bool Next() = 0;
  virtual void Evaluate(TKdbFulltextResult& Result) = 0;
};

class TKdbFullTextAtom : public TKdbFullTextTerm {
public:
  TKdbFullTextAtom(bool Negated, std::u16string Word);

  bool IsNegated() const { return FNegated; }
  const std::u16string& GetWord() const { return FWord; }

  // The record number of the current posting.
  int32_t GetRecordNo() override;
  int32_t GetRank() override { return 1; }
  void Prepare(TKdbFulltextIndex& Index) override { FIndex = &Index; }
  void Unprepare() override { FIndex = nullptr; }
  // Steps from the start until RecNo's posting or the end; inverted for a
  // negated word.
  bool Contains(int32_t RecNo) override;
  // From the first matching keyword on.
  void Reset() override;
  // The next posting of the current keyword, then of the next matching
  // keyword; false when none is left.
  bool Next() override;
  // Result := the records with a posting of a matching keyword (none of
  // them for a negated word).
  void Evaluate(TKdbFulltextResult& Result) override;
  // The RecordId of the next dictionary keyword that matches the word,
  // after the last one looked at; 0 when none is left.
  int32_t NextKeyword();

private:
  TKdbFulltextIndex& Index() const;
  void StartPostingKey(int32_t KeywordId);
  // The tree's key operation; raises 91 when the tree fails.
  int32_t TreeStep(int32_t Found);

  bool FNegated;
  std::u16string FWord;
  int32_t FKeywordId = 0;
  // The keyword index key of the last keyword looked at; none before the
  // first.
  TKdbIndexKey FScanKey;
  TKdbFulltextIndex* FIndex = nullptr;
  std::array<uint8_t, KdbPostingKeyLength> FKey{};
};

class TKdbFullTextOrList : public TKdbFullTextTerm {
public:
  // Word becomes an atom that is not negated.
  void AddWord(std::u16string Word);
  int32_t GetCount() const { return int32_t(FAtoms.size()); }
  TKdbFullTextAtom& GetAtom(int32_t I) const { return *FAtoms.at(size_t(I)); }

  int32_t GetRecordNo() override;
  int32_t GetRank() override;
  void Prepare(TKdbFulltextIndex& Index) override;
  void Unprepare() override;
  bool Contains(int32_t RecNo) override;
  void Reset() override;
  bool Next() override;
  // The union of its atoms.
  void Evaluate(TKdbFulltextResult& Result) override;

private:
  std::vector<std::unique_ptr<TKdbFullTextAtom>> FAtoms;
  int32_t FCurrent = 0;
};

class TKdbFullTextSearchCondition : public TObject {
public:
  void Add(std::unique_ptr<TKdbFullTextTerm> Term);
  int32_t GetCount() const { return int32_t(FTerms.size()); }
  TKdbFullTextTerm& GetTerm(int32_t I) const { return *FTerms.at(size_t(I)); }
  void Prepare(TKdbFulltextIndex& Index);
  // The intersection of its terms.
  void Evaluate(TKdbFulltextResult& Result);
  void Unprepare();

private:
  std::vector<std::unique_ptr<TKdbFullTextTerm>> FTerms;
};

class TKdbFullTextSearchConditionParser : public TObject {
public:
  // Position 1 and the first token read.
  void SetText(std::u16string Text);
  void NextToken();
  const std::u16string& GetToken() const { return FToken; }
  // The whole text; at least one term.
  std::unique_ptr<TKdbFullTextSearchCondition> Parse();
  std::unique_ptr<TKdbFullTextTerm> ParseTerm();

private:
  std::u16string FText;
  int32_t FPosition = 1;
  std::u16string FToken;
};

// The part of Word before its first "*" or "?"; the whole word without them.
std::u16string WildcardPrefix(const std::u16string& Word);
