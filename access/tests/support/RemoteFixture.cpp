/*
 * Runs the server side of remote session tests in two ways. RemoteTest spawns a helper process,
 * waits until it reports ready, and later reads the requests it wrote to a record file.
 * TScriptedServer instead listens on a socket inside the test process and plays back prepared
 * answers from a thread. Both meet the client in the pipe folder that UsePipeFolder puts into the
 * environment, so that folder must be set before a server starts or a session opens.
 */
#include "access/tests/support/RemoteFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "access/KdbSessionCalls.h"
#include "foundation/Memory.h"
#include "platform/os/PipeClient.h"

extern char** environ;

void RemoteTest::SetUp() {
  AccessTest::SetUp();
  UsePipeFolder(FDir / "pipes");
}

void RemoteTest::UsePipeFolder(const std::string& Folder) {
  FPipeFolder = Folder;
  std::filesystem::create_directories(Folder);
  chmod(Folder.c_str(), 0700);
  // The variable holds for the whole process, so TearDown removes it again for the tests that
  // follow.
  setenv("KDB_PIPE_DIR", Folder.c_str(), 1);
}

void RemoteTest::TearDown() {
  // The servers work on data below FDir, so they end before the base class tears down.
  StopServer();
  for (TServerProcess& other : FOthers) Stop(other);
  FOthers.clear();
  AccessTest::TearDown();
  unsetenv("KDB_PIPE_DIR");
}

void RemoteTest::StartServer(const std::vector<std::string>& Options, const std::string& Server,
                             const std::string& Data) {
  std::vector<std::string> args = {std::string(KDB_HELPER_DIR) + "/pipe_server_helper",
                                   PipeFolder(),
                                   Server,
                                   "--data",
                                   Data.empty() ? FDir.Path() : Data,
                                   "--record",
                                   RecordFile()};
  args.insert(args.end(), Options.begin(), Options.end());
  TServerProcess process;
  Spawn(args, process);
  // A failed ASSERT in Spawn leaves only Spawn, so these lines still run and StopServer can close
  // what was opened. A second start would overwrite both fields, so StopServer or KillServer has
  // to come first.
  FServer = process.Pid;
  FToServer = process.ToServer;
}

void RemoteTest::StartOtherServer(const std::string& Server) {
  FOthers.emplace_back();
  Spawn({std::string(KDB_HELPER_DIR) + "/pipe_server_helper", PipeFolder(), Server, "--data", FDir.Path()},
        FOthers.back());
}

void RemoteTest::Spawn(const std::vector<std::string>& Args, TServerProcess& Process) {
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps these pipe ends out of other spawned processes; the copies that adddup2
  // makes for the child's stdin and stdout lose the flag and stay open there.
  ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
  std::vector<std::string> args = Args;
  std::vector<char*> argv;
  // The pointers lead into args, which must not change until the spawn is done; the null pointer
  // ends the list.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  const int spawned = posix_spawn(&Process.Pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  // Stored before the check, so Stop can close the pipe even when the spawn failed.
  Process.ToServer = toChild[1];
  if (spawned != 0) Process.Pid = -1;
  ASSERT_EQ(spawned, 0) << argv[0];
  // Waits for its "ready".
  std::string line;
  pollfd entry{fromChild[0], POLLIN, 0};
  // The 20 seconds count for each wait, not for the whole loop. A timeout, an error or the end of
  // the output leaves the line incomplete, and the comparison below then fails.
  while (line.find('\n') == std::string::npos && poll(&entry, 1, 20000) > 0) {
    char buffer[64];
    const ssize_t got = read(fromChild[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, size_t(got));
  }
  close(fromChild[0]);
  ASSERT_EQ(line, "ready\n");
}

void RemoteTest::Stop(TServerProcess& Process) {
  if (Process.Pid > 0) {
    // The server must catch SIGTERM and exit with 0: death by the signal itself fails the test, as
    // WIFEXITED is then false.
    kill(Process.Pid, SIGTERM);
    int status = 0;
    waitpid(Process.Pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "test server status " << status;
  }
  if (Process.ToServer >= 0) close(Process.ToServer);
  Process = {};
}

void RemoteTest::StopServer() {
  TServerProcess process{FServer, FToServer};
  Stop(process);
  FServer = -1;
  FToServer = -1;
}

void RemoteTest::KillServer() {
  if (FServer > 0) {
    // waitpid collects the killed child, so no zombie remains; its status is not checked, because
    // a kill is never a clean exit.
    kill(FServer, SIGKILL);
    waitpid(FServer, nullptr, 0);
  }
  if (FToServer >= 0) close(FToServer);
  FServer = -1;
  FToServer = -1;
}

std::vector<std::vector<uint8_t>> RemoteTest::Recorded() const {
  std::ifstream file(RecordFile(), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::vector<uint8_t>> frames;
  // Each frame follows its four-byte size: a size of 12 at offset 0 puts the frame at 4 to 15 and
  // the next size at 16. An incomplete last frame is left out.
  for (size_t at = 0; at + 4 <= bytes.size();) {
    const int32_t size = TcvMemory::ReadInt32(bytes.data(), at);
    at += 4;
    if (size < 0 || at + size_t(size) > bytes.size()) break;
    frames.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at) + size);
    at += size_t(size);
  }
  return frames;
}

std::vector<std::vector<uint8_t>> RemoteTest::RecordedOf(int16_t Opcode) const {
  std::vector<std::vector<uint8_t>> frames;
  for (auto& frame : Recorded())
    if (frame.size() >= 4 && TcvMemory::ReadInt16(frame.data(), 2) == Opcode) frames.push_back(frame);
  return frames;
}

int16_t RemoteTest::OpenRemoteSession(const std::string& Database, const std::string& Server) {
  const TKdbResult session = KdbOpenSession((Database + "@" + Server).c_str());
  EXPECT_GT(session, 0);
  if (session <= 0) return 0;
  // The session is opened first because creating and opening the database need its handle. When
  // either fails, the result is 0 although the session itself stays open.
  const TKdbResult created = KdbCreateDatabase(int16_t(session), 0, Database.c_str(), 0, 0, u"");
  EXPECT_EQ(created, 0);
  const TKdbResult opened = KdbOpenDatabase(int16_t(session), Database.c_str(), u"", u"", 40960, 0);
  EXPECT_EQ(opened, 0);
  return created == 0 && opened == 0 ? int16_t(session) : 0;
}

// ---------------------------------------------------------------------------

TScriptedServer::TScriptedServer(const std::string& PipeFolder, const std::string& Server,
                                 std::vector<std::vector<uint8_t>> Responses)
    : FResponses(std::move(Responses)) {
  const std::string folder = PipeFolder + "/" + Server;
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/KestrelDBServer";
  // A socket file left by an earlier server would make bind fail.
  unlink(path.c_str());
  // SOCK_SEQPACKET keeps message boundaries, so one recv takes exactly one request.
  FListener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  EXPECT_EQ(bind(FListener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(FListener, 4), 0);
  EXPECT_EQ(pipe2(FWake, O_CLOEXEC), 0);
  FThread = std::thread([this] {
    // Both waits also watch the wake pipe, so the destructor can end the thread before or after a
    // client connects; 20 seconds without an event end it too.
    pollfd accepting[2] = {{FListener, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    if (poll(accepting, 2, 20000) <= 0 || accepting[1].revents) return;
    const int client = accept(FListener, nullptr, nullptr);
    size_t next = 0;
    for (;;) {
      pollfd entries[2] = {{client, POLLIN, 0}, {FWake[0], POLLIN, 0}};
      if (poll(entries, 2, 20000) <= 0 || entries[1].revents) break;
      // Peeking with MSG_TRUNC gives the full length of the waiting message without taking it; 0
      // means that the client has closed.
      const ssize_t length = recv(client, nullptr, 0, MSG_PEEK | MSG_TRUNC);
      if (length <= 0) break;
      std::vector<uint8_t> request(static_cast<size_t>(length), 0);
      KdbPipeRaiseSendBuffer(client);
      recv(client, request.data(), request.size(), 0);
      // Recorded before the answer goes out, so a client that has its answer finds its request in
      // the list.
      FRequests.push_back(request);
      if (next < FResponses.size()) {
        const auto& response = FResponses[next++];
        // Without MSG_NOSIGNAL a client that has already gone would end the test process by
        // SIGPIPE.
        send(client, response.data(), response.size(), MSG_NOSIGNAL);
      }
    }
    close(client);
  });
}

TScriptedServer::~TScriptedServer() {
  (void)!write(FWake[1], "x", 1);
  // The thread still polls these descriptors, so they are closed only after it has ended.
  FThread.join();
  close(FListener);
  close(FWake[0]);
  close(FWake[1]);
}

std::vector<std::vector<uint8_t>> TScriptedServer::Requests() const { return FRequests; }

// The low byte comes first: 3019, which is 0x0BCB, gives CB 0B.
std::vector<uint8_t> I16(int16_t Value) { return {uint8_t(Value & 0xFF), uint8_t((Value >> 8) & 0xFF)}; }

std::vector<uint8_t> I32(int32_t Value) {
  return {uint8_t(Value & 0xFF), uint8_t((Value >> 8) & 0xFF), uint8_t((Value >> 16) & 0xFF),
          uint8_t((Value >> 24) & 0xFF)};
}

// The size counts bytes and no zero follows: "srv" gives 03 00 00 00 73 72 76.
std::vector<uint8_t> TextField(const std::string& Text) {
  return I32(int32_t(Text.size())) + std::vector<uint8_t>(Text.begin(), Text.end());
}

std::vector<uint8_t> operator+(std::vector<uint8_t> A, const std::vector<uint8_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The opcode lands at offset 2, after the two marker bytes: opcode 3019 with I16(0) gives 02 00 CB
// 0B 00 00.
std::vector<uint8_t> ResponseFrame(int16_t Opcode, const std::vector<uint8_t>& Fields) {
  return I16(2) + I16(Opcode) + Fields;
}
