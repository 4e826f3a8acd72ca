/*
 * Parses a search text into a condition and evaluates it against a full-text index. The parser
 * reads one token ahead and builds or-lists and negated atoms; the condition intersects its terms,
 * an or-list unites its atoms, and an atom walks the matching dictionary keywords and, for each,
 * its postings in the tree. Prepare has to hand the index down before anything is evaluated or
 * stepped. Stepping and evaluation share an atom's scan key and posting key, so each destroys the
 * other's position, and stepping starts with Reset.
 */
#include "storage/KdbFullTextSearchCondition.h"

#include <algorithm>

#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Wildcards.h"
#include "storage/KdbFulltextResult.h"
#include "storage/KdbRelation.h"

namespace {

constexpr char16_t AnyRun = u'*';
constexpr char16_t AnyChar = u'?';
// What follows the prefix in the range's upper bound: ten characters that
// sort after every other.
constexpr int32_t UpperFillCount = 10;
constexpr char16_t UpperFill = 127;

bool IsOperator(char16_t Ch) { return Ch == u',' || Ch == u'+' || Ch == u'/' || Ch == u'-'; }
bool IsWildcard(char16_t Ch) { return Ch == AnyRun || Ch == AnyChar; }
bool IsBlank(char16_t Ch) { return IsFulltextSeparator(Ch) && !IsOperator(Ch) && !IsWildcard(Ch); }
// A character that is neither blank nor operator is a word character. After skipping blanks
// NextToken therefore always consumes something, which lets Parse reach the end of every text.
bool IsWordChar(char16_t Ch) { return !IsFulltextSeparator(Ch) || IsWildcard(Ch); }

// The first term evaluates into Result, each further one into a result of
// the same size that Combine merges into Result; none leaves no hits.
template <class TTerms, class TCombine>
void EvaluateEach(const TTerms& Terms, TKdbFulltextResult& Result, TCombine Combine) {
  if (Terms.empty()) {
    Result.ClearHits();
    return;
  }
  // Starting with the first term's own hits suits union and intersection alike; starting from a
  // cleared result would leave every intersection empty.
  Terms[0]->Evaluate(Result);
  for (size_t i = 1; i < Terms.size(); ++i) {
    TKdbFulltextResult more(Result.IndexName(), Result.SearchText(), Result.GetHitCapacity());
    Terms[i]->Evaluate(more);
    Combine(Result, more);
  }
}

}  // namespace

// Without a wildcard find_first_of gives npos and substr returns the whole word. "ga*en" gives
// "ga", and "*a" gives an empty prefix, which leaves the range open at its lower end.
std::u16string WildcardPrefix(const std::u16string& Word) { return Word.substr(0, Word.find_first_of(u"*?")); }

// --- Atom ---------------------------------------------------------------------

TKdbFullTextAtom::TKdbFullTextAtom(bool Negated, std::u16string Word) : FNegated(Negated), FWord(std::move(Word)) {}

TKdbFulltextIndex& TKdbFullTextAtom::Index() const {
  if (!FIndex || !FIndex->Dictionary()) RaiseKdbEngineError(KdbErrorIndexMissing, FWord);
  return *FIndex;
}

int32_t TKdbFullTextAtom::GetRecordNo() {
  TKdbPostingKey posting;
  ReadPostingKey(FKey.data(), posting);
  return posting.RecNo;
}

int32_t TKdbFullTextAtom::NextKeyword() {
  TKdbFulltextDictionary& dictionary = *Index().Dictionary();
  const std::u16string prefix = WildcardPrefix(FWord);
  // Set on each call, since the atoms of one condition work on the same dictionary. The range is
  // only a first filter: for "haus" it also spans "hausboot", which the wildcard match below
  // drops.
  TKdbResult result =
      dictionary.SetRange(prefix, 1, prefix + std::u16string(UpperFillCount, UpperFill), KdbHighestRecNo);
  if (result < 0) RaiseKdbEngineError(-result);
  // A keyword length of 5 cuts "garten" to "garte". The max keeps a negative length from turning
  // into a huge size_t.
  const std::u16string pattern = FWord.substr(0, size_t(std::max(dictionary.KeywordLength(), 0)));
  TKdbDictionaryEntry entry;
  // The walk goes on from the index key of the last keyword looked at.
  for (result = FScanKey.empty() ? dictionary.First(entry) : dictionary.Resume(FScanKey, entry); result == 0;
       result = dictionary.Next(entry)) {
    // Stored before the match is tested, so the next call resumes behind rejected keywords too.
    FScanKey = entry.Key;
    if (MatchWildcard(entry.Keyword, pattern, false, 0, AnyRun, AnyChar)) return entry.RecordId;
  }
  // Negative results are negated error codes; a positive one just ends the walk.
  if (result < 0) RaiseKdbEngineError(-result);
  return 0;
}

void TKdbFullTextAtom::StartPostingKey(int32_t KeywordId) {
  FKey.fill(0);
  // The zeros around the keyword id make FindKey begin at the front of that keyword's postings,
  // and make GetRecordNo return 0, by which Next knows that no posting has been read yet.
  WritePostingKey(FKey.data(), TKdbPostingKey{0, KeywordId, 0});
}

int32_t TKdbFullTextAtom::TreeStep(int32_t Found) {
  if (Found == KdbBTreeError) Index().RaiseFileError(KdbErrorIndexRead);
  return Found;
}

void TKdbFullTextAtom::Reset() {
  // Has to come first, because NextKeyword would otherwise resume after the last keyword looked
  // at.
  FScanKey.clear();
  FKeywordId = NextKeyword();
  StartPostingKey(FKeywordId);
}

bool TKdbFullTextAtom::Next() {
  TKdbBTree& tree = Index().Tree();
  for (;;) {
    const int32_t found = TreeStep(GetRecordNo() != 0 ? tree.NextKey(FKey.data()) : tree.FindKey(FKey.data()));
    TKdbPostingKey posting;
    ReadPostingKey(FKey.data(), posting);
    // The tree runs on into the postings of other keywords, so a successful step counts only while
    // the keyword id is unchanged. Otherwise the loop moves to the next matching keyword.
    if (found == KdbBTreeDone && posting.KeywordId == FKeywordId) return true;
    FKeywordId = NextKeyword();
    if (FKeywordId <= 0) return false;
    StartPostingKey(FKeywordId);
  }
}

bool TKdbFullTextAtom::Contains(int32_t RecNo) {
  Reset();
  bool found = false;
  while (!found && Next()) found = GetRecordNo() == RecNo;
  // The comparison inverts for a negated word: not found gives false != true, hence true. The
  // search restarts each time, so a stepping position is lost.
  return found != FNegated;
}

void TKdbFullTextAtom::Evaluate(TKdbFulltextResult& Result) {
  // A negated word starts from all records and removes its postings; a plain one starts from none
  // and adds them.
  if (FNegated) {
    Result.SetAllHits();
  } else {
    Result.ClearHits();
  }
  TKdbBTree& tree = Index().Tree();
  FKey.fill(0);
  FScanKey.clear();
  // The keyword is kept in a local and FKeywordId stays untouched, so stepping after an evaluation
  // needs a Reset.
  for (int32_t keyword = NextKeyword(); keyword > 0; keyword = NextKeyword()) {
    StartPostingKey(keyword);
    TKdbPostingKey posting;
    for (int32_t found = TreeStep(tree.FindKey(FKey.data())); found == KdbBTreeDone;
         found = TreeStep(tree.NextKey(FKey.data()))) {
      ReadPostingKey(FKey.data(), posting);
      if (posting.KeywordId != keyword) break;
      if (FNegated) {
        Result.RemoveHit(posting.RecNo);
      } else {
        Result.AddHit(posting.RecNo);
      }
    }
  }
}

// --- Or-list ------------------------------------------------------------------

void TKdbFullTextOrList::AddWord(std::u16string Word) {
  FAtoms.push_back(std::make_unique<TKdbFullTextAtom>(false, std::move(Word)));
}

int32_t TKdbFullTextOrList::GetRecordNo() {
  // 0 once all atoms are used up, or when the list has none.
  return FCurrent < GetCount() ? FAtoms[size_t(FCurrent)]->GetRecordNo() : 0;
}

int32_t TKdbFullTextOrList::GetRank() { return FCurrent < GetCount() ? FAtoms[size_t(FCurrent)]->GetRank() : 0; }

void TKdbFullTextOrList::Prepare(TKdbFulltextIndex& Index) {
  for (auto& atom : FAtoms) atom->Prepare(Index);
}

void TKdbFullTextOrList::Unprepare() {
  for (auto& atom : FAtoms) atom->Unprepare();
}

bool TKdbFullTextOrList::Contains(int32_t RecNo) {
  return std::any_of(FAtoms.begin(), FAtoms.end(), [RecNo](const auto& Atom) { return Atom->Contains(RecNo); });
}

void TKdbFullTextOrList::Reset() {
  for (auto& atom : FAtoms) atom->Reset();
  FCurrent = 0;
}

bool TKdbFullTextOrList::Next() {
  // FCurrent stays on the atom that delivered the hit, so GetRecordNo and GetRank ask the right
  // one. Hits come atom by atom, and a record that contains two of the words is delivered twice.
  for (; FCurrent < GetCount(); ++FCurrent) {
    if (FAtoms[size_t(FCurrent)]->Next()) return true;
  }
  return false;
}

void TKdbFullTextOrList::Evaluate(TKdbFulltextResult& Result) {
  EvaluateEach(FAtoms, Result, [](TKdbFulltextResult& All, const TKdbFulltextResult& More) { All.UnionResult(More); });
}

// --- Condition ----------------------------------------------------------------

void TKdbFullTextSearchCondition::Add(std::unique_ptr<TKdbFullTextTerm> Term) { FTerms.push_back(std::move(Term)); }

// Atoms keep only a pointer to Index, so it must outlive their use up to Unprepare.
void TKdbFullTextSearchCondition::Prepare(TKdbFulltextIndex& Index) {
  for (auto& term : FTerms) term->Prepare(Index);
}

void TKdbFullTextSearchCondition::Unprepare() {
  for (auto& term : FTerms) term->Unprepare();
}

void TKdbFullTextSearchCondition::Evaluate(TKdbFulltextResult& Result) {
  // For "haus -zaun", hits {1, 2, 3} and all records but 2 leave {1, 3}.
  EvaluateEach(FTerms, Result,
               [](TKdbFulltextResult& All, const TKdbFulltextResult& More) { All.IntersectResult(More); });
}

// --- Parser -------------------------------------------------------------------

void TKdbFullTextSearchConditionParser::SetText(std::u16string Text) {
  FText = std::move(Text);
  FPosition = 1;
  // Parse and ParseTerm expect the current token to be read already.
  NextToken();
}

void TKdbFullTextSearchConditionParser::NextToken() {
  FToken.clear();
  const int32_t length = int32_t(FText.size());
  while (FPosition <= length && IsBlank(FText[size_t(FPosition - 1)])) ++FPosition;
  // An empty token marks the end of the text.
  if (FPosition > length) return;
  const char16_t ch = FText[size_t(FPosition - 1)];
  if (IsOperator(ch)) {
    // With "/" turned into "+" here, ParseTerm has to know only one or-operator.
    FToken = ch == u'/' ? u'+' : ch;
    ++FPosition;
    return;
  }
  const int32_t start = FPosition;
  while (FPosition <= length && IsWordChar(FText[size_t(FPosition - 1)])) ++FPosition;
  // FPosition counts from 1. For "ga*en" start is 1 and the loop stops at 6, so five characters
  // are taken from offset 0.
  FToken = FText.substr(size_t(start - 1), size_t(FPosition - start));
}

std::unique_ptr<TKdbFullTextSearchCondition> TKdbFullTextSearchConditionParser::Parse() {
  auto condition = std::make_unique<TKdbFullTextSearchCondition>();
  // The body runs before the test, so even an empty text yields one term, an or-list holding the
  // empty word.
  do {
    condition->Add(ParseTerm());
    if (FToken == u",") NextToken();
  } while (!FToken.empty());
  return condition;
}

std::unique_ptr<TKdbFullTextTerm> TKdbFullTextSearchConditionParser::ParseTerm() {
  if (FToken == u"-") {
    NextToken();
    auto atom = std::make_unique<TKdbFullTextAtom>(true, FToken);
    NextToken();
    return atom;
  }
  auto list = std::make_unique<TKdbFullTextOrList>();
  // A leading "+" is skipped, so "+ auto" reads like "auto".
  if (FToken == u"+") NextToken();
  for (;;) {
    list->AddWord(FToken);
    NextToken();
    // In "a + b c" the token after b is c, not "+". The list ends with two words, and c stays
    // current for the next term.
    if (FToken != u"+") break;
    NextToken();
  }
  return list;
}
