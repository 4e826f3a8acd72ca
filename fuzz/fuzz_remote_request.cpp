// Fuzz target: the test server's reading of requests, against a small
// database: a connection with its session, a table and a cursor.  Input:
// frames, each a 16-bit length and its bytes.  Every frame gets an answer
// with the response marker; nothing may crash the server.
//
// The seeds are well-formed requests of every row, for the fixture's
// session, relation and cursor.
#include <filesystem>

#include "access/KdbCalls.h"
#include "access/tests/support/RemoteTestServer.h"
#include "foundation/Memory.h"
#include "fuzz/FuzzSupport.h"
#include "storage/KdbColumnDef.h"

using namespace kdbfuzz;

namespace {

std::vector<uint8_t> Frame(int16_t Opcode, const TKdbWireValues& Values) {
  std::vector<uint8_t> bytes;
  TKdbFormatter writer(bytes);
  writer.WriteInt16(KdbRequestMarker);
  writer.WriteInt16(Opcode);
  KdbWriteWireFields(writer, KdbRemoteOperation(Opcode)->Request, Values);
  return bytes;
}

void Answer(TRemoteTestServer& Server, TRemoteTestServer::TConnection& Connection, const uint8_t* Data, size_t Size) {
  const TRemoteAnswer answer = Server.Serve(Connection, Data, Size);
  if (answer.Send && (answer.Bytes.size() < 6 || TcvMemory::ReadInt16(answer.Bytes.data(), 0) != KdbResponseMarker))
    Finding("a request without a proper answer");
}

void Answer(TRemoteTestServer& Server, TRemoteTestServer::TConnection& Connection, int16_t Opcode,
            const TKdbWireValues& Values) {
  const std::vector<uint8_t> frame = Frame(Opcode, Values);
  Answer(Server, Connection, frame.data(), frame.size());
}

TKdbWireValue Text(const std::string& Value) { return TKdbWireValue::Of(Value); }

// Connects, opens the database "db" and its table Kunden (relation 1) and
// a cursor on it.
void Connect(TRemoteTestServer& Server, TRemoteTestServer::TConnection& Connection) {
  Answer(Server, Connection, KdbOpConnect, {Text("db")});
  Answer(Server, Connection, 1001, {1, Text("db"), TKdbWireValue(), TKdbWireValue(), 0});
  Answer(Server, Connection, 1011, {1, TKdbWireValue::Of(std::u16string(u"Kunden")), TKdbWireValue(), 0xFFFF, 0, 0});
  Answer(Server, Connection, 3000, {1, Text("C")});
}

// The files of the database "db" with its table Kunden, made once.
const TFileSet& Database() {
  static const TFileSet files = [] {
    RegisterKdbAccess();
    const std::string dir = FreshDir("make");
    TRemoteTestServer server(dir);
    TRemoteTestServer::TConnection connection;
    Answer(server, connection, KdbOpConnect, {Text("db")});
    Answer(server, connection, 1000, {1, 0, Text("db"), 0, 0, TKdbWireValue()});
    Answer(server, connection, 1001, {1, Text("db"), TKdbWireValue(), TKdbWireValue(), 0});
    TKdbTableSpec table;
    table.SetTableName("Kunden");
    table.SetLevel(5);
    TKdbWireValue fields;
    for (const TKdbFieldSpec& field :
         {MakeFieldSpec(0, "Id", ctRecordId, 1, 0, ""), MakeFieldSpec(0, "Name", ctString, 20, 0, ""),
          MakeFieldSpec(0, "Note", ctMemo, 0, 0, "")})
      fields.Items.emplace_back(reinterpret_cast<const char*>(field.Bytes.data()), field.Bytes.size());
    Answer(server, connection, 1031,
           {1, Text(std::string(reinterpret_cast<const char*>(table.Bytes.data()), table.Bytes.size())), fields,
            TKdbWireValue(), TKdbWireValue()});
    server.Disconnect(connection);
    return ReadFolder(dir + "/db");
  }();
  return files;
}

KDB_FUZZ_PREPARATION([] { Database(); });

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Each input starts from the same database.
  const std::string dir = FreshDir("work");
  std::filesystem::create_directory(dir + "/db");
  WriteFolder(dir + "/db", Database());
  TRemoteTestServer server(dir);
  TRemoteTestServer::TConnection connection;
  Connect(server, connection);
  for (size_t at = 0; at + 2 <= Size;) {
    const size_t length = std::min(size_t(Data[at] | Data[at + 1] << 8), Size - at - 2);
    at += 2;
    Answer(server, connection, Data + at, length);
    at += length;
  }
  server.Disconnect(connection);
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  for (const TKdbRemoteOperation& row : KdbRemoteOperations()) {
    TKdbWireValues values(row.Request.size());
    for (size_t f = 0; f < row.Request.size(); ++f) {
      const TKdbWireField& field = row.Request[f];
      values[f].Number = field.Kind == TKdbWire::Int32 ? 4 : 1;
      values[f].Bytes = field.Size > 0 ? std::string(size_t(field.Size), '\0') : std::string("Name");
      values[f].Wide = u"Name";
      if (field.Kind == TKdbWire::Blocks) values[f].Items = {std::string(size_t(field.Size), '\0')};
      if (field.Kind == TKdbWire::CursorList || field.Kind == TKdbWire::HandleBlock) values[f].Handles = {1};
    }
    const std::vector<uint8_t> frame = Frame(row.Opcode, values);
    std::string input = {char(frame.size() & 0xFF), char(frame.size() >> 8)};
    input.append(frame.begin(), frame.end());
    WriteSeed(Dir, "op" + std::to_string(row.Opcode), input);
  }
}
