// Every call of the flat engine interface, for its callers.
#pragma once

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbCursorCalls.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbRecords.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbStatementCalls.h"
#include "access/KdbTableCalls.h"
