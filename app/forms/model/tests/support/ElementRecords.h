// Element records for tests: the common record in hex, reading an element
// of a type code from hex, and an element's record as hex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/forms/model/HldMaskElement.h"

// The common record of an element without name and hint, with the
// defaults' rectangle, colour FF000000 and format 0.  The Visible byte is
// there from version 53 on.
std::string CommonRecordHex(int32_t Version, std::string_view Frame = "01 00", std::string_view Anchors = "18 00",
                            std::string_view Style = "00 00");
// The element of the type code read from the hex record at Version; the
// record must be read to its last byte.
std::unique_ptr<THldMaskElement> ReadElementHex(int16_t Type, std::string_view RecordHex, int32_t Version);
// The element's record as upper-case hex pairs.
std::string ElementRecordHex(const THldMaskElement& Element);
