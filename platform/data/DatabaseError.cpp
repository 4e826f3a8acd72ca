#include "platform/data/DatabaseError.h"
