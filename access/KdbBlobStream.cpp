#include "access/KdbBlobStream.h"

#include <algorithm>

#include "foundation/Paths.h"
#include "platform/os/Files.h"

namespace KdbDataSet {

namespace {

uint16_t ReadWord(const TKdbBlobBytes& Bytes, size_t Position) {
  return static_cast<uint16_t>(Bytes[Position] | Bytes[Position + 1] << 8);
}

void AppendWord(TKdbBlobBytes& Bytes, uint16_t Value) {
  Bytes.push_back(static_cast<uint8_t>(Value & 0xFF));
  Bytes.push_back(static_cast<uint8_t>(Value >> 8));
}

bool IsDelimiter(char Ch) { return Ch == '/' || Ch == '\\'; }

// The folder names of a path; empty names and "." left out.
std::vector<std::string_view> PathParts(std::string_view Path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= Path.size()) {
    size_t end = start;
    while (end < Path.size() && !IsDelimiter(Path[end])) ++end;
    const std::string_view part = Path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

TKdbBlobLayout ReadBlobLayout(const TKdbBlobBytes& Bytes) {
  TKdbBlobLayout layout;
  if (Bytes.empty()) return layout;
  const auto size = static_cast<int64_t>(Bytes.size());
  if (size < 2) {
    layout.DataStart = size;
    return layout;
  }
  const uint32_t header = ReadWord(Bytes, 0);
  layout.MediaType = static_cast<uint8_t>((header + 1) / 2);
  layout.Embedded = static_cast<uint8_t>((header + 1) % 2);
  if (layout.Embedded) {
    layout.DataStart = 2;
    return layout;
  }
  // A linked file: the name's length is taken from the bytes, and a name
  // that runs past them leaves no data.
  layout.DataStart = size;
  if (size < 4) return layout;
  const int64_t nameLength = ReadWord(Bytes, 2);
  if (4 + nameLength > size) return layout;
  layout.FileName.assign(Bytes.begin() + 4, Bytes.begin() + 4 + nameLength);
  layout.DataStart = 4 + nameLength;
  return layout;
}

uint16_t BlobHeaderOf(uint8_t MediaType, uint8_t Embedded) {
  return static_cast<uint16_t>(MediaType * 2 - 1 + Embedded);
}

TKdbBlobBytes MakeLinkedBlobBytes(uint8_t MediaFileType, std::string_view RelativeName) {
  const std::string_view name = RelativeName.substr(0, std::min<size_t>(RelativeName.size(), UINT16_MAX));
  TKdbBlobBytes bytes;
  bytes.reserve(4 + name.size());
  AppendWord(bytes, BlobHeaderOf(MediaFileType & 127, 0));
  AppendWord(bytes, static_cast<uint16_t>(name.size()));
  bytes.insert(bytes.end(), name.begin(), name.end());
  return bytes;
}

void AppendLinkedBlobFile(TKdbBlobBytes& Bytes, const std::string& BaseDir) {
  if (Bytes.size() < 2 || ReadWord(Bytes, 0) % 2 == 0) return;
  const TKdbBlobLayout layout = ReadBlobLayout(Bytes);
  std::string content;
  if (layout.FileName.empty() || !SysReadRegularFile(ExpandRelativePath(BaseDir, layout.FileName), content)) {
    Bytes.clear();
    return;
  }
  Bytes.resize(static_cast<size_t>(layout.DataStart));
  Bytes.insert(Bytes.end(), content.begin(), content.end());
}

std::string MakeRelativePath(std::string_view BaseDir, std::string_view FileName) {
  if (!IsAbsolutePath(FileName)) return std::string(FileName);
  const std::vector<std::string_view> base = PathParts(BaseDir);
  const std::vector<std::string_view> file = PathParts(FileName);
  size_t common = 0;
  while (common < base.size() && common + 1 < file.size() && base[common] == file[common]) ++common;
  std::string relative;
  for (size_t i = common; i < base.size(); ++i) relative += "../";
  for (size_t i = common; i < file.size(); ++i) {
    if (i > common) relative += '/';
    relative += file[i];
  }
  return relative;
}

}  // namespace KdbDataSet
