// The requests of the database server's pipe: one row per opcode with the
// fields after the request frame (int16 1, int16 opcode) and after the
// response frame (int16 2, int16 opcode), and how the first result is
// turned into a client handle.  The remote session builds its requests from
// these rows and the test server decodes them with the same rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access/KdbRemoteFormatter.h"

// What a field is on the wire.
enum class TKdbWire : uint8_t {
  Session,   // int16 server session number
  Cursor,    // int16 cursor, the low byte of the handle
  Relation,  // int16 (server session - 1) * 256 + table number
  Table,     // int16 table number alone
  Handle,    // int16 cursor or statement, the low byte
  Int16,
  Word,  // word16: Booleans as 0 or 1, flag words
  Int32,
  Text,
  WideText,
  ZText,
  Block,        // a block of Size bytes (any size for 0)
  Blocks,       // int16 count, then that many blocks of Size bytes
  CursorList,   // int32 count, then that many int16 cursors
  HandleBlock,  // int32 count n, then a block of 2n bytes: n int16 handles
  Raw,          // raw bytes, as many as request field Size asks
};

// When a response field is present.
enum class TKdbWireWhen : uint8_t {
  Always,
  CapacityAbove0,  // request field 1 is above 0
  ResultOk,        // the first result is 0 or more
};

struct TKdbWireField {
  TKdbWire Kind;
  int32_t Size = 0;
  TKdbWireWhen When = TKdbWireWhen::Always;
};

// How the first result reaches the caller.
enum class TKdbWireResult : uint8_t { Plain, Relation, Cursor };

struct TKdbRemoteOperation {
  int16_t Opcode;
  const char* Call;
  std::vector<TKdbWireField> Request;
  std::vector<TKdbWireField> Response;
  TKdbWireResult Result = TKdbWireResult::Plain;
};

// One field's value: numbers (handles too) in Number, texts, zero-ended
// texts, blocks and raw bytes in Bytes, wide texts in Wide, the blocks of a
// Blocks field in Items, cursor lists and handle blocks in Handles.
struct TKdbWireValue {
  TKdbWireValue() = default;
  TKdbWireValue(int32_t Value) : Number(Value) {}  // NOLINT: numbers read as values
  static TKdbWireValue Of(std::string Bytes);
  static TKdbWireValue Of(std::u16string Wide);

  int32_t Number = 0;
  std::string Bytes;
  std::u16string Wide;
  std::vector<std::string> Items;
  std::vector<int16_t> Handles;
};
using TKdbWireValues = std::vector<TKdbWireValue>;

constexpr int16_t KdbRequestMarker = 1;
constexpr int16_t KdbResponseMarker = 2;
constexpr int16_t KdbOpConnect = 1;
constexpr int16_t KdbOpReadBlobChunk = 3501;
constexpr int16_t KdbOpGetMarks = 3038;

// Every row, in opcode order.
const std::vector<TKdbRemoteOperation>& KdbRemoteOperations();
// The row of Opcode; nil for an unknown one.
const TKdbRemoteOperation* KdbRemoteOperation(int16_t Opcode);

// Writes Values by Fields; Request gives the request's values for the
// conditions of a response.  Handle fields are written as they stand.
void KdbWriteWireFields(TKdbFormatter& Formatter, const std::vector<TKdbWireField>& Fields,
                        const TKdbWireValues& Values, const TKdbWireValues* Request = nullptr);
// Reads the fields; Request gives the request's values for the counts and
// conditions of a response.  Strict refuses blocks of another size than
// their field's (what the server does with requests).  Raises
// EKdbFormatError for a field that the bytes do not hold.
TKdbWireValues KdbReadWireFields(TKdbFormatter& Formatter, const std::vector<TKdbWireField>& Fields,
                                 const TKdbWireValues* Request, bool Strict);
