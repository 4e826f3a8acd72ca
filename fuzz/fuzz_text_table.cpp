// Fuzz target: the delimited-text table.  The input is read as a text file
// with the separator, quote character, names row and character set that a
// selector byte chooses, every value of every row.  The position never goes
// back and never passes the size.  With the double quote and ANSI text the
// rows written back through the table read again as they were.
//
// Input: a selector byte, then the file.  Bits 0 and 1: the separator ",",
// ";", tab or "|"; bits 2 and 3: the quote character '"', "'" or none (2
// and 3); bit 4: names in the first row; bit 5: OEM text.
#include <vector>

#include "access/KdbExtTable.h"
#include "access/tests/support/ExtTableRows.h"
#include "fuzz/FuzzSupport.h"

using namespace kdbfuzz;

namespace {

struct TOptions {
  char Separator;
  char Quote;
  bool Names;
  uint8_t CharSet;
};

TOptions OptionsOf(uint8_t Selector) {
  const char separators[] = {',', ';', '\t', '|'};
  const char quotes[] = {'"', '\'', 0, 0};
  return {separators[Selector & 3], quotes[(Selector >> 2) & 3], (Selector & 0x10) != 0,
          uint8_t((Selector & 0x20) != 0 ? ExtCharSetOem : ExtCharSetAnsi)};
}

void Configure(TPlainTextTable& Table, const TOptions& Options, const std::string& Path) {
  Table.SetFileName(Path);
  Table.SetSeparator(Options.Separator);
  Table.SetQuoteChar(Options.Quote);
  Table.SetNamesInFirstRow(Options.Names);
  Table.SetCharSet(Options.CharSet);
}

// Every row of the file; the column names into Names.
TExtRows ReadRows(const TOptions& Options, const std::string& Path, std::vector<std::string>& Names) {
  TPlainTextTable table;
  Configure(table, Options, Path);
  table.Open();
  Names.clear();
  for (int32_t i = 0; i < table.GetColumnCount(); ++i) Names.push_back(table.GetColumnName(i));
  int64_t position = 0;
  const TExtRows rows = ReadExtRows(table, [&] {
    const int64_t now = table.GetPosition();
    if (now < position || now > table.GetSize()) Finding("the position went back or past the size");
    position = now;
  });
  table.Close();
  return rows;
}

void WriteRows(const TOptions& Options, const std::string& Path, const std::vector<std::string>& Names,
               const TExtRows& Rows) {
  TPlainTextTable table;
  Configure(table, Options, Path);
  table.SetWritingMode(1);
  for (const std::string& name : Names) table.AddColumn(name, 1, 255);
  table.Open();
  WriteExtRows(table, Rows);
  table.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const TOptions options = OptionsOf(input.TakeByte());
  const std::string dir = FreshDir("text");
  WriteWholeFile(dir + "/in.txt", input.Rest());
  std::vector<std::string> names;
  const TExtRows rows = ReadRows(options, dir + "/in.txt", names);
  // A single empty value writes an empty line, which reading skips; so
  // does an empty names row.
  if (options.Quote != '"' || options.CharSet != ExtCharSetAnsi || names.size() < 2) return 0;
  WriteRows(options, dir + "/out.txt", names, rows);
  std::vector<std::string> namesBack;
  if (ReadRows(options, dir + "/out.txt", namesBack) != rows) Finding("rows written back read differently");
  if (options.Names && namesBack != names) Finding("names written back read differently");
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  const std::string text =
      "Nr,Name,Ort\r\n1,\"M\xFCller, Hans\",Bonn\r\n\r\n2,\"Sag \"\"Hallo\"\"\"  ,  K\xF6ln  \r\n3\r\n\"zwei\r\nZeilen\"x,y";
  WriteSeed(Dir, "comma-names", std::string(1, char(0x10)) + text);
  WriteSeed(Dir, "comma-plain", std::string(1, char(0x00)) + text);
  WriteSeed(Dir, "semicolon-oem", std::string(1, char(0x31)) + "a;\x84\x94\x81;c\r\nd;e\r\n");
  WriteSeed(Dir, "tab-unquoted", std::string(1, char(0x0A)) + std::string("a\tb\x01\t c \r\n\0\t\"x\"\n", 16));
}
