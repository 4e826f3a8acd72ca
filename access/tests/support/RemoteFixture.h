// The surroundings of the remote session's tests: the test server started
// as a child process on a private pipe folder, the requests it recorded,
// and a scripted server in a thread that answers with bytes a test gives.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "access/tests/support/AccessFixture.h"

class RemoteTest : public AccessTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the test server Server serving the databases of Data (the
  // scratch folder by default), with more options ("--fault", "3019:no-answer").
  void StartServer(const std::vector<std::string>& Options = {}, const std::string& Server = "srv",
                   const std::string& Data = "");
  // Starts one more test server, Server, on the same pipe folder and data;
  // it ends with the test.
  void StartOtherServer(const std::string& Server);
  // Ends it as SIGTERM does, or at once as a crash does.
  void StopServer();
  void KillServer();
  // The requests recorded since the start, each a whole frame.
  std::vector<std::vector<uint8_t>> Recorded() const;
  // The recorded requests of Opcode.
  std::vector<std::vector<uint8_t>> RecordedOf(int16_t Opcode) const;
  std::string RecordFile() const { return FDir / "requests.bin"; }
  const std::string& PipeFolder() const { return FPipeFolder; }
  // Moves the pipe folder to Folder (UTF-8, made here) before a server
  // starts.
  void UsePipeFolder(const std::string& Folder);

  // A session "db@srv" on a new database of the scratch folder, open: the
  // session handle (0 with a failure).
  int16_t OpenRemoteSession(const std::string& Database = "remote", const std::string& Server = "srv");

  pid_t FServer = -1;
  int FToServer = -1;

private:
  struct TServerProcess {
    pid_t Pid = -1;
    int ToServer = -1;
  };
  // Spawns the test server with Args and waits for its "ready".
  void Spawn(const std::vector<std::string>& Args, TServerProcess& Process);
  static void Stop(TServerProcess& Process);
  std::vector<TServerProcess> FOthers;
  std::string FPipeFolder;
};

// A server in a thread that takes one connection and answers each request
// with the next of Responses (no answer when it has none left); it records
// the requests.
class TScriptedServer {
public:
  TScriptedServer(const std::string& PipeFolder, const std::string& Server,
                  std::vector<std::vector<uint8_t>> Responses);
  ~TScriptedServer();
  std::vector<std::vector<uint8_t>> Requests() const;

private:
  int FListener = -1;
  std::vector<std::vector<uint8_t>> FResponses;
  std::vector<std::vector<uint8_t>> FRequests;
  std::thread FThread;
  int FWake[2] = {-1, -1};
};

// A response frame with its fields written by the writer.
std::vector<uint8_t> ResponseFrame(int16_t Opcode, const std::vector<uint8_t>& Fields);
// Little-endian field bytes.
std::vector<uint8_t> I16(int16_t Value);
std::vector<uint8_t> I32(int32_t Value);
std::vector<uint8_t> TextField(const std::string& Text);
std::vector<uint8_t> operator+(std::vector<uint8_t> A, const std::vector<uint8_t>& B);
