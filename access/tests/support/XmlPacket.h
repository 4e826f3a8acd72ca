// XML data packets read back with libxml2, for the tests and the fuzz
// target of the packet writer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Attribute names and values (UTF-8) of one element, in document order.
using TXmlAttributes = std::vector<std::pair<std::string, std::string>>;

// A packet as libxml2 reads it: the attributes of each FIELD and each ROW,
// and the comment before the root.  Ok only when it is well-formed,
// namespaces included.
struct TXmlPacket {
  bool Ok = false;
  std::vector<TXmlAttributes> Fields;
  std::vector<TXmlAttributes> Rows;
  std::string Comment;
};

TXmlPacket ParseXmlPacket(std::string_view Bytes);
// An attribute name read back: each _xHHHH_ the character it stands for.
std::u16string DecodeXmlName(const std::string& Name);
// A value as it reads back from a packet: characters XML cannot hold (and
// surrogates without their partner) as U+FFFD.
std::u16string XmlReadBackText(std::u16string_view Text);
