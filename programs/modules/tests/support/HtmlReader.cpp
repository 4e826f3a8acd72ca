// HTML read back through libxml2 for the print-out tests.
#include "programs/modules/tests/support/HtmlReader.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>

namespace {

constexpr const char* kSpace = " \t\r\n";

std::string ToString(const xmlChar* Text) { return Text ? reinterpret_cast<const char*>(Text) : ""; }

// Walks the siblings from Node on and descends into each element, appending to one shared list.
// Comments and other node types are passed over along with whatever they hold.
void Collect(xmlNode* Node, std::vector<THtmlNode>& Nodes) {
  for (xmlNode* n = Node; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) {
      THtmlNode node{ToString(n->name), {}, {}};
      for (xmlAttr* a = n->properties; a; a = a->next) {
        // libxml2 allocates this string for the caller, so it is copied into the map and then
        // freed. An attribute without a value may give null, which ToString turns into an empty
        // string.
        xmlChar* value = xmlNodeListGetString(n->doc, a->children, 1);
        node.Attributes[ToString(a->name)] = ToString(value);
        xmlFree(value);
      }
      // The element is added before its children, which gives document order.
      Nodes.push_back(node);
      Collect(n->children, Nodes);
    } else if (n->type == XML_TEXT_NODE) {
      const std::string text = ToString(n->content);
      const size_t first = text.find_first_not_of(kSpace);
      // For " a b " first is 1 and the last non-space is at 3, so 3 + 1 - 1 = 3 characters remain:
      // "a b", with the inner space kept.
      if (first != std::string::npos)
        Nodes.push_back({"#text", text.substr(first, text.find_last_not_of(kSpace) + 1 - first), {}});
    }
  }
}

xmlNode* FindBody(xmlNode* Node) {
  for (xmlNode* n = Node; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && ToString(n->name) == "body") return n;
    if (xmlNode* body = FindBody(n->children)) return body;
  }
  return nullptr;
}

}  // namespace

std::vector<THtmlNode> ReadHtmlBody(const std::string& Bytes) {
  // The document owns all its nodes. Collect copies names and texts into strings, so the result
  // stays valid after the document is freed on return.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      htmlReadMemory(Bytes.data(), static_cast<int>(Bytes.size()), nullptr, "ISO-8859-1",
                     HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
      &xmlFreeDoc);
  std::vector<THtmlNode> nodes;
  if (!doc) return nodes;
  // Starting at the children leaves the body element itself out. A page without a body gives an
  // empty list.
  if (xmlNode* body = FindBody(xmlDocGetRootElement(doc.get()))) Collect(body->children, nodes);
  return nodes;
}

// Texts are joined with no separator, so two cells "a" and "b" read as "ab".
std::string HtmlBodyText(const std::string& Bytes) {
  std::string text;
  for (const THtmlNode& node : ReadHtmlBody(Bytes))
    if (node.Name == "#text") text += node.Text;
  return text;
}
