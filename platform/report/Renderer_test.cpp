/*
 * Exercises what the renderer base class brings itself, through a stub that fills in the abstract
 * operations. The tests cover the page callback and its error without a handler, the default
 * sizes, and the cutting of a text by a character count.
 */
#include "platform/report/Renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The least a renderer must bring: every abstract operation, measuring a
// character as 7 by 12 units.
class TBareRenderer : public TcvRenderer {
public:
  using TcvRenderer::TcvRenderer;
  std::u16string GetFontName() override { return u""; }
  void SetFontName(const std::u16string&) override {}
  int32_t GetFontSize() override { return 0; }
  void SetFontSize(int32_t) override {}
  int32_t GetFontStyle() override { return 0; }
  void SetFontStyle(int32_t) override {}
  TcvExtent GetPenPos() override { return {}; }
  void TextOut(const std::u16string&) override {}
  bool DrawGraphic(const uint8_t*, size_t, int32_t, int32_t, int32_t) override { return false; }
  void MoveTo(int32_t, int32_t) override {}
  void LineTo(int32_t, int32_t) override {}
  // Measures through MeasuredText, so the width shows where Count cuts: "abc" gives 14 by 12 for 2
  // and 21 by 12 for -1.
  TcvExtent TextExtent(const std::u16string& Text, int32_t Count) override {
    return {7 * static_cast<int32_t>(MeasuredText(Text, Count).size()), 12};
  }
  TcvExtent GetAverageCharSize() override { return {7, 12}; }
  void BeginPage() override {}
  int32_t EndPage() override { return 0; }
};

TEST(RendererTest, RenderPageWithoutHandlerNamesTheRendererAndWithOneAnswersItsResult) {
  TBareRenderer nameless;
  try {
    nameless.RenderPage(1);
    FAIL() << "no exception";
  } catch (const Exception& E) {
    // The two spaces are right: the empty name stands between them.
    EXPECT_STREQ(E.what(), "Renderer  has no OnRenderPage event.");
  }

  TComponent owner(nullptr);
  auto* named = new TBareRenderer(&owner);  // the owner frees it
  named->SetName("Drucker");
  try {
    named->RenderPage(1);
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "Renderer Drucker has no OnRenderPage event.");
  }
  TcvRenderer* seen = nullptr;
  int32_t seenPage = 0;
  // The handler notes its arguments in locals captured by reference, so the test can check that
  // the renderer passes itself and the page number on.
  named->OnRenderPage = [&](TcvRenderer& Renderer, int32_t PageNo) {
    seen = &Renderer;
    seenPage = PageNo;
    return 42;
  };
  EXPECT_EQ(named->RenderPage(3), 42);
  EXPECT_EQ(seen, named);
  EXPECT_EQ(seenPage, 3);
}

TEST(RendererTest, TheBaseServesA254UnitDeviceOfAThousandUnitsSquare) {
  TBareRenderer renderer;
  EXPECT_EQ(renderer.MapMode, drmPixel);
  EXPECT_EQ(renderer.GetResolution(), (TcvExtent{254, 254}));
  EXPECT_EQ(renderer.GetPageSize(1), (TcvExtent{1000, 1000}));
  EXPECT_EQ(renderer.GetMappedPageSize(1), (TcvExtent{1000, 1000}));
  renderer.BeginDoc();
  renderer.EndDoc();
}

TEST(RendererTest, TextExtentMeasuresTheFirstCountCharactersOrTheWholeTextForANegativeCount) {
  TBareRenderer renderer;
  // Count 5 reaches past the end and is cut to the three characters there are, while 0 measures
  // nothing.
  const struct {
    int32_t Count;
    int32_t Characters;
  } cases[] = {{0, 0}, {2, 2}, {5, 3}, {-1, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(renderer.TextExtent(u"abc", c.Count).X, 7 * c.Characters) << c.Count;
  }
}

}  // namespace
