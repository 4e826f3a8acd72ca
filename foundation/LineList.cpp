/*
 * Builds, measures, joins and splits line lists, and moves them between strings, files and the RAM
 * text. StrToLineList cuts a text into nodes whose Kind records what stood between them, and the
 * joining functions put that separator back. Splitting and rejoining therefore gives the same
 * text, except that a lone CR or LF becomes CR LF. LineListTextLength and LineListToPChar must
 * count separators alike, because LineListToStr sizes its buffer with the one and fills it with
 * the other.
 */
#include "foundation/LineList.h"

#include <algorithm>
#include <cstring>

#include "foundation/KdbErrorCodes.h"
#include "foundation/RamFile.h"
#include "foundation/RamText.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

bool IsRamTextName(const std::string& Name) { return SameFileName(Name, "RAMTEXT"); }

}  // namespace

TLineListNode::~TLineListNode() {
  // Each step detaches the rest of the list before the current node is deleted, so that node's own
  // destructor finds Next empty and goes no deeper.
  std::unique_ptr<TLineListNode> next = std::move(Next);
  while (next) next = std::move(next->Next);
}

// FTail is the address of the empty pointer that ends the list, so Add needs no special case for
// an empty list. Nodes already present are kept. The list must not be freed while the builder is
// in use, as FTail may point into its last node.
TLineListBuilder::TLineListBuilder(TLineList& List) : FTail(&List) {
  while (*FTail) FTail = &(*FTail)->Next;
}

void TLineListBuilder::Add(std::string Line, uint8_t Kind) {
  *FTail = std::make_unique<TLineListNode>(std::move(Line), Kind);
  FTail = &(*FTail)->Next;
}

int32_t LineListCount(const TLineList& List) {
  int32_t count = 0;
  for (const TLineListNode* node = List.get(); node != nullptr; node = node->Next.get()) ++count;
  return count;
}

std::string LineListGetLine(const TLineList& List, int32_t N) {
  int32_t i = 1;
  for (const TLineListNode* node = List.get(); node != nullptr; node = node->Next.get(), ++i) {
    if (i == N) return node->Line;
  }
  return std::string();
}

void LineListFree(TLineList& List) { List.reset(); }

int32_t LineListTextLength(const TLineList& List) {
  int32_t length = 0;
  for (const TLineListNode* node = List.get(); node != nullptr; node = node->Next.get()) {
    length += static_cast<int32_t>(node->Line.size());
    if (node->Kind == LineHardBreak) length += 2;
    if (node->Kind == LineSoftBreak) length += 1;
  }
  return length;
}

void LineListToPChar(const TLineList& List, char* Dest, int32_t MaxLen) {
  int32_t used = 0;
  for (const TLineListNode* node = List.get(); node != nullptr; node = node->Next.get()) {
    // The room left can be negative when MaxLen is; nothing is copied then, and only the
    // terminating 0 is written.
    int32_t count = std::min(static_cast<int32_t>(node->Line.size()), MaxLen - used);
    if (count > 0) std::memcpy(Dest + used, node->Line.data(), count);
    used += std::max(count, 0);
    if (used >= MaxLen) break;
    std::string_view separator =
        node->Kind == LineHardBreak ? std::string_view("\r\n") : node->Kind == LineSoftBreak ? " " : "";
    // A separator is written whole or not at all, so the text never ends in half a CR LF.
    if (static_cast<int32_t>(separator.size()) > MaxLen - used) break;
    std::memcpy(Dest + used, separator.data(), separator.size());
    used += static_cast<int32_t>(separator.size());
  }
  Dest[std::max(used, 0)] = '\0';
}

void LineListToStr(const TLineList& List, std::string& S) {
  int32_t length = LineListTextLength(List);
  // The extra character takes the terminating 0 and is dropped again by the resize.
  S.assign(static_cast<size_t>(length) + 1, '\0');
  LineListToPChar(List, S.data(), length);
  S.resize(length);
}

TLineList StrToLineList(std::string_view S) {
  TLineList list;
  TLineListBuilder lines(list);
  size_t pos = 0;
  while (pos < S.size()) {
    size_t end = pos;
    // A blank does not stop the scan, so the soft break below arises only after a full 255
    // characters.
    while (end < S.size() && end - pos < static_cast<size_t>(LineListMaxLine) && S[end] != '\r' && S[end] != '\n') {
      ++end;
    }
    std::string line(S.substr(pos, end - pos));
    if (end < S.size() && (S[end] == '\r' || S[end] == '\n')) {
      lines.Add(std::move(line), LineHardBreak);
      // CR is tested before LF, so CR LF is one break, whereas LF CR is two and gives an empty
      // line between them.
      if (S[end] == '\r') ++end;
      if (end < S.size() && S[end] == '\n') ++end;
    } else if (end < S.size() && S[end] == ' ') {
      lines.Add(std::move(line), LineSoftBreak);
      ++end;
    } else {
      lines.Add(std::move(line), LineCut);
    }
    pos = end;
  }
  return list;
}

int32_t LoadLineList(const std::string& Name, TLineList& List, int32_t Flag, int32_t MaxLen) {
  // Freed before anything can fail, so an error never leaves the old lines behind.
  LineListFree(List);
  if (IsRamTextName(Name)) return RamTextToLines(List, Flag);
  TRamFile file;
  RamFileOpen(file, Name);
  if (RamFileStatus() != 0 || !file.Open) return KdbErrorFileNotFound;
  TLineListBuilder lines(List);
  while (!RamFileEof(file)) {
    std::string line;
    int32_t kind = RamFileReadLine(file, line, MaxLen);
    lines.Add(std::move(line), static_cast<uint8_t>(kind));
  }
  RamFileClose(file, false);
  return 0;
}

int32_t SaveLineText(const std::string& Name, std::string_view S) {
  if (IsRamTextName(Name)) return RamTextFromLines(StrToLineList(S));
  TFileHandleOwner file(SysOpenFile(Name, TFileAccess::Write, TFileShare::Exclusive, TFileDisposition::CreateAlways));
  // An empty text skips the write but still creates and flushes an empty file. A short write
  // counts as failure.
  bool written = file.IsValid() &&
                 (S.empty() || SysWriteAt(file.Get(), S.data(), static_cast<int32_t>(S.size()), 0) ==
                                   static_cast<int32_t>(S.size())) &&
                 SysFlushFile(file.Get());
  if (written) return 0;
  int32_t error = SysGetLastError();
  // A short write may leave no system error; the general code keeps a failure from being returned
  // as 0.
  return error != 0 ? error : ERROR_GEN_FAILURE;
}
