/*
 * Loads and saves a designer's settings through the registry and converts between report pixels
 * and ruler units. Loading starts from a default-built struct and overwrites a field only when its
 * value can be read, so one bad value never spoils the others. Grid size and units are then
 * checked against their permitted values. The conversions are independent of the registry and
 * share one rounding helper.
 */
#include "platform/report/designer/RpDesignerSettings.h"

#include <cmath>

#include "platform/classlib/SysUtils.h"
#include "platform/os/Registry.h"

namespace {

// -1 unknown, 0 false, 1 true.
int BoolValue(const std::string& Text) {
  const std::string t = LowerCase(Trim(Text));
  if (t == "true" || t == "1") return 1;
  if (t == "false" || t == "0") return 0;
  return -1;
}

void ReadBool(TRegistry& Registry, const char* Name, bool& Value) {
  const int v = BoolValue(Registry.ReadString(Name));
  // The -1 of an unreadable text leaves Value alone, so the caller's default survives.
  if (v >= 0) Value = v == 1;
}

void ReadInt(TRegistry& Registry, const char* Name, int32_t& Value) {
  try {
    Value = Registry.ReadInteger(Name);
  } catch (const ERegistryException&) {
    // missing or no number: the default stays
  }
}

// In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
int32_t RoundHalfEven(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

}  // namespace

int32_t RpNormalGridSize(int32_t Size) { return Size == 4 || Size == 8 || Size == 18 ? Size : 8; }

TRpDesignerSettings RpLoadDesignerSettings(const std::string& Key) {
  TRpDesignerSettings settings;
  TRegistry registry;
  if (!registry.OpenKey(Key, false)) return settings;
  ReadInt(registry, "GridSize", settings.GridSize);
  // A number that was read but is not a grid size is replaced here: 5 becomes 8.
  settings.GridSize = RpNormalGridSize(settings.GridSize);
  ReadBool(registry, "ShowGrid", settings.ShowGrid);
  ReadBool(registry, "GridAlign", settings.SnapToGrid);
  ReadInt(registry, "Units", settings.Units);
  if (settings.Units < rpUnitPixels || settings.Units > rpUnitInches) settings.Units = rpUnitPixels;
  ReadBool(registry, "BandTitles", settings.BandTitles);
  ReadBool(registry, "DisableUndo", settings.DisableUndo);
  ReadBool(registry, "EditAfterInsert", settings.EditAfterInsert);
  return settings;
}

void RpSaveDesignerSettings(const std::string& Key, const TRpDesignerSettings& Settings) {
  TRegistry registry;
  registry.OpenKey(Key, true);
  auto text = [](bool Value) { return std::string(Value ? "True" : "False"); };
  // The size is normalised on the way out too, so a stray size in Settings is not stored.
  registry.WriteInteger("GridSize", RpNormalGridSize(Settings.GridSize));
  registry.WriteString("ShowGrid", text(Settings.ShowGrid));
  registry.WriteString("GridAlign", text(Settings.SnapToGrid));
  registry.WriteInteger("Units", Settings.Units);
  registry.WriteString("BandTitles", text(Settings.BandTitles));
  registry.WriteString("DisableUndo", text(Settings.DisableUndo));
  registry.WriteString("EditAfterInsert", text(Settings.EditAfterInsert));
  registry.CloseKey();
}

int32_t RpPixelsToUnits(int32_t Pixels, int32_t Units) {
  // 18 pixels are 5 mm; 20 pixels are 5.56 and give 6.
  if (Units == rpUnitMillimetres) return RoundHalfEven(Pixels / 18.0L * 5);
  if (Units == rpUnitInches) return RoundHalfEven(Pixels / 18.0L * 5 / 25.4L);
  return Pixels;
}

int32_t RpUnitsToPixels(int32_t Value, int32_t Units) {
  if (Units == rpUnitMillimetres) return RoundHalfEven(Value / 5.0L * 18);
  // One inch is 25.4 / 5 * 18 = 91.44, so 91 pixels.
  if (Units == rpUnitInches) return RoundHalfEven(Value * 25.4L / 5 * 18);
  return Value;
}
