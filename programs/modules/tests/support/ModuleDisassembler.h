// Module byte code back to a listing, for the compiler's tests.
//
// One entry per opcode, in code order: the opcode number and its operands.
//   jumps         "0 ->L1", "1 ->L2", "36 ->L3"  (target labels)
//   core code     5 "a > 1", 6 "a := 1", 7, 38: the code as the coder prints
//                 it (CodeToText); opcode 9 followed by 12, 22 or 23 too
//   plain text    9 'Hallo', 28, 31, 32: the bytes in single quotes
//   others        "3 12" (variable), "18 1" (table), "11 #2" (held line),
//                 "34 1 3" (module, line), "2", "12", "27" ...; a
//                 procedure's end "2 \"\"" (its empty string)
//   sub-report    8 {body=1,2 cond=1 end->L4 table=1 top=1 sorted=0
//                 runtime=1 sel=1 key=0 "a > 1"}: sets as member lists,
//                 the condition printed as core code (runtime: expression)
// A position that a jump, a sub-report end or a mark names gets its own
// entry "L1:" (or the mark's name) before the opcode there; labels are
// numbered in code order.  A target outside the code is "->@<pos>".  An
// undefined opcode gives "?? <n>" and a cut operand "<cut>", and the listing
// ends there.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class TKdbCoreCoder;

// Code addressed from position 1.  Without a coder, core code is printed
// as hex bytes.  Marks name positions (a procedure's entry, a section).
std::vector<std::string> DisassembleModuleCode(std::string_view Code, TKdbCoreCoder* Coder,
                                               const std::map<int32_t, std::string>& Marks = {},
                                               int32_t ClassId = 0);
// The entries joined by ", ".
std::string ModuleListing(std::string_view Code, TKdbCoreCoder* Coder,
                          const std::map<int32_t, std::string>& Marks = {}, int32_t ClassId = 0);
// Bytes as "09 0D 00 ..." (upper-case hex, blank-separated).
std::string ModuleCodeHex(std::string_view Code);
