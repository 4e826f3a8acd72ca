/*
 * Maps a server and pipe name to a Unix socket path and exchanges whole messages over it. Open
 * builds the path, checks the base folder, connects and only then stores the descriptor in
 * FSocket, on which Write and Read depend. The helpers report failure by false and a text; the
 * class turns that, and errno values, into EKdbPipeError.
 */
#include "platform/os/PipeClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/classlib/NameCrossing.h"
#include "platform/os/Environment.h"

namespace {

// Folds A to Z only, so other Windows-1252 letters keep their case whatever the locale.
std::string Lower(std::string Text) {
  for (char& ch : Text)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return Text;
}

// A name that names one folder entry and no other place.
bool IsPlainName(const std::string& Name) {
  // A zero byte is refused because the system calls would end the path there.
  return !Name.empty() && Name != "." && Name != ".." && Name.find_first_of("/\\") == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

// A path of the file system as messages name it; the path itself stays
// the system's, for the system calls.
std::string ShownPath(const std::string& Path) {
  std::string name;
  return TryNameFromPlatform(Path, name) ? name : Path;
}

}  // namespace

std::string KdbPipeSystemText(int Errno) {
  char text[256];
  // The returned text need not lie in the local buffer; the conversion to std::string copies it
  // before the buffer goes.
  return strerror_r(Errno, text, sizeof text);
}

std::string KdbPipeBaseFolder() {
  const std::string own = SysGetEnvironmentVariable("KDB_PIPE_DIR");
  // A variable set to an empty string counts as unset.
  if (!own.empty()) return own;
  const std::string runtime = SysGetEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime + "/kestreldb";
  return "/tmp/kestreldb-" + std::to_string(getuid());
}

bool KdbPipeSocketPath(const std::string& Server, const std::string& Name, std::string& Path, std::string& Error) {
  std::string server = Lower(Server);
  if (server == ".") {
    char host[256] = {};
    // The last byte stays zero, so a host name cut to fit still ends properly.
    if (gethostname(host, sizeof host - 1) != 0) {
      Error = KdbPipeSystemText(errno);
      return false;
    }
    server = Lower(host);
  }
  // Tested after "." has become the host name, so that name must pass as well.
  if (!IsPlainName(server)) {
    Error = "Invalid server name \"" + Server + "\"";
    return false;
  }
  if (!IsPlainName(Name)) {
    Error = "Invalid pipe name \"" + Name + "\"";
    return false;
  }
  Path = KdbPipeBaseFolder() + "/" + NameToPlatform(server) + "/" + NameToPlatform(Name);
  // The path needs room for its closing zero: where sun_path has 108 bytes, 107 characters fit and
  // 108 are refused.
  if (Path.size() >= sizeof(sockaddr_un::sun_path)) {
    Error = "The pipe path is too long: " + ShownPath(Path);
    return false;
  }
  return true;
}

bool KdbPipeFolderIsPrivate(const std::string& Folder, std::string& Error) {
  struct stat info {};
  if (stat(Folder.c_str(), &info) != 0) {
    Error = ShownPath(Folder) + ": " + KdbPipeSystemText(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    Error = ShownPath(Folder) + ": " + KdbPipeSystemText(ENOTDIR);
    return false;
  }
  // Mode 0755 passes, as it has no write bit for group or others; 0720 fails on the group bit.
  if (info.st_uid != getuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    Error = "The pipe folder belongs to another user or others may write it: " + ShownPath(Folder);
    return false;
  }
  return true;
}

void KdbPipeRaiseSendBuffer(int Socket) {
  // The system cuts the request down to its limit.
  int size = 64 * 1024 * 1024;
  // The result is ignored: if the call fails, the socket keeps its former buffer size.
  setsockopt(Socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

TKdbClientNamedPipe::TKdbClientNamedPipe(std::string ServerName, std::string PipeName)
    : FServerName(std::move(ServerName)), FPipeName(std::move(PipeName)) {}

TKdbClientNamedPipe::~TKdbClientNamedPipe() { Close(); }

void TKdbClientNamedPipe::Open() {
  // An earlier connection goes first, so a failed Open leaves the pipe closed.
  Close();
  std::string path;
  std::string error;
  if (!KdbPipeSocketPath(FServerName, FPipeName, path, error)) throw EKdbPipeError(error);
  if (!KdbPipeFolderIsPrivate(KdbPipeBaseFolder(), error)) throw EKdbPipeError(error);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) throw EKdbPipeError(KdbPipeSystemText(errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved at once, since close may change errno.
    const int code = errno;
    ::close(fd);
    throw EKdbPipeError(ShownPath(path) + ": " + KdbPipeSystemText(code));
  }
  KdbPipeRaiseSendBuffer(fd);
  FSocket = fd;
}

void TKdbClientNamedPipe::Close() {
  if (FSocket >= 0) ::close(FSocket);
  FSocket = -1;
}

void TKdbClientNamedPipe::Write(const void* Data, int32_t Count) {
  if (FSocket < 0) throw EKdbPipeError(KdbPipeSystemText(EBADF));
  ssize_t sent;
  // A call broken off by a signal has sent nothing, so repeating it cannot double the message.
  do {
    // A peer that has gone must not end the process with SIGPIPE.
    sent = send(FSocket, Data, size_t(Count), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) throw EKdbPipeError(KdbPipeSystemText(errno));
  if (sent != Count) throw EKdbPipeError(KdbPipeSystemText(EMSGSIZE));
}

int32_t TKdbClientNamedPipe::Read(std::vector<uint8_t>& Buffer) {
  if (FSocket < 0) throw EKdbPipeError(KdbPipeSystemText(EBADF));
  // Fixed before the loop, so signals do not prolong the wait: with a Timeout of 50, an
  // interruption after 30 ms leaves about 20.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd entry{FSocket, POLLIN, 0};
    // A negative time would make poll wait without end; 0 takes one last look.
    const int ready = poll(&entry, 1, left > 0 ? int(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw EKdbPipeError(KdbPipeSystemText(errno));
    if (ready == 0) throw EKdbPipeError("Timeout while waiting for response");
    break;
  }
  // The length of the next message first, so that it is taken whole.
  ssize_t length;
  do {
    // MSG_TRUNC returns the message's real length although no buffer is given, and MSG_PEEK leaves
    // it queued for the second recv.
    length = recv(FSocket, nullptr, 0, MSG_PEEK | MSG_TRUNC);
  } while (length < 0 && errno == EINTR);
  if (length < 0) throw EKdbPipeError(KdbPipeSystemText(errno));
  // Buffer grows but does not shrink, so callers must go by the returned count: after 300000 bytes
  // and then 4, its size is still 300000.
  if (Buffer.size() < size_t(length)) Buffer.resize(size_t(length));
  ssize_t received;
  do {
    received = recv(FSocket, Buffer.data(), size_t(length), 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0) throw EKdbPipeError(KdbPipeSystemText(errno));
  return int32_t(received);
}
