/*
 * Answers remote requests by running them on the local engine, one frame in and at most one frame
 * out. Serve decodes the frame by its operation's signature, looks for a fault set for the opcode,
 * has CheckHandles compare the handles with the connection's session, and passes the values to
 * Dispatch, whose results it encodes and, for some faults, damages. What lasts between requests
 * lies in TConnection: the session and the blob transfers of each cursor. A connect must therefore
 * come before calls that name a session, cursor, table or relation, and a blob transfer must be
 * opened before its chunks.
 */
#include "access/tests/support/RemoteTestServer.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "access/KdbCalls.h"
#include "foundation/Memory.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbLockFile.h"

namespace {

using TServer = TRemoteTestServer;
using TValues = TKdbWireValues;
using TConnection = TRemoteTestServer::TConnection;

// The largest caller buffer the server makes for a request.
constexpr int32_t MaxBuffer = 1 << 24;

// The pointer belongs to the value and holds only while that lives unchanged. An empty field
// becomes an empty text, not a null pointer.
const char* Str(const TKdbWireValue& Value) { return Value.Bytes.c_str(); }
const char16_t* WStr(const TKdbWireValue& Value) { return Value.Wide.c_str(); }

// A block shorter than the record leaves the rest as the record's constructor made it; a longer
// one is cut at the record's size.
template <class TRecord>
TRecord RecordOf(const TKdbWireValue& Value) {
  TRecord record;
  std::memcpy(record.Bytes.data(), Value.Bytes.data(), std::min(Value.Bytes.size(), record.Bytes.size()));
  return record;
}
template <class TRecord>
TKdbWireValue BlockOf(const TRecord& Record) {
  // Built with an explicit length, so zero bytes within the record do not end the block.
  return TKdbWireValue::Of(std::string(reinterpret_cast<const char*>(Record.Bytes.data()), Record.Bytes.size()));
}
// Each item is read as a record of its own, so a short item cannot shift the ones after it, and
// the list's size can serve as the engine's count.
template <class TRecord>
std::vector<TRecord> ListOf(const TKdbWireValue& Value) {
  std::vector<TRecord> list;
  for (const std::string& item : Value.Items) list.push_back(RecordOf<TRecord>(TKdbWireValue::Of(item)));
  return list;
}

// A caller buffer of Capacity characters and a zero, filled by Call.
TKdbWireValue TextOut(int32_t Capacity, const std::function<void(char*, int32_t)>& Call) {
  // The extra character leaves room for the closing zero: Capacity 20 makes 21 bytes, and after a
  // call that writes "Kunde" the cut below leaves 5.
  std::string buffer(size_t(std::clamp(Capacity, 0, MaxBuffer)) + 1, '\0');
  Call(buffer.data(), Capacity);
  buffer.resize(std::strlen(buffer.c_str()));
  return TKdbWireValue::Of(buffer);
}
TKdbWireValue WideOut(int32_t Capacity, const std::function<void(char16_t*, int32_t)>& Call) {
  std::u16string buffer(size_t(std::clamp(Capacity, 0, MaxBuffer)) + 1, u'\0');
  Call(buffer.data(), Capacity);
  // Going through c_str finds the first zero; the buffer's own size would still count the unused
  // tail.
  buffer.resize(std::u16string(buffer.c_str()).size());
  return TKdbWireValue::Of(buffer);
}
// The first result and the text a call writes into a buffer of Capacity.
TKdbWireValues TextAnswer(int32_t Capacity, const std::function<TKdbResult(char*, int32_t)>& Call) {
  TKdbResult r = 0;
  // The call runs here, before the answer is built: inside the braces r would be copied first,
  // while it is still 0.
  TKdbWireValue text = TextOut(Capacity, [&](char* Buffer, int32_t MaxLen) { r = Call(Buffer, MaxLen); });
  return {r, text};
}
TKdbWireValues WideAnswer(int32_t Capacity, const std::function<TKdbResult(char16_t*, int32_t)>& Call) {
  TKdbResult r = 0;
  TKdbWireValue text = WideOut(Capacity, [&](char16_t* Buffer, int32_t MaxLen) { r = Call(Buffer, MaxLen); });
  return {r, text};
}
// The first result and the record a call fills.
template <class TRecord, class TCall>
TKdbWireValues WithRecord(TCall&& Call) {
  TRecord record;
  const TKdbResult r = Call(&record);
  // The record is added whatever the result is, so after an error it carries what the call left in
  // it.
  return {r, BlockOf(record)};
}

// The code of a counted buffer after a successful compile.
TKdbWireValue CodeOf(TKdbResult Result, const std::vector<uint8_t>& Buffer) {
  // The buffer starts with a four-byte count and the code follows. With 100 bytes a count of 10
  // gives bytes 4 to 13, while 97 exceeds the 96 that remain and gives an empty code, as a failed
  // compile does.
  if (Result != 0 || Buffer.size() < 4) return TKdbWireValue::Of(std::string());
  const int32_t count = TcvMemory::ReadInt32(Buffer.data(), 0);
  if (count < 0 || size_t(count) > Buffer.size() - 4) return TKdbWireValue::Of(std::string());
  return TKdbWireValue::Of(std::string(reinterpret_cast<const char*>(Buffer.data()) + 4, size_t(count)));
}
// Keeps the low byte of each handle, so 0x0305 becomes 5; order and duplicates stay as they came.
TKdbTableHdlList LowBytes(const std::vector<int16_t>& Handles) {
  TKdbTableHdlList list;
  for (int16_t handle : Handles) list.push_back(int16_t(handle & 0xFF));
  return list;
}
// A record buffer of the cursor's size at least, so the engine reads no
// further than the request's bytes.
std::vector<uint8_t> RecordBuffer(int16_t Cursor, const std::string& Bytes) {
  const TKdbResult size = KdbGetRecordSize(Cursor);
  // A negative size is an error code and counts as 0. For a record of 40 bytes, 3 bytes from the
  // client become 40 with zeros behind them; bytes beyond the record size are kept.
  std::vector<uint8_t> buffer(std::max<size_t>(Bytes.size(), size_t(std::max(size, 0))), 0);
  std::memcpy(buffer.data(), Bytes.data(), Bytes.size());
  return buffer;
}

// Writes the header and the first response field only, for requests whose fields could not be
// read.
void WriteFrameResult(TKdbFormatter& Out, int16_t Opcode, int32_t Result) {
  Out.WriteInt16(KdbResponseMarker);
  Out.WriteInt16(Opcode);
  const TKdbRemoteOperation* operation = KdbRemoteOperation(Opcode);
  // The client reads the result in the width its operation declares, so a 32-bit result must not
  // be sent as 16 bits. An unknown opcode has no declaration and gets 16.
  if (operation && operation->Response[0].Kind == TKdbWire::Int32)
    Out.WriteInt32(Result);
  else
    Out.WriteInt16(int16_t(Result));
}

}  // namespace

TRemoteFault RemoteFaultByName(const std::string& Name) {
  static const std::map<std::string, TRemoteFault> names = {
      {"wrong-marker", TRemoteFault::WrongMarker}, {"wrong-opcode", TRemoteFault::WrongOpcode},
      {"empty", TRemoteFault::EmptyResponse},      {"short", TRemoteFault::ShortResponse},
      {"long", TRemoteFault::LongResponse},        {"no-answer", TRemoteFault::NoAnswer},
      {"close", TRemoteFault::CloseConnection},    {"refuse-chunk", TRemoteFault::RefuseChunk},
  };
  const auto found = names.find(Name);
  // An unknown name gives None, which Serve handles as no fault, so a misspelt name shows up only
  // as an ordinary answer.
  return found == names.end() ? TRemoteFault::None : found->second;
}

// "remote" becomes a path below FDataFolder. The two dots are refused wherever they stand, so
// "a..b" gives an empty location as well.
std::string TRemoteTestServer::Location(const std::string& Text) const {
  // Databases lie in the data folder only; a name that leaves it names none.
  if (Text.empty() || Text.find("..") != std::string::npos) return std::string();
  return FDataFolder + "/" + Text;
}

// Replacing the whole connection also drops its unfinished blob transfers. A second call finds no
// session and closes nothing.
void TRemoteTestServer::Disconnect(TConnection& Connection) {
  if (Connection.Session > 0) KdbCloseSession(Connection.Session);
  Connection = TConnection();
}

// Walks the request values beside their declared kinds and returns the error of the first bad
// handle, or 0. It must run before Dispatch, which uses the handles unchecked and relies on table
// numbers having been turned into relation handles here.
int32_t TRemoteTestServer::CheckHandles(const TConnection& Connection, const TKdbRemoteOperation& Operation,
                                        TKdbWireValues& Request) const {
  const int16_t session = Connection.Session;
  for (size_t i = 0; i < Operation.Request.size(); ++i) {
    int32_t& number = Request[i].Number;
    switch (Operation.Request[i].Kind) {
      case TKdbWire::Session:
        if (session <= 0 || number != session) return KdbErrInvalidSession;
        break;
      case TKdbWire::Cursor:
        // A cursor that exists but belongs to another connection's session is refused like one
        // that does not exist.
        if (!KdbIsLocalCursor(number) || KdbCursorSessionNo(number) != session) return KdbErrInvalidCursor;
        break;
      case TKdbWire::Relation:
        if (number <= 0 || KdbRelationSessionNo(number) != session) return KdbErrInvalidRelation;
        break;
      case TKdbWire::Table:
        if (session <= 0 || number <= 0 || number > 254) return KdbErrInvalidRelation;
        // The client sends a table number from 1 to 254 that counts within its session. It is
        // replaced in the request itself, so Dispatch finds a relation handle there, just as for
        // the Relation kind.
        number = KdbMakeRelationHandle(session, number);
        break;
      case TKdbWire::Handle:
        if (number <= 0 || number > 255 || KdbStatementSessionNo(number) != session) return KdbErrInvalidStatement;
        break;
      default:
        break;
    }
  }
  return 0;
}

// Only the decoding is guarded against EKdbFormatError; by the time the engine is called, the
// request has its full set of values.
TRemoteAnswer TRemoteTestServer::Serve(TConnection& Connection, const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> request(Data, Data + Size);
  TKdbFormatter in(request);
  in.Rewind(int32_t(Size));
  TRemoteAnswer answer;
  TKdbFormatter out(answer.Bytes);
  int16_t opcode = 0;
  const TKdbRemoteOperation* operation = nullptr;
  TKdbWireValues values;
  try {
    const int16_t marker = in.ReadInt16();
    opcode = in.ReadInt16();
    operation = KdbRemoteOperation(opcode);
    // A wrong marker and an unknown opcode take the same way out as a frame that ends too early.
    // No operation is known then, so the fields cannot be read.
    if (marker != KdbRequestMarker || !operation) throw EKdbFormatError();
    values = KdbReadWireFields(in, operation->Request, nullptr, true);
  } catch (const EKdbFormatError&) {
    // The answer starts afresh. When only the fields were bad, opcode is already set and the
    // client gets its own opcode back with the error.
    out.Clear();
    // The opcode stays 0 when the frame does not hold one.
    WriteFrameResult(out, opcode, KdbErrCommunication);
    return answer;
  }

  // Faults are looked up only after decoding, so a malformed frame gets its communication error
  // even if a fault is set for its opcode.
  const auto fault = Faults.find(opcode);
  const TRemoteFault kind = fault == Faults.end() ? TRemoteFault::None : fault->second;
  // This fault and CloseConnection return before Dispatch, so the request has no effect on the
  // engine. The faults that damage the answer carry it out first.
  if (kind == TRemoteFault::NoAnswer) {
    answer.Send = false;
    return answer;
  }
  if (kind == TRemoteFault::CloseConnection) {
    answer.Send = false;
    answer.Close = true;
    return answer;
  }

  TKdbWireValues response;
  // The chunk is refused without asking the engine, and the transfer stays open. On any other
  // opcode this fault changes nothing.
  if (kind == TRemoteFault::RefuseChunk && opcode == KdbOpReadBlobChunk) {
    response = {KdbErrEngine};
  } else {
    // A connect is let through because it is the request that gives the connection its session.
    const int32_t refused = opcode == KdbOpConnect ? 0 : CheckHandles(Connection, *operation, values);
    if (refused != 0)
      response = {refused};
    else
      response = Dispatch(Connection, opcode, values);
  }
  // The writer needs one value for each declared field. A refusal holds just its code, so default
  // values fill the remaining places.
  response.resize(operation->Response.size());
  out.WriteInt16(KdbResponseMarker);
  out.WriteInt16(opcode);
  KdbWriteWireFields(out, operation->Response, response, &values);

  switch (kind) {
    case TRemoteFault::WrongMarker:
      // The marker lies at offset 0 and the opcode at offset 2, so each of these two faults spoils
      // one and leaves the other intact.
      TcvMemory::WriteInt16(answer.Bytes.data(), 0, 3);
      break;
    case TRemoteFault::WrongOpcode:
      TcvMemory::WriteInt16(answer.Bytes.data(), 2, int16_t(opcode + 1));
      break;
    case TRemoteFault::EmptyResponse:
      answer.Bytes.clear();
      break;
    case TRemoteFault::ShortResponse:
      // The header alone makes four bytes, so there is always one to remove.
      answer.Bytes.pop_back();
      break;
    case TRemoteFault::LongResponse:
      // The maximum keeps an answer that is already longer from being cut; added bytes are 0xAB.
      answer.Bytes.resize(std::max(answer.Bytes.size(), size_t(LongResponseSize)), 0xAB);
      break;
    default:
      break;
  }
  return answer;
}

// Makes the engine call for an opcode and returns its result first, followed by output values in
// the order of the response fields. The first switch takes session and relation calls, and
// whatever it does not know falls through to the second, which works on cursors and statements.
TKdbWireValues TRemoteTestServer::Dispatch(TConnection& Connection, int16_t Opcode, const TKdbWireValues& V) {
  const int16_t s = Connection.Session;
  const auto n = [&](size_t i) { return V[i].Number; };
  // The engine takes handles, columns and many lengths as 16-bit numbers, so only the low 16 bits
  // of the value are passed on.
  const auto c16 = [&](size_t i) { return int16_t(V[i].Number); };
  switch (Opcode) {
    case KdbOpConnect: {
      // A second connect on the same connection closes the earlier session and drops its
      // transfers, so no session is left without an owner.
      if (Connection.Session > 0) Disconnect(Connection);
      const TKdbResult opened = KdbOpenSession("local");
      // Only a positive result is a session; an error code goes back to the client and is not
      // kept.
      if (opened > 0) Connection.Session = int16_t(opened);
      return {opened};
    }
    // Session calls
    case 1000:
      return {KdbCreateDatabase(s, c16(1), Location(V[2].Bytes).c_str(), c16(3), c16(4), WStr(V[5]))};
    case 1001:
      return {KdbOpenDatabase(s, Location(V[1].Bytes).c_str(), WStr(V[2]), WStr(V[3]), 40960, uint16_t(n(4)))};
    case 1002:
      return {KdbCloseDatabase(s)};
    case 1003: {
      const TKdbResult closed = KdbCloseSession(s);
      // The connection is reset even when the close reports an error, so later requests need a new
      // connect.
      Connection = TConnection();
      return {closed};
    }
    case 1004:
      return {KdbIsSingleFileDatabase(s)};
    case 1006: {
      // The call without a buffer gives the full length. The names are fetched only when the
      // client offers room, but the full length is returned either way.
      const TKdbResult full = KdbGetTableNames(s, nullptr, 0);
      TKdbWireValue text;
      if (full >= 0 && n(1) > 0) text = TextOut(full, [&](char* b, int32_t m) { KdbGetTableNames(s, b, m); });
      return {full, text};
    }
    case 1008:
      return {KdbSetPrimaryTable(s, c16(1))};
    case 1009: {
      int16_t error = 0;
      TKdbResult r = 0;
      // This one call fills r, error and the text, so it has to run before the answer is put
      // together.
      TKdbWireValue text = TextOut(n(1), [&](char* b, int32_t m) { r = KdbGetLastError(s, &error, b, int16_t(m)); });
      return {r, error, text};
    }
    case 1010:
      return WideAnswer(n(1), [&](char16_t* b, int32_t m) { return KdbGetErrorSource(s, b, int16_t(m)); });
    case 1011:
      return {KdbOpenTable(s, WStr(V[1]), WStr(V[2]), uint16_t(n(3)), uint8_t(n(4)), uint8_t(n(5)))};
    case 1012:
      return {KdbRenameTable(s, WStr(V[1]), WStr(V[2]), WStr(V[3]))};
    case 1013:
      return {KdbSetFileDefaults(s, n(1), n(2))};
    case 1019:
      return {KdbAddTableLink(s, Str(V[1]))};
    case 1020:
      return {KdbCloseUnusedTables(s)};
    case 1021:
      return {KdbDropTable(s, WStr(V[1]), WStr(V[2]))};
    case 1022:
      return {KdbTableExists(s, Str(V[1]))};
    case 1026: {
      int16_t info[2] = {};
      const TKdbResult r = KdbGetSessionInfo(s, info);
      uint8_t block[4];
      // The two words are packed at offsets 0 and 2, since the response carries them as one block
      // of four bytes.
      TcvMemory::WriteInt16(block, 0, info[0]);
      TcvMemory::WriteInt16(block, 2, info[1]);
      return {r, TKdbWireValue::Of(std::string(reinterpret_cast<char*>(block), 4))};
    }
    case 1027: {
      const TKdbResult full = KdbGetTableLinks(s, nullptr, 0);
      if (full < 0) return {full};
      return {full, WideOut(full, [&](char16_t* b, int32_t m) { KdbGetTableLinks(s, b, m); })};
    }
    case 1030:
    case 1050: {
      // Both compile calls have the text in field 3 and the capacity in field 4, but the table
      // list is field 1 for 1030 and field 2 for 1050. The engine is given the clamped capacity,
      // which is the buffer's true size.
      const int32_t capacity = std::clamp(n(4), 0, MaxBuffer);
      std::vector<uint8_t> buffer(size_t(capacity), 0);
      const TKdbResult r =
          Opcode == 1030 ? KdbCompileCondition(s, LowBytes(V[1].Handles), c16(2), buffer.data(), WStr(V[3]), capacity)
                         : KdbCompileExpression(s, c16(1), LowBytes(V[2].Handles), buffer.data(), WStr(V[3]), capacity);
      return {r, CodeOf(r, buffer)};
    }
    case 1031: {
      const auto table = RecordOf<TKdbTableSpec>(V[1]);
      const auto fields = ListOf<TKdbFieldSpec>(V[2]);
      const auto checks = ListOf<TKdbCheckSpec>(V[3]);
      const auto keys = ListOf<TKdbIntegrityRuleSpec>(V[4]);
      // The counts come from the lists as received, so they cannot disagree with the number of
      // records passed.
      return {KdbCreateTable(s, &table, u"", int16_t(fields.size()), fields, 0, {}, int16_t(checks.size()), checks,
                             int16_t(keys.size()), keys)};
    }
    case 1033:
      return WithRecord<TKdbIndexInfo>([&](TKdbIndexInfo* Rec) { return KdbGetIndexInfo(c16(0), Str(V[1]), Rec); });
    case 1039: {
      const auto config = RecordOf<TKdbSessionConfig>(V[1]);
      return {KdbSetSessionConfig(s, &config)};
    }
    case 1040:
      return {KdbFindTable(s, WStr(V[1]))};
    case 1041:
      return {KdbSetSessionOptions(s, uint8_t(n(1)), uint8_t(n(2)), n(3))};
    case 1055:
      return WithRecord<TKdbSessionConfig>([&](TKdbSessionConfig* Rec) { return KdbGetSessionConfig(s, Rec); });
    // Relation calls
    case 2000:
      return TextAnswer(n(1),
                        [&](char* b, int32_t m) { return KdbGetTableName(c16(0), b, int16_t(m), uint8_t(n(2))); });
    case 2001: {
      // The call writes two texts at once: TextOut supplies the buffer for the first, and this
      // one, sized by the second length, takes the other. Opcode 2019 does the same with its
      // lengths one field later.
      std::string own(size_t(std::clamp(n(2), 0, MaxBuffer)) + 1, '\0');
      TKdbResult r = 0;
      TKdbWireValue master =
          TextOut(n(1), [&](char* b, int32_t m) { r = KdbGetMasterLink(c16(0), b, own.data(), int16_t(m), c16(2)); });
      return {r, master, TKdbWireValue::Of(std::string(own.c_str()))};
    }
    case 2004: {
      const auto table = RecordOf<TKdbTableSpec>(V[1]);
      const auto fields = ListOf<TKdbFieldSpec>(V[3]);
      const auto checks = ListOf<TKdbCheckSpec>(V[4]);
      const auto keys = ListOf<TKdbIntegrityRuleSpec>(V[5]);
      return {KdbAlterTable(c16(0), &table, WStr(V[2]), int16_t(fields.size()), fields, 0, {}, int16_t(checks.size()),
                            checks, int16_t(keys.size()), keys, nullptr)};
    }
    case 2005:
      return {KdbGetCheckCount(c16(0))};
    case 2006:
      return WithRecord<TKdbCheckSpec>([&](TKdbCheckSpec* Rec) { return KdbGetCheck(c16(0), c16(1), Rec); });
    case 2007:
      return {KdbGetFulltextIndexCount(c16(0))};
    case 2008:
      return WithRecord<TKdbFulltextIndexInfo>(
          [&](TKdbFulltextIndexInfo* Rec) { return KdbGetFulltextIndex(c16(0), c16(1), Rec); });
    case 2009:
      return TextAnswer(n(1), [&](char* b, int32_t m) { return KdbGetIndexNames(c16(0), b, int16_t(m)); });
    case 2010: {
      // The two extra zeros close the last name and the list itself, so the loop below ends even
      // when no names are written.
      std::vector<char> buffer(size_t(std::clamp(n(1), 0, MaxBuffer)) + 2, '\0');
      const TKdbResult r = KdbGetLinkedTableNames(c16(0), buffer.data(), n(1));
      // The names with their zeros, up to the empty one.
      size_t end = 0;
      while (end < buffer.size() && buffer[end] != 0) end += std::strlen(buffer.data() + end) + 1;
      return {r, TKdbWireValue::Of(std::string(buffer.data(), std::min(end, buffer.size())))};
    }
    case 2011:
      return TextAnswer(n(2), [&](char* b, int32_t m) {
        return KdbGetIndexDefinition(c16(0), Str(V[1]), b, int16_t(m), uint8_t(n(3)), uint8_t(n(4)));
      });
    case 2012:
      return {KdbCreateIndex(c16(0), Str(V[1]), Str(V[2]), uint8_t(n(3)), 0, nullptr)};
    case 2013:
      return {KdbDropIndex(c16(0), Str(V[1]))};
    case 2015:
      return WithRecord<TKdbTableSpec>([&](TKdbTableSpec* Rec) { return KdbGetTableInfo(c16(0), Rec); });
    case 2017:
      return {KdbGetForeignKeyCount(c16(0))};
    case 2018:
      return WithRecord<TKdbIntegrityRuleSpec>(
          [&](TKdbIntegrityRuleSpec* Rec) { return KdbGetForeignKey(c16(0), c16(1), Rec); });
    case 2019: {
      std::string own(size_t(std::clamp(n(3), 0, MaxBuffer)) + 1, '\0');
      TKdbResult r = 0;
      TKdbWireValue master = TextOut(
          n(2), [&](char* b, int32_t m) { r = KdbGetLinkInfo(c16(0), c16(1), b, own.data(), int16_t(m), c16(3)); });
      return {r, master, TKdbWireValue::Of(std::string(own.c_str()))};
    }
    case 2020:
      return {KdbRegenerateIndexes(c16(0), Str(V[1]), nullptr)};
    case 2022: {
      // Not const, because the call gets a pointer to it and the block is sent back as it stands
      // afterwards.
      auto definition = RecordOf<TKdbKeywordIndexSpec>(V[1]);
      const TKdbResult r = KdbCreateKeywordIndex(c16(0), &definition, nullptr);
      return {r, BlockOf(definition)};
    }
    case 2023:
      return {KdbCreateFulltextIndex(c16(0), Str(V[1]), Str(V[2]), Str(V[3]), nullptr)};
    case 2025:
      return {KdbGetTableRecordCount(c16(0))};
    case 2026:
      return TextAnswer(n(2),
                        [&](char* b, int32_t m) { return KdbGetRelationFieldNames(c16(0), c16(1), b, int16_t(m)); });
    case 2027:
      return WithRecord<TKdbTableStatistics>(
          [&](TKdbTableStatistics* Rec) { return KdbGetTableStatistics(c16(0), Rec); });
    case 2028:
      return {KdbCloseTable(c16(0))};
    case 2030:
      return TextAnswer(n(2),
                        [&](char* b, int32_t m) { return KdbExpandTableFileName(c16(0), Str(V[1]), b, int16_t(m)); });
    default:
      break;
  }

  // Cursor and statement calls: the cursor (or statement) first.
  const int16_t cur = c16(0);
  switch (Opcode) {
    case 3000:
      // Field 0 holds the relation here, not a cursor.
      return {KdbOpenCursor(cur, Str(V[1]))};
    case 3001:
      // Unfinished transfers are kept under the cursor's number, so a later cursor with the same
      // number would otherwise inherit them.
      Connection.Reads.erase(cur);
      Connection.Writes.erase(cur);
      return {KdbCloseCursor(cur)};
    case 3002:
      return {KdbInsert(cur)};
    case 3003:
      return {KdbPostInsert(cur)};
    case 3004:
      return {KdbCancelInsert(cur)};
    case 3005:
      return {KdbDelete(cur)};
    case 3006:
      return {KdbEdit(cur)};
    case 3007:
      return {KdbPostEdit(cur)};
    case 3008:
      return {KdbCancelEdit(cur)};
    case 3009: {
      int16_t exactness = 0;
      const TKdbResult r = KdbResolveLink(cur, c16(1), WStr(V[2]), &exactness);
      return {r, exactness};
    }
    case 3010:
      // The capacity is fixed at the largest length that the call's 16-bit parameter can hold.
      return TextAnswer(INT16_MAX, [&](char* b, int32_t m) { return KdbGetCurrentIndexName(cur, b, int16_t(m)); });
    case 3011:
      return {KdbGetCurrentIndex(cur)};
    case 3014:
      return {KdbGetFieldCount(cur)};
    case 3015:
      return {KdbGetRecordCount(cur)};
    case 3019:
      return {KdbFirst(cur)};
    case 3020:
      return {KdbLast(cur)};
    case 3021:
      return {KdbMoveBy(cur, n(1))};
    case 3022:
      return {KdbGetRecordNumber(cur)};
    case 3023:
      return {KdbFindByCondition(cur, WStr(V[1]), uint16_t(n(2)), nullptr)};
    case 3024:
      return {KdbGotoRecordNumber(cur, n(1))};
    case 3025:
      return WithRecord<TKdbFieldSpec>([&](TKdbFieldSpec* Rec) { return KdbGetFieldDef(cur, c16(1), Rec); });
    case 3028:
      return {KdbInsertLinked(cur, c16(1))};
    case 3033:
      return {KdbCompareRecords(cur, Str(V[1]), n(2), n(3))};
    case 3034: {
      const int32_t number = TcvMemory::ReadInt32(V[1].Bytes.data(), 0);
      // Only one number has been read, so the count must not exceed 1: a count of 5 marks one
      // record, and 0 or less marks none.
      return {KdbMarkRecords(cur, &number, std::clamp(n(2), 0, 1))};
    }
    case 3037:
      return {KdbFullTextSearch(cur, Str(V[1]), WStr(V[2]), c16(3))};
    case KdbOpGetMarks: {
      // The block carries no list; the answer is the count of marks.
      const int16_t own = int16_t(cur & 0xFF);
      // The low byte is taken only now, after CheckHandles, so the number it gives needs its own
      // test: 0x0203 leads to cursor 3, which must belong to this session.
      if (!KdbIsLocalCursor(own) || KdbCursorSessionNo(own) != s) return {KdbErrInvalidCursor};
      return {KdbGetMarkCount(own)};
    }
    case 3042:
      return {KdbNextMarked(cur, n(1), uint8_t(n(2)))};
    case 3043:
      return {KdbErrNotSupported};
    case 3049:
      return {KdbDeleteMarked(cur, nullptr, uint8_t(n(1)))};
    case 3050:
      return {KdbSetIndex(cur, Str(V[1]), uint8_t(n(2)))};
    case 3052:
      return {KdbGetCursorRelation(cur)};
    case 3053:
      return TextAnswer(n(1), [&](char* b, int32_t m) { return KdbGetKeyText(cur, b, m); });
    case 3055:
      return {KdbReplaceCurrent(cur, Str(V[1]))};
    case 3056:
      return {KdbReplaceAll(cur, Str(V[1]), Str(V[2]), nullptr, uint8_t(n(3)))};
    case 3057:
      return {KdbGetMarkCount(cur)};
    case 3058: {
      // The flag goes in and comes back changed or not; an empty block reads as 0.
      uint8_t flag = uint8_t(V[3].Bytes[0]);
      const TKdbResult r = KdbLocateKey(cur, Str(V[1]), WStr(V[2]), &flag);
      return {r, TKdbWireValue::Of(std::string(1, char(flag)))};
    }
    case 3059: {
      uint8_t flag = uint8_t(n(4));
      const std::vector<uint8_t> record = RecordBuffer(cur, V[3].Bytes);
      // Without record bytes the engine gets a null pointer instead of a record full of zeros,
      // which would be a value to search for.
      const TKdbResult r = KdbLocateRecordKey(cur, Str(V[1]), V[3].Bytes.empty() ? nullptr : record.data(), &flag);
      // Any flag other than 0 is reported as 1.
      return {r, flag ? 1 : 0};
    }
    case 3060: {
      TKdbLockInfo info;
      const TKdbResult r = KdbGetLockInfo(cur, &info);
      const std::vector<uint8_t> bytes = info.ToBytes();
      // The byte count goes ahead of the block, taken from the same list, so the two always agree.
      return {r, int32_t(bytes.size()), TKdbWireValue::Of(std::string(bytes.begin(), bytes.end()))};
    }
    case 3061:
      return {KdbToggleMark(cur)};
    case 3063:
      return {KdbClearMarks(cur)};
    case 3065:
      return {KdbIsMarked(cur, n(1))};
    case 3066:
      return {KdbGetFieldNo(cur, Str(V[1]))};
    case 3067: {
      const std::vector<uint8_t> record = RecordBuffer(cur, V[2].Bytes);
      return {KdbOpenRelationCursor(cur, V[2].Bytes.empty() ? nullptr : record.data(), Str(V[3]))};
    }
    case 3069: {
      const int32_t capacity = std::clamp(n(3), 0, MaxBuffer);
      std::vector<uint8_t> buffer(size_t(capacity), 0);
      return {KdbCompileCursorExpression(cur, buffer.data(), WStr(V[2]), capacity)};
    }
    case 3070:
      return {KdbUpdateRelationLink(cur, n(1), n(2), n(3))};
    case 3071:
      return {KdbMarkDuplicates(cur, nullptr)};
    case 3072: {
      const auto block = RecordOf<TKdbFullTextSearchBlock>(V[1]);
      return {KdbFullTextSearchTables(cur, &block, uint8_t(n(2)), nullptr)};
    }
    case 3073:
      return {KdbLinkToMaster(cur, c16(1), n(2), Str(V[3]), Str(V[4]))};
    case 3075:
      return {KdbInsertCopy(cur)};
    case 3085:
      return {KdbGetRecordSize(cur)};
    case 3086: {
      std::vector<uint8_t> buffer(size_t(std::clamp(n(1), 0, MaxBuffer)), 0);
      const TKdbResult r = KdbGetRecord(cur, buffer.data(), int32_t(buffer.size()));
      // The whole buffer is returned, at the clamped length the client asked for, whatever the
      // result is.
      return {r, TKdbWireValue::Of(std::string(buffer.begin(), buffer.end()))};
    }
    case 3088: {
      const std::vector<uint8_t> record = RecordBuffer(cur, V[2].Bytes);
      // The engine is told the client's own length; the zeros added by RecordBuffer only protect
      // reads beyond it.
      return {KdbPutRecord(cur, record.data(), int32_t(V[2].Bytes.size()))};
    }
    case 3089:
      return {KdbEmptyTable(cur)};
    case 3090:
      return {KdbGetEnumValue(cur, c16(1), Str(V[3]))};
    case 3093:
      return {KdbCanModify(cur)};
    case 3094:
      return {KdbGetFieldType(cur, c16(1))};
    case 3096:
      return {KdbAssignAutoInc(cur, n(1))};
    case 3098:
      return {KdbIsSequenced(cur)};
    case 3100:
      return {KdbSetMarkFilter(cur, uint8_t(n(1)))};
    case 3108:
      return {KdbSetSortIndex(cur, Str(V[1]))};
    case 3109:
      return {KdbSetFilter(cur, WStr(V[1]), uint16_t(n(2)))};
    case 3110:
      return {KdbGetSequenceNo(cur)};
    case 3111:
      return {KdbSetSequenceNo(cur, n(1))};
    case 3112:
      return {KdbSortMarks(cur, Str(V[1]))};
    case 3115:
      return {KdbGetTableLevel(cur)};
    case 3116:
      return WideAnswer(n(3), [&](char16_t* b, int32_t m) { return KdbGetLinkText(cur, c16(1), n(2), b, int16_t(m)); });
    case 3117:
      return {KdbRefresh(cur, n(1) != 0)};
    // Blob transfers
    case 3500: {
      uint16_t typeWord = 0;
      const TKdbResult size = KdbOpenBlob(cur, c16(1), n(2), &typeWord);
      // Only the size is noted here, and the data is fetched with the first chunk. A new open
      // replaces an earlier read on the cursor, while a failed one leaves the map as it was.
      if (size >= 0) Connection.Reads[cur] = {size, false, {}};
      return {size, typeWord};
    }
    case 3501: {
      const auto found = Connection.Reads.find(cur);
      if (found == Connection.Reads.end()) return {KdbErrNoTransfer};
      auto& read = found->second;
      // The blob is read once as a whole and later chunks are cut from that copy. After a failed
      // read Loaded stays false, so the next chunk request tries again.
      if (!read.Loaded) {
        read.Data.assign(size_t(std::clamp(read.Size, 0, MaxBuffer)), 0);
        const TKdbResult r = KdbReadBlob(cur, read.Data.data(), int32_t(read.Data.size()));
        if (r < 0) return {r};
        read.Loaded = true;
      }
      const int32_t offset = n(1);
      const int32_t count = n(2);
      // The sum is made in 64 bits, as a large offset plus a count could overflow 32. Of 100
      // bytes, offset 90 with count 10 passes, but count 11 is refused, not shortened.
      if (offset < 0 || count < 0 || int64_t(offset) + count > int64_t(read.Data.size())) return {KdbErrEngine};
      return {0, TKdbWireValue::Of(std::string(read.Data.begin() + offset, read.Data.begin() + offset + count))};
    }
    case 3502: {
      // The erase tells whether a read was open, so closing twice gives KdbErrNoTransfer the
      // second time.
      const bool open = Connection.Reads.erase(cur) > 0;
      return {open ? KdbNoError : KdbErrNoTransfer};
    }
    case 3503: {
      // A cursor has one write at a time; it must be finished, or the cursor closed, before the
      // next can start.
      if (Connection.Writes.count(cur)) return {KdbErrTransferRunning};
      if (n(2) < 0 || n(2) > MaxBuffer) return {KdbErrEngine};
      // The buffer has its full size from the start, so chunks may come in any order, and bytes
      // that no chunk covers stay zero.
      Connection.Writes[cur] = {c16(1), std::vector<uint8_t>(size_t(n(2)), 0)};
      return {0};
    }
    case 3504: {
      const auto found = Connection.Writes.find(cur);
      if (found == Connection.Writes.end()) return {KdbErrNoTransfer};
      auto& data = found->second.Data;
      const std::string& bytes = V[2].Bytes;
      const int32_t offset = n(1);
      // A chunk has to fit the announced size completely: with 100 bytes, 20 bytes at offset 90
      // are refused and nothing is copied.
      if (offset < 0 || int64_t(offset) + int64_t(bytes.size()) > int64_t(data.size())) return {KdbErrEngine};
      std::memcpy(data.data() + offset, bytes.data(), bytes.size());
      return {0};
    }
    case 3505: {
      const auto found = Connection.Writes.find(cur);
      if (found == Connection.Writes.end()) return {KdbErrNoTransfer};
      // The data is moved out first because the erase destroys the entry. The transfer is over
      // even when the engine refuses the blob, so another try has to begin with a new open.
      const auto write = std::move(found->second);
      Connection.Writes.erase(found);
      return {KdbWriteBlob(cur, write.Column, write.Data.data(), int32_t(write.Data.size()))};
    }
    case 4010:
      return {KdbCloseStatement(cur)};
    case 30054:
      return {KdbGetRecordId(cur)};
    // Operations that the protocol table knows but neither switch handles end here, with an error
    // the client can read in place of silence.
    default:
      return {KdbErrNotSupported};
  }
}
