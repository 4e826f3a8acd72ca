// The window layouts of a project: one record per element window (place,
// size, whether it was open; grids, sort order and page of data windows;
// the form model of table windows), kept in the project's configuration
// file "WKDBCF" in the user folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldStandardForm.h"

class TStream;

class THldUIConfiguration {
public:
  // The version written; versions 15 to 18 are read in their older layout.
  static constexpr int16_t CurrentVersion = 19;
  static constexpr int16_t OldestVersion = 15;

  // Empties the list and reads the list that Version wrote; a version above
  // the current one reads nothing.  A count that the stream cannot hold
  // raises EHldFormDamaged before anything is allocated for it.
  void LoadFromStream(TStream& Stream, int32_t Version);
  // Default window state, count, then per record its kind, design flag and
  // body.
  void SaveToStream(TStream& Stream) const;

  // By element name (ignoring case), kind and design flag; null when none.
  THldFormConfiguration* Find(const std::string& Name, int32_t Kind, bool Design) const;
  // The record class of (Kind, Design): design windows keep their place
  // only, data windows (4) and table windows (3) more.
  static std::unique_ptr<THldFormConfiguration> CreateItem(int32_t Kind, bool Design);
  // Frees the record.
  void Remove(const std::string& Name, int32_t Kind, bool Design);
  // Moves Item to the front; an item not in the list is taken in there.
  void MoveToFront(THldFormConfiguration* Item);
  void MoveToFront(std::unique_ptr<THldFormConfiguration> Item);
  void RemoveAt(int32_t Index);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  THldFormConfiguration* Items(int32_t Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
  void Clear() { FItems.clear(); }

  // 0 normal, 1 minimised, 2 maximised; minimised is kept as normal.
  uint8_t DefaultWindowState() const { return FDefaultWindowState; }
  void SetDefaultWindowState(uint8_t State) { FDefaultWindowState = State == 1 ? 0 : State; }

private:
  void LoadOldRecords(TStream& Stream, int32_t Count, int32_t Version);

  std::vector<std::unique_ptr<THldFormConfiguration>> FItems;
  uint8_t FDefaultWindowState = 0;
};

// The configuration file as a whole: "WKDBCF", the 16-bit version, the list.
enum class THldConfigurationFileState { Loaded, WrongMagic, TooOld, TooNew };
// Reads Bytes into Configuration (emptied first); raises as LoadFromStream
// does for a damaged list.
THldConfigurationFileState ReadConfigurationFile(const std::string& Bytes, THldUIConfiguration& Configuration);
std::string WriteConfigurationFile(const THldUIConfiguration& Configuration);
