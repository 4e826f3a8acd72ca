// Reads an HTML print-out back as a browser would: through libxml2's HTML
// parser, so tests see the elements and texts a page shows, not only bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

struct THtmlNode {
  std::string Name;  // element name, or "#text" for a text node
  std::string Text;  // a text node's text, UTF-8
  std::map<std::string, std::string> Attributes;
};

// The nodes inside <body>, depth first in document order.  Texts lose the
// white space at their ends, and texts of only white space are left out, as
// a browser shows them.  Bytes are read
// as ISO-8859-1, as the print-out's head declares.
std::vector<THtmlNode> ReadHtmlBody(const std::string& Bytes);
// The texts of the body joined, UTF-8.
std::string HtmlBodyText(const std::string& Bytes);
