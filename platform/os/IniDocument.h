// An INI document in memory: sections of "name=value" lines, the form in
// which the registry stand-in and the settings file keep their values.
//
// The text on disk is UTF-8; names and values here are Windows-1252.
// Section and value names compare ignoring case (Latin-1 letters too);
// sections and values keep the order in which they were added.  A name or
// value that would not read back as it stands (outer blanks, control
// characters, a leading quote; in names also "=", a leading "[", ";" or
// "#") is written in double quotes with backslash escapes (\\ \" \t \n \r
// \xHH).  Lines that cannot be read (no "=", a broken quote, a value before
// the first section) are skipped; of two equal names in a section the last
// one counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TIniDocument {
public:
  void Clear() { FSections.clear(); }
  void LoadFromText(std::string_view Utf8);
  std::string SaveToText() const;

  bool SectionExists(std::string_view Section) const;
  // Adds an empty section unless it exists.
  void AddSection(std::string_view Section);
  // Removes the section with its values; false when there is none.
  bool EraseSection(std::string_view Section);
  std::vector<std::string> SectionNames() const;

  // False when the section or the value is missing.
  bool ReadValue(std::string_view Section, std::string_view Name, std::string& Value) const;
  // Sets the value, adding the section and the name as needed.
  void WriteValue(std::string_view Section, std::string_view Name, std::string_view Value);
  // The names of the section's values; empty when the section is missing.
  std::vector<std::string> ValueNames(std::string_view Section) const;

private:
  struct TValue {
    std::string Name;
    std::string Value;
  };
  struct TSection {
    std::string Name;
    std::vector<TValue> Values;
  };
  const TSection* FindSection(std::string_view Section) const;
  TSection& SectionFor(std::string_view Section);

  std::vector<TSection> FSections;
};
