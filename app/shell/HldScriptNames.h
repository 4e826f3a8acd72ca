// The names under which the project's families, elements and indexes are
// members of the language's classes.
#pragma once

#include <string>

// Name with its outer blanks trimmed and the inner ones turned into "_";
// empty when that is no valid column name.
std::string ScriptIdentifier(const std::string& Name);
// "Index_RecordId" for an index file ".inr", "Index_Standard" for ".id"
// (any case), else "Index_" and the name without its extension, checked as
// ScriptIdentifier does.
std::string ScriptIndexIdentifier(const std::string& IndexName);
