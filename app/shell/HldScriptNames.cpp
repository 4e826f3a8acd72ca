/*
 * Derives script identifiers from display names and index file paths; the index variant cuts
 * folder and extension first, then relies on the general one for the final check.
 */
#include "app/shell/HldScriptNames.h"

#include "access/KdbColumnNames.h"
#include "platform/classlib/SysUtils.h"

std::string ScriptIdentifier(const std::string& Name) {
  std::string id = Trim(Name);
  for (char& c : id)
    if (c == ' ') c = '_';
  return CheckColumnName(id) == 0 ? id : std::string();
}

std::string ScriptIndexIdentifier(const std::string& IndexName) {
  const size_t slash = IndexName.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? IndexName : IndexName.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  if (SameText(ext, ".inr")) return "Index_RecordId";
  if (SameText(ext, ".id")) return "Index_Standard";
  // Without a dot, substr takes the whole name; "C:\data\By Name.ix" gives "Index_By_Name".
  return ScriptIdentifier("Index_" + name.substr(0, dot));
}
