// The pages a report prepares, ready to be drawn at any resolution: per
// page the sheet's size and its drawing items in paint order.  Every
// position is in report pixels of 5/18 mm (3.6 pixels per millimetre), from
// the sheet's top left corner.  Nothing here draws; ReportDraw does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/Graphics.h"
#include "platform/report/PreparedItems.h"

struct TRpPreparedPage {
  int32_t Width = 0;   // the sheet, report pixels
  int32_t Height = 0;
  TRpPreparedItems Items;
};

class TRpPreparedReport {
public:
  std::vector<TRpPreparedPage> Pages;

  void Clear() {
    Pages.clear();
    FFonts.clear();
  }
  int32_t PageCount() const { return static_cast<int32_t>(Pages.size()); }
  // The index of Font among the fonts of the items, added when new.
  int32_t AddFont(const TFont& Font);
  const std::vector<TFont>& Fonts() const { return FFonts; }
  // The texts of a page's text items in paint order; for tests and text
  // exports.
  std::vector<std::u16string> PageTexts(int32_t Page) const;

private:
  std::vector<TFont> FFonts;
};
