// The test server as a program of its own, started by the tests as a child
// process:
//   pipe_server_helper <base folder> <server name> [--data <folder>]
//     [--record <file>] [--fault <opcode>:<kind>]... [--long <bytes>]
// It listens on <base folder>/<server name>/KestrelDBServer, writes "ready"
// on its standard output once it accepts connections, and ends on SIGTERM
// or when its standard input (the parent's pipe) closes.  --record appends
// every request as an int32 length and its bytes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "access/KdbEngineInterface.h"
#include "access/tests/support/RemoteTestServer.h"
#include "platform/os/PipeClient.h"

namespace {

// SIGTERM writes here, so a poll that has not begun yet wakes too.
int StopPipe[2] = {-1, -1};

void OnTerm(int) { (void)!write(StopPipe[1], "x", 1); }

int Listen(const std::string& Base, const std::string& Server) {
  mkdir(Base.c_str(), 0700);
  const std::string folder = Base + "/" + Server;
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/KestrelDBServer";
  unlink(path.c_str());
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) return -1;
  return fd;
}

// The next message of a connection, whole; false when it closed.
bool Receive(int Socket, std::vector<uint8_t>& Buffer) {
  const ssize_t length = recv(Socket, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  if (length <= 0) return false;
  Buffer.resize(size_t(length));
  return recv(Socket, Buffer.data(), Buffer.size(), 0) == length;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <base folder> <server name> [options]\n", argv[0]);
    return 2;
  }
  std::string data = ".";
  std::string record;
  std::map<int16_t, TRemoteFault> faults;
  int32_t longSize = 300000;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--data") {
      data = value;
    } else if (option == "--record") {
      record = value;
    } else if (option == "--long") {
      longSize = std::atoi(value.c_str());
    } else if (option == "--fault") {
      const size_t colon = value.find(':');
      faults[int16_t(std::atoi(value.substr(0, colon).c_str()))] = RemoteFaultByName(value.substr(colon + 1));
    }
  }

  signal(SIGPIPE, SIG_IGN);
  if (pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction term {};
  term.sa_handler = OnTerm;
  sigaction(SIGTERM, &term, nullptr);

  RegisterKdbAccess();
  TRemoteTestServer server(data);
  server.Faults = faults;
  server.LongResponseSize = longSize;
  const int listener = Listen(argv[1], argv[2]);
  if (listener < 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  std::map<int, TRemoteTestServer::TConnection> connections;
  std::vector<uint8_t> buffer;
  for (;;) {
    std::vector<pollfd> entries{{STDIN_FILENO, POLLIN, 0}, {listener, POLLIN, 0}, {StopPipe[0], POLLIN, 0}};
    for (const auto& [fd, connection] : connections) entries.push_back({fd, POLLIN, 0});
    if (poll(entries.data(), entries.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (entries[2].revents != 0) break;
    if (entries[0].revents != 0) {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) break;  // the parent has gone
    }
    if (entries[1].revents & POLLIN) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        KdbPipeRaiseSendBuffer(client);
        connections[client] = {};
      }
    }
    for (size_t i = 3; i < entries.size(); ++i) {
      if (entries[i].revents == 0) continue;
      const int fd = entries[i].fd;
      TRemoteTestServer::TConnection& connection = connections[fd];
      bool keep = Receive(fd, buffer);
      if (keep) {
        if (!record.empty()) {
          std::ofstream file(record, std::ios::binary | std::ios::app);
          const int32_t size = int32_t(buffer.size());
          file.write(reinterpret_cast<const char*>(&size), 4);
          file.write(reinterpret_cast<const char*>(buffer.data()), size);
        }
        const TRemoteAnswer answer = server.Serve(connection, buffer.data(), buffer.size());
        if (answer.Send) send(fd, answer.Bytes.data(), answer.Bytes.size(), MSG_NOSIGNAL);
        keep = !answer.Close;
      }
      if (!keep) {
        server.Disconnect(connection);
        connections.erase(fd);
        close(fd);
      }
    }
  }
  for (auto& [fd, connection] : connections) {
    server.Disconnect(connection);
    close(fd);
  }
  ResetKdbAccess();
  return 0;
}
