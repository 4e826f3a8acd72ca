// Saving a file that is saved again and again, mostly with the same bytes
// (settings, histories, window layouts): a save that changes nothing costs
// no write and no sync.
#pragma once

#include <string>
#include <string_view>

// As SysReplaceFileContents, but a regular file that already holds exactly
// Data is left alone: nothing is written and nothing synced, since the save
// that put those bytes there made them durable.  The last error is kept
// then; otherwise the failures of SysReplaceFileContents.
bool SysUpdateFileContents(const std::string& Name, std::string_view Data);
