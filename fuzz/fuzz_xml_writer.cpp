// Fuzz target: the XML data packet writer.  Columns of any type with any
// name and rows of any wide text are written as a packet, which libxml2
// must read as well-formed XML: every column name reads back from its
// attribute name, every text value as written (what XML cannot hold as
// U+FFFD), and the comment holds no "--".
//
// Input: the column count (byte, 1 to 8); per column its type (byte) and
// its name (a length byte, then 1 to 16 bytes of single-byte text); the comment (a length
// byte, then byte pairs of UTF-16); then rows as long as the input lasts
// (at most 16), per column a length byte and byte pairs of UTF-16.
#include <set>
#include <vector>

#include "access/KdbExtTable.h"
#include "access/tests/support/ExtTableRows.h"
#include "access/tests/support/XmlPacket.h"
#include "foundation/EasyTypes.h"
#include "fuzz/FuzzSupport.h"
#include "platform/classlib/CodePages.h"

using namespace kdbfuzz;

namespace {

constexpr size_t KMaxPacketRows = 16;

struct TColumn {
  int16_t Type;
  std::string Name;
};

std::string TakeBytes(TFuzzInput& Input, size_t Count) {
  std::string bytes;
  for (size_t i = 0; i < Count; ++i) bytes += char(Input.TakeByte());
  return bytes;
}

std::u16string TakeWide(TFuzzInput& Input) {
  const size_t count = Input.TakeByte() % 32;
  std::u16string text;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t low = Input.TakeByte();
    text += char16_t(low | (Input.TakeByte() << 8));
  }
  return text;
}

bool IsTextType(int16_t Type) {
  return Type == ctString || Type == ctMemo || Type == ctEnum || Type == ctWideString || Type == ctWideMemo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  std::vector<TColumn> columns(1 + input.TakeByte() % 8);
  std::set<std::string> names;
  for (TColumn& column : columns) {
    column.Type = int16_t(input.TakeByte() % (ctLastColumnType + 1));
    column.Name = TakeBytes(input, 1 + input.TakeByte() % 16);
    // Two columns of one name would repeat an attribute.
    if (!names.insert(column.Name).second) return 0;
  }
  const std::u16string comment = TakeWide(input);
  TExtRows rows;
  while (!input.Rest().empty() && rows.size() < KMaxPacketRows) {
    std::vector<std::u16string> row;
    for (size_t i = 0; i < columns.size(); ++i) row.push_back(TakeWide(input));
    rows.push_back(row);
  }

  const std::string path = FreshDir("xml") + "/packet.xml";
  {
    TXmlTable table;
    table.SetFileName(path);
    table.SetWritingMode(1);
    table.SetComment(comment);
    for (const TColumn& column : columns) table.AddColumn(column.Name, column.Type, 40);
    table.Open();
    WriteExtRows(table, rows);
    table.Close();
  }

  const TXmlPacket packet = ParseXmlPacket(ReadWholeFile(path));
  if (!packet.Ok) Finding("the packet is not well-formed");
  if (packet.Comment.find("--") != std::string::npos) Finding("the comment holds --");
  std::vector<const TColumn*> written;
  for (const TColumn& column : columns)
    if (column.Type != ctGuid) written.push_back(&column);
  if (packet.Fields.size() != written.size() || packet.Rows.size() != rows.size()) Finding("fields or rows lost");
  for (size_t i = 0; i < written.size(); ++i)
    if (packet.Fields[i].empty() || DecodeXmlName(packet.Fields[i][0].second) != AnsiToWide(written[i]->Name))
      Finding("a column name does not read back");
  for (size_t r = 0; r < rows.size(); ++r) {
    if (packet.Rows[r].size() != written.size() + 1) Finding("a row lost attributes");
    size_t at = 1;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].Type == ctGuid) continue;
      const auto& [name, value] = packet.Rows[r][at++];
      if (DecodeXmlName(name) != AnsiToWide(columns[i].Name)) Finding("an attribute name does not read back");
      if (IsTextType(columns[i].Type) && Utf8ToWide(value) != XmlReadBackText(rows[r][i]))
        Finding("a value does not read back");
    }
  }
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  const auto wide = [](const std::u16string& Text) {
    std::string bytes(1, char(Text.size()));
    for (char16_t c : Text) bytes += std::string{char(c & 0xFF), char(c >> 8)};
    return bytes;
  };
  const auto name = [](const std::string& Text) { return char(Text.size() - 1) + Text; };
  std::string seed(1, char(4));
  seed += char(ctString) + name("Name");
  seed += char(ctTimeStamp) + name("1 Datum");
  seed += char(ctFloat) + name("RowState");
  seed += char(ctWideMemo) + name("A_xB:\xE4");
  seed += wide(u"Export -- von M\u00fcller -");
  seed += wide(u"a&b<\"c\">") + wide(u"03.11.2009 14:05:09.250") + wide(u"3,25") + wide(u"x\ty\r\n\u0001\u20ac");
  WriteSeed(Dir, "four-columns", seed);
  WriteSeed(Dir, "guid-only", std::string{1, char(ctGuid), 1, 'I', 'd', 0, 1, 'x', 0});
}
