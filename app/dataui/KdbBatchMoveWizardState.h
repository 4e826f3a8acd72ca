// The import/export wizard's page logic without widgets: which pages show,
// what the buttons read, the file check with its overwrite question, the
// source columns and the column mapping, and the lines handed to the batch
// move.  The form (KdbBatchMoveWizardFrm) mirrors this state in its
// controls after every change.
//
// Texts are UTF-8 as the user sees them; column names read from files and
// tables are Windows-1252 and converted where they enter the state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum TWizardPage : int32_t { wpDataSource, wpTextFileFormat, wpColumnMapping, wpBatchMode, wpTransfer };
constexpr int32_t WizardPageCount = 5;

// The file type list's entries.
enum TWizardFileType : int32_t { wftText, wftDBase, wftXml, wftKdb };
// The character set box's entries.
enum TWizardCharSet : int32_t { wcsAnsi, wcsOem, wcsUtf8 };
// The mode buttons, in their order on the page.
enum TWizardMode : int32_t { wmAppend, wmCopy, wmUpdate, wmAppendUpdate, wmDelete };

struct TWizardTargetColumn {
  std::string Name;
  bool AutoInc = false;
};

// A column of the chosen import source: its entry in the source list and
// its column number in the source (from 1).
struct TWizardSourceColumn {
  std::string Entry;
  std::string Name;
  int32_t Number = 0;
  // Listed as "Spalte #n (value)": a text file read without header.
  bool Numbered = false;
};

// What a source yields for the column list and the preview.
struct TWizardSourceSample {
  std::vector<std::string> Names;
  std::vector<std::vector<std::string>> Rows;
};

class TKdbBatchMoveWizardState {
public:
  TKdbBatchMoveWizardState();

  // --- Services; tests put their own in place. ---
  std::function<bool(const std::string& FileName)> FileExists;
  // The overwrite question for FileName: true for Yes.
  std::function<bool(const std::string& FileName)> AskOverwrite;
  // Called where the columns are to be reloaded (the form reads the
  // source and hands the columns to SetSourceColumns).
  std::function<void()> OnReloadColumns;

  // --- Direction and source ---
  // 0 import only, 1 export only, 2 both.
  void SetDirections(int32_t Directions);
  // A click on a direction button.
  void ClickDirection(bool Import);
  bool Import() const { return FImport; }
  bool ImportEnabled() const { return FImportEnabled; }
  bool ExportEnabled() const { return FExportEnabled; }
  // Filter or filter text of the source table set: the filtered export
  // range may be chosen.
  bool FilterSet = false;
  bool ExportAllEnabled() const { return FExportAllEnabled; }
  bool ExportFilteredEnabled() const { return FExportFilteredEnabled; }
  bool ExportFiltered = false;

  // The file (false) or the ODBC source (true).
  void ChooseAdoSource(bool Ado);
  bool AdoSource() const { return FAdoSource; }
  bool AdoChoiceEnabled() const { return FAdoChoiceEnabled; }
  bool AdoAvailable = false;
  bool AdoConnected = false;
  bool AdoOpen = false;

  // Typing a file name: the type follows its extension; a name that
  // passes the file check becomes the confirmed name.
  void TypeFileName(const std::string& Name);
  // Leaving the name field: the columns are reloaded when it passes.
  void LeaveFileName();
  // A name chosen in a file dialog (Confirmed: the save dialog asked).
  void ChooseFileName(const std::string& Name, bool Confirmed);
  void ClickFileType(TWizardFileType Type);
  const std::string& FileName() const { return FFileName; }
  TWizardFileType FileType() const { return FFileType; }
  static TWizardFileType FileTypeOfName(const std::string& Name);

  // The source or target passes: see the implementation's comment.
  bool FileCheck();

  // --- Text format ---
  bool Header = true;
  char Quote = '"';
  char Separator = ';';
  TWizardCharSet CharSet = wcsAnsi;
  // Header, quote, separator enabled (text files only), the character set
  // box enabled (not for XML and KestrelDB tables).
  bool TextOptionsEnabled() const { return FFileType == wftText && !FAdoSource; }
  bool CharSetEnabled() const { return FFileType != wftXml && FFileType != wftKdb; }

  // --- Pages and buttons ---
  void UpdatePages();
  bool PageVisible(int32_t Page) const { return FPageVisible[size_t(Page)]; }
  int32_t Page() const { return FPage; }
  // The next and the previous visible page; -1 when none.
  int32_t NextPage() const;
  int32_t PreviousPage() const;
  void GoTo(int32_t Page);
  bool BackEnabled() const { return FBackEnabled; }
  bool ContinueEnabled() const { return FContinueEnabled; }
  const std::string& ContinueCaption() const { return FContinueCaption; }
  const std::string& CloseCaption() const { return FCloseCaption; }
  bool SqlEnabled() const { return FSqlEnabled; }
  bool SelectAdoEnabled() const { return FSelectAdoEnabled; }
  bool ConnectedVisible() const { return FConnectedVisible; }
  bool AdoControlsVisible() const { return AdoAvailable; }
  TWizardMode Mode = wmAppend;
  bool IndexEnabled() const { return Mode != wmAppend && Mode != wmCopy; }
  // After a transfer: "Transfer" off; Succeeded also "Schließen".
  void TransferDone(bool Succeeded);

  // --- Columns and mapping ---
  void SetTargets(std::vector<TWizardTargetColumn> Targets);
  // The source's column names (UTF-8) and its first row; builds the source
  // list as it is listed (see the implementation).
  void SetSourceColumns(const std::vector<std::string>& Names, const std::vector<std::string>& FirstRow);
  void ClearSourceColumns();
  const std::vector<TWizardTargetColumn>& Targets() const { return FTargets; }
  // The mapping list's lines: "Target" or "Target=Source entry".
  const std::vector<std::string>& MappingLines() const { return FLines; }
  // The source list box: the entries not yet assigned.
  std::vector<std::string> AvailableSources() const;
  int32_t SelectedLine = 0;
  int32_t SelectedSource = 0;
  void Assign();
  void Unassign();
  void AssignAll();
  void UnassignAll();
  bool AssignEnabled() const { return !FAvailable.empty(); }
  // "Zuordnen": by name, else by position.
  void AutoAssign(bool ByName);
  bool RecalcAutoInc = true;
  // The lines for the batch move's Mappings.
  std::vector<std::string> Mappings() const;

  // --- Previews ---
  // The text file an export writes, its lines as the export writes them
  // (an empty value without quotes): an optional header line, up to 10
  // rows, "<<< ----- >>>" when More.
  static std::vector<std::string> ExportPreview(const std::vector<std::string>& Names,
                                                const std::vector<std::vector<std::string>>& Rows, bool Header,
                                                char Quote, char Separator, bool More);
  // True when Bytes are valid UTF-8 holding a multi-byte sequence (a
  // sequence cut at the end counts as valid).
  static bool LooksLikeUtf8(const std::string& Bytes);

private:
  void ReloadColumns();
  void SetFileNameOnly(const std::string& Name);

  bool FImport = false;
  bool FImportEnabled = true;
  bool FExportEnabled = true;
  bool FExportAllEnabled = true;
  bool FExportFilteredEnabled = false;
  bool FAdoSource = false;
  bool FAdoChoiceEnabled = false;
  std::string FFileName;
  TWizardFileType FFileType = wftText;
  std::string FConfirmedName;
  // The name the user would not overwrite: asked no more until it changes.
  std::string FRefusedName;
  bool FPageVisible[WizardPageCount] = {true, false, false, false, false};
  int32_t FPage = wpDataSource;
  bool FBackEnabled = false;
  bool FContinueEnabled = false;
  std::string FContinueCaption = "Weiter";
  std::string FCloseCaption = "Abbrechen";
  bool FSqlEnabled = false;
  bool FSelectAdoEnabled = false;
  bool FConnectedVisible = false;
  bool FTransferred = false;
  bool FSucceeded = false;
  std::vector<TWizardTargetColumn> FTargets;
  std::vector<TWizardSourceColumn> FSources;
  // Indexes into FSources of the unassigned ones, in list order.
  std::vector<size_t> FAvailable;
  // Per target line: the index into FSources, or -1.
  std::vector<int32_t> FAssigned;
  std::vector<std::string> FLines;
  void RebuildLines();
};
