// The settings of the design environment and the run time, kept in an INI
// file in the user folder: the main window's place, the project panel, the
// editor, job and memo fonts, the database's log level and network values,
// and the user's choices.
//
// Each value is read on its own: a value that cannot be read keeps its
// default and the others are taken all the same.
#pragma once

#include <cstdint>
#include <string>

class TIniDocument;

struct THldFontSetting {
  std::string Name;
  int32_t Size = 0;
  bool operator==(const THldFontSetting&) const = default;
};

struct THldStudioSettings {
  // "Start"
  bool HasPosition = false;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Maximized = true;
  bool PanelRight = false;
  int32_t PanelWidth = 220;
  int32_t InspectorHeight = 240;
  // "Jobs", "Editor", "Memos"
  THldFontSetting JobFont{"Courier New", 12};
  THldFontSetting EditorFont{"Courier New", 10};
  int32_t TabWidth = 2;
  THldFontSetting MemoFont{"Arial", 10};
  // "Debug", "Network", "User"
  int32_t LogLevel = 0;
  std::string ConnectionName;
  std::string PrivateDir;
  std::string SetupFolder;
  bool AdlInquiry = false;
  int32_t LockingTimeout = 20000;

  // Takes every value the document holds that reads; the old key
  // "ProjectPanalAlign" stands in when "ProjectPanelAlign" is missing.
  void Read(const TIniDocument& Ini);
  // Writes every value into Ini ("Position" only with WritePosition) and
  // drops the old key "ProjectPanalAlign" when it says "right".
  void Write(TIniDocument& Ini, bool WritePosition) const;
};

// "name, size": the name and the size, DefaultSize when the size is no
// integer; blanks around the items are dropped.
THldFontSetting ParseFontSetting(const std::string& Text, const THldFontSetting& Default);
// "name,size".
std::string FontSettingText(const THldFontSetting& Font);
