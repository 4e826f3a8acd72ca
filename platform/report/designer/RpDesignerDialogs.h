// The report designer's own dialogs, behind one service that tests replace
// by a scripted double: page options, text format, memo text, a band's
// dataset, a group condition, the band type, and the rich-text editor
// (which the layers above fill with their memo editor).  Texts are
// Windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The page options as the dialog "Seiteneinstellungen" shows them: sizes
// and margins in the designer's unit, the paper by its position in
// PaperNames (-1 none).
struct TRpPageOptions {
  std::vector<std::string> PaperNames;
  int32_t PaperIndex = -1;
  int32_t PaperWidth = 0;  // millimetres, for a user's size
  int32_t PaperHeight = 0;
  bool Landscape = false;
  int32_t MarginLeft = 0;
  int32_t MarginTop = 0;
  int32_t MarginRight = 0;
  int32_t MarginBottom = 0;
  bool UseMargins = true;
  int32_t Columns = 1;
  int32_t ColumnGap = 0;
  int32_t Units = 0;  // for the labels
};

// The format of a text view ("Formatierung"): kind 0 "Standard", 1 "Zahl",
// 2 "Datum/Zeit", 3 "Logisch"; the text's edit is enabled for kinds 1 to 3.
struct TRpFormatChoice {
  int32_t Kind = 0;
  std::string Text;
  bool EditEnabled = false;
};

// Every call presets the dialog from its arguments and, after OK, writes
// the user's choice back and returns true; Cancel changes nothing.
class IRpDesignerDialogs {
public:
  virtual ~IRpDesignerDialogs() = default;
  virtual bool PageOptions(TRpPageOptions& Options) = 0;
  virtual bool Format(TRpFormatChoice& Choice) = 0;
  // "Text bearbeiten".
  virtual bool EditMemo(std::string& Text) = 0;
  // "Datenquelle": Names, then "(keine)"; Choice is a name or empty.
  virtual bool ChooseDataSet(const std::vector<std::string>& Names, std::string& Choice) = 0;
  // "Gruppierungsbedingung".
  virtual bool GroupCondition(std::string& Condition) = 0;
  // "Band einfügen": the band types 0 to 21 by name.
  virtual bool BandType(int32_t& Type) = 0;
  // The rich-text editor: Rtf holds RTF bytes.
  virtual bool EditRichText(std::string& Rtf) = 0;
};

// The service in use: the Qt dialogs unless another was installed.
IRpDesignerDialogs& RpDesignerDialogs();
// Installs Service (not owned) and returns the one it replaces; null
// restores the Qt dialogs.
IRpDesignerDialogs* SetRpDesignerDialogs(IRpDesignerDialogs* Service);

// The band type names of the band dialog and the designer's band titles,
// types 0 to 22; "Unbekannt" for others.
std::string RpBandTypeName(int32_t Type);
// True for the kinds whose format text the format dialog lets edit (1 to 3).
bool RpFormatEditEnabled(int32_t Kind);
// The format kinds' names, kinds 0 to 3.
std::string RpFormatKindName(int32_t Kind);
