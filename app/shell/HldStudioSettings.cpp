/*
 * Carries the studio's settings between a structure and INI text. Read goes through small helpers
 * that look up one key each and leave their target alone when the key is missing, so the values
 * already in the structure serve as defaults. Write puts the values out in a form those helpers
 * accept and then clears away the old panel key. Both work only on the TIniDocument passed in;
 * neither loads or saves a file here.
 */
#include "app/shell/HldStudioSettings.h"

#include <charconv>
#include <optional>
#include <vector>

#include "platform/os/IniDocument.h"

namespace {

// Drops blanks and tabs at both ends only; those inside stay, so " Courier New " keeps its middle
// blank.
std::string Trim(std::string_view Text) {
  size_t b = 0, e = Text.size();
  while (b < e && (Text[b] == ' ' || Text[b] == '\t')) ++b;
  while (e > b && (Text[e - 1] == ' ' || Text[e - 1] == '\t')) --e;
  return std::string(Text.substr(b, e - b));
}

// Items between commas, each trimmed.
std::vector<std::string> SplitItems(const std::string& Text) {
  // Holds at least one item in the end: empty text gives one empty item, and "10,20," gives three
  // with the last one empty. ParseFontSetting relies on this.
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = Text.find(',', start);
    items.push_back(Trim(std::string_view(Text).substr(start, comma == std::string::npos ? std::string::npos
                                                                                          : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// The whole trimmed text must be a number that fits 32 bits: " 12 " gives 12, while "", "12px" and
// "2147483648" give nothing.
std::optional<int32_t> ToInt(const std::string& Text) {
  const std::string t = Trim(Text);
  int32_t value = 0;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  // std::from_chars takes a minus sign but no plus sign, so "+5" would fail without this step.
  if (first != last && *first == '+') ++first;
  auto [end, error] = std::from_chars(first, last, value);
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  return value;
}

bool EqualsIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i])))
      return false;
  return true;
}

// A missing key and a text that is no integer both leave Target as it was.
void ReadInt(const TIniDocument& Ini, const char* Section, const char* Key, int32_t& Target) {
  std::string text;
  if (!Ini.ReadValue(Section, Key, text)) return;
  if (auto value = ToInt(text)) Target = *value;
}

// Booleans as the INI files of the class library hold them: an integer,
// not 0 for true; "true" and "false" are taken as well.
void ReadBool(const TIniDocument& Ini, const char* Section, const char* Key, bool& Target) {
  std::string text;
  if (!Ini.ReadValue(Section, Key, text)) return;
  // The number is tried first, so "-1" and "2" count as true. A word other than the two below,
  // "yes" for instance, changes nothing.
  if (auto value = ToInt(text))
    Target = *value != 0;
  else if (EqualsIgnoringCase(Trim(text), "true"))
    Target = true;
  else if (EqualsIgnoringCase(Trim(text), "false"))
    Target = false;
}

// The text is taken as the document gives it, without trimming.
void ReadText(const TIniDocument& Ini, const char* Section, const char* Key, std::string& Target) {
  std::string text;
  if (Ini.ReadValue(Section, Key, text)) Target = text;
}

void ReadFont(const TIniDocument& Ini, const char* Section, THldFontSetting& Target) {
  std::string text;
  // The current setting is its own default: with "Arial" alone the name changes and the size
  // stays.
  if (Ini.ReadValue(Section, "Font", text)) Target = ParseFontSetting(text, Target);
}

// The spelling must stay as it is, since it has to match the key in existing files.
constexpr const char* OldAlignKey = "ProjectPanalAlign";

}  // namespace

// "Arial, 9" gives Arial in size 9, "Arial, x" gives Arial in the default size. Items after the
// second are ignored.
THldFontSetting ParseFontSetting(const std::string& Text, const THldFontSetting& Default) {
  const std::vector<std::string> items = SplitItems(Text);
  THldFontSetting font{items[0], Default.Size};
  if (items.size() > 1)
    if (auto size = ToInt(items[1])) font.Size = *size;
  return font;
}

// Gives text such as "Arial,10", which ParseFontSetting splits again at the comma.
std::string FontSettingText(const THldFontSetting& Font) { return Font.Name + "," + std::to_string(Font.Size); }

void THldStudioSettings::Read(const TIniDocument& Ini) {
  std::string text;
  if (Ini.ReadValue("Start", "Position", text)) {
    const std::vector<std::string> items = SplitItems(text);
    std::optional<int32_t> v[4];
    // Stops at the shorter of the two lists; a missing or unreadable item leaves its entry empty
    // for the check below.
    for (size_t i = 0; i < 4 && i < items.size(); ++i) v[i] = ToInt(items[i]);
    // The place is taken whole or not at all: "10,20,800,600" sets all four values, while
    // "10,20,800", "10,20,800,x" or a fifth item leaves them and HasPosition untouched.
    if (items.size() == 4 && v[0] && v[1] && v[2] && v[3]) {
      HasPosition = true;
      Left = *v[0];
      Top = *v[1];
      Width = *v[2];
      Height = *v[3];
    }
  }
  ReadBool(Ini, "Start", "WindowState", Maximized);
  // The old key is asked only when the new one is missing, so the new one wins if both are there.
  // Other words than "right" mean left.
  if (Ini.ReadValue("Start", "ProjectPanelAlign", text) || Ini.ReadValue("Start", OldAlignKey, text))
    PanelRight = EqualsIgnoringCase(Trim(text), "right");
  ReadInt(Ini, "Start", "ProjectPanelWidth", PanelWidth);
  ReadInt(Ini, "Start", "InspectorHeight", InspectorHeight);
  ReadFont(Ini, "Jobs", JobFont);
  ReadFont(Ini, "Editor", EditorFont);
  ReadInt(Ini, "Editor", "TabWidth", TabWidth);
  ReadFont(Ini, "Memos", MemoFont);
  ReadInt(Ini, "Debug", "LogLevel", LogLevel);
  ReadText(Ini, "Network", "ConnectionName", ConnectionName);
  ReadText(Ini, "Network", "PrivateDir", PrivateDir);
  ReadText(Ini, "User", "SetupFolder", SetupFolder);
  ReadBool(Ini, "User", "AdlInquiry", AdlInquiry);
  ReadInt(Ini, "User", "LockingTimeout", LockingTimeout);
}

// Without WritePosition a "Position" already in Ini stays there unchanged.
void THldStudioSettings::Write(TIniDocument& Ini, bool WritePosition) const {
  if (WritePosition)
    Ini.WriteValue("Start", "Position",
                   std::to_string(Left) + "," + std::to_string(Top) + "," + std::to_string(Width) + "," +
                       std::to_string(Height));
  Ini.WriteValue("Start", "WindowState", Maximized ? "1" : "0");
  Ini.WriteValue("Start", "ProjectPanelAlign", PanelRight ? "right" : "left");
  Ini.WriteValue("Start", "ProjectPanelWidth", std::to_string(PanelWidth));
  Ini.WriteValue("Start", "InspectorHeight", std::to_string(InspectorHeight));
  Ini.WriteValue("Jobs", "Font", FontSettingText(JobFont));
  Ini.WriteValue("Editor", "Font", FontSettingText(EditorFont));
  Ini.WriteValue("Editor", "TabWidth", std::to_string(TabWidth));
  Ini.WriteValue("Memos", "Font", FontSettingText(MemoFont));
  Ini.WriteValue("Debug", "LogLevel", std::to_string(LogLevel));
  Ini.WriteValue("Network", "ConnectionName", ConnectionName);
  Ini.WriteValue("Network", "PrivateDir", PrivateDir);
  Ini.WriteValue("User", "SetupFolder", SetupFolder);
  Ini.WriteValue("User", "AdlInquiry", AdlInquiry ? "1" : "0");
  Ini.WriteValue("User", "LockingTimeout", std::to_string(LockingTimeout));

  // The old key goes once the new one holds its value.  The document has
  // no way to drop one value: the section is written anew without it.
  std::string old;
  if (Ini.ReadValue("Start", OldAlignKey, old) && EqualsIgnoringCase(Trim(old), "right")) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const std::string& name : Ini.ValueNames("Start")) {
      if (EqualsIgnoringCase(name, OldAlignKey)) continue;
      std::string value;
      Ini.ReadValue("Start", name, value);
      values.emplace_back(name, value);
    }
    // The values had to be collected before this, because they go with the section. Writing back
    // every name found keeps "Position" and keys this structure does not know.
    Ini.EraseSection("Start");
    for (const auto& [name, value] : values) Ini.WriteValue("Start", name, value);
  }
}
