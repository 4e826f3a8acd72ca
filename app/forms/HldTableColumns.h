// The column description that the default forms are built from, taken from
// a dataset's engine field definitions.
#pragma once

#include "app/forms/model/HldDefaultForms.h"

namespace KdbDataSet {
class TKdbFieldDefs;
}

// Name, engine data type, precision and, for an enumeration, its value
// names of every definition, in their order.
THldColumnDefs HldColumnsOfFieldDefs(KdbDataSet::TKdbFieldDefs& FieldDefs);
