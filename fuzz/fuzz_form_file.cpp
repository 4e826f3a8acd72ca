// Fuzz target: the form file (head, body with its elements and pictures,
// filters).  A file that reads is written, read again and written again,
// and the two writes must be byte for byte the same.
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/tests/support/FormFileBytes.h"
#include "fuzz/FuzzSupport.h"
#include "platform/classlib/SysUtils.h"

using namespace kdbfuzz;

namespace {

const char* const kFormFile = "/fuzz/h/p/Eingabe.frm";
const char* const kFolder = "/fuzz/h/p/";

bool Read(THldMask& Form, std::string_view Bytes) {
  try {
    LoadFormFromBytes(Form, std::span(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()), kFormFile,
                      kFolder);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  THldMask first;
  if (!Read(first, std::string_view(reinterpret_cast<const char*>(Data), Size))) return 0;
  std::string written;
  try {
    written = SaveFormToBytes(first, kFolder);
  } catch (const Exception&) {
    // A text the file cannot hold, or a kind that cannot be written.
    return 0;
  }
  THldMask second;
  if (!Read(second, written)) Finding("a written form file does not read");
  if (SaveFormToBytes(second, kFolder) != written) Finding("a form file changes when it is written again");
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  WriteSeed(Dir, "empty-v59", EmptyFormFile());
  WriteSeed(Dir, "full-v59", FullV59FormFile());
}
