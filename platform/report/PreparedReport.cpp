/*
 * Hands out font indexes by a linear search for an equal font, which stay valid until Clear
 * because new fonts go at the end, and gathers page texts, none for a page out of range.
 */
#include "platform/report/PreparedReport.h"

#include <algorithm>

int32_t TRpPreparedReport::AddFont(const TFont& Font) {
  auto it = std::find(FFonts.begin(), FFonts.end(), Font);
  if (it != FFonts.end()) return static_cast<int32_t>(it - FFonts.begin());
  FFonts.push_back(Font);
  return static_cast<int32_t>(FFonts.size()) - 1;
}

std::vector<std::u16string> TRpPreparedReport::PageTexts(int32_t Page) const {
  std::vector<std::u16string> texts;
  if (Page < 0 || Page >= PageCount()) return texts;
  for (const TRpPreparedItem& item : Pages[Page].Items) {
    if (item.Kind == TRpItemKind::ikText) texts.push_back(item.Text);
  }
  return texts;
}
