// The temporary file a writer fills before it renames it over its target.
#pragma once

#include <cstdint>
#include <string>

// A new name beside Name under which a writer may create the file that is
// to replace Name: "." + base + ".tmp<pid>-<n>", the form of the temporary
// files of SysReplaceFileContents, so SysRemoveLeftoverTempFiles removes it
// once a killed writer's process is gone.  Unique within the process; the
// file is created with "create new", which refuses a name taken by another.
std::string SysNewTempFileName(const std::string& Name);

// True only when no process of that id exists, so what it left beside a
// target may be removed: one that cannot be signalled still runs.
bool SysProcessIsGone(int32_t Pid);
