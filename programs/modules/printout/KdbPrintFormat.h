// The format interpreter of the print-out: it reads one print item (the
// code the core coder makes of a print line or of a text line of a job),
// evaluates its values, formats them by type, width, alignment and fill
// character and lays them out on the print-out: line and page breaks,
// repeated values suppressed, aligned cells, text cells over several lines,
// memo texts (plain or RTF), pictures and lists of linked records.
//
// Print-item code comes back from compiled program files, so every read of
// the interpreter's own checks the end of the code: an item cut short stops
// with error 9 and nothing past its end is read.  The expressions in it are
// the core solver's, which checks its own reads.
//
// Texts read from tables (fields, column lists, memos) are marked as such
// for the file side, which escapes them in HTML; literals and computed
// texts stay as the program made them.
#pragma once

#include <cstdint>
#include <string>

#include "language/code/ByteCode.h"

class TKdbPrintOut;
class TKdbCoreSolver;
class TKdbDbContext;

class TKdbPrintFormat {
public:
  // While it lives, a page break inside a running linked-record list
  // reprints the list's head through it.
  TKdbPrintFormat(TKdbPrintOut& Out, TKdbCoreSolver& Solver);
  ~TKdbPrintFormat();
  TKdbPrintFormat(const TKdbPrintFormat&) = delete;
  TKdbPrintFormat& operator=(const TKdbPrintFormat&) = delete;

  // Interprets Code in Context.  With Collect the line is handed to the
  // session's sorter instead of being printed (a list prints it later).
  // 0, or the error number, which the coder has reported with its place in
  // the code; the text collected so far is then dropped.
  int32_t PrintFormatted(const TKdbCode& Code, TKdbDbContext* Context, bool Collect);

private:
  class TItemRun;
  friend class TItemRun;

  TKdbPrintOut& FOut;
  TKdbCoreSolver& FSolver;
  // The context of the list running now (its head is reprinted in it).
  TKdbDbContext* FListContext = nullptr;
  // Nested calls (lists in lists, reprinted heads).
  int32_t FDepth = 0;
};
