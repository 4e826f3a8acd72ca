/*
 * Turns the list of window records into the bytes of the configuration file and back.
 * ReadConfigurationFile checks magic and version, then hands the stream to LoadFromStream, which
 * reads the current layout itself and passes older ones to LoadOldRecords. Both paths ask
 * CreateItem for the record class before reading the part that depends on it, because the class
 * decides which bytes are consumed. Saving knows the current layout only, so a file read from an
 * older version is written back as version 19. The order of FItems is the order in the file.
 */
#include "app/shell/HldUIConfiguration.h"

#include <algorithm>

#include "app/forms/HldWindowConfigurations.h"
#include "app/forms/model/HldRecordStrings.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/SysUtils.h"

namespace {
constexpr char Magic[] = "WKDBCF";
constexpr int32_t MagicSize = 6;
// The fewest bytes a record takes: its name's length, kind, flags, bounds
// (and in the current layout the kind and flag in front).
constexpr int32_t MinOldRecordSize = 2 + 4 + 1 + 1 + 16 + 2;
// 29 bytes: kind 4 and design flag 1 in front, then an empty name 2, kind 4, two flags of 1 each
// and four bounds of 4. With 58 bytes left, a count of 3 is therefore too high.
constexpr int32_t MinRecordSize = 4 + 1 + 2 + 4 + 1 + 1 + 16;
}  // namespace

// Does not set Kind or Design in the new record. The loaders fill them from the stream; other
// callers must set them before Find can match the record.
std::unique_ptr<THldFormConfiguration> THldUIConfiguration::CreateItem(int32_t Kind, bool Design) {
  if (!Design && Kind == 3) return std::make_unique<THldTableWindowConfiguration>();
  if (!Design && Kind == 4) return std::make_unique<THldDataWindowConfiguration>();
  return std::make_unique<THldFormConfiguration>();
}

void THldUIConfiguration::LoadFromStream(TStream& Stream, int32_t Version) {
  FItems.clear();
  // Nothing is read here, so the default window state keeps its earlier value although the list is
  // already empty.
  if (Version > CurrentVersion) return;
  SetDefaultWindowState(ReadByte(Stream));
  const int32_t count = ReadInt32(Stream);
  if (Version < CurrentVersion) return LoadOldRecords(Stream, CheckedCount(Stream, count, MinOldRecordSize), Version);
  for (int32_t i = CheckedCount(Stream, count, MinRecordSize); i > 0; --i) {
    // Kind and flag stand in front of the body, which repeats them, because the class must be
    // known before the body can be read.
    const int32_t kind = ReadInt32(Stream);
    const bool design = ReadByte(Stream) != 0;
    std::unique_ptr<THldFormConfiguration> item = CreateItem(kind, design);
    item->LoadFromStream(Stream);
    FItems.push_back(std::move(item));
  }
}

void THldUIConfiguration::LoadOldRecords(TStream& Stream, int32_t Count, int32_t Version) {
  for (int32_t i = 0; i < Count; ++i) {
    THldFormConfiguration head;
    // The old layout has no kind in front. The common part is read into a plain record first, just
    // to learn which class the rest belongs to.
    head.THldFormConfiguration::LoadFromStream(Stream);
    std::unique_ptr<THldFormConfiguration> item = CreateItem(head.Kind, head.Design != 0);
    // Assigning through the base type copies the common fields and leaves those of the derived
    // class as constructed.
    static_cast<THldFormConfiguration&>(*item) = head;
    auto* data = dynamic_cast<THldDataWindowConfiguration*>(item.get());
    auto* table = dynamic_cast<THldTableWindowConfiguration*>(item.get());
    // A table record holds a form model from version 17 on. Reading one from version 16 or 15
    // would consume the fields that follow.
    if (Version > 16 && table) table->LoadFormModel(Stream);
    if (data) {
      data->GridFormats.LoadFromStream(Stream);
      // Older files kept no page: the first one.
      data->ActivePage = 0;
    } else {
      // These values are not kept, but must be read so that the stream stands at the next field.
      ReadShortString(Stream);
      ReadInt32(Stream);
    }
    // The string is present in each old record. It is kept as sort order only for data windows
    // from version 18 on and dropped otherwise.
    if (Version > 17 && data)
      data->SortOrder = ReadShortString(Stream);
    else
      ReadShortString(Stream);
    FItems.push_back(std::move(item));
  }
}

void THldUIConfiguration::SaveToStream(TStream& Stream) const {
  WriteByte(Stream, FDefaultWindowState);
  WriteInt32(Stream, Count());
  for (const auto& item : FItems) {
    // Kind and Design must fit the record's class: on loading, these two alone choose the class
    // that reads the body.
    WriteInt32(Stream, item->Kind);
    WriteByte(Stream, item->Design);
    item->SaveToStream(Stream);
  }
}

THldFormConfiguration* THldUIConfiguration::Find(const std::string& Name, int32_t Kind, bool Design) const {
  // With duplicates the one nearest the front wins. The list keeps ownership, so the pointer ends
  // with the record.
  for (const auto& item : FItems)
    if (item->Kind == Kind && (item->Design != 0) == Design && SameText(item->Name, Name)) return item.get();
  return nullptr;
}

void THldUIConfiguration::Remove(const std::string& Name, int32_t Kind, bool Design) {
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& item) {
    return item->Kind == Kind && (item->Design != 0) == Design && SameText(item->Name, Name);
  });
  if (it != FItems.end()) FItems.erase(it);
}

// The index is not checked; it must lie between 0 and Count() - 1.
void THldUIConfiguration::RemoveAt(int32_t Index) { FItems.erase(FItems.begin() + Index); }

void THldUIConfiguration::MoveToFront(THldFormConfiguration* Item) {
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& item) { return item.get() == Item; });
  // The list becomes the owner of an unknown Item, so it must come from new and have no other
  // owner.
  if (it == FItems.end()) return MoveToFront(std::unique_ptr<THldFormConfiguration>(Item));
  // Only Item changes its place among the others: A, B, C with C moved becomes C, A, B.
  std::rotate(FItems.begin(), it, it + 1);
}

void THldUIConfiguration::MoveToFront(std::unique_ptr<THldFormConfiguration> Item) {
  FItems.insert(FItems.begin(), std::move(Item));
}

THldConfigurationFileState ReadConfigurationFile(const std::string& Bytes, THldUIConfiguration& Configuration) {
  Configuration.Clear();
  if (Bytes.size() < MagicSize || Bytes.compare(0, MagicSize, Magic) != 0)
    return THldConfigurationFileState::WrongMagic;
  TcvMemoryStream stream;
  stream.WriteBuffer(Bytes.data(), static_cast<int32_t>(std::min<size_t>(Bytes.size(), TcvMemoryStream::MaxSize)));
  // Writing left the position at the end; reading starts behind the six bytes of the magic.
  stream.SetPosition(MagicSize);
  const int16_t version = ReadInt16(stream);
  if (version < THldUIConfiguration::OldestVersion) return THldConfigurationFileState::TooOld;
  if (version > THldUIConfiguration::CurrentVersion) return THldConfigurationFileState::TooNew;
  Configuration.LoadFromStream(stream, version);
  return THldConfigurationFileState::Loaded;
}

std::string WriteConfigurationFile(const THldUIConfiguration& Configuration) {
  TcvMemoryStream stream;
  stream.WriteBuffer(Magic, MagicSize);
  WriteInt16(stream, THldUIConfiguration::CurrentVersion);
  Configuration.SaveToStream(stream);
  // The size is passed because the data contains zero bytes.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
}
