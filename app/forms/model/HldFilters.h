// A form's own menu, tool bar and shortcuts, or the mark that the standard
// ones are used.  Each filter owns its entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/model/HldPictureData.h"
#include "platform/classlib/Graphics.h"

class TStream;

// Command codes: > 0 a data-window command id, 0 a separator, -1 a submenu,
// -2 a user command named by the entry's Command.
constexpr int16_t FilterCodeSeparator = 0;
constexpr int16_t FilterCodeSubMenu = -1;
constexpr int16_t FilterCodeUserCommand = -2;

class TMenuFilter;

// A plain menu entry, and the base of the two kinds that carry more. The menu filter stores Code
// in front of the entry, so these methods handle just what comes after it.
class TFilterItem {
public:
  TFilterItem() = default;
  virtual ~TFilterItem() = default;
  virtual void LoadFromStream(TStream& Stream, int32_t Version);
  virtual void SaveToStream(TStream& Stream) const;

  std::string Caption;
  // Must fit the class: a plain entry with -2 would be written without the command that the load
  // then expects.
  int16_t Code = 0;
};

class TAdditionalFilterItem : public TFilterItem {
public:
  TAdditionalFilterItem() { Code = FilterCodeUserCommand; }
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  std::string Command;
};

class TSubFilterItem : public TFilterItem {
public:
  TSubFilterItem();
  // Defined in the .cpp file, since TMenuFilter is incomplete here and the unique_ptr needs its
  // full type to delete it.
  ~TSubFilterItem() override;
  void LoadFromStream(TStream& Stream, int32_t Version) override;
  void SaveToStream(TStream& Stream) const override;

  // Set by the constructor and used without a check, so it must not be null.
  std::unique_ptr<TMenuFilter> SubFilter;
};

class TMenuFilter {
public:
  TMenuFilter() = default;
  virtual ~TMenuFilter() = default;
  virtual void LoadFromStream(TStream& Stream, int32_t Version);
  virtual void SaveToStream(TStream& Stream) const;
  // Returns to the standard set, not to an empty filter of its own.
  void Clear();

  std::vector<std::unique_ptr<TFilterItem>> Items;
  // While true, saving writes the mark alone and leaves out whatever Items holds. False without
  // Items is a filter of its own that is empty.
  bool UseStandard = true;
};

class TToolDef {
public:
  TToolDef() = default;
  virtual ~TToolDef() = default;
  virtual void LoadFromStream(TStream& Stream, int32_t Version);
  virtual void SaveToStream(TStream& Stream) const;

  int16_t Code = 0;
  // A bitmap file image, kept as read; empty for none.
  THldPictureData Bitmap;
  std::string Command;
};

class TToolbarFilter {
public:
  TToolbarFilter() = default;
  virtual ~TToolbarFilter() = default;
  virtual void LoadFromStream(TStream& Stream, int32_t Version);
  virtual void SaveToStream(TStream& Stream) const;
  void Clear();

  std::vector<std::unique_ptr<TToolDef>> Items;
  bool UseStandard = true;
};

// Accelerator flags: 4 Shift, 8 Ctrl, 16 Alt.
constexpr uint8_t AccelFlagShift = 4;
constexpr uint8_t AccelFlagCtrl = 8;
constexpr uint8_t AccelFlagAlt = 16;

class TAccelDef {
public:
  TAccelDef() = default;
  virtual ~TAccelDef() = default;
  virtual void LoadFromStream(TStream& Stream, int32_t Version);
  virtual void SaveToStream(TStream& Stream) const;

  int16_t Code = 0;
  uint16_t Key = 0;
  // Kept as read, bits outside the three flags included.
  uint8_t ShiftFlags = 0;
  std::string Command;
};

class TAccelFilter {
public:
  TAccelFilter() = default;
  virtual ~TAccelFilter() = default;
  virtual void LoadFromStream(TStream& Stream, int32_t Version);
  virtual void SaveToStream(TStream& Stream) const;
  void Clear();

  std::vector<std::unique_ptr<TAccelDef>> Items;
  bool UseStandard = true;
};

TShiftState AccelFlagsToShiftState(uint8_t Flags);
uint8_t ShiftStateToAccelFlags(TShiftState State);
