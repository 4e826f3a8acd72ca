// The report designer's settings: grid, snapping, units, band titles and
// the undo and edit-after-insert switches, read from and written to a key
// of the registry, and the conversion of report pixels to the units.
#pragma once

#include <cstdint>
#include <string>

// Units of the rulers and of the values a designer shows.
constexpr int32_t rpUnitPixels = 0;
constexpr int32_t rpUnitMillimetres = 1;
constexpr int32_t rpUnitInches = 2;

struct TRpDesignerSettings {
  int32_t GridSize = 8;  // 4, 8 or 18 report pixels
  bool ShowGrid = true;
  bool SnapToGrid = true;
  int32_t Units = rpUnitPixels;
  bool BandTitles = true;
  bool DisableUndo = false;
  bool EditAfterInsert = false;
};

// The grid sizes a designer takes: 4, 8 and 18; every other value (0, an
// odd or a stray size from the settings) gives 8, so snapping never divides
// by zero.
int32_t RpNormalGridSize(int32_t Size);

// Reads the settings from the values under Key (a registry path); a value
// that is missing or not readable keeps its default.  Booleans are "True"
// or "False" (also 1 and 0).
TRpDesignerSettings RpLoadDesignerSettings(const std::string& Key);
// Writes every setting under Key, creating it.
void RpSaveDesignerSettings(const std::string& Key, const TRpDesignerSettings& Settings);

// Report pixels in Units, rounded to nearest with halves to even:
// millimetres p / 18 * 5, inches p / 18 * 5 / 25.4; other units unchanged.
int32_t RpPixelsToUnits(int32_t Pixels, int32_t Units);
// The reverse: millimetres v / 5 * 18, inches v * 25.4 / 5 * 18.
int32_t RpUnitsToPixels(int32_t Value, int32_t Units);
