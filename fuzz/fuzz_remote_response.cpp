// Fuzz target: the remote session's reading of a server's response, by the
// rows of the operation table.  Input: two bytes choosing the row, then
// the response after its frame.  A response may be anything the server
// sends; reading it either gives the fields or "Cannot read".
//
// The seeds are well-formed responses of every row.
#include "access/KdbRemoteOperations.h"
#include "fuzz/FuzzSupport.h"

using namespace kdbfuzz;

namespace {

// The request the client sent: capacities and chunk sizes of 16.
TKdbWireValues RequestOf(const TKdbRemoteOperation& Operation) {
  TKdbWireValues request(Operation.Request.size());
  for (TKdbWireValue& value : request) value.Number = 16;
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const auto& rows = KdbRemoteOperations();
  const size_t pick = (size_t(input.TakeByte()) | size_t(input.TakeByte()) << 8) % rows.size();
  const TKdbRemoteOperation& row = rows[pick];
  const std::string_view rest = input.Rest();
  std::vector<uint8_t> buffer(rest.begin(), rest.end());
  TKdbFormatter reader(buffer);
  reader.Rewind(int32_t(buffer.size()));
  const TKdbWireValues request = RequestOf(row);
  try {
    const TKdbWireValues values = KdbReadWireFields(reader, row.Response, &request, false);
    if (values.size() != row.Response.size()) Finding("a response read into the wrong number of fields");
    if (reader.Position() > reader.Size()) Finding("a response read beyond its end");
  } catch (const EKdbFormatError&) {
  }
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  const auto& rows = KdbRemoteOperations();
  for (size_t i = 0; i < rows.size(); ++i) {
    const TKdbRemoteOperation& row = rows[i];
    TKdbWireValues values(row.Response.size());
    for (size_t f = 0; f < row.Response.size(); ++f) {
      const TKdbWireField& field = row.Response[f];
      values[f].Number = 1;
      values[f].Bytes = std::string(field.Kind == TKdbWire::Raw ? 16 : size_t(field.Size), 'x');
      values[f].Wide = u"Name";
    }
    std::vector<uint8_t> bytes = {uint8_t(i & 0xFF), uint8_t(i >> 8)};
    std::vector<uint8_t> fields;
    TKdbFormatter writer(fields);
    const TKdbWireValues request = RequestOf(row);
    KdbWriteWireFields(writer, row.Response, values, &request);
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    WriteSeed(Dir, "op" + std::to_string(row.Opcode), std::string(bytes.begin(), bytes.end()));
  }
}
