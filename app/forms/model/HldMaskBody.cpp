// The form body and page records.  Placeholder: the form file's reader and
// writer take this file over.
#include "app/forms/model/HldMask.h"
#include "platform/classlib/Classes.h"

void THldMaskPage::LoadFromStream(TStream&, int32_t) { throw Exception(std::string("Form pages cannot be read yet")); }

void THldMaskPage::SaveToStream(TStream&) const { throw Exception(std::string("Form pages cannot be written yet")); }

void THldMask::LoadFromStream(TStream&, int32_t) { throw Exception(std::string("Forms cannot be read yet")); }

void THldMask::SaveToStream(TStream&) const { throw Exception(std::string("Forms cannot be written yet")); }
