// The search over a keyword index kept in tables: a keyword table (one
// record per word, its RecordId the keyword id) and up to ten relation
// tables (".rel", one record per word and source record) whose relation
// index leads from a keyword id to the source record numbers.
//
// Search texts:
//   expression := and-group { OR and-group }                      OR  "+"
//   and-group  := atom { AND atom | NOT atom | AND NOT atom }     AND "," NOT "-"
//   atom       := word | "(" expression ")"
//   word       := word characters, "*" (any run) and "?" (any one character)
// Blanks and tabs may stand around atoms.  Two words with only blanks
// between them are not an and-group: the rest of the text is left over.
// An operator followed by nothing but blanks is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/KdbServices.h"

class TKdbBitArray;
class TKdbIndexFile;
class TKdbRelation;

// Results of SearchFulltext besides the number of hits.  They are the
// search's own codes, not engine message numbers.
constexpr TKdbResult KdbSearchNoRecordId = -201;       // keyword table without RecordId column
constexpr TKdbResult KdbSearchNoRelationTable = -202;  // a handle that is no open relation table
constexpr TKdbResult KdbSearchOpenParenthesis = -203;  // "(" without its ")"
constexpr TKdbResult KdbSearchTextLeftOver = -204;     // text after the expression

// The relation tables of a search: relation handles, 0 for none.
using TKdbRelationHandles = std::array<int16_t, 10>;

// Parses a search text and combines the hits of its words.
class TKeywordQuery {
public:
  // Adds to Hits the records of every keyword matching Pattern (ignoring
  // case); Prefix is Pattern up to its first wildcard, Wildcards whether
  // Pattern has one.
  using TWordHits = std::function<void(const std::string& Prefix, const std::string& Pattern, bool Wildcards,
                                       TKdbBitArray& Hits)>;

  // Operators of exactly three characters replace AND, OR and NOT; Extra
  // characters count as word characters besides IsNameCharW.
  TKeywordQuery(const std::u16string& Operators, std::u16string Extra, TWordHits Hits);

  // Evaluates Text into Result (whose size the caller chose): the number of
  // set bits, or KdbSearchOpenParenthesis or KdbSearchTextLeftOver.
  TKdbResult Evaluate(const std::u16string& Text, TKdbBitArray& Result);

private:
  void ParseOr(TKdbBitArray& Result);
  void ParseAnd(TKdbBitArray& Result);
  void ParseAtom(TKdbBitArray& Result);
  void ReadWord(TKdbBitArray& Result);
  void SkipBlanks();
  bool AtEnd() const { return FPos >= FText.size(); }
  // True when only blanks follow position From.
  bool OnlyBlanksFrom(size_t From) const;
  bool IsWordChar(char16_t Ch) const;

  char16_t FAnd = u',';
  char16_t FOr = u'+';
  char16_t FNot = u'-';
  std::u16string FExtra;
  TWordHits FHits;
  std::u16string FText;
  size_t FPos = 0;
  TKdbResult FError = 0;
};

// The relation index of a relation table for KeywordTable: user index 1
// when column 1 links to the keyword table, else user index 2; nullptr
// when it cannot be used (no index, not prepared, the other side's table
// not open).
TKdbIndexFile* UsableRelationIndex(TKdbRelation& RelationTable, TKdbRelation& KeywordTable);
// Calls Visit with the linked record number of every key of a prepared
// relation index whose first field is KeywordId and whose mask shares a
// bit with Mask (every key for Mask 0).
void VisitRelationLinks(TKdbIndexFile& Index, int32_t KeywordId, int32_t Mask,
                        const std::function<void(int32_t RecNo)>& Visit);

// Searches Text over the keyword table KeywordHandle and the relation
// tables of RelationHandles (relation handles of the process's relation
// list) for records of SourceHandle's table, setting bit n - 1 of Result
// for record number n.  Mask 0 takes every relation, another value those
// whose mask shares a bit with it.  The number of set bits, or
// KdbSearchNoRecordId, KdbSearchNoRelationTable, KdbSearchOpenParenthesis,
// KdbSearchTextLeftOver.  Takes no locks: the caller holds what it needs.
TKdbResult SearchFulltext(int32_t SourceHandle, int32_t KeywordHandle, const std::u16string& Text,
                          TKdbBitArray& Result, int32_t Mask, const TKdbRelationHandles& RelationHandles,
                          const std::u16string& Operators, const std::u16string& ExtraChars);
