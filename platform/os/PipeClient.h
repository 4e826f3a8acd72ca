// The client end of the database server's pipe.  A pipe "\\server\pipe\name"
// is a Unix domain socket of type SOCK_SEQPACKET at base/server/name, which
// keeps the boundaries of messages as a message-mode pipe does: one write is
// one request, one read one whole response.
//
// The base folder is $KDB_PIPE_DIR, else $XDG_RUNTIME_DIR/kestreldb, else
// /tmp/kestreldb-<uid>.  The client connects only where that folder belongs
// to the user and nobody else may write it, so no other user can put a
// socket in the server's place.  The server name is taken in lower case,
// "." meaning this machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/SysUtils.h"

// A failure of the pipe: the system's text, the refused folder or the
// time-out.
class EKdbPipeError : public Exception {
public:
  explicit EKdbPipeError(const std::string& Message) : Exception(Message) {}
};

// The socket path (the system's UTF-8) of the pipe Name on Server, both
// names Windows-1252; false with the reason in
// Error when the names or the base folder cannot be used.  The base folder
// is not checked here.
bool KdbPipeSocketPath(const std::string& Server, const std::string& Name, std::string& Path, std::string& Error);
// The base folder of the pipes, from the environment (UTF-8).
std::string KdbPipeBaseFolder();
// True when Folder is a folder of this user that nobody else may write;
// false with the reason in Error.
bool KdbPipeFolderIsPrivate(const std::string& Folder, std::string& Error);
// Raises the socket's send buffer as far as the system allows, so large
// messages pass.
void KdbPipeRaiseSendBuffer(int Socket);
// The system's text of an errno value.
std::string KdbPipeSystemText(int Errno);

class TKdbClientNamedPipe : public TObject {
public:
  TKdbClientNamedPipe(std::string ServerName, std::string PipeName);
  ~TKdbClientNamedPipe() override;
  TKdbClientNamedPipe(const TKdbClientNamedPipe&) = delete;
  TKdbClientNamedPipe& operator=(const TKdbClientNamedPipe&) = delete;

  // Connects to the server's socket; raises EKdbPipeError.
  void Open();
  void Close();
  bool IsOpen() const { return FSocket >= 0; }

  // Sends Count bytes as one message; raises EKdbPipeError when the
  // message cannot go whole (a peer that has gone, a message too large).
  void Write(const void* Data, int32_t Count);
  // Waits at most Timeout ms for the next message and takes it whole into
  // Buffer, grown to its length: the number of bytes (0 for an empty
  // message or a peer that closed).  Raises EKdbPipeError on a failure or
  // "Timeout while waiting for response".
  int32_t Read(std::vector<uint8_t>& Buffer);

  int32_t Timeout = 20000;

private:
  std::string FServerName;
  std::string FPipeName;
  int FSocket = -1;
};
