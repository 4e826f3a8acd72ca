// A readable digest of what a memo's document holds: per paragraph its
// alignment, indents in twips and bullet, then its runs with the format
// the memo shows.  Two documents that show the same give the same digest;
// runs of one format are joined however the document split them.
#pragma once

#include <string>

class QTextDocument;

std::string DocumentDigest(const QTextDocument& Document);
