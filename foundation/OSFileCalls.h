// Thin operating-system calls of the utility library: folders, the size,
// range locks and end of an open file, the last error, ticks and sleeps.
// Handles are those of the operating-system layer (platform/os/Files.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Files.h"

// True when Path names an existing directory.
bool DirExists(const std::string& Path);
// Creates Dir and every missing folder above it; true when Dir exists
// afterwards.  A trailing delimiter is ignored.
bool ForceDirs(const std::string& Dir);

// The size of the open file; raises Exception "Windows cannot determine
// file size (%d)." with the operating system's error code when unknown.
int64_t OSGetFileSize(TFileHandle Handle);
// Locks bytes From to To - 1 exclusively without waiting; non-zero when
// locked, 0 with the last error (33 when another handle holds them).
int32_t OSLockFile(TFileHandle Handle, int64_t From, int64_t To);
// Releases a range locked by OSLockFile; true when unlocked.
bool OSUnlockFile(TFileHandle Handle, int64_t From, int64_t To);
// Moves the end of the file to Position (shrinking or extending); true when
// done.
bool OSTruncateFile(TFileHandle Handle, int64_t Position);

// The calling thread's last operating-system error (Windows numbers).
int32_t OSGetLastError();
void OSSetLastError(int32_t Code);

// Milliseconds on a monotonic clock (the time source's; never wraps).
int64_t OSGetTickCount();
void OSSleep(uint32_t MSec);
