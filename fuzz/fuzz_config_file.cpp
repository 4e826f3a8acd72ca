// Fuzz target: the project configuration file with the window layouts.
//
// Input: the file.  One that reads is written, read and written again, and
// the two writes must be byte for byte the same.
#include "app/forms/HldWindowConfigurations.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldMaskElement.h"
#include "app/shell/HldUIConfiguration.h"
#include "fuzz/FuzzSupport.h"
#include "platform/classlib/SysUtils.h"

using namespace kdbfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  THldUIConfiguration first;
  std::string written;
  try {
    // Input that is not loaded, or that raises here or in the first write, is simply refused and
    // no finding. From the second read on the bytes are the writer's own, so the same outcomes are
    // findings.
    if (ReadConfigurationFile(bytes, first) != THldConfigurationFileState::Loaded) return 0;
    written = WriteConfigurationFile(first);
  } catch (const Exception&) {
    return 0;
  }
  THldUIConfiguration second;
  try {
    if (ReadConfigurationFile(written, second) != THldConfigurationFileState::Loaded)
      Finding("a written configuration file is of another kind");
  } catch (const Exception&) {
    Finding("a written configuration file does not read");
  }
  // The two writes are compared, not the input with a write: a file that loads need not be in the
  // layout the writer uses.
  if (WriteConfigurationFile(second) != written) Finding("a configuration file changes when it is written again");
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  THldUIConfiguration configuration;
  configuration.SetDefaultWindowState(2);
  auto table = THldUIConfiguration::CreateItem(3, false);
  table->Name = "KUNDE";
  table->Kind = 3;
  auto page = std::make_unique<THldMaskPage>();
  page->AddElement(CreateMaskElement(1));
  page->AddElement(CreateMaskElement(3));
  // The cast to a reference raises std::bad_cast if item kind 3 is not a table window
  // configuration. The page is added before the item itself is moved into the configuration.
  dynamic_cast<THldTableWindowConfiguration&>(*table).Mask->AddPage(std::move(page));
  configuration.MoveToFront(std::move(table));
  auto data = THldUIConfiguration::CreateItem(4, false);
  data->Name = "Kunde.Kunde";
  data->Kind = 4;
  data->Open = 1;
  // A reference into the item that data owns, so everything is filled in through it before data is
  // moved away below.
  auto& grids = dynamic_cast<THldDataWindowConfiguration&>(*data);
  grids.GridFormats.Name = "Kunde.Kunde";
  grids.GridFormats.Grids.push_back({"Grid1", {{"Nr", "Nummer", "", 60}, {"Name", "Name", "", 140}}});
  grids.SortOrder = "Nr";
  grids.ActivePage = 1;
  configuration.MoveToFront(std::move(data));
  auto module = THldUIConfiguration::CreateItem(9, false);
  module->Name = "Kunde.Kunde.Modul";
  module->Kind = 9;
  module->Width = 300;
  configuration.MoveToFront(std::move(module));
  const std::string current = WriteConfigurationFile(configuration);
  WriteSeed(Dir, "config-v19", current);
  // A data window record in the older layout of version 18.
  auto str = [](const std::string& Text) { return std::string{char(Text.size()), '\0'} + Text; };
  // The explicit length of 13 keeps the zero bytes; without it the string would end after the 7
  // bytes up to \x12, which is the version, 18.
  std::string older = std::string("WKDBCF\x12\x00\x00\x01\x00\x00\x00", 13);
  older += str("K.K") + std::string("\x04\x00\x00\x00\x01\x00", 6) + std::string(16, '\x10');
  older += str("K.K") + std::string(4, '\0') + str("Nr");
  WriteSeed(Dir, "config-v18", older);
}
