/*
 * Runs the pipe client against sockets that the tests open themselves in a temporary base folder.
 * The fixture points KDB_PIPE_DIR there, and Listen plays the server's part. The tests cover the
 * mapping of names to paths, the choice and check of the base folder, message boundaries,
 * time-outs, and the errors for oversized messages and absent peers.
 */
#include "platform/os/PipeClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// Gives each test its own base folder and closes the listener afterwards. KDB_PIPE_DIR is shared
// by the whole process, so TearDown removes it.
class PipeClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Mode 0700 is needed: Open refuses a base folder that group or others may write.
    mkdir(Base().c_str(), 0700);
    setenv("KDB_PIPE_DIR", Base().c_str(), 1);
  }
  void TearDown() override {
    if (FListener >= 0) close(FListener);
    unsetenv("KDB_PIPE_DIR");
  }
  std::string Base() const { return FDir / "p"; }
  // A listening socket for the pipe Name of Server.
  void Listen(const std::string& Server, const std::string& Name = "KestrelDBServer") {
    // The folder takes Server as given while the client folds it to lower case, so tests must pass
    // a lower-case name.
    mkdir((Base() + "/" + Server).c_str(), 0700);
    const std::string path = Base() + "/" + Server + "/" + Name;
    FListener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(bind(FListener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(FListener, 2), 0);
  }
  // The exception holds wide text; UTF-8 lets it be compared with plain literals.
  std::string Reason(const EKdbPipeError& E) { return WideToUtf8(E.Message()); }

  TTempDir FDir;
  int FListener = -1;
};

TEST_F(PipeClientTest, PipeNamesMapToSocketPaths) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string lowerHost = host;
  for (char& ch : lowerHost) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  struct TCase {
    std::string Server;
    bool Valid;
    std::string Path;
  };
  // The 120 x's form a plain name and fail only on the path length; the other refused names are
  // empty, "..", or contain a separator.
  const std::vector<TCase> cases = {
      {"Srv1", true, Base() + "/srv1/KestrelDBServer"},
      {".", true, Base() + "/" + lowerHost + "/KestrelDBServer"},
      {"", false, ""},
      {"..", false, ""},
      {"a/b", false, ""},
      {"a\\b", false, ""},
      {std::string(120, 'x'), false, ""},
  };
  for (const TCase& c : cases) {
    std::string path;
    std::string error;
    EXPECT_EQ(KdbPipeSocketPath(c.Server, "KestrelDBServer", path, error), c.Valid) << c.Server;
    if (c.Valid) {
      EXPECT_EQ(path, c.Path);
    } else {
      EXPECT_FALSE(error.empty()) << c.Server;
    }
  }
}

TEST_F(PipeClientTest, BaseFolderComesFromTheEnvironment) {
  EXPECT_EQ(KdbPipeBaseFolder(), Base());
  unsetenv("KDB_PIPE_DIR");
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // Kept so that the variable can be put back at the end; an empty value is treated as unset.
  const std::string saved = runtime ? runtime : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/test", 1);
  EXPECT_EQ(KdbPipeBaseFolder(), "/run/user/test/kestreldb");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(KdbPipeBaseFolder(), "/tmp/kestreldb-" + std::to_string(getuid()));
  if (!saved.empty()) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// A folder others may write is refused: another user could put a socket
// in the server's place.
TEST_F(PipeClientTest, FolderOpenToOthersIsRefused) {
  Listen("srv");
  TKdbClientNamedPipe pipe("srv", "KestrelDBServer");
  // Shows that the listener and the folder are accepted at first, so the refusals below come from
  // the mode alone.
  EXPECT_NO_THROW(pipe.Open());
  pipe.Close();
  // 0777 opens the folder to group and others, 0720 to the group only, 0702 to others only; one
  // write bit is enough for a refusal.
  for (mode_t mode : {0777, 0720, 0702}) {
    chmod(Base().c_str(), mode);
    try {
      pipe.Open();
      ADD_FAILURE() << "mode " << std::oct << mode;
    } catch (const EKdbPipeError& e) {
      EXPECT_NE(Reason(e).find("others may write"), std::string::npos) << Reason(e);
    }
  }
  chmod(Base().c_str(), 0700);
  // A base folder that does not exist fails in the folder check, before a socket is made.
  setenv("KDB_PIPE_DIR", (FDir / "fehlt").c_str(), 1);
  EXPECT_THROW(pipe.Open(), EKdbPipeError);
}

TEST_F(PipeClientTest, MessagesArriveWholeAndTimeoutsRaise) {
  Listen("srv");
  TKdbClientNamedPipe pipe("srv", "KestrelDBServer");
  pipe.Open();
  const int server = accept(FListener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  // The same thread sends and later reads, so both messages must fit into the socket's buffer or
  // send would block for ever. 1 << 22 is 4194304 bytes, well above the 300004 sent.
  int size = 1 << 22;
  setsockopt(server, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);

  // A 300,000-byte message into a small buffer comes whole.
  std::vector<uint8_t> big(300000);
  // Varying bytes reveal a shifted or cut message, which a constant fill would hide.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  ASSERT_EQ(send(server, big.data(), big.size(), 0), ssize_t(big.size()));
  ASSERT_EQ(send(server, "next", 4, 0), 4);
  std::vector<uint8_t> buffer(8192);
  ASSERT_EQ(pipe.Read(buffer), 300000);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), buffer.begin()));
  // The second read gets only "next", so the first took exactly one message. The buffer is still
  // 300000 bytes long; the count tells what is new.
  ASSERT_EQ(pipe.Read(buffer), 4);
  EXPECT_EQ(std::memcmp(buffer.data(), "next", 4), 0);

  pipe.Timeout = 50;
  try {
    pipe.Read(buffer);
    ADD_FAILURE() << "no time-out";
  } catch (const EKdbPipeError& e) {
    EXPECT_EQ(Reason(e), "Timeout while waiting for response");
  }

  // A message larger than the system takes is a write failure.
  std::vector<uint8_t> huge(64 << 20);
  EXPECT_THROW(pipe.Write(huge.data(), int32_t(huge.size())), EKdbPipeError);

  // A peer that has gone: an error, not a signal.
  close(server);
  // Nothing is queued any more, so the closed peer shows as a length of 0, just like an empty
  // message.
  EXPECT_EQ(pipe.Read(buffer), 0);
  EXPECT_THROW(pipe.Write("x", 1), EKdbPipeError);
}

TEST_F(PipeClientTest, MissingServerFailsWithTheSystemText) {
  // The base folder exists and passes its check; connect is what fails, as no socket lies below
  // "nobody".
  TKdbClientNamedPipe pipe("nobody", "KestrelDBServer");
  try {
    pipe.Open();
    ADD_FAILURE() << "opened";
  } catch (const EKdbPipeError& e) {
    EXPECT_NE(Reason(e).find("No such file or directory"), std::string::npos) << Reason(e);
  }
  EXPECT_FALSE(pipe.IsOpen());
}

}  // namespace
