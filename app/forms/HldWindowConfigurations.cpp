/*
 * Reads and writes window layouts as a plain sequence of values without field tags, so a load must
 * read in exactly the order its save writes. Table windows extend data windows, which extend the
 * base configuration: both first call the level below and then handle their own fields. Grids and
 * columns are also looked up here, with null, -1 or 0 when there is no match.
 */
#include "app/forms/HldWindowConfigurations.h"

#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldMaskElement.h"
#include "app/forms/model/HldRecordStrings.h"
#include "platform/classlib/Classes.h"

namespace {
// The fewest bytes a stored grid and a stored column take.
constexpr int32_t MinGridSize = 2 + 4;
// Three strings of at least 2 bytes and a 4-byte width make 10, so a count of 5 needs at least 50
// more bytes in the stream.
constexpr int32_t MinColumnSize = 2 + 2 + 2 + 4;
}  // namespace

void THldGridFormatList::LoadFromStream(TStream& Stream) {
  // Loading replaces the list; if a read raises, the grids read so far stay and the earlier ones
  // are gone.
  Grids.clear();
  Name = ReadShortString(Stream);
  const int32_t count = CheckedCount(Stream, ReadInt32(Stream), MinGridSize);
  Grids.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    THldGridFormat& grid = Grids.emplace_back();
    grid.Name = ReadShortString(Stream);
    const int32_t columns = CheckedCount(Stream, ReadInt32(Stream), MinColumnSize);
    grid.Columns.reserve(static_cast<size_t>(columns));
    for (int32_t c = 0; c < columns; ++c) {
      THldGridColumnFormat& column = grid.Columns.emplace_back();
      column.Name = ReadShortString(Stream);
      column.Caption = ReadShortString(Stream);
      column.Extra = ReadShortString(Stream);
      column.Width = ReadInt32(Stream);
    }
  }
}

void THldGridFormatList::SaveToStream(TStream& Stream) const {
  WriteShortString(Stream, Name);
  WriteInt32(Stream, static_cast<int32_t>(Grids.size()));
  for (const THldGridFormat& grid : Grids) {
    WriteShortString(Stream, grid.Name);
    WriteInt32(Stream, static_cast<int32_t>(grid.Columns.size()));
    for (const THldGridColumnFormat& column : grid.Columns) {
      WriteShortString(Stream, column.Name);
      WriteShortString(Stream, column.Caption);
      WriteShortString(Stream, column.Extra);
      WriteInt32(Stream, column.Width);
    }
  }
}

// The result points into Grids, so loading, clearing or adding grids can invalidate it.
const THldGridFormat* THldGridFormatList::Find(const std::string& GridName) const {
  for (const THldGridFormat& grid : Grids)
    if (SameElementName(grid.Name, GridName)) return &grid;
  return nullptr;
}

void THldGridFormat::AddColumn(const std::string& ColumnName, const std::string& Caption, int32_t Width,
                               const std::string& Text) {
  // The initializer follows the struct's member order, where Extra, filled from Text, stands
  // before Width.
  Columns.push_back({ColumnName, Caption, Text, Width});
}

int32_t THldGridFormat::GetWidth(int32_t Index) const {
  // Takes the -1 of IndexOfColumn as well, which gives width 0.
  return Index >= 0 && Index < static_cast<int32_t>(Columns.size()) ? Columns[static_cast<size_t>(Index)].Width : 0;
}

int32_t THldGridFormat::IndexOfColumn(const std::string& ColumnName) const {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (SameElementName(Columns[i].Name, ColumnName)) return static_cast<int32_t>(i);
  return -1;
}

std::unique_ptr<THldFormConfiguration> THldDataWindowConfiguration::Create() const {
  return std::make_unique<THldDataWindowConfiguration>();
}

void THldDataWindowConfiguration::LoadFromStream(TStream& Stream) {
  THldFormConfiguration::LoadFromStream(Stream);
  GridFormats.LoadFromStream(Stream);
  SortOrder = ReadShortString(Stream);
  ActivePage = ReadInt32(Stream);
}

void THldDataWindowConfiguration::SaveToStream(TStream& Stream) const {
  THldFormConfiguration::SaveToStream(Stream);
  GridFormats.SaveToStream(Stream);
  WriteShortString(Stream, SortOrder);
  WriteInt32(Stream, ActivePage);
}

// SaveFormModel dereferences Mask unchecked, so a configuration that was never loaded needs a mask
// too.
THldTableWindowConfiguration::THldTableWindowConfiguration() : Mask(std::make_unique<THldMask>()) {}

THldTableWindowConfiguration::~THldTableWindowConfiguration() = default;

std::unique_ptr<THldFormConfiguration> THldTableWindowConfiguration::Create() const {
  return std::make_unique<THldTableWindowConfiguration>();
}

void THldTableWindowConfiguration::LoadFromStream(TStream& Stream) {
  THldDataWindowConfiguration::LoadFromStream(Stream);
  LoadFormModel(Stream);
}

void THldTableWindowConfiguration::SaveToStream(TStream& Stream) const {
  THldDataWindowConfiguration::SaveToStream(Stream);
  SaveFormModel(Stream);
}

void THldTableWindowConfiguration::LoadFormModel(TStream& Stream) {
  const int16_t version = ReadInt16(Stream);
  // A fresh mask keeps the old model's content out of the new one; pointers to the earlier mask
  // become invalid here.
  Mask = std::make_unique<THldMask>();
  Mask->LoadFromStream(Stream, version);
}

void THldTableWindowConfiguration::SaveFormModel(TStream& Stream) const {
  // Writes the current version, whatever number the model was loaded with.
  WriteInt16(Stream, static_cast<int16_t>(HldFormVersion));
  Mask->SaveToStream(Stream);
}
