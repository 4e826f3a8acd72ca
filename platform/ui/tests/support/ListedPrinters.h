// A printer list for tests: the CUPS printers it is given (none: only the
// PDF printer).  It installs itself while it lives, and the global printer
// is made anew over it when it comes and when it goes.
#pragma once

#include <vector>

#include "platform/ui/Printers.h"

class TListedPrinters : public IPrinterListService {
public:
  explicit TListedPrinters(std::vector<TPrinterEntry> Entries = {})
      : FEntries(std::move(Entries)), FPrevious(SetPrinterListService(this)) {
    ResetPrinter();
  }
  ~TListedPrinters() override {
    SetPrinterListService(FPrevious);
    ResetPrinter();
  }
  TListedPrinters(const TListedPrinters&) = delete;
  TListedPrinters& operator=(const TListedPrinters&) = delete;

  std::vector<TPrinterEntry> Printers() override { return FEntries; }

private:
  std::vector<TPrinterEntry> FEntries;
  IPrinterListService* FPrevious;
};
