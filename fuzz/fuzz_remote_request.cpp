// Fuzz target: the test server's reading of requests, against a small
// database: a connection with its session, a table and a cursor.  Input:
// frames, each a 16-bit length and its bytes.  Every frame gets an answer
// with the response marker; nothing may crash the server.
//
// The seeds are well-formed requests of every row, for the fixture's
// session, relation and cursor.
#include <cstdlib>

#include "access/KdbCalls.h"
#include "access/tests/support/RemoteTestServer.h"
#include "foundation/Memory.h"
#include "fuzz/FuzzSupport.h"
#include "storage/KdbColumnDef.h"

using namespace kdbfuzz;

namespace {

struct TFixture {
  std::unique_ptr<TRemoteTestServer> Server;
  TRemoteTestServer::TConnection Connection;
};

std::vector<uint8_t> Frame(int16_t Opcode, const TKdbWireValues& Values) {
  std::vector<uint8_t> bytes;
  TKdbFormatter writer(bytes);
  writer.WriteInt16(KdbRequestMarker);
  writer.WriteInt16(Opcode);
  KdbWriteWireFields(writer, KdbRemoteOperation(Opcode)->Request, Values);
  return bytes;
}

int32_t Answer(TFixture& Fixture, const std::vector<uint8_t>& Bytes) {
  const TRemoteAnswer answer = Fixture.Server->Serve(Fixture.Connection, Bytes.data(), Bytes.size());
  if (answer.Bytes.size() < 6 || TcvMemory::ReadInt16(answer.Bytes.data(), 0) != KdbResponseMarker)
    Finding("a request without a proper answer");
  return TcvMemory::ReadInt16(answer.Bytes.data(), 4);
}

// The session (1), the table Kunden (relation 1) and a cursor on it.
TFixture& Fixture() {
  static TFixture fixture = [] {
    RegisterKdbAccess();
    TFixture made;
    const std::string dir = FreshDir("server");
    made.Server = std::make_unique<TRemoteTestServer>(dir);
    Answer(made, Frame(KdbOpConnect, {TKdbWireValue::Of(std::string("db"))}));
    Answer(made, Frame(1000, {1, 0, TKdbWireValue::Of(std::string("db")), 0, 0, TKdbWireValue()}));
    TKdbTableSpec table;
    table.SetTableName("Kunden");
    table.SetLevel(5);
    TKdbWireValue fields;
    for (const TKdbFieldSpec& field :
         {MakeFieldSpec(0, "Id", ctRecordId, 1, 0, ""), MakeFieldSpec(0, "Name", ctString, 20, 0, ""),
          MakeFieldSpec(0, "Note", ctMemo, 0, 0, "")})
      fields.Items.emplace_back(reinterpret_cast<const char*>(field.Bytes.data()), field.Bytes.size());
    Answer(made, Frame(1001, {1, TKdbWireValue::Of(std::string("db")), TKdbWireValue(), TKdbWireValue(), 0}));
    Answer(
        made,
        Frame(1031,
              {1, TKdbWireValue::Of(std::string(reinterpret_cast<const char*>(table.Bytes.data()), table.Bytes.size())),
               fields, TKdbWireValue(), TKdbWireValue()}));
    made.Server->Disconnect(made.Connection);
    return made;
  }();
  return fixture;
}

const TFuzzPreparation preparation([] { Fixture(); });

// Opens the connection's session, table and cursor afresh.
void Reconnect(TFixture& Fixture) {
  Fixture.Server->Disconnect(Fixture.Connection);
  Answer(Fixture, Frame(KdbOpConnect, {TKdbWireValue::Of(std::string("db"))}));
  Answer(Fixture, Frame(1001, {1, TKdbWireValue::Of(std::string("db")), TKdbWireValue(), TKdbWireValue(), 0}));
  Answer(Fixture, Frame(1011, {1, TKdbWireValue::Of(std::u16string(u"Kunden")), TKdbWireValue(), 0xFFFF, 0, 0}));
  Answer(Fixture, Frame(3000, {1, TKdbWireValue::Of(std::string("C"))}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFixture& fixture = Fixture();
  Reconnect(fixture);
  for (size_t at = 0; at + 2 <= Size;) {
    const size_t length = std::min(size_t(Data[at] | Data[at + 1] << 8), Size - at - 2);
    at += 2;
    const TRemoteAnswer answer = fixture.Server->Serve(fixture.Connection, Data + at, length);
    if (answer.Send && (answer.Bytes.size() < 4 || TcvMemory::ReadInt16(answer.Bytes.data(), 0) != KdbResponseMarker))
      Finding("a request without a proper answer");
    at += length;
  }
  fixture.Server->Disconnect(fixture.Connection);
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
