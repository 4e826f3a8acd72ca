// The error of the data-access layer: a dataset used in a way its state does
// not allow, a field that does not exist, a value that does not fit.
#pragma once

#include "platform/classlib/SysUtils.h"

KDB_DECLARE_EXCEPTION(EDatabaseError, Exception);
