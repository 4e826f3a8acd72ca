// The stored layouts of data windows and table windows: a data window keeps
// its grids' column layouts, its sort order and its active page besides
// its place; a table window keeps its form model too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldStandardForm.h"

class THldMask;

// One column of a grid: the language name of its control, its caption, a
// third text (kept, written as read) and its width in pixels.
struct THldGridColumnFormat {
  std::string Name;
  std::string Caption;
  std::string Extra;
  int32_t Width = 0;
};

// The columns of one grid, by the grid control's language name.
struct THldGridFormat {
  std::string Name;
  std::vector<THldGridColumnFormat> Columns;

  void AddColumn(const std::string& ColumnName, const std::string& Caption, int32_t Width,
                 const std::string& Text = {});
  // The stored width of column Index; 0 outside the columns.
  int32_t GetWidth(int32_t Index) const;
  // The first column named Name, letter case ignored (umlauts too); -1.
  int32_t IndexOfColumn(const std::string& ColumnName) const;
};

// The grids of one window, named after the window's element.
struct THldGridFormatList {
  std::string Name;
  std::vector<THldGridFormat> Grids;

  // Name, 32-bit count, per grid: name, 32-bit count, per column: name,
  // caption, text, 32-bit width.  A count the stream cannot hold raises
  // EHldFormDamaged before anything is allocated for it.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  // The first grid named GridName, letter case ignored; null when none.
  const THldGridFormat* Find(const std::string& GridName) const;
};

class THldDataWindowConfiguration : public THldFormConfiguration {
public:
  std::unique_ptr<THldFormConfiguration> Create() const override;
  // The base's fields, the grid list, the sort order, the active page.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  void ClearGridFormats() { GridFormats.Grids.clear(); }

  THldGridFormatList GridFormats;
  // The index name of the window's table.
  std::string SortOrder;
  // The page of the window's page control; -1 when none.
  int32_t ActivePage = -1;
};

class THldTableWindowConfiguration : public THldDataWindowConfiguration {
public:
  THldTableWindowConfiguration();
  ~THldTableWindowConfiguration() override;
  std::unique_ptr<THldFormConfiguration> Create() const override;
  // The data window's fields, then the form model: its 16-bit version and
  // its body.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  // The form model with the version in front, as stored.
  void LoadFormModel(TStream& Stream);
  void SaveFormModel(TStream& Stream) const;

  std::unique_ptr<THldMask> Mask;
};
