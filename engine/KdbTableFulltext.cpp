// The stored table's full-text indexes.
//
// Full-text indexes cannot be kept up yet: a table whose index list names one
// is opened read-only and refuses writes with engine error
// KdbErrorNotSupported naming the index (KdbTableSlots.cpp,
// KdbTableLocks.cpp), and searches refuse with KdbErrorNotSupported.
#include "engine/KdbTable.h"

int32_t TKdbTable::FindFulltextIndex(const std::string& Name) {
  for (size_t i = 0; i < FFulltextNames.size(); ++i)
    if (SameText(FFulltextNames[i], Name)) return int32_t(i) + 1;
  return 0;
}

TKdbResult TKdbTable::SearchFulltext(const std::string& IndexName, const std::u16string&, int32_t,
                                     TKdbFulltextResult&) {
  return Fail(KdbErrorNotSupported, IndexName.empty() ? "<full-text index>" : IndexName);
}
