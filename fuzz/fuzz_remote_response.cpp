// Fuzz target: the remote session's reading of a server's answers, through
// the flat calls.  A server in a thread of this process answers the
// session's requests with the input's frames; the flat call then reads
// them into its caller's buffers.  Whatever the server sends, a call gives
// a result and writes only into its caller's buffers.
//
// Input: one byte choosing the call, then frames, each a 16-bit length and
// the bytes the server sends for the next request (after the connect).  The
// seeds are well-formed answers of every call.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "access/KdbCalls.h"
#include "access/KdbRemoteSession.h"
#include "foundation/Memory.h"
#include "fuzz/FuzzSupport.h"
#include "platform/os/PipeClient.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbLockFile.h"

using namespace kdbfuzz;

namespace {

// Must equal the session number in the connect answer that Serve sends, or the chosen call is not
// run.
constexpr TKdbSessionHandle Session = 1;
constexpr TKdbRelationHandle Relation = 5;
constexpr TKdbCursorHandle Cursor = 257;

// Run makes the flat call; Opcode only names the seed and picks the answers built for it.
struct TCall {
  int16_t Opcode;
  std::function<void()> Run;
};

// One call per row the session sends, with caller buffers of usual sizes.
const std::vector<TCall>& Calls() {
  // Static, so the captureless lambdas below can use them; their contents carry over from one
  // input to the next. Limits passed with them stay at 255 or below, and calls that return two
  // texts use text at 0 and at 128 with limits of 100, so the two cannot overlap.
  static char text[256];
  static char16_t wide[256];
  // Records as large as a record size can be: the calls that send a
  // record take its size from the server, as a caller sizes its buffer.
  static uint8_t bytes[32768];
  // The position in this table is what the input's first byte selects, so adding or moving a row
  // in the middle changes the meaning of stored inputs. Keep it at 256 rows or fewer, and each
  // opcode once, since the seeds are named after it.
  static const std::vector<TCall> calls = {
      {1000, [] { KdbCreateDatabase(Session, 0, "db", 0, 0, u""); }},
      {1001, [] { KdbOpenDatabase(Session, "db", u"", u"", 0, 0); }},
      {1002, [] { KdbCloseDatabase(Session); }},
      {1004, [] { KdbIsSingleFileDatabase(Session); }},
      {1006, [] { KdbGetTableNames(Session, text, 255); }},
      {1009,
       [] {
         int16_t error = 0;
         KdbGetLastError(Session, &error, text, 255);
       }},
      {1010, [] { KdbGetErrorSource(Session, wide, 255); }},
      {1011, [] { KdbOpenTable(Session, u"T", u"", 0, 0, 0); }},
      {1026,
       [] {
         // The call is given no size, so these two elements are all the room it has.
         int16_t info[2];
         KdbGetSessionInfo(Session, info);
       }},
      {1027, [] { KdbGetTableLinks(Session, wide, 255); }},
      {1030, [] { KdbCompileCondition(Session, {Cursor}, 0, bytes, u"x", 64); }},
      {1033,
       [] {
         TKdbIndexInfo info;
         KdbGetIndexInfo(Relation, "I", &info);
       }},
      {1040, [] { KdbFindTable(Session, u"T"); }},
      {1050, [] { KdbCompileExpression(Session, 0, {Cursor}, bytes, u"x", 64); }},
      {1055,
       [] {
         TKdbSessionConfig config;
         KdbGetSessionConfig(Session, &config);
       }},
      {2000, [] { KdbGetTableName(Relation, text, 255, 0); }},
      {2001, [] { KdbGetMasterLink(Relation, text, text + 128, 100, 100); }},
      {2006,
       [] {
         TKdbCheckSpec check;
         KdbGetCheck(Relation, 1, &check);
       }},
      {2008,
       [] {
         TKdbFulltextIndexInfo info;
         KdbGetFulltextIndex(Relation, 1, &info);
       }},
      {2009, [] { KdbGetIndexNames(Relation, text, 255); }},
      {2010, [] { KdbGetLinkedTableNames(Relation, text, 40); }},
      {2011, [] { KdbGetIndexDefinition(Relation, "I", text, 255, 0, 0); }},
      {2015,
       [] {
         TKdbTableSpec table;
         KdbGetTableInfo(Relation, &table);
       }},
      {2018,
       [] {
         TKdbIntegrityRuleSpec key;
         KdbGetForeignKey(Relation, 1, &key);
       }},
      {2019, [] { KdbGetLinkInfo(Relation, Relation, text, text + 128, 100, 100); }},
      {2022,
       [] {
         TKdbKeywordIndexSpec definition;
         KdbCreateKeywordIndex(Relation, &definition, nullptr);
       }},
      {2025, [] { KdbGetTableRecordCount(Relation); }},
      {2026, [] { KdbGetRelationFieldNames(Relation, Relation, text, 255); }},
      {2027,
       [] {
         TKdbTableStatistics statistics;
         KdbGetTableStatistics(Relation, &statistics);
       }},
      {2030, [] { KdbExpandTableFileName(Relation, "f", text, 255); }},
      {3000, [] { KdbOpenCursor(Relation, "C"); }},
      {3009,
       [] {
         int16_t exactness = 0;
         KdbResolveLink(Cursor, 1, u"x", &exactness);
       }},
      {3010, [] { KdbGetCurrentIndexName(Cursor, text, 255); }},
      {3019, [] { KdbFirst(Cursor); }},
      {3025,
       [] {
         TKdbFieldSpec field;
         KdbGetFieldDef(Cursor, 1, &field);
       }},
      {3034,
       [] {
         const int32_t one = 1;
         KdbMarkRecords(Cursor, &one, 1);
       }},
      {3052, [] { KdbGetCursorRelation(Cursor); }},
      {3053, [] { KdbGetKeyText(Cursor, text, 255); }},
      {3058,
       [] {
         uint8_t flag = 0;
         KdbLocateKey(Cursor, "I", u"k", &flag);
       }},
      {3059,
       [] {
         uint8_t flag = 0;
         KdbLocateRecordKey(Cursor, "I", bytes, &flag);
       }},
      {3060,
       [] {
         TKdbLockInfo info;
         KdbGetLockInfo(Cursor, &info);
       }},
      {3067, [] { KdbOpenRelationCursor(Cursor, bytes, "R"); }},
      {3069, [] { KdbCompileCursorExpression(Cursor, bytes, u"x", 64); }},
      {3073, [] { KdbLinkToMaster(Cursor, Cursor, 1, "a", "b"); }},
      {3086, [] { KdbGetRecord(Cursor, bytes, 100); }},
      {3116, [] { KdbGetLinkText(Cursor, 1, 1, wide, 255); }},
      {3500,
       [] {
         uint16_t typeWord = 0;
         KdbOpenBlob(Cursor, 1, -1, &typeWord);
       }},
      {3501, [] { KdbReadBlob(Cursor, bytes, 500); }},
      {3503, [] { KdbWriteBlob(Cursor, 1, bytes, 300); }},
      {4010, [] { KdbCloseStatement(257); }},
  };
  return calls;
}

// Opened once in the preparation and kept for the whole process; Serve accepts one connection from
// it for each input.
int Listener = -1;

// The pipe folder of this process and its listening socket.
void PrepareResponses() {
  RegisterKdbAccess();
  const std::string base = FreshDir("pipes");
  chmod(base.c_str(), 0700);
  mkdir((base + "/fuzz").c_str(), 0700);
  // Has to be set before the first KdbOpenSession. The subfolder's name is the part after the @ in
  // "db@fuzz".
  setenv("KDB_PIPE_DIR", base.c_str(), 1);
  const std::string path = base + "/fuzz/KestrelDBServer";
  // A SEQPACKET socket keeps message boundaries, so one recv takes one request and one send
  // delivers one frame, with no length in front.
  Listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused too: the zeroed address must keep a null byte after the path.
  if (path.size() >= sizeof address.sun_path) Finding("the pipe folder's path is too long");
  std::memcpy(address.sun_path, path.data(), path.size());
  // Listening starts here, before any server thread exists, so a client can connect even if Serve
  // has not reached accept yet.
  if (bind(Listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(Listener, 2) != 0)
    Finding("cannot listen");
}

KDB_FUZZ_PREPARATION(PrepareResponses);

// Low byte first, as the frames carry it: 257 gives 1, 1 and 300 gives 0x2C, 1.
std::vector<uint8_t> I16(int16_t Value) { return {uint8_t(Value & 0xFF), uint8_t((Value >> 8) & 0xFF)}; }

// Takes one connection: answers the connect with session 1, then each
// request with the next frame; closes when the frames are spent.
void Serve(std::vector<std::vector<uint8_t>> Frames) {
  const int client = accept(Listener, nullptr, nullptr);
  if (client < 0) return;
  // A frame goes out as one message and must fit the send buffer whole; an input's length field
  // allows up to 65535 bytes.
  KdbPipeRaiseSendBuffer(client);
  // Three 16-bit values, 2, 1 and 1, answer the connect, so the input's first frame meets the
  // request after it. Frames is this thread's own copy, so the insertion does not touch the
  // caller's list.
  Frames.insert(Frames.begin(), std::vector<uint8_t>{2, 0, 1, 0, 1, 0});
  std::vector<uint8_t> request(1 << 16);
  for (const auto& frame : Frames) {
    // The request's content is ignored; it only paces the answers, one frame for each. Zero or an
    // error means the client has gone, and the remaining frames are dropped.
    if (recv(client, request.data(), request.size(), 0) <= 0) break;
    // Without MSG_NOSIGNAL a client that has already closed would raise SIGPIPE and end the whole
    // process.
    send(client, frame.data(), frame.size(), MSG_NOSIGNAL);
  }
  // A client still waiting for an answer now sees the connection end.
  close(client);
}

// The reverse of the splitting in LLVMFuzzerTestOneInput: the table index, then each frame behind
// its length, low byte first.
std::string Seed(size_t Index, const std::vector<std::vector<uint8_t>>& Frames) {
  std::string input(1, char(Index));
  for (const auto& frame : Frames) {
    input += char(frame.size() & 0xFF);
    input += char(frame.size() >> 8);
    input.append(frame.begin(), frame.end());
  }
  return input;
}

// A well-formed answer of Opcode: result 0, texts and blocks of their
// record sizes.
std::vector<uint8_t> Answer(int16_t Opcode, int32_t Raw = 0) {
  // Opcode must have a row in the operation table, as row is used unchecked.
  const TKdbRemoteOperation* row = KdbRemoteOperation(Opcode);
  TKdbWireValues values(row->Response.size());
  for (size_t f = 0; f < values.size(); ++f) {
    const TKdbWireField& field = row->Response[f];
    // Only the first field of a Plain row is 0, the result; other rows carry 1 there, as do all
    // later fields.
    values[f].Number = f == 0 && row->Result == TKdbWireResult::Plain ? 0 : 1;
    // A Raw field has no size of its own in the row, so the caller gives it.
    values[f].Bytes = std::string(field.Kind == TKdbWire::Raw ? size_t(Raw) : size_t(field.Size), 'a');
    values[f].Wide = u"Name";
  }
  // The writer also gets the request the answer belongs to. Every number in it is set to Raw, so
  // whichever one states the length agrees with the raw bytes: Answer(3501, 500) matches the 500
  // bytes that KdbReadBlob asks for.
  TKdbWireValues request(row->Request.size());
  for (TKdbWireValue& value : request) value.Number = Raw;
  std::vector<uint8_t> frame = I16(KdbResponseMarker);
  const std::vector<uint8_t> code = I16(Opcode);
  frame.insert(frame.end(), code.begin(), code.end());
  TKdbFormatter writer(frame);
  // The marker and opcode already fill the first four bytes; the fields must follow them.
  writer.SetPosition(writer.Size());
  KdbWriteWireFields(writer, row->Response, values, &request);
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const auto& calls = Calls();
  // The remainder makes every byte a valid choice: with 50 rows, 52 selects index 2, opcode 1002.
  const TCall& call = calls[input.TakeByte() % calls.size()];
  std::vector<std::vector<uint8_t>> frames;
  const std::string_view rest = input.Rest();
  // At most 16 frames are taken, and a single byte left at the end is ignored. Each pass moves on
  // by at least two bytes, so a length of 0 cannot stall the loop.
  for (size_t at = 0; at + 2 <= rest.size() && frames.size() < 16;) {
    // A length beyond the input is cut to what is left: 300 with 10 bytes remaining gives 10. The
    // loop condition keeps the subtraction from wrapping.
    const size_t length =
        std::min(size_t(uint8_t(rest[at])) | size_t(uint8_t(rest[at + 1])) << 8, rest.size() - at - 2);
    frames.emplace_back(rest.begin() + long(at) + 2, rest.begin() + long(at + 2 + length));
    at += 2 + length;
  }
  // Started before the session opens, because KdbOpenSession waits on this thread for the answer
  // to its connect.
  std::thread server(Serve, frames);
  const TKdbResult session = KdbOpenSession("db@fuzz");
  if (session == Session) {
    // Set before the call, to limit the wait for an answer that does not come.
    KdbRemoteSessionOf(Session)->Timeout = 1000;
    call.Run();
    // Frees session number 1 for the next input and sends a request of its own, which takes a
    // further frame if one is left.
    KdbCloseSession(Session);
  } else if (session > 0) {
    // Each input closes its session, so a number other than 1 means that an earlier one is still
    // held.
    Finding("a second session");
  }
  // Must come after the close, which lets a recv still waiting in Serve return; without the join,
  // two threads could accept on Listener during the next input.
  server.join();
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  const auto& calls = Calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    const int16_t opcode = calls[i].Opcode;
    std::vector<std::vector<uint8_t>> frames;
    // Reading and writing a blob take several requests, so their seeds need one answer for each,
    // in the order sent.
    if (opcode == 3501) {
      frames = {Answer(3501, 500), Answer(3502)};
    } else if (opcode == 3503) {
      frames = {Answer(3503), Answer(3504), Answer(3505)};
    } else if (opcode == 3059 || opcode == 3067) {
      // These two calls send a record and first ask the server for its size, so that answer comes
      // before their own.
      frames = {Answer(3085), Answer(opcode)};
    } else {
      frames = {Answer(opcode)};
    }
    // Answers the request of KdbCloseSession, which follows every call.
    frames.push_back(Answer(1003));
    WriteSeed(Dir, "op" + std::to_string(opcode), Seed(i, frames));
  }
}
