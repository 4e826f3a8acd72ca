// Fuzz target: the form editor's clipboard text of form elements.  Elements
// that read are written, read again and written again; the second read must
// be complete with the same elements and the two writes must be the same.
#include "app/forms/model/HldElementClipboard.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/tests/support/FormFileBytes.h"
#include "fuzz/FuzzSupport.h"
#include "platform/classlib/SysUtils.h"

using namespace kdbfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const THldElementClipboardContents first =
      ReadElementClipboard(std::string_view(reinterpret_cast<const char*>(Data), Size));
  if (first.Elements.empty()) return 0;
  std::string written;
  try {
    written = WriteElementClipboard(first.Elements);
  } catch (const Exception&) {
    // A text the record cannot hold.
    return 0;
  }
  const THldElementClipboardContents second = ReadElementClipboard(written);
  if (second.Status != THldElementClipboardStatus::Complete || second.Elements.size() != first.Elements.size() ||
      !second.UnknownTypes.empty())
    Finding("written form elements do not read back whole");
  if (WriteElementClipboard(second.Elements) != written) Finding("form elements change when written again");
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  // Every element of the full form's pages, inner pages included.
  const std::string file = FullV59FormFile();
  THldMask form;
  LoadFormFromBytes(form, std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()), "/fuzz/Voll.frm",
                    "/fuzz/");
  std::vector<THldClipboardElement> all;
  for (const auto& page : form.Pages)
    for (const auto& element : page->Elements) all.push_back({element->Clone(), {}});
  all.push_back({CreateMaskElement(4), {{"DefaultValue", "Ja\\Nein\r\n"}}});
  WriteSeed(Dir, "full-v59", WriteElementClipboard(all));
  std::vector<THldClipboardElement> one;
  one.push_back({CreateMaskElement(-3), {}});
  WriteSeed(Dir, "label", WriteElementClipboard(one));
}
