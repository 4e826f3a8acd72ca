// Session names: "database@server" opens a database on a server reached over
// the named pipe, a name without "@" a local database.  Only the first "@"
// splits; a later one belongs to the server part.
#pragma once

#include <string>
#include <string_view>

bool IsRemoteDatabaseName(std::string_view Name);
// The part before the first "@"; the whole name when there is none.
std::string ExtractDatabaseName(std::string_view Name);
// The part after the first "@"; empty when there is none.
std::string ExtractServerName(std::string_view Name);
