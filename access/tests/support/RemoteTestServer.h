// A database server for the tests of the remote session: it answers the
// requests of the operation table from the local engine of its own
// process.  Each connection is one client session; the connect request
// opens a local session, and every other request is decoded by its row and
// answered by the local flat call.  Handles go out in the local engine's
// numbers; a cursor, relation or statement of another connection is
// answered as invalid.
//
// A malformed request (unknown opcode, wrong marker, a count or length
// beyond the message, a block of the wrong size) is answered with the
// marker, its opcode (0 when unreadable) and -108, and serving goes on.
//
// Faults for tests are set per opcode.  The server is a test tool only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "access/KdbRemoteOperations.h"

enum class TRemoteFault : uint8_t {
  None,
  WrongMarker,
  WrongOpcode,
  EmptyResponse,
  ShortResponse,
  LongResponse,  // padded to LongResponseSize bytes
  NoAnswer,
  CloseConnection,
  RefuseChunk,  // a 3501 chunk answers -100 without its bytes
};

// Parses "wrong-marker", "no-answer", ...; None for an unknown name.
TRemoteFault RemoteFaultByName(const std::string& Name);

// What to do with a request's answer.
struct TRemoteAnswer {
  std::vector<uint8_t> Bytes;
  bool Send = true;
  bool Close = false;
};

class TRemoteTestServer {
public:
  // DataFolder: where the databases lie; a location is a name in it.
  explicit TRemoteTestServer(std::string DataFolder) : FDataFolder(std::move(DataFolder)) {}

  // One client connection's state.
  struct TConnection {
    int16_t Session = 0;
    // Blob transfers per cursor: the content read, or the bytes written.
    struct TBlobRead {
      int32_t Size = 0;
      bool Loaded = false;
      std::vector<uint8_t> Data;
    };
    struct TBlobWrite {
      int16_t Column = 0;
      std::vector<uint8_t> Data;
    };
    std::map<int16_t, TBlobRead> Reads;
    std::map<int16_t, TBlobWrite> Writes;
  };

  // Answers one request frame.
  TRemoteAnswer Serve(TConnection& Connection, const uint8_t* Data, size_t Size);
  // Ends the connection's local session.
  void Disconnect(TConnection& Connection);

  std::map<int16_t, TRemoteFault> Faults;
  int32_t LongResponseSize = 300000;

private:
  TKdbWireValues Dispatch(TConnection& Connection, int16_t Opcode, const TKdbWireValues& Request);
  // The first failing handle check of a request's fields: 0 or the result.
  int32_t CheckHandles(const TConnection& Connection, const TKdbRemoteOperation& Operation,
                       TKdbWireValues& Request) const;
  std::string Location(const std::string& Text) const;

  std::string FDataFolder;
};
