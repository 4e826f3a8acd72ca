/*
 * Reads an XML packet into plain attribute lists and supplies text conversions for comparing names
 * and values with it. ParseXmlPacket has libxml2 build a tree, ReadParts copies the wanted parts
 * out, and the tree is freed before returning. The two text functions need no parser.
 */
#include "access/tests/support/XmlPacket.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/classlib/CodePages.h"

namespace {

TXmlAttributes AttributesOf(xmlDocPtr Doc, xmlNodePtr Node) {
  TXmlAttributes attributes;
  for (xmlAttrPtr a = Node->properties; a; a = a->next) {
    // libxml2 allocates this string, so it is copied and then freed; a null result becomes an
    // empty value.
    xmlChar* value = xmlNodeListGetString(Doc, a->children, 1);
    attributes.emplace_back(reinterpret_cast<const char*>(a->name), value ? reinterpret_cast<const char*>(value) : "");
    xmlFree(value);
  }
  return attributes;
}

bool Named(xmlNodePtr Node, const char* Name) {
  return Node->type == XML_ELEMENT_NODE && xmlStrcmp(Node->name, BAD_CAST Name) == 0;
}

void ReadParts(xmlDocPtr Doc, TXmlPacket& Packet) {
  xmlNodePtr root = xmlDocGetRootElement(Doc);
  if (!root) return;
  // Walks backwards from the root, so of several comments the one nearest the document's start
  // remains.
  for (xmlNodePtr top = root->prev; top; top = top->prev)
    if (top->type == XML_COMMENT_NODE && top->content) Packet.Comment = reinterpret_cast<const char*>(top->content);
  for (xmlNodePtr part = root->children; part; part = part->next) {
    if (Named(part, "METADATA")) {
      for (xmlNodePtr fields = part->children; fields; fields = fields->next)
        if (Named(fields, "FIELDS"))
          for (xmlNodePtr field = fields->children; field; field = field->next)
            if (Named(field, "FIELD")) Packet.Fields.push_back(AttributesOf(Doc, field));
    } else if (Named(part, "ROWDATA")) {
      for (xmlNodePtr row = part->children; row; row = row->next)
        if (Named(row, "ROW")) Packet.Rows.push_back(AttributesOf(Doc, row));
    }
  }
}

}  // namespace

TXmlPacket ParseXmlPacket(std::string_view Bytes) {
  TXmlPacket packet;
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) return packet;
  xmlDocPtr doc = xmlCtxtReadMemory(context, Bytes.data(), int(Bytes.size()), "packet.xml", nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // A namespace error alone still yields a document, so parts can be filled while Ok is false.
  packet.Ok = doc && context->wellFormed && context->nsWellFormed;
  if (doc) {
    ReadParts(doc, packet);
    xmlFreeDoc(doc);
  }
  xmlFreeParserCtxt(context);
  return packet;
}

std::u16string DecodeXmlName(const std::string& Name) {
  const std::u16string wide = Utf8ToWide(Name);
  std::u16string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    // In "a_x0020_b" the match is at 1: "0020" gives a space, and i moves to 7, the closing
    // underscore, which the loop then steps past.
    if (wide.compare(i, 2, u"_x") == 0 && i + 6 < wide.size() && wide[i + 6] == u'_') {
      out += char16_t(std::stoi(WideToUtf8(wide.substr(i + 2, 4)), nullptr, 16));
      i += 6;
    } else {
      out += wide[i];
    }
  }
  return out;
}

std::u16string XmlReadBackText(std::u16string_view Text) {
  std::u16string out(Text);
  for (size_t k = 0; k < out.size(); ++k) {
    const char16_t c = out[k];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    // For the pair D83D DE00, k skips the second half, which would otherwise be replaced as a lone
    // surrogate. D83D before "A" becomes FFFD and "A" stays.
    if (high && k + 1 < out.size() && out[k + 1] >= 0xDC00 && out[k + 1] <= 0xDFFF) ++k;
    else if ((c < 0x20 && c != 9 && c != 10 && c != 13) || c == 0xFFFE || c == 0xFFFF || high || low) out[k] = 0xFFFD;
  }
  return out;
}
