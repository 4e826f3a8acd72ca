/*
 * Carries engine calls to a database server, each as one request and one response over a named
 * pipe. Open connects and learns the server's session number; after that Call converts the
 * client's handles, writes the fields, lets Exchange send and receive, and converts a returned
 * handle back. Request and response share one buffer and one formatter, so calls must not overlap.
 * Pipe errors and malformed responses in an exchange end as result codes, not as exceptions.
 */
#include "access/KdbRemoteSession.h"

#include <utility>

#include "foundation/SessionNames.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/PipeClient.h"

namespace {

constexpr const char* ServerPipeName = "KestrelDBServer";
// The buffer's first capacity; it grows with the largest message.
constexpr size_t InitialBufferSize = 8192;
// Server sessions above this number do not fit the relation form.
constexpr int16_t MaxServerSession = 128;

}  // namespace

TKdbRemoteSession::TKdbRemoteSession(std::string Location) : FLocation(std::move(Location)) {
  FBuffer.reserve(InitialBufferSize);
}

// Defined here because the header only declares TKdbClientNamedPipe, and unique_ptr needs the
// complete type to delete it.
TKdbRemoteSession::~TKdbRemoteSession() = default;

TKdbResult TKdbRemoteSession::Open(int16_t SessionNo) {
  FClientSessionNo = SessionNo;
  FOpenFailure.clear();
  const std::string database = ExtractDatabaseName(FLocation);
  const std::string server = ExtractServerName(FLocation);
  try {
    FPipe = std::make_unique<TKdbClientNamedPipe>(server, ServerPipeName);
    FPipe->Open();
    TKdbWireValues out;
    // The connect row has no session field, so Call can be used before a server session number is
    // known. Its return value covers only the exchange; the server's answer is in out[0].
    TKdbResult result = Call(KdbOpConnect, {TKdbWireValue::Of(database)}, out);
    if (result == 0) result = out[0].Number;
    // Relations go out as int16: session 128 gives at most 127 * 256 + 254 = 32766, while session
    // 129 would start at 32768.
    if (result > MaxServerSession) result = KdbErrCommunication;
    if (result > 0) {
      FServerSessionNo = int16_t(result);
      return result;
    }
    FPipe->Close();
    return result;
  } catch (const Exception& E) {
    // Only this path sets the text; a refusal by the server itself leaves it empty. FPipe can
    // still be null when creating the pipe object was what failed.
    FOpenFailure = WideToAnsi(E.Message());
    if (FPipe) FPipe->Close();
    return KdbErrServerUnavailable;
  }
}

void TKdbRemoteSession::Close() {
  FPipe.reset();
  FServerSessionNo = 0;
}

void TKdbRemoteSession::BeginRequest(int16_t Opcode) {
  FFormatter.Clear();
  FFormatter.WriteInt16(KdbRequestMarker);
  FFormatter.WriteInt16(Opcode);
  FLastOpcode = Opcode;
}

TKdbResult TKdbRemoteSession::Exchange() {
  if (!FPipe || !FPipe->IsOpen()) return KdbErrServerUnavailable;
  try {
    // A request that cannot go (too large, a peer that has gone) has not
    // reached the server: the connection stays in step.
    FPipe->Write(FBuffer.data(), FFormatter.Size());
  } catch (const EKdbPipeError&) {
    return KdbErrServerUnavailable;
  }
  int32_t received;
  try {
    // Copied before each read, so a changed Timeout takes effect with the next call.
    FPipe->Timeout = Timeout;
    received = FPipe->Read(FBuffer);
  } catch (const EKdbPipeError&) {
    // A late answer would be taken for the next request's: the connection
    // goes, and later calls find no pipe.
    FPipe->Close();
    return KdbErrServerUnavailable;
  }
  if (received <= 0) return KdbErrServerUnavailable;
  FFormatter.Rewind(received);
  try {
    const int16_t marker = FFormatter.ReadInt16();
    const int16_t opcode = FFormatter.ReadInt16();
    // The response must repeat the opcode just sent, which catches an answer that belongs to
    // another request.
    if (marker != KdbResponseMarker || opcode != FLastOpcode) return KdbErrCommunication;
  } catch (const EKdbFormatError&) {
    return KdbErrCommunication;
  }
  return KdbNoError;
}

TKdbResult TKdbRemoteSession::Call(int16_t Opcode, const TKdbWireValues& Args, TKdbWireValues& Out) {
  const TKdbRemoteOperation* operation = KdbRemoteOperation(Opcode);
  if (!operation) return KdbErrNotSupported;
  TKdbWireValues sent = Args;
  // Omitted trailing arguments become 0 or empty, and surplus ones are dropped.
  sent.resize(operation->Request.size());
  for (size_t i = 0; i < operation->Request.size(); ++i) {
    int32_t& number = sent[i].Number;
    switch (operation->Request[i].Kind) {
      case TKdbWire::Session:
        // Whatever session the caller passed is replaced by the server's number.
        number = FServerSessionNo;
        break;
      case TKdbWire::Cursor:
      case TKdbWire::Handle:
        // In client session 2, cursor 517 (2 * 256 + 5) goes out as 5. Values of 0 or less pass
        // unchanged.
        if (number > 0) number = ToServerCursor(number);
        break;
      case TKdbWire::Relation:
        // With client session 2 and server session 3, relation 263 (256 + 7) becomes 2 * 256 + 7 =
        // 519.
        if (number > 0) number = ToServerRelation(number);
        break;
      case TKdbWire::Table:
        if (number > 0) number = number & 0xFF;
        break;
      default:
        break;
    }
  }
  BeginRequest(Opcode);
  KdbWriteWireFields(FFormatter, operation->Request, sent);
  const TKdbResult exchanged = Exchange();
  if (exchanged != KdbNoError) return exchanged;
  try {
    // The response's conditions and counts are taken from sent, the values that really went out,
    // not from the shorter Args.
    Out = KdbReadWireFields(FFormatter, operation->Response, &sent, false);
  } catch (const EKdbFormatError&) {
    return KdbErrCommunication;
  }
  // Handles from the server are checked before the caller gets them:
  // cursors are 1 to 255, tables 1 to 254.
  int32_t& result = Out[0].Number;
  if (operation->Result == TKdbWireResult::Cursor && result > 0) {
    if ((result & 0xFF) == 0) return KdbErrCommunication;
    result = ToClientCursor(result);
  } else if (operation->Result == TKdbWireResult::Relation && result > 0) {
    if ((result & 0xFF) == 0 || (result & 0xFF) == 0xFF) return KdbErrCommunication;
    // The way back of the same example: 519 from the server becomes 263 for the caller.
    result = ToClientRelation(result);
  }
  return KdbNoError;
}

// A failed exchange and a negative result of the server come back through the same value, so
// callers that must tell them apart need Call.
TKdbResult TKdbRemoteSession::Simple(int16_t Opcode, const TKdbWireValues& Args) {
  TKdbWireValues out;
  const TKdbResult exchanged = Call(Opcode, Args, out);
  return exchanged != KdbNoError ? exchanged : out[0].Number;
}

TKdbResult TKdbRemoteSession::RecordSizeOf(TKdbCursorHandle Cursor) { return Simple(3085, {Cursor}); }
