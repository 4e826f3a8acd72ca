// What the file-based external tables share: the file system they default
// to, opening their file stream, and the errors of that stream.
#pragma once

#include <memory>
#include <string>

class TcvFileSystem;
class TcvFileSystemStream;

// The operating system's files.
TcvFileSystem& ExtDefaultFileSystem();
// The file Name opened exclusively for reading, or created (an existing one
// replaced) for reading and writing.  Raises EStreamError "Cannot open
// file "..."." or "Cannot create file "..."." with the system's reason.
std::unique_ptr<TcvFileSystemStream> ExtOpenFileStream(TcvFileSystem& FileSystem, const std::string& Name,
                                                       bool Create);
// Raises EReadError or EWriteError naming the file, with the system's
// reason.
[[noreturn]] void ExtRaiseStreamError(TcvFileSystem& FileSystem, bool Write, const std::string& Name);
// True when the name's last part holds an extension.
bool ExtHasExtension(const std::string& Name);
// Puts the file From in the place of To as one step (a file To replaced);
// False with the file system's error when it cannot.
bool ExtReplaceFile(TcvFileSystem& FileSystem, const std::string& From, const std::string& To);
