/*
 * Checks the conversion of old element names in two ways: against a table of fixed results, and
 * against a plain conversion that searches the form anew for each name. The second check builds
 * two equal random forms per round, converts one with the index and the other without it, and
 * compares the names in walking order.
 */
#include "app/forms/model/HldFormFileNames.h"

#include <gtest/gtest.h>

#include <random>

#include "app/forms/model/HldMask.h"
#include "language/values/EasyIdentifiers.h"

namespace {

// An element of any type code, with pages of its own like a page control.
class TTestElement : public THldMaskElement {
public:
  explicit TTestElement(int16_t Type, std::string ElementName = "") : THldMaskElement(Type) {
    Name = std::move(ElementName);
  }
  // The copy has the type alone; name and inner pages are left empty.
  std::unique_ptr<THldMaskElement> Create() const override { return std::make_unique<TTestElement>(ElementType); }
  int32_t GetInnerPageCount() const override { return int32_t(Inner.size()); }
  THldMaskPage* GetInnerPage(int32_t Index) const override { return Inner[size_t(Index)].get(); }

  std::vector<std::unique_ptr<THldMaskPage>> Inner;
};

constexpr int16_t kLabel = -3;

// The conversion as the old forms do it: FindElement and
// MakeUniqueElementName over the whole form for every element.
void ConvertWordForWord(THldMask& Form) {
  // A lambda cannot name itself, so it is handed itself as the first argument in order to go into
  // inner pages.
  auto visit = [&](auto& self, THldMaskPage& Page) -> void {
    for (auto& element : Page.Elements) {
      if (element->Name.empty()) element->Name = Form.MakeUniqueElementName(*element);
      const std::string stored = element->Name.substr(0, 255);
      if (!IsValidEasyIdentifier(stored)) {
        std::string made = MakeEasyIdentifier(stored);
        if (made.empty() || !IsEasyLetter(made[0])) made.insert(made.begin(), 'E');
        if (made.size() > 40) made.resize(40);
        // The search runs over the form as converted so far, so names already changed count with
        // their new spelling and later ones with their old spelling.
        element->Name = Form.FindElement(made) ? Form.MakeUniqueElementName(*element) : made;
      }
      for (int32_t i = 0; i < element->GetInnerPageCount(); ++i) self(self, *element->GetInnerPage(i));
    }
  };
  for (auto& page : Form.Pages) visit(visit, *page);
}

std::vector<std::string> NamesOf(const THldMask& Form) {
  std::vector<std::string> names;
  auto visit = [&](auto& self, const THldMaskPage& Page) -> void {
    for (const auto& element : Page.Elements) {
      names.push_back(element->Name);
      for (int32_t i = 0; i < element->GetInnerPageCount(); ++i) self(self, *element->GetInnerPage(i));
    }
  };
  for (const auto& page : Form.Pages) visit(visit, *page);
  return names;
}

// In the third case the numbers 1 and 2 are taken, the latter in lower case, so the unnamed labels
// get 3 and 4. In the last case both names are cut to the same 40 letters, so the second one falls
// back to a numbered name.
TEST(HldFormFileNames, ConvertsInvalidAndEmptyNames) {
  struct Case {
    std::vector<std::string> Names;
    std::vector<std::string> Expected;
  } cases[] = {
      {{"1. Wert"}, {"E___Wert"}},
      {{"e___wert", "1. Wert"}, {"e___wert", "Beschriftung1"}},
      {{"Beschriftung1", "", "beschriftung2", ""}, {"Beschriftung1", "Beschriftung3", "beschriftung2", "Beschriftung4"}},
      {{"_x-1", "Gr\xF6\xDF" "e", "a b"}, {"E_x-1", "Gr\xF6\xDF" "e", "a_b"}},
      {{std::string(50, 'a')}, {std::string(50, 'a').substr(0, 40)}},
      {{std::string(50, 'a'), std::string(41, 'a')}, {std::string(40, 'a'), "Beschriftung1"}},
  };
  for (const Case& c : cases) {
    THldMask form;
    auto page = std::make_unique<THldMaskPage>();
    for (const std::string& name : c.Names) page->AddElement(std::make_unique<TTestElement>(kLabel, name));
    form.AddPage(std::move(page));
    ConvertOldElementNames(form);
    EXPECT_EQ(NamesOf(form), c.Expected) << c.Names.front();
  }
}

TEST(HldFormFileNames, IndexedConversionMatchesTheWordForWordOne) {
  const uint32_t seed = 5902;
  std::mt19937 random(seed);
  // The pool is made to collide: "1. Wert" converts to "E___Wert", which is in the pool too, and
  // two entries differ from generated names at most in case.
  const std::vector<std::string> pool = {"",         "",          "Beschriftung1", "beschriftung2", "1. Wert",
                                         "E___Wert", "Memo1",     "a b",           "\xC4rger",      "_",
                                         "Memo 2",   "Rahmen1",   "x",             std::string(45, 'q')};
  const int16_t types[] = {kLabel, 9, -2, 1};
  for (int round = 0; round < 300; ++round) {
    THldMask a, b;
    // The generator is taken by value, so both calls draw the same numbers and build equal forms.
    auto fill = [&](THldMask& Form, std::mt19937 R) {
      const int pages = 1 + int(R() % 2);
      for (int p = 0; p < pages; ++p) {
        auto page = std::make_unique<THldMaskPage>();
        const int count = int(R() % 9);
        for (int e = 0; e < count; ++e) {
          auto element = std::make_unique<TTestElement>(types[R() % 4], pool[R() % pool.size()]);
          if (R() % 5 == 0) {
            auto inner = std::make_unique<THldMaskPage>();
            for (int i = int(R() % 4); i > 0; --i)
              inner->AddElement(std::make_unique<TTestElement>(types[R() % 4], pool[R() % pool.size()]));
            element->Inner.push_back(std::move(inner));
          }
          page->AddElement(std::move(element));
        }
        Form.AddPage(std::move(page));
      }
    };
    const std::mt19937 state = random;
    fill(a, state);
    fill(b, state);
    // The fills drew from copies, so the generator itself has to move on or each round would
    // repeat the first. A form takes at most 163 draws (1 + 2 * (1 + 8 * 10)), so 1000 also keeps
    // the rounds from overlapping.
    random.discard(1000);
    ConvertOldElementNames(a);
    ConvertWordForWord(b);
    ASSERT_EQ(NamesOf(a), NamesOf(b)) << "seed " << seed << " round " << round;
  }
}

}  // namespace
