// The ground of the full-text tests: a dictionary table (keyword in
// column 1, indexed, and a RecordId), a full-text index file on the test's
// page manager, and records fed to it as texts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbFTIndex.h"
#include "storage/KdbFulltextResult.h"
#include "storage/tests/support/PageCacheFixture.h"
#include "storage/tests/support/TestRelation.h"

class FulltextTest : public PageCacheTest {
protected:
  static constexpr const char* IndexFile = "Texte!Volltext.ift";

  FulltextTest() { Services.CreateCoderAndSolver(); }

  // The dictionary: Keyword (String or WideString of Length characters,
  // column 1) with an index on it in slot 0, and Id (RecordId, column 2).
  TTestRelation& Dictionary(int16_t Type = ctString, int32_t Length = 20) {
    Dict = std::make_unique<TTestRelation>(Services, 4, "Worte.dat");
    Dict->AddColumn(Type, "Keyword", 0, Length);
    Dict->AddColumn(ctRecordId, "Id");
    Dict->OpenForTest();
    Dict->SetTableNo(1);
    Core.Core().AddColumnsOf(*Dict);
    const int32_t size = Type == ctWideString ? 2 + 2 * Length : Length + 1;
    Dict->SetIndex(0, IndexDefOf({{1, size, uint8_t(Type)}}), "Keywords");
    return *Dict;
  }

  // A new index file of Level with the dictionary set, open.
  TKdbFulltextIndex& NewIndex(int16_t Level = 4, bool UpdateDictionary = true) {
    Index = MakeIndex(Level);
    Index->SetColumns({3});
    Index->SetDictionaryName("Worte");
    Index->SetUpdateDictionary(UpdateDictionary);
    Index->CreateFile();
    if (Dict) Index->SetDictionary(*Dict);
    return *Index;
  }

  std::unique_ptr<TKdbFulltextIndex> MakeIndex(int16_t Level, const std::string& File = IndexFile) {
    auto index = std::make_unique<TKdbFulltextIndex>("Volltext", Client(File));
    index->SetFileName(Utf8ToWide(File));
    index->SetTableLevel(Level);
    return index;
  }

  // Record RecNo's text (UTF-8) counted into the index and flushed.
  void Feed(int32_t RecNo, const std::string& Text, int16_t Change = 1) {
    Index->IndexTextW(Utf8ToWide(Text), RecNo, Change);
    ASSERT_EQ(Index->Flush(), 0);
  }

  // Every posting of the index as "record:keyword:count".
  std::vector<std::string> Postings() {
    std::vector<std::string> postings;
    uint8_t key[KdbPostingKeyLength] = {};
    for (int32_t found = Index->Tree().FirstKey(key); found == 0; found = Index->Tree().NextKey(key)) {
      TKdbPostingKey posting;
      ReadPostingKey(key, posting);
      postings.push_back(std::to_string(posting.RecNo) + ":" + Keyword(posting.KeywordId) + ":" +
                         std::to_string(posting.Count));
    }
    return postings;
  }

  // The keyword whose RecordId is Id ("?" when there is none).
  std::string Keyword(int32_t Id) {
    for (const auto& record : Dict->Records) {
      int32_t id = 0;
      Dict->GetRecordId(record, id);
      if (id != Id) continue;
      std::u16string word;
      Dict->GetAsWideString(record, 1, word);
      return WideToUtf8(word);
    }
    return "?";
  }

  // The records among 1 to RecordCount that Text finds.
  std::set<int32_t> Search(const std::string& Text, int32_t RecordCount) {
    TKdbFulltextResult result("Volltext", Utf8ToWide(Text), RecordCount);
    Index->Search(Utf8ToWide(Text), result);
    std::set<int32_t> hits;
    for (int32_t r = 1; r <= RecordCount; ++r)
      if (result.IsHit(r)) hits.insert(r);
    return hits;
  }

  // The code and the description of the EKdbEngine that Action raises.
  template <class TAction>
  static std::string EngineError(TAction&& Action) {
    try {
      Action();
    } catch (const EKdbEngine& e) {
      return std::to_string(e.ErrorCode) + " " + WideToUtf8(e.Description);
    }
    return "no error";
  }

  TTestLanguageCoreScope Core;
  TKdbServices Services{1};
  std::unique_ptr<TTestRelation> Dict;
  std::unique_ptr<TKdbFulltextIndex> Index;
};
